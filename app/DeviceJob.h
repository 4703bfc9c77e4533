#ifndef VQIP_DEVICE_JOB_H
#define VQIP_DEVICE_JOB_H

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/FileDescriptor.h"
#include "foundation/Status.h"
#include "job/JobListener.h"
#include "job/PrintJob.h"
#include "job/PrinterSettings.h"

// One job of the printer application sent the way the backend sends one:
// the job library's PrintJob (identity check, retries for a busy or silent
// printer, the follow to a moved printer, the hold-back connection,
// confirmed delivery) runs on a thread of its own and reads the bytes
// handed to write() through a pipe. The pipe bounds what waits in memory
// and makes write() wait while the printer cannot take more, as PAPPL's
// device writes expect. finish() ends the data and waits until the printer
// has confirmed everything (or the job failed); a job given up (its PAPPL
// job cancelled) stops at its next step.
//     DeviceJob job(uri, settings, listener, [&] { return cancelled(); });
//     job.write(data, size);
//     Status status = job.finish();
class DeviceJob {
public:
    using Cancelled = std::function<bool()>;
    // Makes what runs beside the job once its printer is reached; null: nothing.
    using StartCompanion = PrintJob::StartCompanion;

    DeviceJob(std::string deviceURI, const PrinterSettings& settings, JobListener& listener, Cancelled cancelled,
              StartCompanion companion = nullptr);
    // A job not finished is given up: its data ends and its thread is joined.
    ~DeviceJob();
    DeviceJob(const DeviceJob&) = delete;
    DeviceJob& operator=(const DeviceJob&) = delete;

    // Hands the bytes to the job, waiting while the pipe is full; false once
    // the job has ended (it failed: finish() says why).
    bool write(const void* data, std::size_t size);
    // Ends the data, waits for the job's end and gives its outcome (told to
    // the listener's jobFailed too when it failed). Called once.
    VQ::SNMP_Printing::Status finish();

private:
    void run();
    // The connector's wait: slept in short steps, so a cancel ends it soon.
    bool waitUnlessCancelled(std::chrono::steady_clock::duration delay) const;

    const std::string deviceURI_;
    const PrinterSettings settings_;
    JobListener& listener_;
    const Cancelled cancelled_;
    const StartCompanion companion_;
    VQ::SNMP_Printing::FileDescriptor writeEnd_;
    std::unique_ptr<JobInput> input_;
    VQ::SNMP_Printing::Status outcome_;
    std::atomic<bool> ended_{false};
    std::thread thread_;
};

#endif
