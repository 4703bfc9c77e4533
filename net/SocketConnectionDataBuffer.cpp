/*
 * Packs unsent bytes at the front of a fixed array, where used marks their end; append and consume
 * do not lock, so the caller must.
 */
#include "net/SocketConnectionDataBuffer.h"

#include <algorithm>
#include <cstring>

SocketConnectionDataBuffer::SocketConnectionDataBuffer(uint32_t capacity_)
    : capacity(capacity_), storage(new unsigned char[capacity_]) {}

SocketConnectionDataBuffer::~SocketConnectionDataBuffer() = default;

void SocketConnectionDataBuffer::lock() { mutex.lock(); }

void SocketConnectionDataBuffer::unlock() { mutex.unlock(); }

unsigned char* SocketConnectionDataBuffer::getData() { return storage.get(); }

uint32_t SocketConnectionDataBuffer::getSize() { return used; }

uint32_t SocketConnectionDataBuffer::append(const void* source, uint32_t length) {
    // used never exceeds capacity, so the subtraction cannot wrap.
    const uint32_t taken = std::min(length, capacity - used);
    if (taken != 0 && source != nullptr) {
        std::memcpy(storage.get() + used, source, taken);
        used += taken;
    }
    return taken;
}

uint32_t SocketConnectionDataBuffer::consume(uint32_t count) {
    const uint32_t dropped = std::min(count, used);
    if (dropped != 0) {
        // The ranges can overlap: dropping 4 of 10 bytes moves 6 from offset 4 to 0, which memcpy
        // does not allow.
        std::memmove(storage.get(), storage.get() + dropped, used - dropped);
        used -= dropped;
    }
    return used;
}
