// Feeds arbitrary bytes to the reader of Ghostscript's PNM output, as a
// hostile document could make the interpreter write them, and checks what
// reaches the driver: every page within the limits and of the form asked,
// every line exactly a line of its page, no more lines than the page has,
// and nothing after a failure.
//
// The first input byte picks the form (black1, sgray8, srgb8) and the size
// of the pieces the rest arrives in (a pipe's reads come in any size).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "render/PnmPageReader.h"

using namespace VQ::SNMP_Printing;

namespace {

class CheckingSink : public RasterPageSink {
public:
    CheckingSink(RasterColour colour, const PnmPageReader::Limits& limits) : colour_(colour), limits_(limits) {}
    bool startPage(const RasterPageHeader& header) override {
        if (inPage_ || header.width == 0 || header.height == 0 || header.width > limits_.maxWidth ||
            header.height > limits_.maxHeight || header.colour != colour_ || header.pageNumber != pages_ + 1 ||
            header.pageNumber > limits_.maxPages)
            std::abort();
        const uint64_t expected = colour_ == RasterColour::black1   ? (header.width + 7u) / 8u
                                  : colour_ == RasterColour::sgray8 ? header.width
                                                                    : header.width * 3ull;
        if (header.bytesPerLine != expected) std::abort();
        header_ = header;
        lines_ = 0;
        inPage_ = true;
        return true;
    }
    bool writeLine(const unsigned char* line, std::size_t bytes) override {
        if (!inPage_ || line == nullptr || bytes != header_.bytesPerLine || ++lines_ > header_.height) std::abort();
        total_ += bytes;
        if (total_ > limits_.maxOutputBytes) std::abort();
        return true;
    }
    bool endPage() override {
        if (!inPage_ || lines_ != header_.height) std::abort();
        inPage_ = false;
        ++pages_;
        return true;
    }

private:
    const RasterColour colour_;
    const PnmPageReader::Limits limits_;
    RasterPageHeader header_;
    uint32_t lines_ = 0;
    unsigned pages_ = 0;
    uint64_t total_ = 0;
    bool inPage_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const RasterColour colours[] = {RasterColour::black1, RasterColour::sgray8, RasterColour::srgb8};
    const RasterColour colour = colours[(data[0] & 3) % 3];
    const std::size_t piece = 1 + (data[0] >> 2);
    PnmPageReader::Limits limits;
    limits.maxWidth = 64;
    limits.maxHeight = 64;
    limits.maxPages = 4;
    limits.maxOutputBytes = 20000;
    CheckingSink sink(colour, limits);
    PnmPageReader reader(colour, 300, limits, sink);
    bool failed = false;
    for (std::size_t at = 1; at < size; at += piece) {
        const std::size_t n = size - at < piece ? size - at : piece;
        const RenderStatus status = reader.feed(data + at, n);
        if (failed && status.ok()) std::abort();  // a failure is final
        if (!status.ok()) {
            failed = true;
            if (status.message().empty()) std::abort();
        }
    }
    const RenderStatus end = reader.finish();
    if (failed && end.ok()) std::abort();
    return 0;
}
