/*
 * Runs the backend executable with pipes at its standard input and error, feeds it a job and
 * collects what it reports. The constructor fills the input pipe or leaves that to a writer
 * thread, spawns the process, then starts a reader thread that appends to error_ under a mutex.
 * inputFd_ is shared with the writer without a lock, so closeInput() and wait() join that thread
 * before touching it. wait() reaps the process, joins both threads and keeps the status for later
 * calls.
 */
#include "tests/backend/BackendProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>

extern char** environ;

namespace vqip_test {
namespace {

// Small inputs go into the pipe before the process starts, so that its reads
// see whole blocks; larger ones are fed by a thread.
constexpr size_t kPrefillLimit = 32768;

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// A pipe may take fewer bytes than offered, so the loop goes on from where the last write stopped.
// With SIGPIPE ignored, a reader that has gone shows up here as false.
bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::string BackendProcess::executable() { return VQIP_BACKEND_BINARY; }

BackendProcess::BackendProcess(const std::string& programName,
                               const std::vector<std::string>& arguments,
                               const std::string& input, bool keepInputOpen,
                               const std::vector<std::string>& environment, int sideChannel,
                               int backChannel) {
    // A job that the backend stops reading must fail the write, not kill the test.
    ::signal(SIGPIPE, SIG_IGN);
    int in[2], err[2];
    // Close-on-exec leaves the process only the dup2 copies made below. If it inherited in[1], it
    // would hold its own input open and never read an end of file.
    if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        throw std::runtime_error("pipe failed");
    }
    inputFd_ = in[1];
    errorFd_ = err[0];

    const bool prefill = input.size() <= kPrefillLimit;
    if (prefill && !writeAll(inputFd_, input.data(), input.size())) {
        throw std::runtime_error("could not fill the job pipe");
    }

    std::vector<std::string> argStore{programName};
    argStore.insert(argStore.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // Pointers are taken once the vector is complete, since its growth could move the strings and
    // leave argv dangling.
    for (std::string& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> envStore;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        bool overridden = false;
        for (const std::string& own : environment) {
            // The name keeps its '=', so an own "HOME=/x" replaces "HOME=/root" but not
            // "HOMEPAGE=y".
            const std::string name = own.substr(0, own.find('=') + 1);
            if (entry.compare(0, name.size(), name) == 0) overridden = true;
        }
        if (!overridden) envStore.push_back(entry);
    }
    envStore.insert(envStore.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    for (std::string& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // Copied before descriptor 3 is overwritten, so a side channel that sits at 3 still reaches 4.
    if (sideChannel >= 0) posix_spawn_file_actions_adddup2(&actions, sideChannel, 4);
    if (backChannel >= 0) posix_spawn_file_actions_adddup2(&actions, backChannel, 3);
    const std::string path = executable();
    const int rc = ::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    // The process has its own copies now. A kept err[1] would deny the reader its end of file, and
    // a kept in[0] would leave a writer blocked after the process has gone.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(err[1]);
    // posix_spawn returns the error number instead of setting errno. The destructor does not run
    // after a throw from here, so both descriptors are closed by hand.
    if (rc != 0) {
        pid_ = -1;
        closeFd(inputFd_);
        closeFd(errorFd_);
        throw std::runtime_error("could not start " + path + ": " + std::strerror(rc));
    }

    reader_ = std::thread([this] {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(errorFd_, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            std::lock_guard<std::mutex> guard(errorMutex_);
            error_.append(buffer, static_cast<size_t>(n));
        }
    });
    if (prefill) {
        if (!keepInputOpen) closeFd(inputFd_);
    } else {
        writer_ = std::thread(&BackendProcess::writeInput, this, input, !keepInputOpen);
    }
}

void BackendProcess::writeInput(std::string input, bool close) {
    writeAll(inputFd_, input.data(), input.size());
    if (close) closeFd(inputFd_);
}

void BackendProcess::waitInputWritten() {
    if (writer_.joinable()) writer_.join();
}

void BackendProcess::closeInput() {
    if (writer_.joinable()) writer_.join();
    closeFd(inputFd_);
}

// Polls every 10 ms. A process that reads to the end of an input kept open ends only after
// closeInput() or at the limit; a limit of 0, as the destructor passes, kills one that is still
// running at the first check.
int BackendProcess::wait(std::chrono::milliseconds limit) {
    if (finished_) return status_;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    pid_t done = 0;
    while ((done = ::waitpid(pid_, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done == 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        status_ = -1;
    } else {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    finished_ = true;
    // A writer blocked on a full pipe ends once the reading end has gone.
    if (writer_.joinable()) writer_.join();
    closeFd(inputFd_);
    // The reader stops at the end of standard error, so after this join error_ is complete.
    if (reader_.joinable()) reader_.join();
    return status_;
}

std::string BackendProcess::errorOutput() {
    std::lock_guard<std::mutex> guard(errorMutex_);
    return error_;
}

BackendProcess::~BackendProcess() {
    if (pid_ > 0 && !finished_) wait(std::chrono::milliseconds(0));
    closeFd(errorFd_);
}

}  // namespace vqip_test
