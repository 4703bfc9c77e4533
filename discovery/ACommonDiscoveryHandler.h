#ifndef VQ_ACOMMON_DISCOVERY_HANDLER_H
#define VQ_ACOMMON_DISCOVERY_HANDLER_H

#include <cstdint>

#include "discovery/PrinterDiscoveryHandler.h"
#include "net/linux/SocketSupport.h"

// The group and the service type that discovery asks for, and where it sends.
inline constexpr const char* kDiscoveryGroup = "233.252.0.60";
inline constexpr const char* kDiscoveryServiceType = "x-vqnp-discover";
inline constexpr uint16_t kDiscoveryPort = 427;

// The request loop of one local interface: sends an SLP attribute request for
// the discovery service type to the discovery group every 500 ms by the clock,
// hands the sender of every non-empty answer from a host on the interface's
// network to addResponder (of others, a "DEBUG:" line on standard error), and asks
// keepRunning after every wait that brought nothing and every empty datagram,
// so it ends within 500 ms of being told whatever arrives. Subclasses decide
// what an answer means; the hooks run when the loop starts and ends.
class ACommonDiscoveryHandler : public VQ::SNMP_Printing::PrinterDiscoveryHandler {
public:
    // The address must outlive the handler.
    explicit ACommonDiscoveryHandler(const VQ::SNMP_Printing::IPAddress& interfaceAddress);
    ~ACommonDiscoveryHandler() override;
    ACommonDiscoveryHandler(const ACommonDiscoveryHandler&) = delete;
    ACommonDiscoveryHandler& operator=(const ACommonDiscoveryHandler&) = delete;

    // Runs the loop on the calling thread; true when it ended normally. Every
    // failure leaves as an exception, after stopHandling has run.
    virtual bool runDiscovery();

    // The next id of the process-wide transaction-id counter.
    static uint16_t nextXid();

protected:
    // Run once before the channel opens, and once when the loop ends.
    virtual void startHandling() {}
    virtual void stopHandling() {}

    const VQ::SNMP_Printing::IPAddress& interfaceAddress;

private:
    void requestLoop();
};

#endif
