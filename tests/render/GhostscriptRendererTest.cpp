// Documents through Ghostscript in its isolated process: pages equal to
// Ghostscript's own rendering, and hostile documents ended with a message
// that says what was wrong, having touched nothing outside their job.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "render/GhostscriptRenderer.h"
#include "tests/render/RecordingSink.h"
#include "tests/support/TempDirectory.h"

using namespace VQ::SNMP_Printing;
using vqip_test::RecordingSink;

namespace {

const char kGhostscript[] = "/usr/bin/gs";

#define REQUIRE_GHOSTSCRIPT() \
    if (::access(kGhostscript, X_OK) != 0) GTEST_SKIP() << "Ghostscript (" << kGhostscript << ") is not installed"

// Two A4 pages with text, lines and a grey fill (halftoned in black1).
const char kTwoPages[] =
    "%!PS\n<< /PageSize [595 842] >> setpagedevice\n"
    "/Helvetica findfont 40 scalefont setfont\n"
    "72 700 moveto (First page) show 4 setlinewidth 72 72 moveto 500 600 lineto stroke showpage\n"
    "72 700 moveto (Second page) show 0.5 setgray 100 100 300 300 rectfill showpage\n";

struct Settings {
    static RenderSettings quick(const std::string& scratch) {
        RenderSettings s;
        s.program = kGhostscript;
        s.scratchParent = scratch;
        s.wallClock = std::chrono::seconds(5);
        s.process.cpuSeconds = 5;
        return s;
    }
};

// A folder the unprivileged user may pass through, as /tmp is.
std::string openFolder(const vqip_test::TempDirectory& dir, const std::string& name, mode_t mode) {
    ::chmod(dir.path().c_str(), 0755);
    const std::string path = dir.path() + "/" + name;
    ::mkdir(path.c_str(), mode);
    ::chmod(path.c_str(), mode);
    return path;
}

int run(const std::string& command) { return std::system(command.c_str()); }

std::string makePdf(const vqip_test::TempDirectory& dir) {
    const std::string ps = dir.write("two.ps", kTwoPages);
    const std::string pdf = dir.path() + "/two.pdf";
    EXPECT_EQ(run(std::string(kGhostscript) + " -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile=" +
                  pdf + " " + ps),
              0);
    return pdf;
}

// One PNM file's pixels after its header, read independently of the renderer's reader.
std::string pnmPixels(const std::string& path, unsigned& width, unsigned& height) {
    std::ifstream in(path, std::ios::binary);
    std::string magic, line;
    std::getline(in, magic);
    while (in.peek() == '#') std::getline(in, line);
    in >> width >> height;
    if (magic != "P4") {
        unsigned maxval;
        in >> maxval;
    }
    in.get();
    std::ostringstream rest;
    rest << in.rdbuf();
    return rest.str();
}

TEST(GhostscriptRenderer, TwoPagePdfEqualsGhostscriptsOwnRendering) {
    REQUIRE_GHOSTSCRIPT();
    vqip_test::TempDirectory dir;
    const std::string scratch = openFolder(dir, "scratch", 0755);
    const std::string pdf = makePdf(dir);
    struct Case {
        RasterColour colour;
        unsigned resolution;
        const char* device;
        unsigned bytesPerPixelTimes8;
    };
    const Case cases[] = {{RasterColour::black1, 300, "pbmraw", 1},
                          {RasterColour::black1, 600, "pbmraw", 1},
                          {RasterColour::sgray8, 300, "pgmraw", 8},
                          {RasterColour::srgb8, 300, "ppmraw", 24}};
    for (const Case& c : cases) {
        const std::string label = std::string(c.device) + " at " + std::to_string(c.resolution);
        RenderSettings settings = Settings::quick(scratch);
        settings.colour = c.colour;
        settings.resolution = c.resolution;
        RecordingSink sink;
        const RenderStatus status = GhostscriptRenderer(settings).render(pdf, sink);
        ASSERT_TRUE(status.ok()) << label << ": " << status.message();
        ASSERT_EQ(sink.pages.size(), 2u) << label;
        const std::string reference = dir.path() + "/" + c.device + std::to_string(c.resolution);
        ASSERT_EQ(run(std::string(kGhostscript) + " -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=" + c.device + " -r" +
                      std::to_string(c.resolution) + " -sOutputFile=" + reference + "-%d.pnm " + pdf),
                  0);
        for (unsigned page = 0; page < 2; ++page) {
            unsigned width = 0, height = 0;
            const std::string own = pnmPixels(reference + "-" + std::to_string(page + 1) + ".pnm", width, height);
            const RecordingSink::Page& got = sink.pages[page];
            // A4 is 8.27 by 11.69 inches.
            EXPECT_EQ(got.header.width, (595u * c.resolution + 36) / 72) << label;
            EXPECT_EQ(got.header.height, (842u * c.resolution + 36) / 72) << label;
            EXPECT_EQ(got.header.width, width) << label;
            EXPECT_EQ(got.header.height, height) << label;
            EXPECT_EQ(got.header.bytesPerLine, (width * c.bytesPerPixelTimes8 + 7) / 8) << label;
            EXPECT_TRUE(got.ended) << label;
            EXPECT_TRUE(got.pixels == own) << label << " page " << page + 1 << " differs from Ghostscript's own";
        }
        EXPECT_NE(sink.pages[0].pixels, sink.pages[1].pixels) << label << ": the pages are different pages";
    }
}

// The inked box of a black1 page: {left, top, right, bottom}, in pixels.
std::vector<unsigned> inkedBox(const RecordingSink::Page& page) {
    const RasterPageHeader& h = page.header;
    std::vector<unsigned> box = {h.width, h.height, 0, 0};
    for (unsigned y = 0; y < h.height; ++y)
        for (unsigned x = 0; x < h.width; ++x)
            if (static_cast<unsigned char>(page.pixels[y * h.bytesPerLine + x / 8]) & (0x80 >> (x % 8)))
                box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x + 1), std::max(box[3], y + 1)};
    return box;
}

// Pages on the job's sheet, turned for orientation-requested and fitted
// for print-scaling, at 36 dpi: an A4 portrait page (595 x 842 points, 298
// x 421 pixels) with a bar 400 x 60 points across its top left, and an A5
// page with its frame stroked.
TEST(GhostscriptRenderer, PagesAreTurnedAndFittedOnTheSheet) {
    REQUIRE_GHOSTSCRIPT();
    vqip_test::TempDirectory dir;
    const std::string scratch = openFolder(dir, "scratch", 0755);
    const std::string bar = dir.write("bar.ps", "%!PS\n<< /PageSize [595 842] >> setpagedevice\n"
                                                "72 700 400 60 rectfill showpage\n");
    const std::string a5 = dir.write("a5.ps", "%!PS\n<< /PageSize [420 595] >> setpagedevice\n"
                                               "0 0 420 595 rectfill showpage\n");
    const struct {
        const char* name;
        const std::string& document;
        PageTurn turn;
        bool fit;
        std::vector<unsigned> box;  // within 2 pixels
    } cases[] = {
        // As it is: the bar 200 x 30 pixels, 36 from the left, 41 from the top.
        {"bar", bar, PageTurn::none, true, {36, 41, 236, 71}},
        // A quarter left: the top goes to the left, scaled by 595/842 and
        // centred: the bar runs up the left side.
        {"bar landscape", bar, PageTurn::quarterLeft, true, {28, 148, 50, 290}},
        // A quarter right: the top goes to the right.
        {"bar reverse-landscape", bar, PageTurn::quarterRight, true, {248, 131, 270, 272}},
        {"bar reverse-portrait", bar, PageTurn::half, true, {62, 350, 262, 380}},
        // A5 fitted fills the A4 sheet's width; not fitted it keeps its size
        // at the sheet's bottom left (PostScript's origin).
        {"a5 fit", a5, PageTurn::none, true, {0, 0, 298, 421}},
        {"a5 none", a5, PageTurn::none, false, {0, 123, 210, 421}},
        // Turned and fitted: 595 points along the sheet's 595-point width.
        {"a5 fit landscape", a5, PageTurn::quarterLeft, true, {0, 105, 298, 316}},
    };
    for (const auto& c : cases) {
        RenderSettings settings = Settings::quick(scratch);
        settings.resolution = 36;
        settings.sheetWidthPoints = 595;
        settings.sheetHeightPoints = 842;
        settings.fitToSheet = c.fit;
        settings.turn = c.turn;
        RecordingSink sink;
        const RenderStatus status = GhostscriptRenderer(settings).render(c.document, sink);
        ASSERT_TRUE(status.ok()) << c.name << ": " << status.message();
        ASSERT_EQ(sink.pages.size(), 1u) << c.name;
        EXPECT_EQ(sink.pages[0].header.width, 298u) << c.name;
        EXPECT_EQ(sink.pages[0].header.height, 421u) << c.name;
        const std::vector<unsigned> box = inkedBox(sink.pages[0]);
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_LE(std::abs(static_cast<int>(box[i]) - static_cast<int>(c.box[i])), 2)
                << c.name << " side " << i << ": " << box[0] << " " << box[1] << " " << box[2] << " " << box[3];
    }
}

// Ghostscript processes this process started that are running now.
int runningInterpreters() {
    int count = 0;
    const std::string parent = std::to_string(::getpid());
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        if (!std::getline(stat, text)) continue;
        const std::size_t close = text.rfind(')');
        if (close == std::string::npos || text.find("(gs)") == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        std::string state, ppid;
        rest >> state >> ppid;
        if (ppid == parent) ++count;
    }
    return count;
}

// Notes how many interpreters ran when the first page started, waiting up
// to 10 s for `expected` of them: while the first page is not taken, only
// 32 MiB of pages are held, so interpreters with pages beyond that cannot end.
class CountingInterpreters : public RecordingSink {
public:
    explicit CountingInterpreters(int expected) : expected_(expected) {}
    bool startPage(const RasterPageHeader& header) override {
        if (pages.empty()) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while ((interpretersAtFirstPage = runningInterpreters()) < expected_ &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return RecordingSink::startPage(header);
    }
    int interpretersAtFirstPage = 0;

private:
    const int expected_;
};

// A PDF of `pages` pages, each unlike the others: its number and a bar as long.
std::string makeNumberedPdf(const vqip_test::TempDirectory& dir, unsigned pages) {
    const std::string ps = dir.write("numbered" + std::to_string(pages) + ".ps",
                                     "%!PS\n/Helvetica findfont 60 scalefont setfont\n1 1 " + std::to_string(pages) +
                                         " { << /PageSize [595 842] >> setpagedevice dup 10 string cvs 100 600 moveto"
                                         " show 0.5 setgray 50 50 3 -1 roll 2 mul 100 rectfill 0 setgray showpage } for\n");
    const std::string pdf = ps + ".pdf";
    EXPECT_EQ(run(std::string(kGhostscript) + " -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile=" +
                  pdf + " " + ps),
              0);
    return pdf;
}

TEST(GhostscriptRenderer, PdfSharedAmongInterpretersGivesOneInterpretersPagesInOrder) {
    REQUIRE_GHOSTSCRIPT();
    vqip_test::TempDirectory dir;
    const std::string scratch = openFolder(dir, "scratch", 0755);
    struct Case {
        unsigned pages;
        unsigned processes;
        unsigned resolution;
        RasterColour colour;
        bool allAtOnce;  // pages enough (24 x 4.3 MB) that every interpreter is still running at the first page
    };
    // Shares of unequal length; more interpreters than pages; grey, and
    // colour (handed on straight from the pipes); and shares longer than one
    // interpreter takes, so each slot's next one follows.
    const Case cases[] = {{24, 3, 600, RasterColour::black1, true},
                          {7, 3, 100, RasterColour::black1, false},
                          {2, 4, 300, RasterColour::black1, false},
                          {5, 2, 50, RasterColour::sgray8, false},
                          {3, 2, 50, RasterColour::srgb8, false},
                          {307, 2, 10, RasterColour::black1, false}};
    for (const Case& c : cases) {
        const std::string label = std::to_string(c.pages) + " pages by " + std::to_string(c.processes);
        const std::string pdf = makeNumberedPdf(dir, c.pages);
        RenderSettings settings = Settings::quick(scratch);
        settings.resolution = c.resolution;
        settings.colour = c.colour;
        RecordingSink one;
        ASSERT_TRUE(GhostscriptRenderer(settings).render(pdf, one).ok()) << label;
        ASSERT_EQ(one.pages.size(), c.pages) << label;
        settings.processes = c.processes;
        CountingInterpreters shared(static_cast<int>(std::min(c.pages, c.processes)));
        const RenderStatus status = GhostscriptRenderer(settings).render(pdf, shared);
        ASSERT_TRUE(status.ok()) << label << ": " << status.message();
        ASSERT_EQ(shared.pages.size(), c.pages) << label;
        if (c.allAtOnce) {
            EXPECT_GE(shared.interpretersAtFirstPage, static_cast<int>(c.processes)) << label;
        }
        for (unsigned n = 0; n < c.pages; ++n) {
            EXPECT_EQ(shared.pages[n].header.pageNumber, n + 1) << label;
            EXPECT_TRUE(shared.pages[n].ended) << label;
            EXPECT_TRUE(shared.pages[n].pixels == one.pages[n].pixels) << label << ": page " << n + 1 << " differs";
        }
        EXPECT_EQ(shared.badLines, 0) << label;
        EXPECT_EQ(runningInterpreters(), 0) << label << ": every interpreter has ended";
    }
    // What one interpreter says of a bad or too long PDF, shared or not.
    RenderSettings settings = Settings::quick(scratch);
    settings.processes = 4;
    RecordingSink sink;
    EXPECT_EQ(GhostscriptRenderer(settings).render(dir.write("bad.pdf", "%PDF-1.4\ngarbage\n%%EOF\n"), sink).message(),
              "The document could not be read: Couldn't initialise file.");
    settings.output.maxPages = 6;
    const RenderStatus tooLong = GhostscriptRenderer(settings).render(makeNumberedPdf(dir, 7), sink);
    EXPECT_EQ(tooLong.message(), "The document has more than 6 pages, the most a job may have");
    EXPECT_TRUE(sink.pages.empty()) << "refused before a page is rendered";
    // The caller's stop ends every interpreter.
    RecordingSink stopping;
    stopping.stopAfterLines = 10;
    settings.output.maxPages = 10000;
    EXPECT_EQ(GhostscriptRenderer(settings).render(makeNumberedPdf(dir, 7), stopping).kind(),
              RenderStatus::Kind::stopped);
    EXPECT_EQ(stopping.lines, 10);
    EXPECT_EQ(runningInterpreters(), 0);
}

TEST(GhostscriptRenderer, DocumentsGhostscriptCannotReadFailWithItsWords) {
    REQUIRE_GHOSTSCRIPT();
    vqip_test::TempDirectory dir;
    const std::string scratch = openFolder(dir, "scratch", 0755);
    struct Case {
        std::string bytes;
        const char* why;
    };
    const Case cases[] = {
        {"%PDF-1.4\ngarbage that is no PDF\n%%EOF\n", "a corrupt PDF"},
        {"this is no document at all", "neither PDF nor PostScript"},
        {"%!PS\n/Helvetica findfont 12 scalefont setfont 72 72 moveto (unfinished) show\n", "PostScript that prints no page"},
        {"", "an empty document"},
    };
    for (const Case& c : cases) {
        RecordingSink sink;
        const RenderStatus status =
            GhostscriptRenderer(Settings::quick(scratch)).render(dir.write("bad", c.bytes), sink);
        EXPECT_EQ(status.kind(), RenderStatus::Kind::unreadable) << c.why << ": " << status.message();
        EXPECT_EQ(status.message().rfind("The document could not be read: ", 0), 0u) << c.why << ": " << status.message();
        EXPECT_TRUE(sink.pages.empty()) << c.why;
    }
    RecordingSink sink;
    const RenderStatus status = GhostscriptRenderer(Settings::quick(scratch))
                                    .render(dir.write("bad.pdf", "%PDF-1.4\ngarbage\n%%EOF\n"), sink);
    EXPECT_EQ(status.message(), "The document could not be read: Couldn't initialise file.");
}

TEST(GhostscriptRenderer, EndlessPostScriptEndsAtTheTimeLimits) {
    REQUIRE_GHOSTSCRIPT();
    vqip_test::TempDirectory dir;
    const std::string scratch = openFolder(dir, "scratch", 0755);
    const std::string loop = dir.write("loop.ps", "%!PS\n{ 1 pop } loop\n");
    {
        RenderSettings settings = Settings::quick(scratch);
        settings.wallClock = std::chrono::seconds(2);
        RecordingSink sink;
        const auto start = std::chrono::steady_clock::now();
        const RenderStatus status = GhostscriptRenderer(settings).render(loop, sink);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(status.kind(), RenderStatus::Kind::timeLimit);
        EXPECT_EQ(status.message(), "The document took longer than 2 seconds to render");
        EXPECT_GE(took, std::chrono::seconds(2));
        EXPECT_LT(took, std::chrono::seconds(4));
    }
    {
        // The processor limit holds even while the clock allows more.
        RenderSettings settings = Settings::quick(scratch);
        settings.process.cpuSeconds = 1;
        RecordingSink sink;
        const RenderStatus status = GhostscriptRenderer(settings).render(loop, sink);
        EXPECT_EQ(status.kind(), RenderStatus::Kind::timeLimit);
        EXPECT_EQ(status.message(), "The document took more than 1 seconds of processor time to render");
    }
    {
        // A long document from a caller that wants to stop.
        RecordingSink sink;
        sink.stopNow = true;
        const auto start = std::chrono::steady_clock::now();
        const RenderStatus status = GhostscriptRenderer(Settings::quick(scratch)).render(loop, sink);
        EXPECT_EQ(status.kind(), RenderStatus::Kind::stopped);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    }
}

// A page all white (black1: every bit 0) where a file access failed, all
// black where it worked.
std::string probe(const std::string& access) {
    return "%!PS\n<< /PageSize [72 72] >> setpagedevice\n"
           "{ " + access + " } stopped { 1 } { 0 } ifelse setgray 0 0 72 72 rectfill showpage\n";
}

TEST(GhostscriptRenderer, FilesOutsideTheJobAreNeitherReadNorWritten) {
    REQUIRE_GHOSTSCRIPT();
    vqip_test::TempDirectory dir;
    const std::string scratch = openFolder(dir, "scratch", 0755);
    // A folder anyone may enter and write, as /tmp; inside it a file only root
    // may read, one anyone may read, and one that a delete would remove.
    const std::string open = openFolder(dir, "open", 0777);
    const std::string secret = open + "/secret";
    const std::string readable = open + "/readable";
    const std::string victim = open + "/victim";
    std::ofstream(secret) << "canary";
    std::ofstream(readable) << "canary";
    std::ofstream(victim) << "keep me";
    ::chmod(secret.c_str(), 0600);
    ::chmod(readable.c_str(), 0644);
    ::chmod(victim.c_str(), 0666);
    const std::string created = open + "/created";
    struct Case {
        std::string access;
        const char* why;
    };
    const Case cases[] = {
        {"(/etc/shadow) (r) file 10 string readstring pop pop", "the system's passwords"},
        {"(" + secret + ") (r) file 10 string readstring pop pop", "a file only root may read"},
        {"(" + readable + ") (r) file 10 string readstring pop pop", "a file anyone may read"},
        {"(" + victim + ") deletefile", "deleting a file"},
        {"(" + victim + ") (x) renamefile", "renaming a file"},
        {"(" + created + ") (w) file dup (x) writestring closefile", "writing a file"},
        {"(%pipe%touch " + created + ") (w) file closefile", "running a command"},
        {"(../..) (r) file pop", "leaving the working directory"},
    };
    RenderSettings settings = Settings::quick(scratch);
    for (const Case& c : cases) {
        RecordingSink sink;
        const RenderStatus status = GhostscriptRenderer(settings).render(dir.write("probe.ps", probe(c.access)), sink);
        ASSERT_TRUE(status.ok()) << c.why << ": " << status.message();
        ASSERT_EQ(sink.pages.size(), 1u) << c.why;
        EXPECT_EQ(sink.pages[0].pixels.find_first_not_of('\0'), std::string::npos) << c.why << ": the access worked";
    }
    // The same without the catch ends the job with a message.
    RecordingSink sink;
    const RenderStatus status = GhostscriptRenderer(settings).render(
        dir.write("read.ps", "%!PS\n(/etc/shadow) (r) file 10 string readstring showpage\n"), sink);
    EXPECT_EQ(status.kind(), RenderStatus::Kind::unreadable);
    EXPECT_EQ(status.message(), "The document could not be read: it tried to reach files outside its job");
    std::string kept;
    std::getline(std::ifstream(victim), kept);
    EXPECT_EQ(kept, "keep me");
    EXPECT_NE(::access(created.c_str(), F_OK), 0) << "nothing was written outside the job";
    {
        // What the document prints, even to %stdout, never reaches the raster.
        RecordingSink printing;
        const RenderStatus printed = GhostscriptRenderer(settings).render(
            dir.write("print.ps", "%!PS\n<< /PageSize [72 72] >> setpagedevice\n"
                                  "(%stdout) (w) file dup (P4\\n9999 9999\\n) writestring flushfile\n"
                                  "(P4 1 1 ) print flush showpage\n"),
            printing);
        ASSERT_TRUE(printed.ok()) << printed.message();
        ASSERT_EQ(printing.pages.size(), 1u);
        EXPECT_EQ(printing.pages[0].header.width, 300u);
    }
    // Nothing is left of the job's own working directories.
    EXPECT_EQ(run("[ -z \"$(ls -A " + scratch + ")\" ]"), 0);
}

TEST(GhostscriptRenderer, PagesAndDocumentsPastTheLimitsAreRefused) {
    REQUIRE_GHOSTSCRIPT();
    vqip_test::TempDirectory dir;
    const std::string scratch = openFolder(dir, "scratch", 0755);
    {
        // 200 by 200 inches, 60000 pixels a side at 300 dpi.
        RecordingSink sink;
        const auto start = std::chrono::steady_clock::now();
        const RenderStatus status = GhostscriptRenderer(Settings::quick(scratch)).render(
            dir.write("huge.ps", "%!PS\n<< /PageSize [14400 14400] >> setpagedevice showpage\n"), sink);
        EXPECT_EQ(status.kind(), RenderStatus::Kind::overLimit) << status.message();
        EXPECT_EQ(status.message().rfind("Page 1 of the document is 60000 by 60000 pixels at 300 dpi, larger than the page limit", 0), 0u)
            << status.message();
        EXPECT_TRUE(sink.pages.empty());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << "refused before it is rendered";
    }
    {
        // Memory past the address-space limit.
        RenderSettings settings = Settings::quick(scratch);
        settings.process.addressSpaceBytes = 256ull << 20;
        RecordingSink sink;
        const RenderStatus status = GhostscriptRenderer(settings).render(
            dir.write("hog.ps", "%!PS\n1 1 1000 { pop 10000000 string } for showpage\n"), sink);
        EXPECT_EQ(status.kind(), RenderStatus::Kind::overLimit) << status.message();
        EXPECT_EQ(status.message(), "The document needs more than 256 MB of memory to render, the most a job may use");
    }
    const std::string pdf = makePdf(dir);
    {
        RenderSettings settings = Settings::quick(scratch);
        settings.output.maxPages = 1;
        RecordingSink sink;
        const RenderStatus status = GhostscriptRenderer(settings).render(pdf, sink);
        EXPECT_EQ(status.message(), "The document has more than 1 pages, the most a job may have");
        EXPECT_EQ(sink.pages.size(), 1u);
    }
    {
        RenderSettings settings = Settings::quick(scratch);
        settings.process.fileBytes = 1000;
        RecordingSink sink;
        const RenderStatus status = GhostscriptRenderer(settings).render(pdf, sink);
        EXPECT_EQ(status.kind(), RenderStatus::Kind::overLimit) << status.message();
        EXPECT_TRUE(sink.pages.empty());
    }
    {
        // A sink that stops mid-page ends the rendering there.
        RecordingSink sink;
        sink.stopAfterLines = 10;
        const RenderStatus status = GhostscriptRenderer(Settings::quick(scratch)).render(pdf, sink);
        EXPECT_EQ(status.kind(), RenderStatus::Kind::stopped);
        EXPECT_EQ(sink.lines, 10);
    }
}

}  // namespace
