// The TCP socket's writes of two pieces at once (a connection's buffer and
// the caller's data), against a sink on 127.0.0.1.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <future>
#include <string>
#include <thread>

#include "net/linux/TcpSocket.h"
#include "tests/net/NetTestUtil.h"
#include "tests/support/TcpSink.h"

using VQ::SNMP_Printing::TcpSocket;
using vqip_test::pattern;
using vqip_test::settledBytes;
using vqip_test::TcpSink;
using namespace std::chrono_literals;

namespace {

std::atomic<int> signalsSeen{0};
void countSignal(int) { signalsSeen.fetch_add(1); }

void connectTo(TcpSocket& socket, const TcpSink& sink) {
    ASSERT_EQ(socket.connect(inet_addr("127.0.0.1"), sink.port()), 0);
    ASSERT_TRUE(sink.waitForConnections(1));
}

}  // namespace

TEST(TcpSocketSend, EitherPieceMayBeEmpty) {
    const std::string first = pattern(3000, 1);
    const std::string second = pattern(5000, 2);
    const struct {
        const char* name;
        size_t firstSize, secondSize;
    } cases[] = {
        {"both", first.size(), second.size()},
        {"no first", 0, second.size()},
        {"no second", first.size(), 0},
        {"neither", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TcpSink sink;
        TcpSocket socket;
        connectTo(socket, sink);
        const std::string expected = first.substr(0, c.firstSize) + second.substr(0, c.secondSize);
        EXPECT_EQ(socket.sendAll(first.data(), c.firstSize, second.data(), c.secondSize), 0);
        EXPECT_EQ(settledBytes(sink, expected.size()), expected.size());
        EXPECT_EQ(sink.received(0), expected);
    }
}

// A blocking write that a signal interrupts returns what the kernel took so
// far, which may end inside either piece: the rest must follow from exactly
// there. A small send buffer and a slow reader keep the writes blocking.
TEST(TcpSocketSend, WritesCutShortBySignalsGoOnAtTheRightByte) {
    struct sigaction interrupt {};
    interrupt.sa_handler = countSignal;  // no SA_RESTART: a write that took nothing fails with EINTR
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGUSR1, &interrupt, &previous), 0);

    TcpSink::Options options;
    options.receiveBufferSize = 8192;
    TcpSink sink(options);
    sink.readSlowly(8192, 1ms);
    TcpSocket socket;
    connectTo(socket, sink);
    const int size = 8192;
    ASSERT_EQ(::setsockopt(socket.descriptor(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size), 0);

    const std::string first = pattern(300 * 1024, 3);
    const std::string second = pattern(700 * 1024, 4);
    signalsSeen = 0;
    std::atomic<bool> sending{true};
    const pthread_t sender = pthread_self();
    std::thread interrupter([&] {
        while (sending) {
            pthread_kill(sender, SIGUSR1);
            std::this_thread::sleep_for(2ms);
        }
    });
    const int error = socket.sendAll(first.data(), first.size(), second.data(), second.size());
    sending = false;
    interrupter.join();
    sigaction(SIGUSR1, &previous, nullptr);

    EXPECT_EQ(error, 0);
    EXPECT_GT(signalsSeen.load(), 10) << "the writes were hardly interrupted; the test proves little";
    socket.close();
    ASSERT_TRUE(sink.waitForClose(0, 20s));
    const std::string received = sink.received(0);
    EXPECT_EQ(received.size(), first.size() + second.size());
    // Not EXPECT_EQ: a megabyte of difference would bury the report.
    EXPECT_TRUE(received == first + second) << "the bytes arrived changed, lost or out of order";
}

namespace {

// A listener on 127.0.0.1 whose accept queue is full: the kernel drops every
// further connection request, as a host behind a dropping firewall does.
class DroppingListener {
public:
    DroppingListener() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = inet_addr("127.0.0.1");
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 0);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Backlog 0 holds one connection; the second makes sure it is full.
        for (int& filler : fillers_) {
            filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
        std::this_thread::sleep_for(100ms);
    }
    ~DroppingListener() {
        for (int filler : fillers_) ::close(filler);
        ::close(listener_);
    }
    uint16_t port() const { return port_; }

private:
    int listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int fillers_[2] = {-1, -1};
    uint16_t port_ = 0;
};

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

TEST(TcpSocketConnect, AHostThatDropsTheRequestEndsTheTryAtItsLimitOrAtACancel) {
    DroppingListener host;
    {
        TcpSocket socket;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(socket.connect(inet_addr("127.0.0.1"), host.port(), 1500ms), ETIMEDOUT);
        EXPECT_GE(secondsSince(start), 1.4);
        EXPECT_LT(secondsSince(start), 3.0) << "the kernel's SYN retries, not the limit, ended it";
        EXPECT_FALSE(socket.isOpen());
    }
    {
        TcpSocket socket;
        const auto start = std::chrono::steady_clock::now();
        const auto cancelAt = start + 300ms;
        EXPECT_EQ(socket.connect(inet_addr("127.0.0.1"), host.port(), 10000ms,
                                 [cancelAt] { return std::chrono::steady_clock::now() < cancelAt; }),
                  ECANCELED);
        EXPECT_LT(secondsSince(start), 1.0);
        EXPECT_FALSE(socket.isOpen());
    }
}

TEST(TcpSocketConnect, AListeningHostIsConnectedAndARefusalIsReported) {
    TcpSink sink;
    TcpSocket socket;
    EXPECT_EQ(socket.connect(inet_addr("127.0.0.1"), sink.port(), 1000ms, [] { return true; }), 0);
    ASSERT_TRUE(sink.waitForConnections(1));
    EXPECT_EQ(socket.sendAll("abc", 3), 0) << "the socket blocks again once connected";
    const uint16_t closedPort = sink.port();
    socket.close();
    sink.refuse();
    EXPECT_EQ(socket.connect(inet_addr("127.0.0.1"), closedPort), ECONNREFUSED);
}

// A job given up while the printer takes nothing shuts the connection from
// another thread: the delivery wait must end then, and sleep meanwhile.
TEST(TcpSocketDelivery, AShutdownFromAnotherThreadEndsTheWaitWithoutSpinning) {
    TcpSink::Options options;
    options.receiveBufferSize = 4096;
    TcpSink sink(options);
    sink.stopReading();
    TcpSocket socket;
    connectTo(socket, sink);
    const std::string data = pattern(64 * 1024, 5);
    (void)::send(socket.descriptor(), data.data(), data.size(), MSG_DONTWAIT | MSG_NOSIGNAL);

    std::thread abandon([&socket] {
        std::this_thread::sleep_for(1500ms);
        socket.shutdown(SHUT_RDWR);
    });
    const std::clock_t cpuBefore = std::clock();
    const auto start = std::chrono::steady_clock::now();
    auto waited = std::async(std::launch::async, [&socket] { return socket.awaitDelivery(1000ms); });
    if (waited.wait_for(10s) != std::future_status::ready) {
        ADD_FAILURE() << "the delivery wait did not end after the shutdown";
        std::_Exit(1);  // the wait would hold the test for ever
    }
    abandon.join();
    EXPECT_NE(waited.get(), 0) << "a shut connection is no delivery";
    EXPECT_LT(secondsSince(start), 3.0);
    const double cpu = static_cast<double>(std::clock() - cpuBefore) / CLOCKS_PER_SEC;
    EXPECT_LT(cpu, 0.2) << "the wait spent the processor instead of sleeping";
}
