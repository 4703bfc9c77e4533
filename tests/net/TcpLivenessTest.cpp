/*
 * Checks the TCP liveness helpers against a sink on the local host: the socket options they set,
 * the byte counts they read back, and the guard that keeps a paused peer's connection open.
 * Options are read straight from the kernel, so the helpers are not judged by their own report.
 * Byte counts are polled, since acknowledgements arrive some time after a send returns. The tests
 * that need a stalled peer give the sink a small receive buffer, stop its reading and then send
 * without blocking until the kernel takes no more.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "foundation/FileDescriptor.h"
#include "net/linux/TcpLiveness.h"
#include "tests/net/NetTestUtil.h"
#include "tests/support/TcpSink.h"

using namespace std::chrono_literals;
using VQ::SNMP_Printing::applyTcpLiveness;
using VQ::SNMP_Printing::FileDescriptor;
using VQ::SNMP_Printing::readTcpTransfer;
using VQ::SNMP_Printing::TcpLivenessSettings;
using VQ::SNMP_Printing::TcpTransfer;

namespace {

// A failed connect returns an invalid descriptor, so the callers assert valid() before they use
// the result.
FileDescriptor connectTo(const vqip_test::TcpSink& sink) {
    FileDescriptor fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(sink.port());
    inet_pton(AF_INET, sink.address().c_str(), &to.sin_addr);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) fd.reset();
    return fd;
}

int intOption(int fd, int level, int name) {
    // Stays -1 when getsockopt fails, a value that none of the expectations below accepts.
    int value = -1;
    socklen_t length = sizeof value;
    getsockopt(fd, level, name, &value, &length);
    return value;
}

// The transfer state once `done` holds for it, or the last one read after two seconds.
template <class Pred>
TcpTransfer settle(int fd, Pred done) {
    TcpTransfer t;
    for (int i = 0; i < 200; ++i) {
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which only a void
        // function allows. A failed read is recorded and the polling goes on.
        EXPECT_TRUE(readTcpTransfer(fd, t));
        if (done(t)) break;
        std::this_thread::sleep_for(10ms);
    }
    return t;
}

}  // namespace

TEST(TcpLiveness, SetsKeepaliveAndTheUnacknowledgedLimitOnTheSocket) {
    vqip_test::TcpSink sink;
    FileDescriptor fd = connectTo(sink);
    ASSERT_TRUE(fd.valid());
    TcpLivenessSettings settings;
    // Four different numbers, so an option written with another's setting shows up. The two
    // keepalive times read back in whole seconds, the unacknowledged limit in milliseconds.
    settings.keepIdle = 7s;
    settings.keepInterval = 3s;
    settings.keepCount = 4;
    settings.unacknowledgedLimit = 42000ms;
    ASSERT_EQ(applyTcpLiveness(fd.get(), settings), 0);
    EXPECT_EQ(intOption(fd.get(), SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(intOption(fd.get(), IPPROTO_TCP, TCP_KEEPIDLE), 7);
    EXPECT_EQ(intOption(fd.get(), IPPROTO_TCP, TCP_KEEPINTVL), 3);
    EXPECT_EQ(intOption(fd.get(), IPPROTO_TCP, TCP_KEEPCNT), 4);
    EXPECT_EQ(intOption(fd.get(), IPPROTO_TCP, TCP_USER_TIMEOUT), 42000);

    ASSERT_EQ(VQ::SNMP_Printing::resetOnClose(fd.get()), 0);
    // Linger switched on with a time of zero makes close discard unsent data and send a reset
    // instead of the ordinary FIN.
    linger set{};
    socklen_t length = sizeof set;
    ASSERT_EQ(getsockopt(fd.get(), SOL_SOCKET, SO_LINGER, &set, &length), 0);
    EXPECT_EQ((std::pair<int, int>{set.l_onoff, set.l_linger}), (std::pair<int, int>{1, 0})) << "close resets";
}

TEST(TcpLiveness, AFailureNamesItsCause) {
    // -1 is no open descriptor. The result is the error number itself, not -1 with the cause left
    // in errno.
    EXPECT_EQ(applyTcpLiveness(-1, TcpLivenessSettings{}), EBADF);
    FileDescriptor udp(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    // Keepalive is a socket option any socket takes; the TCP ones are refused.
    EXPECT_NE(applyTcpLiveness(udp.get(), TcpLivenessSettings{}), 0);
    TcpTransfer t;
    EXPECT_FALSE(readTcpTransfer(udp.get(), t));
}

TEST(TcpLiveness, TheTransferShowsWhatThePeerTookAndWhatWaits) {
    vqip_test::TcpSink::Options options;
    // A small receive buffer makes the peer's window close after little data, so the stall below
    // comes quickly.
    options.receiveBufferSize = 4096;
    vqip_test::TcpSink sink(options);
    FileDescriptor fd = connectTo(sink);
    ASSERT_TRUE(fd.valid());

    const std::string data = vqip_test::pattern(5000);
    ASSERT_EQ(::send(fd.get(), data.data(), data.size(), MSG_NOSIGNAL), 5000);
    ASSERT_TRUE(sink.waitForBytes(5000));
    // The sink may have read the bytes before the last acknowledgement is back at the sender,
    // hence the polling.
    TcpTransfer t = settle(fd.get(), [](const TcpTransfer& s) { return s.outstanding == 0; });
    EXPECT_EQ(t.acknowledged, 5000u);
    EXPECT_EQ(t.outstanding, 0u);

    // A peer that stops reading: its window closes and the rest waits in our queue.
    sink.stopReading();
    const std::string more = vqip_test::pattern(64 * 1024, 2);
    size_t queued = 0;
    for (int i = 0; i < 200; ++i) {
        // MSG_DONTWAIT turns a full send queue into a negative result instead of a blocked test. A
        // call may take only part of the block, so the returned counts are summed and not the
        // block sizes.
        const ssize_t n = ::send(fd.get(), more.data(), more.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) break;
        queued += static_cast<size_t>(n);
    }
    ASSERT_GT(queued, 0u);
    // Once the peer's buffer is full nothing more is acknowledged.
    TcpTransfer stalled;
    TcpTransfer later;
    // Two equal counts 100 ms apart pass for a stall. The peer may still acknowledge a little at
    // first, so up to 50 pairs are tried.
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(readTcpTransfer(fd.get(), stalled));
        std::this_thread::sleep_for(100ms);
        ASSERT_TRUE(readTcpTransfer(fd.get(), later));
        if (later.acknowledged == stalled.acknowledged) break;
    }
    EXPECT_EQ(later.acknowledged, stalled.acknowledged) << "a closed window takes nothing";
    // Each byte the kernel accepted is either acknowledged or outstanding. The counts run from the
    // start of the connection, so the first 5000 belong in the sum although they were acknowledged
    // before the stall.
    EXPECT_EQ(later.acknowledged + later.outstanding, 5000 + queued);
    EXPECT_GT(later.outstanding, 0u);
    EXPECT_LT(later.acknowledged, 5000 + queued);

    sink.readNormally();
    ASSERT_TRUE(sink.waitForBytes(5000 + queued));
    t = settle(fd.get(), [](const TcpTransfer& s) { return s.outstanding == 0; });
    EXPECT_EQ(t.acknowledged, 5000 + queued);
}

namespace {

// Fills the connection to a peer that stopped reading until the peer's window is closed.
void fillUntilWindowCloses(int fd) {
    const std::string block(64 * 1024, 'x');
    for (int i = 0; i < 400; ++i) {
        // A refused send means that the queue is full, not that the window is closed, so the loop
        // waits briefly and looks at the transfer state. After 400 rounds it returns without a
        // word; the caller checks windowClosed itself.
        if (::send(fd, block.data(), block.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) std::this_thread::sleep_for(10ms);
        TcpTransfer t;
        if (readTcpTransfer(fd, t) && t.windowClosed) return;
    }
}

// Reading SO_ERROR also clears it, so a second call no longer shows the same failure.
int pendingError(int fd) { return intOption(fd, SOL_SOCKET, SO_ERROR); }

}  // namespace

// A paused printer answers its window probes; the kernel still ends the
// connection once TCP_USER_TIMEOUT has passed, unless the guard lifts it.
TEST(TcpLiveness, APausedPrinterOutlastsTheLimitOnlyWithTheGuard) {
    vqip_test::TcpSink::Options options;
    options.receiveBufferSize = 4096;
    vqip_test::TcpSink sink(options);
    // Stopped before either client connects, so neither connection is drained while it fills.
    sink.stopReading();
    TcpLivenessSettings settings;
    settings.unacknowledgedLimit = 400ms;
    FileDescriptor guarded = connectTo(sink);
    FileDescriptor bare = connectTo(sink);
    ASSERT_TRUE(guarded.valid() && bare.valid());
    ASSERT_EQ(applyTcpLiveness(guarded.get(), settings), 0);
    ASSERT_EQ(applyTcpLiveness(bare.get(), settings), 0);
    fillUntilWindowCloses(guarded.get());
    fillUntilWindowCloses(bare.get());

    VQ::SNMP_Printing::PausedPrinterGuard guard(settings.unacknowledgedLimit);
    TcpTransfer t;
    // 30 updates 100 ms apart take about 3 s, over seven times the 400 ms limit, so a limit still
    // in force has ample time to expire.
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(guard.update(guarded.get(), t));
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(t.windowClosed);
    EXPECT_EQ(pendingError(guarded.get()), 0) << "the paused printer's connection lives";
    EXPECT_EQ(intOption(guarded.get(), IPPROTO_TCP, TCP_USER_TIMEOUT), 0) << "lifted while it answers";
    TcpTransfer bareTransfer;
    // The connection counts as alive only if its state can be read, no error is pending and a
    // further byte is refused with EAGAIN, as a full queue does. An ended connection fails one of
    // these.
    const bool stillThere = readTcpTransfer(bare.get(), bareTransfer) && pendingError(bare.get()) == 0 &&
                            ::send(bare.get(), "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno == EAGAIN;
    EXPECT_FALSE(stillThere) << "without the guard the kernel ends it after the limit";

    // Taking data again restores the limit.
    sink.readNormally();
    // The limit comes back through update(), so the guard must go on being called after the peer
    // resumes. 50 rounds of 20 ms allow it about a second.
    for (int i = 0; i < 50 && intOption(guarded.get(), IPPROTO_TCP, TCP_USER_TIMEOUT) == 0; ++i) {
        guard.update(guarded.get(), t);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(intOption(guarded.get(), IPPROTO_TCP, TCP_USER_TIMEOUT), 400);
}
