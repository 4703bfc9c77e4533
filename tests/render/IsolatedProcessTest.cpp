// The process hostile documents are rendered in: its user, limits,
// descriptors, directory and environment, and its whole group killed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "foundation/FileDescriptor.h"
#include "foundation/ThreadSafeException.h"
#include "render/IsolatedProcess.h"
#include "tests/support/TempDirectory.h"

using namespace VQ::SNMP_Printing;

namespace {

// Everything the process writes to standard output, until it closes it.
std::string readAll(IsolatedProcess& process) {
    std::string out;
    char chunk[4096];
    for (;;) {
        // Each wait lasts at most ten seconds. A timeout or a failed poll ends the loop with what
        // has arrived so far, so a child that falls silent shows up as wrong text rather than a
        // test that hangs.
        struct pollfd fd = {process.output(), POLLIN, 0};
        if (::poll(&fd, 1, 10000) <= 0) break;
        // A read of zero is end of file, reached once every holder of the pipe's write end has
        // closed it. EAGAIN goes back to poll; other errors end the loop.
        const ssize_t got = ::read(process.output(), chunk, sizeof chunk);
        if (got > 0) out.append(chunk, static_cast<std::size_t>(got));
        else if (got == 0 || errno != EAGAIN) break;
    }
    return out;
}

// Asks up to 2000 times with 5 ms sleeps between, so it waits ten seconds or a little more. The
// result is the raw wait status: 0 is a normal exit with code 0, and a death by signal has to be
// taken apart with WIFSIGNALED and WTERMSIG.
int waitFor(IsolatedProcess& process) {
    int status = 0;
    struct rusage usage {};
    for (int i = 0; i < 2000 && !process.poll(status, usage); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return status;
}

// The unprivileged user must reach the working directory.
IsolatedProcess::Options shell(const std::string& script, const std::string& directory) {
    ::chmod(directory.c_str(), 0755);
    IsolatedProcess::Options options;
    options.program = "/bin/sh";
    // The first argument is the name the shell sees as its own, not an option; the script is the
    // word after -c.
    options.arguments = {"sh", "-c", script};
    options.environment = {"GIVEN=yes"};
    options.workingDirectory = directory;
    return options;
}

TEST(IsolatedProcess, RunsUnprivilegedLimitedAndAloneInItsDirectory) {
    vqip_test::TempDirectory dir;
    ::setenv("VQIP_PARENT_ONLY", "1", 1);
    // A descriptor the caller holds open without close-on-exec.
    VQ::SNMP_Printing::FileDescriptor leaked(::open("/dev/null", O_RDONLY));
    // Without a valid descriptor here the later check of the child's descriptor list would prove
    // nothing.
    ASSERT_TRUE(leaked.valid());
    // Each command prints exactly one line, and the getline calls below rely on that order. The
    // stat fields are pid, process group and session; cutting at spaces works because the name in
    // field 2, "(sh)", has none. The environment is joined into one line by tr.
    IsolatedProcess::Options options = shell(
        "id -u; id -g; id -G; pwd; ulimit -v; ulimit -t; ulimit -f; ulimit -n; ulimit -c; "
        "cut -d' ' -f1,5,6 /proc/$$/stat; echo fds $(ls /proc/self/fd); env | sort | tr '\\n' ' '",
        dir.path());
    // The shell reports this in KiB: 512 << 20 is 536870912 bytes, divided by 1024 gives the
    // 524288 expected below. Likewise the file limit of 1048576 bytes is 2048 blocks of 512.
    options.limits.addressSpaceBytes = 512ull << 20;
    options.limits.cpuSeconds = 7;
    options.limits.fileBytes = 1 << 20;
    options.limits.openFiles = 32;
    options.identity = IsolatedProcess::unprivilegedIdentity("nobody");
    const bool root = ::geteuid() == 0;
    EXPECT_EQ(options.identity.has_value(), root) << "only root has a user to drop";
    IsolatedProcess process(options);
    // The output is drained before the exit is awaited, so the child cannot block on a full pipe.
    std::istringstream lines(readAll(process));
    EXPECT_EQ(waitFor(process), 0);
    std::string uid, gid, groups, pwd, as, cpu, fsize, files, core, stat, fds, env;
    std::getline(lines, uid);
    std::getline(lines, gid);
    std::getline(lines, groups);
    std::getline(lines, pwd);
    std::getline(lines, as);
    std::getline(lines, cpu);
    std::getline(lines, fsize);
    std::getline(lines, files);
    std::getline(lines, core);
    std::getline(lines, stat);
    std::getline(lines, fds);
    std::getline(lines, env);
    if (root) {
        const std::string nobody = std::to_string(options.identity->uid);
        const std::string nogroup = std::to_string(options.identity->gid);
        EXPECT_EQ(uid, nobody);
        EXPECT_EQ(gid, nogroup);
        // id -G lists every group of the process, so equality with a single id means that no other
        // group is left.
        EXPECT_EQ(groups, nogroup) << "root's supplementary groups are dropped";
    } else {
        // Without root there is no identity to switch to, and the child runs as the user running
        // the test.
        EXPECT_EQ(uid, std::to_string(::getuid()));
    }
    EXPECT_EQ(pwd, dir.path());
    EXPECT_EQ(as, "524288") << "address space in KiB";
    EXPECT_EQ(cpu, "7");
    EXPECT_EQ(fsize, "2048") << "file size in 512-byte blocks";
    EXPECT_EQ(files, "32");
    // The options above set no core limit, so zero must hold without being asked for.
    EXPECT_EQ(core, "0");
    std::istringstream ids(stat);
    std::string pid, group, session;
    ids >> pid >> group >> session;
    // A group or session leader has its own pid as the id, so a stat line such as "4242 4242 4242"
    // passes.
    EXPECT_EQ(group, pid) << "a process group of its own";
    EXPECT_EQ(session, pid) << "a session of its own";
    // The pid reported to the caller is the shell's own, not that of some process in between.
    EXPECT_EQ(std::to_string(process.pid()), pid);
    EXPECT_EQ(fds, "fds 0 1 2 3") << "only its three descriptors (3 is the listing's own)";
    EXPECT_NE(env.find("GIVEN=yes"), std::string::npos) << env;
    EXPECT_EQ(env.find("VQIP_PARENT_ONLY"), std::string::npos) << "only the given environment: " << env;
    ::unsetenv("VQIP_PARENT_ONLY");
}

TEST(IsolatedProcess, KillEndsTheWholeGroup) {
    vqip_test::TempDirectory dir;
    // A child that leaves its own standard output, so the pipe says nothing of it.
    IsolatedProcess process(shell("sleep 60 >/dev/null 2>&1 & echo $!; exec sleep 60", dir.path()));
    // The script first prints the background sleep's pid. Then exec turns the shell itself into
    // the second sleep, which keeps the pipe open, so reading to end of file as readAll does would
    // not finish promptly.
    std::string line;
    char c;
    // One byte at a time up to the newline, for at most 1000 rounds; a round that brings no byte
    // is just used up.
    for (int i = 0; i < 1000 && line.find('\n') == std::string::npos; ++i) {
        struct pollfd fd = {process.output(), POLLIN, 0};
        ::poll(&fd, 1, 10);
        if (::read(process.output(), &c, 1) == 1) line += c;
    }
    const pid_t background = static_cast<pid_t>(std::atoi(line.c_str()));
    // atoi gives 0 for an empty line, and kill with pid 0 would address the test's own process
    // group.
    ASSERT_GT(background, 0) << line;
    // Signal 0 delivers nothing and just checks that the process exists, so its absence later
    // means something.
    ASSERT_EQ(::kill(background, 0), 0);
    const auto start = std::chrono::steady_clock::now();
    process.kill();
    const int status = waitFor(process);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // Both sleeps last 60 seconds, so an end within five cannot be their natural one.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // The background sleep is the test's grandchild, reaped by init once killed.
    bool gone = false;
    for (int i = 0; i < 400 && !gone; ++i) {
        std::string state;
        FILE* f = std::fopen(("/proc/" + std::to_string(background) + "/stat").c_str(), "r");
        if (f == nullptr) {
            gone = true;
            break;
        }
        char buffer[512] = {0};
        const std::size_t got = std::fread(buffer, 1, sizeof buffer - 1, f);
        std::fclose(f);
        state = std::string(buffer, got);
        // The name in parentheses may itself hold spaces or brackets, so the state is found from
        // the last bracket. In "4243 (sleep) Z 1" that is position 11 and the state is at 13. Z, a
        // zombie, is already dead and counts as gone even before it is reaped.
        const std::size_t close = state.rfind(')');
        gone = close != std::string::npos && close + 2 < state.size() && state[close + 2] == 'Z';
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(gone) << "the group's other member was killed too";
}

TEST(IsolatedProcess, AProgramThatCannotStartSaysWhy) {
    vqip_test::TempDirectory dir;
    IsolatedProcess::Options options = shell("true", dir.path());
    // Directory and arguments stay valid, so the program is the single cause of failure. The error
    // must come out of the constructor, naming both the step that failed and the system's reason.
    options.program = "/nonexistent/gs";
    try {
        IsolatedProcess process(options);
        FAIL() << "started";
    } catch (const ThreadSafeException& e) {
        EXPECT_NE(std::string(e.what()).find("could not be started: the program: No such file"), std::string::npos)
            << e.what();
    }
    // Here the program exists and the directory does not. The chmod inside shell() fails on the
    // missing path, and its result is ignored.
    options = shell("true", dir.path() + "/missing");
    try {
        IsolatedProcess process(options);
        FAIL() << "started";
    } catch (const ThreadSafeException& e) {
        EXPECT_NE(std::string(e.what()).find("its working directory"), std::string::npos) << e.what();
    }
    // For other users unprivilegedIdentity returns no value, as the first test expects. For root,
    // an unknown name and root itself must both be refused rather than leave the process
    // privileged.
    if (::geteuid() == 0) {
        EXPECT_THROW(IsolatedProcess::unprivilegedIdentity("no-such-user-vqip"), ThreadSafeException);
        EXPECT_THROW(IsolatedProcess::unprivilegedIdentity("root"), ThreadSafeException);
    }
}

}  // namespace
