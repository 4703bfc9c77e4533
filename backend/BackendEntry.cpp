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

#include "ThreadSafeException.h"
#include "backend/BackendArguments.h"
#include "backend/JobInput.h"
#include "backend/MacRomanText.h"
#include "backend/PrintJob.h"
#include "backend/RawTerminalMode.h"

using VQ::SNMP_Printing::HostNotAvailableException;
using VQ::SNMP_Printing::PrintTarget;
using VQ::SNMP_Printing::ThreadSafeException;

namespace {
const char kUsage[] = "Usage: Taverin job-id user title copies options [file]\n";
const char kFinalError[] = "ERROR: Unable to send print file to printer";

// The causes of failures that have no system error, by the step that failed.
const char kURINotReadable[] = "The device URI is not a valid vqip URI";
const char kNoMatchingPrinter[] = "No printer that matches the device URI answers at its address";
const char kHostUnknown[] = "The printer's host name cannot be resolved";
const char kJobNotSent[] = "The connection to the printer failed";

// Waits until the data path holds nothing it has taken from the input and the
// input holds nothing unread, then drains the printer's connection.
bool drainJob(PrintTarget& printer, JobInput& input, std::mutex& dataPath, const std::atomic<bool>& jobOver) {
    while (!jobOver) {
        {
            const std::lock_guard<std::mutex> guard(dataPath);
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

// Ends the companion's claim on the data path when the job leaves its block,
// also by a failure: the data path's gate is released and a waiting drain
// gives up, so the companion can be stopped.
class JobEnd {
public:
    JobEnd(JobInput& input, std::atomic<bool>& jobOver) : input_(input), jobOver_(jobOver) {}
    ~JobEnd() {
        jobOver_ = true;
        input_.guardDataPath(nullptr);
    }
    JobEnd(const JobEnd&) = delete;
    JobEnd& operator=(const JobEnd&) = delete;

private:
    JobInput& input_;
    std::atomic<bool>& jobOver_;
};

}  // namespace

BackendEntry::BackendEntry(Discovery discover, PrinterFactory createPrinter, std::FILE* messages,
                           CompanionFactory startCompanion)
    : discover_(std::move(discover)),
      createPrinter_(std::move(createPrinter)),
      messages_(messages),
      startCompanion_(std::move(startCompanion)) {}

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

    // Outlives the input, which may hold it.
    std::mutex dataPath;
    std::unique_ptr<JobInput> input = args.hasFile() ? JobInput::openFile(args.file()) : JobInput::standardInput();
    if (!input) {
        reportError("ERROR: unable to open print file", errno);
        return 1;
    }
    const RawTerminalMode terminal(input->descriptor());
    if (!args.hasFile()) std::signal(SIGTERM, SIG_IGN);

    int status = 1;
    int systemError = 0;
    std::string cause = kURINotReadable;
    try {
        const std::optional<std::string> uri = macRomanToUTF8(args.programName());
        if (!uri) throw ThreadSafeException("Parsing URI Error");
        const std::unique_ptr<PrintTarget> printer = createPrinter_(*uri);
        if (!printer) {
            cause = kNoMatchingPrinter;
            throw ThreadSafeException("Can't create printer object");
        }
        cause = kJobNotSent;
        std::atomic<bool> jobOver{false};
        std::unique_ptr<JobCompanion> companion;
        if (startCompanion_) {
            input->guardDataPath(&dataPath);
            PrintTarget& target = *printer;
            JobInput& source = *input;
            companion = startCompanion_(target, [&target, &source, &dataPath, &jobOver] {
                return drainJob(target, source, dataPath, jobOver);
            });
        }
        // Destroyed before the companion, which may be waiting for the data path.
        const JobEnd jobEnd(*input, jobOver);
        PrintJob(*printer, *input, messages_).sendCopies(args.copies());
        // The connection holds back the stream's last bytes; they must reach
        // the printer before the job counts as sent. A send only hands bytes
        // to the kernel: the job is sent once the printer has taken them all.
        const std::lock_guard<std::mutex> guard(dataPath);
        printer->flushConnection();
        printer->confirmDelivery();
        status = 0;
    } catch (const URIRefusedException& e) {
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
