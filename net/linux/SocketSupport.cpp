/*
 * Answers two questions for IPv4: which addresses this machine has, and whether a host can be sent
 * to now. The reachability checks turn the host into an address in network byte order and pass it
 * to hasRouteTo, which asks the kernel's routing. The interface list goes the other way: addresses
 * and masks are turned into host byte order, which the text output and the network comparison work
 * on. No state is kept between calls, so each answer holds only for the moment it was given.
 */
#include "net/linux/SocketSupport.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <new>

namespace VQ {
namespace SNMP_Printing {
namespace {

// Owns the list that getifaddrs hands out.
struct IfAddrsDeleter {
    void operator()(ifaddrs* list) const { freeifaddrs(list); }
};
using IfAddrsList = std::unique_ptr<ifaddrs, IfAddrsDeleter>;

// Owns the result of getaddrinfo.
struct AddrInfoDeleter {
    void operator()(addrinfo* info) const { freeaddrinfo(info); }
};
using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoDeleter>;

bool isActiveInterface(unsigned flags) {
    return (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK);
}

}  // namespace

// Connecting a datagram socket only selects the route and the source address;
// nothing is sent.
bool hasRouteTo(uint32_t networkOrderAddress) {
    // Failing to get a descriptor gives the same false as having no route.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(80);
    target.sin_addr.s_addr = networkOrderAddress;
    const bool routed = ::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0;
    ::close(fd);
    return routed;
}

std::string dottedText(const IPAddress& ip) {
    std::string text;
    // Shifts of 24, 16, 8 and 0 take 0x0A000105 apart into 10, 0, 1 and 5.
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (shift != 24) text += '.';
        text += std::to_string((ip.address >> shift) & 0xFF);
    }
    return text;
}

std::ostream& operator<<(std::ostream& out, const IPAddress& ip) {
    // Decimal whatever number base the stream is set to: with std::hex set,
    // 10.0.1.5 would read a.0.1.5.
    return out << dottedText(ip);
}

bool CopyIPAddressListSCF(std::vector<IPAddress>& list) {
    list.clear();
    ifaddrs* raw = nullptr;
    if (getifaddrs(&raw) != 0) return false;
    const IfAddrsList interfaces(raw);
    for (const ifaddrs* entry = interfaces.get(); entry != nullptr; entry = entry->ifa_next) {
        // An interface may have no address at all, and the cast below is valid only for AF_INET
        // entries.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
        if (!isActiveInterface(entry->ifa_flags)) continue;
        const auto* sin = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        IPAddress ip;
        ip.address = ntohl(sin->sin_addr.s_addr);
        ip.kind = 1;
        // Without an IPv4 mask, netmask stays 0, which isOnNetworkOf matches with every address.
        if (entry->ifa_netmask != nullptr && entry->ifa_netmask->sa_family == AF_INET)
            ip.netmask = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr);
        try {
            list.push_back(ip);
        } catch (const std::bad_alloc&) {
            // Out of memory: this address is left out, the others are still listed.
        }
    }
    return true;
}

bool isOnNetworkOf(const IPAddress& interface, uint32_t address) {
    return (address & interface.netmask) == (interface.address & interface.netmask);
}

bool isReachableByAddress(const std::string& host) {
    const in_addr_t address = inet_addr(host.c_str());
    // INADDR_NONE is also 255.255.255.255, which is therefore never reachable.
    if (address == INADDR_NONE) return false;
    return hasRouteTo(address);
}

bool isReachableByName(const std::string& host) {
    uint32_t address = 0;
    // The lookup must come first: address is set only when it succeeds.
    return lookUpIPv4Host(host, address) && hasRouteTo(address);
}

bool lookUpIPv4Host(const std::string& host, uint32_t& networkOrderAddress) {
    const in_addr_t dotted = inet_addr(host.c_str());
    if (dotted != INADDR_NONE) {
        networkOrderAddress = dotted;
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // With no socket type set, getaddrinfo may repeat an address for each type; only the first
    // entry is used here.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* raw = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &raw) != 0 || raw == nullptr) return false;
    const AddrInfoList found(raw);
    if (found->ai_addr == nullptr || found->ai_addrlen < sizeof(sockaddr_in)) return false;
    // Copied out by value, since the list is freed on return.
    networkOrderAddress = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    return true;
}

}  // namespace SNMP_Printing
}  // namespace VQ
