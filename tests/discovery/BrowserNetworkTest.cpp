// The browser on the private network's two interface addresses, with nobody
// answering: one request loop per interface, each sending from its own
// address, and a stop that waits for no more than the loops' last wait.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "discovery/ASLPPrinterBrowser.h"
#include "tests/discovery/GroupResponder.h"
#include "net/linux/SocketSupport.h"
#include "tests/support/NetNamespace.h"

namespace {

using std::chrono::milliseconds;

TEST(BrowserOnThePrivateNetwork, OneLoopPerInterfaceAndAPromptStop) {
    VQIP_REQUIRE_PRIVATE_NETWORK();
    vqip_test::GroupResponder responder;
    ASSERT_TRUE(responder.ok()) << responder.failure();
    // First an address of no interface: its loop ends at once, the others run.
    ASLPPrinterBrowser browser(
        [](std::vector<VQ::SNMP_Printing::IPAddress>& list) {
            VQ::SNMP_Printing::IPAddress nowhere;
            nowhere.address = 0x0A63004D;  // 10.99.0.77
            nowhere.kind = 1;
            list = {nowhere};
            std::vector<VQ::SNMP_Printing::IPAddress> real;
            if (!VQ::SNMP_Printing::CopyIPAddressListSCF(real)) return false;
            list.insert(list.end(), real.begin(), real.end());
            return true;
        },
        [] { return std::make_shared<const std::set<std::string>>(); });
    browser.start();
    EXPECT_EQ(browser.handlerCount(), 3u);
    // Two rounds of requests from each loop.
    ASSERT_TRUE(responder.waitForRequests(4, std::chrono::seconds(3)));

    const auto asked = std::chrono::steady_clock::now();
    browser.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, milliseconds(900));
    EXPECT_EQ(browser.handlerCount(), 0u);

    std::set<std::string> senders;
    for (const auto& request : responder.requests()) senders.insert(request.senderAddress);
    EXPECT_EQ(senders, (std::set<std::string>{vqip_test::kClientAddress,
                                              vqip_test::kPrinterAddress}));
    const std::size_t heard = responder.requests().size();
    std::this_thread::sleep_for(milliseconds(700));
    EXPECT_EQ(responder.requests().size(), heard) << "a loop went on after stop";
}

}  // namespace
