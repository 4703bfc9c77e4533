#ifndef VQ_SOCKET_CONNECTION_ASYNC_H
#define VQ_SOCKET_CONNECTION_ASYNC_H

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Mutex.h"
#include "net/NamedSemaphore.h"
#include "net/TCPConnectionAsync.h"
#include "net/linux/TcpSocket.h"

namespace VQ {
namespace SNMP_Printing {

// A TCP connection whose `send` only queues the bytes: a helper thread owned by
// the connection writes them while the caller goes on. One write at a time; the
// caller follows it with getState(), waits for it with flush(), stops it with
// cancel() and reads the error number of a failed write with getLastError().
//     SocketConnectionAsync c;
//     c.connect("10.0.1.5", 9100);
//     c.send(job, size);            // returns at once
//     c.flush();                    // waits; c.getLastError() says how it went
class SocketConnectionAsync : public TCPConnectionAsync {
public:
    SocketConnectionAsync();
    // Closes the connection (waiting for a queued write) and never leaves the
    // helper thread running.
    ~SocketConnectionAsync() override;
    SocketConnectionAsync(const SocketConnectionAsync&) = delete;
    SocketConnectionAsync& operator=(const SocketConnectionAsync&) = delete;

    bool isConnected() const override;
    int descriptor() const override;
    // Closes an open connection first, then starts the helper thread and
    // connects. Raises "Can't create helper thread!" or HostNotAvailableException
    // ("Can't create connection to host! is not available").
    void connect(const std::string& host, int32_t port) override;
    // Queues the bytes and wakes the helper thread. Refused unless the previous
    // write has ended or was cancelled.
    void send(const void* data, uint32_t size) override;
    void receive(void* buffer, int32_t* size) override;
    // Waits, without a time limit, until the write is no longer queued or under
    // way. A write that the socket refused still counts as ended: its error is
    // only in getLastError(). Raises when the write was cancelled or the
    // connection was stopped or failed.
    void flush() override;
    void shutdown(int32_t how) override;
    // discardPending is ignored: a queued write is always waited for. Never raises.
    void close(bool discardPending) override;
    void confirmDelivery() override;

    int32_t getState() override;
    int32_t getLastError() override;
    // Whether there was a queued or running write to cancel. Bytes not yet
    // written are dropped and never reach the peer.
    bool cancel() override;

    void lock() const;
    void unlock() const;

    // The name the helper thread's semaphore was created under.
    const std::string& getSemaphoreName() const { return semaphore.name(); }

private:
    void helperThreadMain();
    void runHelperLoop();
    void writeQueuedBytes(const std::vector<char>& bytes);
    void finishWrite(int32_t error);
    bool isState(int32_t expected) const;
    void stopHelperThread();
    static uint32_t seedSemaphoreNames(const void* semaphoreField);
    std::string nextSemaphoreName();

    std::thread helperThread;
    // Set by connect before `connected` and closed by close after the helper
    // thread is joined, so the threads that see `connected` may use it.
    TcpSocket socket;
    std::atomic<bool> connected;
    uint32_t semaphoreSeed;
    NamedSemaphore semaphore;
    mutable Mutex mutex;
    int32_t state;                    // guarded by mutex
    std::atomic<int32_t> lastError;
    std::vector<char> sendQueue;      // guarded by mutex
};

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
