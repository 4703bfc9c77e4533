// The installed backend as the CUPS scheduler runs it: the vqip executable
// with a chosen program name (the device URI), arguments and input. This
// binary runs in a private network namespace; the discovery run goes into a
// namespace of its own with nothing but loopback.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TempDirectory.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/TcpSink.h"

extern char** environ;

namespace {

const char kBackend[] = VQIP_BACKEND_BINARY;
const char kUsage[] = "Usage: Taverin job-id user title copies options [file]\n";
const char kFinalError[] = "ERROR: Unable to send print file to printer: ";
// Looking for the printer and finding it at the first try.
const char kReached[] = "STATE: +connecting-to-device\nSTATE: -connecting-to-device\n";

// A pipe whose ends close with it.
struct Pipe {
    int fd[2] = {-1, -1};
    Pipe() {
        if (pipe2(fd, O_CLOEXEC) != 0) fd[0] = fd[1] = -1;
    }
    ~Pipe() {
        closeEnd(0);
        closeEnd(1);
    }
    void closeEnd(int end) {
        if (fd[end] >= 0) close(fd[end]);
        fd[end] = -1;
    }
};

struct Outcome {
    int exitStatus = -1;  // -1: did not exit normally
    std::string out;
    std::string err;
};

// One run of a program with the given argv (argv[0] chosen freely), its
// standard input fed from `input` and then closed, standard output and error
// caught. Killed, and the test failed, if it outlives `limit`.
class BackendRun {
public:
    // Each descriptor in `closed` (0, 1 or 2) starts the program closed.
    BackendRun(const std::string& program, std::vector<std::string> argv, std::vector<std::string> extraEnv = {},
               const std::vector<int>& closed = {})
        : argv_(std::move(argv)), env_(std::move(extraEnv)) {
        for (char** e = environ; *e; ++e) env_.push_back(*e);
        std::vector<char*> args;
        for (std::string& a : argv_) args.push_back(a.data());
        args.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& e : env_) envp.push_back(e.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in_.fd[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out_.fd[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err_.fd[1], STDERR_FILENO);
        for (int fd : closed) posix_spawn_file_actions_addclose(&actions, fd);
        const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) pid_ = -1;
        in_.closeEnd(0);
        out_.closeEnd(1);
        err_.closeEnd(1);
    }
    ~BackendRun() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    bool write(const std::string& bytes) {
        return ::write(in_.fd[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    void signal(int sig) { kill(pid_, sig); }
    bool stillRunning() {
        if (reaped_) return false;
        reaped_ = waitpid(pid_, &rawStatus_, WNOHANG) == pid_;
        return !reaped_;
    }

    Outcome finish(std::chrono::seconds limit = std::chrono::seconds(30)) {
        in_.closeEnd(1);
        Outcome outcome;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (out_.fd[0] >= 0 || err_.fd[0] >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                ADD_FAILURE() << argv_[0] << " did not end within " << limit.count() << " s";
                return outcome;
            }
            pollfd fds[2] = {{out_.fd[0], POLLIN, 0}, {err_.fd[0], POLLIN, 0}};
            poll(fds, 2, static_cast<int>(left.count()));
            drain(out_, fds[0], outcome.out);
            drain(err_, fds[1], outcome.err);
        }
        int status = rawStatus_;
        if (!reaped_) waitpid(pid_, &status, 0);
        pid_ = -1;
        if (WIFEXITED(status)) outcome.exitStatus = WEXITSTATUS(status);
        return outcome;
    }

private:
    static void drain(Pipe& p, const pollfd& polled, std::string& into) {
        if (p.fd[0] < 0 || polled.revents == 0) return;
        char buffer[4096];
        const ssize_t n = read(p.fd[0], buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<size_t>(n));
        } else {
            p.closeEnd(0);
        }
    }

    std::vector<std::string> argv_;
    std::vector<std::string> env_;
    Pipe in_, out_, err_;
    pid_t pid_ = -1;
    int rawStatus_ = 0;
    bool reaped_ = false;
};

Outcome runBackend(std::vector<std::string> argv) {
    BackendRun run(kBackend, std::move(argv));
    EXPECT_TRUE(run.started());
    return run.finish();
}

// The text's last line, with its line end.
std::string lastLine(const std::string& text) {
    if (text.size() < 2) return text;
    const size_t start = text.rfind('\n', text.size() - 2);
    return start == std::string::npos ? text : text.substr(start + 1);
}

std::vector<std::string> fileJob(const std::string& uri, const std::string& copies, const std::string& file) {
    return {uri, "17", "ann", "report", copies, "", file};
}

// A device URI for the printer's end of the private network. Its parameters
// are empty, so no SNMP question is asked before the job goes to port 9100.
std::string printerURI() { return std::string("vqip://") + vqip_test::kPrinterAddress + "/Writer%209000/"; }

vqip_test::TcpSink::Options printerPort() {
    vqip_test::TcpSink::Options options;
    options.address = vqip_test::kPrinterAddress;
    options.port = 9100;
    return options;
}

}  // namespace

TEST(BackendCommandLine, WithoutArgumentsOnlyTheGenericLineInANetworkWithoutInterfaces) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for unshare -n";
    if (access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "unshare (util-linux) is not installed";
    vqip_test::TempDirectory cacheDir;
    // unshare runs the backend in a namespace with only loopback: nothing is
    // sent anywhere.
    BackendRun run("/usr/bin/unshare", {"unshare", "-n", kBackend}, {"CUPS_CACHEDIR=" + cacheDir.path()});
    ASSERT_TRUE(run.started());
    const auto begun = std::chrono::steady_clock::now();
    const Outcome outcome = run.finish();
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "network vqip \"Unknown\" \"Network Printer (VQ IP)\"\n");
    EXPECT_EQ(outcome.err, "ERROR: Unable to scan the network: No network interface is up\n");
    EXPECT_GE(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(4900)) << "browses for 5 seconds";
}

TEST(BackendCommandLine, AWrongArgumentCountPrintsTheUsageLineAndFails) {
    for (int count : {2, 3, 4, 5, 8}) {
        std::vector<std::string> argv(count, "1");
        argv[0] = "vqip://10.99.0.2/Writer/";
        const Outcome outcome = runBackend(argv);
        EXPECT_EQ(outcome.exitStatus, 1) << count;
        EXPECT_EQ(outcome.err, kUsage) << count;
        EXPECT_EQ(outcome.out, "") << count;
    }
}

TEST(BackendCommandLine, AMissingPrintFileIsReportedWithTheSystemsText) {
    vqip_test::TempDirectory dir;
    const Outcome outcome = runBackend(fileJob("not even a uri", "1", dir.path() + "/absent"));
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.err, "ERROR: unable to open print file: No such file or directory\n");
    EXPECT_EQ(outcome.out, "");
}

TEST(BackendCommandLine, AProgramNameThatIsNotADeviceURIFailsWithTheFinalLine) {
    vqip_test::TempDirectory dir;
    const std::string file = dir.write("job", "data");
    for (const char* uri : {"ipp://10.99.0.2/Writer/", "vqip://10.99.0.2/Writer 9000/", "/usr/lib/cups/backend/vqip"}) {
        const Outcome outcome = runBackend(fileJob(uri, "1", file));
        EXPECT_EQ(outcome.exitStatus, 1) << uri;
        EXPECT_EQ(outcome.err.rfind(kFinalError, 0), 0u) << uri << ": " << outcome.err;
        EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << "one line only: " << outcome.err;
        EXPECT_EQ(outcome.out, "");
    }
}

TEST(BackendCommandLine, NoCopiesSendNothingAndSucceed) {
    VQIP_REQUIRE_PRIVATE_NETWORK();
    vqip_test::TcpSink printer(printerPort());
    vqip_test::TempDirectory dir;
    const std::string file = dir.write("job", "data");
    for (const char* copies : {"0", "none"}) {
        const Outcome outcome = runBackend(fileJob(printerURI(), copies, file));
        EXPECT_EQ(outcome.exitStatus, 0) << copies << ": " << outcome.err;
        EXPECT_EQ(outcome.err, "") << copies;
    }
    EXPECT_EQ(printer.connectionCount(), 0u);
}

TEST(BackendCommandLine, EveryCopyOfAFileReachesThePrinterToItsLastByte) {
    VQIP_REQUIRE_PRIVATE_NETWORK();
    vqip_test::TcpSink printer(printerPort());
    vqip_test::TempDirectory dir;
    const std::string data = vqip_test::patternBytes((1 << 20) + 11808);
    const Outcome outcome = runBackend(fileJob(printerURI(), "2", dir.write("job", data)));
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    // Sent in well under a quarter second: after the first count only the job's last one.
    EXPECT_EQ(outcome.err, std::string(kReached) +
                               "PAGE: 1 1\n"
                               "INFO: Sending print file, 1048576 bytes...\n"
                               "PAGE: 1 1\n"
                               "INFO: Sending print file, 1060384 bytes...\n");
    ASSERT_TRUE(printer.waitForBytes(2 * data.size()));
    EXPECT_EQ(printer.receivedAll(), data + data);
}

TEST(BackendCommandLine, AJobOnStandardInputOutlastsSIGTERM) {
    VQIP_REQUIRE_PRIVATE_NETWORK();
    vqip_test::TcpSink printer(printerPort());
    BackendRun run(kBackend, {printerURI(), "17", "ann", "report", "3", ""});
    ASSERT_TRUE(run.started());
    const std::string data = vqip_test::patternBytes(10000);
    ASSERT_TRUE(run.write(data.substr(0, 5000)));
    ASSERT_TRUE(printer.waitForConnections(1));
    run.signal(SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(run.stillRunning());
    ASSERT_TRUE(run.write(data.substr(5000)));
    const Outcome outcome = run.finish();
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    EXPECT_EQ(outcome.err, kReached) << "no progress lines for standard input";
    ASSERT_TRUE(printer.waitForBytes(data.size()));
    EXPECT_EQ(printer.receivedAll(), data) << "sent once whatever the copies argument says";
}

TEST(BackendCommandLine, ABusyPrinterIsTriedAgainUntilTheConnectTimeLimitAndNothingIsBilled) {
    VQIP_REQUIRE_PRIVATE_NETWORK();
    vqip_test::TempDirectory dir;
    // Nothing listens on the printer's port 9100: the printer refuses.
    const auto begun = std::chrono::steady_clock::now();
    BackendRun run(kBackend, fileJob(printerURI(), "1", dir.write("job", "data")), {"VQIP_CONNECT_TIMEOUT=6"});
    const Outcome outcome = run.finish();
    const auto took = std::chrono::steady_clock::now() - begun;
    EXPECT_EQ(outcome.exitStatus, 1);
    // Tries at 0, 5 and, cut short by the limit, 6 s.
    EXPECT_EQ(outcome.err.rfind("STATE: +connecting-to-device\n"
                                "INFO: The printer is busy; will retry in 5 seconds...\n"
                                "INFO: The printer is busy; will retry in 1 seconds...\n"
                                "STATE: -connecting-to-device\n" +
                                    std::string(kFinalError),
                                0),
              0u)
        << outcome.err;
    EXPECT_EQ(outcome.err.substr(outcome.err.rfind(kFinalError)), std::string(kFinalError) + "Connection refused\n")
        << "the final line names the last try's cause: " << outcome.err;
    EXPECT_GE(took, std::chrono::seconds(6));
    EXPECT_LT(took, std::chrono::seconds(12));
}

TEST(BackendCommandLine, APrinterThatStopsBeingBusyGetsTheJob) {
    VQIP_REQUIRE_PRIVATE_NETWORK();
    vqip_test::TempDirectory dir;
    const std::string data = vqip_test::patternBytes(30000);
    BackendRun run(kBackend, fileJob(printerURI(), "1", dir.write("job", data)));
    ASSERT_TRUE(run.started());
    // Refused at the first try; listening long before the second, 5 s later.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    vqip_test::TcpSink printer(printerPort());
    const Outcome outcome = run.finish();
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    EXPECT_EQ(outcome.err.rfind("STATE: +connecting-to-device\n"
                                "INFO: The printer is busy; will retry in 5 seconds...\n"
                                "STATE: -connecting-to-device\n"
                                "PAGE: 1 1\n",
                                0),
              0u)
        << outcome.err;
    ASSERT_TRUE(printer.waitForBytes(data.size()));
    EXPECT_EQ(printer.receivedAll(), data);
    EXPECT_EQ(printer.connectionCount(), 1u);
}

// The final line names what the system said went wrong.
TEST(BackendCommandLine, AFailedJobEndsWithItsSystemCause) {
    VQIP_REQUIRE_PRIVATE_NETWORK();
    vqip_test::TempDirectory dir;
    const std::string file = dir.write("job", vqip_test::patternBytes(2000000));
    {
        vqip_test::TcpSink printer(printerPort());
        printer.resetAfter(50000);
        const Outcome outcome = runBackend(fileJob(printerURI(), "1", file));
        EXPECT_EQ(outcome.exitStatus, 1);
        EXPECT_EQ(lastLine(outcome.err), std::string(kFinalError) + "Connection reset by peer\n");
    }
    {
        // On the private link, but no host answers there: the address
        // resolution fails. With a limit of 0 the one try is the last.
        BackendRun run(kBackend, fileJob("vqip://10.99.0.77/Writer%209000/", "1", file), {"VQIP_CONNECT_TIMEOUT=0"});
        const Outcome outcome = run.finish();
        EXPECT_EQ(outcome.exitStatus, 1);
        EXPECT_EQ(lastLine(outcome.err), std::string(kFinalError) + "No route to host\n");
    }
    {
        // No route at all leads there.
        BackendRun run(kBackend, fileJob("vqip://10.200.0.1/Writer%209000/", "1", file), {"VQIP_CONNECT_TIMEOUT=0"});
        const Outcome outcome = run.finish();
        EXPECT_EQ(outcome.exitStatus, 1);
        EXPECT_EQ(lastLine(outcome.err), std::string(kFinalError) + "Network is unreachable\n");
    }
    {
        BackendRun run(kBackend, fileJob("vqip://no-such-printer.invalid/Writer%209000/", "1", file),
                       {"VQIP_CONNECT_TIMEOUT=0"});
        const Outcome outcome = run.finish();
        EXPECT_EQ(outcome.exitStatus, 1);
        EXPECT_EQ(lastLine(outcome.err), std::string(kFinalError) + "The printer's host name cannot be resolved\n");
    }
}

// A parameter string that is there but cannot be read would skip the
// printer's identity check if it read as empty: the job is refused instead.
TEST(BackendCommandLine, AnUndecodableParameterStringIsRefused) {
    VQIP_REQUIRE_PRIVATE_NETWORK();
    vqip_test::TcpSink printer(printerPort());
    vqip_test::TempDirectory dir;
    const std::string file = dir.write("job", "data");
    const std::string base = std::string("vqip://") + vqip_test::kPrinterAddress + "/Writer%209000/";
    for (const std::string& params : {std::string("2:0.1e.b.2c.3d.4e%"), std::string("%FF"),
                                      std::string("2%3Ax%zz"), std::string(1024, 'a')}) {
        const Outcome outcome = runBackend(fileJob(base + params, "1", file));
        EXPECT_EQ(outcome.exitStatus, 1) << params;
        EXPECT_EQ(outcome.err, std::string(kFinalError) + "The device URI's parameter string cannot be decoded\n")
            << params;
    }
    EXPECT_EQ(printer.connectionCount(), 0u);
    // Without a parameter component, or with an empty one, the job goes out unchecked.
    for (const std::string& uri : {base, std::string("vqip://") + vqip_test::kPrinterAddress}) {
        const Outcome outcome = runBackend(fileJob(uri, "1", file));
        EXPECT_EQ(outcome.exitStatus, 0) << uri << ": " << outcome.err;
    }
    EXPECT_EQ(printer.connectionCount(), 2u);
}

// With standard output and error closed, the printer socket would take
// descriptor 2 and the progress lines would go into the print data.
TEST(BackendCommandLine, ClosedStandardDescriptorsKeepMessagesOutOfThePrintData) {
    VQIP_REQUIRE_PRIVATE_NETWORK();
    vqip_test::TcpSink printer(printerPort());
    vqip_test::TempDirectory dir;
    const std::string data = vqip_test::patternBytes(40000);
    BackendRun run(kBackend, fileJob(printerURI(), "1", dir.write("job", data)), {}, {1, 2});
    ASSERT_TRUE(run.started());
    const Outcome outcome = run.finish();
    EXPECT_EQ(outcome.exitStatus, 0);
    ASSERT_TRUE(printer.waitForClose(0));
    EXPECT_EQ(printer.received(0).size(), data.size());
    EXPECT_TRUE(printer.received(0) == data);
}
