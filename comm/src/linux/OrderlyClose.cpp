#include "linux/OrderlyClose.h"

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>

namespace VQ {
namespace SNMP_Printing {

int awaitOrderlyClose(int fd, std::chrono::milliseconds quietLimit) {
    using Clock = std::chrono::steady_clock;
    if (::shutdown(fd, SHUT_WR) != 0) return errno;
    Clock::time_point quietSince = Clock::now();
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, 50);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (ready > 0) {
            // Data from the printer, its end of the connection, or an error.
            char discard[4096];
            const ssize_t got = ::recv(fd, discard, sizeof discard, MSG_DONTWAIT);
            if (got == 0) return 0;
            if (got < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return errno;
            continue;
        }
        // While the printer still takes bytes it is not quiet, however slowly it reads.
        int unacknowledged = 0;
        if (::ioctl(fd, SIOCOUTQ, &unacknowledged) != 0) return errno;
        if (unacknowledged > 0) {
            quietSince = Clock::now();
        } else if (Clock::now() - quietSince >= quietLimit) {
            return 0;
        }
    }
}

int awaitAcknowledged(int fd) {
    for (;;) {
        int unacknowledged = 0;
        if (::ioctl(fd, SIOCOUTQ, &unacknowledged) != 0) return errno;
        if (unacknowledged == 0) return 0;
        // Only a failure wakes the poll early: the printer's data is not read here.
        pollfd p{fd, 0, 0};
        const int ready = ::poll(&p, 1, 20);
        if (ready < 0 && errno != EINTR) return errno;
        if (ready > 0 && (p.revents & (POLLERR | POLLHUP))) {
            int error = 0;
            socklen_t length = sizeof error;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
            return error != 0 ? error : EPIPE;
        }
    }
}

}  // namespace SNMP_Printing
}  // namespace VQ
