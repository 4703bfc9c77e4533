#ifndef VQ_TAVERIN_CONNECTION_H
#define VQ_TAVERIN_CONNECTION_H

#include <sys/time.h>

#include <cstdint>
#include <string>
#include <thread>

#include "foundation/Condition.h"
#include "foundation/Mutex.h"
#include "net/SocketConnection.h"

namespace VQ {
namespace SNMP_Printing {

// The connection print jobs travel over. Whenever it writes, it keeps the last
// holdBackSize bytes of the stream in its buffer and sends them only on flush
// or close. While the connection is silent, a trickle thread of its own writes
// one held byte from the front after every trickleInterval, so a stalled job
// still keeps the printer listening without a byte that is not part of the job.
// Lock order: threadMutex, then the buffer's mutex, then the socket lock.
//     TaverinConnection c;
//     c.connect(host, 9100);
//     c.send(block, 8192);  // repeatedly
//     c.close(false);       // the held bytes go out, the thread is joined
class TaverinConnection : public SocketConnection {
public:
    static constexpr uint32_t kDefaultTrickleInterval = 180000000;  // microseconds
    static constexpr uint32_t kDefaultHoldBackSize = 16;

    TaverinConnection();
    // Stops a trickle thread that is still running, then closes without discarding.
    ~TaverinConnection() override;

    void connect(const std::string& host, int32_t port) override;
    void send(const void* data, uint32_t size) override;
    // As send, for the next `size` bytes of the regular file `fd`: what goes
    // out now is sent from the file by sendfile, and the held-back tail is
    // read into the buffer. A block that the file goes on past holds nothing
    // back: the stream's last bytes are still to come, and a small write in
    // front of every block would cost a fifth of the throughput.
    void sendFile(int fd, uint32_t size);
    void flush() override;
    void close(bool discardPending) override;

    // Only while closed ("Connection is already opened" otherwise); the values
    // take effect at the next connect.
    uint32_t getTrickleInterval() const { return trickleInterval; }
    void setTrickleInterval(uint32_t microseconds);  // above 0
    uint32_t getHoldBackSize() const { return holdBackSize; }
    void setHoldBackSize(uint32_t bytes);  // at most kBufferCapacity

private:
    void startTrickleThread();
    void stopTrickleThread();
    void trickleLoop();
    void trickleEntry();
    void checkClosed() const;

    Mutex threadMutex;
    std::thread trickleThread;
    Condition wakeCondition;
    bool stopRequested = false;
    // Time of day of the last write by send, flush or the thread: the silent
    // interval runs from here. send only records it (waking the thread after
    // every write cost a context switch per block); the thread looks at it
    // when its deadline passes.
    timeval lastActivity{};
    uint32_t trickleInterval = kDefaultTrickleInterval;
    uint32_t holdBackSize = kDefaultHoldBackSize;
};

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
