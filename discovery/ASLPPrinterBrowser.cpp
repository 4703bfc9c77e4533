#include "discovery/ASLPPrinterBrowser.h"

#include <system_error>
#include <thread>
#include <utility>

#include "foundation/ScopedLock.h"
#include "discovery/ANetworkPrinterHandler.h"
#include "discovery/DeviceLine.h"

using VQ::SNMP_Printing::IPAddress;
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
                }
            });
        } catch (const std::system_error&) {
        }
    }

private:
    std::thread loopThread;
};

ASLPPrinterBrowser::ASLPPrinterBrowser(InterfaceLister lister, ModelSetSource models,
                                       SinkMaker sinks)
    : listInterfaces(std::move(lister)), loadModels(std::move(models)), makeSink(std::move(sinks)) {}

ASLPPrinterBrowser::SinkMaker ASLPPrinterBrowser::deviceLinesTo(std::FILE* out) {
    return [out](std::shared_ptr<const std::set<std::string>> models) -> PrinterFoundCallback {
        return PrinterFoundCallback(DeviceLineWriter(std::move(models), out));
    };
}

ASLPPrinterBrowser::~ASLPPrinterBrowser() {
    try {
        stop();
    } catch (...) {
        // Only locking the browser's mutex can fail here; nothing is left to undo.
    }
}

void ASLPPrinterBrowser::start() {
    ScopedLock<Mutex, void, void> guard(&mutex, &Mutex::lock, &Mutex::unlock);
    if (!stopped.load()) return;
    stopped.store(false);

    interfaceAddresses.clear();
    if (!listInterfaces(interfaceAddresses) || interfaceAddresses.empty()) return;

    const std::shared_ptr<const std::set<std::string>> models = loadModels();
    if (!models) return;

    const PrinterFoundCallback sink = makeSink(models);
    for (const IPAddress& address : interfaceAddresses) {
        handlers.push_back(std::make_unique<ThreadedNetworkPrinterHandler>(
            address, [this] { return isStopped(); }, sink));
        handlers.back()->startLoop();
    }
}

void ASLPPrinterBrowser::stop() {
    ScopedLock<Mutex, void, void> guard(&mutex, &Mutex::lock, &Mutex::unlock);
    if (stopped.load()) return;
    stopped.store(true);
    // Each handler's destructor waits for its loop and its worker.
    handlers.clear();
}

std::size_t ASLPPrinterBrowser::handlerCount() {
    ScopedLock<Mutex, void, void> guard(&mutex, &Mutex::lock, &Mutex::unlock);
    return handlers.size();
}
