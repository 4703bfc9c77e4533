#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "discovery/DeviceLine.h"

namespace {

TEST(DeviceLine, FieldQuoting) {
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

TEST(DeviceLine, ForgedFieldsStayInsideOneLine) {
    const std::string line =
        formatDeviceLine("vqip://10.0.1.20/Writer%209000/3:0.1b.78.a.b.c", "Writer 9000",
                         "lab\" \"x\"\nnetwork vqip://evil \"Evil\" \"evil");
    EXPECT_EQ(line,
              "network vqip://10.0.1.20/Writer%209000/3:0.1b.78.a.b.c \"Writer 9000\" "
              "\"lab\\\" \\\"x\\\" network vqip://evil \\\"Evil\\\" \\\"evil\"\n");
    EXPECT_EQ(line.find('\n'), line.size() - 1);
}

TEST(DeviceLine, WriteFlushesTheWholeLineAtOnce) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), std::fclose);
    ASSERT_TRUE(file);
    const std::string line = formatDeviceLine("vqip://a/b/c", "B", "lab-1");
    ASSERT_TRUE(writeDeviceLine(file.get(), line));
    // Read through the descriptor: only what was flushed is there.
    char text[128] = {};
    const ssize_t n = pread(fileno(file.get()), text, sizeof text, 0);
    EXPECT_EQ(std::string(text, n > 0 ? static_cast<std::size_t>(n) : 0), line);
}

}  // namespace
