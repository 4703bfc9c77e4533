#include "backend/BackendEntry.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "uri/MacRomanText.h"
#include "foundation/FailureLog.h"
#include "foundation/ThreadSafeException.h"
#include "foundation/SchedulerLines.h"
#include "snmp/SnmpSecurity.h"
#include "backend/BackendArguments.h"
#include "job/CancelSignal.h"
#include "job/JobInput.h"
#include "job/PrintJob.h"
#include "job/PrintSettings.h"
#include "backend/RawTerminalMode.h"

using VQ::SNMP_Printing::FailureLog;
using VQ::SNMP_Printing::PrintTarget;
using VQ::SNMP_Printing::ThreadSafeException;

namespace {
const char kUsage[] = "Usage: Taverin job-id user title copies options [file]";
const char kFinalError[] = "Unable to send print file to printer";

// The causes of failures that have no system error, by the step that failed.
const char kURINotReadable[] = "The device URI is not a valid vqip URI";
const char kJobNotSent[] = "The connection to the printer failed";

// Waits until the data path holds nothing it has taken from the input and the
// input holds nothing unread, then drains the printer's connection.
bool drainJob(PrintTarget& printer, JobInput& input, std::mutex& dataPath, const std::atomic<bool>& jobOver) {
    while (!jobOver) {
        {
            const std::lock_guard<std::mutex> guard(dataPath);
            // A drain that waited for the gate while the job ended has nothing left to drain.
            if (jobOver) return false;
            if (input.unreadBytes() == 0) {
                try {
                    printer.drainConnection();
                    return true;
                } catch (...) {
                    return false;
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The job's observer: passes what the job sees on to the companion, once the
// printer has been reached and the companion made (before the job's watch
// thread starts, which is what calls it).
class CompanionRelay : public PrintJobObserver {
public:
    explicit CompanionRelay(const std::unique_ptr<JobCompanion>& companion) : companion_(companion) {}
    void printerStalled() override {
        if (companion_) companion_->printerStalled();
    }
    std::optional<std::chrono::steady_clock::duration> agentSilence() override {
        return companion_ ? companion_->agentSilence() : std::nullopt;
    }

private:
    const std::unique_ptr<JobCompanion>& companion_;
};

// Ends the companion when the job leaves its block, also by a failure, and
// before the job (and with it the printer) goes: the data path's gate is
// released and a waiting drain gives up first, so the companion can stop.
class JobEnd {
public:
    JobEnd(JobInput& input, std::atomic<bool>& jobOver, std::unique_ptr<JobCompanion>& companion)
        : input_(input), jobOver_(jobOver), companion_(companion) {}
    ~JobEnd() {
        jobOver_ = true;
        input_.guardDataPath(nullptr);
        companion_.reset();
    }
    JobEnd(const JobEnd&) = delete;
    JobEnd& operator=(const JobEnd&) = delete;

private:
    JobInput& input_;
    std::atomic<bool>& jobOver_;
    std::unique_ptr<JobCompanion>& companion_;
};

}  // namespace

BackendEntry::BackendEntry(Discovery discover, ReachFactory reachPrinter, std::FILE* messages,
                           CompanionFactory startCompanion)
    : discover_(std::move(discover)),
      reachPrinter_(std::move(reachPrinter)),
      messages_(messages),
      startCompanion_(std::move(startCompanion)) {}

void BackendEntry::reportError(const char* text, int error) {
    SchedulerLines(messages_).write("ERROR: ", std::string(text) + ": " + std::strerror(error));
}

void BackendEntry::reportFailure(int systemError, const std::string& sentence) {
    if (systemError != 0) {
        reportError(kFinalError, systemError);
    } else {
        SchedulerLines(messages_).write("ERROR: ", std::string(kFinalError) + ": " + sentence);
    }
}

int BackendEntry::run(int argc, char* argv[]) {
    std::setbuf(stderr, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    const BackendArguments args(argc, argv);
    if (args.mode() != BackendArguments::Mode::Usage) {
        // A setting that cannot be used would make every printer look silent.
        const VQ::SNMP_Printing::SnmpSecurityReading& snmp = VQ::SNMP_Printing::snmpSecuritySetting();
        if (!snmp.usable) {
            SchedulerLines(messages_).write("ERROR: ", snmp.error);
            return 1;
        }
    }
    if (args.mode() == BackendArguments::Mode::Discovery) {
        discover_();
        return 0;
    }
    if (args.mode() == BackendArguments::Mode::Usage) {
        SchedulerLines(messages_).write("", kUsage);
        return 1;
    }

    // Outlives the input, which may hold it.
    std::mutex dataPath;
    std::unique_ptr<JobInput> input = args.hasFile() ? JobInput::openFile(args.file()) : JobInput::standardInput();
    if (!input) {
        reportError("unable to open print file", errno);
        return 1;
    }
    const RawTerminalMode terminal(input->descriptor());
    const std::unique_ptr<CancelSignal> cancel = args.hasFile() ? nullptr : std::make_unique<CancelSignal>();

    int status = 1;
    int systemError = 0;
    std::string cause = kURINotReadable;
    try {
        const std::optional<std::string> uri = macRomanToUTF8(args.programName());
        if (!uri) throw ThreadSafeException("Parsing URI Error");
        std::function<bool()> cancelled = [&cancel] { return cancel && cancel->arrived(); };
        PrinterConnector connector(reachPrinter_(*uri, cancelled), connectTimeLimit(), std::chrono::steady_clock::now,
                                   [&cancel](std::chrono::steady_clock::duration delay) {
                                       if (cancel) return cancel->waitFor(delay);
                                       std::this_thread::sleep_for(delay);
                                       return true;
                                   },
                                   messages_);
        cause = kJobNotSent;
        std::atomic<bool> jobOver{false};
        std::unique_ptr<JobCompanion> companion;
        CompanionRelay relay(companion);
        PrintJob::Options options;
        if (cancel) options.cancelled = [&cancel] { return cancel->arrived(); };
        options.pages.finishLimit = finishTimeLimit();
        // A cancelled job stops waiting for the printer to finish.
        if (cancel) options.pages.wait = [&cancel](std::chrono::steady_clock::duration delay) { return cancel->waitFor(delay); };
        options.observer = &relay;
        JobInput& source = *input;
        PrintJob job(
            [this, &connector, &companion, &source, &dataPath, &jobOver] {
                ConnectedPrinter reached = connector.connect();
                if (startCompanion_ && reached.printer) {
                    PrintTarget& target = *reached.printer;
                    source.guardDataPath(&dataPath);
                    companion = startCompanion_(target, [&target, &source, &dataPath, &jobOver] {
                        return drainJob(target, source, dataPath, jobOver);
                    });
                }
                return reached;
            },
            *input, messages_, std::move(options));
        const JobEnd jobEnd(*input, jobOver, companion);
        job.run(args.copies());
        status = 0;
    } catch (const JobFailure& e) {
        cause = e.what();
    } catch (const ThreadSafeException& e) {
        // Its own text is for developers; the cause is its error number or the step.
        systemError = e.systemError();
    } catch (...) {
        // The final message below says the job failed; this says how.
        FailureLog::dropped("The job failed");
    }
    input.reset();
    if (status != 0) reportFailure(systemError, cause);
    return status;
}
