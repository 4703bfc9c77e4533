/*
 * Runs the work on one thread that sleeps on a condition variable between runs. The destructor and
 * wake() each set a flag under the mutex before notifying, so the loop cannot miss it between its
 * test and its sleep.
 */
#include "foundation/PeriodicWorker.h"

#include <utility>

namespace VQ {
namespace SNMP_Printing {

PeriodicWorker::PeriodicWorker(std::chrono::steady_clock::duration period, std::function<void()> work,
                               Start start)
    : period_(period), work_(std::move(work)) {
    // Started last, once every member the loop reads is set.
    thread_ = std::thread(&PeriodicWorker::loop, this, start);
}

PeriodicWorker::~PeriodicWorker() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void PeriodicWorker::wake() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        woken_ = true;
    }
    wake_.notify_all();
}

void PeriodicWorker::loop(Start start) {
    std::unique_lock<std::mutex> lock(mutex_);
    bool runNow = start == Start::now;
    for (;;) {
        if (!runNow) {
            wake_.wait_for(lock, period_, [this] { return stopping_ || woken_; });
        }
        if (stopping_) return;
        runNow = false;
        // Cleared before the work, so a wake() during it causes another run; several such calls
        // merge into one.
        woken_ = false;
        lock.unlock();
        work_();
        lock.lock();
    }
}

}  // namespace SNMP_Printing
}  // namespace VQ
