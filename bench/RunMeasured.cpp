// Runs one program the way the CUPS scheduler runs a backend and measures it:
//
//   bench_run [--stdin P | --stdin-pipe P] [--stdout P] [--stderr P] [--timeout S]
//             [--env NAME=VALUE]... --argv0 NAME -- PROGRAM [ARG]...
//
// The child gets standard input from its path, or with --stdin-pipe from a
// pipe that a `cat P` started beside it fills, as a CUPS filter feeds a
// backend (cat is not measured; it is waited for once the child has ended), standard output and error as
// pipes that this launcher drains into their files, as the scheduler reads a
// backend's messages from pipes (without a path, /dev/null), the back channel
// on descriptor 3 and the side channel on 4 (socket pairs whose other ends
// stay here, as the scheduler keeps them), exactly the given environment and
// argv[0]. When it ends, one JSON object on
// standard output gives its exit status (minus the signal number when killed),
// the monotonic start and end, wall, user and system seconds, the peak
// resident size and the context switches from wait4.
//
// The kernel folds the resident size of the process that calls exec into the
// child's peak, so this launcher is linked statically and stays small: its
// own share of the peak is well under a megabyte, where a launcher written in
// Python would add ten. `bench_run ... -- /bin/true` shows the floor.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

volatile sig_atomic_t expired = 0;

void onAlarm(int) { expired = 1; }

double monotonicSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double seconds(const timeval& tv) { return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6; }

int openOrNull(const char* path, int flags) {
    const int fd = ::open(path ? path : "/dev/null", flags | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "bench_run: %s: %s\n", path ? path : "/dev/null", std::strerror(errno));
        std::exit(2);
    }
    return fd;
}

// One output of the child: the read end of its pipe and the file it fills.
struct Drain {
    int pipeFd = -1;
    int fileFd = -1;
};

// The child's end of an output: a pipe when the output goes to a file.
int outputFor(const char* path, Drain& drain) {
    if (path == nullptr) return openOrNull(nullptr, O_WRONLY);
    drain.fileFd = openOrNull(path, O_WRONLY | O_CREAT | O_TRUNC);
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        std::perror("bench_run: pipe");
        std::exit(2);
    }
    drain.pipeFd = ends[0];
    return ends[1];
}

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

// Copies both pipes into their files until the child and everything it
// started have closed them; kills the child when the timeout expires.
void drainOutputs(Drain (&drains)[2], pid_t pid, bool& killed) {
    static char buffer[1 << 16];
    for (;;) {
        pollfd polled[2];
        nfds_t count = 0;
        for (Drain& d : drains) {
            if (d.pipeFd >= 0) polled[count++] = pollfd{d.pipeFd, POLLIN, 0};
        }
        if (count == 0) return;
        if (poll(polled, count, -1) < 0) {
            if (errno != EINTR) return;
            if (expired && !killed) {
                kill(pid, SIGKILL);
                killed = true;
            }
            continue;
        }
        for (nfds_t k = 0; k < count; ++k) {
            if (polled[k].revents == 0) continue;
            Drain& d = drains[0].pipeFd == polled[k].fd ? drains[0] : drains[1];
            const ssize_t n = ::read(d.pipeFd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || !writeAll(d.fileFd, buffer, static_cast<size_t>(n))) {
                ::close(d.pipeFd);
                d.pipeFd = -1;
            }
        }
    }
}

int usage() {
    std::fprintf(stderr,
                 "usage: bench_run [--stdin P | --stdin-pipe P] [--stdout P] [--stderr P] [--timeout S]\n"
                 "                 [--env NAME=VALUE]... --argv0 NAME -- PROGRAM [ARG]...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const char* stdinPath = nullptr;
    const char* stdinPipePath = nullptr;
    const char* stdoutPath = nullptr;
    const char* stderrPath = nullptr;
    const char* argv0 = nullptr;
    unsigned timeout = 600;
    std::vector<char*> env;
    int i = 1;
    for (; i < argc; ++i) {
        const char* opt = argv[i];
        if (std::strcmp(opt, "--") == 0) {
            ++i;
            break;
        }
        if (i + 1 >= argc) return usage();
        char* value = argv[++i];
        if (std::strcmp(opt, "--stdin") == 0) stdinPath = value;
        else if (std::strcmp(opt, "--stdin-pipe") == 0) stdinPipePath = value;
        else if (std::strcmp(opt, "--stdout") == 0) stdoutPath = value;
        else if (std::strcmp(opt, "--stderr") == 0) stderrPath = value;
        else if (std::strcmp(opt, "--argv0") == 0) argv0 = value;
        else if (std::strcmp(opt, "--timeout") == 0) timeout = static_cast<unsigned>(std::strtoul(value, nullptr, 10));
        else if (std::strcmp(opt, "--env") == 0) env.push_back(value);
        else return usage();
    }
    if (i >= argc || argv0 == nullptr || (stdinPath != nullptr && stdinPipePath != nullptr)) return usage();
    env.push_back(nullptr);
    std::vector<char*> childArgv;
    childArgv.push_back(const_cast<char*>(argv0));
    for (int k = i + 1; k < argc; ++k) childArgv.push_back(argv[k]);
    childArgv.push_back(nullptr);

    Drain drains[2];
    // The feeder's write end, kept until cat has it.
    int feed[2] = {-1, -1};
    int stdinFd;
    if (stdinPipePath != nullptr) {
        if (pipe2(feed, O_CLOEXEC) != 0) {
            std::perror("bench_run: pipe");
            return 2;
        }
        stdinFd = feed[0];
    } else {
        stdinFd = openOrNull(stdinPath, O_RDONLY);
    }
    int fds[5] = {stdinFd, outputFor(stdoutPath, drains[0]), outputFor(stderrPath, drains[1]), -1, -1};
    int backChannel[2], sideChannel[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, backChannel) != 0 ||
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sideChannel) != 0) {
        std::perror("bench_run: socketpair");
        return 2;
    }
    fds[3] = backChannel[1];
    fds[4] = sideChannel[1];
    // Above every target, so that no dup2 below overwrites a source.
    for (int& fd : fds) {
        const int high = fcntl(fd, F_DUPFD_CLOEXEC, 10);
        if (high < 0) {
            std::perror("bench_run: fcntl");
            return 2;
        }
        ::close(fd);
        fd = high;
    }

    struct sigaction sa {};
    sa.sa_handler = onAlarm;
    sigaction(SIGALRM, &sa, nullptr);

    const double start = monotonicSeconds();
    pid_t feeder = -1;
    if (stdinPipePath != nullptr) {
        const int source = openOrNull(stdinPipePath, O_RDONLY);
        feeder = fork();
        if (feeder < 0) {
            std::perror("bench_run: fork");
            return 2;
        }
        if (feeder == 0) {
            if (dup2(source, 0) < 0 || dup2(feed[1], 1) < 0) _exit(127);
            char cat[] = "cat";
            char* catArgv[] = {cat, nullptr};
            char* noEnv[] = {nullptr};
            execve("/bin/cat", catArgv, noEnv);
            _exit(127);
        }
        ::close(source);
        ::close(feed[1]);
    }
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("bench_run: fork");
        return 2;
    }
    if (pid == 0) {
        for (int target = 0; target < 5; ++target) {
            if (dup2(fds[target], target) < 0) _exit(127);  // dup2 clears close-on-exec on the target
        }
        close_range(5, ~0U, 0);  // nothing else of ours reaches the program, as with the scheduler
        signal(SIGPIPE, SIG_DFL);
        execve(argv[i], childArgv.data(), env.data());
        _exit(127);
    }
    for (int k = 0; k < 5; ++k) ::close(fds[k]);
    alarm(timeout);
    bool killed = false;
    drainOutputs(drains, pid, killed);
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::perror("bench_run: wait4");
            return 2;
        }
        if (expired && !killed) {
            kill(pid, SIGKILL);
            killed = true;
        }
    }
    const double end = monotonicSeconds();
    alarm(0);
    if (feeder > 0) {
        // A child that stopped reading early leaves cat blocked on the pipe.
        kill(feeder, SIGTERM);
        while (waitpid(feeder, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    ::close(backChannel[0]);
    ::close(sideChannel[0]);
    for (Drain& d : drains) {
        if (d.fileFd >= 0) ::close(d.fileFd);
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    std::printf(
        "{\"status\": %d, \"start\": %.6f, \"end\": %.6f, \"wall\": %.6f, \"user\": %.6f, \"sys\": %.6f, "
        "\"maxrss_kib\": %ld, \"voluntary_switches\": %ld, \"involuntary_switches\": %ld, \"timed_out\": %s}\n",
        code, start, end, end - start, seconds(usage.ru_utime), seconds(usage.ru_stime), usage.ru_maxrss,
        usage.ru_nvcsw, usage.ru_nivcsw, killed ? "true" : "false");
    return 0;
}
