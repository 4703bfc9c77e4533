// SnmpPlusPlus in the test's private network: requests leave from the
// interface address the instance is bound to, an address of no interface
// gives no session, destinations that do not resolve are refused, and an
// agent on a veth address serves that interface's real data.
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "snmp/SnmpPlusPlus.h"
#include "foundation/ThreadSafeException.h"
#include "tests/support/UdpRecorder.h"
#include "tests/support/FailureText.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/SnmpAgent.h"

using vqip_test::failureText;
using VQ::SNMP_Printing::IPAddress;
using VQ::SNMP_Printing::SnmpPlusPlus;
using VQ::SNMP_Printing::ThreadSafeException;
using vqip_test::SnmpAgent;
using vqip_test::UdpRecorder;

namespace {

const char kSysName[] = "1.3.6.1.2.1.1.5.0";
// SetUp gives the agent this OID as a writable octet string, so a SET sent to it has something to
// change. kSysName serves the reads.
const char kWritable[] = "1.3.6.1.4.1.32473.99.7.0";

IPAddress addressOf(uint32_t hostOrder) {
    IPAddress address;
    address.address = hostOrder;
    return address;
}
const uint32_t kClient = 0x0A630001;   // 10.99.0.1 on d0
const uint32_t kPrinter = 0x0A630002;  // 10.99.0.2 on d1
const uint32_t kLoopback = 0x7F000001;


class SnmpNetnsTest : public testing::Test {
protected:
    // The two requirements come before the agent is built, because the agent binds to an address
    // that belongs to the private network. A new agent is started for each test, so a value
    // written by one test is not seen by the next.
    void SetUp() override {
        VQIP_REQUIRE_PRIVATE_NETWORK();
        VQIP_REQUIRE_SNMP_AGENT();
        SnmpAgent::Options options;
        options.address = vqip_test::kPrinterAddress;
        options.sysName = "veth-printer";
        options.values = {{kWritable, "octet_str", "before", true}};
        agent_.reset(new SnmpAgent(options));
    }
    // Null until SetUp has built the agent. The fixture owns it, so it goes away together with the
    // fixture at the end of the test.
    std::unique_ptr<SnmpAgent> agent_;
};

TEST_F(SnmpNetnsTest, RequestsLeaveFromTheBoundAddress) {
    // Stands between client and agent: requests go to relay.port(), are recorded there and passed
    // on to the agent's port. The agent's name still comes back, while the recorder sees the
    // sender address of the request itself.
    UdpRecorder relay(vqip_test::kPrinterAddress, agent_->port(), vqip_test::kPrinterAddress);
    // A pass sends one GET and one SET, so three addresses make six datagrams, in pairs by sender.
    // The expected list below depends on this order.
    for (const uint32_t local : {kClient, kPrinter, kLoopback}) {
        SnmpPlusPlus snmp(1, "vortex", addressOf(local));
        std::string name;
        snmp.getOIDText(kSysName, name, vqip_test::kPrinterAddress, relay.port());
        EXPECT_EQ(name, "veth-printer");
        snmp.setOID(kWritable, "x", vqip_test::kPrinterAddress, relay.port());
    }
    const auto sent = relay.datagrams();
    // Has to stop the test on a mismatch, since the loop below indexes the six expected entries by
    // the number of datagrams received.
    ASSERT_EQ(sent.size(), 6u);
    const char* expected[] = {"10.99.0.1", "10.99.0.1", "10.99.0.2", "10.99.0.2", "127.0.0.1",
                              "127.0.0.1"};
    for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(sent[i].sender, expected[i]) << i;
}

TEST_F(SnmpNetnsTest, AddressOfNoInterfaceGivesNoSession) {
    // Built without a target to pass requests to. It is there to show that no datagram arrives,
    // not to answer one.
    UdpRecorder silent(vqip_test::kPrinterAddress);
    SnmpPlusPlus snmp(1, "vortex", addressOf(0x0A63004D));  // 10.99.0.77: on no interface
    // A marker text: if the failing GET touched its output before throwing, the comparison at the
    // end would show it.
    std::string name = "(unchanged)";
    EXPECT_EQ(failureText([&] { snmp.getOIDText(kSysName, name, vqip_test::kPrinterAddress, silent.port()); }),
              "Can't create SNMP session");
    EXPECT_EQ(failureText([&] { snmp.setOID(kSysName, 1, vqip_test::kPrinterAddress, silent.port()); }),
              "Can't create SNMP session");
    EXPECT_EQ(name, "(unchanged)");
    EXPECT_TRUE(silent.datagrams().empty());
}

TEST_F(SnmpNetnsTest, UnresolvableDestinationIsInvalid) {
    SnmpPlusPlus snmp(1, "vortex", addressOf(kClient));
    std::string value;
    unsigned char buffer[8];
    int32_t length = 0;
    // Four ways to fail: an empty name, a name under .invalid, which is reserved never to resolve,
    // a transport prefix and a port suffix. Net-SNMP itself understands the last two forms in a
    // peer name, so they must be turned down before they reach it; the port is passed separately.
    for (const char* host : {"", "no-such-printer.invalid", "udp:10.99.0.2", "10.99.0.2:161"}) {
        EXPECT_EQ(failureText([&] { snmp.getOIDText(kSysName, value, host, 161); }),
                  "Invalid destination") << host;
        EXPECT_EQ(failureText([&] { snmp.getOIDValue(kSysName, buffer, 8, &length, host, 161); }),
                  "Invalid destination") << host;
        EXPECT_EQ(failureText([&] { snmp.setOID(kSysName, "x", host, 161); }), "Invalid destination");
        // Both wrong: GETs look at the destination first, SETs at the OID.
        EXPECT_EQ(failureText([&] { snmp.getOIDText("abc", value, host, 161); }), "Invalid destination");
        EXPECT_EQ(failureText([&] { snmp.setOID("abc", 1, host, 161); }), "Invalid OID");
    }
}

TEST_F(SnmpNetnsTest, AgentServesTheInterfaceItListensOn) {
    // Returns 0 when there is no interface of that name. Real indexes start at 1.
    const unsigned index = if_nametoindex(vqip_test::kPrinterInterface);
    ASSERT_NE(index, 0u);
    // /sys shows the machine's own interfaces; ask this namespace's kernel.
    ifreq request{};
    // Bounded by the size of the field, so a long name is cut and still ends in a zero byte.
    std::snprintf(request.ifr_name, sizeof request.ifr_name, "%s", vqip_test::kPrinterInterface);
    // The socket is just a handle for the ioctl and sends nothing. The kernel answers for the
    // network namespace the socket was created in.
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_EQ(ioctl(fd, SIOCGIFHWADDR, &request), 0);
    close(fd);
    // sa_data is an array of plain char, which may be signed. Read that way, a byte such as 0xFE
    // would be -2 and would not equal the 254 in the unsigned buffer below.
    const auto* mac = reinterpret_cast<const unsigned char*>(request.ifr_hwaddr.sa_data);

    SnmpPlusPlus snmp(1, "vortex", addressOf(kClient));
    std::string ifIndex;
    snmp.getOIDText(std::string("1.3.6.1.2.1.4.20.1.2.") + vqip_test::kPrinterAddress, ifIndex,
                    vqip_test::kPrinterAddress, agent_->port());
    EXPECT_EQ(ifIndex, std::to_string(index));
    unsigned char physical[16];
    int32_t length = 0;
    snmp.getOIDValue("1.3.6.1.2.1.2.2.1.6." + ifIndex, physical, sizeof physical, &length,
                     vqip_test::kPrinterAddress, agent_->port());
    // Stops here on any other length, so the loop compares just the bytes that the call filled in.
    ASSERT_EQ(length, 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(physical[i], mac[i]) << "byte " << i;
}

}  // namespace
