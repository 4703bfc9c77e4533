/*
 * Runs one print job on its own thread and feeds it through a pipe. The caller's write fills the
 * pipe while run reads the other end through input_, connects to the printer and prints. Closing
 * the write end is the signal that the data is complete, so both finish and the destructor do that
 * before they join the thread. The outcome is written by the thread and read after the join, while
 * the atomic ended_ lets write see early that the job is over.
 */
#include "app/DeviceJob.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <utility>

#include "backend/PrinterReach.h"
#include "cache/AMovedPrinters.h"
#include "discovery/APrinterLocator.h"
#include "job/PrinterConnector.h"
#include "job/PrinterFollower.h"

using VQ::SNMP_Printing::FileDescriptor;
using VQ::SNMP_Printing::Status;

namespace {

// How often a wait for the printer looks whether the job was cancelled.
constexpr auto kCancelPoll = std::chrono::milliseconds(200);

// One try to reach the URI's printer, wherever it has moved to unless the
// printer's settings keep it at the URI's address.
PrinterConnector::Reach reachPrinter(const std::string& uri, const PrinterSettings& settings,
                                     std::function<bool()> cancelled, JobListener& listener) {
    // A URI that does not parse throws here, which run turns into the job's outcome.
    PrinterReach reach = PrinterReach::fromURI(uri, settings);
    reach.stopWhen(std::move(cancelled));
    if (!settings.print.followMovedPrinters) {
        // The lambdas hold copies of reach and snmp because they are called after this function
        // has returned. The listener is only referred to and must outlive the job.
        return [reach] {
            bool otherPrinter = false;
            return reach.at(reach.address(), PrinterReach::Check::Full, otherPrinter);
        };
    }
    const VQ::SNMP_Printing::SnmpSettings snmp = settings.snmp;
    // The follower gets two ways to work: one tries a given address, the other searches the
    // network by the printer's parameters and model. A search without a result is passed on as
    // nullopt.
    return PrinterFollower(
        reach.address(), reach.model(), reach.params(),
        [reach](const std::string& address, PrinterReach::Check check, bool& otherPrinter) {
            return reach.at(address, check, otherPrinter);
        },
        [snmp](const std::string& parameters, const std::string& model) -> std::optional<PrinterFollower::Located> {
            const std::optional<FoundPrinter> found = APrinterLocator(snmp).locate(parameters, model);
            if (!found) return std::nullopt;
            return PrinterFollower::Located{found->address, found->model};
        },
        AMovedPrinters(settings.cache.movedPrintersFile()), listener);
}

}  // namespace

DeviceJob::DeviceJob(std::string deviceURI, const PrinterSettings& settings, JobListener& listener,
                     Cancelled cancelled, StartCompanion companion)
    : deviceURI_(std::move(deviceURI)),
      settings_(settings),
      listener_(listener),
      cancelled_(std::move(cancelled)),
      companion_(std::move(companion)) {
    int ends[2];
    // Close-on-exec matters for the write end: a child process that inherited it would keep the
    // pipe open, and the reader would never see the end of the data.
    if (pipe2(ends, O_CLOEXEC) != 0) {
        outcome_ = Status::failure(Status::Kind::systemError, "Unable to start the job", errno);
        // No thread exists in this case, so write returns false at once and finish hands back this
        // failure without joining.
        ended_ = true;
        return;
    }
    FileDescriptor readEnd(ends[0]);
    writeEnd_.reset(ends[1]);
    input_ = JobInput::fromDescriptor(std::move(readEnd));
    // Started last, because run uses input_ and the other members straight away.
    thread_ = std::thread([this] { run(); });
}

DeviceJob::~DeviceJob() {
    // Closing comes before the join: a thread still reading the pipe would otherwise wait for data
    // for ever, and the join with it.
    writeEnd_.reset();
    if (thread_.joinable()) thread_.join();
}

// Returns true only when every byte is in the pipe, which does not yet mean that the printer has
// them; finish tells that. On false, some of the bytes may already have been taken.
bool DeviceJob::write(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        if (ended_ || !writeEnd_.valid()) return false;
        const ssize_t sent = ::write(writeEnd_.get(), bytes, size);
        if (sent < 0) {
            if (errno == EINTR) continue;
            // EPIPE: the job ended and closed its end (SIGPIPE is ignored).
            return false;
        }
        // A pipe may take only part of the data. If 4096 of 10000 bytes go in, the next round
        // offers the remaining 5904.
        bytes += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

Status DeviceJob::finish() {
    writeEnd_.reset();
    if (thread_.joinable()) thread_.join();
    // Read without a lock: the join guarantees that the thread's last write to outcome_ is visible
    // here.
    return outcome_;
}

// True when the full delay has passed, false when the job was cancelled. The cancel check comes
// first, so even a zero delay notices it.
bool DeviceJob::waitUnlessCancelled(std::chrono::steady_clock::duration delay) const {
    const auto until = std::chrono::steady_clock::now() + delay;
    for (;;) {
        if (cancelled_ && cancelled_()) return false;
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) return true;
        // The shorter of the remaining time and the poll step: a delay of 450 ms is slept as about
        // 200, 200 and 50 ms.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(until - now, kCancelPoll));
    }
}

// The thread's whole life. Nothing may be thrown out of it, as an exception leaving a std::thread
// ends the process.
void DeviceJob::run() {
    try {
        PrinterConnector connector(reachPrinter(deviceURI_, settings_, cancelled_, listener_),
                                   settings_.print.connectLimit, std::chrono::steady_clock::now,
                                   [this](std::chrono::steady_clock::duration delay) {
                                       return waitUnlessCancelled(delay);
                                   },
                                   listener_);
        PrintJob::Options options;
        options.cancelled = cancelled_;
        options.pages.finishLimit = settings_.print.finishLimit;
        options.pages.wait = [this](std::chrono::steady_clock::duration delay) { return waitUnlessCancelled(delay); };
        options.companion = companion_;
        // The job refers to the connector and to input_, so both must last until print returns.
        PrintJob job([&connector] { return connector.connect(); }, *input_, listener_, std::move(options));
        outcome_ = job.print(1);
    } catch (...) {
        // What failed before the job could start (a URI that does not parse).
        outcome_ = Status::fromException(std::current_exception());
        listener_.jobFailed(outcome_);
    }
    // Set after outcome_ is final and before the read end closes, so a writer that sees the pipe
    // break finds the job marked as ended.
    ended_ = true;
    // The writer's next write fails at once instead of waiting on a full pipe.
    input_.reset();
}
