#ifndef VQ_IDATA_BUFFER_H
#define VQ_IDATA_BUFFER_H

#include <cstdint>

namespace VQ {
namespace SNMP_Printing {

// A byte FIFO with its own mutex. The content operations do not lock: callers
// bracket a sequence of them with lock() and unlock().
class IDataBuffer {
public:
    virtual ~IDataBuffer() {}
    virtual void lock() = 0;
    virtual void unlock() = 0;
    virtual unsigned char* getData() = 0;
    virtual uint32_t getSize() = 0;
    // Takes as many bytes as fit and returns their number; a null source only
    // says how many would be taken.
    virtual uint32_t append(const void* source, uint32_t length) = 0;
    // Drops up to `count` bytes from the front; returns the bytes still held.
    virtual uint32_t consume(uint32_t count) = 0;
};

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
