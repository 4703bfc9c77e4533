#ifndef VQIP_TEST_TCP_SINK_H
#define VQIP_TEST_TCP_SINK_H

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vqip_test {

// A real TCP peer for tests, standing where a printer's raw port would: it
// listens on an IPv4 address and a free port, accepts connections on a thread
// of its own and records every byte of each connection in arrival order.
// Behaviours apply at once to every open and future connection.
//     TcpSink sink;                                   // 127.0.0.1, a free port
//     connection.connect(sink.address(), sink.port());
//     ...
//     ASSERT_TRUE(sink.waitForBytes(expected.size()));
//     EXPECT_EQ(sink.received(0), expected);
class TcpSink {
public:
    using Clock = std::chrono::steady_clock;
    using Millis = std::chrono::milliseconds;

    struct Options {
        std::string address = "127.0.0.1";
        uint16_t port = 0;          // 0: a free port chosen by the system
        int receiveBufferSize = 0;  // SO_RCVBUF of accepted connections; 0 keeps the default
    };

    // One read from a connection: when it arrived and how many bytes it carried.
    struct Chunk {
        Clock::time_point when;
        size_t size;
    };

    TcpSink();
    explicit TcpSink(const Options& options);  // throws std::runtime_error when it cannot listen
    ~TcpSink();
    TcpSink(const TcpSink&) = delete;
    TcpSink& operator=(const TcpSink&) = delete;

    const std::string& address() const { return address_; }
    uint16_t port() const { return port_; }

    // Behaviours.
    void readNormally();
    // Reads nothing, so the sender's socket fills up; ends of connections go unnoticed.
    void stopReading();
    // Reads at most bytesPerRead from each connection, then pauses.
    void readSlowly(size_t bytesPerRead, Millis pause);
    // Resets each connection (SO_LINGER 0, then close) once it has delivered `bytes`.
    void resetAfter(size_t bytes);
    // Closes the listener: later connection attempts are refused. Returns once it is closed.
    void refuse();
    // Ends the sink's sending direction of each connection as soon as it is
    // accepted, as printers without a back channel may; reading goes on.
    void halfCloseOnAccept();
    // Writes one byte to every open connection after each quiet `interval`
    // (an accept, a read, a new behaviour, a reply or a close starts the
    // interval again), a back channel that never falls silent.
    void chatter(Millis interval);

    // The peer's side of a connection: write bytes to the client; close (the
    // client then reads the end of the stream).
    bool reply(size_t connection, const std::string& bytes);
    void closeConnection(size_t connection);

    // Snapshots.
    size_t connectionCount() const;
    std::string received(size_t connection) const;
    std::string receivedAll() const;  // every connection, in accept order
    size_t bytesReceived(size_t connection) const;
    size_t totalBytes() const;
    bool isClosed(size_t connection) const;  // ended by the client, an error, a reset or closeConnection
    std::vector<Chunk> chunks(size_t connection) const;

    // Bounded waits; each returns whether the condition holds.
    bool waitForConnections(size_t count, Millis timeout = Millis(5000)) const;
    bool waitForBytes(size_t total, Millis timeout = Millis(5000)) const;
    bool waitForConnectionBytes(size_t connection, size_t count, Millis timeout = Millis(5000)) const;
    bool waitForClose(size_t connection, Millis timeout = Millis(5000)) const;

private:
    enum class Mode { Read, Pause, Slow };

    struct Connection {
        int fd = -1;
        bool closeRequested = false;
        std::string data;
        std::vector<Chunk> chunks;
    };

    void serve();
    void acceptOne();
    // Reads from one connection; false when the connection ended.
    bool readFrom(size_t index, size_t limit);
    void chatterLocked();
    void closeLocked(Connection& c, bool reset);
    void wake();
    template <class Pred>
    bool waitFor(Millis timeout, Pred pred) const;

    std::string address_;
    uint16_t port_ = 0;
    int listenFd_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Connection> connections_;
    Mode mode_ = Mode::Read;
    size_t slowBytes_ = 0;
    Millis slowPause_{0};
    size_t resetAfter_ = 0;  // 0: never
    bool refuseRequested_ = false;
    bool halfClose_ = false;
    Millis chatterInterval_{0};  // 0: never
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace vqip_test

#endif
