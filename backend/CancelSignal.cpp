#include "backend/CancelSignal.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace {

// What the handler may touch: a lock-free flag and a descriptor to write to.
std::atomic<bool> termArrived{false};
std::atomic<int> wakeDescriptor{-1};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handler may only touch lock-free atomics");

void noteTermination(int) {
    const int saved = errno;
    termArrived.store(true);
    const int fd = wakeDescriptor.load();
    if (fd >= 0) {
        const char byte = 1;
        // A full pipe already wakes the waiter.
        [[maybe_unused]] const ssize_t ignored = ::write(fd, &byte, 1);
    }
    errno = saved;
}

}  // namespace

CancelSignal::CancelSignal() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeRead_.reset(fds[0]);
        wakeWrite_.reset(fds[1]);
    }
    termArrived.store(false);
    wakeDescriptor.store(wakeWrite_.get());
    struct sigaction action {};
    action.sa_handler = noteTermination;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, &previous_);
}

CancelSignal::~CancelSignal() {
    sigaction(SIGTERM, &previous_, nullptr);
    wakeDescriptor.store(-1);
}

bool CancelSignal::arrived() const { return termArrived.load(); }

bool CancelSignal::waitFor(std::chrono::steady_clock::duration delay) const {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + delay;
    while (!arrived()) {
        const auto left = ceil<milliseconds>(deadline - steady_clock::now());
        if (left.count() <= 0) return true;
        pollfd p{wakeRead_.get(), POLLIN, 0};
        // Without a pipe (none could be made) this is a plain sleep; the flag is still read.
        if (::poll(&p, wakeRead_.valid() ? 1 : 0, static_cast<int>(std::min<milliseconds::rep>(left.count(), 1000))) > 0) {
            char drain[16];
            while (::read(wakeRead_.get(), drain, sizeof drain) > 0) {
            }
        }
    }
    return false;
}
