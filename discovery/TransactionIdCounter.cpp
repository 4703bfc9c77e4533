/*
 * Draws ids with a compare-and-swap loop on one shared atomic, keeping the range rule in
 * advance().
 */
#include "discovery/TransactionIdCounter.h"

namespace {
constexpr uint32_t kFirstId = 32768;
constexpr uint32_t kLastId = 65535;
}  // namespace

uint16_t TransactionIdCounter::next() {
    uint32_t old = counter.load();
    // A failed exchange reloads `old` with the current value, so the successor must be computed
    // again before the next try.
    uint32_t advanced = advance(old);
    while (!counter.compare_exchange_weak(old, advanced)) advanced = advance(old);
    return static_cast<uint16_t>(advanced);
}

TransactionIdCounter& TransactionIdCounter::process() {
    static TransactionIdCounter counter(seedFor(std::time(nullptr)));
    return counter;
}

uint32_t TransactionIdCounter::seedFor(std::time_t now) {
    return kFirstId + static_cast<uint32_t>(static_cast<uint64_t>(now) % 32768u);
}

uint32_t TransactionIdCounter::advance(uint32_t old) {
    if (old < kFirstId - 1 || old > kLastId - 1) return kFirstId;
    return old + 1;
}
