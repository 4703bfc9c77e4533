#include "SocketConnectionAsync.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <system_error>

#include "ScopedLock.h"
#include "SocketGuard.h"
#include "ThreadSafeException.h"
#include "linux/OrderlyClose.h"
#include "linux/SocketSupport.h"

namespace VQ {
namespace SNMP_Printing {

namespace {

const char* const kCantCreateHelperThread = "Can't create helper thread!";
const char* const kCantCreateConnection = "Can't create connection to host!";
const char* const kWrongStateForSend = "Can't call send() with the current state!";
const char* const kProblemsWhileFlushing = "Problems detected while flushing data!";
const char* const kConnectionError = "Connection error detected";
const char* const kNullBuffer = "Non-zero buffer size, with a NULL buffer!";
const char* const kNullCountOrBuffer = "Either count or buffer is NULL";
const char* const kReadFailed = "Error detected while trying to read data!";

// How long the helper thread waits for a writable socket before it looks at
// the state again, so that a cancel is noticed while the printer reads nothing.
const int kWritableWaitMs = 1000;



}  // namespace

// The name seed: the address of the semaphore field plus the time in whole
// seconds times the pointer size. Seeds the process's random numbers with it.
uint32_t SocketConnectionAsync::seedSemaphoreNames(const void* semaphoreField) {
    uint32_t seed = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(semaphoreField) +
                                          static_cast<uintptr_t>(time(nullptr)) * sizeof(void*));
    srandom(seed);
    return seed;
}

SocketConnectionAsync::SocketConnectionAsync()
    : socketFd(-1),
      semaphoreSeed(seedSemaphoreNames(&semaphore)),
      semaphore([this] { return nextSemaphoreName(); }),
      state(StateCompleted),
      lastError(0) {}

SocketConnectionAsync::~SocketConnectionAsync() {
    close(false);
    // Only a failure leaves a helper thread behind without a connection; it
    // must not outlive the object.
    if (helperThread.joinable()) stopHelperThread();
}

// "SemQuil", a random number and the seed; a name that is already taken gets
// the next random number.
std::string SocketConnectionAsync::nextSemaphoreName() {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "%x.%x", static_cast<unsigned>(random()),
                  static_cast<unsigned>(semaphoreSeed));
    return std::string("SemQuil") + suffix;
}

void SocketConnectionAsync::lock() const { mutex.lock(); }

void SocketConnectionAsync::unlock() const { mutex.unlock(); }

bool SocketConnectionAsync::isConnected() const { return socketFd.load() != -1; }

int SocketConnectionAsync::descriptor() const { return socketFd.load(); }

int32_t SocketConnectionAsync::getState() {
    try {
        ScopedLock<Mutex, void, void> guard(&mutex, &Mutex::lock, &Mutex::unlock);
        return state;
    } catch (...) {
        return StateError;
    }
}

int32_t SocketConnectionAsync::getLastError() { return lastError.load(); }

bool SocketConnectionAsync::isState(int32_t expected) const {
    ScopedLock<Mutex, void, void> guard(&mutex, &Mutex::lock, &Mutex::unlock);
    return state == expected;
}

void SocketConnectionAsync::connect(const std::string& host, int32_t port) {
    if (isConnected()) close(false);
    // A helper thread that ended by itself is still to be joined.
    if (helperThread.joinable()) stopHelperThread();

    try {
        helperThread = std::thread(&SocketConnectionAsync::helperThreadMain, this);
    } catch (const std::system_error&) {
        throw ThreadSafeException(kCantCreateHelperThread);
    }

    int fd = openSocket(host, port);
    if (fd < 0) {
        stopHelperThread();
        throw HostNotAvailableException(kCantCreateConnection);
    }
    socketFd.store(fd);
}

int SocketConnectionAsync::openSocket(const std::string& host, int32_t port) {
    SocketGuard sock(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (sock.get() < 0) return -1;

    int32_t reuse = 1;
    (void)setsockopt(sock.get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);

    sockaddr_in local;
    std::memset(&local, 0, sizeof local);
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = 0;
    if (::bind(sock.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return -1;

    sockaddr_in remote;
    std::memset(&remote, 0, sizeof remote);
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<uint16_t>(port));
    if (!lookUpIPv4Host(host, remote.sin_addr.s_addr)) return -1;

    int rc;
    do {
        rc = ::connect(sock.get(), reinterpret_cast<const sockaddr*>(&remote), sizeof remote);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return -1;
    return sock.release();
}

void SocketConnectionAsync::send(const void* data, uint32_t size) {
    if (socketFd.load() < 0) throw NoConnectionException();
    if (data == nullptr) {
        if (size != 0) throw BadArgumentsException(kNullBuffer);
        return;
    }
    if (size == 0) return;

    ScopedLock<Mutex, void, void> guard(&mutex, &Mutex::lock, &Mutex::unlock);
    if (state != StateCancelled && state != StateCompleted) throw ThreadSafeException(kWrongStateForSend);
    const char* bytes = static_cast<const char*>(data);
    sendQueue.insert(sendQueue.end(), bytes, bytes + size);
    state = StatePending;
    semaphore.post();
}

void SocketConnectionAsync::receive(void* buffer, int32_t* size) {
    if (socketFd.load() < 0) throw NoConnectionException();
    if (size == nullptr) throw BadArgumentsException(kNullCountOrBuffer);
    if (buffer == nullptr && *size != 0) throw BadArgumentsException(kNullCountOrBuffer);
    if (*size <= 0) {
        *size = 0;
        return;
    }
    ssize_t got = ::recv(socketFd.load(), buffer, static_cast<size_t>(*size), 0);
    if (got < 0) {
        *size = 0;
        throw ThreadSafeException(kReadFailed);
    }
    *size = static_cast<int32_t>(got);
}

void SocketConnectionAsync::flush() {
    int32_t s = getState();
    while (s == StatePending || s == StateSending) {
        sched_yield();
        s = getState();
    }
    if (s != StateCompleted) throw ThreadSafeException(kProblemsWhileFlushing);
}

void SocketConnectionAsync::confirmDelivery() {
    flush();
    const int32_t error = getLastError();
    if (error != 0) {
        errno = error;
        throw ThreadSafeException(kProblemsWhileFlushing);
    }
    const int fd = socketFd.load();
    if (fd < 0) throw NoConnectionException();
    const int closing = awaitOrderlyClose(fd, std::chrono::seconds(10));
    if (closing != 0) {
        errno = closing;
        throw ThreadSafeException(kProblemsWhileFlushing);
    }
}

void SocketConnectionAsync::shutdown(int32_t how) {
    int fd = socketFd.load();
    if (fd < 0) return;
    int direction = how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : SHUT_RDWR;
    (void)::shutdown(fd, direction);
}

bool SocketConnectionAsync::cancel() {
    ScopedLock<Mutex, void, void> guard(&mutex, &Mutex::lock, &Mutex::unlock);
    switch (state) {
        case StatePending:
            // Not yet taken by the helper thread: these bytes must never go
            // out, not even ahead of the next write.
            sendQueue.clear();
            state = StateCancelled;
            return true;
        case StateSending:
        case StateCancelled:
            state = StateCancelled;
            return true;
        case StateError:
            throw ThreadSafeException(kConnectionError);
        default:
            return false;
    }
}

void SocketConnectionAsync::close(bool /*discardPending*/) {
    try {
        if (!isConnected()) return;
        try {
            flush();
        } catch (...) {
            // A cancelled or failed write has nothing left to wait for.
        }
        stopHelperThread();
        int fd = socketFd.exchange(-1);
        if (fd >= 0) {
            (void)::shutdown(fd, SHUT_RDWR);
            ::close(fd);
        }
    } catch (...) {
        // close never raises.
    }
}

void SocketConnectionAsync::stopHelperThread() {
    try {
        ScopedLock<Mutex, void, void> guard(&mutex, &Mutex::lock, &Mutex::unlock);
        state = StateStopping;
    } catch (...) {
        state = StateStopping;
    }
    semaphore.post();
    if (helperThread.joinable()) helperThread.join();
    while (semaphore.tryWait()) {
    }
}

void SocketConnectionAsync::helperThreadMain() {
    try {
        runHelperLoop();
    } catch (...) {
        lastError.store(-1);
        try {
            ScopedLock<Mutex, void, void> guard(&mutex, &Mutex::lock, &Mutex::unlock);
            state = StateError;
        } catch (...) {
            state = StateError;
        }
    }
}

void SocketConnectionAsync::runHelperLoop() {
    for (;;) {
        semaphore.wait();

        std::vector<char> bytes;
        int fd;
        {
            ScopedLock<Mutex, void, void> guard(&mutex, &Mutex::lock, &Mutex::unlock);
            if (state == StateCancelled) {
                state = StateCompleted;
                continue;
            }
            if (state == StateCompleted) continue;
            if (state != StatePending) return;
            if (!isConnected()) {
                state = StateError;
                return;
            }
            state = StateSending;
            bytes.swap(sendQueue);
            fd = socketFd.load();
        }
        writeQueuedBytes(bytes, fd);
    }
}

// Writes until every byte is out, the socket refuses them, or someone else
// changes the state (a cancel), which drops the rest. Never holds the mutex
// while it waits for the socket or writes.
void SocketConnectionAsync::writeQueuedBytes(const std::vector<char>& bytes, int fd) {
    size_t written = 0;
    while (isState(StateSending)) {
        pollfd watch;
        watch.fd = fd;
        watch.events = POLLOUT;
        watch.revents = 0;
        int ready = ::poll(&watch, 1, kWritableWaitMs);
        if (ready <= 0 || (watch.revents & (POLLOUT | POLLERR | POLLHUP | POLLNVAL)) == 0) {
            sched_yield();
            continue;
        }
        // Non-blocking for this one call only, so a slow printer never holds
        // the thread longer than the wait above.
        ssize_t sent = ::send(fd, bytes.data() + written, bytes.size() - written,
                              MSG_DONTWAIT | MSG_NOSIGNAL);
        int error = errno;
        if (sent < 0) {
            if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) {
                sched_yield();
                continue;
            }
            finishWrite(error);
            return;
        }
        written += static_cast<size_t>(sent);
        if (written == bytes.size()) {
            finishWrite(0);
            return;
        }
        sched_yield();
    }
}

// Records how the write ended, unless a cancel (and maybe a new send) has
// taken the state over meanwhile: those must not be overwritten.
void SocketConnectionAsync::finishWrite(int32_t error) {
    ScopedLock<Mutex, void, void> guard(&mutex, &Mutex::lock, &Mutex::unlock);
    if (state != StateSending) return;
    lastError.store(error);
    state = StateCompleted;
}

}  // namespace SNMP_Printing
}  // namespace VQ
