#include "render/GhostscriptRenderer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "foundation/FileDescriptor.h"
#include "foundation/ThreadSafeException.h"

namespace VQ {
namespace SNMP_Printing {
namespace {

using Clock = std::chrono::steady_clock;

// The private working directory of one rendering, removed with what the
// interpreter left in it. Owned by the interpreter's user, so it is the one
// place that user may write.
class ScratchDirectory {
public:
    ScratchDirectory(const std::string& parent, const std::optional<IsolatedProcess::Identity>& owner) {
        std::string pattern = parent + "/vqip-render-XXXXXX";
        if (::mkdtemp(&pattern[0]) == nullptr)
            throw ThreadSafeException("No working directory can be made in " + parent, errno);
        path_ = pattern;
        if (owner && ::chown(path_.c_str(), owner->uid, owner->gid) != 0) {
            const int error = errno;
            remove();
            throw ThreadSafeException("The working directory cannot be handed over", error);
        }
    }
    ~ScratchDirectory() { remove(); }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    const std::string& path() const { return path_; }

private:
    void remove() {
        // Links inside are removed, never followed.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string path_;
};

const char* deviceFor(RasterColour colour) {
    switch (colour) {
    case RasterColour::black1: return "pbmraw";
    case RasterColour::sgray8: return "pgmraw";
    case RasterColour::srgb8: return "ppmraw";
    }
    return "pbmraw";
}

bool plainWord(const std::string& text) {
    if (text.empty() || text.size() > 32) return false;
    for (char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

// What Ghostscript said went wrong, from its standard error: the text after
// the first "Error:", printable ASCII only and short, for a job message.
std::string interpreterError(const std::string& errors) {
    const std::size_t found = errors.find("Error:");
    if (found == std::string::npos) return std::string();
    std::size_t at = found + 6;
    const std::size_t end = std::min(errors.find('\n', at), errors.size());
    std::string text;
    for (; at < end && text.size() < 160; ++at) {
        const char c = errors[at];
        text += c >= 0x20 && c < 0x7F ? c : ' ';
    }
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string megabytes(uint64_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

// The standard error kept for the message: the first errors say what broke.
const std::size_t kMaxErrorBytes = 16384;
const std::size_t kReadBytes = 1 << 20;
// How often a long page's wait looks at the clock and the caller's stop.
const int kPollMilliseconds = 100;

bool plausibleSheet(int points) { return points >= 1 && points <= 14400; }

// The default transformation of every page, set once before the document
// runs (a document's own setpagedevice keeps it). W and H are the page
// device's size; a quarter turn scales by W/H so the turned page fits.
// Fixed text only: nothing from the document or the job is in it.
const char* turnPrologue(PageTurn turn) {
    switch (turn) {
    case PageTurn::quarterLeft:  // translate W, (H - sW)/2; rotate 90
        return "<< /Install { currentpagedevice /PageSize get aload pop 1 index 1 index div "
               "dup 3 index mul 2 index exch sub 2 div 3 index exch translate "
               "90 rotate dup scale pop pop } bind >> setpagedevice";
    case PageTurn::quarterRight:  // translate 0, (H + sW)/2; rotate -90
        return "<< /Install { currentpagedevice /PageSize get aload pop 1 index 1 index div "
               "dup 3 index mul 2 index add 2 div 0 exch translate "
               "-90 rotate dup scale pop pop } bind >> setpagedevice";
    case PageTurn::half:
        return "<< /Install { currentpagedevice /PageSize get aload pop translate 180 rotate } bind >> "
               "setpagedevice";
    case PageTurn::none:
        break;
    }
    return nullptr;
}

}  // namespace

GhostscriptRenderer::GhostscriptRenderer(RenderSettings settings) : settings_(std::move(settings)) {}

std::vector<std::string> GhostscriptRenderer::arguments() const {
    std::vector<std::string> args = {
        "gs",
        "-q",
        "-dSAFER",
        "-dBATCH",
        "-dNOPAUSE",
        "-dNOPROMPT",
        // Whatever the document prints goes to standard error, never into the raster.
        "-sstdout=%stderr",
        std::string("-sDEVICE=") + deviceFor(settings_.colour),
        "-r" + std::to_string(settings_.resolution),
        // Pages past the limit are not even rendered; the one past it shows the limit was passed.
        "-dLastPage=" + std::to_string(settings_.output.maxPages + 1),
    };
    const bool sheet = plausibleSheet(settings_.sheetWidthPoints) && plausibleSheet(settings_.sheetHeightPoints);
    if (sheet) {
        args.push_back("-dDEVICEWIDTHPOINTS=" + std::to_string(settings_.sheetWidthPoints));
        args.push_back("-dDEVICEHEIGHTPOINTS=" + std::to_string(settings_.sheetHeightPoints));
        args.push_back("-dFIXEDMEDIA");
        if (settings_.fitToSheet) args.push_back("-dFitPage");
    } else if (plainWord(settings_.defaultPaper)) {
        args.push_back("-sPAPERSIZE=" + settings_.defaultPaper);
    }
    args.push_back("-sOutputFile=-");
    if (const char* prologue = turnPrologue(settings_.turn)) {
        args.push_back("-c");
        args.push_back(prologue);
        args.push_back("-f");
    }
    args.push_back("-");
    return args;
}

RenderStatus GhostscriptRenderer::render(const std::string& documentPath, RasterPageSink& sink) const {
    FileDescriptor document(::open(documentPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!document.valid())
        return RenderStatus::failure(RenderStatus::Kind::failed, "The document cannot be opened");
    return render(document.get(), sink);
}

RenderStatus GhostscriptRenderer::render(int document, RasterPageSink& sink) const {
    const RenderSettings& s = settings_;
    if (s.resolution < 10 || s.resolution > 2400)
        return RenderStatus::failure(RenderStatus::Kind::failed,
                                     "The resolution " + std::to_string(s.resolution) + " dpi cannot be rendered");
    struct stat info {};
    // Ghostscript copies a PDF into its working directory, under the file size limit.
    if (::fstat(document, &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<uint64_t>(info.st_size) > s.process.fileBytes)
        return RenderStatus::failure(RenderStatus::Kind::overLimit,
                                     "The document is larger than " + megabytes(s.process.fileBytes) +
                                         ", the most a job may send");
    std::unique_ptr<ScratchDirectory> scratch;
    std::unique_ptr<IsolatedProcess> child;
    try {
        const std::optional<IsolatedProcess::Identity> who = IsolatedProcess::unprivilegedIdentity(s.user);
        scratch = std::make_unique<ScratchDirectory>(s.scratchParent, who);
        IsolatedProcess::Options options;
        options.program = s.program;
        options.arguments = arguments();
        // TMPDIR is also the one folder -dSAFER lets the document reach.
        options.environment = {"TMPDIR=" + scratch->path(), "HOME=" + scratch->path(), "PATH=/usr/bin:/bin",
                               "LC_ALL=C"};
        options.workingDirectory = scratch->path();
        options.input = document;
        options.limits = s.process;
        options.identity = who;
        child = std::make_unique<IsolatedProcess>(options);
    } catch (const ThreadSafeException& e) {
        return RenderStatus::failure(RenderStatus::Kind::failed,
                                     std::string("The document cannot be rendered: ") + e.what());
    }

    PnmPageReader reader(s.colour, s.resolution, s.output, sink);
    std::vector<unsigned char> buffer(kReadBytes);
    std::string errors;
    bool outputOpen = true;
    bool errorsOpen = true;
    const Clock::time_point deadline = Clock::now() + s.wallClock;
    const RenderStatus timedOut = RenderStatus::failure(
        RenderStatus::Kind::timeLimit,
        "The document took longer than " + std::to_string(s.wallClock.count()) + " seconds to render");
    RenderStatus status;
    while (outputOpen || errorsOpen) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return timedOut;  // the child's destructor kills its group
        struct pollfd fds[2] = {{outputOpen ? child->output() : -1, POLLIN, 0},
                                {errorsOpen ? child->errors() : -1, POLLIN, 0}};
        const int ready = ::poll(fds, 2, static_cast<int>(std::min<long long>(left, kPollMilliseconds)));
        if (ready < 0 && errno != EINTR)
            return RenderStatus::failure(RenderStatus::Kind::failed, "The renderer's output cannot be read");
        if (sink.stopRequested()) return RenderStatus::failure(RenderStatus::Kind::stopped, "The rendering was stopped");
        if (ready <= 0) continue;
        if (outputOpen && fds[0].revents) {
            const ssize_t got = ::read(child->output(), buffer.data(), buffer.size());
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
                outputOpen = false;
            } else if (got > 0) {
                status = reader.feed(buffer.data(), static_cast<std::size_t>(got));
                if (!status.ok()) return status;
            }
        }
        if (errorsOpen && fds[1].revents) {
            char chunk[4096];
            const ssize_t got = ::read(child->errors(), chunk, sizeof chunk);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
                errorsOpen = false;
            } else if (got > 0 && errors.size() < kMaxErrorBytes) {
                errors.append(chunk, std::min(static_cast<std::size_t>(got), kMaxErrorBytes - errors.size()));
            }
        }
    }
    int wait = 0;
    struct rusage usage {};
    while (!child->poll(wait, usage)) {
        if (Clock::now() >= deadline) return timedOut;
        ::usleep(5000);
    }
    const bool signalled = WIFSIGNALED(wait);
    const long cpuSeconds = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec;
    if ((signalled && WTERMSIG(wait) == SIGXCPU) ||
        (signalled && WTERMSIG(wait) == SIGKILL && cpuSeconds >= static_cast<long>(s.process.cpuSeconds)))
        return RenderStatus::failure(RenderStatus::Kind::timeLimit,
                                     "The document took more than " + std::to_string(s.process.cpuSeconds) +
                                         " seconds of processor time to render");
    const bool failedExit = signalled || WEXITSTATUS(wait) != 0;
    const std::string said = interpreterError(errors);
    if (failedExit && errors.find("VMerror") != std::string::npos)
        return RenderStatus::failure(RenderStatus::Kind::overLimit,
                                     "The document needs more than " + megabytes(s.process.addressSpaceBytes) +
                                         " of memory to render, the most a job may use");
    if (failedExit && errors.find("/invalidfileaccess") != std::string::npos)
        return RenderStatus::failure(RenderStatus::Kind::unreadable,
                                     "The document could not be read: it tried to reach files outside its job");
    if (signalled)
        return RenderStatus::failure(RenderStatus::Kind::unreadable,
                                     "The document could not be read: the interpreter ended on signal " +
                                         std::to_string(WTERMSIG(wait)));
    if (failedExit)
        return RenderStatus::failure(RenderStatus::Kind::unreadable,
                                     "The document could not be read: " + (said.empty() ? "the interpreter failed" : said));
    status = reader.finish();
    if (!status.ok()) return status;
    if (reader.pagesDone() == 0)
        return RenderStatus::failure(RenderStatus::Kind::unreadable,
                                     "The document could not be read: " + (said.empty() ? "it has no pages" : said));
    return RenderStatus::success();
}

}  // namespace SNMP_Printing
}  // namespace VQ
