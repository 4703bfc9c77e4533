#ifndef VQIP_PRINT_JOB_H
#define VQIP_PRINT_JOB_H

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "job/ConnectedPrinter.h"
#include "job/JobInput.h"
#include "job/JobCompanion.h"
#include "job/JobListener.h"
#include "job/ProgressReports.h"
#include "foundation/Status.h"
#include "job/StallDetector.h"
#include "foundation/PeriodicWorker.h"
#include "job/PageCounter.h"

// One print job: streams the job input to the printer once per copy, and
// ends only when the printer has taken everything. A regular file goes in
// blocks of at most 1 MiB straight from the file where the printer's
// connection can (PrintTarget::sendFileData); other input, or a connection
// that cannot, in blocks of at most 64 KiB read into a buffer. The printer is
// reached when the first block is ready, so an empty job never looks for it,
// and a copy is billed only once it goes to a connected printer (PageCounter:
// from the printer's page counter once it has finished, else "PAGE: 1 1" per
// copy). A print file is read from its start for
// each copy and its progress told to the listener (ProgressReports);
// standard input is read once, to its end. Everything the job, its
// connector and what runs beside it tell goes to the one JobListener it is
// given.
//
// While connected, a watch thread looks at the printer's transfer: after the
// stall time without it taking any data it says so (printerStalled),
// and once the job has been cancelled it gives the job up at the next such
// stall instead of waiting for the printer without end. A printer whose agent
// has answered during the job and that then answers neither on the
// connection nor by its agent for the response limit fails the job as one
// that stopped responding, whatever its window. It also hands on what the
// printer sends back, until the delivery wait reads it itself.
//
// What runs beside the job (Options::companion) is made once the printer is
// reached, before its first byte, and ends with the job, before the printer
// goes. It may ask the job to drain(): the data path (the block taken from
// the input until it is sent) is the job's, under the job's lock.
//     PrintJob job(connectToPrinter, *input, listener);
//     const Status status = job.print(copies);   // the listener is told jobFailed too
// run() raises a ThreadSafeException, with the system's error number, when the
// input cannot be read or rewound; a JobFailure when the printer stops
// responding or a cancelled job is given up; the printer's other failures
// pass through. print() turns each into the job's Status.
class PrintJob {
public:
    // Each block costs a read and a send whatever its size: small blocks
    // spend the processor on system calls, not on data.
    static constexpr std::size_t kReadSize = 65536;
    // A regular file sent straight from the file goes in larger blocks: each
    // costs a few system calls besides its data (the held-back tail's).
    static constexpr std::size_t kFileBlockSize = 1 << 20;
    using Connect = std::function<ConnectedPrinter()>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // Makes what runs beside the job on the reached printer; null: nothing.
    using StartCompanion = std::function<std::unique_ptr<JobCompanion>(const ConnectedPrinter&, PrintJob&)>;

    struct Options {
        Clock clock = [] { return std::chrono::steady_clock::now(); };
        std::chrono::steady_clock::duration progressInterval = std::chrono::milliseconds(250);
        std::chrono::steady_clock::duration stallLimit = std::chrono::seconds(10);
        std::chrono::steady_clock::duration watchPeriod = std::chrono::milliseconds(250);
        // Whether the job has been cancelled; empty: it cannot be while it runs.
        std::function<bool()> cancelled;
        StartCompanion companion;
        // How the job waits for the printer to finish before it is billed.
        PageCounter::Settings pages;
    };

    // The sentence of a failure that has neither its own nor a system error.
    static constexpr const char* kNotSent = "The connection to the printer failed";

    PrintJob(Connect connect, JobInput& input, JobListener& listener);
    PrintJob(Connect connect, JobInput& input, JobListener& listener, Options options);
    ~PrintJob();
    PrintJob(const PrintJob&) = delete;
    PrintJob& operator=(const PrintJob&) = delete;

    // Sends the copies (none when 0 or less), then flushes the connection and
    // confirms that the printer has taken everything.
    void run(int copies);
    // run(), with its failure as the job's Status (JobFailure::statusOf),
    // which the listener is told (jobFailed) before it is returned.
    VQ::SNMP_Printing::Status print(int copies);

    // For the companion's thread: returns once everything the job has taken
    // from its input, and the input holds nothing unread, has reached the
    // printer; false when that failed or the job ended first.
    bool drain();
    // Whether the printer's connection is open.
    bool printerConnected() const;
    // Where the job and what runs beside it tell what happens.
    JobListener& listener() const { return listener_; }

private:
    void deliver(int copies);
    // Ends what runs beside the job: a drain still waiting gives up first.
    void endCompanion();
    void sendCopies(int copies);
    void sendOneCopy(bool firstCopy);
    VQ::SNMP_Printing::PrintTarget& printer();
    void watchTransfer();
    // Whether the printer answered neither on the connection nor by its
    // agent for the response limit, while data waited for it.
    bool printerGone(const VQ::SNMP_Printing::TcpTransfer& transfer,
                     const ConnectedPrinter::AgentSilence& agentSilence) const;
    // Raises the failure of a job that the watch ended, if it did.
    void throwIfEndedByWatch() const;
    // The failure to raise for `error`, once the watch has ended.
    [[noreturn]] void fail(std::exception_ptr error);

    Connect connect_;
    JobInput& input_;
    JobListener& listener_;
    Options options_;
    ProgressReports progress_;
    ConnectedPrinter connected_;
    StallDetector stall_;
    std::atomic<bool> gaveUp_{false};
    PageCounter pages_;
    // Held while the watch reads the printer's replies; once delivering_ is
    // set only the delivery wait reads them, so their order is kept.
    std::mutex readBackLock_;
    bool delivering_ = false;
    std::atomic<bool> silent_{false};
    // Held from a block's read until it is sent (a block that fails keeps it
    // until the job ends); a drain takes it between blocks.
    std::mutex dataPath_;
    std::unique_lock<std::mutex> blockTaken_{dataPath_, std::defer_lock};
    std::atomic<bool> over_{false};
    // Asked by the watch, so made before it and ended after it.
    std::unique_ptr<JobCompanion> companion_;
    std::unique_ptr<VQ::SNMP_Printing::PeriodicWorker> watch_;
    std::vector<unsigned char> buffer_ = std::vector<unsigned char>(kReadSize);
};

#endif
