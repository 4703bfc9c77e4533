#ifndef VQ_TRANSACTION_ID_COUNTER_H
#define VQ_TRANSACTION_ID_COUNTER_H

#include <atomic>
#include <cstdint>
#include <ctime>

// Hands out SLP transaction ids between 32768 and 65535: each id is one more
// than the one before, and 65535 is followed by 32768. Drawing is one atomic
// step, so threads that draw at once never get the same id.
//     uint16_t xid = TransactionIdCounter::process().next();
class TransactionIdCounter {
public:
    // Starts at `seed`; the first id drawn is advance(seed).
    explicit TransactionIdCounter(uint32_t seed) : counter(seed) {}

    uint16_t next();

    // The process's one counter, seeded on first use from the time of day.
    static TransactionIdCounter& process();

    // 32768 plus the seconds since the epoch modulo 32768.
    static uint32_t seedFor(std::time_t now);
    // The value that follows `old`: old + 1 inside 32767..65534, else 32768.
    static uint32_t advance(uint32_t old);

private:
    std::atomic<uint32_t> counter;
};

#endif
