#include "discovery/ASLPPrinterBrowser.h"

#include <system_error>
#include <thread>
#include <utility>

#include "foundation/FailureLog.h"
#include "foundation/ScopedLock.h"
#include "discovery/ANetworkPrinterHandler.h"
#include "discovery/DeviceLine.h"

using VQ::SNMP_Printing::FailureLog;
using VQ::SNMP_Printing::IPAddress;
using VQ::SNMP_Printing::dottedText;
using VQ::SNMP_Printing::Mutex;
using VQ::SNMP_Printing::ScopedLock;

// A network printer handler whose request loop runs on a thread of its own,
// from startLoop() until the browser's stopped flag ends it.
class ASLPPrinterBrowser::ThreadedNetworkPrinterHandler : public ANetworkPrinterHandler {
public:
    using ANetworkPrinterHandler::ANetworkPrinterHandler;
    ~ThreadedNetworkPrinterHandler() override {
        if (loopThread.joinable()) loopThread.join();
    }

    // A thread that cannot be made leaves a handler without one: it is
    // destroyed without being waited for.
    void startLoop() {
        try {
            loopThread = std::thread([this] {
                try {
                    runDiscovery();
                } catch (...) {
                    // A failure ends this interface's discovery only.
                    failed(std::current_exception());
                }
            });
        } catch (const std::system_error&) {
            failed(std::current_exception());
        }
    }

    // Waits for the loop; the cause when it could not use its interface.
    std::string finish() {
        if (loopThread.joinable()) loopThread.join();
        return failure;
    }

private:
    void failed(std::exception_ptr error) {
        failure = FailureLog::describe(error);
        FailureLog::note("Unable to use the interface " + dottedText(interfaceAddress) + ": " + failure);
    }

    std::thread loopThread;
    // Written by the loop's thread only, read after it has been joined.
    std::string failure;
};

ASLPPrinterBrowser::ASLPPrinterBrowser(const VQ::SNMP_Printing::SnmpSettings& snmp, InterfaceLister lister,
                                       ModelSetSource models, SinkMaker sinks, DiscoveryListener* told)
    : settings(snmp),
      listener(told),
      listInterfaces(std::move(lister)),
      loadModels(std::move(models)),
      makeSink(std::move(sinks)) {}

ASLPPrinterBrowser::SinkMaker ASLPPrinterBrowser::deviceLinesTo(std::FILE* out) {
    return [out](std::shared_ptr<const std::set<std::string>> models) -> PrinterFoundCallback {
        return PrinterFoundCallback(DeviceLineWriter(std::move(models), out));
    };
}

ASLPPrinterBrowser::SinkMaker ASLPPrinterBrowser::supportedPrintersTo(DiscoveryListener& listener) {
    return [&listener](std::shared_ptr<const std::set<std::string>> models) -> PrinterFoundCallback {
        return PrinterFoundCallback(SupportedPrinterSink(std::move(models), listener));
    };
}

ASLPPrinterBrowser::~ASLPPrinterBrowser() {
    try {
        stop();
    } catch (const std::exception& e) {
        // Only locking the browser's mutex can fail here; nothing is left to undo.
        FailureLog::note(std::string("The browser cannot stop: ") + e.what());
    }
}

void ASLPPrinterBrowser::start() {
    ScopedLock<Mutex, void, void> guard(&mutex, &Mutex::lock, &Mutex::unlock);
    if (!stopped.load()) return;
    stopped.store(false);

    interfaceAddresses.clear();
    scanFailure_.clear();
    if (!listInterfaces(interfaceAddresses)) {
        scanFailure_ = "The network interfaces cannot be listed";
        return;
    }
    if (interfaceAddresses.empty()) {
        scanFailure_ = "No network interface is up";
        return;
    }

    const std::shared_ptr<const std::set<std::string>> models = loadModels();
    if (!models) return;

    const PrinterFoundCallback sink = makeSink(models);
    for (const IPAddress& address : interfaceAddresses) {
        handlers.push_back(std::make_unique<ThreadedNetworkPrinterHandler>(
            address, settings, [this] { return isStopped(); }, sink, listener));
        handlers.back()->startLoop();
    }
}

void ASLPPrinterBrowser::stop() {
    ScopedLock<Mutex, void, void> guard(&mutex, &Mutex::lock, &Mutex::unlock);
    if (stopped.load()) return;
    stopped.store(true);
    bool anyUsed = handlers.empty();
    std::string lastFailure;
    for (const auto& handler : handlers) {
        const std::string failure = handler->finish();
        if (failure.empty()) {
            anyUsed = true;
        } else {
            lastFailure = failure;
        }
    }
    if (!anyUsed) scanFailure_ = lastFailure;
    // Each handler's destructor waits for its worker.
    handlers.clear();
}

std::string ASLPPrinterBrowser::scanFailure() {
    ScopedLock<Mutex, void, void> guard(&mutex, &Mutex::lock, &Mutex::unlock);
    return scanFailure_;
}

VQ::SNMP_Printing::Status ASLPPrinterBrowser::scanStatus() {
    const std::string failure = scanFailure();
    if (failure.empty()) return VQ::SNMP_Printing::Status();
    return VQ::SNMP_Printing::Status::failure(VQ::SNMP_Printing::Status::Kind::failed, failure);
}

std::size_t ASLPPrinterBrowser::handlerCount() {
    ScopedLock<Mutex, void, void> guard(&mutex, &Mutex::lock, &Mutex::unlock);
    return handlers.size();
}
