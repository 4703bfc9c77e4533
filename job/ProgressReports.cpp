/*
 * Limits how often a file job's byte counts reach the listener: the calls share count_ and told_
 * under one mutex, and an untold count goes out once the interval has passed or the job ends.
 */
#include "job/ProgressReports.h"

#include <utility>

ProgressReports::ProgressReports(JobListener& listener, Clock clock, std::chrono::steady_clock::duration interval)
    : listener_(listener), clock_(std::move(clock)), interval_(interval) {}

void ProgressReports::startCopy() {
    std::lock_guard<std::mutex> lock(mutex_);
    count_ = 0;
    told_ = true;
}

void ProgressReports::sent(uint64_t copyBytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    count_ = copyBytes;
    told_ = false;
    // The first count goes out at once, as lastTold_ means nothing yet. With 250 ms, counts at 0,
    // 100 and 300 ms tell the first and third.
    if (!anyTold_ || clock_() - lastTold_ >= interval_) tellLocked();
}

void ProgressReports::copyDone() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!told_ && clock_() - lastTold_ >= interval_) tellLocked();
}

void ProgressReports::jobDone() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!told_) tellLocked();
}

void ProgressReports::resumed() {
    std::lock_guard<std::mutex> lock(mutex_);
    listener_.printerResumed(count_);
    markToldLocked();
}

void ProgressReports::tellLocked() {
    // Told under the lock, so two threads' counts reach the listener in order.
    listener_.progress(count_);
    markToldLocked();
}

void ProgressReports::markToldLocked() {
    told_ = true;
    anyTold_ = true;
    lastTold_ = clock_();
}
