#ifndef VQ_SOCKET_CONNECTION_DATA_BUFFER_H
#define VQ_SOCKET_CONNECTION_DATA_BUFFER_H

#include <cstdint>
#include <memory>

#include "net/IDataBuffer.h"
#include "foundation/Mutex.h"

// The send buffer of a socket connection: a FIFO of at most `capacity` bytes,
// held oldest first at the start of its storage, with a mutex that callers take
// around each sequence of content operations.
//     buffer.lock();
//     if (buffer.append(nullptr, n) == n) buffer.append(data, n);
//     buffer.unlock();
class SocketConnectionDataBuffer : public VQ::SNMP_Printing::IDataBuffer {
public:
    explicit SocketConnectionDataBuffer(uint32_t capacity);
    ~SocketConnectionDataBuffer() override;
    SocketConnectionDataBuffer(const SocketConnectionDataBuffer&) = delete;
    SocketConnectionDataBuffer& operator=(const SocketConnectionDataBuffer&) = delete;

    void lock() override;
    void unlock() override;
    unsigned char* getData() override;
    uint32_t getSize() override;
    uint32_t append(const void* source, uint32_t length) override;
    uint32_t consume(uint32_t count) override;

private:
    VQ::SNMP_Printing::Mutex mutex;
    const uint32_t capacity;
    uint32_t used = 0;
    std::unique_ptr<unsigned char[]> storage;
};

#endif
