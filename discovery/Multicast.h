#ifndef VQ_MULTICAST_H
#define VQ_MULTICAST_H

#include <cstdint>
#include <string>

namespace VQ {
namespace SNMP_Printing {

// A datagram channel that sends to a multicast group from one local interface
// and receives the replies sent back to its own address and port.
class Multicast {
public:
    virtual ~Multicast() {}
    virtual void open(const std::string& host, uint16_t port, uint8_t ttl) = 0;
    virtual void close() = 0;
    virtual int32_t sendDatagram(const void* data, int32_t length) = 0;
    virtual bool setTimeout(uint32_t milliseconds) = 0;
    virtual bool isDataAvailable() = 0;
    virtual void receiveDatagram(void* buffer, int32_t capacity, int32_t& length,
                                 std::string& senderAddress, uint16_t& senderPort) = 0;
};

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
