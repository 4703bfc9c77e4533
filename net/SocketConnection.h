#ifndef VQ_SOCKET_CONNECTION_H
#define VQ_SOCKET_CONNECTION_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "net/IDataBuffer.h"
#include "foundation/RWMutexRsrcMgr.h"
#include "net/TCPConnectionSync.h"
#include "net/linux/TcpSocket.h"

namespace VQ {
namespace SNMP_Printing {

// A synchronous TCP connection over a blocking IPv4 stream socket. Small sends
// gather in a 10240-byte buffer; a send that does not fit writes the buffer and
// then its own data, straight from the caller's memory, in one system call.
// Lock order: the buffer's mutex, then socketLock (shared for writes,
// exclusive to open or close the descriptor).
//     SocketConnection c;
//     c.connect("10.0.1.5", 9100);
//     c.send(data, size);
//     c.close(false);  // flushes what is still buffered
class SocketConnection : public TCPConnectionSync {
public:
    static constexpr uint32_t kBufferCapacity = 10240;

    SocketConnection();
    ~SocketConnection() override;
    SocketConnection(const SocketConnection&) = delete;
    SocketConnection& operator=(const SocketConnection&) = delete;

    bool isConnected() const override;
    int descriptor() const override;
    void connect(const std::string& host, int32_t port) override;
    void send(const void* data, uint32_t size) override;
    void receive(void* buffer, int32_t* size) override;
    void flush() override;
    void shutdown(int32_t how) override;
    void close(bool discardPending) override;
    void confirmDelivery() override;
    void drain() override;
    void setReceivedSink(Received sink) override;
    void passReceived() override;
    // How long a printer that has acknowledged everything may keep the
    // connection open before confirmDelivery counts the job as taken.
    void setDeliveryQuietLimit(std::chrono::milliseconds limit) { deliveryQuietLimit = limit; }
    // Asked while a connect waits for the printer: false ends it (ECANCELED).
    void setConnectCheck(std::function<bool()> keepGoing) { connectCheck = std::move(keepGoing); }

    // The send buffer, created on first use; every connect starts a fresh one.
    virtual IDataBuffer* getDataBuffer();

protected:
    // The checks every send makes: raises without a connection or for null data
    // with a size; false when there is nothing to send.
    bool acceptsSend(const void* data, uint32_t size) const;
    // Writes all `size` bytes to the socket, under socketLock shared.
    void sendAll(const void* data, uint32_t size);
    // Writes `first`, then `second`, in one system call where the kernel
    // takes them whole; either may be empty.
    void sendAll(const void* first, uint32_t firstSize, const void* second, uint32_t secondSize);
    // Writes `head`, then the next `count` bytes of the file `fd` (TcpSocket::sendFile).
    void sendAllFromFile(const void* head, uint32_t headSize, int fd, uint32_t count);

private:
    mutable RWMutexRsrcMgr socketLock;
    TcpSocket socket;
    std::unique_ptr<IDataBuffer> dataBuffer;
    std::chrono::milliseconds deliveryQuietLimit{10000};
    std::function<bool()> connectCheck;
};

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
