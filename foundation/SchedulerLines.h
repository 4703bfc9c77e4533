#ifndef VQ_SCHEDULER_LINES_H
#define VQ_SCHEDULER_LINES_H

#include <cstddef>
#include <cstdio>
#include <string>

// The one writer of the lines a backend sends the scheduler ("INFO: ...",
// "STATE: +...", "ATTR: ..."). cupsd reads them into a 2048-byte buffer and
// takes whatever follows a cut, or a control character, as a new line with
// its own prefix, so a printer's text could otherwise set states or PPD
// keywords. Each line is cleaned (bytes below 0x20 and 0x7F become spaces),
// cut on a UTF-8 character boundary so that prefix, text and newline fit in
// kMaxLine bytes, and written with one write(2) on the stream's descriptor,
// so lines from several threads never mix. Copyable; it owns nothing.
//     SchedulerLines lines(stderr);
//     lines.write("INFO: ", "The printer has moved to " + address);
class SchedulerLines {
public:
    // The longest line cupsd reads whole, newline included.
    static constexpr std::size_t kMaxLine = 2047;

    explicit SchedulerLines(std::FILE* stream) : stream_(stream) {}

    // `prefix` is the program's own ("INFO: "), `text` may be anybody's.
    void write(const char* prefix, const std::string& text) const;

    // The line write() sends, newline included.
    static std::string format(const char* prefix, const std::string& text);

private:
    std::FILE* stream_;
};

#endif
