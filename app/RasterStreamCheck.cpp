/*
 * Walks a raster stream without decoding its pixels, to know how much of which page has come.
 * feed() is a state machine whose place is kept in members, so a piece may break off anywhere,
 * even inside a header's number. parseHeader() sets the counters for a page; endRun() and
 * endLine() then count its data down until pagesComplete_ rises and the next header is awaited.
 * endMessage() only reads that state, so it can be asked at any moment. One object follows one
 * stream: nothing sets it back to the start.
 */
#include "app/RasterStreamCheck.h"

#include <algorithm>
#include <cstring>

namespace {

// Where libcups finds a page header's fields (cups_page_header2_t).
const std::size_t kHeightAt = 376, kBitsPerColorAt = 384, kBitsPerPixelAt = 388,
                  kBytesPerLineAt = 392, kColorOrderAt = 396, kColorSpaceAt = 400, kNumColorsAt = 420;
// An Apple raster page header: bits per pixel, colour space, then width,
// height and resolution as 32-bit big-endian numbers.
const std::size_t kAppleHeaderSize = 32, kAppleWidthAt = 12, kAppleHeightAt = 16;
// Colours of Apple raster's colour spaces, as libcups counts them.
const unsigned kAppleColours[] = {1, 3, 3, 3, 1, 3, 4};

}  // namespace

// Puts the number together byte by byte, so `at` needs no alignment and the host's byte order does
// not matter: 00 00 01 2C is 300 when bigEndian, 2C 01 00 00 when not.
std::uint32_t RasterStreamCheck::word(const unsigned char* at, bool bigEndian) {
    if (bigEndian)
        return (std::uint32_t(at[0]) << 24) | (std::uint32_t(at[1]) << 16) | (std::uint32_t(at[2]) << 8) | at[3];
    return (std::uint32_t(at[3]) << 24) | (std::uint32_t(at[2]) << 16) | (std::uint32_t(at[1]) << 8) | at[0];
}

void RasterStreamCheck::feed(const unsigned char* data, std::size_t size) {
    // Each pass uses up at least one byte or returns, so the loop ends. That holds because a state
    // is entered with something still to count; a new state must not start at a zero count.
    while (size > 0) {
        switch (state_) {
        case State::sync: {
            header_[have_++] = *data++;
            --size;
            if (have_ < 4) break;
            have_ = 0;
            state_ = State::pageHeader;
            headerSize_ = sizeof header_;
            const char* sync = reinterpret_cast<const char*>(header_);
            if (std::memcmp(sync, "RaSt", 4) == 0 || std::memcmp(sync, "tSaR", 4) == 0) {
                format_ = Format::cups1;
                headerSize_ = 420;  // the version 1 header, cups_page_header_t
            } else if (std::memcmp(sync, "RaS2", 4) == 0 || std::memcmp(sync, "2SaR", 4) == 0) {
                format_ = Format::cups2;
            } else if (std::memcmp(sync, "RaS3", 4) == 0 || std::memcmp(sync, "3SaR", 4) == 0) {
                format_ = Format::cups3;
            } else if (std::memcmp(sync, "UNIR", 4) == 0) {
                format_ = Format::apple;
                headerSize_ = kAppleHeaderSize;
                state_ = State::fileHeader;  // "AST\0" and the page count
            } else {
                // format_ stays none here, by which endMessage() tells another kind of document
                // from a bad page header.
                state_ = State::invalid;
                break;
            }
            bigEndian_ = sync[0] == 'R' || sync[0] == 'U';
            break;
        }
        case State::fileHeader: {
            // These eight bytes are counted but not kept.
            const std::size_t take = std::min<std::size_t>(8 - have_, size);
            have_ += take;
            data += take;
            size -= take;
            if (have_ == 8) {
                have_ = 0;
                state_ = State::pageHeader;
            }
            break;
        }
        case State::pageHeader: {
            const std::size_t take = std::min(headerSize_ - have_, size);
            std::memcpy(header_ + have_, data, take);
            have_ += take;
            data += take;
            size -= take;
            if (have_ == headerSize_) parseHeader();
            break;
        }
        case State::lineRepeat:
            // The byte holds one less than the lines it stands for: 0 is a single line, 255 is 256
            // equal ones.
            repeat_ = std::uint32_t(*data++) + 1;
            --size;
            lineBytesLeft_ = bytesPerLine_;
            state_ = State::runCode;
            break;
        case State::runCode: {
            // libcups's runs: 128 clears the rest of the line; above it, that
            // many pixels follow as they are; below it, one pixel repeated.
            const unsigned code = *data++;
            --size;
            if (code == 128) {
                endLine();
            } else if (code > 128) {
                // Code 255 is 2 pixels, 129 is 128. All their bytes are in the stream, so
                // skipLeft_ equals runBytes_; the limit keeps a run from reaching past its line.
                runBytes_ = std::min((257 - code) * bytesPerPixel_, lineBytesLeft_);
                skipLeft_ = runBytes_;
                state_ = State::skip;
            } else {
                runBytes_ = std::min((code + 1) * bytesPerPixel_, lineBytesLeft_);
                if (runBytes_ < bytesPerPixel_) {
                    endLine();  // libcups leaves the rest of such a line as it was
                } else {
                    // Only one pixel is in the stream, however many the run covers: with 3-byte
                    // pixels, code 4 covers 15 bytes of the line (runBytes_) but just 3 are
                    // skipped.
                    skipLeft_ = bytesPerPixel_;
                    state_ = State::skip;
                }
            }
            break;
        }
        case State::skip: {
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(skipLeft_, size));
            skipLeft_ -= take;
            data += take;
            size -= take;
            if (skipLeft_ == 0) endRun();
            break;
        }
        // Nothing leaves these two states, so the rest of this piece and all later ones are
        // ignored.
        case State::invalid:
        case State::notFollowed:
            return;
        }
    }
}

void RasterStreamCheck::parseHeader() {
    have_ = 0;
    std::uint32_t bitsPerPixel, bitsPerColor, order = 0;
    if (format_ == Format::apple) {
        bitsPerPixel = header_[0];
        // Apple's header gives no bits per colour, so they are worked out: 24 bits in colour space
        // 1, which has 3 colours, make 8. A space beyond the table counts as one colour.
        const unsigned colours = header_[1] < sizeof kAppleColours / sizeof kAppleColours[0] ? kAppleColours[header_[1]] : 1;
        bitsPerColor = bitsPerPixel / colours;
        height_ = word(header_ + kAppleHeightAt, true);
        bytesPerLine_ = word(header_ + kAppleWidthAt, true) * bitsPerPixel / 8;
    } else {
        bitsPerPixel = word(header_ + kBitsPerPixelAt, bigEndian_);
        bitsPerColor = word(header_ + kBitsPerColorAt, bigEndian_);
        height_ = word(header_ + kHeightAt, bigEndian_);
        bytesPerLine_ = word(header_ + kBytesPerLineAt, bigEndian_);
        order = word(header_ + kColorOrderAt, bigEndian_);
        // Without a count of colours (never in a version 1 header) libcups
        // knows a page's colours only from a colour space it knows.
        const std::uint32_t colours = format_ == Format::cups1 ? 0 : word(header_ + kNumColorsAt, bigEndian_);
        const std::uint32_t space = word(header_ + kColorSpaceAt, bigEndian_);
        if (colours == 0 && !((space <= 20) || (space >= 32 && space <= 46) || (space >= 48 && space <= 62))) {
            state_ = State::invalid;
            return;
        }
    }
    if (order != 0) {  // banded or planar: not followed here (PAPPL refuses them too)
        state_ = State::notFollowed;
        return;
    }
    // Rounded up to whole bytes, the unit runs are counted in: 24 bits give 3, and 1 bit gives 1,
    // where a run counts groups of eight pixels.
    bytesPerPixel_ = std::max<std::uint32_t>((bitsPerPixel + 7) / 8, 1);
    // What libcups takes for a page header.
    if (bitsPerPixel == 0 || bitsPerPixel > 240 || bitsPerColor == 0 || bitsPerColor > 16 || bytesPerLine_ == 0 ||
        bytesPerLine_ > 0x7fffffff || height_ == 0 || bytesPerLine_ % bytesPerPixel_ != 0) {
        state_ = State::invalid;
        return;
    }
    // Version 2 and Apple pages are compressed and go line by line. In the others a page is one
    // block of plain bytes, counted in 64 bits because line length times height may pass 32.
    if (format_ == Format::cups2 || format_ == Format::apple) {
        linesLeft_ = height_;
        state_ = State::lineRepeat;
    } else {
        skipLeft_ = std::uint64_t(bytesPerLine_) * height_;
        state_ = State::skip;
    }
}

void RasterStreamCheck::endRun() {
    if (format_ != Format::cups2 && format_ != Format::apple) {
        ++pagesComplete_;  // an uncompressed page, whole
        state_ = State::pageHeader;
        return;
    }
    // Takes off what the run covers, not the bytes skipped, since a repeated pixel fills more of
    // the line than it takes in the stream.
    lineBytesLeft_ -= runBytes_;
    if (lineBytesLeft_ == 0)
        endLine();
    else
        state_ = State::runCode;
}

void RasterStreamCheck::endLine() {
    // A repeat count beyond the page's end is cut to the lines left, so the unsigned counter
    // cannot wrap: 4 repeats with 2 lines left end the page.
    linesLeft_ -= std::min(repeat_, linesLeft_);
    if (linesLeft_ > 0) {
        state_ = State::lineRepeat;
        return;
    }
    ++pagesComplete_;
    state_ = State::pageHeader;
}

std::string RasterStreamCheck::endMessage() const {
    const std::string page = std::to_string(pagesComplete_ + 1);
    switch (state_) {
    case State::sync:
    case State::fileHeader:
        return "The document ends before its first page";
    case State::pageHeader:
        // No byte of a header yet: the stream stands at a page boundary, a proper end only if a
        // page came before.
        if (have_ == 0) return pagesComplete_ > 0 ? std::string() : "The document ends before its first page";
        return "The document ends in the header of page " + page;
    case State::lineRepeat:
    case State::runCode:
    case State::skip: {
        // A compressed line counts once its last run is in, and then with all its repeats. Plain
        // data is divided down to whole lines: with 100-byte lines, 250 bytes are 2 lines.
        std::uint64_t linesDone;
        if (format_ == Format::cups2 || format_ == Format::apple)
            linesDone = height_ - linesLeft_;
        else
            linesDone = (std::uint64_t(bytesPerLine_) * height_ - skipLeft_) / bytesPerLine_;
        return "The document ends in the middle of page " + page + ", after " + std::to_string(linesDone) +
               " of its " + std::to_string(height_) + " lines";
    }
    case State::invalid:
        return pagesComplete_ == 0 && format_ == Format::none ? "The document is not PWG or Apple raster"
                                                               : "The header of page " + page + " is not valid";
    case State::notFollowed:
        return "";
    }
    return "";
}
