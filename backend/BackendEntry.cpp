#include "backend/BackendEntry.h"

#include <csignal>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "ThreadSafeException.h"
#include "backend/BackendArguments.h"
#include "backend/JobInput.h"
#include "backend/MacRomanText.h"
#include "backend/PrintJob.h"
#include "backend/RawTerminalMode.h"

using VQ::SNMP_Printing::Printer;
using VQ::SNMP_Printing::ThreadSafeException;

namespace {
const char kUsage[] = "Usage: Taverin job-id user title copies options [file]\n";
}

BackendEntry::BackendEntry(Discovery discover, PrinterFactory createPrinter, std::FILE* messages)
    : discover_(std::move(discover)), createPrinter_(std::move(createPrinter)), messages_(messages) {}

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
    if (!args.hasFile()) std::signal(SIGTERM, SIG_IGN);

    int status = 1;
    try {
        const std::optional<std::string> uri = macRomanToUTF8(args.programName());
        if (!uri) throw ThreadSafeException("Parsing URI Error");
        const std::unique_ptr<Printer> printer = createPrinter_(*uri);
        if (!printer) throw ThreadSafeException("Can't create printer object");
        PrintJob(*printer, *input, messages_).sendCopies(args.copies());
        // The connection holds back the stream's last bytes; they must reach
        // the printer before the job counts as sent. A send only hands bytes
        // to the kernel: the job is sent once the printer has taken them all.
        printer->flushConnection();
        printer->confirmDelivery();
        status = 0;
    } catch (...) {
        // Only the final message below is shown.
    }
    const int error = errno;
    input.reset();
    if (status != 0) reportError("ERROR: Unable to send print file to printer", error);
    return status;
}
