/*
 * Checks the SLP version 1 codec at byte level, from the attribute requests it writes to the
 * attribute replies it reads. The request tests go through a helper that encodes into a prefilled
 * buffer and cuts it to the reported length, then compare single bytes or the whole message. The
 * reply tests build a well-formed reply, spoil one part of it and run a table of cases through one
 * decoder, each naming either the expected attributes or the exact error text. A failed decode
 * must leave the caller's map empty, and a request that does not fit must leave the caller's
 * buffer untouched.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "foundation/ThreadSafeException.h"
#include "discovery/ACommonDiscoveryHandler.h"
#include "discovery/SlpV1Support.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Fills the buffer with 0xEE so that a byte the encoder skips does not pass for a zero it wrote.
// If the capacity is too small the encoder throws and nothing is returned.
Bytes encode(const std::string& type, uint16_t xid, uint32_t capacity = 4096) {
    SlpV1Support codec;
    Bytes buffer(capacity, 0xEE);
    uint32_t length = 0;
    codec.encodeAttribRequest(type, xid, buffer.data(), capacity, length);
    buffer.resize(length);
    return buffer;
}

TEST(SlpRequest, DiscoveryRequestIsTheFortyFourBytesOfTheWireFormat) {
    const std::string url = "service:x-vqnp-discover:";
    // In order: version 1, function 6, the total length 0x002c = 44, flags, dialect, "en", the
    // character encoding 3, the id 0x8001 = 32769, an empty list of previous responders and the
    // URL length 0x18 = 24. With the 24 URL bytes and two empty length fields at the end this
    // makes 16 + 24 + 4 = 44.
    Bytes expected = {0x01, 0x06, 0x00, 0x2c, 0x00, 0x00, 0x65, 0x6e,
                      0x00, 0x03, 0x80, 0x01, 0x00, 0x00, 0x00, 0x18};
    expected.insert(expected.end(), url.begin(), url.end());
    expected.insert(expected.end(), {0x00, 0x00, 0x00, 0x00});
    ASSERT_EQ(expected.size(), 44u);
    EXPECT_EQ(encode(kDiscoveryServiceType, 32769), expected);
}

TEST(SlpRequest, TransactionIdIsWrittenMostSignificantByteFirst) {
    const struct {
        uint16_t xid;
        // 0x1234 has two different bytes, so swapped bytes would show; 65535 alone would not
        // reveal them.
        unsigned char high, low;
    } cases[] = {{65535, 0xff, 0xff}, {32768, 0x80, 0x00}, {0x1234, 0x12, 0x34}};
    for (const auto& c : cases) {
        const Bytes request = encode("x", c.xid);
        EXPECT_EQ(request[10], c.high) << c.xid;
        EXPECT_EQ(request[11], c.low) << c.xid;
    }
}

TEST(SlpRequest, LengthFieldsFollowTheServiceType) {
    const Bytes request = encode("printer", 40000);
    // "service:printer:" is 16 bytes; the request is 20 bytes more.
    ASSERT_EQ(request.size(), 36u);
    // Both lengths fit in the low byte, so the high bytes stay 0.
    EXPECT_EQ(request[2], 0);
    EXPECT_EQ(request[3], 36);
    EXPECT_EQ(request[14], 0);
    EXPECT_EQ(request[15], 16);
}

TEST(SlpRequest, ShortBufferRaisesLeavesTheBufferAloneAndTellsTheSizeNeeded) {
    SlpV1Support codec;
    // One byte less than the 44 needed, the closest size that must be refused.
    Bytes buffer(43, 0xEE);
    uint32_t length = 0;
    try {
        codec.encodeAttribRequest(kDiscoveryServiceType, 32769, buffer.data(), 43, length);
        FAIL() << "no exception";
    } catch (const VQ::SNMP_Printing::ThreadSafeException& e) {
        EXPECT_STREQ(e.what(), "SlpV1Support::encodeAttribRequest() Provided buffer is too short!");
    }
    // The length is set before the exception is thrown, so a caller can allocate that much and try
    // again.
    EXPECT_EQ(length, 44u);
    EXPECT_EQ(buffer, Bytes(43, 0xEE));
    // Exactly the size needed is enough.
    EXPECT_EQ(encode(kDiscoveryServiceType, 32769, 44).size(), 44u);
}

// An attribute reply carrying `list`, with a length field that fits.
Bytes reply(const std::string& list, uint16_t listLength) {
    // Bytes 2 and 3 hold the total length and are filled in at the end. Bytes 12 and 13 are the
    // error code, 0 for success, and 14 and 15 the list length. That comes from the caller and may
    // differ from the real one, as some cases need.
    Bytes r = {1, 7, 0, 0, 0x20, 0, 'e', 'n', 0, 3, 0x81, 0x02, 0, 0,
               static_cast<unsigned char>(listLength >> 8),
               static_cast<unsigned char>(listLength & 0xFF)};
    r.insert(r.end(), list.begin(), list.end());
    // For "(a=1)" the total is 16 + 5 = 21, so the two bytes become 0 and 21.
    r[2] = static_cast<unsigned char>(r.size() >> 8);
    r[3] = static_cast<unsigned char>(r.size() & 0xFF);
    return r;
}
Bytes reply(const std::string& list) { return reply(list, static_cast<uint16_t>(list.size())); }
// Works on its own copy, so calls can be nested to change several bytes of one reply.
Bytes edited(Bytes r, std::size_t at, unsigned char value) {
    r[at] = value;
    return r;
}

const std::string kPrefix = "SlpV1Support::decodeAttribReply() ";

struct DecodeCase {
    const char* name;
    Bytes data;
    std::string error;  // empty: decodes
    SlpSupport::AttributeMap expected;
};

TEST(SlpReply, DecoderCases) {
    Bytes longerThanSaid = reply("(a=1)");
    // The reply is 21 bytes but now says 20; changing the low byte is enough at this size.
    longerThanSaid[3] = static_cast<unsigned char>(longerThanSaid.size() - 1);
    // A few rows need a trace. "(a=&#41;&#40;b=2)" first becomes "(a=)(b=2)" and only then splits
    // in two. 321 modulo 256 is 65, the letter A. In "(a=1),(b=2)" no ")(" occurs, so the outer
    // parentheses go and the rest splits at its first equals sign. A list length of 0 gives no
    // attributes whatever follows, while a wrong length of 3 still decodes the whole list. Fifteen
    // bytes is one short of the fixed 16.
    const std::vector<DecodeCase> cases = {
        {"fifteen bytes", Bytes(15, 0), kPrefix + "Invalid response data provided.", {}},
        {"wrong version", edited(reply("(a=1)"), 0, 2),
         kPrefix + "Unsupported SLP version in response", {}},
        {"request, not reply", edited(reply("(a=1)"), 1, 6),
         kPrefix + "Unexpected SLP function code in response", {}},
        {"length field one short", longerThanSaid,
         kPrefix + "Encoded SLP response length doesn't match value specified", {}},
        {"dialect", edited(reply("(a=1)"), 5, 1), kPrefix + "Unexpected SLP dialect in response", {}},
        {"language", edited(reply("(a=1)"), 6, 'f'),
         kPrefix + "Unexpected SLP language code in response", {}},
        {"error code", edited(reply("(a=1)"), 13, 5),
         kPrefix + "Error reported back in SLP attribute reply", {}},
        {"empty list", reply("", 0), "", {}},
        {"empty list ignores what follows", reply("(a=1)", 0), "", {}},
        {"flags, encoding and id are ignored",
         edited(edited(edited(reply("(a=1)"), 4, 0xFF), 9, 0x6A), 11, 0x99), "", {{"a", "1"}}},
        {"two attributes", reply("(name=Printer One)(state=idle)"), "",
         {{"name", "Printer One"}, {"state", "idle"}}},
        {"first = separates", reply("(a=b=c)"), "", {{"a", "b=c"}}},
        {"no value", reply("(flag)"), "", {{"flag", ""}}},
        {"first value stays", reply("(a=1)(a=2)"), "", {{"a", "1"}}},
        {"empty attribute", reply("(a=1)()(b=2)"), "", {{"a", "1"}, {"", ""}, {"b", "2"}}},
        {"empty list in parentheses", reply("()"), "", {}},
        {"escaped paren", reply("(a=&#41;)"), "", {{"a", ")"}}},
        {"escapes are decoded before splitting", reply("(a=&#41;&#40;b=2)"), "",
         {{"a", ""}, {"b", "2"}}},
        {"code taken modulo 256", reply("(a=&#321;)"), "", {{"a", "A"}}},
        {"named entity stays", reply("(a=&amp;)"), "", {{"a", "&amp;"}}},
        {"only the first & starts a check", reply("(a=&&#65;)"), "", {{"a", "&&#65;"}}},
        {"&# without digit stays", reply("(a=&#x;)"), "", {{"a", "&#x;"}}},
        {"escape without ;", reply("(a=&#65)"),
         kPrefix + "Invalid encoding of a special character sequence in SLP response", {}},
        {"escape that overflows", reply("(a=&#99999999999;)"),
         kPrefix + "Invalid encoding of a special character sequence in SLP response", {}},
        {"comma is no separator", reply("(a=1),(b=2)"), "", {{"a", "1),(b=2"}}},
        {"list length is only a hint", reply("(a=1)(b=2)", 3), "", {{"a", "1"}, {"b", "2"}}},
        {"no leading paren", reply("a=1)"),
         kPrefix + "Incorrect leading character on SLP attribute packaging", {}},
        {"no trailing paren", reply("(a=1"),
         kPrefix + "Incorrect trailing character on SLP attribute packaging", {}},
        {"lone paren", reply("("),
         kPrefix + "Incorrect trailing character on SLP attribute packaging", {}},
        {"ampersand last", reply("(a=1)&"),
         kPrefix + "Incorrect trailing character on SLP attribute packaging", {}},
    };
    SlpV1Support codec;
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The stale entry shows that the map is cleared on success as well as on failure.
        SlpSupport::AttributeMap attributes = {{"stale", "entry"}};
        try {
            codec.decodeAttribReply(c.data.data(), static_cast<uint32_t>(c.data.size()), attributes);
            // Reached only without an exception, so a row that expects an error fails here, with
            // the expected text in the message.
            EXPECT_TRUE(c.error.empty()) << "decoded, expected: " << c.error;
            EXPECT_EQ(attributes, c.expected);
        } catch (const VQ::SNMP_Printing::ThreadSafeException& e) {
            // A row that should decode has an empty error text, so any exception fails it here.
            EXPECT_EQ(e.what(), c.error);
            EXPECT_TRUE(attributes.empty());
        }
    }
}

TEST(SlpReply, NullDataIsRefused) {
    SlpV1Support codec;
    SlpSupport::AttributeMap attributes = {{"stale", "entry"}};
    // The size of 16 meets the minimum for a reply, so the null pointer is what must cause the
    // refusal.
    EXPECT_THROW(codec.decodeAttribReply(nullptr, 16, attributes),
                 VQ::SNMP_Printing::ThreadSafeException);
    EXPECT_TRUE(attributes.empty());
}

TEST(SlpReply, ShortReadOfANumberRaises) {
    // Holds one byte where the number needs two.
    std::istringstream oneByte(std::string(1, '\x01'));
    uint16_t value = 7;
    try {
        extractUShortFromSlpStream(oneByte, value);
        FAIL() << "no exception";
    } catch (const VQ::SNMP_Printing::ThreadSafeException& e) {
        EXPECT_STREQ(e.what(),
                     "extractUShortFromSlpStream() Failed to extract data for short from SLP stream!");
    }
    std::istringstream two(std::string("\x12\x34", 2));
    extractUShortFromSlpStream(two, value);
    // The first byte read is the high one: 0x12 then 0x34 gives 0x1234, not 0x3412.
    EXPECT_EQ(value, 0x1234);
}

}  // namespace
