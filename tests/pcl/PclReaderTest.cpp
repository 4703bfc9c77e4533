/*
 * Feeds hand-built printer streams to readPcl and checks the decoded rows, the counters and the
 * error text. A stream is usually kStart, one page from page(), then kEnd, so a test can vary one
 * part and keep the rest valid. One test compares the bitmap row by row, one expects an error for
 * malformed streams, and one shows that a missing end leaves the page readable but the job not
 * closed. Streams that hold zero bytes are built with an explicit length, because a plain literal
 * would end at the first zero.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "tests/pcl/PclReader.h"

using namespace VQ::SNMP_Printing;

namespace {

using Bytes = std::vector<unsigned char>;

// The literal is split before E because a hex escape swallows every hex digit after it, and E is
// one.
const std::string kStart = "\x1B%-12345X@PJL\r\n@PJL JOB NAME=\"t\"\r\n@PJL ENTER LANGUAGE=PCL\r\n\x1B" "E";
const std::string kEnd = "\x1B" "E\x1B%-12345X@PJL EOJ NAME=\"t\"\r\n\x1B%-12345X";

// A job of one page: `setup`, a raster of `width` pixels by `height` rows,
// then `rows`.
std::string page(const std::string& rows, int width, int height, const std::string& setup = "") {
    // Lower-case letters chain width and height into one escape sequence and the capital A ends
    // it: 64 by 4 gives ESC*r64s4t1A. The setup goes in front because page commands are refused
    // between rows.
    return setup + "\x1B*t300R\x1B*r" + std::to_string(width) + "s" + std::to_string(height) + "t1A" + rows +
           "\x1B*rC\f";
}

Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes rowOf(const PclReadPage& p, std::size_t y) {
    return Bytes(p.bitmap.begin() + static_cast<std::ptrdiff_t>(y * p.rowBytes),
                 p.bitmap.begin() + static_cast<std::ptrdiff_t>((y + 1) * p.rowBytes));
}

Bytes row(std::size_t size, std::initializer_list<std::pair<std::size_t, int>> set) {
    Bytes r(size, 0);
    for (const auto& [at, value] : set) r[at] = static_cast<unsigned char>(value);
    return r;
}

TEST(PclReader, DecodesEachMethodAsPclDefinesIt) {
    // An array rather than a pointer, so sizeof gives the length. In the delta row, 0x21 is 001
    // 00001 in bits: two bytes at offset 1. 0x1F is one byte with offset 31, which calls for more
    // offset bytes; 0xFF continues and 0x0A ends, landing at 3 + 296 = 299.
    static const char kRows[] =
        // Method 1: (count - 1, byte) pairs.
        "\x1B*b1m4W\x02\xAA\x00\xBB"
        // Method 2: TIFF's own PackBits example.
        "\x1B*b2m15W\xFE\xAA\x02\x80\x00\x2A\xFD\xAA\x03\x80\x00\x2A\x22\xF7\xAA"
        // Method 3 against that row: two bytes at offset 1, then one byte
        // 31 + 255 + 10 past them, at 299.
        "\x1B*b3m7W\x21\x11\x22\x1F\xFF\x0A\x33"
        // An empty delta row repeats the seed.
        "\x1B*b0W"
        // A Y offset: a white row, and the seed is zeros.
        "\x1B*b1Y"
        "\x1B*b2W\x01\x77"
        // Method 0, two bytes: the rest of the row is zeros.
        "\x1B*b0m2W\x12\x34";
    const std::string s(kRows, sizeof kRows - 1);
    std::string error;
    // 2400 pixels at one bit each make 300 bytes, so offset 299 is the last in a row.
    const PclReadJob read = readPcl(bytes(kStart + page(s, 2400, 8) + kEnd), error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(read.pages.size(), 1u);
    const PclReadPage& p = read.pages[0];
    EXPECT_EQ(p.rowBytes, 300u);
    EXPECT_EQ(rowOf(p, 0), row(300, {{0, 0xAA}, {1, 0xAA}, {2, 0xAA}, {3, 0xBB}}));
    Bytes packBits(300, 0);
    // The runs and literals expand to 3 + 3 + 4 + 4 + 10 = 24 bytes; the other 276 stay zero.
    const unsigned char expanded[] = {0xAA, 0xAA, 0xAA, 0x80, 0x00, 0x2A, 0xAA, 0xAA, 0xAA, 0xAA, 0x80, 0x00,
                                      0x2A, 0x22, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    std::copy(std::begin(expanded), std::end(expanded), packBits.begin());
    EXPECT_EQ(rowOf(p, 1), packBits);
    Bytes delta = packBits;
    delta[1] = 0x11;
    delta[2] = 0x22;
    delta[299] = 0x33;
    EXPECT_EQ(rowOf(p, 2), delta);
    EXPECT_EQ(rowOf(p, 3), delta);
    EXPECT_EQ(rowOf(p, 4), Bytes(300, 0));
    // Method 3 is still in force here. 0x01 means one byte at offset 1; a seed kept across the Y
    // offset would leave 0xAA at offset 0.
    EXPECT_EQ(rowOf(p, 5), row(300, {{1, 0x77}}));
    EXPECT_EQ(rowOf(p, 6), row(300, {{0, 0x12}, {1, 0x34}}));
    EXPECT_EQ(rowOf(p, 7), Bytes(300, 0));
    // Six of the eight rows were transferred: the Y offset's white row and the last row count
    // under no method, the empty delta row under method 3.
    EXPECT_EQ(read.rowsByMethod[0], 1u);
    EXPECT_EQ(read.rowsByMethod[1], 1u);
    EXPECT_EQ(read.rowsByMethod[2], 1u);
    EXPECT_EQ(read.rowsByMethod[3], 3u);
    EXPECT_EQ(read.deltaRowsOnClearedSeed, 1u);
    EXPECT_TRUE(read.closed);
    EXPECT_EQ(read.jobName, "t");
}

TEST(PclReader, RejectsWhatItDoesNotUnderstand) {
    const std::string good = page("\x1B*b2W\xFF\x01", 64, 4);
    {
        // Without this baseline, a fault shared by the streams could make the cases below pass for
        // the wrong reason.
        std::string error;
        readPcl(bytes(kStart + good + kEnd), error);
        ASSERT_EQ(error, "") << "the baseline must read";
    }
    const struct {
        const char* what;
        // A 64-pixel row holds 8 bytes, so a run of 10 or a delta at offset 8 overruns it. Two
        // colour pixels take 6 bytes, which the run 0x05 fills exactly: that case fails for its
        // method, not its length.
        std::string text;
    } cases[] = {
        {"nothing", ""},
        {"no UEL", "@PJL\r\n"},
        {"an unknown PJL command", "\x1B%-12345X@PJL\r\n@PJL JOB NAME=\"t\"\r\n@PJL SET DUPLEX=ON\r\n"},
        {"a quote inside the job name", "\x1B%-12345X@PJL\r\n@PJL JOB NAME=\"a\"b\"\r\n@PJL ENTER LANGUAGE=PCL\r\n" + kEnd},
        {"PJL without JOB", "\x1B%-12345X@PJL\r\n@PJL ENTER LANGUAGE=PCL\r\n" + kEnd},
        {"text in PCL", kStart + "hello" + kEnd},
        {"an unknown escape", kStart + "\x1B&k2G" + good + kEnd},
        {"an unknown raster command", kStart + page("\x1B*b2W\xFF\x01\x1B*r1U", 64, 4) + kEnd},
        {"compression method 5", kStart + page(std::string("\x1B*b5m2W\xFF\x01", 9), 64, 4) + kEnd},
        {"a row longer than the raster", kStart + page("\x1B*b9W123456789", 64, 4) + kEnd},
        {"a run-length row past the width", kStart + page(std::string("\x1B*b1m2W\x09\xFF", 9), 64, 4) + kEnd},
        {"a TIFF literal cut off", kStart + page(std::string("\x1B*b2m2W\x05\xFF", 9), 64, 4) + kEnd},
        {"a delta row past the width", kStart + page(std::string("\x1B*b3m2W\x08\xFF", 9), 64, 4) + kEnd},
        {"more rows than the raster height", kStart + page("\x1B*b1W1\x1B*b1W2\x1B*b1W3", 64, 2) + kEnd},
        {"a transfer cut off", kStart + "\x1B*t300R\x1B*r64s4t1A\x1B*b9W12"},
        {"the stream ending inside a page", kStart + "\x1B*t300R\x1B*r64s4t1A\x1B*b1W1"},
        {"a page command between rows", kStart + page("\x1B*b1W1\x1B&l2A", 64, 4) + kEnd},
        {"a form feed inside raster graphics", kStart + "\x1B*r64s4t1A\x1B*b1W1\f\x1B*rC" + kEnd},
        {"raster without a width", kStart + "\x1B*r4t1A\x1B*rC\f" + kEnd},
        {"a Y offset in colour", kStart + page("\x1B*b1Y", 2, 4, std::string("\x1B*v6W\x00\x03\x00\x08\x08\x08", 11)) + kEnd},
        {"a short colour row", kStart + page("\x1B*b3W\xFF\xFF\xFF", 2, 4, std::string("\x1B*v6W\x00\x03\x00\x08\x08\x08", 11)) + kEnd},
        {"run-length in colour", kStart + page(std::string("\x1B*b1m2W\x05\xFF", 9), 2, 4, std::string("\x1B*v6W\x00\x03\x00\x08\x08\x08", 11)) + kEnd},
        {"indexed colour", kStart + page("", 2, 4, std::string("\x1B*v6W\x00\x01\x08\x08\x08\x08", 11)) + kEnd},
        {"UEL with a page open", kStart + "\x1B*r64s4t1A\x1B*b1W1\x1B%-12345X"},
        {"a % sequence that is not UEL", kStart + "\x1B%1B" + kEnd},
        {"bytes after the last UEL", kStart + good + kEnd + "x"},
        {"something other than EOJ", kStart + good + "\x1B" "E\x1B%-12345X@PJL JOB NAME=\"u\"\r\n\x1B%-12345X"},
    };
    for (const auto& c : cases) {
        std::string error;
        readPcl(bytes(c.text), error);
        EXPECT_NE(error, "") << c.what;
    }
}

TEST(PclReader, AJobWithoutItsEndIsReadButNotClosed) {
    const std::string good = page("\x1B*b2W\xFF\x01", 64, 4);
    // The streams stop after the form feed, after a UEL without EOJ, and after EOJ without the
    // final UEL.
    for (const std::string& text : {kStart + good, kStart + good + "\x1B" "E\x1B%-12345X",
                                    kStart + good + "\x1B" "E\x1B%-12345X@PJL EOJ NAME=\"t\"\r\n"}) {
        std::string error;
        const PclReadJob read = readPcl(bytes(text), error);
        EXPECT_EQ(error, "");
        EXPECT_EQ(read.pages.size(), 1u);
        EXPECT_FALSE(read.closed);
    }
}

}  // namespace
