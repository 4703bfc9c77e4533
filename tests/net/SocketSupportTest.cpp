#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <sstream>
#include <string>

#include "net/linux/SocketSupport.h"

using namespace VQ::SNMP_Printing;

namespace {

std::string text(uint32_t address) {
    std::ostringstream out;
    out << IPAddress{address, 1};
    return out.str();
}

}  // namespace

TEST(IPAddressText, DottedDecimalMostSignificantByteFirstWithoutLeadingZeros) {
    const struct {
        uint32_t address;
        const char* text;
    } cases[] = {
        {0x0A000105, "10.0.1.5"},     {0x00000000, "0.0.0.0"},       {0xFFFFFFFF, "255.255.255.255"},
        {0x7F000001, "127.0.0.1"},    {0xC0A80A64, "192.168.10.100"}, {0x01020304, "1.2.3.4"},
    };
    for (const auto& c : cases) EXPECT_EQ(text(c.address), c.text) << std::hex << c.address;
}

TEST(IPAddressText, StaysDecimalWhateverTheStreamsNumberBase) {
    std::ostringstream out;
    out << std::hex << std::uppercase << std::showbase << IPAddress{0x0A000105, 1} << ' ' << 255;
    EXPECT_EQ(out.str(), "10.0.1.5 0XFF") << "the stream's own settings stay as they were";
}

TEST(IPAddressText, RoundTripsThroughTheHostLookup) {
    uint32_t networkOrder = 0;
    ASSERT_TRUE(lookUpIPv4Host("10.0.1.5", networkOrder));
    EXPECT_EQ(ntohl(networkOrder), 0x0A000105u);
    EXPECT_EQ(text(ntohl(networkOrder)), "10.0.1.5");
}

// Only loopback here: the checks send nothing, but the machine's own network
// stays out of the tests. Other addresses are checked in a private namespace.
TEST(Reachability, LoopbackByAddressAndByName) {
    const struct {
        const char* host;
        bool byAddress;
        bool byName;
    } cases[] = {
        {"127.0.0.1", true, true},
        {"localhost", false, true},  // a name is no dotted address
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isReachableByAddress(c.host), c.byAddress) << c.host;
        EXPECT_EQ(isReachableByName(c.host), c.byName) << c.host;
    }
    // Its value is the conversion's failure value, so it is never taken as an address.
    EXPECT_FALSE(isReachableByAddress("255.255.255.255"));
    EXPECT_FALSE(isReachableByAddress("127.0.0.1x"));
}
