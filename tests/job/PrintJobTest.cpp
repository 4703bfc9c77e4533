/*
 * Runs whole print jobs into a RecordingPrinter and checks the bytes sent, the printer's events
 * and the messages told. A test sets the fixture's members, then runJob builds a PrintJob whose
 * connector turns them into a ConnectedPrinter when the job asks for one. Where timing of messages
 * matters the clock is moved by hand, from the onSend hook. The tests of the watch use the real
 * clock with short limits instead, since the watch has to act while the job is blocked in its
 * delivery wait. StallDetector is also tested alone, on a table of samples.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/ThreadSafeException.h"
#include "tests/support/MessageFile.h"
#include "backend/SchedulerListeners.h"
#include "job/PrintJob.h"
#include "tests/support/RecordingPrinter.h"
#include "job/StallDetector.h"
#include "tests/support/TempDirectory.h"

using namespace std::chrono_literals;
using VQ::SNMP_Printing::TcpTransfer;
using VQ::SNMP_Printing::ThreadSafeException;
using vqip_test::PrinterLog;
using vqip_test::RecordingPrinter;
using vqip_test::TempDirectory;

namespace {

std::string progress(unsigned long long bytes) {
    return "INFO: Sending print file, " + std::to_string(bytes) + " bytes...\n";
}

// Standard input fed from a pipe for the life of the object.
class PipedStandardInput {
public:
    // The data is written by a thread because a pipe holds a limited amount: a larger write here
    // would block before anyone reads. The thread has its own copy of the data and closes the
    // write end, which gives the reader its end of input.
    explicit PipedStandardInput(const std::string& data) {
        int fds[2];
        if (pipe(fds) != 0) return;
        writer_ = std::thread([fd = fds[1], data] {
            [[maybe_unused]] const ssize_t n = write(fd, data.data(), data.size());
            close(fd);
        });
        saved_ = dup(STDIN_FILENO);
        // After this the read end lives on as descriptor 0, and the number from pipe() can go.
        dup2(fds[0], STDIN_FILENO);
        close(fds[0]);
    }
    ~PipedStandardInput() {
        // Joined while descriptor 0 is still the pipe, since closing the last read end under a
        // write raises SIGPIPE. The job must therefore have read the data, or the data must fit in
        // the pipe, when this object ends.
        if (writer_.joinable()) writer_.join();
        dup2(saved_, STDIN_FILENO);
        close(saved_);
    }

private:
    std::thread writer_;
    int saved_ = -1;
};

// A print job into a RecordingPrinter, reached when the job asks for it, with
// a clock that only the test moves and its messages caught in a file.
class PrintJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(messages, nullptr);
        options.clock = [this] { return now; };
    }
    void TearDown() override {
        if (messages) std::fclose(messages);
    }

    PrintJob::Connect connector() {
        // Captures the fixture, not its values, so the log, transfer and hooks are those set at
        // the moment of connecting.
        return [this] {
            // Noted before a failure is thrown, so a failed attempt counts as a connect too.
            connects.push_back(log->bytes.size());
            if (connectFails) throw ThreadSafeException("test: printer not reached");
            // The abandon hook holds its own share of the log. It stays valid, and keeps meaning
            // this connection, if a test puts a new log in the fixture.
            ConnectedPrinter reached{std::make_unique<RecordingPrinter>(log), transfer,
                                     [log = log] { RecordingPrinter::abandon(*log); }, responseLimit};
            reached.readBack = readBack;
            reached.askAgent = askAgent;
            return reached;
        };
    }

    // What the job tells is written as the backend writes it.
    void runJob(JobInput& input, int copies) {
        // Messages of successive jobs in one test gather in the same file, so a check after
        // several jobs covers them all.
        JobLines told(messages);
        PrintJob(connector(), input, told, options).run(copies);
    }

    std::string messageText() { return vqip_test::fileText(messages); }

    TempDirectory dir;
    std::FILE* messages = std::tmpfile();
    // Shared with the printer, which the job destroys; the record has to be readable afterwards.
    std::shared_ptr<PrinterLog> log = std::make_shared<PrinterLog>();
    std::chrono::steady_clock::time_point now{};
    PrintJob::Options options;
    ConnectedPrinter::Transfer transfer;
    std::function<void()> readBack;
    PageCounter::Ask askAgent;
    std::chrono::milliseconds responseLimit{0};
    std::vector<size_t> connects;  // bytes already sent at each connect
    bool connectFails = false;
};

}  // namespace

TEST_F(PrintJobTest, EachCopyOfAFileIsBilledAndSentWholeFromItsFirstByte) {
    // Longer than one read, so a copy takes at least two sends and the next copy has to start
    // again from the first byte.
    const std::string data = vqip_test::patternBytes(PrintJob::kReadSize + 11808);
    std::unique_ptr<JobInput> input = JobInput::openFile(dir.write("job", data));
    ASSERT_NE(input, nullptr);
    runJob(*input, 3);

    EXPECT_EQ(log->bytes, data + data + data);
    for (uint32_t size : log->sendSizes) EXPECT_LE(size, PrintJob::kReadSize);
    EXPECT_EQ(connects, std::vector<size_t>{0}) << "one connection, made for the first block";
    // The clock stands still: after the first line only the job's last count.
    EXPECT_EQ(messageText(), "PAGE: 1 1\n" + progress(PrintJob::kReadSize) + "PAGE: 1 1\n" + "PAGE: 1 1\n" +
                                 progress(data.size()));
    // Guards the iterator below, which would point before the beginning with fewer than three
    // events.
    ASSERT_GE(log->events.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(log->events.end() - 3, log->events.end()),
              (std::vector<std::string>{"flush", "confirm", "destroy"}))
        << "everything sent is delivered before the printer goes";
}

TEST_F(PrintJobTest, ManySmallCopiesWriteAProgressLineAtMostEveryQuarterSecond) {
    // 200 copies of 100 bytes, each taking the printer 3 ms: 0.6 s in all.
    const std::string data = vqip_test::patternBytes(100);
    std::unique_ptr<JobInput> input = JobInput::openFile(dir.write("job", data));
    // The clock moves with the sends alone: 200 sends of 3 ms make 600 ms.
    log->onSend = [this] { now += 3ms; };
    runJob(*input, 200);
    const std::string text = messageText();
    std::size_t progressLines = 0;
    for (std::size_t at = text.find("INFO: Sending print file"); at != std::string::npos;
         at = text.find("INFO: Sending print file", at + 1))
        ++progressLines;
    // Four quarter seconds to a second give 0.6 * 4 = 2.4, and 2 more allow for the first and the
    // last line. The bound is 4.4, so at most 4 lines for 200 copies.
    EXPECT_LE(progressLines, 0.6 * 4 + 2) << text;
    EXPECT_GE(progressLines, 2u) << text;
    EXPECT_EQ(text.substr(text.size() - progress(100).size()), progress(100)) << "the last line shows the end";
    EXPECT_EQ(log->bytes.size(), 200 * data.size());
}

TEST_F(PrintJobTest, ProgressLinesComeAtMostEveryQuarterSecondAndWithTheLastCount) {
    // 21 blocks, each taking the printer 100 ms.
    const std::string data = vqip_test::patternBytes(20 * PrintJob::kReadSize + 100);
    std::unique_ptr<JobInput> input = JobInput::openFile(dir.write("job", data));
    log->onSend = [this] { now += 100ms; };
    runJob(*input, 1);
    std::string expected = "PAGE: 1 1\n";
    // The first line comes after block 1, at 100 ms. Blocks 2 and 3 fall within the quarter
    // second, and block 4, 300 ms later, is the next to be told, so every third block has a line.
    // After block 19 the next would be 22, but the job has 21, so the last count is told at its
    // end.
    for (int block : {1, 4, 7, 10, 13, 16, 19}) expected += progress(PrintJob::kReadSize * block);
    EXPECT_EQ(messageText(), expected + progress(data.size()));
}

TEST_F(PrintJobTest, NothingToSendNeverReachesThePrinterNorBillsAPage) {
    std::unique_ptr<JobInput> empty = JobInput::openFile(dir.write("empty", ""));
    runJob(*empty, 2);
    std::unique_ptr<JobInput> data = JobInput::openFile(dir.write("job", "data"));
    // The last value is the smallest int. It is written as a difference because 2147483648 does
    // not fit an int to be negated.
    for (int copies : {0, -1, -2147483647 - 1}) runJob(*data, copies);
    {
        PipedStandardInput stdinJob("");
        runJob(*JobInput::standardInput(), 1);
    }
    // The connection is made for the first block, so an input without one leaves no connect, no
    // printer event and no message.
    EXPECT_TRUE(connects.empty());
    EXPECT_TRUE(log->events.empty());
    EXPECT_EQ(messageText(), "");
}

TEST_F(PrintJobTest, ACopyThatDoesNotReachThePrinterIsNotBilled) {
    std::unique_ptr<JobInput> input = JobInput::openFile(dir.write("job", vqip_test::patternBytes(20000)));
    connectFails = true;
    EXPECT_THROW(runJob(*input, 2), ThreadSafeException);
    // The failure ends the job: the second copy makes no new attempt. No PAGE line is written
    // either, as a copy is billed after the printer is reached.
    EXPECT_EQ(connects.size(), 1u);
    EXPECT_EQ(messageText(), "");
}

TEST_F(PrintJobTest, StandardInputIsSentOnceToItsEndWithoutProgressLines) {
    const std::string data = vqip_test::patternBytes(30000);
    {
        PipedStandardInput stdinJob(data);
        // The temporary input lives to the end of the full expression, and so through the whole
        // run.
        runJob(*JobInput::standardInput(), 1);
    }
    EXPECT_EQ(log->bytes, data);
    EXPECT_EQ(messageText(), "");
}

TEST_F(PrintJobTest, AFailedReadEndsTheJobWithoutSendingACount) {
    // Reading a directory fails with EISDIR.
    std::unique_ptr<JobInput> input = JobInput::openFile(dir.path());
    ASSERT_NE(input, nullptr);
    EXPECT_THROW(runJob(*input, 1), ThreadSafeException);
    EXPECT_TRUE(log->sendSizes.empty());
}

TEST_F(PrintJobTest, AFileThatCannotRewindFailsOnTheSecondCopyInsteadOfSendingNothing) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Four bytes fit in the pipe, so this write returns although nobody reads yet.
    ASSERT_EQ(write(fds[1], "once", 4), 4);
    close(fds[1]);
    // Must come before fds[0] is closed, because the path names that descriptor. The input's own
    // descriptor then keeps the pipe and its bytes alive.
    std::unique_ptr<JobInput> input = JobInput::openFile("/proc/self/fd/" + std::to_string(fds[0]));
    close(fds[0]);
    ASSERT_NE(input, nullptr);
    EXPECT_THROW(runJob(*input, 2), ThreadSafeException);
    // The first copy drained the pipe. The second needs a rewind, which a pipe refuses, so the job
    // throws where it would otherwise read an immediate end and seem complete.
    EXPECT_EQ(log->bytes, "once");
}

TEST_F(PrintJobTest, APrinterFailureLeavesTheLoop) {
    std::unique_ptr<JobInput> input =
        JobInput::openFile(dir.write("job", vqip_test::patternBytes(PrintJob::kReadSize + 11808)));
    // Sends are counted from 0, so the second one fails. It leaves no entry in sendSizes, and the
    // progress line stays at the first block.
    log->failSendAt = 1;
    EXPECT_THROW(runJob(*input, 3), ThreadSafeException);
    EXPECT_EQ(log->sendSizes.size(), 1u);
    EXPECT_EQ(messageText(), "PAGE: 1 1\n" + progress(PrintJob::kReadSize));
}

namespace {

struct CountingCompanion : JobCompanion {
    // The count belongs to the test because the job owns the companion, and the count is read
    // after the job has ended. It is atomic since the stall is reported while the job itself is
    // blocked.
    explicit CountingCompanion(std::atomic<int>& count) : stalls(count) {}
    void printerStalled() override { ++stalls; }
    std::atomic<int>& stalls;
};

}  // namespace

// A printer that takes nothing: the delivery wait would last for ever. Once
// the job is cancelled, the watch gives it up after the stall time.
TEST_F(PrintJobTest, ACancelledJobIsGivenUpWhenThePrinterTakesNothing) {
    std::atomic<int> stalls{0};
    options.clock = [] { return std::chrono::steady_clock::now(); };
    // The stall is due after 50 ms and the cancel comes at 150 ms, so the message about the
    // printer is told before the job is cancelled.
    options.stallLimit = 50ms;
    options.watchPeriod = 2ms;
    options.companion = [&stalls](const ConnectedPrinter&, PrintJob&) {
        return std::make_unique<CountingCompanion>(stalls);
    };
    std::atomic<bool> cancelled{false};
    options.cancelled = [&cancelled] { return cancelled.load(); };
    // The same figures at every sample: 5000 bytes wait and the acknowledged count never moves,
    // which is what a printer taking nothing looks like.
    transfer = [](TcpTransfer& t, ConnectedPrinter::AgentSilence) {
        t = TcpTransfer{100, 5000};
        return true;
    };
    log->confirmWaitsForAbandon = true;
    std::thread cancel([&] {
        std::this_thread::sleep_for(150ms);
        cancelled = true;
    });
    const auto begun = std::chrono::steady_clock::now();
    try {
        PipedStandardInput stdinJob(vqip_test::patternBytes(PrintJob::kReadSize + 1808));
        runJob(*JobInput::standardInput(), 1);
        // Reached only if the run returns normally, which would mean that the cancelled job passed
        // for a delivered one.
        ADD_FAILURE() << "the job counted as delivered";
    } catch (const ThreadSafeException& e) {
        EXPECT_STREQ(e.what(), "The job was cancelled while the printer took no data");
    }
    cancel.join();
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 4s) << "given up, not left to the 5 s stand-in";
    EXPECT_TRUE(log->abandoned);
    EXPECT_EQ(messageText(), "INFO: The printer is not accepting data...\n") << "said once, before the cancel";
    EXPECT_EQ(stalls, 1);
}

// TCP alone cannot tell a paused printer from one that is gone; its agent
// can. Only a printer silent on both, with data waiting, fails the job.
TEST_F(PrintJobTest, APrinterSilentOnTheConnectionAndByItsAgentForTheLimitHasGone) {
    // Reports a fixed silence; no value means that no agent has answered during the job.
    struct AgentCompanion : JobCompanion {
        explicit AgentCompanion(ConnectedPrinter::AgentSilence s) : silence(s) {}
        ConnectedPrinter::AgentSilence silence;
        ConnectedPrinter::AgentSilence agentSilence() override { return silence; }
    };
    // The limit is 20 s, and a job is failed when both silences reach it while bytes are
    // outstanding. The first row has 30 s on both sides and 5000 bytes waiting; the other rows
    // each take away one of these conditions.
    const struct {
        const char* what;
        ConnectedPrinter::AgentSilence agentSilence;
        uint64_t outstanding;
        std::chrono::milliseconds sinceLastAck;
        bool gone;
    } cases[] = {
        {"both silent", 30s, 5000, 30s, true},
        {"the agent answers: paused", 2s, 5000, 30s, false},
        {"no agent answered during the job: the connection's own limit decides", std::nullopt, 5000, 30s, false},
        {"acknowledged lately", 30s, 5000, 1s, false},
        {"nothing waits for the printer", 30s, 0, 30s, false},
    };
    options.clock = [] { return std::chrono::steady_clock::now(); };
    options.watchPeriod = 2ms;
    // Compared with the silences the hooks report, not with time that passes, so the test need not
    // last 20 s.
    responseLimit = 20s;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new log for every case, so that an abandon in one does not show in the next.
        log = std::make_shared<PrinterLog>();
        log->confirmWaitsForAbandon = true;
        // Where the watch does not give the job up, the delivery wait ends by itself after 300 ms.
        // The run then returns normally and the failure text stays empty.
        log->confirmWaitLimit = 300ms;
        options.companion = [&c](const ConnectedPrinter&, PrintJob&) {
            return std::make_unique<AgentCompanion>(c.agentSilence);
        };
        transfer = [&c](TcpTransfer& t, ConnectedPrinter::AgentSilence) {
            t = TcpTransfer{100, c.outstanding};
            t.sinceLastAck = c.sinceLastAck;
            return true;
        };
        const std::string path = dir.write("job", vqip_test::patternBytes(1000));
        std::string failure;
        try {
            runJob(*JobInput::openFile(path), 1);
        } catch (const ThreadSafeException& e) {
            failure = e.what();
        }
        EXPECT_EQ(failure, c.gone ? "The printer stopped responding (Connection timed out)" : "");
        EXPECT_EQ(log->abandoned, c.gone);
    }
}

TEST(StallDetector, OnlyDataThatWaitsUntakenForTheLimitIsAStall) {
    using Change = StallDetector::Change;
    // Starting an hour past the epoch keeps the sample at 0 ms apart from a time_point that was
    // never set.
    const auto t0 = std::chrono::steady_clock::time_point{} + 1h;
    struct Step {
        std::chrono::milliseconds at;
        uint64_t acknowledged, outstanding;
        Change change;
        std::chrono::milliseconds takingNothing;
    } steps[] = {
        {0ms, 0, 0, Change::None, 0ms},             // idle: nothing waits
        {20000ms, 0, 0, Change::None, 0ms},         // however long
        {20100ms, 0, 8192, Change::None, 0ms},      // data waits from here
        {30000ms, 0, 8192, Change::None, 9900ms},   // not yet the limit
        {30100ms, 0, 8192, Change::Stalled, 10000ms},
        {35000ms, 0, 8192, Change::None, 14900ms},  // said once
        {35100ms, 1, 8192, Change::Resumed, 0ms},   // one byte taken ends it
        {45100ms, 1, 8192, Change::Stalled, 10000ms},
        {45200ms, 1, 0, Change::Resumed, 0ms},      // everything taken
        {60000ms, 1, 0, Change::None, 0ms},
    };
    StallDetector detector(10s);
    // One detector takes all the rows, so a row depends on those before it. Data first waits at
    // 20100 ms, which makes 30100 ms the stall. The byte taken at 35100 ms starts the count again,
    // and the next stall is at 45100 ms.
    for (const Step& s : steps) {
        EXPECT_EQ(detector.sample(t0 + s.at, TcpTransfer{s.acknowledged, s.outstanding}), s.change) << s.at.count();
        EXPECT_EQ(detector.takingNothingFor(), s.takingNothing) << s.at.count();
    }
}

namespace {

// An agent whose page counter gives `counts` in turn (the last repeats) and
// whose printer is idle; each read notes how many bytes had been sent.
PageCounter::Ask countingAgent(std::vector<std::string> counts, std::shared_ptr<PrinterLog> log,
                               std::vector<size_t>& readsAt) {
    // The position in the script is part of the function object, so a copy of the Ask advances on
    // its own. The readings go into the caller's vector, which must outlive the job.
    return [counts, log, &readsAt, next = size_t{0}](const std::string& oid) mutable
           -> std::optional<VQ::SNMP_Printing::SnmpVariable> {
        VQ::SNMP_Printing::SnmpVariable v;
        v.oid = oid;
        v.wholeNumber = true;
        if (oid == PageCounter::kPrinterStatusOid) {
            v.value = "3";
            return v;
        }
        readsAt.push_back(log->bytes.size());
        // The index stops at the last entry: with {"500", "507"} the answers are 500, 507, 507 and
        // so on. The list must hold at least one entry, or the size less one wraps round.
        v.value = counts[std::min(next++, counts.size() - 1)];
        return v;
    };
}

}  // namespace

TEST_F(PrintJobTest, APrinterThatCountsItsPagesIsBilledOnceWithTheirNumberAfterDelivery) {
    const std::string data = vqip_test::patternBytes(20000);
    std::unique_ptr<JobInput> input = JobInput::openFile(dir.write("job", data));
    std::vector<size_t> readsAt;
    askAgent = countingAgent({"500", "507"}, log, readsAt);
    runJob(*input, 2);
    EXPECT_EQ(log->bytes, data + data);
    // Progress lines keep their interval across copies; the last shows the job's total.
    EXPECT_EQ(messageText(), progress(20000) + progress(20000) + "PAGE: total 7\n") << "no line per copy";
    // The second reading comes after both copies, at 40000 bytes; one taken earlier would miss
    // pages. The bill is 507 - 500 = 7.
    EXPECT_EQ(readsAt, (std::vector<size_t>{0, 2 * data.size()})) << "read before the first byte and after the last";
}

TEST_F(PrintJobTest, ACountingPrinterThatFailsIsBilledTheCopiesStarted) {
    std::unique_ptr<JobInput> input = JobInput::openFile(dir.write("job", vqip_test::patternBytes(20000)));
    std::vector<size_t> readsAt;
    askAgent = countingAgent({"500"}, log, readsAt);
    log->failSendAt = 1;  // the second copy's one block
    EXPECT_THROW(runJob(*input, 3), ThreadSafeException);
    // Three copies were asked for, but the job failed in the second, so two had been started. The
    // progress line is the first copy's.
    EXPECT_EQ(messageText(), progress(20000) + "PAGE: total 2\n");
    EXPECT_EQ(readsAt.size(), 1u) << "a failed printer is not asked again";
}

// The watch hands on the printer's replies while the job sends, and leaves
// them to the delivery wait once that has begun, so their order is kept.
TEST_F(PrintJobTest, RepliesAreReadBackDuringTheJobButNotWhileDeliveryIsAwaited) {
    options.clock = [] { return std::chrono::steady_clock::now(); };
    options.watchPeriod = 1ms;
    std::unique_ptr<JobInput> input = JobInput::openFile(dir.write("job", vqip_test::patternBytes(5 * 8192)));
    // Slows the sends, so that the watch, with its period of 1 ms, gets many turns before delivery
    // is awaited.
    log->onSend = [] { std::this_thread::sleep_for(20ms); };
    log->confirmWaitsForAbandon = true;
    std::atomic<int> before{0};
    std::atomic<int> during{0};
    readBack = [this, &before, &during] {
        // The hook runs beside the job while the printer adds events, so the log's mutex is held
        // for the search. An event "confirm" marks the start of the delivery wait.
        std::lock_guard<std::mutex> lock(log->mutex);
        const bool confirming = std::find(log->events.begin(), log->events.end(), "confirm") != log->events.end();
        ++(confirming ? during : before);
    };
    // Ends the delivery wait a while after it began.
    std::thread ender([this] {
        // Looks for the delivery wait for up to 500 * 10 ms = 5 s, then goes on regardless, so the
        // thread can be joined even if the wait never begins. The lock is dropped before each
        // sleep, or the printer could not log its events.
        for (int i = 0; i < 500; ++i) {
            {
                std::lock_guard<std::mutex> lock(log->mutex);
                if (std::find(log->events.begin(), log->events.end(), "confirm") != log->events.end()) break;
            }
            std::this_thread::sleep_for(10ms);
        }
        // Holds the delivery wait open for about a hundred watch periods, time enough for a
        // read-back in the wrong phase to be counted.
        std::this_thread::sleep_for(100ms);
        RecordingPrinter::abandon(*log);
    });
    runJob(*input, 1);
    ender.join();
    // Without this the zero below would prove little, since a hook that is never called would give
    // it too.
    EXPECT_GT(before.load(), 0);
    EXPECT_EQ(during.load(), 0);
}
