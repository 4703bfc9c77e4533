/*
 * Takes the program from its command line to its exit status. A job opens its input, turns the URI
 * into a reach function for the connector, and gives PrintJob the connector's connect as a
 * callback. Input, cancel signal, connector and job are made in that order because the later ones
 * hold references to the earlier ones. Failures inside the try block end up in systemError or
 * cause, from which one final line is written.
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
using VQ::SNMP_Printing::ThreadSafeException;

namespace {
const char kUsage[] = "Usage: Taverin job-id user title copies options [file]";
const char kFinalError[] = "Unable to send print file to printer";

// The causes of failures that have no system error, by the step that failed.
const char kURINotReadable[] = "The device URI is not a valid vqip URI";
const char kJobNotSent[] = "The connection to the printer failed";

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
    // An error number takes precedence over the sentence: EPIPE ends the line with "Broken pipe",
    // and 0 ends it with the sentence.
    if (systemError != 0) {
        reportError(kFinalError, systemError);
    } else {
        SchedulerLines(messages_).write("ERROR: ", std::string(kFinalError) + ": " + sentence);
    }
}

int BackendEntry::run(int argc, char* argv[]) {
    std::setbuf(stderr, nullptr);
    // A write to a closed pipe or connection must fail with EPIPE; the signal would end the
    // process before the final line is written.
    std::signal(SIGPIPE, SIG_IGN);

    const BackendArguments args(argc, argv);
    // Usage is left out, so a wrong command line still gets the usage text when the SNMP setting
    // is unusable.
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

    std::unique_ptr<JobInput> input = args.hasFile() ? JobInput::openFile(args.file()) : JobInput::standardInput();
    if (!input) {
        // errno still has to be the one from the failed open, so no other call may come between.
        reportError("unable to open print file", errno);
        return 1;
    }
    const RawTerminalMode terminal(input->descriptor());
    // Null for a print file: SIGTERM then keeps the action it had, and each use below has to test
    // the pointer.
    const std::unique_ptr<CancelSignal> cancel = args.hasFile() ? nullptr : std::make_unique<CancelSignal>();

    int status = 1;
    int systemError = 0;
    // Names the step under way, for a failure that brings neither a sentence of its own nor an
    // error number.
    std::string cause = kURINotReadable;
    try {
        const std::optional<std::string> uri = macRomanToUTF8(args.programName());
        if (!uri) throw ThreadSafeException("Parsing URI Error");
        std::function<bool()> cancelled = [&cancel] { return cancel && cancel->arrived(); };
        PrinterConnector connector(reachPrinter_(*uri, cancelled), connectTimeLimit(), std::chrono::steady_clock::now,
                                   [&cancel](std::chrono::steady_clock::duration delay) {
                                       // False as soon as SIGTERM has arrived, true when the delay
                                       // ran out. The plain sleep below cannot be cut short, so it
                                       // ends in true.
                                       if (cancel) return cancel->waitFor(delay);
                                       std::this_thread::sleep_for(delay);
                                       return true;
                                   },
                                   messages_);
        // The URI has been accepted by now, so a later failure without a number is put down to the
        // connection.
        cause = kJobNotSent;
        PrintJob::Options options;
        if (cancel) options.cancelled = [&cancel] { return cancel->arrived(); };
        options.pages.finishLimit = finishTimeLimit();
        // A cancelled job stops waiting for the printer to finish.
        if (cancel) options.pages.wait = [&cancel](std::chrono::steady_clock::duration delay) { return cancel->waitFor(delay); };
        options.companion = startCompanion_;
        PrintJob job([&connector] { return connector.connect(); }, *input, messages_, std::move(options));
        job.run(args.copies());
        // Reached only when run returned without raising; each handler below leaves status at 1.
        status = 0;
    } catch (const JobFailure& e) {
        // systemError is still 0 here, so reportFailure prints this sentence.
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
