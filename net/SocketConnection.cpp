/*
 * Carries a job's bytes over one TCP socket, gathering small sends in a data buffer and writing
 * them out when the next one does not fit or on flush(). Two locks are involved: the buffer's own,
 * and socketLock, whose write side covers opening, closing and changing the sink while transfers
 * share the read side. send() and flush() take the buffer's lock first and socketLock inside it,
 * so new code must keep that order. Socket errors come back as numbers and are raised here as
 * exceptions, except in shutdown(), close() and passReceived(), which swallow them.
 */
#include "net/SocketConnection.h"

#include <sys/socket.h>

#include <cerrno>
#include <exception>
#include <utility>

#include "foundation/FailureLog.h"
#include "foundation/ScopedLock.h"
#include "net/SocketConnectionDataBuffer.h"
#include "foundation/ThreadSafeException.h"
#include "net/linux/SocketSupport.h"

namespace VQ {
namespace SNMP_Printing {
namespace {

const char* const kNullBuffer = "Non-zero buffer size, with a NULL buffer!";
const char* const kSendFailed = "Error detected while trying to send data!";
const char* const kReadFailed = "Error detected while trying to read data!";
const char* const kNotDelivered = "The printer did not take all data!";

}  // namespace

SocketConnection::SocketConnection() = default;

SocketConnection::~SocketConnection() { SocketConnection::close(false); }

// Tells only whether the socket is open here; a printer that has gone away shows up in a later
// transfer.
bool SocketConnection::isConnected() const {
    ScopedLock guard(&socketLock, &RWMutexRsrcMgr::RdLock, &RWMutexRsrcMgr::Unlock);
    return socket.isOpen();
}

int SocketConnection::descriptor() const {
    ScopedLock guard(&socketLock, &RWMutexRsrcMgr::RdLock, &RWMutexRsrcMgr::Unlock);
    return socket.descriptor();
}

void SocketConnection::connect(const std::string& host, int32_t port) {
    ScopedLock guard(&socketLock, &RWMutexRsrcMgr::WrLock, &RWMutexRsrcMgr::Unlock);
    // An open connection is kept as it is, even when another host or port is asked for; close()
    // has to come first.
    if (socket.isOpen()) return;
    // A name that does not resolve has no system cause; once it resolves,
    // the route check fails only when the system has no route to it.
    uint32_t address = 0;
    if (!lookUpIPv4Host(host, address)) throw HostNotAvailableException(host);
    if (!hasRouteTo(address)) throw HostNotAvailableException(host, ENETUNREACH);
    if (const int error = socket.connect(address, static_cast<uint16_t>(port), TcpSocket::kConnectLimit, connectCheck))
        throw HostNotAvailableException(host, error);
    // Bytes that a failed flush left from an earlier connection must not reach the new one, so the
    // buffer starts afresh.
    dataBuffer.reset();
    getDataBuffer();
}

bool SocketConnection::acceptsSend(const void* data, uint32_t size) const {
    if (!isConnected()) throw NoConnectionException();
    if (data == nullptr && size != 0) throw BadArgumentsException(kNullBuffer);
    return size != 0;
}

// Appending a null source is a dry run that tells whether all of the data fits, so a send is never
// split between buffer and socket. With 1000 bytes held and 500 more that do not fit, one
// sendAll() writes the 1000 and then the 500, and consume(1000) empties the buffer. If the write
// raises, the held bytes stay.
void SocketConnection::send(const void* data, uint32_t size) {
    if (!acceptsSend(data, size)) return;
    IDataBuffer* buffer = getDataBuffer();
    ScopedLock guard(buffer, &IDataBuffer::lock, &IDataBuffer::unlock);
    if (buffer->append(nullptr, size) == size) {
        buffer->append(data, size);
        return;
    }
    const uint32_t held = buffer->getSize();
    sendAll(buffer->getData(), held, data, size);
    buffer->consume(held);
}

// Goes straight to the socket, past the data buffer: bytes still held there would go out after
// these, so call flush() first when the order matters.
void SocketConnection::sendAll(const void* data, uint32_t size) { sendAll(data, size, nullptr, 0); }

void SocketConnection::sendAll(const void* first, uint32_t firstSize, const void* second, uint32_t secondSize) {
    ScopedLock guard(&socketLock, &RWMutexRsrcMgr::RdLock, &RWMutexRsrcMgr::Unlock);
    if (!socket.isOpen()) throw NoConnectionException();
    const int error = socket.sendAll(first, firstSize, second, secondSize);
    // A printer that has gone away leaves no connection to write to.
    if (error == EPIPE) throw NoConnectionException(NoConnectionException::kNoActiveConnection, error);
    if (error != 0) throw ThreadSafeException(kSendFailed, error);
}

// Like sendAll(), this bypasses the data buffer; `head` is handed to the socket together with
// `count` bytes from `fd`.
void SocketConnection::sendAllFromFile(const void* head, uint32_t headSize, int fd, uint32_t count) {
    ScopedLock guard(&socketLock, &RWMutexRsrcMgr::RdLock, &RWMutexRsrcMgr::Unlock);
    if (!socket.isOpen()) throw NoConnectionException();
    const int error = socket.sendFile(head, headSize, fd, count);
    if (error == EPIPE) throw NoConnectionException(NoConnectionException::kNoActiveConnection, error);
    if (error != 0) throw ThreadSafeException(kSendFailed, error);
}

// `size` holds the buffer's room on entry and the bytes received on return, and is updated even
// when the read then raises. A room of 0 reads nothing.
void SocketConnection::receive(void* buffer, int32_t* size) {
    if (!isConnected()) throw NoConnectionException();
    if (size == nullptr) throw BadArgumentsException(kNullBuffer);
    if (buffer == nullptr && *size != 0) throw BadArgumentsException(kNullBuffer);
    if (*size <= 0) {
        *size = 0;
        return;
    }
    ScopedLock guard(&socketLock, &RWMutexRsrcMgr::RdLock, &RWMutexRsrcMgr::Unlock);
    size_t got = static_cast<size_t>(*size);
    const int error = socket.receive(buffer, &got);
    *size = static_cast<int32_t>(got);
    if (error != 0) throw ThreadSafeException(kReadFailed, error);
}

void SocketConnection::flush() {
    if (!isConnected()) throw NoConnectionException();
    IDataBuffer* buffer = getDataBuffer();
    ScopedLock guard(buffer, &IDataBuffer::lock, &IDataBuffer::unlock);
    const uint32_t held = buffer->getSize();
    if (held > 0) {
        sendAll(buffer->getData(), held);
        // Reached only when the whole write succeeded; after a failure the bytes stay held.
        buffer->consume(held);
    }
}

void SocketConnection::shutdown(int32_t how) {
    try {
        ScopedLock guard(&socketLock, &RWMutexRsrcMgr::RdLock, &RWMutexRsrcMgr::Unlock);
        if (socket.isOpen()) (void)socket.shutdown(how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : SHUT_RDWR);
    } catch (const std::exception&) {
        // shutdown never raises; a lock that fails leaves the socket as it was.
        FailureLog::dropped("The connection cannot be shut down");
    }
}

// Pending data is flushed unless the caller discards it. This must happen before the write lock
// below is taken, because flush() needs the read side of the same lock.
void SocketConnection::close(bool discardPending) {
    try {
        if (!discardPending) {
            try {
                flush();
            } catch (const std::exception&) {
                // Closing goes on; whatever could not be written stays in the
                // buffer, and the job has already failed for it (or was given up).
            }
        }
        // Threads blocked in a transfer hold the read side, and the write lock would wait for
        // them. Shutting down both directions first makes their calls end.
        shutdown(2);
        ScopedLock guard(&socketLock, &RWMutexRsrcMgr::WrLock, &RWMutexRsrcMgr::Unlock);
        socket.close();
    } catch (const std::exception&) {
        // close never raises.
    }
}

// The held bytes must be on the socket before the wait, or it would confirm a delivery that lacks
// them. flush() has released its locks by the time the read lock is taken here.
void SocketConnection::confirmDelivery() {
    flush();
    ScopedLock guard(&socketLock, &RWMutexRsrcMgr::RdLock, &RWMutexRsrcMgr::Unlock);
    if (!socket.isOpen()) throw NoConnectionException();
    const int error = socket.awaitDelivery(deliveryQuietLimit);
    if (error != 0) throw ThreadSafeException(kNotDelivered, error);
}

void SocketConnection::drain() {
    flush();
    ScopedLock guard(&socketLock, &RWMutexRsrcMgr::RdLock, &RWMutexRsrcMgr::Unlock);
    if (!socket.isOpen()) throw NoConnectionException();
    const int error = socket.awaitAcknowledged();
    if (error != 0) throw ThreadSafeException(kNotDelivered, error);
}

// The write side keeps the sink from being replaced while a transfer under the read side may be
// using it.
void SocketConnection::setReceivedSink(Received sink) {
    ScopedLock guard(&socketLock, &RWMutexRsrcMgr::WrLock, &RWMutexRsrcMgr::Unlock);
    socket.setReceived(std::move(sink));
}

void SocketConnection::passReceived() {
    try {
        ScopedLock guard(&socketLock, &RWMutexRsrcMgr::RdLock, &RWMutexRsrcMgr::Unlock);
        // A failure shows in the job's next send or its delivery wait.
        if (socket.isOpen()) (void)socket.passReceived();
    } catch (const std::exception&) {
        // passReceived never raises; a lock that fails reads nothing.
    }
}

IDataBuffer* SocketConnection::getDataBuffer() {
    if (!dataBuffer) dataBuffer.reset(new SocketConnectionDataBuffer(kBufferCapacity));
    return dataBuffer.get();
}

}  // namespace SNMP_Printing
}  // namespace VQ
