#ifndef VQ_ASLP_PRINTER_BROWSER_H
#define VQ_ASLP_PRINTER_BROWSER_H

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/Mutex.h"
#include "foundation/Status.h"
#include "discovery/DiscoveryListener.h"
#include "discovery/FoundPrinter.h"
#include "net/linux/SocketSupport.h"
#include "snmp/SnmpSettings.h"

// Browses every local IPv4 interface for printers while it runs: start() lists
// the interfaces, loads the supported-model set once and runs one network
// printer handler per interface address on a thread of its own, each telling
// the printers it finds to what makeSink made of the model set (for a
// program, supportedPrintersTo(listener): each supported printer to its
// DiscoveryListener); stop() raises the stopped flag and returns when every
// handler has finished and is gone, about a second later at most. Every
// question is asked with the SNMP settings given; refusals of the SNMPv3
// credentials go to the listener, when there is one.
//     ASLPPrinterBrowser browser(settings.snmp, &CopyIPAddressListSCF, loadSupportedModels,
//                                ASLPPrinterBrowser::supportedPrintersTo(listener), &listener);
//     browser.start(); sleep(5); browser.stop();
class ASLPPrinterBrowser {
public:
    // Where a run takes its interface addresses and its supported-model set
    // from (the system's interface list and the model support cache, for the
    // installed backend). A null set means no set could be had.
    using InterfaceLister = std::function<bool(std::vector<VQ::SNMP_Printing::IPAddress>&)>;
    using ModelSetSource = std::function<std::shared_ptr<const std::set<std::string>>()>;
    using SinkMaker =
        std::function<PrinterFoundCallback(std::shared_ptr<const std::set<std::string>>)>;

    // `listener` must outlive the browser.
    ASLPPrinterBrowser(const VQ::SNMP_Printing::SnmpSettings& settings, InterfaceLister listInterfaces,
                       ModelSetSource loadModels, SinkMaker makeSink = deviceLinesTo(stdout),
                       DiscoveryListener* listener = nullptr);

    // Device lines on `out` for the supported printers.
    static SinkMaker deviceLinesTo(std::FILE* out);
    // Each supported printer to `listener` (SupportedPrinterSink); the
    // listener must outlive the browser.
    static SinkMaker supportedPrintersTo(DiscoveryListener& listener);
    virtual ~ASLPPrinterBrowser();
    ASLPPrinterBrowser(const ASLPPrinterBrowser&) = delete;
    ASLPPrinterBrowser& operator=(const ASLPPrinterBrowser&) = delete;

    // Begins browsing unless already running. Lets a handler constructor's
    // exception out; the handlers started before it keep running.
    void start();
    // Ends browsing if running; returns when every thread start() made has ended.
    void stop();
    // Read by the handlers' threads without the browser's lock.
    bool isStopped() const { return stopped.load(); }
    // The number of handlers of the current run.
    std::size_t handlerCount();
    // After stop(): why the last run could use no interface at all (none is
    // up, or discovery failed on every one), or empty when one was used.
    std::string scanFailure();
    // The same as a Status: success when an interface was used, else a
    // failure (kind `failed`) with that sentence.
    VQ::SNMP_Printing::Status scanStatus();

private:
    class ThreadedNetworkPrinterHandler;

    VQ::SNMP_Printing::SnmpSettings settings;
    DiscoveryListener* listener;
    InterfaceLister listInterfaces;
    ModelSetSource loadModels;
    SinkMaker makeSink;
    std::vector<std::unique_ptr<ThreadedNetworkPrinterHandler>> handlers;
    std::atomic<bool> stopped{true};
    VQ::SNMP_Printing::Mutex mutex;
    // Each handler refers to one element: never changed while handlers exist.
    std::vector<VQ::SNMP_Printing::IPAddress> interfaceAddresses;
    std::string scanFailure_;
};

#endif
