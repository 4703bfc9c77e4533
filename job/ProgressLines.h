#ifndef VQIP_PROGRESS_LINES_H
#define VQIP_PROGRESS_LINES_H

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>

// The "INFO: Sending print file, N bytes..." lines of a file job. The
// scheduler turns each into a printer-state-message update, so a line per
// block costs it more than the job itself: a count is written at most once
// per interval, a copy's final count included (200 small copies would
// otherwise write 200 lines at once), and the job's last count always. May be
// used from two threads (the job's and its watch thread).
//     ProgressLines progress(stderr, steadyNow, 250ms);
//     progress.sent(copyBytes);  // after each block
//     progress.copyDone();
//     progress.jobDone();
class ProgressLines {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    ProgressLines(std::FILE* messages, Clock clock, std::chrono::steady_clock::duration interval);

    void startCopy();
    // The copy's running count after a block; written when the interval has passed.
    void sent(uint64_t copyBytes);
    // Writes the copy's final count when the interval has passed.
    void copyDone();
    // Writes the last count unless that very line is already out.
    void jobDone();
    // Writes the running count now (the printer takes data again after a stall).
    void writeNow();

private:
    void writeLocked();

    std::FILE* messages_;
    Clock clock_;
    std::chrono::steady_clock::duration interval_;
    std::mutex mutex_;
    uint64_t count_ = 0;
    bool written_ = true;  // whether count_ is the last line out
    bool anyLine_ = false;
    std::chrono::steady_clock::time_point lastLine_{};
};

#endif
