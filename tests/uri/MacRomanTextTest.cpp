/*
 * Checks the conversion from Mac OS Roman to UTF-8: ASCII stays as it is, chosen high bytes give
 * known characters, and no byte value other than zero makes it fail.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "uri/MacRomanText.h"

TEST(MacRomanText, AsciiComesThroughUnchanged) {
    const std::string uri = "vqip://10.0.0.1/Writer%209000%20(ABC)/2:0.1e.b.2c.3d.4e";
    EXPECT_EQ(macRomanToUTF8(uri), std::optional<std::string>(uri));
    EXPECT_EQ(macRomanToUTF8(""), std::optional<std::string>(""));
}

TEST(MacRomanText, HighBytesAreMacRomanCharacters) {
    struct Case {
        const char* macRoman;
        const char* utf8;
    } cases[] = {
        {"\x80", "\xc3\x84"},          // A with diaeresis
        {"\x8e", "\xc3\xa9"},          // e with acute
        {"\xa5", "\xe2\x80\xa2"},      // bullet
        {"\xca", "\xc2\xa0"},          // no-break space
        {"\xdb", "\xe2\x82\xac"},      // euro sign
        {"\xff", "\xcb\x87"},          // caron
        {"x\xa9y", "x\xc2\xa9y"},      // copyright sign between ASCII
    };
    for (const Case& c : cases) EXPECT_EQ(macRomanToUTF8(c.macRoman), std::optional<std::string>(c.utf8)) << c.utf8;
}

TEST(MacRomanText, EveryByteHasACharacter) {
    std::string all;
    // Gives 255 bytes in ascending order, so the first 127 are the ASCII ones compared below.
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    const std::optional<std::string> text = macRomanToUTF8(all);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->substr(0, 127), all.substr(0, 127));
    // Each of the 128 high bytes takes at least two bytes in UTF-8, so the result must outgrow its
    // input.
    EXPECT_GT(text->size(), all.size());
}
