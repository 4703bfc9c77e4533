#ifndef VQIP_JOB_LISTENER_H
#define VQIP_JOB_LISTENER_H

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "foundation/Status.h"
#include "status/StatusListener.h"

// What one print job tells, handed to the program that runs it. The CUPS
// backend's listener (JobLines, backend/SchedulerListeners.h) writes each as
// a scheduler line; another program (a printer application) sets its own job's
// and printer's state from the same calls. A listener serves one job: the
// job, its connector, follower, page counter and status monitor all tell it,
// from the job's thread, its watch thread and the monitor's thread, so an
// implementation guards what it shares. No call may block for long or
// raise. The state reasons and supplies (StatusListener) come from the
// printer's status monitor and from the job itself ("connecting-to-device"
// while it looks for the printer, "offline-report" while the printer does not
// answer, "cups-waiting-for-job-completed" while it waits for the printer to
// finish).
//     struct Shown : JobListener { void progress(uint64_t n) override { bytes = n; } uint64_t bytes = 0; };
//     Shown shown;
//     PrintJob job(connect, input, shown, options);
//     Status status = job.print(copies);
class JobListener : public VQ::SNMP_Printing::StatusListener {
public:
    enum class Level { debug, info, warning };

    // The bytes of a file job's current copy sent so far: at most once per
    // progress interval, a copy's last count when the interval has passed, the
    // job's last count always. Never told for a job read from a pipe.
    virtual void progress(uint64_t copyBytes) { (void)copyBytes; }
    // The printer has taken nothing for the stall time while data waited for it.
    virtual void printerStalled() {}
    // After printerStalled: it takes data again. `copyBytes`: a file job's
    // count so far, as progress would tell it (none for a job from a pipe).
    virtual void printerResumed(std::optional<uint64_t> copyBytes) { (void)copyBytes; }
    // A try to reach the printer failed for `cause` (busy, not responding);
    // the job tries again in `delay`.
    virtual void retrying(const VQ::SNMP_Printing::Status& cause, std::chrono::seconds delay) {
        (void)cause;
        (void)delay;
    }
    // One page of one copy, for a printer without a page counter: told as each copy starts.
    virtual void copyStarted() {}
    // The pages the printer's counter says the job printed (or, when the
    // counter cannot be trusted or the job failed, the copies started).
    virtual void pagesPrinted(uint64_t pages) { (void)pages; }
    // The printer was reached at another address than its device URI's; the
    // queue's device URI should now be `deviceURI`.
    virtual void printerMoved(const std::string& address, const std::string& deviceURI) {
        (void)address;
        (void)deviceURI;
    }
    // Anything else the job says for a person to read ("Looking for the
    // printer on the local networks...", "Waiting for the printer to finish").
    virtual void message(Level level, const std::string& text) {
        (void)level;
        (void)text;
    }
    // The job failed; `cause` says why, for the job's final line. Told once,
    // by whoever ran the job (PrintJob::print, or the program for what
    // failed before the job could start).
    virtual void jobFailed(const VQ::SNMP_Printing::Status& cause) { (void)cause; }
};

#endif
