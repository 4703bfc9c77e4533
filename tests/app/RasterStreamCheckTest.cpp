/*
 * Cuts raster streams at every byte and checks that RasterStreamCheck counts the whole pages and
 * names the place where the stream stops. The streams are written by libcups itself into memory,
 * with the offsets of each page's parts noted on the way, and the expected answers come from those
 * offsets. As a second opinion, libcups reads the same cut stream back and must count the same
 * pages.
 */
#include <cups/raster.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/RasterStreamCheck.h"

namespace {

// A raster stream libcups writes, with where each page's header starts and
// where its lines start and end.
struct Stream {
    // The three offset lists run in step, one entry a page counted from 0, and endAt is one past
    // the page's last byte.
    std::vector<unsigned char> bytes;
    std::vector<std::size_t> headerAt, linesAt, endAt;
};

// The write callback for cupsRasterOpenIO, whose context is the byte vector. It reports the full
// size, since a smaller count would tell libcups that not everything was written.
ssize_t append(void* context, unsigned char* data, size_t size) {
    auto* bytes = static_cast<std::vector<unsigned char>*>(context);
    bytes->insert(bytes->end(), data, data + size);
    return static_cast<ssize_t>(size);
}

// Three pages of lines alike in runs and of random ones, so the writer
// makes repeated lines, repeated pixels and literal pixels.
Stream written(cups_mode_t mode, unsigned bitsPerPixel, unsigned width, unsigned height) {
    Stream stream;
    cups_raster_t* raster = cupsRasterOpenIO(&append, &stream.bytes, mode);
    EXPECT_NE(raster, nullptr);
    // The seed depends only on the kind of stream, so a failing cut can be reproduced.
    std::mt19937 random(static_cast<unsigned>(mode * 31 + bitsPerPixel));
    for (int page = 0; page < 3; ++page) {
        cups_page_header2_t header;
        std::memset(&header, 0, sizeof header);
        std::strcpy(header.MediaClass, "PwgRaster");
        header.HWResolution[0] = header.HWResolution[1] = 300;
        header.cupsWidth = width;
        header.cupsHeight = height;
        header.cupsBitsPerPixel = bitsPerPixel;
        header.cupsBitsPerColor = bitsPerPixel == 24 ? 8 : bitsPerPixel;
        header.cupsColorSpace = bitsPerPixel == 24 ? CUPS_CSPACE_SRGB : CUPS_CSPACE_SW;
        header.cupsNumColors = bitsPerPixel == 24 ? 3 : 1;
        // Rounded up to whole bytes: 37 pixels of 1 bit take (37 + 7) / 8 = 5 bytes, and of 24
        // bits 111.
        header.cupsBytesPerLine = (width * bitsPerPixel + 7) / 8;
        header.cupsColorOrder = CUPS_ORDER_CHUNKED;
        // Makes the page's entry; its value is set below, counted back from the end of the header
        // once that is written.
        stream.headerAt.push_back(stream.bytes.size());
        EXPECT_TRUE(cupsRasterWriteHeader2(raster, &header));
        stream.linesAt.push_back(stream.bytes.size());
        // An Apple raster file's own header comes with its first page's.
        stream.headerAt.back() = stream.linesAt.back() - (mode == CUPS_RASTER_WRITE_APPLE ? 32 : 1796);
        std::vector<unsigned char> line(header.cupsBytesPerLine);
        for (unsigned y = 0; y < height; ++y) {
            // The line changes at rows 0, 7, 14 and so on and is sent again unchanged in between.
            // About three bytes in four are 0xff, which gives the runs of equal pixels.
            if (y % 7 == 0)
                for (unsigned char& byte : line) byte = static_cast<unsigned char>(random() % 4 == 0 ? random() : 0xff);
            EXPECT_EQ(cupsRasterWritePixels(raster, line.data(), header.cupsBytesPerLine), header.cupsBytesPerLine);
        }
        stream.endAt.push_back(stream.bytes.size());
    }
    cupsRasterClose(raster);
    return stream;
}

// A reading position in bytes it does not own. The end may lie before the vector's own end, which
// is how a cut stream is played; at must not pass end, as their unsigned difference would wrap.
struct Memory {
    const std::vector<unsigned char>* bytes;
    std::size_t at, end;
};

// At the cut it returns 0, which libcups takes as the end of the stream.
ssize_t readMemory(void* context, unsigned char* data, size_t size) {
    auto* memory = static_cast<Memory*>(context);
    const std::size_t take = std::min(size, memory->end - memory->at);
    std::memcpy(data, memory->bytes->data() + memory->at, take);
    memory->at += take;
    return static_cast<ssize_t>(take);
}

// The pages libcups itself reads whole from the first `size` bytes.
unsigned pagesLibcupsReads(const std::vector<unsigned char>& bytes, std::size_t size) {
    Memory memory{&bytes, 0, size};
    cups_raster_t* raster = cupsRasterOpenIO(&readMemory, &memory, CUPS_RASTER_READ);
    // A stream cut too early for libcups to recognise its format cannot be opened and holds no
    // page.
    if (!raster) return 0;
    unsigned pages = 0;
    cups_page_header2_t header;
    while (cupsRasterReadHeader2(raster, &header)) {
        std::vector<unsigned char> line(header.cupsBytesPerLine);
        unsigned y = 0;
        while (y < header.cupsHeight && cupsRasterReadPixels(raster, line.data(), header.cupsBytesPerLine)) ++y;
        // Lines ran out before the height in the header was reached, so this page does not count.
        if (y < header.cupsHeight) break;
        ++pages;
    }
    cupsRasterClose(raster);
    return pages;
}

}  // namespace

TEST(RasterStreamCheck, TellsAtEveryCutWhetherAPageEndsThereAndWhichPageWasCut) {
    const struct {
        const char* name;
        cups_mode_t mode;
        unsigned bitsPerPixel;
    } kinds[] = {
        {"PWG grey", CUPS_RASTER_WRITE_PWG, 8},
        {"PWG colour", CUPS_RASTER_WRITE_PWG, 24},
        {"PWG black", CUPS_RASTER_WRITE_PWG, 1},
        {"Apple grey", CUPS_RASTER_WRITE_APPLE, 8},
        {"Apple colour", CUPS_RASTER_WRITE_APPLE, 24},
        {"CUPS uncompressed", CUPS_RASTER_WRITE, 8},
    };
    for (const auto& kind : kinds) {
        const Stream stream = written(kind.mode, kind.bitsPerPixel, 37, 23);
        ASSERT_EQ(stream.endAt.size(), 3u) << kind.name;
        // One generator runs on over all the cuts, so the same bytes are split at different places
        // from cut to cut.
        std::mt19937 random(7);
        for (std::size_t cut = 0; cut <= stream.bytes.size(); ++cut) {
            RasterStreamCheck check;
            // In pieces of any size, as a connection gives them.
            for (std::size_t at = 0; at < cut;) {
                // Between 1 and 300 bytes, never 0, so the loop moves on.
                const std::size_t piece = std::min<std::size_t>(cut - at, 1 + random() % 300);
                check.feed(stream.bytes.data() + at, piece);
                at += piece;
            }
            // A page whose last byte is just inside the cut has ended: with cut equal to endAt[0],
            // ended is 1 and the page at issue is number 2.
            unsigned ended = 0;
            while (ended < 3 && stream.endAt[ended] <= cut) ++ended;
            const std::string at = std::string(kind.name) + ", cut at " + std::to_string(cut);
            ASSERT_EQ(check.pagesComplete(), ended) << at;
            ASSERT_EQ(check.pagesComplete(), pagesLibcupsReads(stream.bytes, cut)) << at;
            const std::string page = std::to_string(ended + 1);
            std::string expected;
            // The order matters. At the final cut ended is 3 and the second branch matches, so
            // linesAt[3], which does not exist, is not read. One byte past endAt[0] falls in the
            // header of page 2.
            if (cut <= stream.headerAt[0])
                expected = "The document ends before its first page";
            else if (ended > 0 && cut == stream.endAt[ended - 1])
                expected = "";
            else if (cut < stream.linesAt[ended])
                expected = "The document ends in the header of page " + page;
            else
                expected = "The document ends in the middle of page " + page;
            // Only the start is compared, because the message about a page's middle goes on with a
            // count of lines.
            ASSERT_EQ(check.endMessage().substr(0, expected.size()), expected) << at << ": " << check.endMessage();
            // An empty text is the start of any message, so the comparison above proves nothing
            // here.
            if (expected.empty()) {
                ASSERT_EQ(check.endMessage(), "") << at;
            }
        }
    }
}

TEST(RasterStreamCheck, SaysHowFarIntoThePageTheStreamCame) {
    const Stream stream = written(CUPS_RASTER_WRITE_PWG, 8, 64, 40);
    RasterStreamCheck check;
    // Every line of the first page, the second's header and nothing more.
    check.feed(stream.bytes.data(), stream.linesAt[1]);
    EXPECT_EQ(check.endMessage(), "The document ends in the middle of page 2, after 0 of its 40 lines");
}

// A refused header ends the count at the pages before it, even though the bytes of page 3 are
// intact, and libcups must stop at the same place.
TEST(RasterStreamCheck, AHeaderLibcupsRefusesOrAnotherFormatIsNamed) {
    Stream stream = written(CUPS_RASTER_WRITE_PWG, 8, 16, 4);
    // Page 2's cupsBytesPerLine, big-endian at 392 in its header, set to 0.
    std::memset(&stream.bytes[stream.headerAt[1] + 392], 0, 4);
    RasterStreamCheck check;
    check.feed(stream.bytes.data(), stream.bytes.size());
    EXPECT_EQ(check.pagesComplete(), 1u);
    EXPECT_EQ(check.endMessage(), "The header of page 2 is not valid");
    EXPECT_EQ(pagesLibcupsReads(stream.bytes, stream.bytes.size()), 1u);

    // A new check is needed, as the first one has already taken in a stream.
    RasterStreamCheck other;
    const std::string pdf = "%PDF-1.4\n";
    other.feed(reinterpret_cast<const unsigned char*>(pdf.data()), pdf.size());
    EXPECT_EQ(other.endMessage(), "The document is not PWG or Apple raster");
}
