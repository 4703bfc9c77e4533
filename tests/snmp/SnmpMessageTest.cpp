// The raw-message pair: GetRequest messages built by the library's encoder and
// checked byte for byte against hand-assembled BER, and responses parsed back.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "SnmpPlusPlus.h"
#include "ThreadSafeException.h"

using VQ::SNMP_Printing::IPAddress;
using VQ::SNMP_Printing::SnmpPlusPlus;
using VQ::SNMP_Printing::ThreadSafeException;
using Bytes = std::vector<unsigned char>;

namespace {

// Minimal BER writer for expected messages (definite short lengths only).
Bytes tlv(unsigned char tag, const Bytes& content) {
    Bytes out{tag, static_cast<unsigned char>(content.size())};
    out.insert(out.end(), content.begin(), content.end());
    return out;
}
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A community message: SEQUENCE { version, community, pdu }.
Bytes message(unsigned char version, const std::string& community, unsigned char pduTag,
              const Bytes& requestId, const Bytes& bindings) {
    return tlv(0x30, cat({tlv(0x02, {version}), tlv(0x04, text(community)),
                          tlv(pduTag, cat({tlv(0x02, requestId), tlv(0x02, {0}), tlv(0x02, {0}),
                                           tlv(0x30, bindings)}))}));
}

// sysName.0 = 1.3.6.1.2.1.1.5.0
const Bytes kSysNameOid{0x2b, 0x06, 0x01, 0x02, 0x01, 0x01, 0x05, 0x00};

Bytes build(SnmpPlusPlus& snmp, const std::string& oid, int32_t requestId) {
    Bytes buffer(SnmpPlusPlus::kMaxMessageSize);
    uint32_t length = 0;
    snmp.buildGetRequest(oid, requestId, buffer.data(), static_cast<uint32_t>(buffer.size()),
                         &length);
    buffer.resize(length);
    return buffer;
}

std::string parse(SnmpPlusPlus& snmp, const Bytes& bytes, int32_t capacity = 256) {
    Bytes value(static_cast<size_t>(capacity) + 1, 0xEE);
    int32_t length = -1;
    snmp.parseGetResponse(nullptr, bytes.data(), static_cast<int32_t>(bytes.size()), value.data(),
                          capacity, &length);
    EXPECT_EQ(value[static_cast<size_t>(capacity)], 0xEE) << "wrote past the buffer";
    return std::string(value.begin(), value.begin() + length);
}

std::string failureOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const ThreadSafeException& e) {
        return e.what();
    }
    return "(no failure)";
}

}  // namespace

TEST(SnmpMessage, GetRequestIsTheBerOfRfc1157ForEachVersion) {
    struct Case {
        int32_t version;
        unsigned char wire;
    };
    for (const Case c : {Case{1, 0}, Case{0, 0}, Case{3, 0}, Case{-7, 0}, Case{2, 1}}) {
        SnmpPlusPlus snmp(c.version, "public", IPAddress{});
        const Bytes expected =
            message(c.wire, "public", 0xA0, {0x01}, tlv(0x30, cat({tlv(0x06, kSysNameOid), {0x05, 0x00}})));
        EXPECT_EQ(build(snmp, "1.3.6.1.2.1.1.5.0", 1), expected) << "version " << c.version;
    }
}

TEST(SnmpMessage, RequestIdAndLongOidArcsUseMinimalBer) {
    SnmpPlusPlus snmp(1, "vortex", IPAddress{});
    // 32473 = 0x7ED9 -> base-128 groups 0x81 0xFD 0x59; request id 300 = 0x012C.
    const Bytes oid{0x2b, 0x06, 0x01, 0x04, 0x01, 0x81, 0xFD, 0x59, 0x02, 0x03, 0x09,
                    0x01, 0x01, 0x07, 0x00};
    const Bytes expected =
        message(0, "vortex", 0xA0, {0x01, 0x2C}, tlv(0x30, cat({tlv(0x06, oid), {0x05, 0x00}})));
    EXPECT_EQ(build(snmp, "1.3.6.1.4.1.32473.2.3.9.1.1.7.0", 300), expected);
    // A negative request id is a negative INTEGER in two's complement.
    const Bytes negative = build(snmp, ".1.3.6.1.2.1.1.5.0", -1);
    ASSERT_GT(negative.size(), 17u);
    EXPECT_EQ(Bytes(negative.begin() + 13, negative.begin() + 18), (Bytes{0xA0, 0x19, 0x02, 0x01, 0xFF}));
}

TEST(SnmpMessage, BufferTooSmallLeavesTheNeededLength) {
    SnmpPlusPlus snmp(1, "public", IPAddress{});
    unsigned char small[10];
    uint32_t length = 0;
    EXPECT_EQ(failureOf([&] { snmp.buildGetRequest("1.3.6.1.2.1.1.5.0", 1, small, sizeof small, &length); }),
              "Can't store SNMP message in buffer provided!");
    EXPECT_EQ(length, 40u);
    Bytes exact(40);
    snmp.buildGetRequest("1.3.6.1.2.1.1.5.0", 1, exact.data(), 40, &length);
    EXPECT_EQ(exact[0], 0x30);
}

TEST(SnmpMessage, BuildFailures) {
    SnmpPlusPlus snmp(1, "public", IPAddress{});
    Bytes buffer(4096);
    uint32_t length = 12345;
    EXPECT_EQ(failureOf([&] { snmp.buildGetRequest("abc", 1, buffer.data(), 4096, &length); }),
              "Problem with SNMP message preparation");
    EXPECT_EQ(length, 12345u);
    // The encoder's buffer holds 4096 bytes; a longer message cannot be made.
    SnmpPlusPlus huge(1, std::string(5000, 'c'), IPAddress{});
    EXPECT_EQ(failureOf([&] { huge.buildGetRequest("1.3.6.1.2.1.1.5.0", 1, buffer.data(), 4096, &length); }),
              "Problem creating SNMP message");
}

TEST(SnmpMessage, ResponseValueParsesWhateverTheCommunity) {
    const Bytes response = message(0, "other", 0xA2, {0x07},
                                   tlv(0x30, cat({tlv(0x06, kSysNameOid), tlv(0x04, text("printer-7"))})));
    SnmpPlusPlus snmp(1, "vortex", IPAddress{});
    EXPECT_EQ(parse(snmp, response), "printer-7");
    EXPECT_EQ(parse(snmp, response, 4), "prin");
}
