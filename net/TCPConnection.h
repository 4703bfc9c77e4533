#ifndef VQ_TCP_CONNECTION_H
#define VQ_TCP_CONNECTION_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace VQ {
namespace SNMP_Printing {

// A TCP connection to a printer. The printer holds its connection only through
// this interface; TCPConnectionSync and TCPConnectionAsync mark the two families.
class TCPConnection {
public:
    virtual ~TCPConnection() {}
    virtual bool isConnected() const = 0;
    // The connected socket, -1 when there is none. Only for reading its TCP
    // state and setting its options: the connection keeps owning it.
    virtual int descriptor() const = 0;
    virtual void connect(const std::string& host, int32_t port) = 0;
    virtual void send(const void* data, uint32_t size) = 0;
    // *size: room in the buffer on entry, bytes received on return (0 at end of stream).
    virtual void receive(void* buffer, int32_t* size) = 0;
    virtual void flush() = 0;
    // 0 the receiving direction, 1 the sending direction, anything else both.
    virtual void shutdown(int32_t how) = 0;
    // Pushes buffered or queued data out first unless discardPending. Never raises.
    virtual void close(bool discardPending) = 0;
    // At the end of a job: writes out what is still held, ends the sending
    // direction and waits until the printer has taken everything; raises when
    // it resets or the connection fails first. Only receive and close after it.
    virtual void confirmDelivery() = 0;
    // In the middle of a job: writes out what is still held and returns once
    // the printer has acknowledged every byte sent so far; the connection
    // stays open for more. Raises when the connection fails first.
    virtual void drain() { flush(); }

    // Where what the printer sends back is handed as it is read (by
    // passReceived and confirmDelivery); without it, it is dropped. A
    // connection that reads none back drops it whatever is set.
    using Received = std::function<void(const char* data, size_t size)>;
    virtual void setReceivedSink(Received /*sink*/) {}
    // Reads what the printer has sent so far, without waiting, and hands it
    // on. Not while confirmDelivery runs, which reads it itself. Never raises.
    virtual void passReceived() {}
};

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
