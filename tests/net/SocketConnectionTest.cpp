/*
 * Checks SocketConnection, which works on the caller's thread and gathers small sends in a
 * 10240-byte buffer. The buffer goes out on overflow, flush, close(false) and destruction, while
 * close(true) drops it. The tests compare what the local TcpSink received with what is still
 * buffered, so a byte must be in exactly one of the two places. Receiving, connecting again,
 * errors and the delivery wait at the end of a job follow.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/SocketConnection.h"
#include "net/SocketConnectionDataBuffer.h"
#include "foundation/ThreadSafeException.h"
#include "tests/net/NetTestUtil.h"
#include "tests/support/TcpSink.h"

using namespace VQ::SNMP_Printing;
using vqip_test::pattern;
using vqip_test::settledBytes;
using vqip_test::TcpSink;

namespace {

// Copies the buffer by its size, as the data may contain zero bytes, and consumes nothing. It also
// works after a close, which leaves the buffer in place.
std::string buffered(SocketConnection& connection) {
    IDataBuffer* buffer = connection.getDataBuffer();
    return std::string(reinterpret_cast<const char*>(buffer->getData()), buffer->getSize());
}

// A SocketConnection connected to a fresh sink on 127.0.0.1.
class SocketConnectionTest : public testing::Test {
protected:
    void SetUp() override {
        connection.connect("127.0.0.1", sink.port());
        // connect can return before the sink has accepted. Waiting here makes connection 0 exist
        // on the sink's side before a test replies on it or closes it.
        ASSERT_TRUE(sink.waitForConnections(1));
    }
    // The sink is declared first and so destroyed last: the connection's destructor may still
    // flush to it.
    TcpSink sink;
    SocketConnection connection;
};

}  // namespace

TEST(SocketConnectionDataBuffer, AppendTakesWhatFitsAndConsumeKeepsTheRestInOrder) {
    SocketConnectionDataBuffer buffer(10);
    buffer.lock();
    // append returns how many bytes it takes or, for a null source, would take. After six of ten
    // bytes are stored, asking for 9 gives 4.
    EXPECT_EQ(buffer.append(nullptr, 4), 4u);
    EXPECT_EQ(buffer.getSize(), 0u) << "a null source only asks";
    EXPECT_EQ(buffer.append("abcdef", 6), 6u);
    EXPECT_EQ(buffer.append(nullptr, 9), 4u);
    // Of the eight bytes offered, g to j fit. The caller learns from the 4 that the rest is still
    // its own to deal with.
    EXPECT_EQ(buffer.append("ghijklmn", 8), 4u);
    EXPECT_EQ(buffer.append("x", 1), 0u) << "a full buffer takes nothing";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.getData()), buffer.getSize()), "abcdefghij");
    // consume returns what is left, not what it removed: 10 - 3 = 7. Asking for more than is held
    // empties the buffer.
    EXPECT_EQ(buffer.consume(3), 7u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.getData()), buffer.getSize()), "defghij");
    EXPECT_EQ(buffer.consume(100), 0u);
    EXPECT_EQ(buffer.getSize(), 0u);
    buffer.unlock();
}

// Which sends only buffer and which write: the sizes around the 10240-byte buffer.
TEST(SocketConnectionSend, SmallSendsBufferAndAnOverflowWritesBufferThenData) {
    // A send is buffered as long as the total stays within 10240. 8000 + 2240 fills the buffer
    // exactly and stays there, while 8000 + 3000 overflows and puts all 11000 bytes on the wire.
    const struct {
        const char* name;
        std::vector<uint32_t> sends;
        size_t written;   // on the wire before flush
        size_t buffered;  // left in the buffer
    } cases[] = {
        {"100 bytes", {100}, 0, 100},
        {"exactly the buffer", {10240}, 0, 10240},
        {"one byte more", {10241}, 10241, 0},
        {"8000 then 3000", {8000, 3000}, 11000, 0},
        {"8000 then 2240 fills it", {8000, 2240}, 0, 10240},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TcpSink sink;
        SocketConnection connection;
        connection.connect("127.0.0.1", sink.port());
        std::string stream;
        for (uint32_t size : c.sends) {
            // The seed depends on what was sent before, 1 for the first send and 8001 after 8000
            // bytes, so data written in the wrong order would not compare equal.
            const std::string data = pattern(size, static_cast<unsigned>(stream.size() + 1));
            connection.send(data.data(), size);
            stream += data;
        }
        // The helper waits a little longer than needed, so in the cases that expect 0 a write made
        // too early would be noticed.
        EXPECT_EQ(settledBytes(sink, c.written), c.written);
        EXPECT_EQ(sink.received(0), stream.substr(0, c.written));
        EXPECT_EQ(buffered(connection), stream.substr(c.written));
        connection.flush();
        ASSERT_TRUE(sink.waitForBytes(stream.size()));
        EXPECT_EQ(buffered(connection), "");
        connection.close(false);
        ASSERT_TRUE(sink.waitForClose(0));
        EXPECT_EQ(sink.received(0), stream);
    }
}

TEST_F(SocketConnectionTest, ZeroSizedAndNullSendsAreCheckedButWriteNothing) {
    const char data[5] = {1, 2, 3, 4, 5};
    connection.send(nullptr, 0);
    connection.send(data, 0);
    EXPECT_EQ(connection.getDataBuffer()->getSize(), 0u);
    try {
        connection.send(nullptr, 5);
        FAIL() << "null data with a size was accepted";
    } catch (const BadArgumentsException& e) {
        EXPECT_STREQ(e.what(), "Non-zero buffer size, with a NULL buffer!");
    }
    // This close flushes, so zero bytes at the sink also prove that the refused sends left nothing
    // in the buffer.
    connection.close(false);
    EXPECT_EQ(settledBytes(sink, 0), 0u);
}

TEST(SocketConnectionClosed, EveryDataOperationNeedsAConnection) {
    SocketConnection connection;
    const char data[1] = {0};
    char room[4];
    int32_t size = 4;
    EXPECT_FALSE(connection.isConnected());
    // Each operation runs in its own try block, so one that wrongly succeeds is reported and the
    // rest are still checked.
    for (int op = 0; op < 4; ++op) {
        try {
            switch (op) {
                // Even sends of size 0 must throw: the connection is checked before the size.
                case 0: connection.send(data, 0); break;
                case 1: connection.send(nullptr, 0); break;
                case 2: connection.flush(); break;
                case 3: connection.receive(room, &size); break;
            }
            ADD_FAILURE() << "operation " << op << " ran without a connection";
        } catch (const NoConnectionException& e) {
            EXPECT_STREQ(e.what(), "There is no active connection to a host");
        }
    }
    // Shutdown and both kinds of close are allowed without a connection, so clean-up code may call
    // them at any time.
    connection.shutdown(2);
    connection.close(false);
    connection.close(true);
}

TEST_F(SocketConnectionTest, ReceiveReadsThePeerAndZeroAtTheEndOfTheStream) {
    char room[64];
    int32_t size = 0;
    connection.receive(room, &size);  // returns at once, though nothing was sent
    EXPECT_EQ(size, 0);
    size = 4;
    EXPECT_THROW(connection.receive(nullptr, &size), BadArgumentsException);

    ASSERT_TRUE(sink.reply(0, "status"));
    size = sizeof room;
    connection.receive(room, &size);
    EXPECT_EQ(std::string(room, static_cast<size_t>(size)), "status");

    sink.closeConnection(0);
    size = sizeof room;
    connection.receive(room, &size);
    EXPECT_EQ(size, 0);
}

TEST_F(SocketConnectionTest, ConnectWhileOpenKeepsTheConnectionAndItsBuffer) {
    const std::string data = pattern(100);
    connection.send(data.data(), 100);
    IDataBuffer* before = connection.getDataBuffer();
    // A second connect on an open object changes nothing: same buffer, same content, and one
    // connection at the sink. Replacing the connection here would lose the 100 unsent bytes.
    connection.connect("127.0.0.1", sink.port());
    EXPECT_EQ(connection.getDataBuffer(), before);
    EXPECT_EQ(buffered(connection), data);
    connection.close(false);
    ASSERT_TRUE(sink.waitForClose(0));
    EXPECT_EQ(sink.connectionCount(), 1u);
    EXPECT_EQ(sink.received(0), data);
}

TEST_F(SocketConnectionTest, CloseDiscardingDropsTheBufferAndAReconnectStartsEmpty) {
    const std::string data = pattern(100);
    // 100 bytes stay below the buffer size, so none are on the wire when the discarding close
    // comes.
    connection.send(data.data(), 100);
    connection.close(true);
    EXPECT_FALSE(connection.isConnected());
    ASSERT_TRUE(sink.waitForClose(0));
    EXPECT_EQ(sink.totalBytes(), 0u);
    connection.close(false);  // already closed: nothing happens
    EXPECT_EQ(buffered(connection), data) << "the buffer stays until the next connect";

    connection.connect("localhost", sink.port());
    ASSERT_TRUE(sink.waitForConnections(2));
    // It is connect that empties the old buffer. If it did not, the discarded 100 bytes would go
    // out to the new peer ahead of the x.
    EXPECT_EQ(buffered(connection), "");
    connection.send("x", 1);
    connection.close(false);
    ASSERT_TRUE(sink.waitForClose(1));
    EXPECT_EQ(sink.received(1), "x");
}

TEST_F(SocketConnectionTest, ShutdownOfBothDirectionsEndsTheStreamBothWays) {
    connection.shutdown(5);
    EXPECT_TRUE(sink.waitForClose(0)) << "the peer saw the end of the stream";
    char room[8];
    int32_t size = sizeof room;
    // After the shutdown a receive reports the end of the stream as 0 bytes and does not throw.
    connection.receive(room, &size);
    EXPECT_EQ(size, 0);
    EXPECT_TRUE(connection.isConnected()) << "only close releases the descriptor";
}

TEST(SocketConnectionConnect, AClosedPortIsNotAvailable) {
    TcpSink sink;
    sink.refuse();
    SocketConnection connection;
    try {
        connection.connect("127.0.0.1", sink.port());
        FAIL() << "connected to a closed port";
    } catch (const HostNotAvailableException& e) {
        EXPECT_STREQ(e.what(), "127.0.0.1 is not available");
        // The exception carries the system's error number beside the text, so a caller can tell a
        // refusal from other failures.
        EXPECT_EQ(e.systemError(), ECONNREFUSED);
    }
    EXPECT_FALSE(connection.isConnected());
}

TEST(SocketConnectionDestructor, FlushesWhatIsStillBuffered) {
    TcpSink sink;
    const std::string data = pattern(300);
    {
        SocketConnection connection;
        connection.connect("127.0.0.1", sink.port());
        // 300 bytes fit the buffer and nothing flushes them, so they can reach the sink only
        // through the destructor.
        connection.send(data.data(), 300);
    }
    ASSERT_TRUE(sink.waitForClose(0));
    EXPECT_EQ(sink.received(0), data);
}

// What the printer sends back reaches the sink: read without waiting in the
// middle of the job, and by the delivery wait at its end, in order.
TEST_F(SocketConnectionTest, RepliesReachTheSinkDuringTheJobAndInTheDeliveryWait) {
    std::string replies;
    connection.setReceivedSink([&replies](const char* data, size_t size) { replies.append(data, size); });
    connection.send("job", 3);
    const std::string during(100000, 'd');
    ASSERT_TRUE(sink.reply(0, during.substr(0, 30000)));
    // One look reads what has arrived, without waiting for more.
    for (int looks = 0; looks < 500 && replies.size() < 30000; ++looks) {
        connection.passReceived();
        if (replies.size() < 30000) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(replies, during.substr(0, 30000));
    ASSERT_TRUE(sink.reply(0, "@PJL USTATUS JOB END\r\n"));
    // No flush was called for the three buffered bytes, so by the time this returns they must have
    // been sent too. The reply that ends the job is handed to the same sink after the earlier
    // ones.
    connection.confirmDelivery();
    EXPECT_EQ(replies, during.substr(0, 30000) + "@PJL USTATUS JOB END\r\n");
    EXPECT_EQ(sink.received(0), "job");
}
