// The browser on the private network's two interface addresses, with nobody
// answering: one request loop per interface, each sending from its own
// address, and a stop that waits for no more than the loops' last wait.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "discovery/ASLPPrinterBrowser.h"
#include "foundation/FailureLog.h"
#include "tests/discovery/GroupResponder.h"
#include "net/linux/SocketSupport.h"
#include "tests/support/NetNamespace.h"

namespace {

using std::chrono::milliseconds;

// Runs real browsers whose interface lister mixes an address that belongs to no interface with
// those that CopyIPAddressListSCF finds, to show what one unusable address does to the rest. In
// the first test a GroupResponder that answers nothing records which addresses the requests come
// from. The second collects the failure log through FailureLines and asks scanFailure for the
// verdict. Senders, log lines and verdict are judged after stop, when the loops have ended.
TEST(BrowserOnThePrivateNetwork, OneLoopPerInterfaceAndAPromptStop) {
    VQIP_REQUIRE_PRIVATE_NETWORK();
    vqip_test::GroupResponder responder;
    ASSERT_TRUE(responder.ok()) << responder.failure();
    // First an address of no interface: its loop ends at once, the others run.
    ASLPPrinterBrowser browser(
        VQ::SNMP_Printing::SnmpSettings(), [](std::vector<VQ::SNMP_Printing::IPAddress>& list) {
            VQ::SNMP_Printing::IPAddress nowhere;
            nowhere.address = 0x0A63004D;  // 10.99.0.77
            nowhere.kind = 1;
            // The unusable address stands first, so a start that gave up at it would never reach
            // the real ones.
            list = {nowhere};
            std::vector<VQ::SNMP_Printing::IPAddress> real;
            if (!VQ::SNMP_Printing::CopyIPAddressListSCF(real)) return false;
            list.insert(list.end(), real.begin(), real.end());
            return true;
        },
        [] { return std::make_shared<const std::set<std::string>>(); });
    browser.start();
    // One for the unusable address and one for each of the two real ones: a loop that ended early
    // still counts until stop.
    EXPECT_EQ(browser.handlerCount(), 3u);
    // Two rounds of requests from each loop.
    ASSERT_TRUE(responder.waitForRequests(4, std::chrono::seconds(3)));

    const auto asked = std::chrono::steady_clock::now();
    browser.stop();
    // A loop waits up to half a second between requests; the bound leaves room for one such wait
    // but not for two.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, milliseconds(900));
    EXPECT_EQ(browser.handlerCount(), 0u);

    std::set<std::string> senders;
    for (const auto& request : responder.requests()) senders.insert(request.senderAddress);
    // Comparing whole sets demands that both interfaces sent and that no other address did.
    EXPECT_EQ(senders, (std::set<std::string>{vqip_test::kClientAddress,
                                              vqip_test::kPrinterAddress}));
    const std::size_t heard = responder.requests().size();
    // Longer than the half second between requests, so a loop still running would be heard in this
    // time.
    std::this_thread::sleep_for(milliseconds(700));
    EXPECT_EQ(responder.requests().size(), heard) << "a loop went on after stop";
}

}  // namespace

namespace {

// Collects what the failure log is told while it lives.
struct FailureLines {
    FailureLines() {
        VQ::SNMP_Printing::FailureLog::setSink([this](const std::string& line) {
            const std::lock_guard<std::mutex> guard(mutex);
            lines.push_back(line);
        });
    }
    // The sink points into this object, so it is taken out before mutex and lines are destroyed.
    ~FailureLines() { VQ::SNMP_Printing::FailureLog::setSink(nullptr); }
    // Hands out a copy made under the lock, so the caller can read it while more lines come in.
    std::vector<std::string> taken() {
        const std::lock_guard<std::mutex> guard(mutex);
        return lines;
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

VQ::SNMP_Printing::IPAddress nowhereAddress() {
    VQ::SNMP_Printing::IPAddress nowhere;
    // The address is a number with its first part in the highest byte: 0A is 10, 63 is 99, 00 is 0
    // and 4D is 77.
    nowhere.address = 0x0A63004D;  // 10.99.0.77, an address of no interface
    nowhere.kind = 1;
    return nowhere;
}

TEST(BrowserOnThePrivateNetwork, AnInterfaceThatCannotBeUsedIsToldAndOnlyAllFailingIsAScanFailure) {
    VQIP_REQUIRE_PRIVATE_NETWORK();
    // Declared before the browsers so that it outlives them and the sink stays valid while their
    // loops run.
    FailureLines told;
    const auto models = [] { return std::make_shared<const std::set<std::string>>(); };
    {
        ASLPPrinterBrowser onlyNowhere(
            VQ::SNMP_Printing::SnmpSettings(), [](std::vector<VQ::SNMP_Printing::IPAddress>& list) {
                list = {nowhereAddress()};
                return true;
            },
            models);
        onlyNowhere.start();
        onlyNowhere.stop();
        // The only address failed, so the scan as a whole has failed and must give a reason.
        EXPECT_NE(onlyNowhere.scanFailure(), "");
    }
    const std::vector<std::string> lines = told.taken();
    ASSERT_FALSE(lines.empty());
    // Only the beginning is fixed; the reason after the colon is left open.
    EXPECT_EQ(lines[0].rfind("Unable to use the interface 10.99.0.77: ", 0), 0u) << lines[0];

    ASLPPrinterBrowser oneUsable(
        VQ::SNMP_Printing::SnmpSettings(), [](std::vector<VQ::SNMP_Printing::IPAddress>& list) {
            std::vector<VQ::SNMP_Printing::IPAddress> real;
            if (!VQ::SNMP_Printing::CopyIPAddressListSCF(real)) return false;
            // On an empty list at throws, where plain indexing would be undefined.
            list = {nowhereAddress(), real.at(0)};
            return true;
        },
        models);
    oneUsable.start();
    // Gives the usable loop time to get going before it is stopped.
    std::this_thread::sleep_for(milliseconds(200));
    oneUsable.stop();
    EXPECT_EQ(oneUsable.scanFailure(), "") << "one interface was used";
}

}  // namespace
