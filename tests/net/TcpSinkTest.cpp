// The test peer itself, driven by plain client sockets.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "tests/net/NetTestUtil.h"
#include "tests/support/TcpSink.h"

using vqip_test::pattern;
using vqip_test::TcpSink;
using namespace std::chrono_literals;

namespace {

// A plain client socket; -1 when the connection was refused.
class Client {
public:
    explicit Client(uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            // Saved before close, which may overwrite errno.
            error_ = errno;
            ::close(fd_);
            // Keeps the destructor from closing the same number again, which by then may belong to
            // another descriptor.
            fd_ = -1;
        }
    }
    ~Client() {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }
    int error() const { return error_; }
    // Sends everything unless the socket fails; returns the bytes taken.
    size_t write(const std::string& data, int flags = 0) {
        size_t done = 0;
        while (done < data.size()) {
            const ssize_t n = ::send(fd_, data.data() + done, data.size() - done, flags | MSG_NOSIGNAL);
            // With MSG_DONTWAIT a full send buffer also ends the loop here, and the caller gets
            // the count taken so far.
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        return done;
    }

private:
    int fd_ = -1;
    int error_ = 0;
};

}  // namespace

TEST(TcpSink, RecordsEachConnectionInOrderAndSeesItsEnd) {
    TcpSink sink;
    EXPECT_NE(sink.port(), 0);
    const std::string first = pattern(100000, 1), second = pattern(777, 2);
    {
        Client a(sink.port());
        // Waiting for the first connection before opening the second fixes their order: a is index
        // 0 and b is index 1.
        ASSERT_TRUE(sink.waitForConnections(1));
        Client b(sink.port());
        ASSERT_TRUE(sink.waitForConnections(2));
        EXPECT_EQ(a.write(first), first.size());
        EXPECT_EQ(b.write(second), second.size());
        // Wait for the data while both clients are still open; leaving the block then closes them,
        // which is the end the sink has to notice.
        ASSERT_TRUE(sink.waitForBytes(first.size() + second.size()));
    }
    EXPECT_TRUE(sink.waitForClose(0));
    EXPECT_TRUE(sink.waitForClose(1));
    EXPECT_EQ(sink.received(0), first);
    EXPECT_EQ(sink.received(1), second);
    EXPECT_EQ(sink.receivedAll(), first + second);
    // The chunk sizes must add up to the whole stream, however the kernel happened to split it.
    size_t chunked = 0;
    for (const TcpSink::Chunk& chunk : sink.chunks(0)) chunked += chunk.size;
    EXPECT_EQ(chunked, first.size());
}

TEST(TcpSink, StopReadingFillsTheSenderUntilReadingResumes) {
    TcpSink::Options options;
    options.receiveBufferSize = 4096;
    TcpSink sink(options);
    sink.stopReading();
    Client client(sink.port());
    ASSERT_GE(client.fd(), 0);
    // 8 MiB has to exceed what the two socket buffers hold together, or the write would take it
    // all and prove nothing.
    const std::string data = pattern(8 << 20, 3);
    const size_t taken = client.write(data, MSG_DONTWAIT);
    EXPECT_LT(taken, data.size()) << "the sender's socket never filled up";
    EXPECT_EQ(sink.totalBytes(), 0u);
    sink.readNormally();
    ASSERT_TRUE(sink.waitForBytes(taken));
    // Only the part the kernel took can arrive, so the comparison stops at that byte.
    EXPECT_EQ(sink.received(0), data.substr(0, taken));
}

TEST(TcpSink, ReadSlowlyReadsSmallChunksWithPauses) {
    TcpSink sink;
    sink.readSlowly(100, 20ms);
    Client client(sink.port());
    const std::string data = pattern(500, 4);
    client.write(data);
    ASSERT_TRUE(sink.waitForBytes(500));
    const auto chunks = sink.chunks(0);
    ASSERT_GE(chunks.size(), 5u);
    for (const auto& chunk : chunks) EXPECT_LE(chunk.size, 100u);
    // 500 bytes in chunks of at most 100 need five reads, with four pauses of 20 ms between first
    // and last. That makes 80 ms, and the bound of 60 ms leaves some slack.
    EXPECT_GE(chunks.back().when - chunks.front().when, 60ms);
    EXPECT_EQ(sink.received(0), data);
}

TEST(TcpSink, ResetAfterRecordsExactlyThatManyBytesThenResets) {
    TcpSink sink;
    sink.resetAfter(1000);
    Client client(sink.port());
    // The count is ignored: the reset may come before all 3000 bytes are taken.
    client.write(pattern(3000, 5));
    ASSERT_TRUE(sink.waitForClose(0));
    EXPECT_EQ(sink.received(0), pattern(3000, 5).substr(0, 1000));
    char byte;
    ssize_t n;
    do {
        n = ::recv(client.fd(), &byte, 1, 0);
    } while (n < 0 && errno == EINTR);
    // An orderly close would give 0 here; only a reset gives -1 with ECONNRESET.
    EXPECT_EQ(n, -1);
    EXPECT_EQ(errno, ECONNRESET);
}

TEST(TcpSink, RefuseClosesTheListener) {
    TcpSink sink;
    sink.refuse();
    // port() still returns the old number after the listener has closed, so the client knows where
    // to be refused.
    Client client(sink.port());
    EXPECT_EQ(client.fd(), -1);
    EXPECT_EQ(client.error(), ECONNREFUSED);
    EXPECT_EQ(sink.connectionCount(), 0u);
}
