#include "net/TaverinConnection.h"

#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <system_error>

#include "foundation/FailureLog.h"
#include "foundation/Assert.h"
#include "foundation/ScopedLock.h"
#include "foundation/ThreadSafeException.h"

namespace VQ {
namespace SNMP_Printing {
namespace {

timeval timeOfDay() {
    timeval now;
    gettimeofday(&now, nullptr);
    return now;
}

// The time of day `microseconds` after `from`, as the condition's deadline.
timespec deadlineAfter(const timeval& from, uint32_t microseconds) {
    const uint64_t sum = static_cast<uint64_t>(from.tv_usec) + microseconds;
    timespec deadline;
    deadline.tv_sec = from.tv_sec + static_cast<time_t>(sum / 1000000);
    deadline.tv_nsec = static_cast<long>(sum % 1000000) * 1000;
    return deadline;
}

}  // namespace

TaverinConnection::TaverinConnection() = default;

TaverinConnection::~TaverinConnection() {
    // The thread uses threadMutex and wakeCondition, which die with this object.
    stopTrickleThread();
}

void TaverinConnection::checkClosed() const {
    if (isConnected()) throw ThreadSafeException("Connection is already opened");
}

void TaverinConnection::setTrickleInterval(uint32_t microseconds) {
    checkClosed();
    if (microseconds == 0) throw BadArgumentsException("The trickle interval must be above 0");
    ScopedLock guard(&threadMutex, &Mutex::lock, &Mutex::unlock);
    trickleInterval = microseconds;
}

void TaverinConnection::setHoldBackSize(uint32_t bytes) {
    checkClosed();
    if (bytes > kBufferCapacity)
        throw BadArgumentsException("The hold-back size must not exceed the buffer capacity");
    ScopedLock guard(&threadMutex, &Mutex::lock, &Mutex::unlock);
    holdBackSize = bytes;
}

void TaverinConnection::connect(const std::string& host, int32_t port) {
    if (isConnected()) return;
    SocketConnection::connect(host, port);
    startTrickleThread();
}

void TaverinConnection::send(const void* data, uint32_t size) {
    if (!acceptsSend(data, size)) return;
    ScopedLock threadGuard(&threadMutex, &Mutex::lock, &Mutex::unlock);
    IDataBuffer* buffer = getDataBuffer();
    ScopedLock bufferGuard(buffer, &IDataBuffer::lock, &IDataBuffer::unlock);
    if (buffer->append(nullptr, size) == size) {
        buffer->append(data, size);
        return;
    }
    // 64 bits: held plus a size near 4 GiB must not wrap.
    const uint64_t held = buffer->getSize();
    const uint64_t total = held + size;
    const uint64_t keep = std::min<uint64_t>(total, holdBackSize);
    const uint64_t out = total - keep;
    const uint32_t fromBuffer = static_cast<uint32_t>(std::min(out, held));
    const uint32_t fromData = static_cast<uint32_t>(out - fromBuffer);
    const uint32_t tail = size - fromData;
    // One write for both parts: the printer's link pays per push, not per byte.
    sendAll(buffer->getData(), fromBuffer, data, fromData);
    buffer->consume(fromBuffer);
    if (tail > 0) {
        const uint32_t taken = buffer->append(static_cast<const unsigned char*>(data) + fromData, tail);
        VQ_ASSERT(taken == tail);
    }
    if (fromBuffer > 0 || fromData > 0) lastActivity = timeOfDay();
}

void TaverinConnection::sendFile(int fd, uint32_t size) {
    if (!isConnected()) throw NoConnectionException();
    if (size == 0) return;
    ScopedLock threadGuard(&threadMutex, &Mutex::lock, &Mutex::unlock);
    IDataBuffer* buffer = getDataBuffer();
    ScopedLock bufferGuard(buffer, &IDataBuffer::lock, &IDataBuffer::unlock);
    auto readInto = [fd](unsigned char* to, uint32_t count) {
        while (count > 0) {
            const ssize_t got = ::read(fd, to, count);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) throw ThreadSafeException("TaverinConnection: can't read the print file", got < 0 ? errno : EIO);
            to += got;
            count -= static_cast<uint32_t>(got);
        }
    };
    unsigned char held[kBufferCapacity];
    if (buffer->append(nullptr, size) == size) {
        readInto(held, size);
        buffer->append(held, size);
        return;
    }
    // The same split as send: the buffer and all but the stream's last
    // holdBackSize bytes go out, those stay.
    const uint64_t inBuffer = buffer->getSize();
    const uint64_t keep = std::min<uint64_t>(inBuffer + size, holdBackSize);
    const uint64_t out = inBuffer + size - keep;
    const uint32_t fromBuffer = static_cast<uint32_t>(std::min(out, inBuffer));
    const uint32_t fromFile = static_cast<uint32_t>(out - fromBuffer);
    const uint32_t tail = size - fromFile;
    sendAllFromFile(buffer->getData(), fromBuffer, fd, fromFile);
    buffer->consume(fromBuffer);
    if (tail > 0) {
        readInto(held, tail);
        const uint32_t taken = buffer->append(held, tail);
        VQ_ASSERT(taken == tail);
    }
    if (fromBuffer > 0 || fromFile > 0) lastActivity = timeOfDay();
}

void TaverinConnection::flush() {
    ScopedLock guard(&threadMutex, &Mutex::lock, &Mutex::unlock);
    SocketConnection::flush();
    lastActivity = timeOfDay();
    wakeCondition.signal();
}

void TaverinConnection::close(bool discardPending) {
    SocketConnection::close(discardPending);
    stopTrickleThread();
}

void TaverinConnection::startTrickleThread() {
    // A thread of an earlier connection that ended by itself is joined first.
    stopTrickleThread();
    try {
        ScopedLock guard(&threadMutex, &Mutex::lock, &Mutex::unlock);
        stopRequested = false;
        try {
            trickleThread = std::thread(&TaverinConnection::trickleEntry, this);
        } catch (const std::system_error&) {
            // Without a thread the connection still works; it only never trickles.
            FailureLog::dropped("The connection's trickle thread cannot start");
        }
    } catch (const std::exception&) {
        // A failing lock leaves the connection without a thread.
        FailureLog::dropped("The connection's trickle thread cannot start");
    }
}

void TaverinConnection::stopTrickleThread() {
    std::thread stopping;
    try {
        ScopedLock guard(&threadMutex, &Mutex::lock, &Mutex::unlock);
        if (!trickleThread.joinable()) return;
        stopRequested = true;
        stopping = std::move(trickleThread);
        wakeCondition.signal();
    } catch (const std::exception&) {
        // The thread sees stopRequested at its next deadline at the latest.
        FailureLog::dropped("The connection's trickle thread cannot be woken");
    }
    // Joined unlocked: the thread needs threadMutex to leave its wait.
    if (stopping.joinable()) stopping.join();
}

void TaverinConnection::trickleEntry() {
    try {
        trickleLoop();
    } catch (...) {
        // The thread's edge: a failed write or wait only ends the trickling.
        FailureLog::dropped("The connection's trickle thread ended");
    }
}

void TaverinConnection::trickleLoop() {
    ScopedLock guard(&threadMutex, &Mutex::lock, &Mutex::unlock);
    lastActivity = timeOfDay();
    while (!stopRequested) {
        const timeval since = lastActivity;
        if (wakeCondition.waitUntil(threadMutex, deadlineAfter(since, trickleInterval))) continue;
        if (stopRequested) break;
        // A send wrote while the thread slept: the interval runs from that write.
        if (lastActivity.tv_sec != since.tv_sec || lastActivity.tv_usec != since.tv_usec) continue;
        IDataBuffer* buffer = getDataBuffer();
        ScopedLock bufferGuard(buffer, &IDataBuffer::lock, &IDataBuffer::unlock);
        if (buffer->getSize() > 0) {
            sendAll(buffer->getData(), 1);
            buffer->consume(1);
        }
        lastActivity = timeOfDay();
    }
}

}  // namespace SNMP_Printing
}  // namespace VQ
