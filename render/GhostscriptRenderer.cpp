#include "render/GhostscriptRenderer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
const int kPipeBytes = 1 << 20;
const int kPollMilliseconds = 100;
// Pages one interpreter of a shared rendering takes before a new one takes
// the next of its share: Ghostscript takes an argument of about 2 KB at
// most, and this many page numbers stay well inside it.
const unsigned kPagesPerInterpreter = 150;
// Where a document's bytes must say "%PDF-" to be rendered as a PDF shared
// among interpreters, as Ghostscript itself looks for it.
const std::size_t kPdfMagicWindow = 1024;

using Milliseconds = std::chrono::milliseconds;

int pollWait(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<long long>(0, std::min<long long>(left, kPollMilliseconds)));
}

RenderStatus timedOutAfter(std::chrono::seconds wallClock) {
    return RenderStatus::failure(RenderStatus::Kind::timeLimit, "The document took longer than " +
                                                                    std::to_string(wallClock.count()) +
                                                                    " seconds to render");
}

// One interpreter at work on a document in its own sandbox: its process,
// its scratch directory, the PNM reader of its output and what it said on
// standard error.
class Interpreter {
public:
    Interpreter(const RenderSettings& settings, std::vector<std::string> arguments, int document,
                const PnmPageReader::Limits& limits, RasterPageSink& sink)
        : settings_(settings), reader_(settings.colour, settings.resolution, limits, sink), buffer_(kReadBytes) {
        const std::optional<IsolatedProcess::Identity> who = IsolatedProcess::unprivilegedIdentity(settings.user);
        scratch_ = std::make_unique<ScratchDirectory>(settings.scratchParent, who);
        IsolatedProcess::Options options;
        options.program = settings.program;
        options.arguments = std::move(arguments);
        // TMPDIR is also the one folder -dSAFER lets the document reach.
        options.environment = {"TMPDIR=" + scratch_->path(), "HOME=" + scratch_->path(), "PATH=/usr/bin:/bin",
                               "LC_ALL=C"};
        options.workingDirectory = scratch_->path();
        options.input = document;
        options.limits = settings.process;
        options.identity = who;
        child_ = std::make_unique<IsolatedProcess>(options);
        // A page is megabytes: a larger pipe lets the interpreter run ahead
        // and wakes the reader less often (a hint; the default size works).
        ::fcntl(child_->output(), F_SETPIPE_SZ, kPipeBytes);
    }

    IsolatedProcess& child() { return *child_; }
    const PnmPageReader& reader() const { return reader_; }
    bool outputOpen() const { return outputOpen_; }
    bool errorsOpen() const { return errorsOpen_; }
    // Bytes read from standard output that the reader has not had yet.
    bool holdsOutput() const { return used_ < kept_; }

    // Reads what standard error has now, kept up to its bound.
    void readErrors() {
        char chunk[4096];
        const ssize_t got = ::read(child_->errors(), chunk, sizeof chunk);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
            errorsOpen_ = false;
        } else if (got > 0 && errors_.size() < kMaxErrorBytes) {
            errors_.append(chunk, std::min(static_cast<std::size_t>(got), kMaxErrorBytes - errors_.size()));
        }
    }

    // Hands the reader what was left from the last read, or else what
    // standard output has now; with `toPageEnd` no further than a page's
    // end, the rest kept for the next call. `pageEnded`: a page ended.
    RenderStatus readOutput(bool toPageEnd, bool& pageEnded) {
        pageEnded = false;
        if (!holdsOutput()) {
            const ssize_t got = ::read(child_->output(), buffer_.data(), buffer_.size());
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) outputOpen_ = false;
            if (got <= 0) return RenderStatus::success();
            used_ = 0;
            kept_ = static_cast<std::size_t>(got);
        }
        const unsigned before = reader_.pagesDone();
        std::size_t taken = kept_ - used_;
        const RenderStatus status = toPageEnd ? reader_.feedToPageEnd(buffer_.data() + used_, taken, taken)
                                              : reader_.feed(buffer_.data() + used_, taken);
        used_ += taken;
        pageEnded = reader_.pagesDone() != before;
        return status;
    }

    // How the interpreter ended, once its output has closed: its exit, its
    // limits, what it said, and whether its pages came whole.
    RenderStatus ending(Clock::time_point deadline, const RenderStatus& timedOut) {
        int wait = 0;
        struct rusage usage {};
        while (!child_->poll(wait, usage)) {
            if (Clock::now() >= deadline) return timedOut;
            ::usleep(2000);
        }
        // It has ended: what is left on standard error is there to read.
        while (errorsOpen_ && Clock::now() < deadline) {
            struct pollfd fd = {child_->errors(), POLLIN, 0};
            if (::poll(&fd, 1, pollWait(deadline)) > 0) readErrors();
        }
        const RenderSettings& s = settings_;
        const bool signalled = WIFSIGNALED(wait);
        const long cpuSeconds = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec;
        if ((signalled && WTERMSIG(wait) == SIGXCPU) ||
            (signalled && WTERMSIG(wait) == SIGKILL && cpuSeconds >= static_cast<long>(s.process.cpuSeconds)))
            return RenderStatus::failure(RenderStatus::Kind::timeLimit,
                                         "The document took more than " + std::to_string(s.process.cpuSeconds) +
                                             " seconds of processor time to render");
        const bool failedExit = signalled || WEXITSTATUS(wait) != 0;
        const std::string said = interpreterError(errors_);
        if (failedExit && errors_.find("VMerror") != std::string::npos)
            return RenderStatus::failure(RenderStatus::Kind::overLimit,
                                         "The document needs more than " + megabytes(s.process.addressSpaceBytes) +
                                             " of memory to render, the most a job may use");
        if (failedExit && errors_.find("/invalidfileaccess") != std::string::npos)
            return RenderStatus::failure(RenderStatus::Kind::unreadable,
                                         "The document could not be read: it tried to reach files outside its job");
        if (signalled)
            return RenderStatus::failure(RenderStatus::Kind::unreadable,
                                         "The document could not be read: the interpreter ended on signal " +
                                             std::to_string(WTERMSIG(wait)));
        if (failedExit)
            return RenderStatus::failure(RenderStatus::Kind::unreadable,
                                         "The document could not be read: " +
                                             (said.empty() ? "the interpreter failed" : said));
        const RenderStatus finished = reader_.finish();
        if (!finished.ok()) return finished;
        if (reader_.pagesDone() == 0)
            return RenderStatus::failure(RenderStatus::Kind::unreadable,
                                         "The document could not be read: " +
                                             (said.empty() ? "it has no pages" : said));
        return RenderStatus::success();
    }

private:
    const RenderSettings& settings_;
    std::unique_ptr<ScratchDirectory> scratch_;
    std::unique_ptr<IsolatedProcess> child_;
    PnmPageReader reader_;
    std::vector<unsigned char> buffer_;
    std::size_t used_ = 0;  // the reader has had buffer_[0, used_)
    std::size_t kept_ = 0;  // bytes in buffer_
    std::string errors_;
    bool outputOpen_ = true;
    bool errorsOpen_ = true;
};

// Whether `document` is a regular file at offset 0 that holds a PDF.
bool isPdfFile(int document) {
    struct stat info {};
    if (::fstat(document, &info) != 0 || !S_ISREG(info.st_mode) || ::lseek(document, 0, SEEK_CUR) != 0)
        return false;
    char head[kPdfMagicWindow];
    const ssize_t got = ::pread(document, head, sizeof head, 0);
    return got >= 5 && ::memmem(head, static_cast<std::size_t>(got), "%PDF-", 5) != nullptr;
}

// A description of its own for the same file, so each interpreter reads it
// from the start whatever the others have read.
FileDescriptor reopen(int document) {
    const std::string path = "/proc/self/fd/" + std::to_string(document);
    return FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
}

// A copy of the file `document` as `path`, for `owner` to read.
bool copyFile(int document, const std::string& path, const std::optional<IsolatedProcess::Identity>& owner) {
    FileDescriptor out(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!out.valid()) return false;
    std::vector<char> chunk(1 << 16);
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(document, chunk.data(), chunk.size(), at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out.get(), chunk.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return false;
            done += put;
        }
        at += got;
    }
    return !owner || ::fchown(out.get(), owner->uid, owner->gid) == 0;
}

// One interpreter's share of a PDF: `first`, then every `step`-th page, at
// most `most` of them and none past `last`, as -sPageList takes them.
std::string pageList(unsigned first, unsigned step, unsigned most, unsigned last, unsigned& count) {
    std::string list;
    count = 0;
    for (unsigned page = first; page <= last && count < most; page += step, ++count) {
        if (!list.empty()) list += ',';
        list += std::to_string(page);
    }
    return list;
}

// Passes one interpreter's page on under its number in the whole document,
// and keeps the whole document's raster within the limit.
class SharedPage : public RasterPageSink {
public:
    SharedPage(RasterPageSink& sink, uint64_t maxOutputBytes) : sink_(sink), maxOutputBytes_(maxOutputBytes) {}
    void next(unsigned pageNumber) { pageNumber_ = pageNumber; }
    // Why a page was refused here, or success when it was the sink's stop.
    const RenderStatus& refused() const { return refused_; }

    bool startPage(const RasterPageHeader& header) override {
        outputBytes_ += static_cast<uint64_t>(header.bytesPerLine) * header.height;
        if (outputBytes_ > maxOutputBytes_) {
            refused_ = RenderStatus::failure(RenderStatus::Kind::overLimit,
                                             "The document's pages come to more than " +
                                                 std::to_string(maxOutputBytes_ >> 20) +
                                                 " MB of raster, the most a job may have");
            return false;
        }
        RasterPageHeader numbered = header;
        numbered.pageNumber = pageNumber_;
        return sink_.startPage(numbered);
    }
    bool writeLine(const unsigned char* line, std::size_t bytes) override { return sink_.writeLine(line, bytes); }
    bool endPage() override { return sink_.endPage(); }
    bool stopRequested() override { return sink_.stopRequested(); }

private:
    RasterPageSink& sink_;
    const uint64_t maxOutputBytes_;
    uint64_t outputBytes_ = 0;
    unsigned pageNumber_ = 0;
    RenderStatus refused_;
};

// Pages passed from a thread that reads the interpreters to the caller's
// thread, which hands them to its sink, so reading the pipes and the sink's
// own work (a printer's encoding) overlap. The pages held wait within a
// bound of bytes (at least one page); the reading thread waits for room.
class PageQueue : public RasterPageSink {
public:
    explicit PageQueue(std::size_t maxBytes) : maxBytes_(maxBytes) {}

    // The reading thread's side.
    bool startPage(const RasterPageHeader& header) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!spare_.empty()) {
                filling_.pixels = std::move(spare_.back());
                spare_.pop_back();
            }
        }
        filling_.header = header;
        filling_.pixels.clear();
        filling_.pixels.reserve(static_cast<std::size_t>(header.bytesPerLine) * header.height);
        return !stop_;
    }
    bool writeLine(const unsigned char* line, std::size_t bytes) override {
        filling_.pixels.insert(filling_.pixels.end(), line, line + bytes);
        return true;
    }
    bool endPage() override {
        std::unique_lock<std::mutex> lock(mutex_);
        room_.wait(lock, [this] { return stop_ || pages_.empty() || held_ + filling_.pixels.size() <= maxBytes_; });
        if (stop_) return false;
        held_ += filling_.pixels.size();
        pages_.push_back(std::move(filling_));
        filling_ = Page();
        ready_.notify_one();
        return true;
    }
    bool stopRequested() override { return stop_; }
    // The reading is over, with this status.
    void close(const RenderStatus& status) {
        std::lock_guard<std::mutex> lock(mutex_);
        status_ = status;
        closed_ = true;
        ready_.notify_one();
    }

    // The caller's side: the pages to `sink` in order until the reading is
    // over. A sink that refuses a page or asks to stop stops the reading.
    RenderStatus deliver(RasterPageSink& sink) {
        for (;;) {
            Page page;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                ready_.wait_for(lock, std::chrono::milliseconds(kPollMilliseconds),
                                [this] { return closed_ || !pages_.empty(); });
                if (pages_.empty() && closed_) return status_;
                if (!pages_.empty()) {
                    page = std::move(pages_.front());
                    pages_.pop_front();
                    held_ -= page.pixels.size();
                    room_.notify_one();
                }
            }
            const bool got = page.header.height != 0;
            if ((got && !handOver(page, sink)) || sink.stopRequested()) {
                stop();
                return RenderStatus::failure(RenderStatus::Kind::stopped, "The rendering was stopped");
            }
            if (got) {
                std::lock_guard<std::mutex> lock(mutex_);
                if (spare_.size() < 2) spare_.push_back(std::move(page.pixels));
            }
        }
    }
    void stop() {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        room_.notify_one();
    }

private:
    struct Page {
        RasterPageHeader header;
        std::vector<unsigned char> pixels;
    };
    static bool handOver(const Page& page, RasterPageSink& sink) {
        if (!sink.startPage(page.header)) return false;
        const std::size_t line = page.header.bytesPerLine;
        for (std::size_t at = 0; at + line <= page.pixels.size(); at += line)
            if (!sink.writeLine(page.pixels.data() + at, line)) return false;
        return sink.endPage();
    }

    const std::size_t maxBytes_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable room_;
    std::deque<Page> pages_;
    std::vector<std::vector<unsigned char>> spare_;
    std::size_t held_ = 0;
    Page filling_;  // the reading thread's alone
    std::atomic<bool> stop_{false};
    bool closed_ = false;
    RenderStatus status_;
};

// Raster pages held between the reading thread and the sink.
const std::size_t kQueuedBytes = 32u << 20;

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

std::vector<std::string> GhostscriptRenderer::arguments(const std::string& pageList) const {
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
    };
    if (pageList.empty()) {
        // Pages past the limit are not even rendered; the one past it shows the limit was passed.
        args.push_back("-dLastPage=" + std::to_string(settings_.output.maxPages + 1));
    } else {
        args.push_back("-sPageList=" + pageList);
    }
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
    if (s.processes > 1 && isPdfFile(document)) {
        const unsigned pages = countPages(document);
        if (pages > s.output.maxPages)
            return RenderStatus::failure(RenderStatus::Kind::overLimit,
                                         "The document has more than " + std::to_string(s.output.maxPages) +
                                             " pages, the most a job may have");
        // Colour pages are tens of megabytes: they go to the sink straight
        // from the interpreters' pipes rather than wait in memory.
        if (pages > 1 && s.colour == RasterColour::srgb8) return renderShared(document, pages, sink);
        if (pages > 1)
            return overlapped([&](RasterPageSink& queue) { return renderShared(document, pages, queue); }, sink);
    }
    if (s.processes > 1 && s.colour != RasterColour::srgb8)
        return overlapped([&](RasterPageSink& queue) { return renderOne(document, queue); }, sink);
    return renderOne(document, sink);
}

RenderStatus GhostscriptRenderer::overlapped(const std::function<RenderStatus(RasterPageSink&)>& render,
                                             RasterPageSink& sink) const {
    PageQueue queue(kQueuedBytes);
    std::thread reader([&queue, &render] {
        RenderStatus status;
        try {
            status = render(queue);
        } catch (const std::exception& e) {
            status = RenderStatus::failure(RenderStatus::Kind::failed,
                                           std::string("The document cannot be rendered: ") + e.what());
        }
        queue.close(status);
    });
    const RenderStatus delivered = queue.deliver(sink);
    queue.stop();
    reader.join();
    return delivered;
}

RenderStatus GhostscriptRenderer::renderOne(int document, RasterPageSink& sink) const {
    const RenderSettings& s = settings_;
    std::unique_ptr<Interpreter> gs;
    try {
        gs = std::make_unique<Interpreter>(s, arguments(), document, s.output, sink);
    } catch (const ThreadSafeException& e) {
        return RenderStatus::failure(RenderStatus::Kind::failed,
                                     std::string("The document cannot be rendered: ") + e.what());
    }
    const Clock::time_point deadline = Clock::now() + s.wallClock;
    const RenderStatus timedOut = timedOutAfter(s.wallClock);
    while (gs->outputOpen() || gs->errorsOpen()) {
        if (Clock::now() >= deadline) return timedOut;  // the child's destructor kills its group
        struct pollfd fds[2] = {{gs->outputOpen() ? gs->child().output() : -1, POLLIN, 0},
                                {gs->errorsOpen() ? gs->child().errors() : -1, POLLIN, 0}};
        const int ready = ::poll(fds, 2, pollWait(deadline));
        if (ready < 0 && errno != EINTR)
            return RenderStatus::failure(RenderStatus::Kind::failed, "The renderer's output cannot be read");
        if (sink.stopRequested()) return RenderStatus::failure(RenderStatus::Kind::stopped, "The rendering was stopped");
        if (ready <= 0) continue;
        if (gs->outputOpen() && fds[0].revents) {
            bool pageEnded = false;
            const RenderStatus status = gs->readOutput(false, pageEnded);
            if (!status.ok()) return status;
        }
        if (gs->errorsOpen() && fds[1].revents) gs->readErrors();
    }
    return gs->ending(deadline, timedOut);
}

unsigned GhostscriptRenderer::countPages(int document) const {
    const RenderSettings& s = settings_;
    try {
        // The count needs the document as a file the interpreter may open: a
        // copy in its own working directory, which -dSAFER is told it may read.
        const std::optional<IsolatedProcess::Identity> who = IsolatedProcess::unprivilegedIdentity(s.user);
        ScratchDirectory scratch(s.scratchParent, who);
        const std::string copy = scratch.path() + "/document.pdf";
        if (!copyFile(document, copy, who)) return 0;
        IsolatedProcess::Options options;
        options.program = s.program;
        // The count is all that goes to standard output.
        options.arguments = {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dNOPROMPT", "-dNODISPLAY",
                             "--permit-file-read=" + scratch.path() + "/", "-sDocument=" + copy, "-c",
                             "Document (r) file runpdfbegin pdfpagecount = quit"};
        options.environment = {"TMPDIR=" + scratch.path(), "HOME=" + scratch.path(), "PATH=/usr/bin:/bin",
                               "LC_ALL=C"};
        options.workingDirectory = scratch.path();
        options.limits = s.process;
        options.identity = who;
        IsolatedProcess child(options);
        const Clock::time_point deadline = Clock::now() + std::min(s.wallClock, std::chrono::seconds(60));
        std::string said;
        bool outputOpen = true, errorsOpen = true;
        while (outputOpen || errorsOpen) {
            if (Clock::now() >= deadline) return 0;
            struct pollfd fds[2] = {{outputOpen ? child.output() : -1, POLLIN, 0},
                                    {errorsOpen ? child.errors() : -1, POLLIN, 0}};
            if (::poll(fds, 2, pollWait(deadline)) <= 0) continue;
            char chunk[4096];
            if (outputOpen && fds[0].revents) {
                const ssize_t got = ::read(child.output(), chunk, sizeof chunk);
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) outputOpen = false;
                if (got > 0 && said.size() < 32) said.append(chunk, static_cast<std::size_t>(got));
            }
            if (errorsOpen && fds[1].revents) {
                const ssize_t got = ::read(child.errors(), chunk, sizeof chunk);
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) errorsOpen = false;
            }
        }
        int wait = 0;
        struct rusage usage {};
        while (!child.poll(wait, usage)) {
            if (Clock::now() >= deadline) return 0;
            ::usleep(1000);
        }
        if (WIFSIGNALED(wait) || WEXITSTATUS(wait) != 0) return 0;
        // Digits and a newline, and nothing else, are a count.
        if (said.size() < 2 || said.size() > 10 || said.back() != '\n') return 0;
        said.pop_back();
        if (said.find_first_not_of("0123456789") != std::string::npos) return 0;
        return static_cast<unsigned>(std::stoul(said));
    } catch (const std::exception&) {
        return 0;
    }
}

RenderStatus GhostscriptRenderer::renderShared(int document, unsigned pages, RasterPageSink& sink) const {
    const RenderSettings& s = settings_;
    const unsigned width = std::min(s.processes, pages);
    const Clock::time_point deadline = Clock::now() + s.wallClock;
    const RenderStatus timedOut = timedOutAfter(s.wallClock);
    SharedPage shared(sink, s.output.maxOutputBytes);
    // Slot k renders pages k+1, k+1+width, ...: kPagesPerInterpreter of them
    // a process, then a new process takes the slot's next ones.
    std::vector<std::unique_ptr<Interpreter>> slots(width);
    std::vector<FileDescriptor> inputs(width);
    std::vector<unsigned> nextPage(width);  // the first page the slot's next process takes
    std::vector<unsigned> share(width);     // pages the slot's process takes
    auto start = [&](unsigned k) -> RenderStatus {
        slots[k].reset();
        inputs[k] = reopen(document);
        if (!inputs[k].valid())
            return RenderStatus::failure(RenderStatus::Kind::failed, "The document cannot be opened again");
        const std::string list = pageList(nextPage[k], width, kPagesPerInterpreter, pages, share[k]);
        nextPage[k] += share[k] * width;
        PnmPageReader::Limits limits = s.output;
        limits.maxPages = share[k];
        try {
            slots[k] = std::make_unique<Interpreter>(s, arguments(list), inputs[k].get(), limits, shared);
        } catch (const ThreadSafeException& e) {
            return RenderStatus::failure(RenderStatus::Kind::failed,
                                         std::string("The document cannot be rendered: ") + e.what());
        }
        return RenderStatus::success();
    };
    for (unsigned k = 0; k < width; ++k) {
        nextPage[k] = k + 1;
        const RenderStatus started = start(k);
        if (!started.ok()) return started;
    }
    // A failure of the reader is the sink's stop, or a page refused here.
    auto readerFailed = [&shared](const RenderStatus& status) {
        return shared.refused().ok() ? status : shared.refused();
    };
    for (unsigned page = 1; page <= pages; ++page) {
        const unsigned k = (page - 1) % width;
        Interpreter& gs = *slots[k];
        shared.next(page);
        bool pageEnded = false;
        while (!pageEnded) {
            if (!gs.holdsOutput() && !gs.outputOpen()) {
                // Its share ended short of this page.
                const RenderStatus ended = gs.ending(deadline, timedOut);
                if (!ended.ok()) return ended;
                return RenderStatus::failure(RenderStatus::Kind::unreadable,
                                             "The document could not be read: page " + std::to_string(page) +
                                                 " could not be rendered");
            }
            if (!gs.holdsOutput()) {
                if (Clock::now() >= deadline) return timedOut;
                // Every interpreter's standard error is read, so none stalls on it.
                std::vector<struct pollfd> fds{{gs.child().output(), POLLIN, 0}};
                for (const auto& slot : slots)
                    fds.push_back({slot && slot->errorsOpen() ? slot->child().errors() : -1, POLLIN, 0});
                const int ready = ::poll(fds.data(), fds.size(), pollWait(deadline));
                if (ready < 0 && errno != EINTR)
                    return RenderStatus::failure(RenderStatus::Kind::failed, "The renderer's output cannot be read");
                if (sink.stopRequested())
                    return RenderStatus::failure(RenderStatus::Kind::stopped, "The rendering was stopped");
                if (ready <= 0) continue;
                for (std::size_t i = 1; i < fds.size(); ++i)
                    if (fds[i].revents) slots[i - 1]->readErrors();
                if (!fds[0].revents) continue;
            }
            const RenderStatus status = gs.readOutput(true, pageEnded);
            if (!status.ok()) return readerFailed(status);
        }
        if (gs.reader().pagesDone() < share[k]) continue;
        // The process's share is done: it is read to its end and checked, and
        // the slot's next process starts when pages are left for it.
        while (gs.holdsOutput() || gs.outputOpen()) {
            if (Clock::now() >= deadline) return timedOut;
            if (!gs.holdsOutput()) {
                struct pollfd fds[2] = {{gs.child().output(), POLLIN, 0},
                                        {gs.errorsOpen() ? gs.child().errors() : -1, POLLIN, 0}};
                if (::poll(fds, 2, pollWait(deadline)) <= 0) continue;
                if (fds[1].revents) gs.readErrors();
                if (!fds[0].revents) continue;
            }
            const RenderStatus status = gs.readOutput(false, pageEnded);
            if (!status.ok()) return readerFailed(status);
        }
        const RenderStatus ended = gs.ending(deadline, timedOut);
        if (!ended.ok()) return ended;
        if (nextPage[k] <= pages) {
            const RenderStatus started = start(k);
            if (!started.ok()) return started;
        }
    }
    return RenderStatus::success();
}

}  // namespace SNMP_Printing
}  // namespace VQ
