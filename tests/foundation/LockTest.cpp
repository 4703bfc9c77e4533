/*
 * Checks the locking classes under real threads: the order in which RWMutexRsrcMgr lets readers
 * and writers in, when ScopedLock unlocks, and whether Mutex excludes other threads. The
 * reader-writer tests first park threads on a held lock, confirm through the waiting counts that
 * they are parked, and only then unlock. This makes the order of arrival certain, and a Recorder
 * notes the order of entry.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Mutex.h"
#include "foundation/RWMutexRsrcMgr.h"
#include "foundation/ScopedLock.h"
#include "foundation/ThreadSafeException.h"

using namespace VQ::SNMP_Printing;
using namespace std::chrono_literals;

namespace {

// Polls until cond holds; the lock's own counters tell when a thread is parked.
template <class F>
bool eventually(F cond) {
    // Allows at least two seconds before giving up, so a slow machine does not fail a test that a
    // fixed sleep would.
    for (int i = 0; i < 2000; ++i) {
        if (cond()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return cond();
}

// Keeps events in the order they were added. Its own mutex is needed because several readers can
// be inside the tested lock together.
class Recorder {
public:
    void add(const std::string& event) {
        std::lock_guard<std::mutex> g(m_);
        events_.push_back(event);
    }
    std::vector<std::string> events() {
        std::lock_guard<std::mutex> g(m_);
        return events_;
    }

private:
    std::mutex m_;
    std::vector<std::string> events_;
};

}  // namespace

TEST(RWMutexRsrcMgr, ReadersShareAndAWriterWaitsForAllOfThem) {
    RWMutexRsrcMgr lock;
    EXPECT_EQ(lock.RdLock(), 0);
    EXPECT_EQ(lock.RdLock(), 0);  // returns at once with a reader inside
    // state() counts the readers inside; it is 0 for a free lock and -1 with a writer inside.
    EXPECT_EQ(lock.state(), 2);

    std::atomic<bool> written{false};
    std::thread writer([&] {
        lock.WrLock();
        written = true;
        lock.Unlock();
    });
    ASSERT_TRUE(eventually([&] { return lock.writersWaiting() == 1; }));
    lock.Unlock();
    // Gives a writer that was wrongly let in after the first unlock time to set the flag.
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(written);  // one reader still holds it
    lock.Unlock();
    writer.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(lock.state(), 0);
}

TEST(RWMutexRsrcMgr, ReadersBlockedByAWriterGoBeforeAWaitingWriter) {
    RWMutexRsrcMgr lock;
    Recorder order;
    // Held by the test thread so that everyone started below has to queue.
    lock.WrLock();
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&] {
            lock.RdLock();
            order.add("reader");
            // Each reader stays inside for a while, so a writer admitted too early would get its
            // entry in among theirs.
            std::this_thread::sleep_for(10ms);
            lock.Unlock();
        });
    }
    // The writer starts only when all three readers are parked, otherwise it could arrive first
    // and the expected order would not hold.
    ASSERT_TRUE(eventually([&] { return lock.readersWaiting() == 3; }));
    threads.emplace_back([&] {
        lock.WrLock();
        order.add("writer");
        lock.Unlock();
    });
    ASSERT_TRUE(eventually([&] { return lock.writersWaiting() == 1; }));
    lock.Unlock();
    for (auto& t : threads) t.join();
    EXPECT_EQ(order.events(), (std::vector<std::string>{"reader", "reader", "reader", "writer"}));
}

TEST(RWMutexRsrcMgr, AWriterArrivingWhileReadersWaitDoesNotOvertakeThem) {
    RWMutexRsrcMgr lock;
    Recorder order;
    lock.WrLock();
    std::thread reader([&] {
        lock.RdLock();
        order.add("reader");
        lock.Unlock();
    });
    ASSERT_TRUE(eventually([&] { return lock.readersWaiting() == 1; }));
    std::thread writer([&] {
        lock.WrLock();
        order.add("writer");
        lock.Unlock();
    });
    ASSERT_TRUE(eventually([&] { return lock.writersWaiting() == 1; }));
    lock.Unlock();
    reader.join();
    writer.join();
    EXPECT_EQ(order.events(), (std::vector<std::string>{"reader", "writer"}));
}

// Right after a writer's unlock the lock is free, but the readers it woke
// have not run yet: a writer that asks now must still let them in first.
TEST(RWMutexRsrcMgr, AWriterWaitsForReadersThatAreWaitingEvenWhenTheLockIsFree) {
    constexpr int kReaders = 3;
    // The gap between unlock and wake-up depends on scheduling, so one round could miss it.
    for (int round = 0; round < 50; ++round) {
        RWMutexRsrcMgr lock;
        std::atomic<int> readersIn{0};
        lock.WrLock();
        std::vector<std::thread> readers;
        for (int i = 0; i < kReaders; ++i) {
            readers.emplace_back([&] {
                lock.RdLock();
                ++readersIn;
                lock.Unlock();
            });
        }
        ASSERT_TRUE(eventually([&] { return lock.readersWaiting() == kReaders; }));
        lock.Unlock();
        lock.WrLock();  // before the woken readers get the lock's mutex, mostly
        // Read while the write lock is held. Each reader raises the count before it unlocks, so if
        // all three went first the value is 3.
        const int passed = readersIn.load();
        lock.Unlock();
        for (auto& t : readers) t.join();
        ASSERT_EQ(passed, kReaders) << "a writer overtook waiting readers in round " << round;
    }
}

TEST(RWMutexRsrcMgr, UnlockOfAFreeLockStaysFreeAndStillWakes) {
    RWMutexRsrcMgr lock;
    // An extra unlock must not take the state from 0 to -1, which would look like a writer inside
    // and block everyone after it.
    EXPECT_EQ(lock.Unlock(), 0);
    EXPECT_EQ(lock.state(), 0);
    EXPECT_EQ(lock.WrLock(), 0);
    EXPECT_EQ(lock.state(), -1);
    EXPECT_EQ(lock.Unlock(), 0);
    EXPECT_EQ(lock.state(), 0);
}

namespace {
// Counts calls in place of locking. With failLock set, lock() throws before it counts, as a lock
// that was never taken.
struct Lockable {
    int locks = 0;
    int unlocks = 0;
    bool failLock = false;
    int lock() {
        if (failLock) throw ThreadSafeException("Can't lock mutex!");
        return ++locks;
    }
    int unlock() { return ++unlocks; }
};
}  // namespace

TEST(ScopedLock, LocksAndUnlocksAlsoWhileUnwinding) {
    Lockable l;
    try {
        ScopedLock guard(&l, &Lockable::lock, &Lockable::unlock);
        EXPECT_EQ(l.locks, 1);
        throw ThreadSafeException("boom");
    } catch (const ThreadSafeException&) {
    }
    // The guard is destroyed during unwinding, before the handler is entered, so the count is
    // already 1 here.
    EXPECT_EQ(l.unlocks, 1);
}

TEST(ScopedLock, NullObjectAndFailedLockUnlockNothing) {
    { ScopedLock<Lockable, int, int> guard(nullptr, &Lockable::lock, &Lockable::unlock); }
    Lockable l;
    l.failLock = true;
    try {
        ScopedLock guard(&l, &Lockable::lock, &Lockable::unlock);
        FAIL() << "the lock operation should have raised";
    } catch (const ThreadSafeException& e) {
        EXPECT_STREQ(e.what(), "Can't lock mutex!");
    }
    // The guard's constructor threw, so its destructor does not run and a lock that was not taken
    // is not released.
    EXPECT_EQ(l.unlocks, 0);
}

TEST(Mutex, GuardsAgainstConcurrentIncrements) {
    Mutex m;
    // A plain long on purpose: only the mutex keeps increments from being lost, and a lost one
    // leaves the sum under 8 * 10000.
    long counter = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            for (int j = 0; j < 10000; ++j) {
                ScopedLock guard(&m, &Mutex::lock, &Mutex::unlock);
                ++counter;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 80000);
}
