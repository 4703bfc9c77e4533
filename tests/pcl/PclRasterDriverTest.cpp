/*
 * Prints made-up raster pages through PclRasterDriver, reads the PCL back with readPcl and
 * compares the bitmap with one worked out from the raster directly. makePage or mixedPage supplies
 * the lines, print makes the driver calls (start of job, then start, lines and end of each page,
 * then end of job) and expectPagesReadBack compares the result with expectedBitmap. Other cases
 * call the driver by hand to check refused calls, jobs stopped inside a page and a failing sink.
 * The allocation operators of the whole program are replaced here, and the last case reads their
 * counter.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "pcl/PclRasterDriver.h"
#include "tests/pcl/PclReader.h"

using namespace VQ::SNMP_Printing;

// Every allocation of this test program is counted, so a test can show that
// the driver's steady state makes none.
namespace {
// Constant initialisation makes the counter ready before the constructors of other globals run,
// which may allocate already.
std::atomic<unsigned long> allocations{0};
}  // namespace

// GCC sees free() meet operator new once both are ours; they match here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    // The library's own operator new[] calls this one, so array allocations are counted as well.
    ++allocations;
    // malloc may return null for zero bytes, which would pass for a failure here; operator new has
    // to return a pointer even then.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
// The compiler may call the sized form where it knows the size, so it has to end in free as well.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using Bytes = std::vector<unsigned char>;

// A page as the caller hands it over: its settings and its lines; an empty
// line is one the caller leaves out.
struct TestPage {
    std::string what;
    PclPageSettings settings;
    std::vector<Bytes> lines;
};

PclPageSettings pageSettings(unsigned width, unsigned height, unsigned bits, const char* media = "iso_a4_210x297mm") {
    PclPageSettings page;
    page.width = width;
    page.height = height;
    page.bitsPerPixel = bits;
    page.mediaName = media;
    return page;
}

// Rounds up to whole bytes unless the page sets its own line length: 333 pixels of 1 bit give 340
// / 8 = 42 bytes. The width is widened to size_t before it is multiplied.
std::size_t lineBytes(const PclPageSettings& page) {
    return page.bytesPerLine != 0 ? page.bytesPerLine : (std::size_t{page.width} * page.bitsPerPixel + 7) / 8;
}

// Lines from a function of (x byte, y).
template <typename Fill>
TestPage makePage(std::string what, PclPageSettings settings, Fill fill) {
    TestPage page{std::move(what), settings, {}};
    const std::size_t bytes = lineBytes(settings);
    for (unsigned y = 0; y < settings.height; ++y) {
        Bytes line(bytes);
        // The fill runs row by row from left to right, so one that draws from a seeded generator
        // gives the same page each time.
        for (std::size_t x = 0; x < bytes; ++x) line[x] = fill(x, y);
        page.lines.push_back(std::move(line));
    }
    return page;
}

// Rows of every kind the encoder meets: random, a copy of the row before
// with a few bytes changed, white, long runs, runs among literal bytes.
TestPage mixedPage(std::string what, PclPageSettings settings, unsigned seed) {
    std::mt19937 random(seed);
    TestPage page{std::move(what), settings, {}};
    const std::size_t bytes = lineBytes(settings);
    Bytes previous(bytes, 0);
    for (unsigned y = 0; y < settings.height; ++y) {
        Bytes line(bytes, 0);
        // Two of the six kinds are copies, so about a third of the rows suit delta row.
        switch (random() % 6) {
        case 0:
            for (auto& b : line) b = static_cast<unsigned char>(random());
            break;
        case 1:
        case 2:
            line = previous;
            // Zero to three bytes change; with zero the row repeats the one before exactly. A line
            // must have at least one byte for the modulo.
            for (unsigned k = random() % 4; k > 0; --k) line[random() % bytes] = static_cast<unsigned char>(random());
            break;
        case 3:
            break;  // white
        case 4:
            // Runs of 300 are longer than one run-length pair (256) or one TIFF run (128) can
            // hold, so they have to be split.
            for (std::size_t x = 0; x < bytes; ++x) line[x] = (x / 300) % 2 ? 0xFF : 0x0F;
            break;
        default:
            for (std::size_t x = 0; x < bytes; ++x) {
                line[x] = (x / 40) % 2 ? static_cast<unsigned char>(random()) : 0xAA;
            }
            break;
        }
        // Copied before the move below, which gives the content of line away.
        previous = line;
        page.lines.push_back(std::move(line));
    }
    return page;
}

struct Printed {
    Bytes bytes;
    PclReadJob job;
    std::string error;
};

// Uses EXPECT throughout, as gtest's fatal assertions cannot be used in a function that returns a
// value.
Printed print(const PclJobSettings& settings, const std::vector<TestPage>& pages) {
    Printed printed;
    {
        // The driver lives in its own block: whatever its destructor still writes is in
        // printed.bytes before the reader starts, and printed outlives the sink's reference to it.
        PclRasterDriver driver(settings, [&printed](const unsigned char* data, std::size_t size) {
            printed.bytes.insert(printed.bytes.end(), data, data + size);
            return true;
        });
        EXPECT_TRUE(driver.startJob().ok());
        for (const TestPage& page : pages) {
            const PclResult started = driver.startPage(page.settings);
            EXPECT_TRUE(started.ok()) << page.what << ": " << started.message();
            for (unsigned y = 0; y < page.lines.size(); ++y) {
                // The row number still advances, so the driver gets the next line with a gap
                // before it and has to leave white there.
                if (page.lines[y].empty()) continue;
                const PclResult written = driver.writeLine(y, page.lines[y].data(), page.lines[y].size());
                EXPECT_TRUE(written.ok()) << page.what << " line " << y << ": " << written.message();
            }
            EXPECT_TRUE(driver.endPage().ok()) << page.what;
        }
        EXPECT_TRUE(driver.endJob().ok());
    }
    printed.job = readPcl(printed.bytes, printed.error);
    return printed;
}

// Rounds down: 21000 at 600 dpi is 4960.6, so 4960 pixels.
unsigned sheetPixels(int hundredthsMm, int dpi) { return static_cast<unsigned>(hundredthsMm * dpi / 2540); }

// The page as the printer should rebuild it: the part inside PCL's logical
// page (1/4 inch in from the sheet's left and right on inch sizes, 71 dots
// at 300 dpi on metric ones; 1/5 inch and 59 dots turned), cut to the sheet,
// padding bits cleared, grey dithered (a dot where the value is at most the
// threshold), left-out lines white.
Bytes expectedBitmap(const TestPage& page, int dpi, bool colour, unsigned& width, unsigned& height) {
    const PclPageSettings& s = page.settings;
    // The media must be one PCL has a size for, because the optional is used without a check.
    const PclPageSize size = *pclPageSizeFor(s.mediaName, s.mediaWidthHundredthsMm, s.mediaLengthHundredthsMm);
    const bool landscape = s.orientation == PclOrientation::Landscape || s.orientation == PclOrientation::ReverseLandscape;
    const bool metric = std::string(size.pwgName).compare(0, 4, "iso_") == 0;
    // A4 upright at 600 dpi: 71 * 600 / 300 = 142 pixels. Letter turned at 300 dpi: 60.
    const unsigned inset = static_cast<unsigned>((metric ? (landscape ? 59 : 71) : (landscape ? 60 : 75)) * dpi / 300);
    const unsigned sheetWidth = sheetPixels(landscape ? size.lengthHundredthsMm : size.widthHundredthsMm, dpi);
    // The width is compared first because these values are unsigned and the difference would wrap.
    // On A4 at 600 dpi a raster 6000 wide shows min(5858, 4960 - 284) = 4676 pixels, one of 143
    // shows 1 and one of 100 none.
    const unsigned visible = s.width > inset ? std::min(s.width - inset, sheetWidth - 2 * inset) : 0;
    // A page wholly inside the margin is still expected as one white column, so a row is never
    // empty.
    width = std::max(visible, 1u);
    // Turned, the sheet's width limits the number of rows.
    height = std::min(s.height, sheetPixels(landscape ? size.widthHundredthsMm : size.lengthHundredthsMm, dpi));
    const std::size_t rowBytes = colour ? width * 3u : (width + 7u) / 8u;
    // White is 0xFF in RGB, but 0 in monochrome, where a set bit is a dot.
    Bytes bitmap(rowBytes * height, colour ? 0xFF : 0x00);
    for (unsigned y = 0; y < height && y < page.lines.size(); ++y) {
        const Bytes& line = page.lines[y];
        if (line.empty()) continue;
        unsigned char* row = bitmap.data() + y * rowBytes;
        for (unsigned x = 0; x < visible; ++x) {
            const unsigned from = x + inset;
            if (s.bitsPerPixel == 8) {
                // The matrix is laid over the caller's raster, not the cropped one: with an inset
                // of 142 the first visible pixel uses matrix column 14.
                if (line[from] <= s.dither[(y % 16) * 16 + from % 16]) row[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
            } else if (s.bitsPerPixel == 1) {
                // With an inset of 142, pixel 0 comes from byte 17, mask 0x02, and lands in byte
                // 0, mask 0x80, so the row is shifted by bits as well as bytes.
                if (line[from / 8] & (0x80 >> (from % 8))) row[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
            } else {
                std::copy(line.begin() + from * 3, line.begin() + from * 3 + 3, row + x * 3);
            }
        }
    }
    return bitmap;
}

void expectPagesReadBack(const PclJobSettings& settings, const std::vector<TestPage>& pages) {
    const Printed printed = print(settings, pages);
    ASSERT_EQ(printed.error, "");
    EXPECT_TRUE(printed.job.closed);
    EXPECT_EQ(printed.job.deltaRowsOnClearedSeed, 0u);
    ASSERT_EQ(printed.job.pages.size(), pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const PclReadPage& got = printed.job.pages[i];
        unsigned width = 0, height = 0;
        const Bytes want = expectedBitmap(pages[i], settings.resolution, settings.colour, width, height);
        EXPECT_EQ(got.width, width) << pages[i].what;
        EXPECT_EQ(got.height, height) << pages[i].what;
        EXPECT_EQ(got.resolution, settings.resolution) << pages[i].what;
        EXPECT_EQ(got.colour, settings.colour) << pages[i].what;
        EXPECT_TRUE(got.formFeed) << pages[i].what;
        // Compared as a bool, since a failed EXPECT_EQ would print the bitmaps.
        EXPECT_TRUE(got.bitmap == want) << pages[i].what << ": the page read back differs from the raster";
    }
}

// The fixed name is what the stopped jobs below expect to read back at the end of the job.
PclJobSettings jobSettings(int dpi, bool colour = false) {
    PclJobSettings settings;
    settings.jobName = "test";
    settings.resolution = dpi;
    settings.colour = colour;
    return settings;
}

TEST(PclRasterDriver, MonochromePagesReadBackBitForBit) {
    std::mt19937 random(7);
    // The generator is shared by the pages that use it; they are built in the order of the list,
    // so their content stays the same from run to run.
    const auto randomByte = [&random](std::size_t, unsigned) { return static_cast<unsigned char>(random()); };
    struct Case {
        int dpi;
        TestPage page;
    };
    std::vector<Case> cases = {
        {600, makePage("solid, the whole A4 sheet", pageSettings(4960, 7016, 1), [](std::size_t, unsigned) { return 0xFF; })},
        {600, makePage("blank", pageSettings(4960, 7016, 1), [](std::size_t, unsigned) { return 0x00; })},
        {300, makePage("stripes across", pageSettings(2550, 3300, 1, "na_letter_8.5x11in"),
                       [](std::size_t, unsigned y) { return (y / 8) % 2 ? 0xFF : 0x00; })},
        {300, makePage("stripes down", pageSettings(1200, 800, 1), [](std::size_t x, unsigned) { return x % 3 ? 0xF0 : 0x0F; })},
        {600, makePage("random", pageSettings(1000, 300, 1), randomByte)},
        {300, makePage("random, 300 dpi", pageSettings(640, 200, 1), randomByte)},
        {600, mixedPage("every kind of row", pageSettings(2000, 1500, 1), 1)},
        {300, mixedPage("every kind of row, 300 dpi", pageSettings(2480, 1000, 1), 2)},
        // Wider and longer than A4 at 600 dpi (4960 x 7016): cut to the sheet.
        {600, mixedPage("lines longer than the page", pageSettings(6000, 7200, 1), 3)},
        {300, mixedPage("a raster longer than the page", pageSettings(3000, 3600, 1, "na_letter_8.5x11in"), 4)},
        // Widths that are no multiple of 8, with random padding bits.
        // A4 at 600 dpi: its logical page starts 142 pixels in.
        {600, makePage("1 pixel inside the margin", pageSettings(143, 50, 1), randomByte)},
        {600, makePage("7 pixels inside the margin", pageSettings(149, 50, 1), randomByte)},
        {300, mixedPage("1001 pixels wide", pageSettings(1001, 200, 1), 5)},
        {600, mixedPage("4957 pixels wide", pageSettings(4957, 100, 1), 6)},
    };
    // Lines padded beyond the least that holds the pixels, as PAPPL may.
    PclPageSettings padded = pageSettings(333, 40, 1);
    // The pixels need 42 bytes; the other 22 hold data as well, which must not reach the page.
    padded.bytesPerLine = 64;
    cases.push_back({600, mixedPage("lines with padding bytes", padded, 8)});
    // Narrower than the margin: a blank page all the same.
    cases.push_back({600, makePage("all in the margin", pageSettings(100, 20, 1), randomByte)});
    // Lines left out are white.
    TestPage gaps = mixedPage("lines left out", pageSettings(800, 300, 1), 9);
    // Starts at row 0, so the page opens with a gap.
    for (unsigned y = 0; y < gaps.lines.size(); y += 3) gaps.lines[y].clear();
    cases.push_back({300, gaps});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page.what);
        expectPagesReadBack(jobSettings(c.dpi), {c.page});
    }
}

TEST(PclRasterDriver, RandomPagesOfRandomShapesReadBack) {
    std::mt19937 random(99);
    const char* const media[] = {"iso_a4_210x297mm", "na_letter_8.5x11in", "iso_a5_148x210mm", "na_legal_8.5x14in"};
    const PclOrientation orientations[] = {PclOrientation::Portrait, PclOrientation::Landscape,
                                           PclOrientation::ReversePortrait, PclOrientation::ReverseLandscape};
    for (int job = 0; job < 12; ++job) {
        const int dpi = random() % 2 ? 300 : 600;
        // Colour is a setting of the job, so each page in it has to match with 24 bits; jobs 3, 7
        // and 11 are the colour ones.
        const bool colour = job % 4 == 3;
        std::vector<TestPage> pages;
        for (int n = 0; n < 3; ++n) {
            const unsigned bits = colour ? 24 : (random() % 3 ? 1 : 8);
            PclPageSettings settings = pageSettings(1 + random() % (colour ? 1200 : 6000), 1 + random() % 200, bits,
                                                    media[random() % 4]);
            settings.orientation = orientations[random() % 4];
            settings.duplex = static_cast<PclDuplex>(random() % 3);
            // About a third of the pages get 0 to 8 bytes of padding at the end of each line.
            if (random() % 3 == 0) settings.bytesPerLine = lineBytes(settings) + random() % 9;
            TestPage page = mixedPage("job " + std::to_string(job) + " page " + std::to_string(n), settings,
                                      static_cast<unsigned>(random()));
            // Cleared after the page is made, so a line that copies its predecessor may follow a
            // gap, where the row before is white on paper.
            for (Bytes& line : page.lines) {
                if (random() % 10 == 0) line.clear();
            }
            pages.push_back(std::move(page));
        }
        SCOPED_TRACE("job " + std::to_string(job));
        expectPagesReadBack(jobSettings(dpi, colour), pages);
    }
}

TEST(PclRasterDriver, GreyPagesAreDitheredAndReadBack) {
    const auto gradient = [](std::size_t x, unsigned y) { return static_cast<unsigned char>((x + 3 * y) % 256); };
    TestPage ordered = makePage("grey, ordered dither", pageSettings(777, 300, 8), gradient);
    TestPage flat = makePage("grey, a flat threshold", pageSettings(500, 100, 8), gradient);
    // Grey up to 127 prints a dot, 128 and above stays white. The lines hold plain grey values, so
    // the matrix can still change after they are made.
    flat.settings.dither.fill(127);
    TestPage extremes = makePage("black and white grey", pageSettings(300, 50, 8),
                                 [](std::size_t x, unsigned) { return x % 2 ? 0 : 255; });
    expectPagesReadBack(jobSettings(600), {ordered, flat, extremes});

    // The built-in matrix spreads 256 distinct thresholds and never prints white.
    const PclDitherMatrix& matrix = pclOrderedDither();
    std::vector<bool> seen(256, false);
    for (unsigned char threshold : matrix) seen[threshold] = true;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 255);  // 0..254, one twice
    // A dot is set where the value is at most the threshold, so a threshold of 255 would put dots
    // on white.
    EXPECT_FALSE(seen[255]);
}

TEST(PclRasterDriver, ColourPagesReadBackBitForBit) {
    std::mt19937 random(11);
    TestPage noise = makePage("random colour", pageSettings(300, 60, 24),
                              [&random](std::size_t, unsigned) { return static_cast<unsigned char>(random()); });
    TestPage smooth = makePage("a gradient with white rows", pageSettings(640, 200, 24), [](std::size_t x, unsigned y) {
        return static_cast<unsigned char>(y % 20 < 5 ? 0xFF : (x / 3 + y) % 256);
    });
    TestPage gaps = smooth;
    gaps.what = "colour lines left out";
    for (unsigned y = 0; y < gaps.lines.size(); y += 4) gaps.lines[y].clear();
    // The loop ends at row 196, so this adds a gap at the very end: the page must still be 200
    // rows high.
    gaps.lines.back().clear();
    // The margins take 75 pixels on either side of 2550, so 2400 of the 2600 are expected.
    TestPage wide = makePage("colour wider than the sheet, 300 dpi", pageSettings(2600, 40, 24, "na_letter_8.5x11in"),
                             [](std::size_t x, unsigned) { return static_cast<unsigned char>(x % 7 ? 0 : 200); });
    expectPagesReadBack(jobSettings(600, true), {noise, smooth, gaps});
    expectPagesReadBack(jobSettings(300, true), {wide});
}

TEST(PclRasterDriver, LandscapeRasterRunsAlongTheLongEdge) {
    TestPage page = mixedPage("landscape", pageSettings(3600, 2700, 1, "na_letter_8.5x11in"), 12);
    page.settings.orientation = PclOrientation::Landscape;
    // Letter at 300 dpi is 2550 x 3300: turned, 3300 wide less 1/5 inch on
    // either end, and 2550 long.
    expectPagesReadBack(jobSettings(300), {page});
    // Printed again because expectPagesReadBack keeps its result to itself. The sizes are written
    // out here, so a mistake shared by the driver and expectedBitmap would show: 3300 - 2 * 60 =
    // 3180.
    const Printed printed = print(jobSettings(300), {page});
    ASSERT_EQ(printed.job.pages.size(), 1u);
    EXPECT_EQ(printed.job.pages[0].orientation, 1);
    EXPECT_EQ(printed.job.pages[0].width, 3180u);
    EXPECT_EQ(printed.job.pages[0].height, 2550u);
}

TEST(PclRasterDriver, EachCompressionMethodIsChosenWhereItIsSmallest) {
    // One page with a row for each method, each after a white row so that
    // no seed helps, then a copy for delta row.
    const std::size_t bytes = 600;
    std::mt19937 random(3);
    Bytes randomRow(bytes), longRuns(bytes), runsAmongLiterals(bytes, 0x55);
    for (auto& b : randomRow) b = static_cast<unsigned char>(random());
    // A run of 250 takes one run-length pair but two TIFF pairs.
    for (std::size_t x = 0; x < bytes; ++x) longRuns[x] = (x / 250) % 2 ? 0xFF : 0x81;
    // Ten random bytes, then 40 of 0x55: TIFF takes about 11 + 2 bytes for each 50, run-length
    // about 22.
    for (std::size_t x = 0; x < bytes; ++x) {
        if (x % 50 < 10) runsAmongLiterals[x] = static_cast<unsigned char>(random());
    }
    Bytes nearCopy = randomRow;
    // A single bit in the visible part, so the delta is a few bytes instead of the whole row.
    nearCopy[500] ^= 0x10;
    const Bytes white(bytes, 0);
    TestPage page{"one row for each method", pageSettings(4800, 9, 1), {randomRow, white, longRuns, white,
                                                                       runsAmongLiterals, white, randomRow, nearCopy, nearCopy}};
    expectPagesReadBack(jobSettings(600), {page});

    const Printed printed = print(jobSettings(600), {page});
    EXPECT_EQ(printed.job.rowsByMethod[0], 2u) << "random rows";
    EXPECT_EQ(printed.job.rowsByMethod[1], 1u) << "runs longer than 128";
    EXPECT_EQ(printed.job.rowsByMethod[2], 1u) << "short literals among runs";
    // nearCopy after randomRow, then nearCopy after itself, which differs in nothing.
    EXPECT_EQ(printed.job.rowsByMethod[3], 2u) << "a row like the one before";
    // Six rows sent and three skipped make up the nine.
    EXPECT_EQ(printed.job.yOffsets, 3u) << "the white rows";
}

TEST(PclRasterDriver, PageSetupIsSentWhereItChanges) {
    const auto solid = [](std::size_t, unsigned) { return 0x3C; };
    TestPage first = makePage("first", pageSettings(100, 10, 1), solid);
    first.settings.duplex = PclDuplex::LongEdge;
    first.settings.source = PclMediaSource::Main;
    TestPage back = first;  // the back of the same sheet: nothing may be sent again
    TestPage third = first;
    third.settings.duplex = PclDuplex::ShortEdge;
    third.settings.source = PclMediaSource::Manual;
    TestPage fourth = third;
    fourth.settings.mediaName = "na_legal_8.5x14in";
    fourth.settings.orientation = PclOrientation::ReverseLandscape;
    TestPage fifth = fourth;
    fifth.settings.duplex = PclDuplex::None;
    // The name has to go, because a known name wins over the size.
    fifth.settings.mediaName.clear();
    fifth.settings.mediaWidthHundredthsMm = 14800;  // A5 by its size
    fifth.settings.mediaLengthHundredthsMm = 21000;

    const Printed printed = print(jobSettings(600), {first, back, third, fourth, fifth});
    ASSERT_EQ(printed.error, "");
    ASSERT_EQ(printed.job.pages.size(), 5u);
    const auto& pages = printed.job.pages;
    using Commands = std::vector<std::string>;
    // In the order sent: duplex, page size, source and orientation. The first page states all
    // four, later pages only what differs from the page before.
    EXPECT_EQ(pages[0].setupCommands, (Commands{"&l1S", "&l26A", "&l1H", "&l0O"}));
    EXPECT_EQ(pages[1].setupCommands, Commands{});
    EXPECT_EQ(pages[2].setupCommands, (Commands{"&l2S", "&l2H"}));
    EXPECT_EQ(pages[3].setupCommands, (Commands{"&l3A", "&l3O"}));
    // Source and orientation carry over from the fourth page and are not repeated.
    EXPECT_EQ(pages[4].setupCommands, (Commands{"&l0S", "&l25A"}));
    // The setting in force on each page as the reader sees it, whether sent with that page or an
    // earlier one.
    const int duplex[] = {1, 1, 2, 2, 0}, source[] = {1, 1, 2, 2, 2}, size[] = {26, 26, 26, 3, 25},
              orientation[] = {0, 0, 0, 3, 3};
    for (std::size_t i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(pages[i].duplex, duplex[i]) << i;
        EXPECT_EQ(pages[i].mediaSource, source[i]) << i;
        EXPECT_EQ(pages[i].pageSizeCode, size[i]) << i;
        EXPECT_EQ(pages[i].orientation, orientation[i]) << i;
    }
}

TEST(PclRasterDriver, PjlJobCarriesTheSanitisedNameCopiesAndResolution) {
    struct Case {
        const char* what;
        int copies;
        bool printerCounts, collate;
        // Empty means that the job must not contain the line at all.
        std::optional<int> quantity, copiesLine;
    } cases[] = {
        {"one copy", 1, true, true, std::nullopt, std::nullopt},
        {"collated copies counted by the printer", 3, true, true, 3, std::nullopt},
        {"uncollated copies counted by the printer", 4, true, false, std::nullopt, 4},
        {"copies the caller sends itself", 5, false, true, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        PclJobSettings settings = jobSettings(300);
        // A quote, a line end, an escape sequence and a two-byte letter: the first three could end
        // the PJL string or start a command of their own.
        settings.jobName = "Report \"Q3\"\r\n@PJL SET COPIES=99\x1B%-12345X caf\xc3\xa9";
        settings.copies = c.copies;
        settings.printerCountsCopies = c.printerCounts;
        settings.collate = c.collate;
        const Printed printed = print(settings, {makePage("page", pageSettings(8, 1, 1), [](std::size_t, unsigned) { return 1; })});
        ASSERT_EQ(printed.error, "") << c.what;
        // The quote, CR and LF after Q3 give one underscore each, the two bytes of the last letter
        // only one together.
        EXPECT_EQ(printed.job.jobName, "Report _Q3___@PJL SET COPIES=99_%-12345X caf_") << c.what;
        EXPECT_EQ(printed.job.endName, printed.job.jobName) << c.what;
        EXPECT_EQ(printed.job.quantity, c.quantity) << c.what;
        EXPECT_EQ(printed.job.copies, c.copiesLine) << c.what;
        EXPECT_EQ(printed.job.pjlResolution, 300) << c.what;
        EXPECT_TRUE(printed.job.closed) << c.what;
    }
}

// A job stopped inside a page, in each way a job can stop.
TEST(PclRasterDriver, AJobStoppedMidPageEndsClosedAtTheNextPageBoundary) {
    const Bytes line(125, 0x5A);
    enum class Stop { Abort, EndJob, Destroy };
    struct Case {
        const char* what;
        Stop stop;
        // How much of a page the driver may keep back before it has to send part of it.
        std::size_t holdBytes;
        std::size_t pages;       // pages read back
        bool lastFormFeed;
    } cases[] = {
        {"aborted, the page held back", Stop::Abort, 16u << 20, 1, true},
        {"ended inside a page", Stop::EndJob, 16u << 20, 1, true},
        {"driver destroyed inside a page", Stop::Destroy, 16u << 20, 1, true},
        // The page outgrew what is held: the printer has part of it, which the
        // reset ejects; the job is still closed.
        {"aborted after part of the page went", Stop::Abort, 100, 2, false},
    };
    for (const Case& c : cases) {
        Bytes bytes;
        {
            PclJobSettings settings = jobSettings(600);
            settings.pageHoldBytes = c.holdBytes;
            PclRasterDriver driver(settings, [&bytes](const unsigned char* data, std::size_t size) {
                bytes.insert(bytes.end(), data, data + size);
                return true;
            });
            ASSERT_TRUE(driver.startJob().ok());
            // The first page is finished, the second stops after 60 of its 100 rows.
            for (int page = 0; page < 2; ++page) {
                ASSERT_TRUE(driver.startPage(pageSettings(1000, 100, 1)).ok());
                for (unsigned y = 0; y < (page == 0 ? 100u : 60u); ++y) {
                    Bytes varied = line;
                    // The changed byte moves along with y, so rows past the margin differ from
                    // their neighbours. Delta row cannot shrink them to nothing, and the page
                    // outgrows a hold of 100 bytes.
                    varied[y % varied.size()] = static_cast<unsigned char>(y);
                    ASSERT_TRUE(driver.writeLine(y, varied.data(), varied.size()).ok());
                }
                if (page == 0) {
                    ASSERT_TRUE(driver.endPage().ok());
                }
            }
            if (c.stop == Stop::Abort) {
                EXPECT_TRUE(driver.abortJob().ok()) << c.what;
            } else if (c.stop == Stop::EndJob) {
                // The call is refused as such, yet it still closes the job, as the reader confirms
                // below.
                EXPECT_EQ(driver.endJob().code(), PclResult::Code::InvalidCall) << c.what;
            }
            // After the end nothing more is written.
            if (c.stop != Stop::Destroy) {
                // Ending twice is allowed: abortJob succeeds, a new page is refused and neither
                // writes. The Destroy case is left out, as its driver has to reach the destructor
                // with the page still open.
                const std::size_t sent = bytes.size();
                EXPECT_TRUE(driver.abortJob().ok()) << c.what;
                EXPECT_FALSE(driver.startPage(pageSettings(8, 1, 1)).ok()) << c.what;
                EXPECT_EQ(bytes.size(), sent) << c.what;
            }
        }
        std::string error;
        // Read only after the block, so that the destructor's output is included.
        const PclReadJob job = readPcl(bytes, error);
        EXPECT_EQ(error, "") << c.what;
        EXPECT_TRUE(job.closed) << c.what;
        EXPECT_EQ(job.endName, "test") << c.what;
        ASSERT_EQ(job.pages.size(), c.pages) << c.what;
        EXPECT_EQ(job.pages.back().formFeed, c.lastFormFeed) << c.what;
    }
}

TEST(PclRasterDriver, ASinkThatFailsEndsTheJobWithoutMoreWrites) {
    int calls = 0;
    // Takes the first write and fails the second.
    PclRasterDriver driver(jobSettings(600), [&calls](const unsigned char*, std::size_t) { return ++calls < 2; });
    ASSERT_TRUE(driver.startJob().ok());
    ASSERT_TRUE(driver.startPage(pageSettings(16, 2, 1)).ok());
    const unsigned char line[2] = {0xFF, 0x01};
    // Still succeeds: the line waits in the page that the driver holds back, and the failure shows
    // when endPage sends it.
    ASSERT_TRUE(driver.writeLine(0, line, 2).ok());
    EXPECT_EQ(driver.endPage().code(), PclResult::Code::OutputFailed);
    // The failure sticks: later calls report it instead of InvalidCall, and abortJob returns ok
    // without another write.
    EXPECT_EQ(driver.startPage(pageSettings(16, 2, 1)).code(), PclResult::Code::OutputFailed);
    EXPECT_EQ(driver.endJob().code(), PclResult::Code::OutputFailed);
    EXPECT_TRUE(driver.abortJob().ok());
    EXPECT_EQ(calls, 2);
}

TEST(PclRasterDriver, RefusesSettingsAndCallsItCannotPrint) {
    std::size_t written = 0;
    const PclSink sink = [&written](const unsigned char*, std::size_t size) {
        written += size;
        return true;
    };
    for (const int dpi : {0, 200, 1200}) {
        PclRasterDriver driver(jobSettings(dpi), sink);
        EXPECT_EQ(driver.startJob().code(), PclResult::Code::InvalidSettings) << dpi;
    }
    for (const int copies : {0, -1, 1000}) {
        PclJobSettings settings = jobSettings(600);
        settings.copies = copies;
        PclRasterDriver driver(settings, sink);
        EXPECT_EQ(driver.startJob().code(), PclResult::Code::InvalidSettings) << copies;
    }
    // Checked before mono starts its job, which writes to the same sink.
    EXPECT_EQ(written, 0u);

    PclRasterDriver mono(jobSettings(600), sink);
    EXPECT_EQ(mono.startPage(pageSettings(8, 1, 1)).code(), PclResult::Code::InvalidCall);
    ASSERT_TRUE(mono.startJob().ok());
    const struct {
        const char* what;
        PclPageSettings page;
    } pages[] = {
        {"colour in a monochrome job", pageSettings(8, 8, 24)},
        {"4 bits", pageSettings(8, 8, 4)},
        {"no width", pageSettings(0, 8, 1)},
        {"no height", pageSettings(8, 0, 1)},
        {"too wide", pageSettings(70000, 8, 1)},
        {"a media PCL has no size for", pageSettings(8, 8, 1, "oe_photo-l_3.5x5in")},
        {"lines shorter than the width", [] {
             PclPageSettings p = pageSettings(100, 8, 1);
             // 100 pixels need 13 bytes.
             p.bytesPerLine = 12;
             return p;
         }()},
    };
    // A refused page leaves the job usable: the next startPage on the same driver succeeds.
    for (const auto& p : pages) EXPECT_EQ(mono.startPage(p.page).code(), PclResult::Code::InvalidSettings) << p.what;

    ASSERT_TRUE(mono.startPage(pageSettings(64, 10, 1)).ok());
    EXPECT_EQ(mono.startPage(pageSettings(64, 10, 1)).code(), PclResult::Code::InvalidCall) << "a page in a page";
    const Bytes line(8, 0xFF);
    EXPECT_EQ(mono.writeLine(0, line.data(), 7).code(), PclResult::Code::InvalidCall) << "short line";
    EXPECT_EQ(mono.writeLine(0, nullptr, 8).code(), PclResult::Code::InvalidCall) << "no line";
    // Rows may be skipped, but their numbers have to rise: after row 3, rows 3 and 1 are refused,
    // and row 10 is the first past a page of 10 rows.
    EXPECT_TRUE(mono.writeLine(3, line.data(), 8).ok());
    EXPECT_EQ(mono.writeLine(3, line.data(), 8).code(), PclResult::Code::InvalidCall) << "the same row again";
    EXPECT_EQ(mono.writeLine(1, line.data(), 8).code(), PclResult::Code::InvalidCall) << "an earlier row";
    EXPECT_EQ(mono.writeLine(10, line.data(), 8).code(), PclResult::Code::InvalidCall) << "below the page";
    EXPECT_TRUE(mono.endPage().ok());
    EXPECT_EQ(mono.endPage().code(), PclResult::Code::InvalidCall);

    PclRasterDriver colour(jobSettings(300, true), sink);
    ASSERT_TRUE(colour.startJob().ok());
    EXPECT_EQ(colour.startPage(pageSettings(8, 8, 1)).code(), PclResult::Code::InvalidSettings);
    EXPECT_EQ(colour.startPage(pageSettings(8, 8, 8)).code(), PclResult::Code::InvalidSettings);
    EXPECT_TRUE(colour.startPage(pageSettings(8, 8, 24)).ok());
}

TEST(PclRasterDriver, LinesAllocateNothingOnceThePageSizeIsKnown) {
    std::size_t written = 0;
    // The sink only adds up sizes; one that stored the bytes would allocate and spoil the count.
    PclRasterDriver driver(jobSettings(600), [&written](const unsigned char*, std::size_t size) {
        written += size;
        return true;
    });
    const TestPage page = mixedPage("steady state", pageSettings(4960, 400, 1), 21);
    ASSERT_TRUE(driver.startJob().ok());
    unsigned long during = 0;
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(driver.startPage(page.settings).ok());
        const unsigned long before = allocations.load();
        for (unsigned y = 0; y < page.lines.size(); ++y) {
            ASSERT_TRUE(driver.writeLine(y, page.lines[y].data(), page.lines[y].size()).ok());
        }
        // Overwritten in each round: in the first the buffers may still grow, the second is the
        // one judged. startPage and endPage are outside the count.
        during = allocations.load() - before;
        ASSERT_TRUE(driver.endPage().ok());
    }
    EXPECT_EQ(during, 0u) << "allocations while the second page's lines were written";
    ASSERT_TRUE(driver.endJob().ok());
    EXPECT_GT(written, 0u);
}

}  // namespace
