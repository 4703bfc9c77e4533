/*
 * Runs the work periodically until the destructor sets stopping_ and joins.
 */
#include "job/WatchThread.h"

#include <utility>

WatchThread::WatchThread(std::chrono::steady_clock::duration period, std::function<void()> work)
    : period_(period), work_(std::move(work)), thread_(&WatchThread::loop, this) {}

WatchThread::~WatchThread() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void WatchThread::loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (wake_.wait_for(lock, period_, [this] { return stopping_; })) return;
        // Unlocked during the work, so the destructor can set stopping_ meanwhile; its join still
        // waits for the work to return.
        lock.unlock();
        work_();
        lock.lock();
    }
}
