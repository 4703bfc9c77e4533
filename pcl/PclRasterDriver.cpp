/*
 * Turns pages of raster lines into a PCL job wrapped in PJL and hands the bytes to a sink. The
 * calls run startJob(), then startPage(), writeLine() with rising row numbers and endPage() for
 * each page, then endJob(); state_ rejects other orders. A line is cut to the printable width and,
 * if grey, dithered by prepareRow(), then compressed by encoder_ and gathered in out_ until send()
 * passes it on. method_, pendingBlank_ and the encoder's seed follow what the printer will have
 * decoded, so they must change together with the commands put. Once the sink refuses data, the job
 * stays failed and sends nothing more.
 */
#include "pcl/PclRasterDriver.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <utility>

#include "pcl/PjlJobName.h"

namespace VQ {
namespace SNMP_Printing {
namespace {

// A word's bytes in the order a raster line holds them, most significant first.
inline uint64_t bigEndian(uint64_t word) {
    // The swap is its own inverse, so the same call converts a word before the shift and back
    // after it.
    return __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? __builtin_bswap64(word) : word;
}

// A white monochrome row, checked eight bytes a step.
bool allZero(const unsigned char* row, std::size_t size) {
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, row + i, sizeof word);
        if (word != 0) return false;
    }
    for (; i < size; ++i)
        if (row[i] != 0) return false;
    return true;
}

const char kUel[] = "\x1B%-12345X";
// Split in two because E is a hex digit: in one literal the escape would take it in as well.
const char kReset[] = "\x1B" "E";
// PCL's limit for one transfer's byte count.
constexpr std::size_t kMaxRowBytes = 32767;
constexpr unsigned kMaxPixels = 65535;

PclDitherMatrix makeOrderedDither() {
    PclDitherMatrix matrix{};
    for (unsigned y = 0; y < 16; ++y) {
        for (unsigned x = 0; x < 16; ++x) {
            // The Bayer index: bits of x ^ y and y interleaved, most significant first.
            unsigned index = 0;
            const unsigned xy = x ^ y;
            for (int bit = 3; bit >= 0; --bit) {
                index = (index << 2) | (((xy >> bit) & 1u) << 1) | ((y >> bit) & 1u);
            }
            // Scales 0 to 255 down to 0 to 254 (255 * 255 / 256 = 254), so a white pixel of 255
            // lies above every threshold and stays unprinted.
            matrix[y * 16 + x] = static_cast<unsigned char>(index * 255 / 256);
        }
    }
    return matrix;
}

// Rounds down to whole dots: 21000 at 300 dpi is 2480.3, so 2480.
unsigned pixels(int hundredthsMm, int dpi) {
    return static_cast<unsigned>(static_cast<long long>(hundredthsMm) * dpi / 2540);
}

}  // namespace

const PclDitherMatrix& pclOrderedDither() {
    static const PclDitherMatrix matrix = makeOrderedDither();
    return matrix;
}

// The name is read from settings_ because the parameter has been moved from by then; settings_
// must therefore stay declared before jobName_.
PclRasterDriver::PclRasterDriver(PclJobSettings settings, PclSink sink)
    : settings_(std::move(settings)), sink_(std::move(sink)), jobName_(pjlJobName(settings_.jobName)) {}

// Ends a job left open, so the sink is called from here and whatever it uses must still be alive.
PclRasterDriver::~PclRasterDriver() {
    if (state_ != State::InJob && state_ != State::InPage) return;
    try {
        abortJob();
    } catch (...) {
        // A sink that throws while the job is torn down has nowhere to report
        // to; the printer then ends the PJL job at its own timeout.
    }
}

PclResult PclRasterDriver::fail(PclResult::Code code, std::string message) {
    state_ = State::Failed;
    out_.clear();
    return PclResult::failure(code, std::move(message));
}

void PclRasterDriver::put(const char* text) { put(reinterpret_cast<const unsigned char*>(text), std::strlen(text)); }

void PclRasterDriver::put(const unsigned char* data, std::size_t size) { out_.insert(out_.end(), data, data + size); }

// Prefix and digits must fit in 31 bytes, with the last one kept for the terminator. The longest
// prefix used is "@PJL SET RESOLUTION=", 20 bytes, followed by three digits.
void PclRasterDriver::putCommand(const char* prefix, long value, char terminator) {
    char text[32];
    std::size_t used = std::strlen(prefix);
    std::memcpy(text, prefix, used);
    const auto written = std::to_chars(text + used, text + sizeof text - 1, value);
    used = static_cast<std::size_t>(written.ptr - text);
    text[used++] = terminator;
    put(reinterpret_cast<const unsigned char*>(text), used);
}

// An empty buffer counts as taken without a call to the sink. Refused bytes are dropped, not kept
// for another try.
bool PclRasterDriver::send() {
    if (out_.empty()) return true;
    const bool taken = sink_(out_.data(), out_.size());
    out_.clear();
    if (!taken) state_ = State::Failed;
    return taken;
}

PclResult PclRasterDriver::startJob() {
    if (state_ != State::Idle) return PclResult::failure(PclResult::Code::InvalidCall, "The job has already started.");
    if (settings_.resolution != 300 && settings_.resolution != 600) {
        return PclResult::failure(PclResult::Code::InvalidSettings,
                                  "Unsupported resolution " + std::to_string(settings_.resolution) + " dpi.");
    }
    if (settings_.copies < 1 || settings_.copies > 999) {
        return PclResult::failure(PclResult::Code::InvalidSettings,
                                  "Unsupported number of copies " + std::to_string(settings_.copies) + ".");
    }
    put(kUel);
    put("@PJL\r\n@PJL JOB NAME=\"");
    put(jobName_.c_str());
    put("\"\r\n");
    // QTY asks for collated sets, COPIES for repeats of each page. Without printerCountsCopies the
    // count is checked but not sent, and the driver repeats no pages itself.
    if (settings_.printerCountsCopies && settings_.copies > 1) {
        putCommand(settings_.collate ? "@PJL SET QTY=" : "@PJL SET COPIES=", settings_.copies, '\r');
        put("\n");
    }
    putCommand("@PJL SET RESOLUTION=", settings_.resolution, '\r');
    put("\n@PJL ENTER LANGUAGE=PCL\r\n");
    put(kReset);
    // Set before send(), so that if the sink throws, the destructor still finds an open job to
    // end.
    state_ = State::InJob;
    if (!send()) return fail(PclResult::Code::OutputFailed, "The printer did not take the job's start.");
    return PclResult::success();
}

PclResult PclRasterDriver::checkPage(const PclPageSettings& page) const {
    const auto invalid = [](const std::string& what) {
        return PclResult::failure(PclResult::Code::InvalidSettings, what);
    };
    if (page.width == 0 || page.height == 0 || page.width > kMaxPixels || page.height > kMaxPixels) {
        return invalid("Unsupported page of " + std::to_string(page.width) + " x " + std::to_string(page.height) +
                       " pixels.");
    }
    const bool bitsFit = settings_.colour ? page.bitsPerPixel == 24
                                          : (page.bitsPerPixel == 1 || page.bitsPerPixel == 8);
    if (!bitsFit) {
        return invalid(std::to_string(page.bitsPerPixel) + " bits per pixel in a " +
                       (settings_.colour ? "colour" : "monochrome") + " job.");
    }
    // Rounded up to whole bytes: 2550 pixels of one bit need 319. A bytesPerLine of 0 stands for
    // lines without padding.
    const std::size_t least = (static_cast<std::size_t>(page.width) * page.bitsPerPixel + 7) / 8;
    if (page.bytesPerLine != 0 && page.bytesPerLine < least) {
        return invalid("Lines of " + std::to_string(page.bytesPerLine) + " bytes are too short for " +
                       std::to_string(page.width) + " pixels.");
    }
    if (!pclPageSizeFor(page.mediaName, page.mediaWidthHundredthsMm, page.mediaLengthHundredthsMm)) {
        return invalid("No PCL page size for the media \"" + page.mediaName.substr(0, 64) + "\" (" +
                       std::to_string(page.mediaWidthHundredthsMm) + " x " +
                       std::to_string(page.mediaLengthHundredthsMm) + ").");
    }
    return PclResult::success();
}

PclResult PclRasterDriver::startPage(const PclPageSettings& page) {
    if (state_ == State::Failed) return PclResult::failure(PclResult::Code::OutputFailed, "The job has failed.");
    if (state_ == State::InPage) {
        return PclResult::failure(PclResult::Code::InvalidCall, "A page before the one before it ended.");
    }
    if (state_ != State::InJob) return PclResult::failure(PclResult::Code::InvalidCall, "A page outside a job.");
    const PclResult checked = checkPage(page);
    if (!checked.ok()) return checked;

    // Can be dereferenced because checkPage() has just found a size for the same arguments.
    const PclPageSize size = *pclPageSizeFor(page.mediaName, page.mediaWidthHundredthsMm, page.mediaLengthHundredthsMm);
    const bool landscape =
        page.orientation == PclOrientation::Landscape || page.orientation == PclOrientation::ReverseLandscape;
    const unsigned sheetWidth =
        pixels(landscape ? size.lengthHundredthsMm : size.widthHundredthsMm, settings_.resolution);
    const unsigned sheetHeight =
        pixels(landscape ? size.widthHundredthsMm : size.lengthHundredthsMm, settings_.resolution);
    skip_ = size.logicalInset(landscape, settings_.resolution);
    const unsigned logicalWidth = sheetWidth - 2 * skip_;
    // The page's raster starts at the sheet's left edge, so its first skip_ pixels lie outside the
    // logical page and are dropped. Letter upright at 300 dpi: a sheet of 2550 dots less 2 * 75
    // leaves 2400, and a line of 2550 pixels gives min(2475, 2400) = 2400.
    visibleWidth_ = page.width > skip_ ? std::min(page.width - skip_, logicalWidth) : 0;
    // A raster that lies wholly in the margin still makes its (blank) page.
    rasterWidth_ = std::max(visibleWidth_, 1u);
    rasterHeight_ = std::min(page.height, sheetHeight);
    rowBytes_ = settings_.colour ? static_cast<std::size_t>(rasterWidth_) * 3 : (rasterWidth_ + 7) / 8;
    // Checked before anything is put, so the job stays open for another page. In colour the widest
    // raster is 10922 pixels, 32766 bytes.
    if (rowBytes_ > kMaxRowBytes) {
        return PclResult::failure(PclResult::Code::InvalidSettings, "Lines too long for PCL raster.");
    }
    // pixelBytes_ covers the pixels alone and lineBytes_ the padding too: the first bounds what
    // prepareRow() shifts in, the second is what a caller must supply.
    pixelBytes_ = (static_cast<std::size_t>(page.width) * page.bitsPerPixel + 7) / 8;
    lineBytes_ = page.bytesPerLine != 0 ? page.bytesPerLine : pixelBytes_;

    page_ = page;
    nextRow_ = 0;
    pendingBlank_ = 0;
    pageSent_ = false;
    row_.assign(rowBytes_, 0);
    if (settings_.colour) white_.assign(rowBytes_, 0xFF);
    encoder_.reset(rowBytes_, !settings_.colour);
    emitPageSetup(page, size.code);
    state_ = State::InPage;
    return PclResult::success();
}

void PclRasterDriver::emitPageSetup(const PclPageSettings& page, int pageSizeCode) {
    const int duplex = static_cast<int>(page.duplex);
    const int source = static_cast<int>(page.source);
    const int orientation = static_cast<int>(page.orientation);
    // Only settings that differ from the previous page's are sent. The top margin follows them
    // because PCL puts the margins back to their defaults when page size or orientation changes.
    if (duplex != duplex_) putCommand("\x1B&l", duplex, 'S');
    if (pageSizeCode != pageSizeCode_) putCommand("\x1B&l", pageSizeCode, 'A');
    if (source != source_) putCommand("\x1B&l", source, 'H');
    if (orientation != orientation_) putCommand("\x1B&l", orientation, 'O');
    duplex_ = duplex;
    pageSizeCode_ = pageSizeCode;
    source_ = source;
    orientation_ = orientation;

    // Top margin 0 and the cursor at the logical page's origin, where the
    // raster starts.
    put("\x1B&l0E\x1B*p0x0Y");
    putCommand("\x1B*t", settings_.resolution, 'R');
    if (settings_.colour) {
        // Configure image data: device RGB, direct by pixel, 8 bits per primary.
        static const unsigned char kDirectRgb[] = {0, 3, 0, 8, 8, 8};
        // The 6 is the byte count of kDirectRgb; the two must change together.
        put("\x1B*v6W");
        put(kDirectRgb, sizeof kDirectRgb);
    }
    // Lower-case letters keep one escape sequence open until the final capital: a full Letter page
    // at 300 dpi gives ESC*r2400s3300t1A.
    putCommand("\x1B*r", rasterWidth_, 's');
    putCommand("", rasterHeight_, 't');
    put("1A");
    method_ = PclCompression::Unencoded;
}

const unsigned char* PclRasterDriver::prepareRow(unsigned y, const unsigned char* line) {
    unsigned char* row = row_.data();
    switch (page_.bitsPerPixel) {
    case 1: {
        // Pixels from skip_ on, moved to the row's first bit.
        const std::size_t used = (visibleWidth_ + 7) / 8;
        const unsigned char* from = line + skip_ / 8;
        // A line narrower than the inset may have fewer than skip_ / 8 bytes, and the unsigned
        // subtraction would wrap; with nothing visible it is skipped.
        const std::size_t available = visibleWidth_ == 0 ? 0 : pixelBytes_ - skip_ / 8;
        const unsigned shift = skip_ % 8;
        if (shift == 0) {
            std::memcpy(row, from, used);
        } else {
            std::size_t i = 0;
            // Eight bytes a step where the line has the byte after them too.
            for (; i + 9 <= used && i + 9 <= available; i += 8) {
                uint64_t word;
                std::memcpy(&word, from + i, sizeof word);
                // With the first pixel as the top bit, one shift carries bits across byte borders.
                // A4 upright at 300 dpi skips 71 pixels: 8 whole bytes and a shift of 7, the low
                // bits coming from the ninth byte.
                word = bigEndian(word);
                word = (word << shift) | (from[i + 8] >> (8 - shift));
                word = bigEndian(word);
                std::memcpy(row + i, &word, sizeof word);
            }
            for (; i < used; ++i) {
                const unsigned next = i + 1 < available ? from[i + 1] : 0;
                row[i] = static_cast<unsigned char>((from[i] << shift) | (next >> (8 - shift)));
            }
        }
        std::memset(row + used, 0, rowBytes_ - used);
        // Clears pixels beyond the visible width, which would print and hide a blank row from
        // allZero(). For 2338 pixels, 2 bits of the last byte count, so the mask is 0xC0. A width
        // of 0 skips this, as there is no last byte.
        if (visibleWidth_ % 8 != 0) row[used - 1] &= static_cast<unsigned char>(0xFF << (8 - visibleWidth_ % 8));
        break;
    }
    case 8: {
        std::memset(row, 0, rowBytes_);
        const unsigned char* thresholds = page_.dither.data() + (y % 16) * 16;
        for (unsigned x = 0; x < visibleWidth_; ++x) {
            const unsigned source = x + skip_;
            // The threshold's column comes from the source pixel, so the pattern is fixed to the
            // page and not to the inset. A pixel of 0 prints at any threshold.
            if (line[source] <= thresholds[source % 16]) row[x / 8] |= static_cast<unsigned char>(0x80u >> (x % 8));
        }
        break;
    }
    default:
        std::memcpy(row, line + static_cast<std::size_t>(skip_) * 3, static_cast<std::size_t>(visibleWidth_) * 3);
        std::memset(row + static_cast<std::size_t>(visibleWidth_) * 3, 0xFF,
                    rowBytes_ - static_cast<std::size_t>(visibleWidth_) * 3);
        break;
    }
    return row;
}

// Must come before the next row's data, or that row would print too high. The offset also changes
// the printer's seed row, so the encoder may not build a delta on the old one.
void PclRasterDriver::emitBlankRows() {
    if (pendingBlank_ == 0) return;
    putCommand("\x1B*b", pendingBlank_, 'Y');
    pendingBlank_ = 0;
    encoder_.forgetSeed();
}

// A change of method shares the transfer's sequence, as in ESC*b3m12W, against ESC*b12W without
// one. The data is copied into out_ at once, since it may point into row_ or the encoder's
// buffers, which the next row overwrites.
void PclRasterDriver::emitRow(const unsigned char* row) {
    const PclLineEncoder::Encoded encoded = encoder_.encode(row, method_);
    if (encoded.method != method_) {
        putCommand("\x1B*b", static_cast<long>(encoded.method), 'm');
        putCommand("", static_cast<long>(encoded.size), 'W');
        method_ = encoded.method;
    } else {
        putCommand("\x1B*b", static_cast<long>(encoded.size), 'W');
    }
    put(encoded.data, encoded.size);
}

PclResult PclRasterDriver::writeLine(unsigned y, const unsigned char* line, std::size_t size) {
    if (state_ == State::Failed) return PclResult::failure(PclResult::Code::OutputFailed, "The job has failed.");
    if (state_ != State::InPage) return PclResult::failure(PclResult::Code::InvalidCall, "A line outside a page.");
    if (y >= page_.height || y < nextRow_) {
        return PclResult::failure(PclResult::Code::InvalidCall, "Line " + std::to_string(y) + " out of order.");
    }
    if (line == nullptr || size < lineBytes_) {
        return PclResult::failure(PclResult::Code::InvalidCall, "Line " + std::to_string(y) + " is too short.");
    }
    // Rows below the sheet are accepted and dropped, but still move nextRow_ so that the order is
    // checked.
    if (y >= rasterHeight_) {
        nextRow_ = y + 1;
        return PclResult::success();  // below the sheet
    }
    // Rows the caller left out are white. After rows 0 to 9, a call with y = 12 adds 2 to
    // pendingBlank_ in monochrome; in colour it sends two white rows, the second as an empty delta
    // row.
    if (settings_.colour) {
        for (; nextRow_ < y; ++nextRow_) emitRow(white_.data());
    } else {
        pendingBlank_ += y - nextRow_;
    }
    nextRow_ = y + 1;

    const unsigned char* row = prepareRow(y, line);
    const bool blank = !settings_.colour && allZero(row, rowBytes_);
    if (blank) {
        ++pendingBlank_;
    } else {
        emitBlankRows();
        emitRow(row);
    }
    // Up to this size a page is held back so that abortJob() can still drop it. pageSent_ is set
    // before the call, since a sink that throws may already have passed on part of the page.
    if (out_.size() >= settings_.pageHoldBytes) {
        pageSent_ = true;
        if (!send()) return fail(PclResult::Code::OutputFailed, "The printer did not take the page.");
    }
    return PclResult::success();
}

PclResult PclRasterDriver::endPage() {
    if (state_ == State::Failed) return PclResult::failure(PclResult::Code::OutputFailed, "The job has failed.");
    if (state_ != State::InPage) return PclResult::failure(PclResult::Code::InvalidCall, "No page to end.");
    // White rows at the foot of the page need no Y offset: nothing is printed there.
    pendingBlank_ = 0;
    put("\x1B*rC\f");
    // ESC*rC puts the printer back to method 0.
    method_ = PclCompression::Unencoded;
    state_ = State::InJob;
    if (!send()) return fail(PclResult::Code::OutputFailed, "The printer did not take the page.");
    return PclResult::success();
}

// The reset leaves no PCL settings behind and must precede the first UEL, which returns the
// printer to PJL, where EOJ is understood.
void PclRasterDriver::emitJobEnd() {
    put(kReset);
    put(kUel);
    put("@PJL EOJ NAME=\"");
    put(jobName_.c_str());
    put("\"\r\n");
    put(kUel);
}

PclResult PclRasterDriver::endJob() {
    switch (state_) {
    case State::Failed:
        return PclResult::failure(PclResult::Code::OutputFailed, "The job has failed.");
    case State::Ended:
        return PclResult::failure(PclResult::Code::InvalidCall, "The job has already ended.");
    case State::Idle:
        state_ = State::Ended;
        return PclResult::success();
    // The unfinished page is aborted and the job closed, yet the call still reports an error; a
    // sink failure takes precedence.
    case State::InPage: {
        const PclResult aborted = abortJob();
        if (!aborted.ok()) return aborted;
        return PclResult::failure(PclResult::Code::InvalidCall, "The job ended inside a page.");
    }
    case State::InJob:
        break;
    }
    emitJobEnd();
    state_ = State::Ended;
    if (!send()) return fail(PclResult::Code::OutputFailed, "The printer did not take the job's end.");
    return PclResult::success();
}

PclResult PclRasterDriver::abortJob() {
    switch (state_) {
    case State::Failed:
    case State::Ended:
        return PclResult::success();
    case State::Idle:
        state_ = State::Ended;
        return PclResult::success();
    case State::InPage:
        // Once part of the page is out, the rows still in out_ are sent too, followed by the end
        // of raster. Otherwise clearing out_ removes the page with its setup, and earlier pages
        // are unaffected because endPage() has sent them.
        if (pageSent_) {
            put("\x1B*rC");  // the reset below ejects what the printer has
        } else {
            out_.clear();
        }
        break;
    case State::InJob:
        break;
    }
    emitJobEnd();
    state_ = State::Ended;
    if (!send()) return fail(PclResult::Code::OutputFailed, "The printer did not take the job's end.");
    return PclResult::success();
}

}  // namespace SNMP_Printing
}  // namespace VQ
