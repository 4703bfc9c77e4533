/*
 * Plays scripted agent answers to a PageCounter and compares the scheduler messages that result.
 * The fixture's job() follows the order of a print job: reached, copyStarted for the copies, then
 * finished; the last test also puts failed before finished. Time moves only in the wait hook,
 * which notes the pause, advances the clock and may report a cancel, so a minute of waiting takes
 * no real time. Scripts, waits and the message file belong to the fixture, so a test that runs
 * several jobs renews them in between.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/MessageFile.h"
#include "backend/SchedulerListeners.h"
#include "job/PageCounter.h"

using namespace std::chrono_literals;
using VQ::SNMP_Printing::SnmpVariable;

namespace {

std::optional<SnmpVariable> number(const std::string& oid, const std::string& digits, bool whole = true) {
    SnmpVariable v;
    v.oid = oid;
    v.value = digits;
    v.wholeNumber = whole;
    v.octetString = !whole;
    return v;
}

const char kIdle[] = "3";
const char kPrinting[] = "4";
const char kWarmup[] = "5";

// An agent whose counter and status answer from scripts (the last entry
// repeats; "" is no answer), a clock that only the waits move, and the
// messages caught in a file.
class PageCounterTest : public ::testing::Test {
protected:
    void TearDown() override { std::fclose(messages); }

    // Both an empty script and an empty entry mean no answer. With {"1000", "1007"} the first
    // question gets 1000 and every later one 1007, because the last entry is not popped.
    static std::optional<SnmpVariable> next(std::deque<std::string>& script, const char* oid) {
        if (script.empty()) return std::nullopt;
        const std::string value = script.front();
        if (script.size() > 1) script.pop_front();
        if (value.empty()) return std::nullopt;
        return number(oid, value);
    }

    PageCounter::Ask agent() {
        return [this](const std::string& oid) -> std::optional<SnmpVariable> {
            // Noted before the answer is chosen, so questions that get no answer are in the list
            // too.
            asked.push_back(oid);
            if (oid == PageCounter::kLifeCountOid) {
                if (countAnswer) return *countAnswer;
                return next(counts, PageCounter::kLifeCountOid);
            }
            if (oid == PageCounter::kPrinterStatusOid) return next(statuses, PageCounter::kPrinterStatusOid);
            return std::nullopt;
        };
    }

    PageCounter counter(std::chrono::seconds finishLimit = 60s) {
        PageCounter::Settings settings;
        settings.finishLimit = finishLimit;
        settings.clock = [this] { return now; };
        settings.wait = [this](std::chrono::steady_clock::duration d) {
            waits.push_back(std::chrono::duration_cast<std::chrono::seconds>(d));
            now += d;
            // False tells the counter that the job was cancelled. The pause has already been
            // added, so the size is at least 1 here and a cancelAtWait of 0 never matches.
            return waits.size() != cancelAtWait;
        };
        // Told as the backend writes it, into the current message file.
        told.emplace(messages);
        // The JobLines is a fixture member and so outlives this function. A further call replaces
        // it, so finish with one counter before making the next.
        return PageCounter(*told, settings);
    }

    // A whole job of `copies` copies on a printer reached with the agent (or without one).
    std::string job(int copies, std::chrono::seconds finishLimit = 60s, bool withAgent = true) {
        PageCounter pages = counter(finishLimit);
        // A null agent stands for a printer that was reached but cannot be asked for its counter.
        pages.reached(withAgent ? agent() : nullptr);
        for (int c = 0; c < copies; ++c) pages.copyStarted();
        pages.finished();
        return vqip_test::fileText(messages);
    }

    std::FILE* messages = std::tmpfile();
    std::optional<JobLines> told;
    std::chrono::steady_clock::time_point now{};
    std::deque<std::string> counts;
    // Idle unless a test says otherwise, so a job ends without waiting.
    std::deque<std::string> statuses{kIdle};
    std::optional<std::optional<SnmpVariable>> countAnswer;  // set: every counter answer
    std::vector<std::string> asked;
    std::vector<std::chrono::seconds> waits;
    size_t cancelAtWait = 0;  // 0: never
};

// Expected of a job that waits at least once, however many waits follow; the reason is set once
// and cleared once.
const std::string kWaiting = "STATE: +cups-waiting-for-job-completed\nINFO: Waiting for the printer to finish\n";
const std::string kDoneWaiting = "STATE: -cups-waiting-for-job-completed\n";

}  // namespace

TEST_F(PageCounterTest, APrinterWithoutTheCounterIsBilledOnePagePerCopy) {
    EXPECT_EQ(job(3, 60s, false), "PAGE: 1 1\nPAGE: 1 1\nPAGE: 1 1\n");
    EXPECT_TRUE(waits.empty());
}

TEST_F(PageCounterTest, TheCounterIsTrustedOnlyAsAnUnsignedThirtyTwoBitNumber) {
    struct Case {
        std::optional<SnmpVariable> answer;
        std::optional<uint64_t> count;
        const char* why;
    };
    const char* oid = PageCounter::kLifeCountOid;
    std::optional<SnmpVariable> missing = number(oid, "");
    // The value alone would already be refused as empty; this case also carries the mark of an
    // object the agent does not have.
    missing->exists = false;
    const std::vector<Case> cases = {
        {number(oid, "0"), 0, "zero"},
        {number(oid, "4294967295"), 4294967295ull, "a Counter32's largest value"},
        {number(oid, "4294967296"), std::nullopt, "beyond any Counter32"},
        {number(oid, "18446744073709551616"), std::nullopt, "beyond 64 bits"},
        {number(oid, "-5"), std::nullopt, "a negative INTEGER"},
        {number(oid, "12", false), std::nullopt, "digits in an OCTET STRING"},
        {number(oid, "12 "), std::nullopt, "trailing garbage"},
        {number(oid, ""), std::nullopt, "empty"},
        {missing, std::nullopt, "noSuchObject"},
        {std::nullopt, std::nullopt, "no answer"},
    };
    for (const Case& c : cases) EXPECT_EQ(PageCounter::countIn(c.answer), c.count) << c.why;
}

TEST_F(PageCounterTest, ACountingPrinterIsBilledItsGrowthOnceAtTheEnd) {
    struct Case {
        std::deque<std::string> counts;
        std::string billed;
        const char* why;
    };
    // Two copies are printed in these cases, so "total 2" is the fallback and other totals come
    // from the counter. The limit is a growth of 1000000: from 5 to 1000005 is billed as it
    // stands, from 5 to 1000006 is one too many and bills the copies.
    const std::vector<Case> cases = {
        {{"1000", "1007"}, "PAGE: total 7\n", "the counter's growth, whatever the copies"},
        {{"1000", "1000"}, "", "nothing printed: nothing billed"},
        {{"1000", "990"}, "PAGE: total 2\n", "a counter gone backwards bills the copies"},
        {{"5", "1000006"}, "PAGE: total 2\n", "an absurd jump bills the copies"},
        {{"5", "1000005"}, "PAGE: total 1000000\n", "the largest growth still believed"},
        {{"1000", ""}, "PAGE: total 2\n", "a counter that no longer answers bills the copies"},
    };
    for (const Case& c : cases) {
        // A fresh file per case, since job() returns all the text written so far; TearDown closes
        // the last one.
        std::fclose(messages);
        messages = std::tmpfile();
        counts = c.counts;
        EXPECT_EQ(job(2), c.billed) << c.why;
    }
}

TEST_F(PageCounterTest, TheJobWaitsWhileThePrinterPrintsAndItsCounterMoves) {
    // Warming up and the three printing answers cost one wait of a second each, and the fifth
    // answer, idle, ends the waiting. The bill is the last count less the first: 12 - 10 = 2.
    counts = {"10", "10", "11", "12", "12"};
    statuses = {kWarmup, kPrinting, kPrinting, kPrinting, kIdle};
    EXPECT_EQ(job(1), kWaiting + kDoneWaiting + "PAGE: total 2\n");
    EXPECT_EQ(waits, (std::vector<std::chrono::seconds>{1s, 1s, 1s, 1s}));
}

TEST_F(PageCounterTest, TheWaitEndsAtTheFinishLimitOrWhenTheCounterStandsStill) {
    // Always printing, always moving: the limit ends it, to the second.
    for (int i = 0; i < 100; ++i) counts.push_back(std::to_string(100 + i));
    statuses = {kPrinting};
    // The script grows by one at each reading, so a total of 6 means the counter was read six more
    // times after the first 100, around five waits.
    EXPECT_EQ(job(1, 5s), kWaiting + kDoneWaiting + "PAGE: total 6\n");
    EXPECT_EQ(waits.size(), 5u);

    // Printing without a page for the still limit: not this job's printing.
    std::fclose(messages);
    messages = std::tmpfile();
    waits.clear();
    // The counter stays at 101 while the status still says printing. Ten seconds without growth
    // end the wait, long before the 60 s limit, and 101 - 100 is billed.
    counts = {"100", "101"};
    EXPECT_EQ(job(1), kWaiting + kDoneWaiting + "PAGE: total 1\n");
    EXPECT_EQ(waits.size(), 10u);

    // Warming up moves no counter: it is waited for up to the limit.
    std::fclose(messages);
    messages = std::tmpfile();
    waits.clear();
    counts = {"100"};
    statuses = {kWarmup};
    // The counter never leaves 100, so the growth is 0 and no PAGE line follows the waiting
    // messages.
    EXPECT_EQ(job(1, 30s), kWaiting + kDoneWaiting);
    EXPECT_EQ(waits.size(), 30u);
}

TEST_F(PageCounterTest, AFinishLimitOfZeroReadsTheCounterAtOnce) {
    counts = {"100", "103"};
    statuses = {kPrinting};
    EXPECT_EQ(job(1, 0s), "PAGE: total 3\n");
    EXPECT_TRUE(waits.empty());
    EXPECT_EQ(asked, (std::vector<std::string>{PageCounter::kLifeCountOid, PageCounter::kLifeCountOid}))
        << "not even the status is asked";
}

TEST_F(PageCounterTest, ACancelledJobStopsWaitingAndAFailedOneBillsItsCopies) {
    counts = {"100", "101", "102", "103"};
    statuses = {kPrinting};
    // The second wait reports the cancel. The bill is 102 - 100 = 2, so the 103 left in the script
    // is not counted.
    cancelAtWait = 2;
    EXPECT_EQ(job(1), kWaiting + kDoneWaiting + "PAGE: total 2\n");
    EXPECT_EQ(waits.size(), 2u);

    std::fclose(messages);
    messages = std::tmpfile();
    // With the counter standing at 100 the growth would be 0 and bill nothing, so "total 2" can
    // come only from the two copies started.
    counts = {"100"};
    // Driven by hand because job() has no step for a failure. The call to finished after failed
    // must not add a second bill.
    PageCounter pages = counter();
    pages.reached(agent());
    pages.copyStarted();
    pages.copyStarted();
    pages.failed();
    pages.finished();
    EXPECT_EQ(vqip_test::fileText(messages), "PAGE: total 2\n") << "billed once, as the copies started";
}
