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

    static std::optional<SnmpVariable> next(std::deque<std::string>& script, const char* oid) {
        if (script.empty()) return std::nullopt;
        const std::string value = script.front();
        if (script.size() > 1) script.pop_front();
        if (value.empty()) return std::nullopt;
        return number(oid, value);
    }

    PageCounter::Ask agent() {
        return [this](const std::string& oid) -> std::optional<SnmpVariable> {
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
            waits.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(d));
            now += d;
            return waits.size() != cancelAtWait;
        };
        // Told as the backend writes it, into the current message file.
        told.emplace(messages);
        return PageCounter(*told, settings);
    }

    // A whole job of `copies` copies on a printer reached with the agent (or without one).
    std::string job(int copies, std::chrono::seconds finishLimit = 60s, bool withAgent = true) {
        PageCounter pages = counter(finishLimit);
        pages.reached(withAgent ? agent() : nullptr);
        for (int c = 0; c < copies; ++c) pages.copyStarted();
        pages.finished();
        return vqip_test::fileText(messages);
    }

    std::FILE* messages = std::tmpfile();
    std::optional<JobLines> told;
    std::chrono::steady_clock::time_point now{};
    std::deque<std::string> counts;
    std::deque<std::string> statuses{kIdle};
    std::optional<std::optional<SnmpVariable>> countAnswer;  // set: every counter answer
    std::vector<std::string> asked;
    std::vector<std::chrono::milliseconds> waits;
    size_t cancelAtWait = 0;  // 0: never
};

const std::string kWaiting = "STATE: +cups-waiting-for-job-completed\nINFO: Waiting for the printer to finish\n";
const std::string kDoneWaiting = "STATE: -cups-waiting-for-job-completed\n";

// The waits of the default schedule that add up to `total`: 0.2 s for the
// first 2 s, then 1 s.
std::vector<std::chrono::milliseconds> schedule(std::chrono::milliseconds total) {
    std::vector<std::chrono::milliseconds> waits;
    std::chrono::milliseconds sum{0};
    while (sum < total) {
        waits.push_back(sum < 2s ? 200ms : 1000ms);
        sum += waits.back();
    }
    return waits;
}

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
    const std::vector<Case> cases = {
        {{"1000", "1007"}, "PAGE: total 7\n", "the counter's growth, whatever the copies"},
        {{"1000", "990"}, "PAGE: total 2\n", "a counter gone backwards bills the copies"},
        {{"5", "1000006"}, "PAGE: total 2\n", "an absurd jump bills the copies"},
        {{"5", "1000005"}, "PAGE: total 1000000\n", "the largest growth still believed"},
        {{"1000", ""}, "PAGE: total 2\n", "a counter that no longer answers bills the copies"},
    };
    for (const Case& c : cases) {
        std::fclose(messages);
        messages = std::tmpfile();
        counts = c.counts;
        EXPECT_EQ(job(2), c.billed) << c.why;
        EXPECT_TRUE(waits.empty()) << c.why << ": idle, and counted already at the first look";
    }
}

TEST_F(PageCounterTest, NoGrowthByTheLastReadBillsOnePagePerCopy) {
    struct Case {
        std::deque<std::string> statuses;
        std::chrono::seconds finishLimit;
        std::vector<std::chrono::milliseconds> waits;
        const char* why;
    };
    const std::vector<Case> cases = {
        {{kIdle}, 60s, schedule(3s), "idle all along: given the start limit, then billed the copies"},
        {{kWarmup}, 60s, schedule(10s), "stuck in warm-up: the still limit ends it, not the finish limit"},
        {{kPrinting}, 60s, schedule(10s), "printing without a page for the still limit"},
        {{kWarmup}, 5s, schedule(5s), "the finish limit first"},
    };
    for (const Case& c : cases) {
        std::fclose(messages);
        messages = std::tmpfile();
        waits.clear();
        now = {};
        counts = {"500"};
        statuses = c.statuses;
        EXPECT_EQ(job(3, c.finishLimit), kWaiting + kDoneWaiting + "PAGE: total 3\n") << c.why;
        EXPECT_EQ(waits, c.waits) << c.why;
    }
    // Without any wait.
    std::fclose(messages);
    messages = std::tmpfile();
    statuses = {kPrinting};
    EXPECT_EQ(job(2, 0s), "PAGE: total 2\n");
}

TEST_F(PageCounterTest, APrinterIdleAtTheFirstLookIsGivenTheStartLimitToBegin) {
    // Idle for 1 s, then a page counted at 3 s, then idle again. The first
    // count is the one read when the printer is reached.
    counts = std::deque<std::string>(12, "20");
    counts.push_back("21");
    statuses = {kIdle, kIdle, kIdle, kIdle, kIdle, kPrinting, kPrinting, kPrinting, kPrinting, kPrinting,
                kPrinting, kIdle};
    EXPECT_EQ(job(1), kWaiting + kDoneWaiting + "PAGE: total 1\n");
    EXPECT_EQ(waits, schedule(3s));

    // A printer that starts only after the limit is not printing this job.
    std::fclose(messages);
    messages = std::tmpfile();
    waits.clear();
    now = {};
    counts = {"20"};
    statuses = std::deque<std::string>(16, kIdle);
    statuses.push_back(kPrinting);
    EXPECT_EQ(job(1), kWaiting + kDoneWaiting + "PAGE: total 1\n");
    EXPECT_EQ(waits, schedule(3s));
}

TEST_F(PageCounterTest, AOnePageJobEndsWithinHalfASecondOfItsPage) {
    // The page is counted 0.5 s after the job was taken, and later, after 5.5 s.
    for (const std::chrono::milliseconds page : {500ms, 5500ms}) {
        std::fclose(messages);
        messages = std::tmpfile();
        waits.clear();
        now = {};
        const std::chrono::steady_clock::time_point taken = now;
        PageCounter pages = counter();
        counts = {"7"};
        pages.reached([&](const std::string& oid) -> std::optional<SnmpVariable> {
            const bool printed = now - taken >= page;
            if (oid == PageCounter::kLifeCountOid) return number(oid, printed ? "8" : "7");
            return number(oid, printed ? kIdle : kPrinting);
        });
        pages.copyStarted();
        pages.finished();
        EXPECT_EQ(vqip_test::fileText(messages), kWaiting + kDoneWaiting + "PAGE: total 1\n");
        EXPECT_GE(now - taken, page);
        EXPECT_LE(now - taken, page + (page < 2s ? 200ms : 1000ms)) << "read again one step after the page";
    }
}

TEST_F(PageCounterTest, TheJobWaitsWhileThePrinterPrintsAndItsCounterMoves) {
    counts = {"10", "10", "11", "12", "12"};
    statuses = {kWarmup, kPrinting, kPrinting, kPrinting, kIdle};
    EXPECT_EQ(job(1), kWaiting + kDoneWaiting + "PAGE: total 2\n");
    EXPECT_EQ(waits, schedule(800ms)) << "read every 0.2 s at first";

    // Pages that come slower than the still limit's checks, past the quick start.
    std::fclose(messages);
    messages = std::tmpfile();
    waits.clear();
    now = {};
    counts.clear();
    statuses.clear();
    for (int i = 0; i < 10; ++i) counts.push_back("10"), statuses.push_back(kPrinting);  // 2 s
    for (int i = 0; i < 9; ++i) counts.push_back("10"), statuses.push_back(kPrinting);   // 9 s more
    counts.push_back("11");
    statuses.push_back(kIdle);
    EXPECT_EQ(job(1), kWaiting + kDoneWaiting + "PAGE: total 1\n");
    EXPECT_EQ(waits, schedule(11s)) << "then every second";
}

TEST_F(PageCounterTest, TheWaitEndsAtTheFinishLimitOrWhenTheCounterStandsStill) {
    // Always printing, always moving: the limit ends it, to the second.
    for (int i = 0; i < 100; ++i) counts.push_back(std::to_string(100 + i));
    statuses = {kPrinting};
    EXPECT_EQ(job(1, 5s), kWaiting + kDoneWaiting + "PAGE: total 14\n");
    EXPECT_EQ(waits, schedule(5s));

    // Printing pages, then one that takes longer than the still limit: billed what was counted.
    std::fclose(messages);
    messages = std::tmpfile();
    waits.clear();
    now = {};
    counts = {"100", "101"};
    EXPECT_EQ(job(1), kWaiting + kDoneWaiting + "PAGE: total 1\n");
    EXPECT_EQ(waits, schedule(10s));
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
    cancelAtWait = 2;
    EXPECT_EQ(job(1), kWaiting + kDoneWaiting + "PAGE: total 2\n");
    EXPECT_EQ(waits.size(), 2u);

    std::fclose(messages);
    messages = std::tmpfile();
    counts = {"100"};
    PageCounter pages = counter();
    pages.reached(agent());
    pages.copyStarted();
    pages.copyStarted();
    pages.failed();
    pages.finished();
    EXPECT_EQ(vqip_test::fileText(messages), "PAGE: total 2\n") << "billed once, as the copies started";
}
