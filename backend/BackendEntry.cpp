#include "backend/BackendEntry.h"

#include <csignal>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

#include "ThreadSafeException.h"
#include "backend/BackendArguments.h"
#include "backend/CancelSignal.h"
#include "backend/JobInput.h"
#include "backend/MacRomanText.h"
#include "backend/PrintJob.h"
#include "backend/PrintSettings.h"
#include "backend/RawTerminalMode.h"

using VQ::SNMP_Printing::ThreadSafeException;

namespace {
const char kUsage[] = "Usage: Taverin job-id user title copies options [file]\n";
}

BackendEntry::BackendEntry(Discovery discover, ReachFactory reachPrinter, std::FILE* messages)
    : discover_(std::move(discover)), reachPrinter_(std::move(reachPrinter)), messages_(messages) {}

void BackendEntry::reportError(const char* text, int error) {
    std::fprintf(messages_, "%s: %s\n", text, std::strerror(error));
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
        PrintJob::Options options;
        if (cancel) options.cancelled = [&cancel] { return cancel->arrived(); };
        PrintJob(
            [&connector] { return connector.connect(); }, *input, messages_, std::move(options))
            .run(args.copies());
        status = 0;
    } catch (...) {
        // Only the final message below is shown.
    }
    const int error = errno;
    input.reset();
    if (status != 0) reportError("ERROR: Unable to send print file to printer", error);
    return status;
}
