#ifndef VQIP_DISCOVERY_TEST_SUPPORT_H
#define VQIP_DISCOVERY_TEST_SUPPORT_H

#include <arpa/inet.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "discovery/ANetworkPrinterHandler.h"
#include "discovery/ASLPPrinterBrowser.h"
#include "linux/SocketSupport.h"

namespace vqip_test {

inline VQ::SNMP_Printing::IPAddress ipAddress(const char* dotted) {
    VQ::SNMP_Printing::IPAddress ip;
    ip.address = ntohl(inet_addr(dotted));
    ip.kind = 1;
    return ip;
}

// A browser that runs without any interface: handlers built on it see it
// running until stop().
class IdleBrowser {
public:
    IdleBrowser()
        : browser([](std::vector<VQ::SNMP_Printing::IPAddress>& list) {
                      list.clear();
                      return true;
                  },
                  [] { return std::make_shared<const std::set<std::string>>(); }) {
        browser.start();
    }
    ASLPPrinterBrowser browser;
};

// A network printer handler whose reports are recorded instead of asked over
// SNMP: an address in `failing` raises like a host that does not answer, and
// one in `held` blocks in its report until released.
class RecordingHandler : public ANetworkPrinterHandler {
public:
    RecordingHandler(const VQ::SNMP_Printing::IPAddress& address, const ASLPPrinterBrowser* owner,
                     std::shared_ptr<const ModelSet> models = nullptr)
        : ANetworkPrinterHandler(address, owner, std::move(models)) {}
    ~RecordingHandler() override { stopHandling(); }

    using ANetworkPrinterHandler::startHandling;
    using ANetworkPrinterHandler::stopHandling;

    void reportPrinter(const std::string& address) override {
        std::unique_lock<std::mutex> lock(mutex);
        calls.push_back(address);
        changed.notify_all();
        changed.wait(lock, [&] { return held.count(address) == 0; });
        if (failing.count(address) != 0) throw std::runtime_error(address + " did not answer");
    }

    void fail(const std::string& address) {
        std::lock_guard<std::mutex> lock(mutex);
        failing.insert(address);
    }
    void hold(const std::string& address) {
        std::lock_guard<std::mutex> lock(mutex);
        held.insert(address);
    }
    void release(const std::string& address) {
        std::lock_guard<std::mutex> lock(mutex);
        held.erase(address);
        changed.notify_all();
    }
    // Waits up to two seconds for at least `count` reports to have begun.
    bool waitForCalls(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(2),
                                [&] { return calls.size() >= count; });
    }
    std::vector<std::string> reports() {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }

    bool answer(const std::string& address) {
        VQ::SNMP_Printing::ResponderInfo info;
        info.address = address;
        return addResponder(info);
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> calls;
    std::set<std::string> failing;
    std::set<std::string> held;
};

}  // namespace vqip_test

#endif
