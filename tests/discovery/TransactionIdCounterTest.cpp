/*
 * Checks the source of transaction ids from its parts upward. The pure functions advance() and
 * seedFor() are tried on fixed inputs, then counters started at chosen values show how next()
 * builds on advance(). Eight threads drawing from one counter show that no id is handed out twice,
 * and the last test ties ACommonDiscoveryHandler::nextXid() to the one counter that
 * TransactionIdCounter::process() returns.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

#include "discovery/ACommonDiscoveryHandler.h"
#include "discovery/TransactionIdCounter.h"

namespace {

// An input below 32768 or from 65535 up gives 32768, so even a value that was never a valid id
// leads back into the range.
TEST(TransactionIds, AdvanceRisesByOneAndWrapsToTheBottomOfTheRange) {
    const struct {
        uint32_t old, next;
    } cases[] = {{32767, 32768}, {32768, 32769}, {50000, 50001}, {65534, 65535},
                 {65535, 32768}, {0, 32768},     {32766, 32768}, {100000, 32768}};
    for (const auto& c : cases) EXPECT_EQ(TransactionIdCounter::advance(c.old), c.next) << c.old;
}

TEST(TransactionIds, SeedLiesInTheUpperHalfOfTheIdRange) {
    EXPECT_EQ(TransactionIdCounter::seedFor(0), 32768u);
    EXPECT_EQ(TransactionIdCounter::seedFor(32767), 65535u);
    EXPECT_EQ(TransactionIdCounter::seedFor(32768), 32768u);
    // 1700000000 % 32768 is 28928, which makes the seed 61696.
    EXPECT_EQ(TransactionIdCounter::seedFor(1700000000), 32768u + 1700000000u % 32768u);
}

// The seed itself is not handed out first: next() advances and then returns, so a counter built
// with 65535 begins at 32768.
TEST(TransactionIds, FirstIdFollowsTheSeed) {
    TransactionIdCounter fromTop(65535);
    EXPECT_EQ(fromTop.next(), 32768);
    EXPECT_EQ(fromTop.next(), 32769);
    TransactionIdCounter fromBottom(32768);
    EXPECT_EQ(fromBottom.next(), 32769);
    TransactionIdCounter nearTop(65534);
    EXPECT_EQ(nearTop.next(), 65535);
    EXPECT_EQ(nearTop.next(), 32768);
}

TEST(TransactionIds, ThreadsDrawingAtOnceNeverShareAnId) {
    // Fewer draws than ids in the range, so a duplicate can only be a race.
    constexpr int kThreads = 8;
    constexpr int kDraws = 4000;
    // Starting at 60000, the 32000 draws run up to 65535, wrap, and end at 59232, just short of
    // repeating an id.
    TransactionIdCounter counter(60000);
    std::vector<std::vector<uint16_t>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&counter, &drawn, t] {
            for (int i = 0; i < kDraws; ++i) drawn[t].push_back(counter.next());
        });
    }
    for (auto& thread : threads) thread.join();
    std::set<uint16_t> all;
    for (const auto& ids : drawn) {
        for (const uint16_t id : ids) {
            EXPECT_GE(id, 32768);
            all.insert(id);
        }
    }
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kDraws));
}

TEST(TransactionIds, HandlersShareOneProcessCounter) {
    const uint16_t first = ACommonDiscoveryHandler::nextXid();
    const uint16_t second = ACommonDiscoveryHandler::nextXid();
    EXPECT_GE(first, 32768);
    EXPECT_EQ(second, TransactionIdCounter::advance(first));
    EXPECT_EQ(TransactionIdCounter::process().next(), TransactionIdCounter::advance(second));
}

}  // namespace
