// The factory, the community setting and the address text of SnmpPlusPlus.
// (A configured community is exercised by SnmpQuietTest's probe, whose agent
// answers only to the community set in its environment.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "snmp/SnmpPlusPlus.h"

using namespace VQ::SNMP_Printing;

namespace {

// Encodes a GET without sending it. The buffer starts at the largest message size and is then cut
// to the length reported, so callers can compare exact bytes.
std::vector<unsigned char> request(SnmpSupport& snmp) {
    std::vector<unsigned char> buffer(SnmpPlusPlus::kMaxMessageSize);
    uint32_t length = 0;
    snmp.buildGetRequest("1.3.6.1.2.1.1.5.0", 1, buffer.data(), static_cast<uint32_t>(buffer.size()),
                         &length);
    buffer.resize(length);
    return buffer;
}

// Looks at the settings through the bytes of an encoded request, since those show which version
// and community an instance really uses.
TEST(SnmpPlusPlus, FactoryMakesFreshInstancesWithCopiedSettings) {
    std::string community = "abc";
    IPAddress local;
    local.address = 0x0A630001;
    auto v2c = getSnmpImpl(2, community, local);
    auto v1 = getSnmpImpl(1, community, local);
    ASSERT_NE(v2c, nullptr);
    ASSERT_NE(v1, nullptr);
    EXPECT_NE(v2c.get(), v1.get());
    EXPECT_NE(dynamic_cast<SnmpPlusPlus*>(v2c.get()), nullptr);
    // Overwrites the caller's string after both instances exist. Had they kept a reference to it,
    // the requests below would carry the new text instead of "abc".
    community.assign("a much longer replacement text");
    // 30 LL 02 01 <version> 04 03 'a' 'b' 'c'
    const auto twoC = request(*v2c);
    const auto one = request(*v1);
    // Skips the outer tag and its one-byte length. The version on the wire is one less than its
    // name: version 2c is sent as 1, and version 1 as 0, which is what byte 4 of the other request
    // must hold.
    EXPECT_EQ(std::vector<unsigned char>(twoC.begin() + 2, twoC.begin() + 10),
              (std::vector<unsigned char>{0x02, 0x01, 0x01, 0x04, 0x03, 'a', 'b', 'c'}));
    EXPECT_EQ(one[4], 0x00);
}

TEST(SnmpPlusPlus, DottedQuadIsMostSignificantByteFirst) {
    struct Case {
        uint32_t address;
        const char* text;
    };
    for (const Case c : {Case{0, "0.0.0.0"}, Case{0x7F000001, "127.0.0.1"},
                         Case{0x0A630002, "10.99.0.2"}, Case{0xFFFFFFFF, "255.255.255.255"},
                         Case{0x01020304, "1.2.3.4"}})
        EXPECT_EQ(SnmpPlusPlus::dottedQuad(c.address), c.text);
}

}  // namespace
