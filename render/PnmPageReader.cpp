/*
 * Turns a PNM byte stream, cut into pieces anywhere, into startPage, writeLine and endPage calls
 * on a sink. Both feed methods run take, which alternates between two phases: header bytes gather
 * in header_ until headerComplete can read them whole, check them against the limits and size
 * line_; then lines go out until the page's height is reached and the next header begins. A
 * failure sets a third, final state, with its status kept in failure_. The caller ends with
 * finish, which tells a stream that ended between pages from one cut inside a page.
 */
#include "render/PnmPageReader.h"

#include <algorithm>
#include <cstring>

namespace VQ {
namespace SNMP_Printing {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

char magicFor(RasterColour colour) {
    switch (colour) {
    case RasterColour::black1: return '4';
    case RasterColour::sgray8: return '5';
    case RasterColour::srgb8: return '6';
    }
    return '?';
}

// Computed in 64 bits so that width * 3 cannot wrap. A black1 line is rounded up to whole bytes:
// width 5100 gives (5100 + 7) / 8 = 638, the last byte holding 4 pixels and 4 bits of padding.
uint64_t bytesPerLine(RasterColour colour, uint32_t width) {
    switch (colour) {
    case RasterColour::black1: return (static_cast<uint64_t>(width) + 7) / 8;
    case RasterColour::sgray8: return width;
    case RasterColour::srgb8: return static_cast<uint64_t>(width) * 3;
    }
    return 0;
}

// Nine digits at most: a page dimension past that is refused by the limits
// anyway, and the value fits 32 bits unchecked.
const std::size_t kMaxDigits = 9;

const char kMalformed[] = "The document could not be rendered: the interpreter's output is malformed";

}  // namespace

PnmPageReader::PnmPageReader(RasterColour colour, unsigned resolution, const Limits& limits, RasterPageSink& sink)
    : colour_(colour), resolution_(resolution), limits_(limits), sink_(sink) {}

// The status is kept so that take and finish can return it again. headerComplete ignores the value
// returned here, because take looks at state_ after it.
RenderStatus PnmPageReader::fail(RenderStatus::Kind kind, const std::string& message) {
    state_ = State::failed;
    failure_ = RenderStatus::failure(kind, message);
    return failure_;
}

RenderStatus PnmPageReader::stopped() {
    return fail(RenderStatus::Kind::stopped, "The rendering was stopped");
}

// Parses header_ from its start again for each byte added, which stays cheap because the length is
// capped. It reads header_[0], so take appends a byte before each call. With black1, "P4 5100
// 6600" returns false until one more whitespace byte proves that the height has ended.
bool PnmPageReader::headerComplete() {
    if (header_.size() > kMaxHeaderBytes) {
        fail(RenderStatus::Kind::failed, kMalformed);
        return false;
    }
    if (header_[0] != 'P' || (header_.size() >= 2 && header_[1] != magicFor(colour_))) {
        fail(RenderStatus::Kind::failed, kMalformed);
        return false;
    }
    const int wanted = colour_ == RasterColour::black1 ? 2 : 3;  // width, height[, maxval]
    uint32_t values[3] = {0, 0, 0};
    std::size_t at = 2;
    for (int n = 0; n < wanted; ++n) {
        // Whitespace and comments before each number.
        for (;;) {
            if (at >= header_.size()) return false;
            if (isSpace(header_[at])) {
                ++at;
            } else if (header_[at] == '#') {
                const std::size_t end = header_.find('\n', at);
                if (end == std::string::npos) return false;
                at = end + 1;
            } else {
                break;
            }
        }
        // The magic needs whitespace after it.
        if (n == 0 && at == 2) {
            fail(RenderStatus::Kind::failed, kMalformed);
            return false;
        }
        // The scan stops at a tenth digit, so 1234567890 is refused when its 0 arrives, without
        // waiting for the number to end.
        const std::size_t start = at;
        while (at < header_.size() && isDigit(header_[at]) && at - start <= kMaxDigits) ++at;
        if (at - start > kMaxDigits) {
            fail(RenderStatus::Kind::overLimit, "The document's page is larger than the page limit");
            return false;
        }
        if (at >= header_.size()) return false;  // the number, or the space after it, is yet to come
        if (at == start || !isSpace(header_[at])) {
            fail(RenderStatus::Kind::failed, kMalformed);
            return false;
        }
        for (std::size_t i = start; i < at; ++i) values[n] = values[n] * 10 + static_cast<uint32_t>(header_[i] - '0');
        ++at;  // the one whitespace byte after the number; after the last it ends the header
    }
    if (at != header_.size()) {  // bytes past the header are never added here
        fail(RenderStatus::Kind::failed, kMalformed);
        return false;
    }
    const uint32_t width = values[0];
    const uint32_t height = values[1];
    // A maxval of 255 means one byte per sample, which bytesPerLine counts on; PNM uses two bytes
    // for larger values.
    if (width == 0 || height == 0 || (wanted == 3 && values[2] != 255)) {
        fail(RenderStatus::Kind::failed, kMalformed);
        return false;
    }
    const unsigned number = pagesDone_ + 1;
    if (number > limits_.maxPages) {
        fail(RenderStatus::Kind::overLimit,
             "The document has more than " + std::to_string(limits_.maxPages) + " pages, the most a job may have");
        return false;
    }
    if (width > limits_.maxWidth || height > limits_.maxHeight) {
        fail(RenderStatus::Kind::overLimit,
             "Page " + std::to_string(number) + " of the document is " + std::to_string(width) + " by " +
                 std::to_string(height) + " pixels at " + std::to_string(resolution_) +
                 " dpi, larger than the page limit of " + std::to_string(limits_.maxWidth) + " by " +
                 std::to_string(limits_.maxHeight));
        return false;
    }
    const uint64_t lineBytes = bytesPerLine(colour_, width);
    // Nine digits bound both factors: at worst 2999999997 * 999999999, about 3 * 10^18, which fits
    // 64 bits. The line's size also fits the 32 bits it is stored in below.
    const uint64_t pageBytes = lineBytes * height;
    if (outputBytes_ + pageBytes > limits_.maxOutputBytes) {
        fail(RenderStatus::Kind::overLimit, "The document's pages come to more than " +
                                                std::to_string(limits_.maxOutputBytes >> 20) +
                                                " MB of raster, the most a job may have");
        return false;
    }
    // The whole page is charged before its first line arrives, so a page that would cross the
    // limit never reaches startPage.
    outputBytes_ += pageBytes;
    page_ = RasterPageHeader();
    page_.pageNumber = number;
    page_.width = width;
    page_.height = height;
    page_.bytesPerLine = static_cast<uint32_t>(lineBytes);
    page_.resolution = resolution_;
    page_.colour = colour_;
    line_.assign(static_cast<std::size_t>(lineBytes), 0);
    lineFill_ = 0;
    linesDone_ = 0;
    // Set before startPage, so that a refusal there can replace it with failed.
    state_ = State::lines;
    if (!sink_.startPage(page_)) {
        stopped();
        return false;
    }
    return true;
}

RenderStatus PnmPageReader::feed(const unsigned char* data, std::size_t size) {
    std::size_t taken = 0;
    return take(data, size, false, taken);
}

RenderStatus PnmPageReader::feedToPageEnd(const unsigned char* data, std::size_t size, std::size_t& taken) {
    return take(data, size, true, taken);
}

RenderStatus PnmPageReader::take(const unsigned char* data, std::size_t size, bool toPageEnd, std::size_t& taken) {
    std::size_t at = 0;
    while (at < size && state_ != State::failed) {
        if (state_ == State::header) {
            // Header bytes are taken singly because the header's end is only known once parsed;
            // the byte after it already belongs to the first line.
            header_ += static_cast<char>(data[at++]);
            if (headerComplete()) header_.clear();
            continue;
        }
        const std::size_t lineBytes = line_.size();
        const unsigned char* whole = nullptr;
        if (lineFill_ == 0 && size - at >= lineBytes) {
            whole = data + at;  // a whole line in the caller's buffer goes out without a copy
            at += lineBytes;
        } else {
            // With lines of 638 bytes and a buffer of 1000, the first line goes out directly, the
            // remaining 362 bytes are kept here, and the next call supplies the missing 276. The
            // sink must not keep the pointer, since line_ is filled again.
            const std::size_t take = std::min(lineBytes - lineFill_, size - at);
            std::memcpy(line_.data() + lineFill_, data + at, take);
            lineFill_ += take;
            at += take;
            if (lineFill_ < lineBytes) break;
            whole = line_.data();
            lineFill_ = 0;
        }
        if (!sink_.writeLine(whole, lineBytes)) return stopped();
        // The page counts as done and the state moves on before endPage is called, so a false
        // return there still leaves the page in pagesDone_.
        if (++linesDone_ == page_.height) {
            ++pagesDone_;
            state_ = State::header;
            if (!sink_.endPage()) return stopped();
            if (toPageEnd) break;
        }
    }
    taken = at;
    return state_ == State::failed ? failure_ : RenderStatus::success();
}

// Bytes left in header_ mean that another page had begun. A stream without a single byte succeeds,
// with pagesDone() at 0.
RenderStatus PnmPageReader::finish() {
    if (state_ == State::failed) return failure_;
    if (state_ == State::lines || !header_.empty())
        return fail(RenderStatus::Kind::failed,
                    "The document could not be rendered: the interpreter stopped in the middle of page " +
                        std::to_string(pagesDone_ + 1));
    return RenderStatus::success();
}

}  // namespace SNMP_Printing
}  // namespace VQ
