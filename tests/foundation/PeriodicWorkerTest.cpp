// The one wake-work-stop loop: its first run, its period, wake() and its end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "foundation/PeriodicWorker.h"

namespace {

using std::chrono::milliseconds;
using VQ::SNMP_Printing::PeriodicWorker;

// Polls every two milliseconds and returns as soon as the count is reached, so the limit costs
// time only on failure.
bool waitFor(const std::atomic<int>& runs, int count, milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (runs.load() < count) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(milliseconds(2));
    }
    return true;
}

TEST(PeriodicWorker, StartsAfterOnePeriodOrAtOnceAsAsked) {
    // Declared before the workers, whose tasks refer to them; the workers are then destroyed
    // first.
    std::atomic<int> later{0}, atOnce{0};
    PeriodicWorker afterPeriod(std::chrono::hours(1), [&] { ++later; });
    PeriodicWorker now(std::chrono::hours(1), [&] { ++atOnce; }, PeriodicWorker::Start::now);
    EXPECT_TRUE(waitFor(atOnce, 1, milliseconds(2000)));
    // Leaves time for an early run of the first worker or a second run of the other to show.
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_EQ(later.load(), 0);
    EXPECT_EQ(atOnce.load(), 1);
}

TEST(PeriodicWorker, RunsEveryPeriodAndAgainWhenWoken) {
    std::atomic<int> runs{0};
    PeriodicWorker periodic(milliseconds(20), [&] { ++runs; });
    EXPECT_TRUE(waitFor(runs, 3, milliseconds(2000)));

    std::atomic<int> woken{0};
    // With a period of an hour, the runs seen here can only come from wake().
    PeriodicWorker slow(std::chrono::hours(1), [&] { ++woken; });
    slow.wake();
    EXPECT_TRUE(waitFor(woken, 1, milliseconds(2000)));
    // Woken again only after the first run was counted, so the two requests cannot be answered by
    // a single run.
    slow.wake();
    EXPECT_TRUE(waitFor(woken, 2, milliseconds(2000)));
}

TEST(PeriodicWorker, ItsEndWaitsForTheRunInProgressOnlyAndNeverForThePeriod) {
    std::atomic<int> runs{0};
    const auto begun = std::chrono::steady_clock::now();
    {
        PeriodicWorker worker(std::chrono::hours(1), [&] {
            std::this_thread::sleep_for(milliseconds(100));
            ++runs;
        }, PeriodicWorker::Start::now);
        // Lets the run begin, so the block ends in the middle of its 100 ms sleep. The destructor
        // has to wait for the rest of it, but not for the hour.
        std::this_thread::sleep_for(milliseconds(20));
    }
    EXPECT_EQ(runs.load(), 1) << "the run in progress ends before the worker";
    EXPECT_LT(std::chrono::steady_clock::now() - begun, milliseconds(1000));
}

}  // namespace
