// The raw-message pair: GetRequest messages built by the library's encoder and
// checked byte for byte against hand-assembled BER, and responses parsed back.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "snmp/SnmpPlusPlus.h"
#include "foundation/ThreadSafeException.h"
#include "tests/support/FailureText.h"

using vqip_test::failureText;
using VQ::SNMP_Printing::IPAddress;
using VQ::SNMP_Printing::SnmpPlusPlus;
using VQ::SNMP_Printing::ThreadSafeException;
using Bytes = std::vector<unsigned char>;

namespace {

// Minimal BER writer for expected messages (definite lengths).
Bytes tlv(unsigned char tag, const Bytes& content) {
    // Lengths below 128 take one byte; longer ones take 0x82 and two bytes, high byte first.
    // Content of 4092 bytes gives 82 0F FC. Sizes from 128 to 255 also get the two-byte form, and
    // 65535 is the largest that fits.
    const size_t size = content.size();
    Bytes out;
    out.reserve(size + 4);
    out.push_back(tag);
    if (size >= 0x80) {
        out.push_back(0x82);
        out.push_back(static_cast<unsigned char>(size >> 8));
    }
    out.push_back(static_cast<unsigned char>(size & 0xFF));
    for (unsigned char byte : content) out.push_back(byte);
    return out;
}
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}
// Copies the characters without a terminating zero, as an OCTET STRING carries its own length.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A community message: SEQUENCE { version, community, pdu }.
Bytes message(unsigned char version, const std::string& community, unsigned char pduTag,
              const Bytes& requestId, const Bytes& bindings) {
    // The two zero INTEGERs after the request id are error-status and error-index. The binding
    // list's SEQUENCE is added here, so callers pass only its contents: complete bindings, or
    // nothing for an empty list.
    return tlv(0x30, cat({tlv(0x02, {version}), tlv(0x04, text(community)),
                          tlv(pduTag, cat({tlv(0x02, requestId), tlv(0x02, {0}), tlv(0x02, {0}),
                                           tlv(0x30, bindings)}))}));
}

// sysName.0 = 1.3.6.1.2.1.1.5.0
const Bytes kSysNameOid{0x2b, 0x06, 0x01, 0x02, 0x01, 0x01, 0x05, 0x00};

// Starts from a buffer of the largest size and cuts it to the reported length, so that the result
// can be compared with an expected message as a whole.
Bytes build(SnmpPlusPlus& snmp, const std::string& oid, int32_t requestId) {
    Bytes buffer(SnmpPlusPlus::kMaxMessageSize);
    uint32_t length = 0;
    snmp.buildGetRequest(oid, requestId, buffer.data(), static_cast<uint32_t>(buffer.size()),
                         &length);
    buffer.resize(length);
    return buffer;
}

std::string parse(SnmpPlusPlus& snmp, const Bytes& bytes, int32_t capacity = 256) {
    // One extra byte behind the capacity holds 0xEE. The parser is told only the capacity, so a
    // change to that byte reveals a write past the end.
    Bytes value(static_cast<size_t>(capacity) + 1, 0xEE);
    int32_t length = -1;
    snmp.parseGetResponse(nullptr, bytes.data(), static_cast<int32_t>(bytes.size()), value.data(),
                          capacity, &length);
    EXPECT_EQ(value[static_cast<size_t>(capacity)], 0xEE) << "wrote past the buffer";
    // Built from the reported length and not up to a zero byte, so the length itself is tested
    // too.
    return std::string(value.begin(), value.begin() + length);
}


}  // namespace

TEST(SnmpMessage, GetRequestIsTheBerOfRfc1157ForEachVersion) {
    struct Case {
        int32_t version;
        unsigned char wire;
    };
    // Only version 2 goes out as 1 on the wire, which is SNMPv2c. The others, including 0, 3 and
    // -7, go out as 0, which is SNMPv1.
    for (const Case c : {Case{1, 0}, Case{0, 0}, Case{3, 0}, Case{-7, 0}, Case{2, 1}}) {
        SnmpPlusPlus snmp(c.version, "public", IPAddress{});
        // 0xA0 is the GetRequest tag, and 05 00 is the NULL that stands in the value's place in a
        // request.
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
    // Guards the range below, which reads up to offset 18. The PDU starts at 13: 2 bytes of outer
    // header, 3 of version, and 2 + 6 for the community "vortex".
    ASSERT_GT(negative.size(), 17u);
    // 0x19 is 25 bytes of PDU: three INTEGERs of 3 bytes, then 16 for the binding list with its
    // header. The id -1 fits in the single byte FF. The leading dot in the OID text is accepted.
    EXPECT_EQ(Bytes(negative.begin() + 13, negative.begin() + 18), (Bytes{0xA0, 0x19, 0x02, 0x01, 0xFF}));
}

TEST(SnmpMessage, BufferTooSmallLeavesTheNeededLength) {
    SnmpPlusPlus snmp(1, "public", IPAddress{});
    unsigned char small[10];
    uint32_t length = 0;
    EXPECT_EQ(failureText([&] { snmp.buildGetRequest("1.3.6.1.2.1.1.5.0", 1, small, sizeof small, &length); }),
              "Can't store SNMP message in buffer provided!");
    // 40 is the outer header 2, version 3, community 2 + 6, PDU header 2 and PDU contents 25. A
    // caller can take this length, provide such a buffer and ask again, as the next lines do.
    EXPECT_EQ(length, 40u);
    Bytes exact(40);
    snmp.buildGetRequest("1.3.6.1.2.1.1.5.0", 1, exact.data(), 40, &length);
    EXPECT_EQ(exact[0], 0x30);
}

TEST(SnmpMessage, BuildFailures) {
    SnmpPlusPlus snmp(1, "public", IPAddress{});
    Bytes buffer(4096);
    uint32_t length = 12345;
    EXPECT_EQ(failureText([&] { snmp.buildGetRequest("abc", 1, buffer.data(), 4096, &length); }),
              "Problem with SNMP message preparation");
    // A bad OID fails before any length is known, so the caller's variable keeps its old value,
    // unlike the case of the small buffer.
    EXPECT_EQ(length, 12345u);
    // The encoder's buffer holds 4096 bytes; a longer message cannot be made.
    SnmpPlusPlus huge(1, std::string(5000, 'c'), IPAddress{});
    EXPECT_EQ(failureText([&] { huge.buildGetRequest("1.3.6.1.2.1.1.5.0", 1, buffer.data(), 4096, &length); }),
              "Problem creating SNMP message");
}

TEST(SnmpMessage, ResponseValueParsesWhateverTheCommunity) {
    // 0xA2 is the response tag. Community "other" differs from the instance's "vortex", and
    // parsing must succeed all the same.
    const Bytes response = message(0, "other", 0xA2, {0x07},
                                   tlv(0x30, cat({tlv(0x06, kSysNameOid), tlv(0x04, text("printer-7"))})));
    SnmpPlusPlus snmp(1, "vortex", IPAddress{});
    EXPECT_EQ(parse(snmp, response), "printer-7");
    // A value longer than the capacity is cut to it without a failure, and the reported length is
    // that of the cut text, here 4.
    EXPECT_EQ(parse(snmp, response, 4), "prin");
}

namespace {

Bytes response(unsigned char version, const Bytes& bindings) {
    // The bindings are passed on as the list's contents, so each one has to come wrapped in its
    // own SEQUENCE, as the tests do with tlv(0x30, binding(...)).
    return message(version, "public", 0xA2, {0x2A}, bindings);
}
// The contents of one VarBind: the name, then the value.
Bytes binding(const Bytes& value) { return cat({tlv(0x06, kSysNameOid), value}); }

std::string parseFailure(int32_t version, const Bytes& bytes) {
    SnmpPlusPlus snmp(version, "public", IPAddress{});
    unsigned char value[64];
    // An arbitrary start value: if it is still there afterwards, the failed call did not touch the
    // length.
    int32_t length = 77;
    const std::string failure = failureText([&] {
        snmp.parseGetResponse(nullptr, bytes.data(), static_cast<int32_t>(bytes.size()), value,
                              sizeof value, &length);
    });
    EXPECT_EQ(length, 77) << "written only on success";
    return failure;
}

}  // namespace

TEST(SnmpMessage, ResponseVersionMustBeTheInstances) {
    // Version 1 on the wire is SNMPv2c. Instances made with 1 or 0 both stand for SNMPv1 and
    // refuse it; the one made with 2 reads it.
    const Bytes v2c = response(1, tlv(0x30, binding(tlv(0x04, text("two")))));
    EXPECT_EQ(parseFailure(1, v2c), "Unsupported SNMP version!!");
    EXPECT_EQ(parseFailure(0, v2c), "Unsupported SNMP version!!");
    SnmpPlusPlus v2(2, "public", IPAddress{});
    EXPECT_EQ(parse(v2, v2c), "two");
    const Bytes v1 = response(0, tlv(0x30, binding(tlv(0x04, text("one")))));
    EXPECT_EQ(parseFailure(2, v1), "Unsupported SNMP version!!");
}

TEST(SnmpMessage, ResponseFailures) {
    // This message is 45 bytes long, so its outer length is the single byte b[1] = 43. Raising it
    // to 44 promises a byte that is not there; cutting three bytes from the end breaks the same
    // promise the other way.
    const Bytes good = response(0, tlv(0x30, binding(tlv(0x04, text("value")))));
    struct Case {
        const char* what;
        Bytes bytes;
        const char* failure;
    };
    // The cases follow the stages of parsing: first messages that cannot be decoded, then one with
    // an empty binding list, then sound messages whose value is not an OCTET STRING.
    const Case cases[] = {
        {"garbage", text("hello, printer"), "Can't extract SNMP message!"},
        {"truncated", Bytes(good.begin(), good.end() - 3), "Can't extract SNMP message!"},
        {"outer length too long", [&] { Bytes b = good; b[1] += 1; return b; }(),
         "Can't extract SNMP message!"},
        {"SNMPv3", tlv(0x30, cat({tlv(0x02, {3}), tlv(0x30, cat({tlv(0x02, {1}), tlv(0x02, {0x10, 0}),
                                                              tlv(0x04, {0}), tlv(0x02, {3})})),
                                  tlv(0x04, {}), tlv(0x30, {})})),
         "Can't extract SNMP message!"},
        {"no binding", response(0, {}), "Can't extract variable binding data!"},
        {"INTEGER value", response(0, tlv(0x30, binding(tlv(0x02, {5})))), "Can't extract OID value!"},
        {"NULL value", response(0, tlv(0x30, binding({0x05, 0x00}))), "Can't extract OID value!"},
        {"noSuchObject", response(1, tlv(0x30, binding({0x80, 0x00}))), "Can't extract OID value!"},
    };
    for (const Case& c : cases) {
        // In these short messages byte 4 is the version's value, after 30, length, 02 and 01. The
        // instance is matched to it so that noSuchObject, sent as SNMPv2c, gets past the version
        // check and fails on its value.
        const int32_t version = c.bytes.size() > 4 && c.bytes[4] == 1 ? 2 : 1;
        EXPECT_EQ(parseFailure(version, c.bytes), c.failure) << c.what;
    }
    SnmpPlusPlus snmp(1, "public", IPAddress{});
    unsigned char value[8];
    int32_t length = 0;
    // A length of zero, a negative length and a null message must each end in the ordinary failure
    // text.
    EXPECT_EQ(failureText([&] { snmp.parseGetResponse(nullptr, good.data(), 0, value, 8, &length); }),
              "Can't extract SNMP message!");
    EXPECT_EQ(failureText([&] { snmp.parseGetResponse(nullptr, good.data(), -5, value, 8, &length); }),
              "Can't extract SNMP message!");
    EXPECT_EQ(failureText([&] { snmp.parseGetResponse(nullptr, nullptr, 40, value, 8, &length); }),
              "Can't extract SNMP message!");
}

TEST(SnmpMessage, MessagesUpTo4096BytesParse) {
    // Pad the value so the whole message is exactly the size wanted.
    auto sized = [](size_t total) {
        size_t valueSize = total;
        Bytes bytes;
        do {
            bytes = response(0, tlv(0x30, binding(tlv(0x04, Bytes(valueSize, 'v')))));
            // Each pass takes off the excess. For 4096 the first message has 4146 bytes, so the
            // value shrinks by 50 to 4046 and the second pass fits exactly.
            valueSize -= bytes.size() - total;
        } while (bytes.size() != total);
        return bytes;
    };
    SnmpPlusPlus snmp(1, "public", IPAddress{});
    const Bytes largest = sized(4096);
    ASSERT_EQ(largest.size(), 4096u);
    // 50 bytes of headers: message, version, community, PDU, its three INTEGERs,
    // the binding list, the binding, the name and the value.
    EXPECT_EQ(parse(snmp, largest, 5000), std::string(4096 - 50, 'v'));
    // The capacity limits the copied value, not the message: a full-size message still parses into
    // ten bytes.
    EXPECT_EQ(parse(snmp, largest, 10), "vvvvvvvvvv");
    // One byte more is refused although the BER is well formed, so 4096 is the exact limit.
    EXPECT_EQ(parseFailure(1, sized(4097)), "Can't extract SNMP message!");
    // An empty OCTET STRING is a value of no bytes.
    EXPECT_EQ(parse(snmp, response(0, tlv(0x30, binding(tlv(0x04, {}))))), "");
}

TEST(SnmpMessage, BuiltRequestParsesBackToItsNullValue) {
    for (int32_t version : {1, 2}) {
        SnmpPlusPlus snmp(version, "public", IPAddress{});
        const Bytes request = build(snmp, "1.3.6.1.2.1.1.5.0", 9);
        // The parser gets as far as the value although the PDU is a GetRequest, and then fails
        // because the value is NULL.
        EXPECT_EQ(parseFailure(version, request), "Can't extract OID value!");
        // With the other version the same bytes give the version failure, so that check comes
        // before the value is looked at.
        EXPECT_EQ(parseFailure(version == 1 ? 2 : 1, request), "Unsupported SNMP version!!");
    }
}

TEST(SnmpMessage, OidTexts) {
    SnmpPlusPlus snmp(1, "public", IPAddress{});
    // Valid texts and the BER of their arcs.
    struct Valid {
        std::string oid;
        Bytes encoded;
    };
    // The first two arcs share one number, 40 times the first plus the second: 1.3 gives 43 =
    // 0x2B, and 2.999 gives 1079 = 8 * 128 + 55, so 88 37. Arcs go up to 4294967295, and 0128 is
    // read as decimal 128 despite its leading zero.
    const Valid valid[] = {
        {"1.3", {0x2B}},
        {".1.3.6", {0x2B, 0x06}},
        {"0.39", {0x27}},
        {"2.999.3", {0x88, 0x37, 0x03}},
        {"1.3.4294967295", {0x2B, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F}},
        {"1.3.0128", {0x2B, 0x81, 0x00}},
    };
    for (const Valid& v : valid) {
        const Bytes built = build(snmp, v.oid, 1);
        const Bytes expected = message(0, "public", 0xA0, {0x01},
                                       tlv(0x30, cat({tlv(0x06, v.encoded), {0x05, 0x00}})));
        EXPECT_EQ(built, expected) << v.oid;
    }
    std::string longest = "1.3";
    // Adds 126 arcs to the two already there, which makes 128, the most that is accepted. One more
    // fails below.
    for (int i = 2; i < 128; ++i) longest += ".1";
    build(snmp, longest, 1);
    // Besides bad punctuation and stray characters, these cover the limits: at least two arcs, a
    // first arc of at most 2, a second below 40 after a first of 1, and no arc above 32 bits.
    const char* invalid[] = {"", ".", "abc", "1", "1..3", "1.3.", "..1.3", "3.1", "1.40",
                             "1.3.4294967296", "1.3.-1", " 1.3", "1.3 ", "1.3.6\n", "1,3,6", "0x1.3"};
    unsigned char buffer[4096];
    uint32_t length = 0;
    for (const char* oid : invalid)
        EXPECT_EQ(failureText([&] { snmp.buildGetRequest(oid, 1, buffer, sizeof buffer, &length); }),
                  "Problem with SNMP message preparation") << '"' << oid << '"';
    EXPECT_EQ(failureText([&] { snmp.buildGetRequest(longest + ".1", 1, buffer, sizeof buffer, &length); }),
              "Problem with SNMP message preparation") << "129 arcs";
    // The explicit length of 6 keeps the zero byte and the text after it. A reader that stopped at
    // the zero would see the valid 1.3 and wrongly accept it.
    EXPECT_EQ(failureText([&] { snmp.buildGetRequest(std::string("1.3\0.6", 6), 1, buffer, sizeof buffer, &length); }),
              "Problem with SNMP message preparation") << "embedded zero byte";
}
