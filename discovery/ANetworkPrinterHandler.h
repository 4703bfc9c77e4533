#ifndef VQ_ANETWORK_PRINTER_HANDLER_H
#define VQ_ANETWORK_PRINTER_HANDLER_H

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <set>
#include <thread>

#include "snmp/SnmpAsyncSupport.h"
#include "snmp/SnmpSettings.h"
#include "discovery/ACommonDiscoveryHandler.h"
#include "discovery/DiscoveryListener.h"
#include "discovery/FoundPrinter.h"
#include "discovery/HostLedger.h"
#include "discovery/PrinterReport.h"

// Identifies the hosts that answer on one interface and tells `found` about
// each printer. The request loop only queues each answering address; a
// worker thread of the handler takes up to kMaxHostsInFlight of them at a
// time and asks them all at once over SNMP (one select loop on one socket
// bound to the interface's address), so a host that never answers SNMP holds
// up no other. The questions per host and their order are PrinterReport's.
//
// Stopping: once `stopAsked` says so (the worker looks every 20 ms, the loop
// at each pass), the hosts in hand and queued get kStopGrace more together,
// and failed hosts are no longer retried; what is not known by then is left
// out of the run. `found` returning false ends the run at once. A host that
// refuses the SNMPv3 credentials is told to the listener (once a run), or,
// without one, to the FailureLog.
//     ANetworkPrinterHandler handler(address, settings.snmp, [&] { return stopped.load(); }, writer, &listener);
//     handler.runDiscovery();   // on a thread of its own
class ANetworkPrinterHandler : public ACommonDiscoveryHandler {
public:
    static constexpr std::size_t kMaxHostsInFlight = 64;
    static constexpr std::chrono::seconds kStopGrace{1};

    // `address` and `listener` must outlive the handler; the questions leave
    // from the address with `settings`' SNMP version and credentials, through
    // a session opened when the loop starts ("Can't create SNMP session" ends
    // that loop).
    ANetworkPrinterHandler(const VQ::SNMP_Printing::IPAddress& address,
                           const VQ::SNMP_Printing::SnmpSettings& settings, StopQuery stopAsked,
                           PrinterFoundCallback found, DiscoveryListener* listener = nullptr);
    // The same, asking through `snmp` (tests).
    ANetworkPrinterHandler(const VQ::SNMP_Printing::IPAddress& address, StopQuery stopAsked,
                           PrinterFoundCallback found,
                           std::unique_ptr<VQ::SNMP_Printing::SnmpAsyncSupport> snmp,
                           DiscoveryListener* listener = nullptr);
    // Stops the worker first if it still runs.
    ~ANetworkPrinterHandler() override;

    // Queues the address unless it waits already or is known; answers keepRunning().
    bool addResponder(VQ::SNMP_Printing::ResponderInfo& info) override;
    // False once stop has been asked for or the run has ended.
    bool keepRunning() override;

protected:
    // Start the worker; end the run within the grace time, and join it.
    void startHandling() override;
    void stopHandling() override;

private:
    void workerLoop();
    void startReports();
    void collectReports();

    VQ::SNMP_Printing::SnmpSettings settings;
    StopQuery stopAsked;
    PrinterFoundCallback found;
    DiscoveryListener* listener;
    std::unique_ptr<VQ::SNMP_Printing::SnmpAsyncSupport> snmp;
    HostLedger ledger;
    // The worker's alone: the reports under way, by address.
    std::map<std::string, std::unique_ptr<PrinterReport>> reports;
    // The worker's alone: hosts whose unreadable answer has been told, once a run.
    std::set<std::string> toldUnreadable;
    std::set<std::string> refusalsSaid;
    std::thread workerThread;
};

#endif
