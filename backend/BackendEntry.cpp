/*
 * Turns one command line into an exit status. run ends early for a usage error, unusable settings
 * or discovery; otherwise it opens the input and passes it to print. print builds a connector from
 * the program name and gives the job a function that calls it. Both work with one CancelSignal,
 * owned by run and null for a print file, so each use allows for null. Failures come back as a
 * Status, which run turns into 0 or 1.
 */
#include "backend/BackendEntry.h"

#include <chrono>
#include <csignal>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

#include "uri/MacRomanText.h"
#include "foundation/FailureLog.h"
#include "foundation/Status.h"
#include "foundation/ThreadSafeException.h"
#include "foundation/SchedulerLines.h"
#include "backend/BackendArguments.h"
#include "backend/SchedulerListeners.h"
#include "backend/SettingsFromEnvironment.h"
#include "job/CancelSignal.h"
#include "job/JobInput.h"
#include "job/PrintJob.h"
#include "backend/RawTerminalMode.h"

using VQ::SNMP_Printing::FailureLog;
using VQ::SNMP_Printing::Status;
using VQ::SNMP_Printing::ThreadSafeException;

namespace {
const char kUsage[] = "Usage: Taverin job-id user title copies options [file]";

// The cause of a failure that has no system error before the job could start.
const char kURINotReadable[] = "The device URI is not a valid vqip URI";

}  // namespace

BackendEntry::BackendEntry(Discovery discover, ReachFactory reachPrinter, std::FILE* messages,
                           CompanionFactory startCompanion, BuildSettings built)
    : discover_(std::move(discover)),
      reachPrinter_(std::move(reachPrinter)),
      messages_(messages),
      startCompanion_(std::move(startCompanion)),
      built_(std::move(built)) {}

void BackendEntry::reportError(const char* text, int error) {
    SchedulerLines(messages_).write("ERROR: ", std::string(text) + ": " + std::strerror(error));
}

int BackendEntry::run(int argc, char* argv[]) {
    std::setbuf(stderr, nullptr);
    // A write to a connection or pipe whose reader has gone then fails with EPIPE instead of
    // ending the process, so the failure can still be reported.
    std::signal(SIGPIPE, SIG_IGN);

    const BackendArguments args(argc, argv);
    if (args.mode() == BackendArguments::Mode::Usage) {
        SchedulerLines(messages_).write("", kUsage);
        return 1;
    }
    const SettingsReading reading = settingsFromEnvironment(built_);
    if (!reading.usable) {
        SchedulerLines(messages_).write("ERROR: ", reading.error);
        return 1;
    }
    const PrinterSettings& settings = reading.settings;
    if (args.mode() == BackendArguments::Mode::Discovery) {
        // Discovery returns nothing, so the status is 0 even when no printer was found.
        discover_(settings);
        return 0;
    }

    std::unique_ptr<JobInput> input = args.hasFile() ? JobInput::openFile(args.file()) : JobInput::standardInput();
    if (!input) {
        // errno still has to hold the cause left by openFile: a call put between the two could
        // overwrite it.
        reportError("unable to open print file", errno);
        return 1;
    }
    const RawTerminalMode terminal(input->descriptor());
    // Must outlive print, whose lambdas keep the bare pointer.
    const std::unique_ptr<CancelSignal> cancel = args.hasFile() ? nullptr : std::make_unique<CancelSignal>();
    JobLines lines(messages_);

    Status status;
    try {
        // A failure that print returns has already been told to the listener; only the exception
        // path below has to call jobFailed itself.
        status = print(args, settings, *input, cancel.get(), lines);
    } catch (...) {
        // The program's edge: the final line says the job failed; this says how.
        FailureLog::dropped("The job failed");
        status = Status::failure(Status::Kind::failed, PrintJob::kNotSent);
        lines.jobFailed(status);
    }
    input.reset();
    return status.ok() ? 0 : 1;
}

Status BackendEntry::print(const BackendArguments& args, const PrinterSettings& settings, JobInput& input,
                           CancelSignal* cancel, JobListener& listener) {
    // Declared outside the try because the job's lambda refers to it until print returns.
    std::optional<PrinterConnector> connector;
    try {
        const std::optional<std::string> uri = macRomanToUTF8(args.programName());
        // Takes a name that cannot be converted down the same path as a URI the factory rejects.
        if (!uri) throw ThreadSafeException("Parsing URI Error");
        std::function<bool()> cancelled = [cancel] { return cancel && cancel->arrived(); };
        connector.emplace(reachPrinter_(*uri, cancelled, settings, listener), settings.print.connectLimit,
                          std::chrono::steady_clock::now,
                          [cancel](std::chrono::steady_clock::duration delay) {
                              // False means the cancel cut the wait short; the plain sleep runs
                              // its full delay, hence true.
                              if (cancel) return cancel->waitFor(delay);
                              std::this_thread::sleep_for(delay);
                              return true;
                          },
                          listener);
    } catch (const std::exception&) {
        const Status failure = JobFailure::statusOf(kURINotReadable);
        listener.jobFailed(failure);
        return failure;
    }
    PrintJob::Options options;
    if (cancel) options.cancelled = [cancel] { return cancel->arrived(); };
    options.pages.finishLimit = settings.print.finishLimit;
    // A cancelled job stops waiting for the printer to finish.
    if (cancel) options.pages.wait = [cancel](std::chrono::steady_clock::duration delay) { return cancel->waitFor(delay); };
    options.companion = startCompanion_;
    PrintJob job([&connector] { return connector->connect(); }, input, listener, std::move(options));
    // With a copies argument of 3, a file is sent three times but standard input once, as it
    // cannot be read again.
    return job.print(args.copies());
}
