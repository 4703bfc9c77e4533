#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ThreadSafeException.h"
#include "backend/BackendEntry.h"
#include "backend/RecordingPrinter.h"
#include "backend/TempDirectory.h"

using VQ::SNMP_Printing::PrintTarget;
using VQ::SNMP_Printing::ThreadSafeException;
using vqip_test::PrinterLog;
using vqip_test::RecordingPrinter;
using vqip_test::TempDirectory;

namespace {

const char kUri[] = "vqip://10.0.0.1/Writer/2:0.1e.b.2c.3d.4e";
const char kUsage[] = "Usage: Taverin job-id user title copies options [file]\n";
const char kFinalError[] = "ERROR: Unable to send print file to printer: ";

// Runs the entry with stand-ins for discovery and the printer, catching its
// messages in a file.
class BackendEntryTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (messages) std::fclose(messages);
    }

    int run(std::vector<std::string> words) {
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        BackendEntry entry([this] { ++discoveries; },
                           [this](const std::string& uri) -> std::unique_ptr<PrintTarget> {
                               urisAsked.push_back(uri);
                               if (factoryThrows) throw ThreadSafeException("Parsing URI dict Error");
                               if (!refusal.empty()) throw BackendEntry::URIRefusedException(refusal);
                               if (!givePrinter) return nullptr;
                               return std::make_unique<RecordingPrinter>(log);
                           },
                           messages);
        return entry.run(static_cast<int>(words.size()), argv.data());
    }

    std::vector<std::string> jobWithFile(const std::string& copies, const std::string& file) {
        return {kUri, "17", "ann", "report", copies, "", file};
    }

    // A fresh printer log and message file, for the next case of a table.
    void startOver() {
        log = std::make_shared<PrinterLog>();
        std::FILE* previous = messages;
        messages = std::tmpfile();
        std::fclose(previous);
    }

    std::string messageText() {
        std::fflush(messages);
        std::string text;
        std::rewind(messages);
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, messages)) > 0) text.append(chunk, n);
        return text;
    }

    TempDirectory dir;
    std::FILE* messages = std::tmpfile();
    std::shared_ptr<PrinterLog> log = std::make_shared<PrinterLog>();
    int discoveries = 0;
    std::vector<std::string> urisAsked;
    bool givePrinter = true;
    bool factoryThrows = false;
    std::string refusal;
};

}  // namespace

TEST_F(BackendEntryTest, NoArgumentsDiscoversAndSucceeds) {
    EXPECT_EQ(run({"vqip"}), 0);
    EXPECT_EQ(discoveries, 1);
    EXPECT_TRUE(urisAsked.empty());
    EXPECT_EQ(messageText(), "");
}

TEST_F(BackendEntryTest, AWrongCountPrintsOnlyTheUsageLine) {
    for (int count : {2, 3, 4, 5, 8, 9}) {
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
    EXPECT_EQ(log->events[log->events.size() - 3], "flush");
    EXPECT_EQ(log->events[log->events.size() - 2], "confirm");
    EXPECT_EQ(log->events.back(), "destroy");
    const std::string text = messageText();
    EXPECT_EQ(text.find("ERROR"), std::string::npos) << text;
    EXPECT_NE(text.find("INFO: Sending print file, 20000 bytes...\n"), std::string::npos) << text;
}

TEST_F(BackendEntryTest, NoCopiesOrANonNumberSendsNothingAndSucceeds) {
    const std::string file = dir.write("job", "data");
    for (const char* copies : {"0", "none", "-3"}) {
        EXPECT_EQ(run(jobWithFile(copies, file)), 0) << copies;
    }
    EXPECT_TRUE(log->sendSizes.empty());
    EXPECT_EQ(messageText(), "");
}

TEST_F(BackendEntryTest, EveryFailureEndsWithTheFinalLineAndStatusOne) {
    struct Case {
        const char* what;
        bool givePrinter, factoryThrows, failFlush, failConfirm;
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

        const std::string file = c.inputIsDirectory ? dir.path() : dir.write("job", vqip_test::patternBytes(20000));
        EXPECT_EQ(run(jobWithFile("1", file)), 1) << c.what;
        const std::string text = messageText();
        const size_t last = text.rfind(kFinalError);
        ASSERT_NE(last, std::string::npos) << c.what << ": " << text;
        EXPECT_EQ(text.find('\n', last), text.size() - 1) << c.what << ": the final line ends the output";
        EXPECT_EQ(text.find("Parsing"), std::string::npos) << "exception texts are not shown";
        EXPECT_EQ(text.find("test:"), std::string::npos) << "exception texts are not shown";
        if (c.givePrinter && !c.factoryThrows) {
            ASSERT_FALSE(log->events.empty()) << c.what;
            EXPECT_EQ(log->events.back(), "destroy") << c.what;
        }
    }
}

TEST_F(BackendEntryTest, TheProgramNameIsReadAsMacRoman) {
    const std::string file = dir.write("job", "x");
    EXPECT_EQ(run({"vqip://10.0.0.1/Caf\x8e/1:2", "1", "u", "t", "1", "", file}), 0);
    ASSERT_EQ(urisAsked.size(), 1u);
    EXPECT_EQ(urisAsked[0], "vqip://10.0.0.1/Caf\xc3\xa9/1:2");
}

TEST_F(BackendEntryTest, AStandardInputJobIsSentOnceWhileSIGTERMIsIgnored) {
    struct sigaction before {};
    sigaction(SIGTERM, nullptr, &before);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string data = vqip_test::patternBytes(9000);
    std::thread writer([&] {
        ASSERT_EQ(write(fds[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
        close(fds[1]);
    });
    const int savedStdin = dup(STDIN_FILENO);
    dup2(fds[0], STDIN_FILENO);
    close(fds[0]);
    const int status = run({kUri, "17", "ann", "report", "4", ""});
    writer.join();
    dup2(savedStdin, STDIN_FILENO);
    close(savedStdin);

    struct sigaction during {};
    sigaction(SIGTERM, nullptr, &during);
    signal(SIGTERM, before.sa_handler);

    EXPECT_EQ(status, 0);
    EXPECT_EQ(log->bytes, data) << "copies is 1 for standard input";
    EXPECT_EQ(messageText(), "") << "no PAGE or INFO lines for standard input";
    EXPECT_EQ(during.sa_handler, SIG_IGN);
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
        int failError;
        const char* cause;
    } cases[] = {
        {"refused", true, false, "", 0, false, ECONNREFUSED, "Connection refused"},
        {"reset mid-job", true, false, "", 1, false, ECONNRESET, "Connection reset by peer"},
        {"gone before the end", true, false, "", -1, true, EPIPE, "Broken pipe"},
        {"unreachable", true, false, "", 0, false, EHOSTUNREACH, "No route to host"},
        {"no answer", true, false, "", -1, true, ETIMEDOUT, "Connection timed out"},
        {"failure without a cause", true, false, "", 1, false, 0, "The connection to the printer failed"},
        {"URI not parsed", true, true, "", -1, false, 0, "The device URI is not a valid vqip URI"},
        {"URI refused", true, false, "The device URI's parameter string cannot be decoded", -1, false, 0,
         "The device URI's parameter string cannot be decoded"},
        {"no printer", false, false, "", -1, false, 0,
         "No printer that matches the device URI answers at its address"},
    };
    const std::string file = dir.write("job", vqip_test::patternBytes(20000));
    for (const Case& c : cases) {
        startOver();
        log->failSendAt = c.failSendAt;
        log->failConfirm = c.failConfirm;
        log->failError = c.failError;
        givePrinter = c.givePrinter;
        factoryThrows = c.factoryThrows;
        refusal = c.refusal;

        errno = ENOTTY;
        EXPECT_EQ(run(jobWithFile("1", file)), 1) << c.what;
        const std::string text = messageText();
        const std::string finalLine = std::string(kFinalError) + c.cause + "\n";
        ASSERT_GE(text.size(), finalLine.size()) << c.what;
        EXPECT_EQ(text.substr(text.size() - finalLine.size()), finalLine) << c.what << ": " << text;
    }
}

TEST_F(BackendEntryTest, AnUnreadableJobNamesTheSystemsCause) {
    EXPECT_EQ(run(jobWithFile("1", dir.path())), 1);
    const std::string text = messageText();
    EXPECT_EQ(text, "PAGE: 1 1\n" + std::string(kFinalError) + "Is a directory\n");
}
