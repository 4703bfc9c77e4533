#include "net/SocketConnectionAsync.h"

#include <sched.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <system_error>

#include "foundation/FailureLog.h"
#include "foundation/ScopedLock.h"
#include "foundation/ThreadSafeException.h"
#include "net/linux/SocketSupport.h"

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

// How long a printer that has acknowledged everything may keep the connection
// open before confirmDelivery counts the job as taken.
const std::chrono::seconds kDeliveryGrace(10);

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
    : connected(false),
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

bool SocketConnectionAsync::isConnected() const { return connected.load(); }

int SocketConnectionAsync::descriptor() const { return connected.load() ? socket.descriptor() : -1; }

int32_t SocketConnectionAsync::getState() {
    try {
        ScopedLock<Mutex, void, void> guard(&mutex, &Mutex::lock, &Mutex::unlock);
        return state;
    } catch (const std::exception&) {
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

    uint32_t address = 0;
    const int error = lookUpIPv4Host(host, address) ? socket.connect(address, static_cast<uint16_t>(port)) : 0;
    if (!socket.isOpen()) {
        stopHelperThread();
        throw HostNotAvailableException(kCantCreateConnection, error);
    }
    connected.store(true);
}

void SocketConnectionAsync::send(const void* data, uint32_t size) {
    if (!isConnected()) throw NoConnectionException();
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
    if (!isConnected()) throw NoConnectionException();
    if (size == nullptr) throw BadArgumentsException(kNullCountOrBuffer);
    if (buffer == nullptr && *size != 0) throw BadArgumentsException(kNullCountOrBuffer);
    if (*size <= 0) {
        *size = 0;
        return;
    }
    size_t got = static_cast<size_t>(*size);
    const int error = socket.receive(buffer, &got);
    *size = static_cast<int32_t>(got);
    if (error != 0) throw ThreadSafeException(kReadFailed, error);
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
    // -1 marks a helper thread that failed without a system cause.
    const int32_t error = getLastError();
    if (error != 0) throw ThreadSafeException(kProblemsWhileFlushing, error > 0 ? error : 0);
    if (!isConnected()) throw NoConnectionException();
    const int closing = socket.awaitDelivery(kDeliveryGrace);
    if (closing != 0) throw ThreadSafeException(kProblemsWhileFlushing, closing);
}

void SocketConnectionAsync::shutdown(int32_t how) {
    if (!isConnected()) return;
    (void)socket.shutdown(how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : SHUT_RDWR);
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
        } catch (const std::exception&) {
            // A cancelled or failed write has nothing left to wait for.
        }
        stopHelperThread();
        if (connected.exchange(false)) {
            (void)socket.shutdown(SHUT_RDWR);
            socket.close();
        }
    } catch (const std::exception&) {
        // close never raises.
    }
}

void SocketConnectionAsync::stopHelperThread() {
    try {
        ScopedLock<Mutex, void, void> guard(&mutex, &Mutex::lock, &Mutex::unlock);
        state = StateStopping;
    } catch (const std::exception&) {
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
        // The thread's edge: the connection shows the error; this says why.
        FailureLog::dropped("The connection's helper thread ended");
        lastError.store(-1);
        try {
            ScopedLock<Mutex, void, void> guard(&mutex, &Mutex::lock, &Mutex::unlock);
            state = StateError;
        } catch (const std::exception&) {
            state = StateError;
        }
    }
}

void SocketConnectionAsync::runHelperLoop() {
    for (;;) {
        semaphore.wait();

        std::vector<char> bytes;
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
        }
        writeQueuedBytes(bytes);
    }
}

// Writes until every byte is out, the socket refuses them, or someone else
// changes the state (a cancel), which drops the rest. Never holds the mutex
// while it waits for the socket or writes.
void SocketConnectionAsync::writeQueuedBytes(const std::vector<char>& bytes) {
    const int error = socket.sendAll(bytes.data(), bytes.size(), [this] { return isState(StateSending); });
    // A cancelled write has no outcome of its own to record.
    if (error != ECANCELED) finishWrite(error);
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
