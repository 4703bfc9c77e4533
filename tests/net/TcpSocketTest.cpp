// The TCP socket's writes of two pieces at once (a connection's buffer and
// the caller's data), against a sink on 127.0.0.1.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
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
