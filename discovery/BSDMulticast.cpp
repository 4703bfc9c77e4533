/*
 * Sends datagrams to an IPv4 multicast group and collects the replies on one UDP socket. open()
 * resolves the group and prepares the socket; sending, waiting and receiving then use that
 * descriptor, so they need a successful open() first. Failed setup and hard send or read errors
 * are thrown, while a quiet network shows up as false or as a zero length. setTimeout() changes
 * just the wait in isDataAvailable(); the socket's own read timeout is fixed.
 */
#include "discovery/BSDMulticast.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "foundation/FileDescriptor.h"
#include "foundation/ThreadSafeException.h"

namespace VQ {
namespace SNMP_Printing {
namespace {


// The result of shutdown is ignored: on a datagram socket that was never connected it may fail
// with ENOTCONN, and the descriptor must be closed all the same.
void shutAndClose(int fd) {
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

}  // namespace

BSDMulticast::BSDMulticast(const IPAddress& address) : localAddress(address) {}

BSDMulticast::~BSDMulticast() { close(); }

void BSDMulticast::open(const std::string& host, uint16_t port, uint8_t ttl) {
    if (!isReachableByAddress(host) && !isReachableByName(host)) {
        throw HostNotAvailableException(host);
    }

    std::memset(&groupAddress, 0, sizeof groupAddress);
    in_addr group{};
    if (!lookUpIPv4Host(host, group.s_addr)) throw ThreadSafeException("Can't find host address!");
    groupAddress.sin_family = AF_INET;
    groupAddress.sin_addr = group;
    groupAddress.sin_port = htons(port);

    if ((ntohl(group.s_addr) & 0xF0000000u) != 0xE0000000u) {
        throw ThreadSafeException("Address specified isn't for multicast!");
    }

    // Kept in a local until the required options are set, so an exception on the way leaves
    // socketFd as it was.
    FileDescriptor fresh(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (fresh.get() < 0) throw ThreadSafeException("Can't create socket!");

    sockaddr_in local{};
    local.sin_family = AF_INET;
    // localAddress holds host byte order, hence htonl here and below. Zero is INADDR_ANY and ties
    // the socket to no single interface.
    local.sin_addr.s_addr = htonl(localAddress.address);
    local.sin_port = 0;
    if (::bind(fresh.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        throw ThreadSafeException("Can't bind socket!");
    }

    const unsigned char ttlByte = ttl;
    if (setsockopt(fresh.get(), IPPROTO_IP, IP_MULTICAST_TTL, &ttlByte, sizeof ttlByte) != 0) {
        throw ThreadSafeException("Can't set multicast TTL on socket!");
    }

    const int32_t receiveBuffer = 65536;
    if (setsockopt(fresh.get(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer) != 0) {
        throw ThreadSafeException("Can't set receive buffer size on socket!");
    }

    // A read never blocks for long, even without a readiness check first.
    timeval receiveTimeout{};
    receiveTimeout.tv_sec = 0;
    receiveTimeout.tv_usec = 500000;
    (void)setsockopt(fresh.get(), SOL_SOCKET, SO_RCVTIMEO, &receiveTimeout, sizeof receiveTimeout);

    // Binding fixes the source address but not the interface that multicast leaves by; without
    // this option the routing table would choose it.
    if (localAddress.address != 0) {
        in_addr outgoing{};
        outgoing.s_addr = htonl(localAddress.address);
        if (setsockopt(fresh.get(), IPPROTO_IP, IP_MULTICAST_IF, &outgoing, sizeof outgoing) != 0) {
            throw ThreadSafeException("Can't set multicast interface on socket!");
        }
    }

    // On a reopen the old socket goes only now, when its replacement is ready. After release() the
    // member owns the descriptor and close() must free it.
    if (socketFd >= 0) shutAndClose(socketFd);
    socketFd = fresh.release();
}

void BSDMulticast::close() {
    if (socketFd < 0) return;
    shutAndClose(socketFd);
    socketFd = -1;
}

int32_t BSDMulticast::sendDatagram(const void* data, int32_t length) {
    // A negative length is a caller's mistake, never an empty datagram.
    if (length < 0) throw ThreadSafeException("Couldn't send broadcast!");
    // The group is named on each send because the socket is not connected: a connected one would
    // accept datagrams from the group address alone and drop the hosts' unicast replies.
    const ssize_t sent = ::sendto(socketFd, data, static_cast<size_t>(length), 0,
                                  reinterpret_cast<const sockaddr*>(&groupAddress),
                                  sizeof groupAddress);
    if (sent < 0) throw ThreadSafeException("Couldn't send broadcast!");
    return static_cast<int32_t>(sent);
}

bool BSDMulticast::setTimeout(uint32_t milliseconds) {
    timeoutMs = milliseconds;
    return true;
}

bool BSDMulticast::isDataAvailable() {
    // poll in place of select: the same wait, without select's limit on
    // descriptor numbers.
    pollfd entry{};
    entry.fd = socketFd;
    entry.events = POLLIN;
    // poll takes a signed int and waits forever on a negative one, so a timeout of 3000000000 ms
    // is cut to 2147483647 instead of wrapping.
    const int waitMs = timeoutMs > static_cast<uint32_t>(INT_MAX) ? INT_MAX
                                                                   : static_cast<int>(timeoutMs);
    const int ready = ::poll(&entry, 1, waitMs);
    // A failed or interrupted poll counts as no data, as does an error event without POLLIN.
    return ready > 0 && (entry.revents & POLLIN) != 0;
}

// When length comes back 0, the sender outputs keep their old values, so check length before using
// them. A datagram longer than capacity is cut and its rest is lost.
void BSDMulticast::receiveDatagram(void* buffer, int32_t capacity, int32_t& length,
                                   std::string& senderAddress, uint16_t& senderPort) {
    sockaddr_in sender{};
    socklen_t senderSize = sizeof sender;
    const ssize_t received =
        ::recvfrom(socketFd, buffer, capacity < 0 ? 0 : static_cast<size_t>(capacity), 0,
                   reinterpret_cast<sockaddr*>(&sender), &senderSize);
    if (received < 0) {
        // A read that timed out, or that a signal cut short, brought nothing.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            throw ThreadSafeException("Error reading from socket!");
        }
        length = 0;
        return;
    }
    length = static_cast<int32_t>(received);
    if (length == 0) return;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &sender.sin_addr, text, sizeof text);
    senderAddress = text;
    senderPort = ntohs(sender.sin_port);
}

}  // namespace SNMP_Printing
}  // namespace VQ
