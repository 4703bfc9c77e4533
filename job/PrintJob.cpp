#include "job/PrintJob.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

#include "foundation/FailureLog.h"
#include "foundation/ThreadSafeException.h"
#include "job/JobFailure.h"

using VQ::SNMP_Printing::agentAnswering;
using VQ::SNMP_Printing::FailureLog;
using VQ::SNMP_Printing::PrintTarget;
using VQ::SNMP_Printing::Status;
using VQ::SNMP_Printing::TcpTransfer;
using VQ::SNMP_Printing::ThreadSafeException;

namespace {

const char kGivenUp[] = "The job was cancelled while the printer took no data";
const char kStoppedResponding[] = "The printer stopped responding";

// A connection that timed out after it was made: the printer left sent data
// unacknowledged for the response limit, or its host became unreachable.
bool stoppedResponding(int error) { return error == ETIMEDOUT || error == EHOSTUNREACH || error == ENETUNREACH; }

}  // namespace

PrintJob::PrintJob(Connect connect, JobInput& input, JobListener& listener)
    : PrintJob(std::move(connect), input, listener, Options()) {}

PrintJob::PrintJob(Connect connect, JobInput& input, JobListener& listener, Options options)
    : connect_(std::move(connect)),
      input_(input),
      listener_(listener),
      options_(std::move(options)),
      progress_(listener, options_.clock, options_.progressInterval),
      stall_(options_.stallLimit),
      pages_(listener, options_.pages) {}

// The watch reads the printer's connection and asks the companion: it ends first.
PrintJob::~PrintJob() {
    watch_.reset();
    endCompanion();
}

void PrintJob::run(int copies) {
    // However the delivery ends, what runs beside it ends first.
    struct CompanionEnd {
        PrintJob& job;
        ~CompanionEnd() { job.endCompanion(); }
    } ending{*this};
    deliver(copies);
}

Status PrintJob::print(int copies) {
    try {
        run(copies);
        return Status();
    } catch (const std::exception&) {
        const Status failure = JobFailure::statusOf(kNotSent);
        listener_.jobFailed(failure);
        return failure;
    }
}

void PrintJob::endCompanion() {
    over_ = true;
    if (blockTaken_.owns_lock()) blockTaken_.unlock();
    companion_.reset();
}

bool PrintJob::drain() {
    while (!over_) {
        {
            const std::lock_guard<std::mutex> guard(dataPath_);
            // A drain that waited for the data path while the job ended has nothing left to drain.
            if (over_) return false;
            if (input_.unreadBytes() == 0) {
                try {
                    connected_.printer->drainConnection();
                    return true;
                } catch (const std::exception&) {
                    // The filter's answer says the drain failed.
                    FailureLog::dropped("The printer's connection cannot be drained");
                    return false;
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool PrintJob::printerConnected() const { return connected_.isOpen && connected_.isOpen(); }

void PrintJob::deliver(int copies) {
    try {
        sendCopies(copies);
        progress_.jobDone();
        // The connection holds back the stream's last bytes; they must reach
        // the printer before the job counts as sent. A send only hands bytes
        // to the kernel: the job is sent once the printer has taken them all.
        if (connected_.printer) {
            connected_.printer->flushConnection();
            {
                const std::lock_guard<std::mutex> guard(readBackLock_);
                delivering_ = true;
            }
            connected_.printer->confirmDelivery();
        }
    } catch (const std::exception&) {
        fail(std::current_exception());
    }
    watch_.reset();
    // A connection shut to give the job up may look like a clean end.
    if (gaveUp_ || silent_) pages_.failed();
    throwIfEndedByWatch();
    pages_.finished();
}

void PrintJob::throwIfEndedByWatch() const {
    if (gaveUp_) throw JobFailure(kGivenUp, 0, Status::Kind::cancelled);
    if (silent_)
        throw JobFailure(std::string(kStoppedResponding) + " (" + std::strerror(ETIMEDOUT) + ")", ETIMEDOUT,
                         Status::Kind::notResponding);
}

void PrintJob::fail(std::exception_ptr error) {
    watch_.reset();
    pages_.failed();
    throwIfEndedByWatch();
    try {
        std::rethrow_exception(error);
    } catch (const ThreadSafeException& e) {
        if (connected_.printer && stoppedResponding(e.systemError())) {
            throw JobFailure(std::string(kStoppedResponding) + " (" + std::strerror(e.systemError()) + ")",
                             e.systemError(), Status::Kind::notResponding);
        }
        throw;
    }
}

PrintTarget& PrintJob::printer() {
    if (!connected_.printer) {
        connected_ = connect_();
        if (!connected_.printer) throw ThreadSafeException("Can't create printer object");
        // Before the first byte: pages printed from it must not count as there already.
        pages_.reached(connected_.askAgent);
        if (options_.companion) companion_ = options_.companion(connected_, *this);
        if (connected_.transfer || connected_.readBack)
            watch_ = std::make_unique<VQ::SNMP_Printing::PeriodicWorker>(options_.watchPeriod,
                                                                        [this] { watchTransfer(); });
    }
    return *connected_.printer;
}

void PrintJob::watchTransfer() {
    if (connected_.readBack) {
        const std::lock_guard<std::mutex> guard(readBackLock_);
        if (!delivering_) connected_.readBack();
    }
    const ConnectedPrinter::AgentSilence agentSilence = companion_ ? companion_->agentSilence() : std::nullopt;
    TcpTransfer transfer;
    if (!connected_.transfer || !connected_.transfer(transfer, agentSilence)) return;
    if (printerGone(transfer, agentSilence)) {
        // The job's blocked send or delivery wait ends with the connection.
        silent_ = true;
        connected_.abandon();
        return;
    }
    switch (stall_.sample(options_.clock(), transfer)) {
        case StallDetector::Change::Stalled:
            listener_.printerStalled();
            if (companion_) companion_->printerStalled();
            break;
        case StallDetector::Change::Resumed:
            if (input_.isFile()) {
                progress_.resumed();
            } else {
                listener_.printerResumed(std::nullopt);
            }
            break;
        case StallDetector::Change::None:
            break;
    }
    if (options_.cancelled && connected_.abandon && !gaveUp_ && stall_.takingNothingFor() >= options_.stallLimit &&
        options_.cancelled()) {
        // The job's blocked send or delivery wait ends with the connection.
        gaveUp_ = true;
        connected_.abandon();
    }
}

bool PrintJob::printerGone(const TcpTransfer& transfer, const ConnectedPrinter::AgentSilence& agentSilence) const {
    const std::chrono::milliseconds limit = connected_.responseLimit;
    // Without an agent that answered, the connection's own limit decides.
    if (!agentSilence || limit.count() <= 0 || !connected_.abandon || gaveUp_ || silent_) return false;
    return transfer.outstanding > 0 && transfer.sinceLastAck >= limit &&
           !agentAnswering(std::chrono::duration_cast<std::chrono::milliseconds>(*agentSilence), limit);
}

void PrintJob::sendCopies(int copies) {
    for (int copy = 0; copy < copies; ++copy) sendOneCopy(copy == 0);
}

void PrintJob::sendOneCopy(bool firstCopy) {
    const bool isFile = input_.isFile();
    // A file that cannot seek is still at its start for the first copy;
    // for a later one it would silently give no data.
    if (isFile && !input_.rewind() && !firstCopy) throw ThreadSafeException("PrintJob: can't rewind the print file", errno);
    uint64_t sent = 0;
    for (;;) {
        // A regular file's block is sent from the file itself where the
        // connection can; any other input is read into the buffer, waited
        // for outside the data path when a drain may ask for it meanwhile.
        const ssize_t inFile = input_.claimFileBytes(kFileBlockSize);
        if (inFile < 0 && companion_) input_.awaitData();
        blockTaken_.lock();
        ssize_t count = inFile >= 0 ? inFile : input_.read(buffer_.data(), buffer_.size());
        if (count == 0) {
            blockTaken_.unlock();
            break;
        }
        if (count < 0) throw ThreadSafeException("PrintJob: can't read the print data", errno);
        // The printer is reached when the job's first block is ready.
        PrintTarget& target = printer();
        if (sent == 0 && isFile) {
            pages_.copyStarted();
            progress_.startCopy();
        }
        if (inFile < 0 || !target.sendFileData(input_.descriptor(), static_cast<uint32_t>(count))) {
            if (inFile >= 0) {
                count = input_.read(buffer_.data(), std::min(buffer_.size(), static_cast<std::size_t>(count)));
                if (count <= 0) throw ThreadSafeException("PrintJob: can't read the print data", count < 0 ? errno : EIO);
            }
            target.sendData(buffer_.data(), static_cast<uint32_t>(count));
        }
        blockTaken_.unlock();
        sent += static_cast<uint64_t>(count);
        if (isFile) progress_.sent(sent);
    }
    if (isFile && sent != 0) progress_.copyDone();
}
