/*
 * Limits how often the byte count of a running copy is written out. The public methods take mutex_
 * and share the count, whether it is already out, and the time of the last line.
 */
#include "job/ProgressLines.h"

#include <string>
#include <utility>

#include "foundation/SchedulerLines.h"

ProgressLines::ProgressLines(std::FILE* messages, Clock clock, std::chrono::steady_clock::duration interval)
    : messages_(messages), clock_(std::move(clock)), interval_(interval) {}

void ProgressLines::startCopy() {
    std::lock_guard<std::mutex> lock(mutex_);
    count_ = 0;
    // Nothing is pending yet, so a copy that sends nothing adds no line of 0 bytes.
    written_ = true;
}

void ProgressLines::sent(uint64_t copyBytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    count_ = copyBytes;
    written_ = false;
    // The first line of the job does not wait for the interval.
    if (!anyLine_ || clock_() - lastLine_ >= interval_) writeLocked();
}

void ProgressLines::copyDone() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!written_ && clock_() - lastLine_ >= interval_) writeLocked();
}

void ProgressLines::jobDone() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!written_) writeLocked();
}

void ProgressLines::writeNow() {
    std::lock_guard<std::mutex> lock(mutex_);
    writeLocked();
}

// The caller holds mutex_; locking it again here would deadlock.
void ProgressLines::writeLocked() {
    SchedulerLines(messages_).write("INFO: ", "Sending print file, " + std::to_string(count_) + " bytes...");
    written_ = true;
    anyLine_ = true;
    lastLine_ = clock_();
}
