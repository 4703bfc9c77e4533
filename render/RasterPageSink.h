#ifndef VQ_RASTER_PAGE_SINK_H
#define VQ_RASTER_PAGE_SINK_H

#include <cstddef>
#include <cstdint>

namespace VQ {
namespace SNMP_Printing {

// The pixel forms a document is rendered in, named after the PWG raster
// types a driver takes them as.
enum class RasterColour {
    black1,  // 1 bit per pixel, 1 is black, 8 pixels a byte, most significant bit first
    sgray8,  // 8 bits per pixel, 0 is black, 255 white
    srgb8,   // 24 bits per pixel, red, green, blue
};

// One rendered page's shape. Lines are `bytesPerLine` bytes each; the last
// byte of a black1 line is padded with 0 bits.
struct RasterPageHeader {
    unsigned pageNumber = 0;  // 1 for the first page
    uint32_t width = 0;       // pixels
    uint32_t height = 0;      // lines
    uint32_t bytesPerLine = 0;
    unsigned resolution = 0;  // pixels per inch, both directions
    RasterColour colour = RasterColour::black1;
};

// Where rendered pages go, page by page and line by line: a raster driver.
// Each call that returns false stops the rendering (the job was cancelled,
// the printer went away); the renderer then ends the interpreter and reports
// RenderStatus::Kind::stopped.
//     class ToPrinter : public RasterPageSink { ... };
//     ToPrinter sink(driver);
//     RenderStatus status = renderer.render(document, sink);
class RasterPageSink {
public:
    virtual ~RasterPageSink() = default;
    virtual bool startPage(const RasterPageHeader& header) = 0;
    // `line` holds header.bytesPerLine bytes; lines come top to bottom.
    virtual bool writeLine(const unsigned char* line, std::size_t bytes) = 0;
    virtual bool endPage() = 0;
    // Asked while the interpreter works between lines (about ten times a
    // second): true stops the rendering, as a false return does.
    virtual bool stopRequested() { return false; }
};

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
