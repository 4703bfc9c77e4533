// The multicast channel inside the test's private network (10.99.0.1 on d0,
// 10.99.0.2 on d1, a multicast route on d0, nothing else).
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <climits>
#include <functional>
#include <string>

#include "discovery/BSDMulticast.h"
#include "foundation/ThreadSafeException.h"
#include "tests/discovery/GroupResponder.h"
#include "tests/support/NetNamespace.h"

using namespace VQ::SNMP_Printing;
using Clock = std::chrono::steady_clock;
using vqip_test::kClientAddress;
using vqip_test::kPrinterAddress;

namespace {

constexpr const char* kGroup = "233.252.0.60";

// The channel takes the address in host byte order, while inet_addr returns network order.
IPAddress interfaceAddress(const char* dotted) {
    IPAddress ip;
    ip.address = ntohl(inet_addr(dotted));
    ip.kind = 1;
    return ip;
}

std::string dotted(in_addr address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

// Asks the kernel what the socket is really bound to, including a port that the system picked.
// Address and port come back in network byte order.
sockaddr_in boundAddress(int fd) {
    sockaddr_in local{};
    socklen_t size = sizeof local;
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size);
    return local;
}

// F_GETFD changes nothing and fails on a number that is not open, which makes it a plain probe.
bool isOpenDescriptor(int fd) { return fcntl(fd, F_GETFD) != -1; }

// Counts open descriptors below 1024. Comparing the count before and after an operation shows a
// leaked socket even when its number is unknown.
int openDescriptorCount() {
    int count = 0;
    for (int fd = 0; fd < 1024; ++fd) count += isOpenDescriptor(fd) ? 1 : 0;
    return count;
}

TEST(MulticastChannel, OpenOnAnInterfaceSendsFromItToTheGroup) {
    VQIP_REQUIRE_PRIVATE_NETWORK();
    BSDMulticast channel(interfaceAddress(kClientAddress));
    EXPECT_EQ(channel.socketDescriptor(), -1);
    channel.open(kGroup, 427, 1);
    const int fd = channel.socketDescriptor();
    ASSERT_GE(fd, 0);

    const sockaddr_in local = boundAddress(fd);
    EXPECT_EQ(dotted(local.sin_addr), kClientAddress);
    EXPECT_NE(local.sin_port, 0) << "the system picks the port";

    unsigned char ttl = 0;
    socklen_t size = sizeof ttl;
    ASSERT_EQ(getsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, &size), 0);
    EXPECT_EQ(ttl, 1);

    in_addr outgoing{};
    // getsockopt overwrites size with the length it returned, so it is set again before each call.
    size = sizeof outgoing;
    ASSERT_EQ(getsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &outgoing, &size), 0);
    EXPECT_EQ(dotted(outgoing), kClientAddress);

    int receiveBuffer = 0;
    size = sizeof receiveBuffer;
    ASSERT_EQ(getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, &size), 0);
    // A lower bound, since Linux reports twice the receive buffer size that was set.
    EXPECT_GE(receiveBuffer, 65536);

    timeval receiveTimeout{};
    size = sizeof receiveTimeout;
    ASSERT_EQ(getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &receiveTimeout, &size), 0);
    EXPECT_EQ(receiveTimeout.tv_sec, 0);
    // 500000 microseconds are the 500 ms after which a read without data gives up.
    EXPECT_EQ(receiveTimeout.tv_usec, 500000);

    const sockaddr_in& group = channel.groupSocketAddress();
    EXPECT_EQ(group.sin_family, AF_INET);
    EXPECT_EQ(dotted(group.sin_addr), kGroup);
    EXPECT_EQ(ntohs(group.sin_port), 427);
}

TEST(MulticastChannel, WithoutAnInterfaceItBindsToAnyAndLeavesTheRouteToChoose) {
    VQIP_REQUIRE_PRIVATE_NETWORK();
    // The responder is a member of the group on both interfaces, so it hears the datagram
    // whichever way the route sends it.
    vqip_test::GroupResponder responder;
    ASSERT_TRUE(responder.ok()) << responder.failure();
    BSDMulticast channel(IPAddress{});
    channel.open(kGroup, 427, 1);
    // Binding to any address and leaving the outgoing interface unset, checked below, are separate
    // socket settings; both must stay open for the routing table to decide.
    EXPECT_EQ(boundAddress(channel.socketDescriptor()).sin_addr.s_addr, htonl(INADDR_ANY));
    in_addr outgoing{};
    socklen_t size = sizeof outgoing;
    ASSERT_EQ(getsockopt(channel.socketDescriptor(), IPPROTO_IP, IP_MULTICAST_IF, &outgoing, &size),
              0);
    EXPECT_EQ(outgoing.s_addr, htonl(INADDR_ANY));
    EXPECT_EQ(channel.sendDatagram("x", 1), 1);
    EXPECT_TRUE(responder.waitForRequests(1, std::chrono::seconds(2)));
}

TEST(MulticastChannel, FailedOpenRaisesAndKeepsThePreviousSocket) {
    VQIP_REQUIRE_PRIVATE_NETWORK();
    // The rows fail at different points of open: at the check for a multicast address, at the
    // lookup of the host name, and at the bind to the local address. Only the lookup failure is
    // expected as HostNotAvailableException; the other two must arrive in the handler for
    // ThreadSafeException.
    const struct {
        const char* name;
        const char* local;
        const char* host;
        std::string text;
        bool hostNotAvailable;
    } cases[] = {
        {"unicast group", kClientAddress, kPrinterAddress, "Address specified isn't for multicast!",
         false},
        {"unknown host", kClientAddress, "no-such-printer-group.invalid",
         "no-such-printer-group.invalid is not available", true},
        {"interface not on this machine", "10.1.2.3", kGroup, "Can't bind socket!", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool openBefore : {false, true}) {
            BSDMulticast channel(interfaceAddress(c.local));
            if (openBefore && std::string(c.local) == kClientAddress) {
                channel.open(kGroup, 427, 1);
            }
            const int before = channel.socketDescriptor();
            // Taken after the optional first open, so the previous socket is part of the count
            // that must not change.
            const int descriptors = openDescriptorCount();
            try {
                channel.open(c.host, 427, 1);
                ADD_FAILURE() << "open succeeded";
            } catch (const HostNotAvailableException& e) {
                EXPECT_TRUE(c.hostNotAvailable);
                EXPECT_EQ(e.what(), c.text);
            } catch (const ThreadSafeException& e) {
                EXPECT_FALSE(c.hostNotAvailable);
                EXPECT_EQ(e.what(), c.text);
            }
            EXPECT_EQ(channel.socketDescriptor(), before);
            if (before >= 0) {
                // An unchanged number is not enough, because the channel could still hold the
                // number of a socket it had closed.
                EXPECT_TRUE(isOpenDescriptor(before));
            }
            EXPECT_EQ(openDescriptorCount(), descriptors) << "a socket was left open";
        }
    }
}

TEST(MulticastChannel, TopOfTheMulticastRangeIsAGroup) {
    VQIP_REQUIRE_PRIVATE_NETWORK();
    BSDMulticast channel(interfaceAddress(kClientAddress));
    channel.open("239.255.255.255", 427, 1);
    EXPECT_GE(channel.socketDescriptor(), 0);
}

TEST(MulticastChannel, OpenAgainReplacesTheSocketAndCloseIsIdempotent) {
    VQIP_REQUIRE_PRIVATE_NETWORK();
    int last = -1;
    {
        BSDMulticast channel(interfaceAddress(kClientAddress));
        channel.open(kGroup, 427, 1);
        const int first = channel.socketDescriptor();
        channel.open(kGroup, 427, 1);
        last = channel.socketDescriptor();
        // The system hands out the lowest free descriptor number. A different number therefore
        // means that the new socket was made while the old one was still open, which is what lets
        // a failed open keep the previous socket.
        EXPECT_NE(last, first);
        EXPECT_FALSE(isOpenDescriptor(first));
        channel.close();
        EXPECT_EQ(channel.socketDescriptor(), -1);
        EXPECT_FALSE(isOpenDescriptor(last));
        // A second close on the closed channel must do no harm, and the open after it shows that
        // the channel can be used again.
        channel.close();
        channel.open(kGroup, 427, 1);
        // The channel leaves the block with this socket open, so only the destructor can close it.
        // The number is kept outside the block to be probed afterwards.
        last = channel.socketDescriptor();
    }
    EXPECT_FALSE(isOpenDescriptor(last)) << "the destructor leaves the socket open";
}

TEST(MulticastChannel, WaitsAreBoundedAndATimedOutReadBringsNothing) {
    VQIP_REQUIRE_PRIVATE_NETWORK();
    BSDMulticast channel(interfaceAddress(kClientAddress));
    channel.open(kGroup, 427, 1);
    EXPECT_TRUE(channel.setTimeout(200));
    auto started = Clock::now();
    EXPECT_FALSE(channel.isDataAvailable());
    auto waited = Clock::now() - started;
    // The lower bound is 20 ms under the timeout to allow for coarse timers, and the upper one is
    // generous so that a busy machine does not fail the test.
    EXPECT_GE(waited, std::chrono::milliseconds(180));
    EXPECT_LT(waited, std::chrono::seconds(2));

    // The read itself gives up after its own 500 ms.
    char buffer[64];
    // Starting values that show what a timed-out read writes: the length must go from -1 to 0,
    // while sender and port must keep what they held.
    int32_t length = -1;
    std::string sender = "untouched";
    uint16_t port = 7;
    started = Clock::now();
    channel.receiveDatagram(buffer, sizeof buffer, length, sender, port);
    waited = Clock::now() - started;
    EXPECT_EQ(length, 0);
    EXPECT_EQ(sender, "untouched");
    EXPECT_EQ(port, 7);
    // The 200 ms set above applies to isDataAvailable and not to the read, which therefore takes
    // clearly longer than that.
    EXPECT_GE(waited, std::chrono::milliseconds(400));
    EXPECT_LT(waited, std::chrono::seconds(3));
}

TEST(MulticastChannel, ReplyArrivesWithTheSendersAddressAndPort) {
    VQIP_REQUIRE_PRIVATE_NETWORK();
    vqip_test::GroupResponder responder;
    ASSERT_TRUE(responder.ok()) << responder.failure();
    responder.answerWith(std::string("an answer"));
    BSDMulticast channel(interfaceAddress(kClientAddress));
    channel.open(kGroup, 427, 1);
    EXPECT_EQ(channel.sendDatagram("request", 7), 7);

    // Waits until the request is recorded, so that front() below has an element to return.
    ASSERT_TRUE(responder.waitForRequests(1, std::chrono::seconds(2)));
    const auto heard = responder.requests().front();
    EXPECT_EQ(heard.bytes, "request");
    EXPECT_EQ(heard.senderAddress, kClientAddress);
    // The responder stores the port in host order, so the bound port is converted before
    // comparing.
    EXPECT_EQ(heard.senderPort, ntohs(boundAddress(channel.socketDescriptor()).sin_port));

    EXPECT_TRUE(channel.isDataAvailable());
    char buffer[64] = {};
    int32_t length = 0;
    std::string sender;
    uint16_t port = 0;
    channel.receiveDatagram(buffer, sizeof buffer, length, sender, port);
    // The string is built from the reported length, so stray bytes after the reply would show up
    // as a mismatch. The check for a positive length keeps a negative one from turning into a huge
    // size.
    EXPECT_EQ(std::string(buffer, length > 0 ? static_cast<std::size_t>(length) : 0), "an answer");
    EXPECT_EQ(sender, kPrinterAddress);
    EXPECT_EQ(port, 427);
}

TEST(MulticastChannel, ANegativeLengthRaisesAndSendsNothing) {
    VQIP_REQUIRE_PRIVATE_NETWORK();
    vqip_test::GroupResponder group;
    ASSERT_TRUE(group.ok()) << group.failure();
    BSDMulticast channel(interfaceAddress(kClientAddress));
    channel.open(kGroup, 427, 1);
    // Both ends of the negative range are tried. Converted to an unsigned size, either would ask
    // for far more bytes than the one that is there.
    for (int32_t length : {-1, INT32_MIN}) {
        try {
            channel.sendDatagram("x", length);
            ADD_FAILURE() << "sent with length " << length;
        } catch (const ThreadSafeException& e) {
            EXPECT_STREQ(e.what(), "Couldn't send broadcast!");
        }
    }
    // Here the timeout is the passing result, so this line takes the full 200 ms when nothing was
    // sent.
    EXPECT_FALSE(group.waitForRequests(1, std::chrono::milliseconds(200))) << "a datagram left";
}

TEST(MulticastChannel, SendAndReadOnAClosedChannelRaise) {
    // The channel is never opened, so no socket exists and the test needs no private network.
    BSDMulticast channel(interfaceAddress(kClientAddress));
    try {
        channel.sendDatagram("x", 1);
        ADD_FAILURE() << "sent on a closed channel";
    } catch (const ThreadSafeException& e) {
        EXPECT_STREQ(e.what(), "Couldn't send broadcast!");
    }
    char buffer[8];
    int32_t length = 0;
    std::string sender;
    uint16_t port = 0;
    try {
        channel.receiveDatagram(buffer, sizeof buffer, length, sender, port);
        ADD_FAILURE() << "read on a closed channel";
    } catch (const ThreadSafeException& e) {
        EXPECT_STREQ(e.what(), "Error reading from socket!");
    }
}

}  // namespace
