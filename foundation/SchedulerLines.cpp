#include "foundation/SchedulerLines.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

void cleanInto(std::string& line, const char* from, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(from[i]);
        line.push_back(c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c));
    }
}

}  // namespace

std::string SchedulerLines::format(const char* prefix, const std::string& text) {
    const std::size_t room = kMaxLine - 1;  // the newline's byte
    const std::size_t prefixLength = std::min(std::strlen(prefix), room);
    std::string line;
    // One byte past the room shows whether the cut splits a character.
    const std::size_t taken = std::min(text.size(), room + 1 - prefixLength);
    line.reserve(prefixLength + taken + 1);
    cleanInto(line, prefix, prefixLength);
    cleanInto(line, text.data(), taken);
    if (line.size() > room) {
        // The first byte left out must start a character, or the one it belongs to goes too.
        std::size_t end = room;
        while (end > prefixLength && isContinuationByte(line[end])) --end;
        line.resize(end);
    }
    line.push_back('\n');
    return line;
}

void SchedulerLines::write(const char* prefix, const std::string& text) const {
    const std::string line = format(prefix, text);
    // Anything the stream still buffers goes first, so lines keep their order.
    std::fflush(stream_);
    const int fd = fileno(stream_);
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // Nobody to tell when the scheduler's end is gone.
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}
