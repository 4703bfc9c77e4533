/*
 * Sets, reads and adjusts the kernel options that decide when a silent TCP connection fails. The
 * guard builds on the rest: each update reads a transfer snapshot, judges from it whether the peer
 * still answers behind a closed window, and rewrites TCP_USER_TIMEOUT only when that verdict
 * changes. Its state describes one socket, so a guard must not be shared between connections.
 */
#include "net/linux/TcpLiveness.h"

#include <linux/sockios.h>
// The kernel's own tcp_info: glibc's copy stops before the byte counts.
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstddef>

namespace VQ {
namespace SNMP_Printing {
namespace {

int setIntOption(int fd, int level, int name, long long value) {
    const int v = static_cast<int>(value);
    return ::setsockopt(fd, level, name, &v, sizeof v) == 0 ? 0 : errno;
}

}  // namespace

int applyTcpLiveness(int fd, const TcpLivenessSettings& settings) {
    const struct {
        int level, name;
        long long value;
    } options[] = {
        {SOL_SOCKET, SO_KEEPALIVE, 1},
        {IPPROTO_TCP, TCP_KEEPIDLE, settings.keepIdle.count()},
        {IPPROTO_TCP, TCP_KEEPINTVL, settings.keepInterval.count()},
        {IPPROTO_TCP, TCP_KEEPCNT, settings.keepCount},
        {IPPROTO_TCP, TCP_USER_TIMEOUT, settings.unacknowledgedLimit.count()},
    };
    // Stops at the first failure; options set before it stay in force.
    for (const auto& option : options) {
        if (const int error = setIntOption(fd, option.level, option.name, option.value)) return error;
    }
    return 0;
}

int resetOnClose(int fd) {
    const linger immediately{1, 0};
    return ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &immediately, sizeof immediately) == 0 ? 0 : errno;
}

bool readTcpTransfer(int fd, TcpTransfer& into) {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return false;
    // tcpi_snd_wnd came with Linux 5.4; an older kernel fills less.
    if (length < offsetof(tcp_info, tcpi_snd_wnd) + sizeof info.tcpi_snd_wnd) return false;
    // Nothing is stored in `into` until this second query has succeeded too, so a failure leaves
    // no half-updated snapshot.
    int queued = 0;
    if (::ioctl(fd, SIOCOUTQ, &queued) != 0) return false;
    // The kernel counts the acknowledged SYN as one byte; it is no data.
    into.acknowledged = info.tcpi_bytes_acked > 0 ? info.tcpi_bytes_acked - 1 : 0;
    into.outstanding = queued > 0 ? static_cast<uint64_t>(queued) : 0;
    into.windowClosed = info.tcpi_snd_wnd == 0 && into.outstanding > 0;
    into.sinceLastAck = std::chrono::milliseconds(info.tcpi_last_ack_recv);
    return true;
}

namespace {
// TCP_RTO_MAX: the longest the kernel waits between two window probes.
const std::chrono::milliseconds kLongestProbeGap(120000);

}  // namespace

// Starts as not suspended, so update sets nothing until a pause is seen: applyTcpLiveness must
// already have put the same limit on the socket.
PausedPrinterGuard::PausedPrinterGuard(std::chrono::milliseconds limit) : limit_(limit) {}

bool PausedPrinterGuard::update(int fd, TcpTransfer& into, std::optional<std::chrono::milliseconds> agentSilence) {
    if (!readTcpTransfer(fd, into)) return false;
    if (limit_.count() <= 0) return true;
    // With a limit of 60000 ms and no agent heard, a closed window counts as answering until
    // 180000 ms after the last acknowledgement.
    const bool answering = into.windowClosed && (agentSilence ? agentAnswering(agentSilence, limit_)
                                                              : into.sinceLastAck < limit_ + kLongestProbeGap);
    if (answering != suspended_ &&
        setIntOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, answering ? 0 : limit_.count()) == 0) {
        // Recorded only on success, so a failed change is tried again at the next update.
        suspended_ = answering;
    }
    return true;
}

}  // namespace SNMP_Printing
}  // namespace VQ
