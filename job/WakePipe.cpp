/*
 * Wakes a polling thread by writing a byte into a non-blocking pipe.
 */
#include "job/WakePipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

WakePipe::WakePipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        read_.reset(fds[0]);
        write_.reset(fds[1]);
    }
}

void WakePipe::wake(int writeEnd) {
    if (writeEnd < 0) return;
    // A signal handler may interrupt code about to read errno, so the write must not change it.
    const int saved = errno;
    const char byte = 1;
    // A full pipe already wakes the waiter.
    [[maybe_unused]] const ssize_t ignored = ::write(writeEnd, &byte, 1);
    errno = saved;
}

void WakePipe::drain() const {
    char drain[16];
    // Non-blocking reads end the loop once the pipe is empty.
    while (read_.valid() && ::read(read_.get(), drain, sizeof drain) > 0) {
    }
}
