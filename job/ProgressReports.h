#ifndef VQIP_PROGRESS_REPORTS_H
#define VQIP_PROGRESS_REPORTS_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

#include "job/JobListener.h"

// A file job's progress, told to the job's listener (JobListener::progress).
// A CUPS scheduler turns each report into a printer-state-message update, so
// a report per block costs it more than the job itself: a count is told at
// most once per interval, a copy's final count included (200 small copies
// would otherwise tell 200 counts at once), and the job's last count always.
// May be used from two threads (the job's and its watch thread).
//     ProgressReports progress(listener, steadyNow, 250ms);
//     progress.sent(copyBytes);  // after each block
//     progress.copyDone();
//     progress.jobDone();
class ProgressReports {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    ProgressReports(JobListener& listener, Clock clock, std::chrono::steady_clock::duration interval);

    void startCopy();
    // The copy's running count after a block; told when the interval has passed.
    void sent(uint64_t copyBytes);
    // Tells the copy's final count when the interval has passed.
    void copyDone();
    // Tells the last count unless that very count is already told.
    void jobDone();
    // The printer takes data again after a stall: tells that with the
    // running count (JobListener::printerResumed), which counts as told.
    void resumed();

private:
    void tellLocked();
    void markToldLocked();

    JobListener& listener_;
    Clock clock_;
    std::chrono::steady_clock::duration interval_;
    std::mutex mutex_;
    uint64_t count_ = 0;
    bool told_ = true;  // whether count_ is the last count told
    bool anyTold_ = false;
    std::chrono::steady_clock::time_point lastTold_{};
};

#endif
