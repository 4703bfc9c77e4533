#include <gtest/gtest.h>

#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "net/SocketConnection.h"
#include "net/TaverinConnection.h"
#include "foundation/ThreadSafeException.h"
#include "tests/net/NetTestUtil.h"
#include "tests/support/TcpSink.h"

using namespace VQ::SNMP_Printing;
using namespace std::chrono_literals;
using vqip_test::pattern;
using vqip_test::settledBytes;
using vqip_test::settledThreadCount;
using vqip_test::TcpSink;
using vqip_test::threadCount;
using Clock = std::chrono::steady_clock;

namespace {

// Copies the bytes that are waiting in the connection's buffer. Its callers leave the trickle
// interval at its default of 180 s, so no byte trickles out of the buffer between their check of
// the wire and this copy.
std::string buffered(SocketConnection& connection) {
    IDataBuffer* buffer = connection.getDataBuffer();
    return std::string(reinterpret_cast<const char*>(buffer->getData()), buffer->getSize());
}

// Sends `size` fresh bytes and appends them to `stream`.
void sendFresh(SocketConnection& connection, std::string& stream, uint32_t size) {
    // The second argument changes with the position in the stream and the block size, so that
    // swapped or repeated blocks show up in a comparison: 10241 bytes on an empty stream give
    // 10241, 8 more give 10241 * 31 + 8 = 317479.
    const std::string data = pattern(size, static_cast<unsigned>(stream.size() * 31 + size));
    connection.send(data.data(), size);
    // Appended only after send has returned, so a send that throws leaves `stream` as it was.
    stream += data;
}

// When the bytes from `offset` on arrived, chunk by chunk.
std::vector<TcpSink::Chunk> chunksAfter(const TcpSink& sink, size_t offset) {
    // Keeps the chunks whose first byte lies at or after `offset`. A chunk that begins before it
    // and runs past it is left out whole, so callers pass an offset where one write ended and the
    // next began.
    std::vector<TcpSink::Chunk> later;
    size_t at = 0;
    for (const TcpSink::Chunk& chunk : sink.chunks(0)) {
        // `at` is still the stream position of this chunk's first byte here; adding the size
        // before the test would shift each chunk by one.
        if (at >= offset) later.push_back(chunk);
        at += chunk.size;
    }
    return later;
}

// The system error of what `operation` raises; -1 when it raises nothing.
int systemErrorOf(const std::function<void()>& operation) {
    // Only ThreadSafeException is turned into a number; another exception type passes through and
    // fails the test. As -1 is no errno value, an operation that wrongly succeeds cannot match
    // ECONNRESET or EPIPE in the callers' checks.
    try {
        operation();
    } catch (const ThreadSafeException& e) {
        return e.systemError();
    }
    return -1;
}

double millisBetween(Clock::time_point from, Clock::time_point to) {
    // A floating-point duration keeps fractions of a millisecond, where an integer cast would
    // round them off before the comparison with the interval.
    return std::chrono::duration<double, std::milli>(to - from).count();
}

}  // namespace

// The last 16 bytes of the stream stay behind whenever the connection writes.
TEST(TaverinHoldBack, WritesAllButTheLastSixteenBytesOfTheStream) {
    // Nothing is written until the bytes no longer fit the 10240-byte buffer; then all but 16 go
    // out. 10235 bytes fit, 10 more make 10245, so 10245 - 16 = 10229 are written. Exactly 10240
    // still fit, so that case writes nothing.
    const struct {
        const char* name;
        std::vector<uint32_t> sends;
        size_t written;
    } cases[] = {
        {"100 bytes only buffer", {100}, 0},
        {"10241 bytes", {10241}, 10225},
        {"8192 then 8192", {8192, 8192}, 16368},
        {"10235 then 10", {10235, 10}, 10229},
        {"exactly the buffer", {10240}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TcpSink sink;
        TaverinConnection connection;
        connection.connect("127.0.0.1", sink.port());
        std::string stream;
        // The sends of a case share one connection, because the hold-back counts from the end of
        // the whole stream and not of each send: after 8192 and 8192, 16 bytes stay behind, not
        // 32.
        for (uint32_t size : c.sends) sendFresh(connection, stream, size);
        EXPECT_EQ(settledBytes(sink, c.written), c.written);
        EXPECT_EQ(sink.received(0), stream.substr(0, c.written));
        EXPECT_EQ(buffered(connection), stream.substr(c.written)) << "the held bytes, oldest first";
        connection.close(false);
        ASSERT_TRUE(sink.waitForClose(0));
        EXPECT_EQ(sink.received(0), stream) << "close(false) delivers the held bytes";
    }
}

// Two ways for held bytes to leave the buffer. The flush brings all 10241 bytes to the sink; the
// next 20000 make a stream of 30241, of which 30225 are written, and close(true) then drops the
// last 16 instead of sending them.
TEST(TaverinHoldBack, FlushWritesTheHeldBytesAndCloseDiscardingDropsThem) {
    TcpSink sink;
    TaverinConnection connection;
    connection.connect("127.0.0.1", sink.port());
    std::string stream;
    sendFresh(connection, stream, 10241);
    connection.flush();
    ASSERT_TRUE(sink.waitForBytes(10241));
    EXPECT_EQ(buffered(connection), "");

    sendFresh(connection, stream, 20000);
    EXPECT_EQ(settledBytes(sink, stream.size() - 16), stream.size() - 16);
    connection.close(true);
    ASSERT_TRUE(sink.waitForClose(0));
    EXPECT_EQ(sink.received(0), stream.substr(0, stream.size() - 16));
}

// The hold-back may not exceed the buffer: 10241 is one more than it can take. An interval of 0 is
// refused as well. Intervals are in microseconds, so the default of 180000000 is three minutes.
TEST(TaverinSettings, DefaultsAndSettersOnlyWhileClosed) {
    TcpSink sink;
    TaverinConnection connection;
    EXPECT_EQ(connection.getTrickleInterval(), 180000000u);
    EXPECT_EQ(connection.getHoldBackSize(), 16u);
    EXPECT_THROW(connection.setHoldBackSize(10241), BadArgumentsException);
    EXPECT_THROW(connection.setTrickleInterval(0), BadArgumentsException);
    connection.setHoldBackSize(4);
    connection.setTrickleInterval(5000000);
    connection.connect("127.0.0.1", sink.port());
    // Each setter gets its own try block, since the exception from the first would otherwise skip
    // the second. ADD_FAILURE does not end the test, so the getters below still show whether a
    // value was changed.
    for (int which = 0; which < 2; ++which) {
        try {
            if (which == 0) connection.setHoldBackSize(8);
            else connection.setTrickleInterval(1000);
            ADD_FAILURE() << "a setter changed an open connection";
        } catch (const ThreadSafeException& e) {
            EXPECT_STREQ(e.what(), "Connection is already opened");
        }
    }
    EXPECT_EQ(connection.getHoldBackSize(), 4u);
    EXPECT_EQ(connection.getTrickleInterval(), 5000000u);
    std::string stream;
    sendFresh(connection, stream, 10241);
    // 10241 bytes overflow the buffer by one, and 10241 - 4 = 10237 go out; with the default of 16
    // it would be 10225.
    EXPECT_EQ(settledBytes(sink, 10237), 10237u) << "the new hold-back size is in force";
    connection.close(false);
}

TEST(TaverinThread, OneThreadPerOpenConnectionAndNoneAfterCloseOrDestruction) {
    TcpSink sink;
    // Taken after the sink is built, so that threads it has started by then belong to the baseline
    // and only the connection's own thread makes a difference.
    const int idle = threadCount();
    auto connection = std::make_unique<TaverinConnection>();
    EXPECT_EQ(threadCount(), idle) << "no thread before connect";
    connection->connect("127.0.0.1", sink.port());
    // A second connect while open must neither start another thread nor open another connection;
    // the connection count of 2 at the end, one for each open period, depends on that.
    connection->connect("127.0.0.1", sink.port());
    EXPECT_EQ(threadCount(), idle + 1);
    connection->close(false);
    EXPECT_EQ(settledThreadCount(idle), idle);
    // Closing a connection that is already closed has no effect, even when asked to discard.
    connection->close(true);
    EXPECT_EQ(threadCount(), idle);

    connection->connect("127.0.0.1", sink.port());
    EXPECT_EQ(threadCount(), idle + 1);
    std::string stream;
    sendFresh(*connection, stream, 10241);
    connection.reset();  // destroyed while open: the thread is stopped, the held bytes still go out
    EXPECT_EQ(settledThreadCount(idle), idle);
    // The sink numbers its connections from 0, so 1 is the one opened after the first close.
    ASSERT_TRUE(sink.waitForClose(1));
    EXPECT_EQ(sink.connectionCount(), 2u);
    EXPECT_EQ(sink.received(1), stream);
}

// With a hold-back of 4, 10237 of the 10241 bytes are written at once and the other four follow
// singly, about 100 ms apart. That takes some 400 ms, far below the 3 s limit.
TEST(TaverinTrickle, OneHeldByteAfterEachSilentIntervalOldestFirst) {
    const auto interval = 100ms;
    TcpSink sink;
    TaverinConnection connection;
    connection.setTrickleInterval(100000);
    connection.setHoldBackSize(4);
    connection.connect("127.0.0.1", sink.port());
    std::string stream;
    sendFresh(connection, stream, 10241);
    // Read once send has returned, thus slightly after the interval began. The first gap can
    // therefore measure a little short, which the 15 ms allowance below absorbs.
    const Clock::time_point written = Clock::now();
    ASSERT_TRUE(sink.waitForBytes(10241, 3000ms)) << "the held bytes never trickled out";
    EXPECT_EQ(sink.received(0), stream);

    const std::vector<TcpSink::Chunk> trickled = chunksAfter(sink, 10237);
    ASSERT_EQ(trickled.size(), 4u);
    Clock::time_point previous = written;
    for (const TcpSink::Chunk& chunk : trickled) {
        EXPECT_EQ(chunk.size, 1u);
        // Only a lower bound: a busy machine can delay a byte at will, but one that comes clearly
        // early breaks the rule. Each gap is measured from the previous byte's arrival, because
        // every trickled byte starts a new interval.
        EXPECT_GE(millisBetween(previous, chunk.when), interval.count() - 15.0);
        previous = chunk.when;
    }
    // Three more intervals of waiting would reveal a fifth byte, such as one sent twice.
    EXPECT_EQ(settledBytes(sink, 10241, 3 * interval), 10241u) << "nothing after the held bytes";
    connection.close(false);
    ASSERT_TRUE(sink.waitForClose(0));
    EXPECT_EQ(sink.received(0), stream);
}

// A writing send and a flush start a full interval again; a send that only buffers does not.
TEST(TaverinTrickle, WritesRestartTheIntervalBufferingDoesNot) {
    const double interval = 400;
    // `heldAfter` follows from the 16 bytes held before the action. 10240 more do not fit, so a
    // write leaves 16 again; a flush empties the buffer and 8 new bytes remain; 8 bytes on top of
    // 16 just make 24.
    const struct {
        const char* name;
        std::function<void(TaverinConnection&, std::string&)> action;
        size_t heldAfter;
        bool restarts;
    } cases[] = {
        {"writing send", [](TaverinConnection& c, std::string& s) { sendFresh(c, s, 10240); }, 16, true},
        {"flush",
         [](TaverinConnection& c, std::string& s) {
             c.flush();
             sendFresh(c, s, 8);  // something to trickle; buffering only
         },
         8, true},
        {"buffering send", [](TaverinConnection& c, std::string& s) { sendFresh(c, s, 8); }, 24, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TcpSink sink;
        TaverinConnection connection;
        connection.setTrickleInterval(static_cast<uint32_t>(interval * 1000));
        connection.connect("127.0.0.1", sink.port());
        std::string stream;
        sendFresh(connection, stream, 10241);
        const Clock::time_point intervalStart = Clock::now();
        // Acting halfway through the interval separates the two outcomes: a restarted interval
        // brings the next byte 400 ms after the action, an undisturbed one only about 200 ms after
        // it.
        std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(interval / 2)));
        const Clock::time_point actionStart = Clock::now();
        c.action(connection, stream);
        // Stream position of the first byte that may trickle. For the buffering send this is 10249
        // - 24 = 10225, for the flush 10249 - 8 = 10241.
        const size_t onWire = stream.size() - c.heldAfter;
        EXPECT_EQ(settledBytes(sink, onWire, 0ms), onWire);
        ASSERT_TRUE(sink.waitForBytes(onWire + 1, 3000ms)) << "no byte trickled";
        const std::vector<TcpSink::Chunk> trickled = chunksAfter(sink, onWire);
        ASSERT_FALSE(trickled.empty());
        const double sinceAction = millisBetween(actionStart, trickled.front().when);
        if (c.restarts) {
            EXPECT_GE(sinceAction, interval - 10) << "the interval was not restarted";
        } else {
            // Both bounds are needed: the byte must not come before the original interval is over,
            // yet must come sooner than a whole interval after the action.
            EXPECT_GE(millisBetween(intervalStart, trickled.front().when), interval - 10);
            EXPECT_LT(sinceAction, interval - 10) << "a buffering send restarted the interval";
        }
        connection.close(false);
        ASSERT_TRUE(sink.waitForClose(0));
        EXPECT_EQ(sink.received(0), stream);
    }
}

// Any sequence of send sizes and flushes reaches the peer byte for byte, and at
// each checkpoint exactly the bytes the hold-back rule allows are on the wire.
// A plain SocketConnection behaves as a hold-back of 0.
TEST(ConnectionStream, RandomSendSizesReachThePeerByteExact) {
    const struct {
        const char* name;
        bool taverin;
        uint32_t holdBack;
    } cases[] = {
        {"SocketConnection", false, 0}, {"TaverinConnection 16", true, 16}, {"TaverinConnection 0", true, 0},
        {"TaverinConnection 1", true, 1}, {"TaverinConnection 10240", true, 10240},
    };
    const uint32_t capacity = SocketConnection::kBufferCapacity;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Seeded anew for each case with a fixed value, so a failure can be repeated and all cases
        // go through the same kinds of operation.
        std::mt19937 random(20261222);
        TcpSink sink;
        std::unique_ptr<SocketConnection> connection;
        if (c.taverin) {
            auto taverin = std::make_unique<TaverinConnection>();
            // Set through the derived type and before connect, which is when the setter still
            // accepts a value; afterwards both variants are driven through the base class alone.
            taverin->setHoldBackSize(c.holdBack);
            connection = std::move(taverin);
        } else {
            connection = std::make_unique<SocketConnection>();
        }
        connection->connect("127.0.0.1", sink.port());

        std::string stream;
        uint64_t held = 0;  // the model: bytes kept in the buffer
        for (int op = 0; op < 300; ++op) {
            // One operation in twenty is a flush on average. The rest pick a size class by kind %
            // 5, so kinds 5, 10 and 15 give the small sizes, which include 0.
            const unsigned kind = random() % 20;
            if (kind == 0) {
                connection->flush();
                held = 0;
            } else {
                uint32_t size;
                switch (kind % 5) {
                    case 0: size = random() % 64; break;
                    case 1: size = random() % (capacity + 1); break;
                    case 2: size = capacity + random() % 30000; break;
                    case 3:  // just below, at and just above the free room
                        // With 16 bytes held the free room is 10224, giving sizes of 10223, 10224
                        // and 10225: the first two only buffer, the third forces a write. With a
                        // full buffer the room is 0, and the lower limit turns -1 into an empty
                        // send.
                        size = static_cast<uint32_t>(
                            std::max<int64_t>(0, static_cast<int64_t>(capacity - held) + random() % 3 - 1));
                        break;
                    default: size = 8192; break;
                }
                sendFresh(*connection, stream, size);
                // Same rule as the connection: what fits is only buffered, otherwise everything
                // but the hold-back is written. `held` thus never exceeds the capacity, which
                // keeps the subtraction for the free room from wrapping. With a hold-back of 10240
                // a full buffer stays full and each new byte pushes out the oldest.
                if (held + size <= capacity) held += size;
                else held = std::min<uint64_t>(held + size, c.holdBack);
            }
            // Checked after every 30th operation, ten times in all. ASSERT stops at the first
            // mismatch, since later checkpoints would only repeat it.
            if (op % 30 == 29) {
                const size_t written = stream.size() - held;
                ASSERT_EQ(settledBytes(sink, written, 5ms), written) << "after operation " << op;
                ASSERT_EQ(buffered(*connection), stream.substr(written));
            }
        }
        connection->close(false);
        ASSERT_TRUE(sink.waitForClose(0, 10000ms));
        // A plain comparison, because EXPECT_EQ would print both long binary streams on a
        // mismatch.
        EXPECT_TRUE(sink.received(0) == stream) << "the stream differs from what was sent";
    }
}

// A peer that resets mid-job fails the send with an exception, never a signal,
// and the connection can still be closed.
TEST(ConnectionStream, APeerThatResetsFailsTheSend) {
    for (bool taverin : {false, true}) {
        SCOPED_TRACE(taverin ? "TaverinConnection" : "SocketConnection");
        TcpSink sink;
        sink.resetAfter(20000);
        std::unique_ptr<SocketConnection> connection;
        if (taverin) connection = std::make_unique<TaverinConnection>();
        else connection = std::make_unique<SocketConnection>();
        connection->connect("127.0.0.1", sink.port());
        const std::string block = pattern(8192);
        std::string failure;
        int cause = 0;
        const Clock::time_point start = Clock::now();
        // Early sends can still succeed, as they only fill the kernel's buffer, so blocks are sent
        // until one fails. The count and the 10 s limit end the loop if none does.
        for (int i = 0; i < 100000 && failure.empty() && Clock::now() - start < 10s; ++i) {
            try {
                connection->send(block.data(), 8192);
            } catch (const ThreadSafeException& e) {
                failure = e.what();
                cause = e.systemError();
            }
            // Eleven blocks are 90112 bytes, well past the 20000 after which the sink resets.
            // Waiting for the reset here makes sure that later sends meet a dead connection.
            if (i == 10) {
                ASSERT_TRUE(sink.waitForClose(0)) << "the sink did not reset";
            }
        }
        EXPECT_TRUE(failure == "There is no active connection to a host" ||
                    failure == "Error detected while trying to send data!")
            << "failure: '" << failure << "'";
        // Which of the two appears depends on timing: the reset itself is reported as ECONNRESET,
        // a write after that report as EPIPE.
        EXPECT_TRUE(cause == ECONNRESET || cause == EPIPE) << "the failure carries its cause: " << cause;
        EXPECT_TRUE(connection->isConnected()) << "a failed write leaves closing to the caller";
        connection->close(false);
        EXPECT_FALSE(connection->isConnected());
    }
}

// The end of a job: a send only reached the kernel, so the job counts as sent
// once the printer has ended the connection in order after taking everything.
TEST(ConfirmDelivery, APrinterThatTakesEverythingAndEndsTheConnectionConfirmsIt) {
    TcpSink sink;
    TaverinConnection connection;
    connection.connect(sink.address(), sink.port());
    const std::string job = pattern(200000);
    connection.send(job.data(), static_cast<uint32_t>(job.size()));
    connection.confirmDelivery();  // the held-back tail goes out first
    ASSERT_TRUE(sink.waitForClose(0));
    EXPECT_EQ(sink.received(0), job);
}

// The sink resets after 100000 of 150000 bytes, when send has already reported success, so
// confirmDelivery is the one place where the loss can still surface.
TEST(ConfirmDelivery, APrinterThatResetsAfterTheSendsReturnedFailsIt) {
    TcpSink sink;
    sink.resetAfter(100000);
    TaverinConnection connection;
    connection.connect(sink.address(), sink.port());
    // Small enough for the kernel's buffers: every send returns before the reset.
    const std::string job = pattern(150000);
    connection.send(job.data(), static_cast<uint32_t>(job.size()));
    const int cause = systemErrorOf([&] { connection.confirmDelivery(); });
    EXPECT_TRUE(cause == ECONNRESET || cause == EPIPE) << cause;
}

// A printer that ends its own sending side at once says nothing by it about
// the job: the job is confirmed only by what follows once everything was
// acknowledged. 262154 bytes: the sink resets after 262144 of them.
TEST(ConfirmDelivery, AHalfClosingPrinterThatResetsBeforeTheEndFailsIt) {
    // With the hold-back, send writes 262154 - 16 = 262138 bytes, short of the reset point; only
    // the tail that confirmDelivery writes takes the sink past 262144. The plain connection has no
    // hold-back and writes everything in send.
    for (bool taverin : {false, true}) {
        SCOPED_TRACE(taverin ? "TaverinConnection" : "SocketConnection");
        TcpSink sink;
        sink.halfCloseOnAccept();
        sink.resetAfter(262144);
        std::unique_ptr<SocketConnection> connection;
        if (taverin) connection = std::make_unique<TaverinConnection>();
        else connection = std::make_unique<SocketConnection>();
        // Must outlast the time the reset needs to arrive, since a connection that stays quiet for
        // this long after the acknowledgement counts as confirmed.
        connection->setDeliveryQuietLimit(2s);
        connection->connect(sink.address(), sink.port());
        const std::string job = pattern(262154);
        connection->send(job.data(), static_cast<uint32_t>(job.size()));
        const int cause = systemErrorOf([&] { connection->confirmDelivery(); });
        EXPECT_TRUE(cause == ECONNRESET || cause == EPIPE) << "confirmed, or failed with " << cause;
    }
}

// The counterpart to the reset case: here the sink takes all the bytes, so confirmation must come,
// but not before the 300 ms have passed. Returning at once would mean that the end seen at accept
// was taken for an answer to the job.
TEST(ConfirmDelivery, AHalfClosingPrinterThatTakesEverythingConfirmsItAfterTheQuietLimit) {
    TcpSink sink;
    sink.halfCloseOnAccept();
    TaverinConnection connection;
    connection.setDeliveryQuietLimit(300ms);
    connection.connect(sink.address(), sink.port());
    const std::string job = pattern(262154);
    connection.send(job.data(), static_cast<uint32_t>(job.size()));
    const Clock::time_point start = Clock::now();
    connection.confirmDelivery();
    EXPECT_GE(Clock::now() - start, 300ms) << "its early end confirmed nothing";
    connection.close(false);
    ASSERT_TRUE(sink.waitForClose(0));
    EXPECT_EQ(sink.received(0), job);
}

// Back-channel bytes every 10 ms never let the connection fall quiet; the
// grace time runs from the acknowledgement all the same.
TEST(ConfirmDelivery, AChattyPrinterIsConfirmedWhenTheQuietLimitHasPassed) {
    TcpSink sink;
    sink.stopReading();  // keeps the connection open; its kernel acknowledges the job
    sink.chatter(10ms);
    SocketConnection connection;
    connection.setDeliveryQuietLimit(300ms);
    connection.connect(sink.address(), sink.port());
    connection.send("job", 3);
    // Runs in a thread of its own so that the test can give up after 5 s. Without the clean-up
    // below, a confirmDelivery that never returned would also block the future's destructor, and
    // the test would hang instead of failing.
    auto confirming = std::async(std::launch::async, [&] { connection.confirmDelivery(); });
    const bool ended = confirming.wait_for(5s) == std::future_status::ready;
    if (!ended) {
        sink.chatter(0ms);
        sink.closeConnection(0);  // lets the waiting thread end
    }
    EXPECT_TRUE(ended) << "still waiting 5 s after a 300 ms limit";
    // Rethrows here whatever confirmDelivery threw, and ensures that the other thread is done with
    // the connection before receive uses it.
    confirming.get();
    // The chatter reached the client: without it this test would pass as the
    // next one does.
    pollfd readable{connection.descriptor(), POLLIN, 0};
    ASSERT_EQ(::poll(&readable, 1, 1000), 1) << "no back-channel byte within a second";
    char byte = 0;
    // Room for one byte on the way in, the number of bytes received on the way out; the string
    // below is built from that count.
    int32_t size = 1;
    connection.receive(&byte, &size);
    EXPECT_EQ(std::string(&byte, static_cast<size_t>(size)), "!");
}

// A silent peer that neither ends nor resets the connection. The wait must last the full 300 ms
// and then return without an exception, even though the application behind the socket never read
// the job.
TEST(ConfirmDelivery, APrinterThatKeepsTheConnectionOpenCountsAfterTheQuietLimit) {
    TcpSink sink;
    sink.stopReading();  // its kernel still acknowledges what fits
    SocketConnection connection;
    connection.setDeliveryQuietLimit(300ms);
    connection.connect(sink.address(), sink.port());
    connection.send("job", 3);
    const Clock::time_point start = Clock::now();
    connection.confirmDelivery();
    EXPECT_GE(Clock::now() - start, 300ms);
}

// Without a connect there is nothing to wait for, and the call must throw rather than report a
// delivery.
TEST(ConfirmDelivery, NeedsAConnection) {
    SocketConnection connection;
    EXPECT_THROW(connection.confirmDelivery(), NoConnectionException);
}

// Blocks sent from a file keep the connection's rules: everything but the
// stream's last 16 bytes goes out at once, in order with what send gave,
// and the held bytes follow on flush.
TEST(TaverinConnectionFile, BlocksFromAFileKeepTheHoldBackAndTheOrder) {
    const std::string fileData = pattern(150000, 11);
    char path[] = "/tmp/vqip-taverin-file-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // The file loses its name at once but lives on through the descriptor, so nothing stays in
    // /tmp even when an ASSERT leaves the test early.
    unlink(path);
    ASSERT_EQ(write(fd, fileData.data(), fileData.size()), static_cast<ssize_t>(fileData.size()));
    // Writing left the file position at the end. sendFile is given no offset, and its three calls
    // are expected to take consecutive parts from the start.
    ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);

    TcpSink sink;
    TaverinConnection connection;
    connection.connect(sink.address(), sink.port());
    ASSERT_TRUE(sink.waitForConnections(1));
    const std::string small = "small";
    // A block that fits the buffer, one that does not, a send between, the rest.
    connection.sendFile(fd, 1000);
    connection.sendFile(fd, 65536);
    connection.send(small.data(), static_cast<uint32_t>(small.size()));
    // 1000 + 65536 = 66536 bytes of the file are gone by now, so 83464 remain. Together with the 5
    // bytes of `small` the stream is 150005 long, and 149989 of these must arrive before the
    // flush.
    connection.sendFile(fd, static_cast<uint32_t>(fileData.size() - 66536));
    const std::string expected = fileData.substr(0, 66536) + small + fileData.substr(66536);
    EXPECT_EQ(settledBytes(sink, expected.size() - 16), expected.size() - 16) << "only the last 16 bytes wait";
    connection.flush();
    EXPECT_EQ(settledBytes(sink, expected.size()), expected.size());
    EXPECT_TRUE(sink.received(0) == expected) << "bytes changed, lost or out of order";
    connection.close(false);
    close(fd);
}

// A block that the file goes on past is sent whole; the stream's last 16
// bytes still wait for the flush, after a trickle, a move of the file and a
// send between.
TEST(TaverinConnectionFile, OnlyTheLastBlockOfAFileHoldsBack) {
    const std::string fileData = pattern(300000, 5);
    char path[] = "/tmp/vqip-taverin-file-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    unlink(path);
    ASSERT_EQ(write(fd, fileData.data(), fileData.size()), static_cast<ssize_t>(fileData.size()));
    ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);

    TcpSink sink;
    TaverinConnection connection;
    connection.setTrickleInterval(1000000);
    connection.setHoldBackSize(8);
    connection.connect(sink.address(), sink.port());
    ASSERT_TRUE(sink.waitForConnections(1));
    connection.sendFile(fd, 100000);
    // Well before the first trickle could come.
    EXPECT_TRUE(sink.waitForBytes(100000, 500ms)) << "the file goes on: nothing is held";
    connection.sendFile(fd, 100000);
    connection.sendFile(fd, 100000);
    std::string expected = fileData;
    // The file's end: its last eight bytes wait; one trickles out.
    EXPECT_TRUE(sink.waitForBytes(expected.size() - 8 + 1, 3000ms)) << "nothing trickled";
    ASSERT_EQ(lseek(fd, 50000, SEEK_SET), 50000);
    connection.sendFile(fd, 100000);
    std::string between;
    sendFresh(connection, between, 20);
    connection.sendFile(fd, 150000);
    expected += fileData.substr(50000, 100000) + between + fileData.substr(150000);
    connection.flush();
    EXPECT_EQ(settledBytes(sink, expected.size()), expected.size());
    EXPECT_TRUE(sink.received(0) == expected) << "bytes changed, lost or out of order";
    connection.close(false);
    close(fd);
}
