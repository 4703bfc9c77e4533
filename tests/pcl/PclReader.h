#ifndef VQ_TESTS_PCL_READER_H
#define VQ_TESTS_PCL_READER_H

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace VQ {
namespace SNMP_Printing {

// One page as a PCL 5 printer would build it from the driver's stream.
struct PclReadPage {
    // The printer's state when the page's raster started; -1: never set
    // since the last reset (the printer's own default).
    int pageSizeCode = -1;
    int orientation = -1;
    int mediaSource = -1;
    int duplex = -1;
    int resolution = 0;
    bool colour = false;  // 24-bit device RGB by pixel
    unsigned width = 0;   // pixels per row (ESC * r # S)
    unsigned height = 0;  // rows (ESC * r # T)
    std::size_t rowBytes = 0;
    // height rows of rowBytes bytes: rows never sent are 0 (white) in
    // monochrome, 0xFF (white) in colour.
    std::vector<unsigned char> bitmap;
    // The page-setup commands sent since the previous page, as "&l1S".
    std::vector<std::string> setupCommands;
    bool formFeed = false;  // ended by a form feed, not by a reset
};

// What a PJL-wrapped PCL job holds, read the way a printer reads it.
struct PclReadJob {
    std::string jobName;             // from @PJL JOB NAME
    std::optional<int> quantity;     // @PJL SET QTY
    std::optional<int> copies;       // @PJL SET COPIES
    std::optional<int> pjlResolution;
    std::vector<PclReadPage> pages;
    std::string endName;             // from @PJL EOJ NAME
    bool closed = false;             // EOJ, then the last UEL, then nothing
    std::array<unsigned long, 4> rowsByMethod{};  // rows sent by compression method 0 to 3
    unsigned long yOffsets = 0;
    // Delta rows against a seed that raster start or a Y offset cleared:
    // printers differ there, so the driver sends none.
    unsigned long deltaRowsOnClearedSeed = 0;
};

// Reads `data` as the raster driver writes it: UEL, PJL lines (@PJL, JOB
// NAME, SET QTY/COPIES/RESOLUTION, ENTER LANGUAGE=PCL), PCL (reset, page
// size, orientation, media source, duplex, top margin, cursor, raster
// resolution, configure image data, raster width/height/start/end,
// compression methods 0 to 3 with delta row's seed row, Y offset, form feed),
// then UEL, @PJL EOJ NAME and UEL. Anything else, anything a printer would
// have to guess at (a row longer than the raster, a short colour row,
// run-length or TIFF colour rows, a page command between a page's rows) is an error in `error`; the job is then
// what was read up to there.
PclReadJob readPcl(const std::vector<unsigned char>& data, std::string& error);

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
