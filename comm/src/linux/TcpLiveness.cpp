#include "linux/TcpLiveness.h"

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
    // tcpi_bytes_acked came with Linux 4.1; an older kernel fills less.
    if (length < offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked) return false;
    int queued = 0;
    if (::ioctl(fd, SIOCOUTQ, &queued) != 0) return false;
    // The kernel counts the acknowledged SYN as one byte; it is no data.
    into.acknowledged = info.tcpi_bytes_acked > 0 ? info.tcpi_bytes_acked - 1 : 0;
    into.outstanding = queued > 0 ? static_cast<uint64_t>(queued) : 0;
    return true;
}

}  // namespace SNMP_Printing
}  // namespace VQ
