#ifndef VQ_ANETWORK_PRINTER_HANDLER_H
#define VQ_ANETWORK_PRINTER_HANDLER_H

#include <atomic>
#include <cstdio>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Condition.h"
#include "Mutex.h"
#include "SnmpSupport.h"
#include "discovery/ACommonDiscoveryHandler.h"

class ASLPPrinterBrowser;

// Turns the hosts that answer on one interface into CUPS device lines. The
// request loop queues each answering address; a worker thread of the handler
// takes them one at a time, asks each new one over SNMP for its device
// identification, parameter string and system name, and prints a device line
// for every printer whose model is supported. The loop never waits for SNMP.
//
// Each address is taken up once per handler; one whose questions failed is
// tried again when it answers again, but only while the browser runs: once
// stop is asked for, the worker finishes the printer in hand and then handles
// only addresses it has not tried yet, so a host that answers discovery but
// not SNMP cannot hold the run past one SNMP timeout after stop.
class ANetworkPrinterHandler : public ACommonDiscoveryHandler {
public:
    using ModelSet = std::set<std::string>;

    // `address` and `browser` must outlive the handler.
    ANetworkPrinterHandler(const VQ::SNMP_Printing::IPAddress& address,
                           const ASLPPrinterBrowser* browser,
                           std::shared_ptr<const ModelSet> supportedModels);
    // Stops the worker first if it still runs.
    ~ANetworkPrinterHandler() override;

    // Queues the address, unless it is queued already; answers keepRunning().
    bool addResponder(VQ::SNMP_Printing::ResponderInfo& info) override;
    // Follows the browser's stopped flag.
    bool keepRunning() override;

    // Identifies one host and prints its device line if it is a supported
    // printer. SNMP failures leave as exceptions.
    virtual void reportPrinter(const std::string& address);
    // Exact, case-sensitive membership in the supported-model set.
    virtual bool isModelSupported(const std::string& name) const;

protected:
    // For tests: the SNMP access to ask printers through and the stream the
    // device lines go to, in place of the interface's own access and stdout.
    ANetworkPrinterHandler(const VQ::SNMP_Printing::IPAddress& address,
                           const ASLPPrinterBrowser* browser,
                           std::shared_ptr<const ModelSet> supportedModels,
                           std::unique_ptr<VQ::SNMP_Printing::SnmpSupport> snmpAccess,
                           std::FILE* deviceLines);

    // Start the worker; stop it once the queue is handled, and join it.
    void startHandling() override;
    void stopHandling() override;

private:
    void workerLoop();
    // Takes the next queued address, waiting when there is none. False when
    // the worker is to end now; `last` says whether to end after this one,
    // `stopping` whether stop had been asked for.
    bool takeNext(std::string& address, bool& last, bool& stopping);
    void handle(const std::string& address, bool stopping);
    bool stopHasBeenAsked() const;

    const ASLPPrinterBrowser* browser;
    std::shared_ptr<const ModelSet> supportedModels;
    std::thread workerThread;
    std::unique_ptr<VQ::SNMP_Printing::SnmpSupport> snmpAccess;
    std::FILE* deviceLines;
    std::atomic<bool> stopRequested{false};
    VQ::SNMP_Printing::Condition condition;
    VQ::SNMP_Printing::Mutex mutex;
    // Guarded by `mutex`.
    std::deque<std::string> pendingAddresses;
    // The worker's alone: reported (or found to be no supported printer), and
    // tried at all in this run.
    std::vector<std::string> handledAddresses;
    std::set<std::string> triedAddresses;
};

#endif
