#ifndef VQ_SOCKET_SUPPORT_H
#define VQ_SOCKET_SUPPORT_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace VQ {
namespace SNMP_Printing {

// A local IPv4 interface address: host byte order, first dotted number in the
// most significant byte (10.0.1.5 is 0x0A000105). `kind` travels with the
// address and is 1 for every listed interface. `netmask` (the same byte
// order) is the interface's network; 0 where none is known.
struct IPAddress {
    uint32_t address = 0;
    int32_t kind = 0;
    uint32_t netmask = 0;
};

// Whether the IPv4 address (host byte order) is on the interface's network
// (any address is, when no mask is known).
bool isOnNetworkOf(const IPAddress& interface, uint32_t address);

// The address as dotted decimal, most significant byte first.
std::string dottedText(const IPAddress& ip);
std::ostream& operator<<(std::ostream& out, const IPAddress& ip);

// Empties `list`, then fills it with the IPv4 addresses of every interface that
// is up, running and not loopback, in the system's order, without
// de-duplication. False (and an empty list) when the system cannot be asked.
bool CopyIPAddressListSCF(std::vector<IPAddress>& list);

// Whether the system has a route to the IPv4 address (network byte order) now.
// Sends nothing.
bool hasRouteTo(uint32_t networkOrderAddress);

// Whether `host` is a dotted IPv4 address that the system could send to now
// without first establishing a connection. Sends nothing.
bool isReachableByAddress(const std::string& host);

// The same verdict for `host` taken as a host name.
bool isReachableByName(const std::string& host);

// The IPv4 address (network byte order) of `host`: dotted text first, then a
// thread-safe name lookup, first address. False when neither yields one.
bool lookUpIPv4Host(const std::string& host, uint32_t& networkOrderAddress);

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
