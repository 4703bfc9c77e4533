#ifndef VQ_BSD_MULTICAST_H
#define VQ_BSD_MULTICAST_H

#include <netinet/in.h>

#include <cstdint>
#include <string>

#include "discovery/Multicast.h"
#include "net/linux/SocketSupport.h"

namespace VQ {
namespace SNMP_Printing {

// The multicast channel on a BSD datagram socket: bound to one local
// interface on a port the system picks, it sends to a group without joining
// it and receives the unicast replies sent back to that port. One discovery
// thread owns it; it has no lock.
//     BSDMulticast channel(interface);
//     channel.open("233.252.0.60", 427, 1);
//     channel.sendDatagram(request, length);
//     if (channel.isDataAvailable()) channel.receiveDatagram(buf, sizeof buf, n, from, port);
class BSDMulticast : public Multicast {
public:
    explicit BSDMulticast(const IPAddress& localAddress);
    ~BSDMulticast() override;
    BSDMulticast(const BSDMulticast&) = delete;
    BSDMulticast& operator=(const BSDMulticast&) = delete;

    void open(const std::string& host, uint16_t port, uint8_t ttl) override;
    void close() override;
    int32_t sendDatagram(const void* data, int32_t length) override;
    bool setTimeout(uint32_t milliseconds) override;
    bool isDataAvailable() override;
    void receiveDatagram(void* buffer, int32_t capacity, int32_t& length,
                         std::string& senderAddress, uint16_t& senderPort) override;

    // The open socket (-1 when closed) and the group it sends to.
    int32_t socketDescriptor() const { return socketFd; }
    const sockaddr_in& groupSocketAddress() const { return groupAddress; }

private:
    IPAddress localAddress;
    int32_t socketFd = -1;
    sockaddr_in groupAddress{};
    uint32_t timeoutMs = 500;
};

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
