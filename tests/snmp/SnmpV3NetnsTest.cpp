// SNMPv3 against a real snmpd with users, in the test's private network:
// both accesses authenticate and encrypt, a host's engine is asked once per
// process, and each refusal is named (never taken for a silent printer) once
// the agent has said it twice.
#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "snmp/NetSnmpAsyncSession.h"
#include "snmp/SnmpPlusPlus.h"
#include "snmp/SnmpSecurity.h"
#include "tests/support/UdpRecorder.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/SnmpAgent.h"

using namespace VQ::SNMP_Printing;
using vqip_test::SnmpAgent;
using vqip_test::UdpRecorder;
using std::chrono::milliseconds;

namespace {

const char kSysName[] = "1.3.6.1.2.1.1.5.0";
const char kSystem[] = "1.3.6.1.2.1.1";
// The whole message is this prefix followed by the reason, and the tests compare it exactly.
const char kRefused[] = "The printer refused the SNMPv3 credentials: ";

// Feeds the settings reader from a map instead of the environment; an absent name gives null, as
// getenv would. The returned pointers belong to the map's strings, which outlive the call.
SnmpSecurity securityOf(const std::map<std::string, std::string>& settings) {
    const SnmpSecurityReading reading = readSnmpSecurity([&settings](const char* name) -> const char* {
        const auto it = settings.find(name);
        return it == settings.end() ? nullptr : it->second.c_str();
    });
    // Settings the reader rejects fail the test here, before they can be mistaken for a refusal by
    // the agent.
    if (!reading.usable) throw std::runtime_error(reading.error);
    return reading.security;
}

// User, protocols and passphrases must match the admin line given to the agent in SetUp.
const std::map<std::string, std::string> kAdmin = {
    {"VQIP_SNMP_VERSION", "3"},        {"VQIP_SNMP_USER", "admin"},
    {"VQIP_SNMP_AUTH", "SHA-256"},     {"VQIP_SNMP_AUTH_PASSPHRASE", "netns-auth-secret"},
    {"VQIP_SNMP_PRIV", "AES"},         {"VQIP_SNMP_PRIV_PASSPHRASE", "netns-priv-secret"}};

// The base is taken by value, so kAdmin itself stays unchanged and each case differs from it in
// one setting.
std::map<std::string, std::string> with(std::map<std::string, std::string> base, const std::string& name,
                                        const std::string& value) {
    base[name] = value;
    return base;
}

IPAddress clientHome() {
    IPAddress home;
    lookUpIPv4Host(vqip_test::kClientAddress, home.address);
    home.address = ntohl(home.address);
    return home;
}

}  // namespace

// Starts a new agent for each test, so no test depends on what another one asked of it.
class SnmpV3NetnsTest : public testing::Test {
protected:
    void SetUp() override {
        VQIP_REQUIRE_PRIVATE_NETWORK();
        VQIP_REQUIRE_SNMP_AGENT();
        SnmpAgent::Options options;
        options.address = vqip_test::kPrinterAddress;
        options.community.clear();  // SNMPv1 switched off
        options.sysName = "v3-printer";
        options.users = {"createUser admin SHA-256 \"netns-auth-secret\" AES \"netns-priv-secret\"",
                         "createUser reader SHA-512 \"netns-reader-secret\""};
        // The last word is the least security level the agent accepts: admin must encrypt, while
        // for reader authentication is enough.
        options.extraConfiguration = {"rouser admin priv", "rouser reader auth"};
        agent_ = std::make_unique<SnmpAgent>(options);
    }

    // Sends one GET and runs the session until nothing is pending. The callback writes to this
    // function's locals by reference, so the loop has to finish before the return. It must be
    // called exactly once, for refusals as well as answers.
    SnmpAnswer askAsync(const SnmpSecurity& security, uint16_t port) {
        NetSnmpAsyncSession session(vqip_test::kClientAddress, security, 4, 1000000);
        SnmpAnswer got;
        int calls = 0;
        session.get(vqip_test::kPrinterAddress, port, {kSysName}, [&](const SnmpAnswer& a) { got = a, ++calls; });
        while (session.pending() > 0) session.runOnce(milliseconds(50));
        EXPECT_EQ(calls, 1);
        return got;
    }

    std::unique_ptr<SnmpAgent> agent_;
};

TEST_F(SnmpV3NetnsTest, AuthPrivAnswersBothAccessesAndTheEngineIsAskedOnce) {
    // Both accesses talk to the relay's port instead of the agent's, so that their datagrams can
    // be counted.
    UdpRecorder relay(vqip_test::kPrinterAddress, agent_->port(), vqip_test::kPrinterAddress);
    const SnmpSecurity admin = securityOf(kAdmin);
    const SnmpAnswer first = askAsync(admin, relay.port());
    ASSERT_TRUE(first.answered) << first.error << agent_->log();
    EXPECT_EQ(first.values.at(0).text, "v3-printer");
    // Taken after the first answer, so whatever finding the engine cost is already in the
    // baseline.
    const std::size_t afterFirst = relay.datagrams().size();

    // The blocking access knows the engine and its time now: one datagram per exchange.
    SnmpPlusPlus snmp(admin, clientHome());
    std::string name;
    snmp.getOIDText(kSysName, name, vqip_test::kPrinterAddress, relay.port());
    EXPECT_EQ(name, "v3-printer");
    const auto next = snmp.getVariables({kSystem}, true, vqip_test::kPrinterAddress, relay.port());
    ASSERT_EQ(next.size(), 1u);
    // The answer must lie below the OID asked for. The added dot keeps a neighbour such as
    // 1.3.6.1.2.1.10 from passing as a prefix match.
    EXPECT_EQ(next[0].oid.rfind(std::string(kSystem) + ".", 0), 0u) << next[0].oid;
    // One for getOIDText and one for getVariables; asking for the engine again would add more.
    EXPECT_EQ(relay.datagrams().size(), afterFirst + 2);
    // Encrypted: the name is nowhere in what went over the wire.
    for (const auto& datagram : relay.datagrams()) {
        const std::string bytes(datagram.bytes.begin(), datagram.bytes.end());
        EXPECT_EQ(bytes.find("v3-printer"), std::string::npos);
    }
}

TEST_F(SnmpV3NetnsTest, AuthNoPrivWithSha512) {
    // No privacy settings are given, so the request is authenticated but not encrypted. The agent
    // accepts that from reader, though not from admin.
    const SnmpAnswer got = askAsync(securityOf({{"VQIP_SNMP_VERSION", "3"}, {"VQIP_SNMP_USER", "reader"},
                                                {"VQIP_SNMP_AUTH", "SHA-512"},
                                                {"VQIP_SNMP_AUTH_PASSPHRASE", "netns-reader-secret"}}),
                                    agent_->port());
    ASSERT_TRUE(got.answered) << got.error;
    EXPECT_EQ(got.values.at(0).text, "v3-printer");
}

TEST_F(SnmpV3NetnsTest, EachRefusalIsNamedByBothAccesses) {
    struct Case {
        std::map<std::string, std::string> settings;
        const char* why;
    };
    // Everything but the one changed setting is right, so each refusal has a single possible
    // cause. The unknown user even brings valid passphrases.
    const Case cases[] = {
        {with(kAdmin, "VQIP_SNMP_AUTH_PASSPHRASE", "netns-wrong-auth"), "wrong authentication passphrase"},
        {with(kAdmin, "VQIP_SNMP_PRIV_PASSPHRASE", "netns-wrong-priv"), "wrong privacy passphrase"},
        {with(kAdmin, "VQIP_SNMP_USER", "stranger"), "unknown user"},
    };
    for (const Case& c : cases) {
        const SnmpSecurity security = securityOf(c.settings);
        // Measured from before the session exists, so the time covers the first refusal, the delay
        // and the confirmation.
        const auto asked = std::chrono::steady_clock::now();
        const SnmpAnswer got = askAsync(security, agent_->port());
        // Believed only when said again, a second later at least.
        EXPECT_GE(std::chrono::steady_clock::now() - asked, NetSnmpAsyncSession::kRefusalConfirmationDelay) << c.why;
        EXPECT_FALSE(got.answered) << c.why;
        EXPECT_TRUE(got.refused) << c.why << ": " << got.error;
        // A refusal is an outcome of its own: neither an answer nor a timeout.
        EXPECT_FALSE(got.timedOut) << c.why;
        EXPECT_EQ(got.error, std::string(kRefused) + c.why);

        SnmpPlusPlus snmp(security, clientHome());
        std::string name;
        // The blocking access reports the same text by exception. Just this type is caught, so
        // another error ends the test as a failure, while ADD_FAILURE lets the remaining cases
        // run.
        try {
            snmp.getOIDText(kSysName, name, vqip_test::kPrinterAddress, agent_->port());
            ADD_FAILURE() << c.why << ": no refusal";
        } catch (const SnmpCredentialsRefused& e) {
            EXPECT_EQ(std::string(e.what()), std::string(kRefused) + c.why);
        }
    }
}
