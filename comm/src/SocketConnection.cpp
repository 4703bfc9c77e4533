/*
 * Carries print data over a blocking TCP connection, gathering small writes in a buffer before
 * they reach the socket. send fills the buffer; once a block does not fit, the held bytes and then
 * the block go out through sendAll, while flush, close and confirmDelivery push out what remains.
 * A reader-writer lock guards the descriptor: transfers share it, connect and close take it alone.
 * Where the buffer's lock and the socket lock are both needed, the buffer's comes first, and new
 * code must keep that order.
 */
#include "SocketConnection.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "ScopedLock.h"
#include "SocketConnectionDataBuffer.h"
#include "SocketGuard.h"
#include "ThreadSafeException.h"
#include "linux/OrderlyClose.h"
#include "linux/SocketSupport.h"

namespace VQ {
namespace SNMP_Printing {
namespace {

const char* const kNullBuffer = "Non-zero buffer size, with a NULL buffer!";
const char* const kSendFailed = "Error detected while trying to send data!";
const char* const kReadFailed = "Error detected while trying to read data!";
const char* const kNotDelivered = "The printer did not take all data!";


// A blocking connect that a signal interrupted goes on in the background;
// wait for it to finish and take its outcome.
bool finishInterruptedConnect(int fd) {
    pollfd p{fd, POLLOUT, 0};
    int rc;
    do {
        // Waits without a time limit; writability only says that the attempt has ended, and
        // SO_ERROR then tells whether it succeeded.
        rc = ::poll(&p, 1, -1);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) return false;
    int error = 0;
    socklen_t length = sizeof error;
    return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

}  // namespace

SocketConnection::SocketConnection() = default;

// The qualified name makes plain that this class's own close runs, as virtual calls in a
// destructor do not reach derived classes. Held bytes are still flushed.
SocketConnection::~SocketConnection() { SocketConnection::close(false); }

bool SocketConnection::isConnected() const {
    ScopedLock guard(&socketLock, &RWMutexRsrcMgr::RdLock, &RWMutexRsrcMgr::Unlock);
    return socketFd != -1;
}

int SocketConnection::openSocket(const std::string& host, int32_t port) {
    SocketGuard sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
    if (sock.get() < 0) throw HostNotAvailableException(host);
    const int one = 1;
    setsockopt(sock.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);

    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    // Port 0 lets the kernel choose a free local port.
    local.sin_port = 0;
    if (::bind(sock.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        throw HostNotAvailableException(host);

    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<uint16_t>(port));
    if (!lookUpIPv4Host(host, remote.sin_addr.s_addr)) throw HostNotAvailableException(host);

    if (::connect(sock.get(), reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0 &&
        !(errno == EINTR && finishInterruptedConnect(sock.get())))
        throw HostNotAvailableException(host);
    // Linux has no per-socket switch against SIGPIPE: every send passes MSG_NOSIGNAL.
    return sock.release();
}

int SocketConnection::descriptor() const {
    ScopedLock guard(&socketLock, &RWMutexRsrcMgr::RdLock, &RWMutexRsrcMgr::Unlock);
    return socketFd;
}

void SocketConnection::connect(const std::string& host, int32_t port) {
    ScopedLock guard(&socketLock, &RWMutexRsrcMgr::WrLock, &RWMutexRsrcMgr::Unlock);
    // An open connection is kept as it is, even if another host or port is asked for.
    if (socketFd >= 0) return;
    if (!isReachableByAddress(host) && !isReachableByName(host)) throw HostNotAvailableException(host);
    // Assigned only on success: when openSocket throws, the descriptor stays -1 and the object
    // counts as unconnected.
    socketFd = openSocket(host, port);
    // Bytes that an earlier close could not write are still in the old buffer and must not reach
    // the new connection.
    dataBuffer.reset();
    getDataBuffer();
}

// False means there is nothing to do: a size of 0 is accepted even with a null pointer, but only
// while connected.
bool SocketConnection::acceptsSend(const void* data, uint32_t size) const {
    if (!isConnected()) throw NoConnectionException();
    if (data == nullptr && size != 0) throw BadArgumentsException(kNullBuffer);
    return size != 0;
}

void SocketConnection::send(const void* data, uint32_t size) {
    if (!acceptsSend(data, size)) return;
    IDataBuffer* buffer = getDataBuffer();
    ScopedLock guard(buffer, &IDataBuffer::lock, &IDataBuffer::unlock);
    // The append without data tests whether the block fits. The buffer's lock is held across both
    // calls, so the answer still holds for the second.
    if (buffer->append(nullptr, size) == size) {
        buffer->append(data, size);
        return;
    }
    const uint32_t held = buffer->getSize();
    // Held bytes are older and must go out first; the new block then skips the buffer. With 100
    // bytes held and a block that does not fit, the socket gets the 100, then the block.
    if (held > 0) {
        sendAll(buffer->getData(), held);
        buffer->consume(held);
    }
    sendAll(data, size);
}

void SocketConnection::sendAll(const void* data, uint32_t size) {
    ScopedLock guard(&socketLock, &RWMutexRsrcMgr::RdLock, &RWMutexRsrcMgr::Unlock);
    if (socketFd < 0) throw NoConnectionException();
    const unsigned char* next = static_cast<const unsigned char*>(data);
    while (size != 0) {
        const ssize_t written = ::send(socketFd, next, size, MSG_NOSIGNAL);
        if (written >= 0) {
            // The kernel may take only part: of 1000 bytes with 600 written, the loop goes on with
            // the last 400.
            next += written;
            size -= static_cast<uint32_t>(written);
            continue;
        }
        // Saved at once, because getsockopt below may overwrite errno.
        const int sendError = errno;
        if (sendError == EINTR) continue;
        // Linux hands a pending socket error to the failing call and clears it,
        // so the call's own error number counts as well.
        int pending = 0;
        socklen_t length = sizeof pending;
        getsockopt(socketFd, SOL_SOCKET, SO_ERROR, &pending, &length);
        // A pending error other than EPIPE takes precedence: with ECONNRESET pending, even a call
        // that failed with EPIPE ends in the general send error.
        if (pending == EPIPE || (pending == 0 && sendError == EPIPE)) throw NoConnectionException();
        throw ThreadSafeException(kSendFailed);
    }
}

void SocketConnection::receive(void* buffer, int32_t* size) {
    if (!isConnected()) throw NoConnectionException();
    if (size == nullptr) throw BadArgumentsException(kNullBuffer);
    if (buffer == nullptr && *size != 0) throw BadArgumentsException(kNullBuffer);
    if (*size <= 0) {
        *size = 0;
        return;
    }
    // The connection may have been closed since the check above; recv then fails on descriptor -1
    // and the read error is raised.
    ScopedLock guard(&socketLock, &RWMutexRsrcMgr::RdLock, &RWMutexRsrcMgr::Unlock);
    ssize_t got;
    do {
        // Blocks until something arrives and may deliver less than asked for; 0 means that the
        // peer has ended its side.
        got = ::recv(socketFd, buffer, static_cast<size_t>(*size), 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        *size = 0;
        throw ThreadSafeException(kReadFailed);
    }
    *size = static_cast<int32_t>(got);
}

void SocketConnection::flush() {
    if (!isConnected()) throw NoConnectionException();
    IDataBuffer* buffer = getDataBuffer();
    ScopedLock guard(buffer, &IDataBuffer::lock, &IDataBuffer::unlock);
    const uint32_t held = buffer->getSize();
    if (held > 0) {
        sendAll(buffer->getData(), held);
        // Consumed only after sendAll returned, so an exception leaves the buffer as it was.
        buffer->consume(held);
    }
}

void SocketConnection::shutdown(int32_t how) {
    try {
        // The shared lock lets this run while another thread is blocked in recv or send under the
        // same lock.
        ScopedLock guard(&socketLock, &RWMutexRsrcMgr::RdLock, &RWMutexRsrcMgr::Unlock);
        if (socketFd >= 0) ::shutdown(socketFd, how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : SHUT_RDWR);
    } catch (...) {
        // shutdown never raises; a lock that fails leaves the socket as it was.
    }
}

void SocketConnection::close(bool discardPending) {
    try {
        if (!discardPending) {
            try {
                flush();
            } catch (...) {
                // Closing goes on; whatever could not be written stays in the buffer.
            }
        }
        // Wakes threads blocked on the socket so that they give up their shared locks; without it,
        // the exclusive lock below could wait for them indefinitely.
        shutdown(2);
        ScopedLock guard(&socketLock, &RWMutexRsrcMgr::WrLock, &RWMutexRsrcMgr::Unlock);
        if (socketFd >= 0) {
            ::close(socketFd);
            socketFd = -1;
        }
    } catch (...) {
        // close never raises.
    }
}

void SocketConnection::confirmDelivery() {
    flush();
    // Held for the whole wait, so the descriptor cannot be closed and reused meanwhile.
    ScopedLock guard(&socketLock, &RWMutexRsrcMgr::RdLock, &RWMutexRsrcMgr::Unlock);
    if (socketFd < 0) throw NoConnectionException();
    const int error = awaitOrderlyClose(socketFd, deliveryQuietLimit);
    if (error != 0) {
        // The exception has a fixed text; errno carries the cause to the caller.
        errno = error;
        throw ThreadSafeException(kNotDelivered);
    }
}

IDataBuffer* SocketConnection::getDataBuffer() {
    // Takes no lock of its own. connect creates the buffer under the exclusive lock, so send and
    // flush, which require a connection, find it in place.
    if (!dataBuffer) dataBuffer.reset(new SocketConnectionDataBuffer(kBufferCapacity));
    return dataBuffer.get();
}

}  // namespace SNMP_Printing
}  // namespace VQ
