#ifndef VQ_PCL_RASTER_DRIVER_H
#define VQ_PCL_RASTER_DRIVER_H

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "pcl/PclLineEncoder.h"
#include "pcl/PclMedia.h"
#include "pcl/PclResult.h"

namespace VQ {
namespace SNMP_Printing {

// Where the printer's bytes go: true when all `size` bytes were taken. A
// false ends the job; the driver writes nothing more.
using PclSink = std::function<bool(const unsigned char* data, std::size_t size)>;

// One job's settings, fixed when it starts.
struct PclJobSettings {
    std::string jobName;               // from the client: sanitised (pcl/PjlJobName.h)
    int copies = 1;                    // 1 to 999
    bool printerCountsCopies = false;  // else the caller sends each copy's pages itself
    bool collate = true;               // the printer's copies collated (@PJL SET QTY) or not (COPIES)
    int resolution = 600;              // dots per inch, 300 or 600, both directions
    bool colour = false;               // 24-bit RGB pages; else 1-bit or 8-bit grey pages
    // A page's bytes are held until the page ends, so a job that stops
    // mid-page leaves no part of it at the printer; a page that needs more
    // than this is sent as it is made.
    std::size_t pageHoldBytes = 16u << 20;
};

enum class PclOrientation : int { Portrait = 0, Landscape = 1, ReversePortrait = 2, ReverseLandscape = 3 };
enum class PclDuplex : int { None = 0, LongEdge = 1, ShortEdge = 2 };

// A 16 x 16 threshold matrix for 8-bit grey lines, row by row: the pixel at
// (x, y) prints black when its value is at most matrix[(y % 16) * 16 + x % 16],
// as PAPPL's own dither arrays work (pappl_dither_t can be copied in as is).
using PclDitherMatrix = std::array<unsigned char, 256>;
// An ordered (Bayer) matrix with thresholds 0 to 254: white never prints.
const PclDitherMatrix& pclOrderedDither();

// One page's settings.
//
// Lines: 1 bit per pixel, the first pixel in the top bit, 1 = black (PWG's
// black_1, what PAPPL hands a driver that asks for it); 8 bits, 0 = black,
// 255 = white (PWG's sgray_8), dithered here with `dither`; or, in a colour
// job, 24 bits, red, green, blue, 0 = none of that light. Padding bits after
// the last pixel of a 1-bit line are ignored.
//
// The raster covers the sheet from its top left corner. For Portrait (what
// PAPPL and PWG raster give, the sheet upright) each line runs across the
// sheet's short edge; for Landscape along its long edge, and the printer
// turns it. PCL prints raster only inside its logical page, which lies about
// 1/4 inch inside the sheet's left and right edges (PclPageSize::logicalInset):
// the driver leaves out what lies outside it, so every pixel it sends prints
// where it lies on the sheet. A printer application therefore gives at least
// that margin on the left and right. What lies beyond the sheet (a raster
// wider or longer than the media) is cut off too.
struct PclPageSettings {
    unsigned width = 0;         // pixels per line
    unsigned height = 0;        // lines
    unsigned bitsPerPixel = 1;  // 1 or 8 (monochrome job), 24 (colour job)
    std::size_t bytesPerLine = 0;  // 0: the least that holds `width` pixels
    std::string mediaName;      // IPP media name; or the two dimensions below
    int mediaWidthHundredthsMm = 0;
    int mediaLengthHundredthsMm = 0;
    PclOrientation orientation = PclOrientation::Portrait;
    PclMediaSource source = PclMediaSource::Auto;
    PclDuplex duplex = PclDuplex::None;
    PclDitherMatrix dither = pclOrderedDither();
};

// Turns a job's raster pages into PCL 5 raster in a PJL job, for a printer
// reached through `sink`. Calls follow PAPPL's raster callbacks one to one:
//     rstartjob  -> PclRasterDriver driver(settings, sink); driver.startJob();
//     rstartpage -> driver.startPage(page);
//     rwriteline -> driver.writeLine(y, line, bytes);
//     rendpage   -> driver.endPage();  or driver.abortJob() once the job is cancelled
//     rendjob    -> driver.endJob();   or driver.abortJob() when the job failed
// Each returns a PclResult. A refused setting or call leaves the job as it
// was; once the sink has failed every call fails and nothing more is
// written. A driver destroyed with its job open aborts it, so the printer is
// never left inside a PJL job.
//
// The job: UEL, @PJL JOB NAME, the copies when the printer counts them,
// @PJL SET RESOLUTION, @PJL ENTER LANGUAGE=PCL, a PCL reset; each page with
// its setup, raster start, the compressed lines, raster end and a form feed;
// then a PCL reset, UEL, @PJL EOJ and UEL. Page size, tray, duplex and
// orientation are sent only when they change, since each of them starts a
// new sheet and would break a duplex pair.
//
// Monochrome pages are 1 bit per pixel PCL raster; colour pages are 24-bit
// device RGB by pixel (ESC * v 6 W, PCL 5c), which the printer halftones
// itself.
class PclRasterDriver {
public:
    PclRasterDriver(PclJobSettings settings, PclSink sink);
    ~PclRasterDriver();
    PclRasterDriver(const PclRasterDriver&) = delete;
    PclRasterDriver& operator=(const PclRasterDriver&) = delete;

    PclResult startJob();
    PclResult startPage(const PclPageSettings& page);
    // Line `y` (0 at the top) of the page, `size` bytes at `line`; rows come in
    // increasing order, rows left out are white.
    PclResult writeLine(unsigned y, const unsigned char* line, std::size_t size);
    PclResult endPage();
    PclResult endJob();
    // Ends the job whatever its state: a page not yet sent is dropped, one
    // already partly sent is closed (the printer ejects it), the PJL job is
    // ended. Does nothing once the job has ended or the sink has failed.
    PclResult abortJob();

private:
    enum class State { Idle, InJob, InPage, Ended, Failed };

    PclResult fail(PclResult::Code code, std::string message);
    PclResult checkPage(const PclPageSettings& page) const;
    void emitPageSetup(const PclPageSettings& page, int pageSizeCode);
    void emitRow(const unsigned char* row);
    void emitBlankRows();
    void emitJobEnd();
    // Appends to the held bytes; send() hands them to the sink.
    void put(const char* text);
    void put(const unsigned char* data, std::size_t size);
    void putCommand(const char* prefix, long value, char terminator);
    bool send();
    // Makes the logical-page row from a caller's line (cut, masked, dithered).
    const unsigned char* prepareRow(unsigned y, const unsigned char* line);

    PclJobSettings settings_;
    PclSink sink_;
    State state_ = State::Idle;
    std::string jobName_;

    // The page being made.
    PclPageSettings page_;
    unsigned skip_ = 0;          // pixels left of the logical page, left out
    unsigned visibleWidth_ = 0;  // pixels taken from each line
    unsigned rasterWidth_ = 0;   // pixels per row sent: visibleWidth_, at least 1
    unsigned rasterHeight_ = 0;  // rows
    std::size_t rowBytes_ = 0;
    std::size_t lineBytes_ = 0;  // what a caller's line must have at least
    std::size_t pixelBytes_ = 0; // bytes of a line that hold its pixels
    unsigned nextRow_ = 0;       // the printer's raster row
    unsigned pendingBlank_ = 0;  // white rows not yet skipped with a Y offset
    bool pageSent_ = false;      // part of the page already went to the sink
    PclCompression method_ = PclCompression::Unencoded;
    PclLineEncoder encoder_;
    std::vector<unsigned char> row_;
    std::vector<unsigned char> white_;

    // What the printer was last told, -1 before the first page.
    int pageSizeCode_ = -1;
    int orientation_ = -1;
    int source_ = -1;
    int duplex_ = -1;

    std::vector<unsigned char> out_;
};

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
