/*
 * Runs SocketConnectionAsync against a local TcpSink. connect starts one helper thread, send hands
 * it a write, and the state goes from pending through sending to completed, unless cancel or close
 * steps in. The tests watch that state from the caller's side while the sink records what reached
 * the peer. Helper threads are counted through /proc/self/task and semaphore names are looked up
 * in /dev/shm, so the tests need Linux. NamedSemaphore and the close-on-exec flag of both
 * connection classes are covered as well.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "net/NamedSemaphore.h"
#include "net/SocketConnection.h"
#include "net/SocketConnectionAsync.h"
#include "foundation/ThreadSafeException.h"
#include "tests/support/FailureText.h"
#include "tests/support/TcpSink.h"

using namespace VQ::SNMP_Printing;
using namespace std::chrono_literals;
using vqip_test::failureText;
using vqip_test::TcpSink;

namespace {

// The threads of this process, by task id.
std::set<int> taskIds() {
    std::set<int> ids;
    DIR* dir = opendir("/proc/self/task");
    // Without the directory the set stays empty, and a thread count taken from it is 0.
    if (dir == nullptr) return ids;
    while (dirent* entry = readdir(dir)) {
        // Entry names are task ids; the test on the first character drops "." and "..".
        if (entry->d_name[0] != '.') ids.insert(std::atoi(entry->d_name));
    }
    closedir(dir);
    return ids;
}

// Counts every thread of the process, including the sink's if it runs one. Tests therefore take a
// baseline after creating the sink and compare against that, not against a fixed number.
size_t threadCount() { return taskIds().size(); }

// ThreadSanitizer starts a runtime thread of its own along with the process's
// first thread; let that happen before any test counts threads.
[[maybe_unused]] const bool sanitizerThreadsStarted = [] {
    std::thread([] {}).join();
    return true;
}();

// Polls cond for at most `limit`; true once it holds.
template <class F>
bool eventually(F cond, std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(1ms);
    }
    // One last look after the deadline: the condition may have come true during the final sleep.
    // It also means that cond runs at least once, even with a limit of zero.
    return cond();
}

// A port on 127.0.0.1 on which nothing listens.
uint16_t closedPort() {
    // The port in the zeroed address is 0, so bind lets the kernel choose a free one, and
    // getsockname is needed to learn which. The socket is closed without ever listening, so a
    // connect to that port is refused.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// The i / 251 term keeps the bytes from repeating every 256 positions: byte 0 is 0, byte 1 is 131,
// and byte 256 is 1 instead of 0 again. A shifted or repeated block therefore shows in a
// comparison.
std::string pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
    return bytes;
}


// 64 << 20 is 67108864 bytes, which still fits the uint32_t that send takes.
const size_t kLargeWrite = 64u << 20;  // far more than loopback socket buffers hold

// A connection to a sink that has stopped reading, with a large write that
// the helper thread is stuck on: the socket is full, so the thread sits in
// its one-second wait for writability.
class StuckWrite : public ::testing::Test {
protected:
    void SetUp() override {
        // Reading stops before the connect, so the sink drains nothing and the socket is sure to
        // fill.
        sink.stopReading();
        connection.connect(sink.address(), sink.port());
        ASSERT_TRUE(sink.waitForConnections(1));
        // One repeated letter marks this write, so tests can tell its bytes from those of later
        // writes in the received stream.
        large.assign(kLargeWrite, 'a');
        connection.send(large.data(), static_cast<uint32_t>(large.size()));
        // Sending, as opposed to pending, means that the helper thread has picked the write up.
        ASSERT_TRUE(eventually([&] { return connection.getState() == StateSending; }));
        // Give the kernel time to fill both socket buffers.
        std::this_thread::sleep_for(300ms);
        // Still sending after the pause: the write did not fit into the buffers and is really
        // stuck.
        ASSERT_EQ(connection.getState(), StateSending);
    }

    void TearDown() override {
        // Cancel comes before the sink reads again. In the other order the remaining megabytes
        // could start flowing, and destroying the connection would have to wait for them.
        connection.cancel();
        sink.readNormally();
    }

    // Declared before the connection, so the connection is destroyed while its peer still exists.
    TcpSink sink;
    SocketConnectionAsync connection;
    std::string large;
};

}  // namespace

TEST(SocketConnectionAsyncTest, FreshObjectIsIdleAndHasNoConnection) {
    const size_t threadsBefore = threadCount();
    SocketConnectionAsync c;
    EXPECT_EQ(c.getState(), StateCompleted);
    EXPECT_EQ(c.getLastError(), 0);
    EXPECT_FALSE(c.isConnected());
    EXPECT_EQ(threadCount(), threadsBefore) << "construction starts no thread";

    char byte = 'x';
    int32_t size = 1;
    EXPECT_THROW(c.send(&byte, 1), NoConnectionException);
    // Even an empty send throws here, so the check for a connection comes before the one that lets
    // empty sends pass.
    EXPECT_THROW(c.send(nullptr, 0), NoConnectionException);
    EXPECT_THROW(c.receive(&byte, &size), NoConnectionException);
    EXPECT_EQ(failureText([&] { c.send(&byte, 1); }), "There is no active connection to a host");
    EXPECT_FALSE(c.cancel());
    // Flushing an unconnected object is harmless in this class, whereas SocketConnection throws
    // NoConnectionException for it.
    EXPECT_NO_THROW(c.flush());
    c.shutdown(2);
    c.close(false);
    EXPECT_EQ(c.getState(), StateCompleted) << "close of an unconnected object changes nothing";
}

TEST(SocketConnectionAsyncTest, SemaphoreNamesDifferAndAreRemovedAtOnce) {
    // Objects made together in one second (their seeds share the time).
    std::vector<std::unique_ptr<SocketConnectionAsync>> objects;
    // All eight objects stay alive until the end, so the names are compared between objects that
    // exist at the same time.
    for (int i = 0; i < 8; ++i) objects.push_back(std::make_unique<SocketConnectionAsync>());
    std::set<std::string> names;
    for (const auto& o : objects) {
        const std::string& name = o->getSemaphoreName();
        names.insert(name);
        EXPECT_EQ(name.rfind("SemQuil", 0), 0u) << name;
        // The limit of 24 is the 7 letters of the prefix, up to 8 hex digits, the dot, and 8 more
        // digits.
        EXPECT_LE(name.size(), 24u) << name;
        const std::string digits = name.substr(7);
        const size_t dot = digits.find('.');
        ASSERT_NE(dot, std::string::npos) << name;
        EXPECT_EQ(digits.find('.', dot + 1), std::string::npos) << name;
        EXPECT_GE(dot, 1u) << name;
        EXPECT_LE(dot, 8u) << name;
        EXPECT_EQ(digits.find_first_not_of("0123456789abcdef."), std::string::npos) << name;
        // glibc keeps a semaphore named "/x" as /dev/shm/sem.x. The missing file shows that the
        // name was unlinked while the object is still in use.
        EXPECT_NE(access(("/dev/shm/sem." + name).c_str(), F_OK), 0) << name << " left in /dev/shm";
        // Nobody can open it by name any more.
        EXPECT_EQ(sem_open(("/" + name).c_str(), 0), SEM_FAILED) << name;
    }
    EXPECT_EQ(names.size(), objects.size());
}

TEST(NamedSemaphoreTest, TakenNameMakesItTryTheNextAndLeavesTheOtherAlone) {
    const std::string taken = "vqiptest-taken-" + std::to_string(getpid());
    // O_EXCL makes sure that this call created the semaphore, and the process id in the name keeps
    // parallel runs apart. The start value 5 lets the test notice later whether anyone touched it.
    sem_t* other = sem_open(("/" + taken).c_str(), O_CREAT | O_EXCL, 0600, 5);
    ASSERT_NE(other, SEM_FAILED);
    const std::string second = "vqiptest-free-" + std::to_string(getpid());
    int calls = 0;
    {
        // The callback is asked for a new name at each attempt. The first call returns the taken
        // name and the second the free one, hence two calls.
        NamedSemaphore sem([&] { return ++calls == 1 ? taken : second; });
        EXPECT_EQ(sem.name(), second);
        EXPECT_EQ(calls, 2);
        EXPECT_FALSE(sem.tryWait()) << "starts at 0";
        EXPECT_TRUE(sem.post());
        EXPECT_TRUE(sem.tryWait());
        EXPECT_FALSE(sem.tryWait());
    }
    int value = -1;
    sem_getvalue(other, &value);
    // Had the taken semaphore been opened, the three waits and one post above would have gone 5,
    // 4, 5, 4, 3.
    EXPECT_EQ(value, 5) << "the other process's semaphore was used";
    EXPECT_EQ(access(("/dev/shm/sem." + taken).c_str(), F_OK), 0) << "the other semaphore was removed";

    // Every name taken: a bounded number of tries, then the fixed text.
    calls = 0;
    // A callback that keeps returning the same taken name must not loop forever. The error text
    // names the last name tried, without the leading slash.
    EXPECT_EQ(failureText([&] { NamedSemaphore sem([&] { ++calls; return taken; }); }),
              "Can't open semaphore: " + taken);
    EXPECT_EQ(calls, NamedSemaphore::kMaxNameAttempts);
    sem_close(other);
    // sem_close releases just the handle; the name would stay in /dev/shm without the unlink.
    sem_unlink(("/" + taken).c_str());
}

TEST(SocketConnectionAsyncTest, CompletedWritesArriveByteExact) {
    TcpSink sink;
    SocketConnectionAsync c;
    c.connect(sink.address(), sink.port());
    ASSERT_TRUE(c.isConnected());

    // Empty sends change nothing and wake nobody.
    c.send(nullptr, 0);
    c.send("x", 0);
    EXPECT_EQ(c.getState(), StateCompleted);
    EXPECT_EQ(failureText([&] { c.send(nullptr, 5); }), "Non-zero buffer size, with a NULL buffer!");
    EXPECT_THROW(c.send(nullptr, 5), BadArgumentsException);

    const std::string first = pattern(3u << 20);
    // Dropping the first 7 bytes makes the two writes start differently, with 149 here and 0 in
    // the first one, so swapped or repeated writes cannot pass as equal.
    const std::string second = pattern(1000).substr(7);
    c.send(first.data(), static_cast<uint32_t>(first.size()));
    // The flush has to come before the next send, because a send is refused while an earlier one
    // is still under way.
    c.flush();
    EXPECT_EQ(c.getState(), StateCompleted);
    EXPECT_EQ(c.getLastError(), 0);
    c.send(second.data(), static_cast<uint32_t>(second.size()));
    c.flush();
    EXPECT_EQ(c.getLastError(), 0);

    ASSERT_TRUE(sink.waitForBytes(first.size() + second.size()));
    c.close(false);
    // The comparison waits for the end of the stream, so surplus bytes after the second write
    // would show too.
    ASSERT_TRUE(sink.waitForClose(0));
    EXPECT_EQ(sink.connectionCount(), 1u);
    EXPECT_TRUE(sink.received(0) == first + second) << "stream differs from what was sent";
}

TEST(SocketConnectionAsyncTest, ReceiveReadsOnTheCallersThread) {
    TcpSink sink;
    SocketConnectionAsync c;
    c.connect(sink.address(), sink.port());
    ASSERT_TRUE(sink.waitForConnections(1));
    ASSERT_TRUE(sink.reply(0, "hello"));

    char buffer[16];
    // size carries the room in and the number of bytes read out, so it has to be set again before
    // each call.
    int32_t size = 0;
    c.receive(buffer, &size);
    EXPECT_EQ(size, 0) << "room 0 returns at once";
    size = 0;
    c.receive(nullptr, &size);
    EXPECT_EQ(size, 0);
    size = 5;
    EXPECT_EQ(failureText([&] { c.receive(nullptr, &size); }), "Either count or buffer is NULL");

    // The calls with no room have consumed nothing: the whole reply is still there to be read.
    size = sizeof buffer;
    c.receive(buffer, &size);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(size)), "hello");
    sink.closeConnection(0);
    size = sizeof buffer;
    c.receive(buffer, &size);
    EXPECT_EQ(size, 0) << "end of stream";
}

TEST_F(StuckWrite, SecondSendIsRefusedWhileOneIsUnderWay) {
    // The second write is refused with an exception instead of being queued behind the first, and
    // the first goes on undisturbed.
    EXPECT_EQ(failureText([&] { connection.send("b", 1); }), "Can't call send() with the current state!");
    EXPECT_EQ(connection.getState(), StateSending);
}

TEST_F(StuckWrite, CancelDropsTheRestAndSendIsAcceptedAgain) {
    EXPECT_TRUE(connection.cancel());
    EXPECT_EQ(connection.getState(), StateCancelled);
    EXPECT_TRUE(connection.cancel()) << "cancelled stays cancellable";
    // flush does not treat a cancelled write as finished. It throws, so a caller cannot mistake
    // dropped data for sent data.
    EXPECT_EQ(failureText([&] { connection.flush(); }), "Problems detected while flushing data!");
    // The helper thread notices within its one-second wait and stays cancelled.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(connection.getState(), StateCancelled);

    const std::string tail = pattern(5000);
    // A new send is what leads out of the cancelled state. It is accepted while the socket is
    // still full, and the bytes move once the sink reads again.
    connection.send(tail.data(), static_cast<uint32_t>(tail.size()));
    sink.readNormally();
    connection.flush();
    EXPECT_EQ(connection.getState(), StateCompleted);
    EXPECT_EQ(connection.getLastError(), 0);

    connection.close(false);
    ASSERT_TRUE(sink.waitForClose(0));
    const std::string got = sink.received(0);
    ASSERT_GE(got.size(), tail.size());
    // Cancel cannot call back what the kernel already holds, so some letters a arrive first. If
    // 3000000 bytes came in, the prefix is 2995000 and the last 5000 are the tail.
    const size_t prefix = got.size() - tail.size();
    EXPECT_LT(prefix, kLargeWrite) << "the cancelled write went out in full";
    // The tail starts with a zero byte, so the first byte that is not an a marks exactly where it
    // begins.
    EXPECT_EQ(got.find_first_not_of('a'), prefix) << "only a prefix of the cancelled write precedes the next";
    EXPECT_TRUE(got.compare(prefix, tail.size(), tail) == 0) << "the next write is not intact";
}

TEST_F(StuckWrite, WriteCancelledBeforePickupNeverReachesThePeer) {
    // This cancel makes send acceptable again while the helper thread is still waiting on the full
    // socket from the first write.
    ASSERT_TRUE(connection.cancel());
    // The helper thread is still in its wait for the full socket, so this
    // write stays queued until it is cancelled.
    const std::string dropped(4000, 'b');
    connection.send(dropped.data(), static_cast<uint32_t>(dropped.size()));
    ASSERT_EQ(connection.getState(), StatePending);
    EXPECT_TRUE(connection.cancel());
    EXPECT_EQ(connection.getState(), StateCancelled);
    // Waking on it, the thread finds it cancelled and calls it done.
    EXPECT_TRUE(eventually([&] { return connection.getState() == StateCompleted; }));

    // Each write has its own letter: a for the stuck one, b for the dropped one, c for the one
    // that must arrive. A single b in the stream is a failure.
    const std::string next(3000, 'c');
    connection.send(next.data(), static_cast<uint32_t>(next.size()));
    sink.readNormally();
    connection.flush();
    connection.close(false);
    ASSERT_TRUE(sink.waitForClose(0));
    const std::string got = sink.received(0);
    EXPECT_EQ(got.find('b'), std::string::npos) << "bytes of the cancelled write reached the peer";
    ASSERT_GE(got.size(), next.size());
    EXPECT_EQ(got.substr(got.size() - next.size()), next);
    EXPECT_EQ(got.find_first_not_of('a'), got.size() - next.size());
}

TEST(SocketConnectionAsyncTest, PeerResetEndsTheWriteWithItsErrorNumber) {
    TcpSink sink;
    sink.resetAfter(64 * 1024);
    SocketConnectionAsync c;
    c.connect(sink.address(), sink.port());
    // 16 MiB against a reset after 65536 bytes, so the reset strikes while most of the write is
    // still to go.
    const std::string bytes = pattern(16u << 20);
    c.send(bytes.data(), static_cast<uint32_t>(bytes.size()));
    ASSERT_TRUE(eventually([&] { return c.getState() == StateCompleted; }, 10000ms));
    EXPECT_NO_THROW(c.flush()) << "a refused write still ends normally";
    // The state is completed and flush does not throw, so the error number is the one sign that
    // the write failed. Which number it is depends on timing: ECONNRESET when the reset itself is
    // reported, EPIPE when writing to a connection already known to be dead.
    const int32_t error = c.getLastError();
    EXPECT_TRUE(error == ECONNRESET || error == EPIPE) << "lastError " << error;
    EXPECT_LT(sink.bytesReceived(0), bytes.size());
}

TEST(SocketConnectionAsyncTest, CloseStopsTheThreadAndIsFinal) {
    TcpSink sink;
    const size_t threadsBefore = threadCount();
    SocketConnectionAsync c;
    c.connect(sink.address(), sink.port());
    EXPECT_EQ(threadCount(), threadsBefore + 1);

    c.close(false);
    // Closing a connected object ends in the stopping state, not in completed as on an object that
    // never connected.
    EXPECT_EQ(c.getState(), StateStopping);
    EXPECT_FALSE(c.isConnected());
    // A joined thread may still be listed for a moment while the kernel ends it.
    EXPECT_TRUE(eventually([&] { return threadCount() == threadsBefore; }, 2000ms)) << threadCount();
    ASSERT_TRUE(sink.waitForClose(0));

    c.close(false);
    EXPECT_EQ(c.getState(), StateStopping);
    EXPECT_THROW(c.send("x", 1), NoConnectionException);
    EXPECT_FALSE(c.cancel());
    EXPECT_EQ(failureText([&] { c.flush(); }), "Problems detected while flushing data!");

    // Stopping is final, also over a new connection.
    c.connect(sink.address(), sink.port());
    EXPECT_TRUE(c.isConnected());
    EXPECT_EQ(c.getState(), StateStopping);
    EXPECT_EQ(failureText([&] { c.send("x", 1); }), "Can't call send() with the current state!");
}

TEST(SocketConnectionAsyncTest, FailedConnectLeavesNoThread) {
    const size_t threadsBefore = threadCount();
    {
        SocketConnectionAsync c;
        const uint16_t port = closedPort();
        EXPECT_EQ(failureText([&] { c.connect("127.0.0.1", port); }),
                  "Can't create connection to host! is not available");
        EXPECT_THROW(c.connect("127.0.0.1", port), HostNotAvailableException);
        EXPECT_FALSE(c.isConnected());
        // A failed connect stops the object as well, although its helper thread never did any
        // work.
        EXPECT_EQ(c.getState(), StateStopping);
        // Checked while the object still exists, so the thread is gone because connect failed and
        // not because the destructor ran.
        EXPECT_EQ(threadCount(), threadsBefore);
    }
    EXPECT_EQ(threadCount(), threadsBefore);
}

TEST(SocketConnectionAsyncTest, DestructorJoinsTheHelperThread) {
    TcpSink sink;
    const size_t threadsBefore = threadCount();
    const std::string bytes = pattern(100000);
    {
        SocketConnectionAsync c;
        c.connect(sink.address(), sink.port());
        EXPECT_EQ(threadCount(), threadsBefore + 1);
        // Neither flush nor close follows, so the destructor itself must let the queued write
        // finish before it joins the thread.
        c.send(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    EXPECT_TRUE(eventually([&] { return threadCount() == threadsBefore; }, 2000ms)) << threadCount();
    ASSERT_TRUE(sink.waitForClose(0));
    EXPECT_TRUE(sink.received(0) == bytes) << "the queued write was not finished";
}

namespace {
// Written from a signal handler, where a lock-free atomic is allowed but most library calls are
// not.
std::atomic<int> signalsSeen{0};
void countSignal(int) { signalsSeen.fetch_add(1); }
}  // namespace

TEST(SocketConnectionAsyncTest, SignalDuringTheIdleWaitDoesNotEndTheThread) {
    TcpSink sink;
    const std::set<int> before = taskIds();
    SocketConnectionAsync c;
    c.connect(sink.address(), sink.port());
    std::set<int> after = taskIds();
    // Whatever is left after removing the earlier ids was started by connect. The id is needed to
    // aim the signal at that one thread.
    for (int id : before) after.erase(id);
    ASSERT_EQ(after.size(), 1u) << "one helper thread";
    const int helper = *after.begin();

    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = countSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: the wait sees EINTR
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    signalsSeen = 0;
    std::this_thread::sleep_for(50ms);  // the helper is waiting for work by now
    // tgkill delivers to the chosen thread. A plain kill could be handled by any thread of the
    // process, and the helper's wait might never be interrupted.
    ASSERT_EQ(syscall(SYS_tgkill, getpid(), helper, SIGUSR1), 0);
    EXPECT_TRUE(eventually([] { return signalsSeen.load() == 1; }));

    const std::string bytes = pattern(20000);
    c.send(bytes.data(), static_cast<uint32_t>(bytes.size()));
    // Waits for the write to leave both active states rather than for completed, so that ending in
    // another state fails at once in the next check instead of after the full timeout.
    EXPECT_TRUE(eventually([&] { return c.getState() != StatePending && c.getState() != StateSending; }));
    EXPECT_EQ(c.getState(), StateCompleted);
    EXPECT_EQ(c.getLastError(), 0);
    ASSERT_TRUE(sink.waitForBytes(bytes.size()));
    EXPECT_TRUE(sink.received(0) == bytes);
    c.close(false);
    // Puts the former handler back, since signal handling is shared by the whole process and later
    // tests run in it.
    sigaction(SIGUSR1, &previous, nullptr);
}

TEST(SocketConnectionAsyncTest, ConfirmDeliveryWaitsForThePrinterOrFailsOnItsReset) {
    {
        TcpSink sink;
        SocketConnectionAsync c;
        c.connect(sink.address(), sink.port());
        const std::string job = pattern(200000);
        c.send(job.data(), static_cast<uint32_t>(job.size()));
        // No close is called in this block, yet the sink sees the stream end while the connection
        // object is alive: confirmDelivery finishes the sending side itself.
        c.confirmDelivery();
        ASSERT_TRUE(sink.waitForClose(0));
        EXPECT_TRUE(sink.received(0) == job);
    }
    {
        TcpSink sink;
        sink.resetAfter(100000);
        SocketConnectionAsync c;
        c.connect(sink.address(), sink.port());
        // Fits the kernel's buffers: the write completes before the reset.
        const std::string job = pattern(150000);
        // A completed write shows only that the kernel took the bytes. The printer resets after
        // 100000 of the 150000, and confirmDelivery is the call that has to report it.
        c.send(job.data(), static_cast<uint32_t>(job.size()));
        EXPECT_THROW(c.confirmDelivery(), ThreadSafeException);
    }
    {
        // Its early end of stream confirms nothing; the reset that follows fails the job.
        TcpSink sink;
        sink.halfCloseOnAccept();
        sink.resetAfter(262144);
        SocketConnectionAsync c;
        c.connect(sink.address(), sink.port());
        // Ten bytes more than the reset threshold of 262144, so nearly the whole job has been
        // taken when the reset comes.
        const std::string job = pattern(262154);
        c.send(job.data(), static_cast<uint32_t>(job.size()));
        try {
            c.confirmDelivery();
            ADD_FAILURE() << "confirmed a job the printer reset";
        } catch (const ThreadSafeException& e) {
            EXPECT_TRUE(e.systemError() == ECONNRESET || e.systemError() == EPIPE) << e.systemError();
        }
    }
}

// A descriptor without close-on-exec would leak the printer connection into
// every program the process starts. Only the connections' own descriptors are
// looked at: the sink's thread opens and closes its own meanwhile.
TEST(SocketConnectionAsyncTest, EveryConnectionsSocketIsClosedOnExec) {
    TcpSink sink;
    SocketConnectionAsync async;
    async.connect(sink.address(), sink.port());
    SocketConnection sync;
    sync.connect(sink.address(), sink.port());
    ASSERT_TRUE(sink.waitForConnections(2));
    // The casts give both pointers the common base type, which the braced list needs.
    for (const TCPConnection* c : {static_cast<const TCPConnection*>(&async), static_cast<const TCPConnection*>(&sync)}) {
        const int fd = c->descriptor();
        struct stat info {};
        // This check has to stop the test on a bad descriptor: fcntl would return -1 for it, and
        // -1 has the close-on-exec bit set, so the last check would pass.
        ASSERT_EQ(fstat(fd, &info), 0) << "descriptor " << fd;
        EXPECT_TRUE(S_ISSOCK(info.st_mode)) << "descriptor " << fd;
        EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "socket descriptor " << fd;
    }
    async.close(false);
    sync.close(false);
}
