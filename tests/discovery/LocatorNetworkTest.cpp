// Looking for one printer by its parameter string on the private network: a
// real snmpd as the printer's agent on 10.99.0.2 and a host answering SLP
// there. Found at once when the parameters match; another parameter string
// (the same model, another MAC address) is never taken, and the search ends
// in about three seconds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "printer/DeviceIdentity.h"
#include "discovery/APrinterLocator.h"
#include "tests/discovery/GroupResponder.h"
#include "tests/support/LinkIdentity.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/SnmpAgent.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

class LocatorOnThePrivateNetwork : public testing::Test {
protected:
    void SetUp() override {
        VQIP_REQUIRE_PRIVATE_NETWORK();
        VQIP_REQUIRE_SNMP_AGENT();
        link = vqip_test::linkIdentity(vqip_test::kPrinterInterface);
        vqip_test::SnmpAgent::Options options;
        options.address = vqip_test::kPrinterAddress;
        options.port = 161;
        options.sysName = "writer-one";
        options.values = {{VQ::SNMP_Printing::kDeviceIdOid, "octet_str", "MFG:VQ;MDL:Writer 9000 (ABC);"}};
        agent = std::make_unique<vqip_test::SnmpAgent>(options);
        responder = std::make_unique<vqip_test::GroupResponder>();
        ASSERT_TRUE(responder->ok()) << responder->failure();
        responder->answerWith(std::string("a printer"));
    }

    std::optional<FoundPrinter> locate(const std::string& parameters, Clock::duration& took) {
        const auto start = Clock::now();
        std::optional<FoundPrinter> found = APrinterLocator(VQ::SNMP_Printing::SnmpSettings()).locate(parameters);
        took = Clock::now() - start;
        return found;
    }

    vqip_test::LinkIdentity link;
    std::unique_ptr<vqip_test::SnmpAgent> agent;
    std::unique_ptr<vqip_test::GroupResponder> responder;
};

TEST_F(LocatorOnThePrivateNetwork, FindsThePrinterWithThatParameterStringAndEndsAtOnce) {
    const std::string params = VQ::SNMP_Printing::macParameterText(link.index, link.mac);
    std::string upper = params;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    for (const std::string& wanted : {params, upper}) {
        Clock::duration took{};
        const std::optional<FoundPrinter> found = locate(wanted, took);
        ASSERT_TRUE(found) << wanted << "\n" << agent->log();
        EXPECT_EQ(found->address, vqip_test::kPrinterAddress);
        EXPECT_EQ(found->parameters, params);
        EXPECT_EQ(found->model, "Writer 9000 (ABC)");
        // The first request's answer, a few SNMP exchanges, and the loop's last wait.
        EXPECT_LT(took, milliseconds(1200)) << wanted;
    }
}

TEST_F(LocatorOnThePrivateNetwork, ThePrinterOfTheSameModelElsewhereIsNeverTaken) {
    vqip_test::LinkIdentity other = link;
    other.mac[5] ^= 0x01;
    Clock::duration took{};
    EXPECT_FALSE(locate(VQ::SNMP_Printing::macParameterText(other.index, other.mac), took));
    EXPECT_GE(took, APrinterLocator::kAskFor);
    EXPECT_LT(took, milliseconds(3500));
    // It did ask: requests from both interfaces, and the printer's agent was reached.
    EXPECT_GE(responder->requests().size(), 4u);
}

TEST(Locator, NoInterfaceNoSearch) {
    const auto start = Clock::now();
    APrinterLocator locator(VQ::SNMP_Printing::SnmpSettings(), [](std::vector<VQ::SNMP_Printing::IPAddress>& list) {
        list.clear();
        return true;
    });
    EXPECT_FALSE(locator.locate("2:72.35.b7.b6.3b.43"));
    EXPECT_FALSE(APrinterLocator(VQ::SNMP_Printing::SnmpSettings()).locate("")) << "a URI without parameters has nothing to look for";
    EXPECT_LT(Clock::now() - start, milliseconds(200));
}

}  // namespace
