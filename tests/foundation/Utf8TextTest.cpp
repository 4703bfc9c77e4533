/*
 * Checks isValidUTF8() against a table of well-formed and malformed byte sequences, each with a
 * label that is printed when its case fails.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/Utf8Text.h"

// Right-looking lead and continuation bytes are not enough, the decoded value counts too. C0 80
// spells 0 in two bytes where one will do, ED A0 80 gives U+D800, a surrogate, and F4 90 80 80
// gives U+110000, one past the last code point.
TEST(Utf8Text, AcceptsWellFormedTextAndRefusesEveryKindOfMalformedSequence) {
    const struct {
        std::string bytes;
        bool valid;
        const char* what;
    } cases[] = {
        {"", true, "empty"},
        {"Writer 9000 (ABC)", true, "ASCII"},
        {"\xC3\xA9", true, "two bytes: U+00E9"},
        {"\xE2\x82\xAC", true, "three bytes: U+20AC"},
        {"\xF0\x9F\x96\xA8", true, "four bytes: U+1F5A8"},
        {"\xF4\x8F\xBF\xBF", true, "U+10FFFF, the last code point"},
        {std::string("a\0b", 3), true, "a NUL byte is a character"},
        {"\x80", false, "a stray continuation byte"},
        {"\xC3", false, "a sequence cut short"},
        {"\xE2\x82", false, "a three-byte sequence cut short"},
        {"\xC3\x41", false, "a lead byte without its continuation"},
        {"\xC0\x80", false, "overlong two bytes"},
        {"\xE0\x80\x80", false, "overlong three bytes"},
        {"\xF0\x80\x80\x80", false, "overlong four bytes"},
        {"\xED\xA0\x80", false, "a surrogate"},
        {"\xF4\x90\x80\x80", false, "past U+10FFFF"},
        {"\xF8\x88\x80\x80\x80", false, "a five-byte form"},
        {"\xFF", false, "a byte that never occurs"},
    };
    for (const auto& c : cases) EXPECT_EQ(isValidUTF8(c.bytes), c.valid) << c.what;
}
