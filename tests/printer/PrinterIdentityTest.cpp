// The printer's identity questions against a real snmpd in the test's own
// network: the agent listens on the printer's end of the veth pair and the
// printer object asks from the client's end.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "printer/ABackendPrinter.h"
#include "printer/DeviceIdentity.h"
#include "snmp/SnmpSupport.h"
#include "printer/SnmpTcpPrinter.h"
#include "foundation/ThreadSafeException.h"
#include "tests/support/LinkIdentity.h"
#include "tests/support/FailureText.h"
#include "tests/support/SnmpAgent.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/TcpSink.h"

using vqip_test::failureText;
using namespace VQ::SNMP_Printing;
using vqip_test::kPrinterAddress;
using vqip_test::LinkIdentity;
using vqip_test::SnmpAgent;

namespace {

// Questions must leave from this address; the test with the silent agent compares the recorded
// senders with the client's end.
const IPAddress kClientHome{0x0A630001u, 1};  // 10.99.0.1, the d0 end
const char kCommunity[] = "ink-and-paper";
const char kDeviceId[] = "MFG:Acme;CMD:PCL,PJL;MDL:Writer 9000;CLS:PRINTER;";
const char kSysName[] = "writer-one";

// The identity text the backend printer is given: interface index, a colon, then the bytes in hex
// without leading zeros. Index 2 would give a text such as 2:0.1e.b.2c.3d.4e.
std::string shortHexParams(const LinkIdentity& link) {
    return macParameterText(link.index, link.mac);
}

std::string upperCase(std::string text) {
    // toupper is undefined for negative values other than EOF, hence the cast through unsigned
    // char.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}


// A silent UDP port that records where each datagram came from: shows what
// was sent, and that nothing was.
class UdpRecorder {
public:
    UdpRecorder(const std::string& address, uint16_t port) {
        // Non-blocking, so that sources() can drain the queue and return when it is empty instead
        // of waiting for another datagram.
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_port = htons(port);
        inet_pton(AF_INET, address.c_str(), &sin.sin_addr);
        // A failure is remembered rather than raised. Tests must assert bound() first, or an empty
        // list of sources would prove nothing.
        bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&sin), sizeof sin) == 0;
    }
    ~UdpRecorder() {
        if (fd_ >= 0) close(fd_);
    }
    bool bound() const { return bound_; }
    // The source address of every datagram that has arrived so far.
    std::vector<std::string> sources() {
        // Datagrams wait in the socket's queue until this call. Addresses are added to those of
        // earlier calls, so the result covers the recorder's whole life.
        char buffer[2048];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        while (recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from),
                        &length) >= 0) {
            sources_.push_back(inet_ntoa(from.sin_addr));
            // recvfrom overwrites the length with the size it stored, so it is restored before the
            // next call.
            length = sizeof from;
        }
        return sources_;
    }

private:
    int fd_ = -1;
    bool bound_ = false;
    std::vector<std::string> sources_;
};

class PrinterIdentity : public testing::Test {
protected:
    // The link data is read again for each test, since the expected identities are computed from
    // the interface as it is and not from constants.
    void SetUp() override {
        VQIP_REQUIRE_PRIVATE_NETWORK();
        printerLink = vqip_test::linkIdentity(vqip_test::kPrinterInterface);
    }

    void startAgent(const std::string& community, std::vector<SnmpAgent::Value> values = {}) {
        // The device ID is added to the caller's values, so an agent started here can answer the
        // status and model questions whatever else a test overrides.
        values.push_back({kDeviceIdOid, "octet_str", kDeviceId});
        SnmpAgent::Options options;
        options.address = kPrinterAddress;
        options.port = 161;
        options.community = community;
        options.sysName = kSysName;
        options.values = values;
        agent = std::make_unique<SnmpAgent>(options);
    }

    // The printer's own physical address replaced by `hex` ("0x...").
    void startAgentWithPhysAddress(const std::string& hex) {
        // The interface index completes the OID, so the override applies to this one interface's
        // address.
        startAgent(kCommunity,
                   {{kPhysAddressOidPrefix + printerLink.index, "octet_hex", hex}});
    }

    // The community is the one most tests start their agent with. Another SNMP port lets a test
    // point the printer at a recorder instead of the agent.
    std::unique_ptr<SnmpTcpPrinter> printer(int32_t snmpPort = 161) {
        return std::make_unique<SnmpTcpPrinter>(kClientHome, kPrinterAddress, snmpPort, 9100, 1,
                                                kCommunity, kDeviceIdOid);
    }

    LinkIdentity printerLink{};
    // Held by the fixture so that the agent keeps answering until the test is over.
    std::unique_ptr<SnmpAgent> agent;
};

TEST_F(PrinterIdentity, ParametersAndMacComeFromTheAgentsInterfaceData) {
    startAgent(kCommunity);
    const std::string expected = shortHexParams(printerLink);
    // The static function and the printer object must arrive at the same text, one through a
    // separately made SNMP access and the other through the object's own.
    auto access = getSnmpImpl(1, kCommunity, kClientHome);
    EXPECT_EQ(SnmpTcpPrinter::getMacAddressParams(access.get(), kPrinterAddress, 161), expected);

    auto p = printer();
    EXPECT_EQ(p->getParameters(), expected);
    EXPECT_EQ(p->getMacAddress(), macAddressText(printerLink.mac));
}

struct PhysAddressCase {
    const char* name;
    const char* hex;             // the agent's ifPhysAddress value
    const char* mac;             // bytes expected in the parameter string, or null: failure
    // Read when mac is set; a failure case leaves both null.
    const char* macText;
};

class PhysAddressLength : public PrinterIdentity,
                          public testing::WithParamInterface<PhysAddressCase> {};

// An address shorter than six bytes is refused, a longer one is cut to its first six. The two
// texts differ in spelling: byte 0x0b is b in the parameters and 0b in getMacAddress.
TEST_P(PhysAddressLength, OnlySixOrMoreBytesMakeAnIdentity) {
    const PhysAddressCase& c = GetParam();
    startAgentWithPhysAddress(c.hex);
    auto p = printer();
    auto access = getSnmpImpl(1, kCommunity, kClientHome);
    if (c.mac == nullptr) {
        EXPECT_EQ(failureText([&] {
                      SnmpTcpPrinter::getMacAddressParams(access.get(), kPrinterAddress, 161);
                  }),
                  "SnmpTcpPrinter::getMacAddressParams() Error retrieving MAC address!");
        // getParameters fails with the text of getMacAddressParams, which shows that it goes
        // through that function; getMacAddress reports under its own name.
        EXPECT_EQ(failureText([&] { p->getParameters(); }),
                  "SnmpTcpPrinter::getMacAddressParams() Error retrieving MAC address!");
        EXPECT_EQ(failureText([&] { p->getMacAddress(); }),
                  "SnmpTcpPrinter::getMacAddress() Error retrieving MAC address!");
    } else {
        const std::string expected = printerLink.index + ":" + c.mac;
        EXPECT_EQ(SnmpTcpPrinter::getMacAddressParams(access.get(), kPrinterAddress, 161),
                  expected);
        EXPECT_EQ(p->getParameters(), expected);
        EXPECT_EQ(p->getMacAddress(), c.macText);
    }
}

// The case names become part of the test names. In the eight-byte case the trailing 5f and 60 must
// disappear.
INSTANTIATE_TEST_SUITE_P(
    Overridden, PhysAddressLength,
    testing::Values(
        PhysAddressCase{"FourBytes", "0x0a0b0c0d", nullptr, nullptr},
        PhysAddressCase{"EightBytesKeepTheFirstSix", "0x001e0b2c3d4e5f60", "0.1e.b.2c.3d.4e",
                        "00.1e.0b.2c.3d.4e"},
        PhysAddressCase{"SixBytesWithLeadingZeros", "0x00000b0c0d0e", "0.0.b.c.d.e",
                        "00.00.0b.0c.0d.0e"}),
    [](const testing::TestParamInfo<PhysAddressCase>& caseInfo) { return caseInfo.param.name; });

TEST_F(PrinterIdentity, StatusModelNameAndModelMatchAreAskedOfThePrinter) {
    startAgent(kCommunity);
    auto p = printer();
    // The status is the whole device ID, while the model is its MDL field alone.
    EXPECT_EQ(p->getStatus(), kDeviceId);
    EXPECT_EQ(p->getModel(), "Writer 9000");
    EXPECT_EQ(p->getName(), kSysName);
    EXPECT_TRUE(p->matchesModel("writer 9000"));
    EXPECT_TRUE(p->matchesModel("WRITER 9000"));
    // The comparison covers the full name: a text one digit shorter or longer than the model does
    // not match.
    EXPECT_FALSE(p->matchesModel("Writer 900"));
    EXPECT_FALSE(p->matchesModel("Writer 90000"));
    EXPECT_EQ(p->getOIDText(kSysNameOid), kSysName);
    // The model can be asked for without a printer object, so the call carries the full set of
    // SNMP arguments itself.
    EXPECT_EQ(SnmpTcpPrinter::determineModel(kPrinterAddress, 161, 1, kCommunity, kDeviceIdOid,
                                             kClientHome),
              "Writer 9000");

    // Kept local, the status is not asked for; the model still is.
    p->setLocalStatusOnly(true);
    EXPECT_EQ(p->getStatus(), "");
    EXPECT_EQ(p->getModel(), "Writer 9000");
}

// What must not reach the network, seen by a port that records every datagram.
TEST_F(PrinterIdentity, LocalStatusAndEmptyModelSendNothing) {
    UdpRecorder port(kPrinterAddress, 1161);
    // Two ports are watched because the printers differ: the first is told to use 1161, while the
    // backend printer takes 161 from the default settings.
    UdpRecorder agentPort(kPrinterAddress, 161);
    ASSERT_TRUE(port.bound() && agentPort.bound());
    auto p = printer(1161);
    p->setLocalStatusOnly(true);
    EXPECT_EQ(p->getStatus(), "");
    // An empty model matches without a question, so it acts as no restriction.
    EXPECT_TRUE(p->matchesModel(""));
    // Without a parameter string there is nothing to check.
    ABackendPrinter unchecked(kClientHome, kPrinterAddress, "Writer 9000", "", SnmpSettings());
    EXPECT_EQ(unchecked.getAddress(), kPrinterAddress);
    EXPECT_TRUE(port.sources().empty());
    EXPECT_TRUE(agentPort.sources().empty());
}

TEST_F(PrinterIdentity, BackendPrinterAcceptsItsPrinterInAnyLetterCase) {
    // The backend printer gets default settings, so the agent must accept the default community
    // rather than the one used by the other tests.
    startAgent(std::string(kDefaultSnmpCommunity));
    vqip_test::TcpSink::Options printPort;
    printPort.address = kPrinterAddress;
    printPort.port = 9100;
    vqip_test::TcpSink sink(printPort);

    const std::string params = shortHexParams(printerLink);
    // A MAC made of digits alone would read the same in upper case, and the second round would
    // then repeat the first.
    ASSERT_NE(params, upperCase(params)) << "the MAC needs a letter for this test";
    for (const std::string& given : {params, upperCase(params)}) {
        // The constructor performs the check and would raise on a mismatch, so having the object
        // at all is the main result here.
        ABackendPrinter p(kClientHome, kPrinterAddress, "Writer 9000", given, SnmpSettings());
        EXPECT_EQ(p.getAddress(), kPrinterAddress);
    }
    // Checking the identity never touches the print port.
    EXPECT_EQ(sink.connectionCount(), 0u);
}

TEST_F(PrinterIdentity, BackendPrinterRefusesAnotherPrinterWithoutPrinting) {
    startAgent(std::string(kDefaultSnmpCommunity));
    vqip_test::TcpSink::Options printPort;
    printPort.address = kPrinterAddress;
    printPort.port = 9100;
    vqip_test::TcpSink sink(printPort);

    const std::string params = shortHexParams(printerLink);
    LinkIdentity replaced = printerLink;
    // Flipping the lowest bit of the last byte gives the nearest other address, which must still
    // be refused.
    replaced.mac[5] ^= 0x01;
    const std::vector<std::string> others{
        macParameterText(replaced.index, replaced.mac),  // another MAC, the same interface
        std::to_string(std::stoi(printerLink.index) + 1) + params.substr(params.find(':')),
        // The two-digit spelling of the same bytes is another text.
        printerLink.index + ":" + macAddressText(printerLink.mac),
        params + " ",
    };
    for (const std::string& other : others) {
        // When no byte is below 0x10 the two-digit spelling equals the short one. It is then the
        // right identity and would be accepted, so it is left out.
        if (other == params) continue;
        // The model is empty so that the refusal can come from the parameters alone. Apart from
        // letter case the text has to match exactly; even a trailing space makes it another
        // identity.
        EXPECT_EQ(failureText([&] { ABackendPrinter p(kClientHome, kPrinterAddress, "", other, SnmpSettings()); }),
                  "SnmpTcpPrinter::SnmpTcpPrinter() 2 Parameters specified don't match current "
                  "printer data!")
            << other;
    }
    EXPECT_EQ(sink.connectionCount(), 0u);
}

// A printer that does not answer gives no object, and the questions left from
// the interface the printer object was made for.
TEST_F(PrinterIdentity, SilentAgentFailsConstructionAfterAskingFromHome) {
    // The recorder holds the agent's port and never replies, so the questions arrive but stay
    // unanswered.
    UdpRecorder silent(kPrinterAddress, 161);
    ASSERT_TRUE(silent.bound());
    EXPECT_THROW(ABackendPrinter(kClientHome, kPrinterAddress, "", shortHexParams(printerLink), SnmpSettings()),
                 ThreadSafeException);
    const std::vector<std::string> sources = silent.sources();
    // Without this the loop below would pass on an empty list and show nothing about the sender.
    ASSERT_FALSE(sources.empty());
    for (const std::string& source : sources) EXPECT_EQ(source, vqip_test::kClientAddress);
}

}  // namespace
