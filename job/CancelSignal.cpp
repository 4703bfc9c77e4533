#include "job/CancelSignal.h"

#include <poll.h>

#include <algorithm>
#include <atomic>

namespace {

// What the handler may touch: a lock-free flag and a descriptor to write to.
std::atomic<bool> termArrived{false};
std::atomic<int> wakeDescriptor{-1};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handler may only touch lock-free atomics");

void noteTermination(int) {
    termArrived.store(true);
    WakePipe::wake(wakeDescriptor.load());
}

}  // namespace

CancelSignal::CancelSignal() {
    termArrived.store(false);
    wakeDescriptor.store(wake_.writeEnd());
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
        pollfd p{wake_.readEnd(), POLLIN, 0};
        // Without a pipe (none could be made) this is a plain sleep; the flag is still read.
        if (::poll(&p, wake_.valid() ? 1 : 0, static_cast<int>(std::min<milliseconds::rep>(left.count(), 1000))) > 0) {
            wake_.drain();
        }
    }
    return false;
}
