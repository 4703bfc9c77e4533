/*
 * Checks in-process how BackendEntry turns its arguments into an exit status, messages and printer
 * traffic, without a network. The fixture gives the entry a counting discovery and a connector
 * factory steered by the fixture's flags; a reached printer is a RecordingPrinter that writes into
 * a shared log. A test sets the flags and the log's failure switches first, then calls run, then
 * reads the log and the message file. Log and file outlive the run, so what happened while the
 * printer was destroyed can still be checked. Standard input, SIGTERM's handling and the
 * environment belong to the whole process, so the helpers that change input or environment undo it
 * when they go.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/ThreadSafeException.h"
#include "backend/BackendEntry.h"
#include "tests/support/MessageFile.h"
#include "tests/support/RecordingPrinter.h"
#include "tests/support/TempDirectory.h"

using VQ::SNMP_Printing::ThreadSafeException;
using vqip_test::PrinterLog;
using vqip_test::RecordingPrinter;
using vqip_test::TempDirectory;

namespace {

// Pure ASCII, so the MacRoman reading of the program name leaves it unchanged and urisAsked can be
// compared with this same text.
const char kUri[] = "vqip://10.0.0.1/Writer/2:0.1e.b.2c.3d.4e";
const char kUsage[] = "Usage: Taverin job-id user title copies options [file]\n";
// Only the start of the line: the cause and a line end follow, so the tests search for this prefix
// or append the cause to it.
const char kFinalError[] = "ERROR: Unable to send print file to printer: ";
const char kOtherPrinter[] = "The printer at this address is not the queue's printer";

// Runs the entry with stand-ins for discovery and the printer, catching its
// messages in a file.
class BackendEntryTest : public ::testing::Test {
protected:
    // Closes whichever file is current, as startOver may have replaced the first one. The check
    // covers a tmpfile that could not be opened.
    void TearDown() override {
        if (messages) std::fclose(messages);
    }

    // Takes the words by value because argv points into their own buffers, which must stay
    // writable and alive until the entry returns. Messages, counters and log are not reset here,
    // so several runs in one test add up.
    int run(std::vector<std::string> words) {
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        BackendEntry entry([this](const PrinterSettings&) { ++discoveries; },
                           [this](const std::string& uri, std::function<bool()>, const PrinterSettings&,
                                  JobListener&) -> PrinterConnector::Reach {
                               urisAsked.push_back(uri);
                               // Thrown while the connector is being made, before there is
                               // anything to try, so tries stays as it was.
                               if (factoryThrows) throw ThreadSafeException("Parsing URI dict Error");
                               // The connector reads the flags anew at each try, and their order
                               // decides: busy wins over a refusal, and a refusal over
                               // givePrinter. With printerBusy set, the other two have no effect.
                               return [this] {
                                   ++tries;
                                   if (printerBusy) return ReachOutcome::busy(ECONNREFUSED);
                                   if (!refusal.empty()) throw JobFailure(refusal);
                                   if (!givePrinter) return ReachOutcome::final(kOtherPrinter);
                                   // Each success makes a new printer on the shared log, so the
                                   // log still holds the printer's "destroy" event after the
                                   // printer has gone.
                                   return ReachOutcome::connected({std::make_unique<RecordingPrinter>(log), nullptr, nullptr});
                               };
                           },
                           messages, companions);
        // The count comes from words, not argv, which is one longer because of its closing null
        // pointer.
        return entry.run(static_cast<int>(words.size()), argv.data());
    }

    // Seven words with the program name, the longest form the entry accepts. Leaving out the last
    // one gives the six-word form that reads standard input.
    std::vector<std::string> jobWithFile(const std::string& copies, const std::string& file) {
        return {kUri, "17", "ann", "report", copies, "", file};
    }

    // A fresh printer log and message file, for the next case of a table.
    void startOver() {
        // Only the log and the message file are renewed. Flags, counters, urisAsked and the
        // directory keep their values, so a table test must set each flag it uses for every case.
        log = std::make_shared<PrinterLog>();
        std::FILE* previous = messages;
        messages = std::tmpfile();
        std::fclose(previous);
    }

    std::string messageText() { return vqip_test::fileText(messages); }

    TempDirectory dir;
    // Opened before the test body starts and handed to every run, so it holds the text of all runs
    // since the last startOver.
    std::FILE* messages = std::tmpfile();
    std::shared_ptr<PrinterLog> log = std::make_shared<PrinterLog>();
    int discoveries = 0;
    std::vector<std::string> urisAsked;
    bool givePrinter = true;
    bool factoryThrows = false;
    // Empty means no refusal; otherwise the text of the JobFailure the connector throws.
    std::string refusal;
    bool printerBusy = false;
    int tries = 0;
    BackendEntry::CompanionFactory companions;
};

// Standard input fed from a pipe by a thread that may do more once the data is written.
class FedStandardInput {
public:
    // The write needs its own thread: data larger than the pipe's capacity blocks until the entry
    // reads. The write end is closed only after afterData returns, so the entry cannot see the end
    // of input before the callback has done its work.
    FedStandardInput(const std::string& data, std::function<void()> afterData = {}) {
        int fds[2];
        if (pipe(fds) != 0) return;
        writer_ = std::thread([fd = fds[1], data, afterData] {
            [[maybe_unused]] const ssize_t n = write(fd, data.data(), data.size());
            if (afterData) afterData();
            close(fd);
        });
        // The original input is kept under another descriptor for restore. After dup2 the pipe's
        // read end lives on as descriptor 0, so the first copy can go.
        saved_ = dup(STDIN_FILENO);
        dup2(fds[0], STDIN_FILENO);
        close(fds[0]);
    }
    ~FedStandardInput() { restore(); }
    void restore() {
        // Joined before the input is put back: dup2 closes the pipe's last read end here, and a
        // thread still writing would then get SIGPIPE. A second call does nothing, so tests may
        // restore early and leave the destructor to run again.
        if (writer_.joinable()) writer_.join();
        if (saved_ >= 0) dup2(saved_, STDIN_FILENO), close(saved_);
        saved_ = -1;
    }

private:
    std::thread writer_;
    int saved_ = -1;
};

// SIGTERM to this process once the entry handles it (before, it would end the test).
void terminateWhenHandled() {
    // Looks every 5 ms, at most 400 times, so about 2 s. Passing a null action to sigaction only
    // queries the handler and leaves it in place.
    for (int i = 0; i < 400; ++i) {
        struct sigaction now {};
        sigaction(SIGTERM, nullptr, &now);
        if (now.sa_handler != SIG_DFL) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(getpid(), SIGTERM);
}

// Settings for one test, as the administrator would set them for CUPS.
class ScopedSetting {
public:
    // The name is kept as a pointer and must outlive the object, as a literal does. At the end the
    // variable is removed, not returned to an earlier value.
    ScopedSetting(const char* name, const char* value) : name_(name) { setenv(name, value, 1); }
    ~ScopedSetting() { unsetenv(name_); }

private:
    const char* name_;
};

// A companion that asks for a drain from a thread of its own as soon as it is
// made, and gives a drain answered too early the time to be answered before
// the job goes on. The drain's answer ends a delivery wait that waits for
// abandon; the companion ends once the drain has.
BackendEntry::CompanionFactory drainingCompanion(const std::shared_ptr<PrinterLog>& log, std::atomic<bool>& drained) {
    struct Drainer : JobCompanion {
        Drainer(PrinterLog& printerLog, std::thread drainThread) : log(printerLog), thread(std::move(drainThread)) {}
        // Joining first means the drain has its answer before "companion ends" is recorded, and
        // that the thread no longer uses the job or the log when the destructor returns.
        ~Drainer() override {
            thread.join();
            log.record("companion ends");
        }
        PrinterLog& log;
        std::thread thread;
    };
    return [log, &drained](const ConnectedPrinter&, PrintJob& job) {
        log->record("companion starts");
        std::promise<void> answered;
        std::future<void> answer = answered.get_future();
        // The promise is moved into the thread, and set_value changes it, hence mutable. The job
        // is held by reference, so it has to live until Drainer's destructor has joined the
        // thread.
        std::thread thread([log, &drained, &job, answered = std::move(answered)]() mutable {
            // The result is stored before anyone is told of it. Abandon comes last, so a delivery
            // wait that it ends cannot finish before the drain was answered.
            drained = job.drain();
            answered.set_value();
            RecordingPrinter::abandon(*log);
        });
        // Running into the 200 ms is the expected course, since the drain should wait for the
        // job's first block. A drain answered too early would use this time to record its flush
        // ahead of the first send, which the test detects.
        answer.wait_for(std::chrono::milliseconds(200));
        return std::make_unique<Drainer>(*log, std::move(thread));
    };
}

}  // namespace

TEST_F(BackendEntryTest, NoArgumentsDiscoversAndSucceeds) {
    EXPECT_EQ(run({"vqip"}), 0);
    EXPECT_EQ(discoveries, 1);
    EXPECT_TRUE(urisAsked.empty());
    EXPECT_EQ(messageText(), "");
}

TEST_F(BackendEntryTest, AWrongCountPrintsOnlyTheUsageLine) {
    for (int count : {2, 3, 4, 5, 8, 9}) {
        // Counts 1, 6 and 7 are left out because they are valid: discovery, a job on standard
        // input and a job from a file.
        std::vector<std::string> words(count, "1");
        words[0] = kUri;
        EXPECT_EQ(run(words), 1) << count;
    }
    std::string expected;
    for (int i = 0; i < 6; ++i) expected += kUsage;
    EXPECT_EQ(messageText(), expected);
    EXPECT_EQ(discoveries, 0);
    EXPECT_TRUE(urisAsked.empty());
}

TEST_F(BackendEntryTest, AMissingFileIsReportedBeforeTheURIIsLookedAt) {
    EXPECT_EQ(run(jobWithFile("1", dir.path() + "/absent")), 1);
    EXPECT_EQ(messageText(), "ERROR: unable to open print file: No such file or directory\n");
    EXPECT_TRUE(urisAsked.empty());
}

TEST_F(BackendEntryTest, AFileJobIsSentPerCopyThenFlushedBeforeThePrinterGoes) {
    const std::string data = vqip_test::patternBytes(20000);
    EXPECT_EQ(run(jobWithFile("3", dir.write("job", data))), 0);
    ASSERT_EQ(urisAsked, std::vector<std::string>{kUri});
    EXPECT_EQ(log->bytes, data + data + data);
    ASSERT_GE(log->events.size(), 3u);
    // Held-back bytes must be flushed before delivery can be confirmed, and both need the printer,
    // so its destruction comes last.
    EXPECT_EQ(log->events[log->events.size() - 3], "flush");
    EXPECT_EQ(log->events[log->events.size() - 2], "confirm");
    EXPECT_EQ(log->events.back(), "destroy");
    const std::string text = messageText();
    EXPECT_EQ(text.find("ERROR"), std::string::npos) << text;
    EXPECT_NE(text.find("INFO: Sending print file, 20000 bytes...\n"), std::string::npos) << text;
}

// The companion (state reports, side channel) is made with the reached
// printer before its first byte, and is gone before it. A drain it asks for
// at once is answered only after the block the job already holds is sent.
TEST_F(BackendEntryTest, ACompanionRunsFromTheReachedPrinterToTheJobsEnd) {
    // The job's delivery wait holds until the drain has answered.
    log->confirmWaitsForAbandon = true;
    std::atomic<bool> drained{false};
    companions = drainingCompanion(log, drained);
    // 134688 bytes: two blocks of 65536 and a rest of 3616, which makes the three sends counted
    // below.
    const std::string data = vqip_test::patternBytes(2 * 65536 + 3616);
    EXPECT_EQ(run(jobWithFile("1", dir.write("job", data))), 0) << messageText();
    EXPECT_TRUE(drained);
    EXPECT_EQ(log->bytes, data);
    const std::vector<std::string>& events = log->events;
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "companion starts");
    const auto firstSend = std::find(events.begin(), events.end(), "send");
    const auto firstFlush = std::find(events.begin(), events.end(), "flush");
    EXPECT_LT(firstSend, firstFlush) << "the drain was answered before the job's first block was sent";
    EXPECT_EQ(std::count(events.begin(), events.end(), "send"), 3);
    EXPECT_EQ(std::count(events.begin(), events.end(), "flush"), 2);  // the drain's and the job's end
    EXPECT_EQ(std::count(events.begin(), events.end(), "confirm"), 1);
    // The companion was given the connected printer, so it has to end before that printer is
    // destroyed.
    const std::vector<std::string> tail = {"companion ends", "destroy"};
    EXPECT_EQ(std::vector<std::string>(events.end() - 2, events.end()), tail);

    // A printer that is never reached gets no companion.
    startOver();
    givePrinter = false;
    EXPECT_EQ(run(jobWithFile("1", dir.write("job2", data))), 1);
    EXPECT_TRUE(log->events.empty());
}

// A drain that waits for the data path while the job fails is not answered:
// the job is over, and its printer is about to go.
TEST_F(BackendEntryTest, ADrainWaitingWhenTheJobFailsIsNotAnswered) {
    log->failSendAt = 0;
    // Starts as true, so that only a drain that really returned false can satisfy the check below.
    std::atomic<bool> drained{true};
    companions = drainingCompanion(log, drained);
    EXPECT_EQ(run(jobWithFile("1", dir.write("job", vqip_test::patternBytes(5000)))), 1);
    EXPECT_FALSE(drained);
    // The failed send leaves no event, and neither flush nor confirm follows it. The companion
    // still ends before the printer goes.
    const std::vector<std::string> expected = {"companion starts", "companion ends", "destroy"};
    EXPECT_EQ(log->events, expected);
}

TEST_F(BackendEntryTest, NoCopiesOrANonNumberSendsNothingAndSucceeds) {
    const std::string file = dir.write("job", "data");
    for (const char* copies : {"0", "none", "-3"}) {
        EXPECT_EQ(run(jobWithFile(copies, file)), 0) << copies;
    }
    // The empty message file below also rules out the connecting lines: no search for a printer is
    // even announced.
    EXPECT_TRUE(log->sendSizes.empty());
    EXPECT_EQ(messageText(), "");
}

TEST_F(BackendEntryTest, EveryFailureEndsWithTheFinalLineAndStatusOne) {
    struct Case {
        const char* what;
        bool givePrinter, factoryThrows, failFlush, failConfirm;
        // Counts sends from 0, with -1 for no failure. The value 1 fails the second of the job's
        // three blocks, when part of the data has already gone out.
        int failSendAt;
        bool inputIsDirectory;
    } cases[] = {
        {"no printer", false, false, false, false, -1, false},
        {"URI not parsed", true, true, false, false, -1, false},
        {"send fails", true, false, false, false, 1, false},
        {"held-back bytes not delivered", true, false, true, false, -1, false},
        {"printer did not take everything", true, false, false, true, -1, false},
        {"input not readable", true, false, false, false, -1, true},
    };
    for (const Case& c : cases) {
        startOver();
        log->failSendAt = c.failSendAt;
        log->failFlush = c.failFlush;
        log->failConfirm = c.failConfirm;
        givePrinter = c.givePrinter;
        factoryThrows = c.factoryThrows;

        // A directory can be opened for reading, but read fails on it, so this case gets past the
        // missing-file check and fails at the first read.
        const std::string file = c.inputIsDirectory ? dir.path() : dir.write("job", vqip_test::patternBytes(2 * 65536 + 3616));
        EXPECT_EQ(run(jobWithFile("1", file)), 1) << c.what;
        const std::string text = messageText();
        // Finds the last final line; the next line end after it must be the very last character,
        // so nothing may be printed after it.
        const size_t last = text.rfind(kFinalError);
        ASSERT_NE(last, std::string::npos) << c.what << ": " << text;
        EXPECT_EQ(text.find('\n', last), text.size() - 1) << c.what << ": the final line ends the output";
        EXPECT_EQ(text.find("Parsing"), std::string::npos) << "exception texts are not shown";
        EXPECT_EQ(text.find("test:"), std::string::npos) << "exception texts are not shown";
        // An input that cannot be read fails before the printer is looked for.
        if (c.givePrinter && !c.factoryThrows && !c.inputIsDirectory) {
            ASSERT_FALSE(log->events.empty()) << c.what;
            EXPECT_EQ(log->events.back(), "destroy") << c.what;
        }
    }
}

TEST_F(BackendEntryTest, TheProgramNameIsReadAsMacRoman) {
    const std::string file = dir.write("job", "x");
    // Byte 8E is é in MacRoman, and the factory must receive it in UTF-8 as the two bytes C3 A9.
    EXPECT_EQ(run({"vqip://10.0.0.1/Caf\x8e/1:2", "1", "u", "t", "1", "", file}), 0);
    ASSERT_EQ(urisAsked.size(), 1u);
    EXPECT_EQ(urisAsked[0], "vqip://10.0.0.1/Caf\xc3\xa9/1:2");
}

TEST_F(BackendEntryTest, AStandardInputJobOutlastsSIGTERMWhileThePrinterTakesIt) {
    struct sigaction before {};
    sigaction(SIGTERM, nullptr, &before);
    const std::string data = vqip_test::patternBytes(9000);
    // The order is 9000 bytes, then SIGTERM, then the end of input, so the signal arrives while
    // the job is still open.
    FedStandardInput input(data, terminateWhenHandled);
    const int status = run({kUri, "17", "ann", "report", "4", ""});
    input.restore();
    struct sigaction after {};
    sigaction(SIGTERM, nullptr, &after);

    EXPECT_EQ(status, 0) << messageText();
    EXPECT_EQ(log->bytes, data) << "copies is 1 for standard input";
    EXPECT_EQ(messageText(), "STATE: +connecting-to-device\nSTATE: -connecting-to-device\n")
        << "no PAGE or INFO lines for standard input";
    EXPECT_EQ(after.sa_handler, before.sa_handler) << "SIGTERM is as it was once the job is over";
}

TEST_F(BackendEntryTest, ABusyPrinterIsTriedUntilTheConnectTimeLimit) {
    printerBusy = true;
    // Must be set before run, and stays set until the test ends.
    ScopedSetting limit("VQIP_CONNECT_TIMEOUT", "0");
    EXPECT_EQ(run(jobWithFile("1", dir.write("job", "data"))), 1);
    EXPECT_EQ(tries, 1) << "limit 0: a single try";
    const std::string text = messageText();
    EXPECT_EQ(text.rfind("STATE: +connecting-to-device\nSTATE: -connecting-to-device\n", 0), 0u) << text;
    EXPECT_NE(text.find(kFinalError), std::string::npos) << text;
    EXPECT_EQ(text.find("PAGE:"), std::string::npos) << "a job that never reached the printer is not billed: " << text;
}

TEST_F(BackendEntryTest, SIGTERMEndsTheWaitForABusyPrinterAtOnce) {
    printerBusy = true;
    const auto begun = std::chrono::steady_clock::now();
    // The four bytes fit the pipe at once; the 300 ms then let the first try fail and the 5 s wait
    // begin before the signal comes. Input stays open throughout, so its end cannot be what stops
    // the job.
    FedStandardInput input("data", [] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        terminateWhenHandled();
    });
    EXPECT_EQ(run({kUri, "17", "ann", "report", "1", ""}), 1);
    input.restore();
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(3)) << "the first wait is 5 s";
    EXPECT_EQ(tries, 1);
    const std::string text = messageText();
    EXPECT_NE(text.find("INFO: The printer is busy; will retry in 5 seconds...\n"), std::string::npos) << text;
    EXPECT_NE(text.find(kFinalError), std::string::npos) << text;
}

// The final line names the cause the failure carried, never a stale errno
// (the recorder leaves ENOTTY behind); without a system cause, the step.
TEST_F(BackendEntryTest, TheFinalLineNamesTheCauseOfTheFailure) {
    struct Case {
        const char* what;
        bool givePrinter, factoryThrows;
        const char* refusal;
        int failSendAt;
        bool failConfirm;
        // 0 stands for a failure that carries no system error, where the final line has to
        // describe the failed step instead.
        int failError;
        const char* cause;
    } cases[] = {
        {"refused", true, false, "", 0, false, ECONNREFUSED, "Connection refused"},
        {"reset mid-job", true, false, "", 1, false, ECONNRESET, "Connection reset by peer"},
        {"gone before the end", true, false, "", -1, true, EPIPE, "Broken pipe"},
        // Once connected, a printer that times out or loses its route has stopped responding.
        {"unreachable", true, false, "", 0, false, EHOSTUNREACH, "The printer stopped responding (No route to host)"},
        {"no answer", true, false, "", -1, true, ETIMEDOUT, "The printer stopped responding (Connection timed out)"},
        {"failure without a cause", true, false, "", 1, false, 0, "The connection to the printer failed"},
        {"URI not parsed", true, true, "", -1, false, 0, "The device URI is not a valid vqip URI"},
        {"URI refused", true, false, "The device URI's parameter string cannot be decoded", -1, false, 0,
         "The device URI's parameter string cannot be decoded"},
        {"another printer", false, false, "", -1, false, 0, kOtherPrinter},
    };
    const std::string file = dir.write("job", vqip_test::patternBytes(2 * 65536 + 3616));
    for (const Case& c : cases) {
        startOver();
        log->failSendAt = c.failSendAt;
        log->failConfirm = c.failConfirm;
        log->failError = c.failError;
        givePrinter = c.givePrinter;
        factoryThrows = c.factoryThrows;
        refusal = c.refusal;

        // Planted so that an entry reading errno, rather than the failure's own cause, would print
        // the wrong text.
        errno = ENOTTY;
        EXPECT_EQ(run(jobWithFile("1", file)), 1) << c.what;
        const std::string text = messageText();
        const std::string finalLine = std::string(kFinalError) + c.cause + "\n";
        // Stops here if the text is too short, as the unsigned subtraction below would wrap round
        // and substr would throw.
        ASSERT_GE(text.size(), finalLine.size()) << c.what;
        EXPECT_EQ(text.substr(text.size() - finalLine.size()), finalLine) << c.what << ": " << text;
    }
}

TEST_F(BackendEntryTest, AnUnreadableJobNamesTheSystemsCause) {
    EXPECT_EQ(run(jobWithFile("1", dir.path())), 1);
    const std::string text = messageText();
    // Compares the whole output, so a connecting line ahead of the final one would fail the test
    // too.
    EXPECT_EQ(text, std::string(kFinalError) + "Is a directory\n") << "read before the printer is looked for";
}
