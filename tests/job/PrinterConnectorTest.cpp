/*
 * Runs PrinterConnector on simulated time, so minutes of retrying pass without sleeping. Apart
 * from the check of retryDelay, a test sets a script, calls connect() and compares what the
 * fixture recorded: the times of the tries, the lengths of the waits and the message text. The
 * try, clock and wait callbacks share the fixture's now, so tries and waits both use up the time
 * limit. script() has to come before connect(), because a try reads the front of the queue. Busy
 * and silent outcomes lead to another try; a final outcome, the limit or a cancelled wait comes
 * out as ThreadSafeException.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ThreadSafeException.h"
#include "tests/support/MessageFile.h"
#include "backend/SchedulerListeners.h"
#include "job/PrinterConnector.h"
#include "tests/support/RecordingPrinter.h"

using namespace std::chrono_literals;
using VQ::SNMP_Printing::ThreadSafeException;

namespace {

using Kind = ReachOutcome::Kind;

// A connector over a scripted series of tries, a clock that only the waits
// (and each try's own duration) move, and messages caught in a file.
class PrinterConnectorTest : public ::testing::Test {
protected:
    void TearDown() override { std::fclose(messages); }

    // One try per entry; the last entry repeats.
    void script(std::vector<Kind> kinds) { tries = std::deque<Kind>(kinds.begin(), kinds.end()); }

    // Builds a new connector per call, while script, clock and records stay in the fixture, so a
    // test that connects repeatedly must reset them itself. The default limit is a week, far
    // beyond the waits scripted here.
    ConnectedPrinter connect(std::chrono::seconds limit = 604800s) {
        PrinterConnector connector(
            [this] {
                // The duration is added before the time is recorded, so triedAt holds the end of a
                // try: with tries of 5 s the first entry is 5 s, not 0.
                now += tryTakes;
                triedAt.push_back(std::chrono::duration_cast<std::chrono::seconds>(now - start));
                const Kind kind = tries.front();
                if (tries.size() > 1) tries.pop_front();
                switch (kind) {
                    case Kind::Connected:
                        return ReachOutcome::connected(
                            {std::make_unique<vqip_test::RecordingPrinter>(log), nullptr, nullptr});
                    case Kind::Busy:
                        return ReachOutcome::busy(ECONNREFUSED);
                    case Kind::NotResponding:
                        return ReachOutcome::notResponding(ETIMEDOUT);
                    case Kind::Final:
                        break;
                }
                return ReachOutcome::final("The printer at this address is not the queue's printer");
            },
            limit, [this] { return now; },
            [this](std::chrono::steady_clock::duration d) {
                waits.push_back(std::chrono::duration_cast<std::chrono::seconds>(d));
                now += d;
                // False means the job was cancelled. The wait is already in the list, so the count
                // starts at 1 and a cancelAtWait of 0 can't match.
                return waits.size() != cancelAtWait;
            },
            told);
        return connector.connect();
    }

    std::string messageText() { return vqip_test::fileText(messages); }

    // Has to be declared before told, which is initialised from it.
    std::FILE* messages = std::tmpfile();
    // Told as the backend writes it.
    JobLines told{messages};
    std::shared_ptr<vqip_test::PrinterLog> log = std::make_shared<vqip_test::PrinterLog>();
    std::deque<Kind> tries;
    const std::chrono::steady_clock::time_point start{1000h};
    std::chrono::steady_clock::time_point now = start;
    std::chrono::steady_clock::duration tryTakes = 0s;
    std::vector<std::chrono::seconds> waits;
    std::vector<std::chrono::seconds> triedAt;
    size_t cancelAtWait = 0;  // 0: never
};

}  // namespace

TEST_F(PrinterConnectorTest, TheWaitsGrowToThirtySecondsAndStayThere) {
    std::vector<long long> busy;
    std::vector<long long> silent;
    // Failures count from 1. A refusal adds 5 s per failure, so the fourth gives 20 s; silence
    // doubles the delay, so the third gives 20 s and the fourth's 40 s is cut to 30 s.
    for (int failed = 1; failed <= 8; ++failed) {
        busy.push_back(PrinterConnector::retryDelay(failed, true).count());
        silent.push_back(PrinterConnector::retryDelay(failed, false).count());
    }
    EXPECT_EQ(busy, (std::vector<long long>{5, 10, 15, 20, 25, 30, 30, 30})) << "a refusal costs nothing";
    EXPECT_EQ(silent, (std::vector<long long>{5, 10, 20, 30, 30, 30, 30, 30}));
}

TEST_F(PrinterConnectorTest, AReachablePrinterIsConnectedAtTheFirstTry) {
    script({Kind::Connected});
    ConnectedPrinter printer = connect();
    EXPECT_NE(printer.printer, nullptr);
    EXPECT_TRUE(waits.empty());
    EXPECT_EQ(messageText(), "STATE: +connecting-to-device\nSTATE: -connecting-to-device\n");
}

TEST_F(PrinterConnectorTest, ABusyPrinterIsTriedAgainUntilItTakesTheJob) {
    script({Kind::Busy, Kind::Busy, Kind::Busy, Kind::Busy, Kind::Busy, Kind::Connected});
    EXPECT_NE(connect().printer, nullptr);
    EXPECT_EQ(waits, (std::vector<std::chrono::seconds>{5s, 10s, 15s, 20s, 25s}));
    // Tries take no time here, so each falls on the running sum of the waits: the fourth at 5 + 10
    // + 15 = 30 s.
    EXPECT_EQ(triedAt, (std::vector<std::chrono::seconds>{0s, 5s, 15s, 30s, 50s, 75s}));
    EXPECT_EQ(messageText(),
              "STATE: +connecting-to-device\n"
              "INFO: The printer is busy; will retry in 5 seconds...\n"
              "INFO: The printer is busy; will retry in 10 seconds...\n"
              "INFO: The printer is busy; will retry in 15 seconds...\n"
              "INFO: The printer is busy; will retry in 20 seconds...\n"
              "INFO: The printer is busy; will retry in 25 seconds...\n"
              "STATE: -connecting-to-device\n")
        << "a busy printer answers: it is not offline";
}

TEST_F(PrinterConnectorTest, OfflineIsReportedOnlyWhileThePrinterDoesNotAnswer) {
    // The failure count runs on when the kind changes: the busy third failure waits 3 × 5 = 15 s,
    // and the silent fourth waits 30 s instead of starting again at 5 s.
    script({Kind::NotResponding, Kind::NotResponding, Kind::Busy, Kind::NotResponding, Kind::Connected});
    EXPECT_NE(connect().printer, nullptr);
    EXPECT_EQ(messageText(),
              "STATE: +connecting-to-device\n"
              "STATE: +offline-report\n"
              "INFO: The printer is not responding; will retry in 5 seconds...\n"
              "INFO: The printer is not responding; will retry in 10 seconds...\n"
              "STATE: -offline-report\n"
              "INFO: The printer is busy; will retry in 15 seconds...\n"
              "STATE: +offline-report\n"
              "INFO: The printer is not responding; will retry in 30 seconds...\n"
              "STATE: -offline-report\n"
              "STATE: -connecting-to-device\n");
}

TEST_F(PrinterConnectorTest, AnotherPrinterAtTheAddressIsNotTriedAgain) {
    // The Connected entry must stay unused: a connector that went on after Final would reach it
    // and run into FAIL().
    script({Kind::NotResponding, Kind::Final, Kind::Connected});
    try {
        connect();
        FAIL() << "connected to the wrong printer";
    } catch (const ThreadSafeException& e) {
        EXPECT_STREQ(e.what(), "The printer at this address is not the queue's printer");
        EXPECT_EQ(e.systemError(), 0);
    }
    EXPECT_EQ(triedAt.size(), 2u);
    EXPECT_EQ(messageText(),
              "STATE: +connecting-to-device\n"
              "STATE: +offline-report\n"
              "INFO: The printer is not responding; will retry in 5 seconds...\n"
              "STATE: -offline-report\n"
              "STATE: -connecting-to-device\n");
}

TEST_F(PrinterConnectorTest, TheTimeLimitEndsTheTriesWithTheLastCause) {
    // Worked through: the busy printer has used 5 + 10 + 15 + 20 = 50 s, so the next wait of 25 s
    // is cut to the 10 s left. With tries of 5 s, try, wait 5, try, wait 10 and try add up to 30
    // s, so no third wait follows.
    struct Case {
        const char* what;
        Kind kind;
        std::chrono::seconds limit, tryTakes;
        std::vector<std::chrono::seconds> waits;
        int error;
    } cases[] = {
        {"busy for a minute", Kind::Busy, 60s, 0s, {5s, 10s, 15s, 20s, 10s}, ECONNREFUSED},
        {"limit 0: one try only", Kind::NotResponding, 0s, 0s, {}, ETIMEDOUT},
        // Each try costs 5 s (a silent SNMP agent): the tries count against the limit.
        {"slow tries", Kind::NotResponding, 30s, 5s, {5s, 10s}, ETIMEDOUT},
    };
    for (const Case& c : cases) {
        script({c.kind});
        waits.clear();
        triedAt.clear();
        tryTakes = c.tryTakes;
        // Clock and records start afresh for each case, but the message file keeps growing over
        // all of them.
        now = start;
        try {
            connect(c.limit);
            ADD_FAILURE() << c.what << ": connected";
        } catch (const ThreadSafeException& e) {
            EXPECT_EQ(e.systemError(), c.error) << c.what;
            EXPECT_NE(std::string(e.what()).find("connect time limit"), std::string::npos) << c.what << ": " << e.what();
        }
        EXPECT_EQ(waits, c.waits) << c.what;
        EXPECT_GE(now - start, c.limit) << c.what;
        // A try begun before the limit may overrun it by its own length. The extra second keeps
        // this strict comparison true when tries take no time and the clock stops exactly on the
        // limit.
        EXPECT_LT(now - start, c.limit + c.tryTakes + 1s) << c.what;
    }
    const std::string text = messageText();
    // 29 is the length of the expected line with its newline, so this looks at the very end of the
    // last case's output.
    EXPECT_EQ(text.substr(text.size() - 29), "STATE: -connecting-to-device\n") << text;
}

TEST_F(PrinterConnectorTest, CancellingTheJobEndsTheWaitAtOnce) {
    script({Kind::NotResponding});
    // The silence repeats without end, so the cancelled second wait is what stops the connector:
    // try, wait 5 s, try, cancelled wait.
    cancelAtWait = 2;
    EXPECT_THROW(connect(), ThreadSafeException);
    EXPECT_EQ(triedAt.size(), 2u) << "no try after the cancelled wait";
    const std::string text = messageText();
    // Both states are cleared on the way out by exception too, the later one first.
    EXPECT_NE(text.find("STATE: -offline-report\nSTATE: -connecting-to-device\n"), std::string::npos) << text;
}
