#include "net/linux/TcpSocket.h"

#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <optional>

namespace VQ {
namespace SNMP_Printing {
namespace {

// How often awaitDelivery and awaitAcknowledged look at the acknowledged
// count, which no poll reports.
const int kAcknowledgeCheckMs = 20;
// Reads of back-channel data per look, so a printer that sends faster than
// it is read still lets the deadline be checked.
const int kDrainReadsPerLook = 16;

// poll, finished after a signal (with the full timeout again, which only
// lengthens a wait that is looked at again anyway).
int pollOnce(pollfd* p, int timeoutMs) {
    int ready;
    do {
        ready = ::poll(p, p == nullptr ? 0 : 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    return ready < 0 ? errno : 0;
}

int pendingSocketError(int fd) {
    int pending = 0;
    socklen_t length = sizeof pending;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &length) != 0) return errno;
    return pending;
}

// Waits for the connect under way on `fd` to end; its outcome, ETIMEDOUT once
// `limit` has passed, or ECANCELED once keepGoing says so.
int awaitConnected(int fd, std::chrono::milliseconds limit, const std::function<bool()>& keepGoing) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + limit;
    for (;;) {
        if (keepGoing && !keepGoing()) return ECANCELED;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return ETIMEDOUT;
        pollfd p{fd, POLLOUT, 0};
        const int waitMs = static_cast<int>(keepGoing ? std::min<long long>(left.count(), TcpSocket::kConnectLookMs)
                                                       : left.count());
        const int ready = ::poll(&p, 1, waitMs);
        if (ready < 0 && errno != EINTR) return errno;
        if (ready > 0) return pendingSocketError(fd);
    }
}

// sendfile hands a connection's failure (a reset, the response limit) to the
// call it happens in, and drops it when that call had already sent bytes:
// the next call only says EPIPE. A closed connection that had to
// retransmit or probe died of a timeout, any other of a reset.
int causeOfBrokenPipe(int fd) {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 || info.tcpi_state != TCP_CLOSE) return EPIPE;
    return info.tcpi_retransmits > 0 || info.tcpi_probes > 0 || info.tcpi_backoff > 0 ? ETIMEDOUT : ECONNRESET;
}

}  // namespace

int TcpSocket::connect(uint32_t networkOrderAddress, uint16_t port, std::chrono::milliseconds limit,
                       const std::function<bool()>& keepGoing) {
    close();
    FileDescriptor sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
    if (!sock.valid()) return errno;
    const int one = 1;
    (void)::setsockopt(sock.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);

    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = 0;
    if (::bind(sock.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return errno;

    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    remote.sin_addr.s_addr = networkOrderAddress;
    // Non-blocking, so the wait has a limit of its own and a cancel is seen.
    const int flags = ::fcntl(sock.get(), F_GETFL);
    if (flags < 0 || ::fcntl(sock.get(), F_SETFL, flags | O_NONBLOCK) != 0) return errno;
    if (::connect(sock.get(), reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0) {
        if (errno != EINPROGRESS && errno != EINTR) return errno;
        if (const int error = awaitConnected(sock.get(), limit, keepGoing)) return error;
    }
    if (::fcntl(sock.get(), F_SETFL, flags) != 0) return errno;
    // Linux has no per-socket switch against SIGPIPE: every send passes MSG_NOSIGNAL.
    fd_ = std::move(sock);
    return 0;
}

int TcpSocket::failure(int callError) const {
    const int pending = pendingSocketError(fd_.get());
    return pending != 0 ? pending : callError;
}

int TcpSocket::sendAll(const void* data, size_t size, const std::function<bool()>& keepGoing) const {
    iovec piece{const_cast<void*>(data), size};
    return sendPieces(&piece, 1, keepGoing);
}

int TcpSocket::sendAll(const void* first, size_t firstSize, const void* second, size_t secondSize) const {
    iovec pieces[2] = {{const_cast<void*>(first), firstSize}, {const_cast<void*>(second), secondSize}};
    return sendPieces(pieces, 2, {});
}

int TcpSocket::sendPieces(iovec* pieces, int count, const std::function<bool()>& keepGoing) const {
    const bool interruptible = static_cast<bool>(keepGoing);
    for (;;) {
        while (count > 0 && pieces->iov_len == 0) {
            ++pieces;
            --count;
        }
        if (count == 0) return 0;
        if (interruptible && !keepGoing()) return ECANCELED;
        msghdr message{};
        message.msg_iov = pieces;
        message.msg_iovlen = static_cast<size_t>(count);
        const ssize_t written = ::sendmsg(fd_.get(), &message, MSG_NOSIGNAL | (interruptible ? MSG_DONTWAIT : 0));
        if (written >= 0) {
            size_t taken = static_cast<size_t>(written);
            for (; count > 0 && taken >= pieces->iov_len; ++pieces, --count) taken -= pieces->iov_len;
            if (count > 0) {
                pieces->iov_base = static_cast<unsigned char*>(pieces->iov_base) + taken;
                pieces->iov_len -= taken;
            }
            continue;
        }
        const int error = errno;
        if (error == EINTR) continue;
        if (error == EAGAIN || error == EWOULDBLOCK) {
            pollfd p{fd_.get(), POLLOUT, 0};
            if (const int pollError = pollOnce(&p, kWritableWaitMs)) return pollError;
            continue;
        }
        return failure(error);
    }
}

int TcpSocket::sendFile(const void* head, size_t headSize, int fd, size_t count) const {
    const unsigned char* rest = static_cast<const unsigned char*>(head);
    // MSG_MORE only with file data to follow: it would otherwise hold the head back.
    const int more = count > 0 ? MSG_MORE : 0;
    while (headSize > 0) {
        const ssize_t written = ::send(fd_.get(), rest, headSize, MSG_NOSIGNAL | more);
        if (written < 0) {
            if (errno == EINTR) continue;
            return failure(errno);
        }
        rest += written;
        headSize -= static_cast<size_t>(written);
    }
    while (count > 0) {
        const ssize_t sent = ::sendfile(fd_.get(), fd, nullptr, count);
        if (sent < 0) {
            if (errno == EINTR) continue;
            const int error = failure(errno);
            return error == EPIPE ? causeOfBrokenPipe(fd_.get()) : error;
        }
        if (sent == 0) return EIO;
        count -= static_cast<size_t>(sent);
    }
    return 0;
}

int TcpSocket::receive(void* buffer, size_t* size) const {
    ssize_t got;
    do {
        got = ::recv(fd_.get(), buffer, *size, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        *size = 0;
        return errno;
    }
    *size = static_cast<size_t>(got);
    return 0;
}

int TcpSocket::shutdown(int how) const { return ::shutdown(fd_.get(), how) == 0 ? 0 : errno; }

int TcpSocket::drainReceived(bool* ended) const {
    // After the end of stream a read returns 0 even once the printer has
    // reset; only the pending error tells.
    if (*ended) return pendingSocketError(fd_.get());
    char discard[4096];
    for (int reads = 0; reads < kDrainReadsPerLook; ++reads) {
        const ssize_t got = ::recv(fd_.get(), discard, sizeof discard, MSG_DONTWAIT);
        if (got == 0) {
            *ended = true;
            return pendingSocketError(fd_.get());
        }
        if (got > 0) {
            if (received_) received_(discard, static_cast<size_t>(got));
            continue;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return errno;
    }
    return 0;
}

int TcpSocket::passReceived() const {
    bool ended = false;
    return drainReceived(&ended);
}

int TcpSocket::unacknowledgedBytes(int* count) const {
    // Bytes not yet sent plus bytes sent but not acknowledged, the end of the
    // stream included once it is queued.
    return ::ioctl(fd_.get(), SIOCOUTQ, count) == 0 ? 0 : errno;
}

int TcpSocket::awaitAcknowledged() const {
    for (;;) {
        int unacknowledged = 0;
        if (const int error = unacknowledgedBytes(&unacknowledged)) return error;
        if (unacknowledged == 0) return 0;
        // Only a failure wakes the poll early: the printer's data is left unread.
        pollfd p{fd_.get(), 0, 0};
        const int ready = ::poll(&p, 1, kAcknowledgeCheckMs);
        if (ready < 0 && errno != EINTR) return errno;
        if (ready > 0 && (p.revents & (POLLERR | POLLHUP))) {
            const int error = failure(0);
            return error != 0 ? error : EPIPE;
        }
    }
}

int TcpSocket::awaitDelivery(std::chrono::milliseconds grace) const {
    using Clock = std::chrono::steady_clock;
    bool printerEnded = false;
    bool printerEndedFirst = false;  // before this side ended: it says nothing about the job
    bool endSent = false;
    std::optional<Clock::time_point> acknowledgedAt;
    for (;;) {
        const bool endedBefore = printerEnded;
        if (const int error = drainReceived(&printerEnded)) return error;
        if (printerEnded && !endedBefore && !endSent) printerEndedFirst = true;

        int unacknowledged = 0;
        if (const int error = unacknowledgedBytes(&unacknowledged)) return error;
        const Clock::time_point now = Clock::now();
        if (unacknowledged == 0) {
            if (!endSent && !printerEndedFirst) {
                if (::shutdown(fd_.get(), SHUT_WR) != 0) return failure(errno);
                endSent = true;
                continue;
            }
            if (!acknowledgedAt) acknowledgedAt = now;
            if (printerEnded && !printerEndedFirst) return 0;
            if (now - *acknowledgedAt >= grace) return 0;
        }

        int waitMs = kAcknowledgeCheckMs;
        if (acknowledgedAt) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(grace - (now - *acknowledgedAt));
            waitMs = static_cast<int>(left.count());
        }
        if (printerEnded && endSent) {
            // Both ends are down: poll would report a hang-up at once. Sleep.
            if (const int error = pollOnce(nullptr, waitMs)) return error;
            continue;
        }
        // Before the printer's end: its data, its end or a reset wakes the
        // wait. After it only a reset does (the end stays readable for ever).
        pollfd p{fd_.get(), static_cast<short>(printerEnded ? 0 : POLLIN), 0};
        if (const int error = pollOnce(&p, waitMs)) return error;
        // Both directions down before this side sent its end: the connection
        // was shut under the wait (a job given up), and poll would report the
        // hang-up at once for ever.
        if ((p.revents & (POLLHUP | POLLERR)) && !endSent) {
            const int error = failure(0);
            return error != 0 ? error : EPIPE;
        }
    }
}

}  // namespace SNMP_Printing
}  // namespace VQ
