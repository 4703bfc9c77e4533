/*
 * Checks the text of a device line from the single field up to the written line: escaping and
 * cutting of a field, the joining of five values into one line, and the flush to a stream. The
 * rule behind these cases is that a value from a printer can neither end its own quoted field nor
 * start a second line. The last test covers the model lookup of DeviceLineWriter, which compares
 * names byte for byte.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "discovery/DeviceLine.h"

namespace {

TEST(DeviceLine, FieldQuoting) {
    // Quotes and backslashes gain a backslash, control characters become one space each, and UTF-8
    // bytes pass unchanged. The row with a NUL gives its length, 12, because a plain literal would
    // end at the NUL.
    const struct {
        std::string in, out;
    } cases[] = {
        {"Writer 9000", "Writer 9000"},
        {"lab \"one\"", "lab \\\"one\\\""},
        {"back\\slash", "back\\\\slash"},
        {"two\nlines\r", "two lines "},
        {std::string("nul\0tab\tdel\x7f", 12), "nul tab del "},
        {"Gr\xC3\xBC\xC3\x9F" "e", "Gr\xC3\xBC\xC3\x9F" "e"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(quoteDeviceLineField(c.in), c.out) << c.in;
}

TEST(DeviceLine, FieldsAreCutOnACharacterBoundary) {
    // The limit counts bytes of the escaped output. For ab"c the escaped text is ab\"c: a limit of
    // 3 would leave a lone backslash, so the result is ab, while 4 has room for the whole escape.
    const struct {
        const char* name;
        std::string in;
        std::size_t limit;
        std::string out;
    } cases[] = {
        {"plain", "abcdef", 4, "abcd"},
        {"not inside a two-byte character", "ab\xC3\xBC" "c", 3, "ab"},
        {"a whole character fits", "ab\xC3\xBC" "c", 4, "ab\xC3\xBC"},
        {"not inside a four-byte character", "a\xF0\x9F\x96\xA8", 4, "a"},
        {"not between a backslash and its quote", "ab\"c", 3, "ab"},
        {"an escape that fits", "ab\"c", 4, "ab\\\""},
        {"stray continuation bytes stay with the byte before", "a\x80\x80" "b", 2, ""},
        {"and go with it", "a\x80\x80" "b", 3, "a\x80\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(quoteDeviceLineField(c.in, c.limit), c.out);
    }
}

TEST(DeviceLine, AHugeSystemNameStillGivesALineTheSchedulerTakes) {
    // The scheduler's device reader drops lines of 2048 bytes and more.
    const std::string uri = "vqip://10.0.1.20/" + std::string(1000, 'W') + "/3:0.1b.78.a.b.c";
    const std::string line = formatDeviceLine(uri.substr(0, 1023), std::string(3000, 'M'),
                                              std::string(3000, '"'), std::string(3000, 'I'),
                                              std::string(3000, '\xC3'));
    EXPECT_LT(line.size(), 2048u);
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    // The search text includes both quotes, so the field must be exactly 200 bytes long.
    EXPECT_NE(line.find(" \"" + std::string(200, 'M') + "\" "), std::string::npos);
    EXPECT_NE(line.find(" \"" + std::string(200, 'I') + "\" "), std::string::npos);
}

TEST(DeviceLine, ForgedFieldsStayInsideOneLine) {
    // The last value ends in a backslash, which would escape the closing quote if it were not
    // doubled.
    const std::string line =
        formatDeviceLine("vqip://10.0.1.20/Writer%209000/3:0.1b.78.a.b.c", "Writer 9000",
                         "lab\" \"x\"\nnetwork vqip://evil \"Evil\" \"evil", "MDL:\"\n",
                         "a\\");
    EXPECT_EQ(line,
              "network vqip://10.0.1.20/Writer%209000/3:0.1b.78.a.b.c \"Writer 9000\" "
              "\"lab\\\" \\\"x\\\" network vqip://evil \\\"Evil\\\" \\\"evil\" \"MDL:\\\" \" "
              "\"a\\\\\"\n");
    EXPECT_EQ(line.find('\n'), line.size() - 1);
}

TEST(DeviceLine, WriteFlushesTheWholeLineAtOnce) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), std::fclose);
    ASSERT_TRUE(file);
    const std::string line = formatDeviceLine("vqip://a/b/c", "B", "lab-1", "MDL:B;", "");
    ASSERT_TRUE(writeDeviceLine(file.get(), line));
    // Read through the descriptor: only what was flushed is there.
    char text[128] = {};
    const ssize_t n = pread(fileno(file.get()), text, sizeof text, 0);
    // A failed pread returns -1, which as a size_t would be a huge length.
    EXPECT_EQ(std::string(text, n > 0 ? static_cast<std::size_t>(n) : 0), line);
}

TEST(DeviceLine, ModelMembershipIsExact) {
    const DeviceLineWriter withSet(std::make_shared<const std::set<std::string>>(
                                       std::set<std::string>{"Writer 9000", "Printer Y 20 "}),
                                   stdout);
    EXPECT_TRUE(withSet.isModelSupported("Writer 9000"));
    EXPECT_FALSE(withSet.isModelSupported("writer 9000"));
    EXPECT_FALSE(withSet.isModelSupported("Writer 9000 "));
    EXPECT_TRUE(withSet.isModelSupported("Printer Y 20 "));
    EXPECT_FALSE(withSet.isModelSupported("Printer Y 20"));
    EXPECT_FALSE(withSet.isModelSupported(""));
    // Without a set no model counts as supported.
    const DeviceLineWriter withoutSet(nullptr, stdout);
    EXPECT_FALSE(withoutSet.isModelSupported("Writer 9000"));
}

}  // namespace
