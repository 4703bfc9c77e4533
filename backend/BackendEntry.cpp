#include "backend/BackendEntry.h"

#include <csignal>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

#include "MacRomanText.h"
#include "ThreadSafeException.h"
#include "backend/BackendArguments.h"
#include "backend/CancelSignal.h"
#include "backend/JobInput.h"
#include "backend/PrintJob.h"
#include "backend/PrintSettings.h"
#include "backend/RawTerminalMode.h"

using VQ::SNMP_Printing::HostNotAvailableException;
using VQ::SNMP_Printing::ThreadSafeException;

namespace {
const char kUsage[] = "Usage: Taverin job-id user title copies options [file]\n";
const char kFinalError[] = "ERROR: Unable to send print file to printer";

// The causes of failures that have no system error, by the step that failed.
const char kURINotReadable[] = "The device URI is not a valid vqip URI";
const char kHostUnknown[] = "The printer's host name cannot be resolved";
const char kJobNotSent[] = "The connection to the printer failed";
}  // namespace

BackendEntry::BackendEntry(Discovery discover, ReachFactory reachPrinter, std::FILE* messages)
    : discover_(std::move(discover)), reachPrinter_(std::move(reachPrinter)), messages_(messages) {}

void BackendEntry::reportError(const char* text, int error) {
    std::fprintf(messages_, "%s: %s\n", text, std::strerror(error));
}

void BackendEntry::reportFailure(int systemError, const std::string& sentence) {
    if (systemError != 0) {
        reportError(kFinalError, systemError);
    } else {
        std::fprintf(messages_, "%s: %s\n", kFinalError, sentence.c_str());
    }
}

int BackendEntry::run(int argc, char* argv[]) {
    std::setbuf(stderr, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    const BackendArguments args(argc, argv);
    if (args.mode() == BackendArguments::Mode::Discovery) {
        discover_();
        return 0;
    }
    if (args.mode() == BackendArguments::Mode::Usage) {
        std::fputs(kUsage, messages_);
        return 1;
    }

    std::unique_ptr<JobInput> input = args.hasFile() ? JobInput::openFile(args.file()) : JobInput::standardInput();
    if (!input) {
        reportError("ERROR: unable to open print file", errno);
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
        PrinterConnector connector(reachPrinter_(*uri), connectTimeLimit(), std::chrono::steady_clock::now,
                                   [&cancel](std::chrono::steady_clock::duration delay) {
                                       if (cancel) return cancel->waitFor(delay);
                                       std::this_thread::sleep_for(delay);
                                       return true;
                                   },
                                   messages_);
        cause = kJobNotSent;
        PrintJob::Options options;
        if (cancel) options.cancelled = [&cancel] { return cancel->arrived(); };
        PrintJob([&connector] { return connector.connect(); }, *input, messages_, std::move(options))
            .run(args.copies());
        status = 0;
    } catch (const JobFailure& e) {
        cause = e.what();
    } catch (const HostNotAvailableException& e) {
        systemError = e.systemError();
        if (cause == kJobNotSent) cause = kHostUnknown;
    } catch (const ThreadSafeException& e) {
        // Its own text is for developers; the cause is its error number or the step.
        systemError = e.systemError();
    } catch (...) {
        // Only the final message below is shown.
    }
    input.reset();
    if (status != 0) reportFailure(systemError, cause);
    return status;
}
