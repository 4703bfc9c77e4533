#ifndef VQIP_RASTER_STREAM_CHECK_H
#define VQIP_RASTER_STREAM_CHECK_H

#include <cstddef>
#include <cstdint>
#include <string>

// Follows a PWG raster or Apple raster (URF) stream as libcups's reader takes
// it (sync word, page headers, each line's repeat count and runs), so that
// where the stream stopped can be told: at the end of a page, or inside a
// header or a page's lines. Bytes are fed as they arrive, in any pieces; the
// state is a few counters, whatever the stream's size.
//     RasterStreamCheck check;
//     check.feed(data, size);        // as many times as bytes come
//     check.endMessage();            // "" when the stream ended after a page
class RasterStreamCheck {
public:
    void feed(const unsigned char* data, std::size_t size);

    // Empty when what was fed ends where a page (or the file's own header)
    // ends, or when the stream is of a kind this check does not follow
    // (banded or planar colour); otherwise what is missing.
    std::string endMessage() const;

    // Pages whose every line was fed.
    unsigned pagesComplete() const { return pagesComplete_; }

private:
    enum class State {
        sync,          // the first four bytes
        fileHeader,    // an Apple raster file's page count
        pageHeader,
        lineRepeat,    // a compressed line's repeat count
        runCode,       // a run's code byte
        skip,          // a run's bytes, or uncompressed page data
        invalid,       // a header libcups refuses: it stops reading there
        notFollowed,
    };

    void parseHeader();
    void endRun();
    void endLine();
    static std::uint32_t word(const unsigned char* at, bool bigEndian);

    State state_ = State::sync;
    enum class Format { none, cups1, cups2, cups3, apple } format_ = Format::none;
    bool bigEndian_ = true;
    unsigned char header_[1796] = {};
    std::size_t have_ = 0;  // bytes of the sync word, file header or page header so far
    std::size_t headerSize_ = 0;
    std::uint32_t height_ = 0;
    std::uint32_t bytesPerLine_ = 0;
    std::uint32_t bytesPerPixel_ = 1;
    std::uint32_t linesLeft_ = 0;
    std::uint32_t lineBytesLeft_ = 0;
    std::uint32_t repeat_ = 0;
    std::uint64_t skipLeft_ = 0;
    std::uint32_t runBytes_ = 0;  // what the run in skip_ counts of the line
    unsigned pagesComplete_ = 0;
};

#endif
