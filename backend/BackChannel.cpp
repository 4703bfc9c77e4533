/*
 * Hands bytes to a descriptor whose reader may be slow. The constructor makes the descriptor
 * non-blocking, and write then alternates between writing what fits and polling for room. How each
 * write ended is kept in stuck_ under the mutex and decides how long the next one may wait.
 */
#include "backend/BackChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

bool BackChannel::isPresent() {
    struct stat info{};
    if (fstat(kDescriptor, &info) != 0 || !(S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))) return false;
    const int flags = fcntl(kDescriptor, F_GETFL);
    return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
}

BackChannel::BackChannel(int fd, std::chrono::milliseconds patience) : fd_(fd), patience_(patience) {
    if (fd_ < 0) return;
    // Only this process writes to it; a blocking write would wait for room without end.
    const int flags = fcntl(fd_, F_GETFL);
    if (flags >= 0) (void)fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
}

void BackChannel::write(const char* data, std::size_t size) {
    if (fd_ < 0 || size == 0) return;
    const std::lock_guard<std::mutex> guard(mutex_);
    // Fixed once per call, so partial writes do not extend it. After a write that fell short the
    // deadline is now: one attempt is still made, and the first EAGAIN drops the rest.
    const auto deadline = std::chrono::steady_clock::now() + (stuck_ ? std::chrono::milliseconds(0) : patience_);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t written = ::write(fd_, data + done, size - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        // Gone (the filters ended) or failed: nothing more is passed on now.
        if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;
        // Rounded up: 0.4 ms left becomes a 1 ms poll, where rounding down would give up early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    }
    stuck_ = done < size;
}
