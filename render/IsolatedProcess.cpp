#include "render/IsolatedProcess.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "foundation/ThreadSafeException.h"

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

namespace VQ {
namespace SNMP_Printing {
namespace {

// What the child reports through its status pipe when a step before exec fails.
struct ChildFailure {
    int step;
    int error;
};
const char* const kSteps[] = {"a session of its own", "its standard descriptors", "its working directory",
                              "its limits",           "its user",                 "its privileges",
                              "its descriptors",      "its signals",              "the program"};
enum Step { kSession, kDescriptors, kDirectory, kLimits, kUser, kPrivileges, kCloseAll, kSignals, kExec };

[[noreturn]] void childFails(int statusPipe, int step) {
    const ChildFailure failure{step, errno};
    ssize_t ignored = ::write(statusPipe, &failure, sizeof failure);
    (void)ignored;
    ::_exit(127);
}

bool setLimit(int resource, rlim_t soft, rlim_t hard) {
    const struct rlimit limit{soft, hard};
    return ::setrlimit(resource, &limit) == 0;
}

// Marks every descriptor from 3 up close-on-exec. close_range does it in
// one call; a kernel without it gets the loop.
bool closeOnExecFromThree(int highest) {
    if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) == 0) return true;
    for (int fd = 3; fd <= highest; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return true;
}

// Only async-signal-safe calls from here to exec: the caller may have threads.
[[noreturn]] void runChild(const IsolatedProcess::Options& options, char* const* argv, char* const* envp,
                           int input, int output, int errors, int statusPipe, int highestDescriptor,
                           pid_t parent) {
    if (::setsid() < 0) childFails(statusPipe, kSession);
    // Copies above 2 first, so a source that is itself 0, 1 or 2 is not overwritten early.
    const int in = input >= 0 ? ::fcntl(input, F_DUPFD_CLOEXEC, 3) : ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out = ::fcntl(output, F_DUPFD_CLOEXEC, 3);
    const int err = ::fcntl(errors, F_DUPFD_CLOEXEC, 3);
    if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
        childFails(statusPipe, kDescriptors);
    const IsolatedProcess::Limits& limits = options.limits;
    // The processor limit's soft value sends SIGXCPU, the hard one a second later SIGKILL.
    if (!setLimit(RLIMIT_AS, limits.addressSpaceBytes, limits.addressSpaceBytes) ||
        !setLimit(RLIMIT_CPU, limits.cpuSeconds, limits.cpuSeconds + 1) ||
        !setLimit(RLIMIT_FSIZE, limits.fileBytes, limits.fileBytes) ||
        !setLimit(RLIMIT_NOFILE, limits.openFiles, limits.openFiles) || !setLimit(RLIMIT_CORE, 0, 0))
        childFails(statusPipe, kLimits);
    if (options.identity) {
        const IsolatedProcess::Identity& who = *options.identity;
        if (::setgroups(0, nullptr) != 0 || ::setgid(who.gid) != 0 || ::setuid(who.uid) != 0)
            childFails(statusPipe, kUser);
        // Checked: a partial drop must never run the program.
        if (::getuid() != who.uid || ::geteuid() != who.uid || ::getgid() != who.gid || ::getegid() != who.gid ||
            ::getgroups(0, nullptr) != 0 || ::setuid(0) == 0) {
            errno = EPERM;
            childFails(statusPipe, kUser);
        }
    }
    // As the user, who must reach it by its path too (TMPDIR names it).
    if (::chdir(options.workingDirectory.c_str()) != 0) childFails(statusPipe, kDirectory);
    // After the user change, which clears the parent-death signal.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0)
        childFails(statusPipe, kPrivileges);
    if (::getppid() != parent) ::_exit(127);  // the parent is already gone
    if (!closeOnExecFromThree(highestDescriptor)) childFails(statusPipe, kCloseAll);
    // A caller that ignores SIGPIPE or blocks signals in its threads must not
    // pass that on: the program ends on a closed pipe and on its limits.
    sigset_t none;
    sigemptyset(&none);
    if (::sigprocmask(SIG_SETMASK, &none, nullptr) != 0) childFails(statusPipe, kSignals);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &standard, nullptr);
    ::execve(options.program.c_str(), argv, envp);
    childFails(statusPipe, kExec);
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& text : texts) out.push_back(&text[0]);
    out.push_back(nullptr);
    return out;
}

void makePipe(FileDescriptor& readEnd, FileDescriptor& writeEnd) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw ThreadSafeException("A pipe cannot be made", errno);
    readEnd.reset(ends[0]);
    writeEnd.reset(ends[1]);
}

}  // namespace

std::optional<IsolatedProcess::Identity> IsolatedProcess::unprivilegedIdentity(const std::string& user) {
    if (::geteuid() != 0) return std::nullopt;
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    const int error = ::getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found);
    if (found == nullptr)
        throw ThreadSafeException("The user \"" + user + "\" to render documents as does not exist", error);
    if (entry.pw_uid == 0 || entry.pw_gid == 0)
        throw ThreadSafeException("The user \"" + user + "\" to render documents as is privileged");
    return Identity{entry.pw_uid, entry.pw_gid};
}

IsolatedProcess::IsolatedProcess(const Options& options) {
    if (options.program.empty() || options.program[0] != '/')
        throw ThreadSafeException("The program to run needs an absolute path");
    std::vector<std::string> arguments = options.arguments;
    std::vector<std::string> environment = options.environment;
    std::vector<char*> argv = pointers(arguments);
    std::vector<char*> envp = pointers(environment);
    FileDescriptor outRead, outWrite, errRead, errWrite, statusRead, statusWrite;
    makePipe(outRead, outWrite);
    makePipe(errRead, errWrite);
    makePipe(statusRead, statusWrite);
    struct rlimit open {};
    ::getrlimit(RLIMIT_NOFILE, &open);
    const int highest = open.rlim_cur == RLIM_INFINITY || open.rlim_cur > 65536 ? 65536 : static_cast<int>(open.rlim_cur);
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) throw ThreadSafeException("A process cannot be started", errno);
    if (pid_ == 0)
        runChild(options, argv.data(), envp.data(), options.input, outWrite.get(), errWrite.get(),
                 statusWrite.get(), highest, parent);
    outWrite.reset();
    errWrite.reset();
    statusWrite.reset();
    // The status pipe closes at exec; anything read is the step that failed.
    ChildFailure failure{};
    ssize_t got;
    do {
        got = ::read(statusRead.get(), &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    if (got > 0) {
        kill();
        int ignored;
        struct rusage unused {};
        while (!poll(ignored, unused)) ::usleep(1000);
        const int step = failure.step >= 0 && failure.step <= kExec ? failure.step : kExec;
        throw ThreadSafeException(std::string("The program ") + options.program + " could not be started: " +
                                      kSteps[step] + ": " + std::strerror(failure.error),
                                  failure.error);
    }
    ::fcntl(outRead.get(), F_SETFL, O_NONBLOCK);
    ::fcntl(errRead.get(), F_SETFL, O_NONBLOCK);
    output_ = std::move(outRead);
    errors_ = std::move(errRead);
}

IsolatedProcess::~IsolatedProcess() {
    if (pid_ <= 0 || reaped_) return;
    kill();
    // SIGKILL cannot be caught: the wait is short.
    int status;
    struct rusage usage {};
    while (::wait4(pid_, &status, 0, &usage) < 0 && errno == EINTR) {
    }
}

void IsolatedProcess::kill() {
    if (pid_ <= 0 || reaped_) return;
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
}

bool IsolatedProcess::poll(int& status, struct rusage& usage) {
    if (!reaped_) {
        siginfo_t info {};
        if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
            if (errno == EINTR) return false;
            reaped_ = true;  // someone else reaped it
        } else if (info.si_pid == 0) {
            return false;
        } else {
            // The group may hold others the program started: they go with it,
            // while the unreaped leader keeps the group's number from reuse.
            ::kill(-pid_, SIGKILL);
            int raw = 0;
            struct rusage used {};
            while (::wait4(pid_, &raw, 0, &used) < 0 && errno == EINTR) {
            }
            reaped_ = true;
            status_ = raw;
            usage_ = used;
        }
    }
    status = status_;
    usage = usage_;
    return true;
}

}  // namespace SNMP_Printing
}  // namespace VQ
