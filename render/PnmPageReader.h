#ifndef VQ_PNM_PAGE_READER_H
#define VQ_PNM_PAGE_READER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "render/RasterPageSink.h"
#include "render/RenderStatus.h"

namespace VQ {
namespace SNMP_Printing {

// Reads Ghostscript's binary PNM output (pbmraw, pgmraw or ppmraw: one
// "P4|P5|P6 width height [255]" header per page, then the page's lines) as
// it arrives and hands each page to a sink, line by line. The stream comes
// from an interpreter fed a hostile document, so every header value is
// bounded before it sizes anything: the header's length, the digits of each
// number, the page's width and height, the number of pages and the bytes in
// all; the form must be the one asked for.
//     PnmPageReader reader(RasterColour::black1, 600, limits, sink);
//     while (n = read(fd, buf, sizeof buf)) if (!(status = reader.feed(buf, n)).ok()) break;
//     status = reader.finish();
class PnmPageReader {
public:
    struct Limits {
        uint32_t maxWidth = 20000;        // pixels
        uint32_t maxHeight = 40000;       // lines
        unsigned maxPages = 10000;
        uint64_t maxOutputBytes = 64ull << 30;
    };
    // The longest header taken, comments included (Ghostscript writes one comment).
    static constexpr std::size_t kMaxHeaderBytes = 256;

    PnmPageReader(RasterColour colour, unsigned resolution, const Limits& limits, RasterPageSink& sink);

    // Takes the next bytes of the stream. A failure is final: later calls
    // return it again and hand nothing more to the sink.
    RenderStatus feed(const unsigned char* data, std::size_t size);
    // As feed, but stops right after a page has ended, so the caller can
    // hand the sink another stream's page next; `taken` says how many of
    // the bytes were used (all of them when no page ended).
    RenderStatus feedToPageEnd(const unsigned char* data, std::size_t size, std::size_t& taken);
    // The stream ended: a page cut short is a failure.
    RenderStatus finish();

    unsigned pagesDone() const { return pagesDone_; }
    // Whether a page is under way (its header read, not all its lines).
    bool insidePage() const { return state_ == State::lines; }

private:
    enum class State { header, lines, failed };
    // Parses the header gathered so far: true once it is whole (the page
    // then starts), false while more bytes are needed; a failure sets state_.
    bool headerComplete();
    RenderStatus fail(RenderStatus::Kind kind, const std::string& message);
    RenderStatus stopped();
    RenderStatus take(const unsigned char* data, std::size_t size, bool toPageEnd, std::size_t& taken);

    const RasterColour colour_;
    const unsigned resolution_;
    const Limits limits_;
    RasterPageSink& sink_;

    State state_ = State::header;
    RenderStatus failure_;
    std::string header_;
    RasterPageHeader page_;
    std::vector<unsigned char> line_;
    std::size_t lineFill_ = 0;
    uint32_t linesDone_ = 0;
    unsigned pagesDone_ = 0;
    uint64_t outputBytes_ = 0;
};

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
