// Render time of a many-page A4 document through the isolated Ghostscript
// path (render/GhostscriptRenderer) against Ghostscript writing the same
// device's output to /dev/null by itself, so the cost of the isolation, the
// pipe and the parser shows beside the interpreter's own; then the same
// rendering into the PCL driver (bytes counted, not sent), as the printer
// application prints a PDF, with 1 and with PROCESSES interpreters.
//     bench_render_throughput [PAGES] [DPI] [DOCUMENT.pdf] [PROCESSES]
// Without a document it makes one with Ghostscript: each page text, lines
// and a grey fill (halftoned in 1 bit).
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "pcl/PclRasterDriver.h"
#include "render/GhostscriptRenderer.h"

using namespace VQ::SNMP_Printing;

namespace {

// Takes the raster and does next to nothing with it, so the time measured around it is that of the
// interpreter, the pipe and the parser.
class CountingSink : public RasterPageSink {
public:
    bool startPage(const RasterPageHeader&) override { return true; }
    bool writeLine(const unsigned char* line, std::size_t size) override {
        // Reads one byte from the middle of the line, byte 310 of a 620-byte line. Even a size of
        // 0 reads line[0], so the line must hold at least one byte.
        checksum += line[size / 2];
        bytes += size;
        return true;
    }
    bool endPage() override {
        // Counted at the end of the page, so a page that breaks off halfway is not included.
        ++pages;
        return true;
    }
    unsigned pages = 0;
    unsigned long long bytes = 0;
    unsigned long checksum = 0;
};

// The printer application's way: each page into the PCL driver.
class PclSinkPages : public RasterPageSink {
public:
    // Keeps a reference, so the driver must outlive this sink. Starting and ending the job is left
    // to main; this class only passes on pages and lines.
    explicit PclSinkPages(PclRasterDriver& driver) : driver_(driver) {}
    bool startPage(const RasterPageHeader& header) override {
        PclPageSettings page;
        page.width = header.width;
        page.height = header.height;
        page.bytesPerLine = header.bytesPerLine;
        page.mediaName = "iso_a4_210x297mm";
        // The driver is given a row number with each line, and rows count from 0 again on every
        // page.
        y_ = 0;
        // Counted before the driver answers, so a page it refuses is included, unlike in
        // CountingSink.
        ++pages;
        return driver_.startPage(page).ok();
    }
    bool writeLine(const unsigned char* line, std::size_t size) override {
        return driver_.writeLine(y_++, line, size).ok();
    }
    bool endPage() override { return driver_.endPage().ok(); }
    unsigned pages = 0;

private:
    PclRasterDriver& driver_;
    unsigned y_ = 0;
};

// The kernel adds a child's time here only once the child has ended and been waited for, and the
// total never falls. A measurement is therefore the difference of two calls, the second made after
// the children are gone.
double childCpuSeconds() {
    struct rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double ownCpuSeconds() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int pages = argc > 1 ? std::atoi(argv[1]) : 100;
    const unsigned dpi = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 600;
    char folder[] = "/tmp/vqip-render-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) return 1;
    const std::string dir = folder;
    std::string pdf = argc > 3 ? argv[3] : dir + "/document.pdf";
    if (argc <= 3) {
        std::ofstream ps(dir + "/document.ps");
        ps << "%!PS\n<< /PageSize [595 842] >> setpagedevice /Times-Roman findfont 11 scalefont setfont\n";
        // The loop leaves the page number on the stack for /n. The inner loop steps the baseline
        // from 740 down by 14 to 138, which gives 44 lines of text a page.
        ps << "1 1 " << pages << " {\n"
           << " /n exch def 72 770 moveto (Page ) show n 10 string cvs show\n"
           << " 740 -14 130 { 72 exch moveto (The quick brown fox jumps over the lazy dog; 0123456789.) show } for\n"
           << " 0.6 setgray 300 100 200 200 rectfill 0 setgray 2 setlinewidth 72 90 moveto 520 700 lineto stroke\n"
           << " showpage } for\n";
        // Flushes the PostScript to disk before Ghostscript opens it.
        ps.close();
        const std::string make = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile=" + pdf + " " +
                                 dir + "/document.ps";
        if (std::system(make.c_str()) != 0) return 1;
    }
    // mkdtemp creates the folder with mode 0700; 0755 lets a process under another user reach the
    // document in it.
    if (chmod(dir.c_str(), 0755) != 0) return 1;

    // Shared by all renderings below; the later loop changes only the number of processes.
    RenderSettings settings;
    settings.resolution = dpi;
    settings.colour = RasterColour::black1;
    settings.scratchParent = dir;
    settings.wallClock = std::chrono::seconds(3600);
    settings.process.cpuSeconds = 3600;
    CountingSink sink;
    double cpuBefore = childCpuSeconds();
    const double ownBefore = ownCpuSeconds();
    auto start = std::chrono::steady_clock::now();
    const RenderStatus status = GhostscriptRenderer(settings).render(pdf, sink);
    const double isolated = seconds(start);
    const double isolatedCpu = childCpuSeconds() - cpuBefore;
    const double readerCpu = ownCpuSeconds() - ownBefore;
    if (!status.ok()) {
        std::fprintf(stderr, "render failed: %s\n", status.message().c_str());
        return 1;
    }

    // A new baseline, because the child total still holds the isolated run: 12 s before and 20 s
    // after means 8 s for this one.
    cpuBefore = childCpuSeconds();
    start = std::chrono::steady_clock::now();
    const std::string plain = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pbmraw -r" + std::to_string(dpi) +
                              " -sOutputFile=/dev/null " + pdf;
    if (std::system(plain.c_str()) != 0) return 1;
    const double direct = seconds(start);
    const double directCpu = childCpuSeconds() - cpuBefore;

    // One interpreter first as the reference, then the fourth argument or 4.
    for (unsigned processes : {1u, argc > 4 ? static_cast<unsigned>(std::atoi(argv[4])) : 4u}) {
        settings.processes = processes;
        unsigned long long pclBytes = 0;
        PclJobSettings job;
        job.resolution = static_cast<int>(dpi);
        // Counts the driver's output and drops it; returning true reports each block as taken. The
        // counter is captured by reference, so it is declared before the driver.
        PclRasterDriver driver(job, [&pclBytes](const unsigned char*, std::size_t size) {
            pclBytes += size;
            return true;
        });
        PclSinkPages pcl(driver);
        cpuBefore = childCpuSeconds();
        const double ownStart = ownCpuSeconds();
        start = std::chrono::steady_clock::now();
        if (!driver.startJob().ok()) return 1;
        const RenderStatus encoded = GhostscriptRenderer(settings).render(pdf, pcl);
        // endJob runs only after a successful rendering, and before the clock is read, so the time
        // covers the whole job.
        if (!encoded.ok() || !driver.endJob().ok()) {
            std::fprintf(stderr, "render to PCL failed: %s\n", encoded.message().c_str());
            return 1;
        }
        const double took = seconds(start);
        // Pages per minute come from wall time: 100 pages in 20 s print as 300.
        std::printf("into the PCL driver, %u interpreter(s): %u pages, %.1f MB of PCL, %.2f s, %.0f pages/min, "
                    "Ghostscript CPU %.2f s, reader and driver CPU %.2f s\n",
                    processes, pcl.pages, static_cast<double>(pclBytes) / 1e6, took, pcl.pages * 60.0 / took,
                    childCpuSeconds() - cpuBefore, ownCpuSeconds() - ownStart);
    }

    std::printf("document: %d pages, A4, %u dpi, black1 (pbmraw)\n", pages, dpi);
    std::printf("isolated path: %u pages, %.1f MB of raster, %.2f s, %.0f pages/min, Ghostscript CPU %.2f s, "
                "reader CPU %.2f s\n",
                sink.pages, static_cast<double>(sink.bytes) / 1e6, isolated, sink.pages * 60.0 / isolated,
                isolatedCpu, readerCpu);
    std::printf("Ghostscript alone to /dev/null: %.2f s, CPU %.2f s\n", direct, directCpu);
    std::string clean = "rm -rf " + dir;
    // A failed removal of the temporary folder also makes the exit status 1.
    return std::system(clean.c_str()) == 0 ? 0 : 1;
}
