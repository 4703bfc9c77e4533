/*
 * Plays a host on the multicast group with one background thread. The constructor makes a wake
 * pipe, a socket that hears the group and a second one that replies from the printer's address,
 * and starts the thread only if all of that worked. The thread records each datagram it reads and
 * sends the current reply, if one is set, back to the sender. The recorded requests and the reply
 * are shared with the test under mutex_; the descriptors are set before the thread starts and
 * closed after it has ended.
 */
#include "tests/discovery/GroupResponder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/NetNamespace.h"

namespace vqip_test {
namespace {

constexpr const char* kGroup = "233.252.0.60";
constexpr uint16_t kPort = 427;

sockaddr_in socketAddress(const char* dotted, uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = inet_addr(dotted);
    address.sin_port = htons(port);
    return address;
}

bool bindTo(int fd, const sockaddr_in& address) {
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

}  // namespace

GroupResponder::GroupResponder() {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        failure_ = "pipe failed";
        return;
    }
    wakeRead_ = pipeEnds[0];
    wakeWrite_ = pipeEnds[1];

    groupSocket_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    replySocket_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int yes = 1;
    setsockopt(groupSocket_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // Bound to the group address, the first socket receives only datagrams sent to the group. The
    // second is bound to the printer's address, so replies carry that address and port 427 as
    // their source.
    bool ready = groupSocket_ >= 0 && replySocket_ >= 0 &&
                 bindTo(groupSocket_, socketAddress(kGroup, kPort)) &&
                 bindTo(replySocket_, socketAddress(kPrinterAddress, kPort));
    // Memberships on both interfaces: the kernel loops the group traffic of
    // each interface back to the members on it, so every request is heard
    // once, whichever interface it left from.
    for (const char* interface : {kClientAddress, kPrinterAddress}) {
        ip_mreq membership{};
        membership.imr_multiaddr.s_addr = inet_addr(kGroup);
        membership.imr_interface.s_addr = inet_addr(interface);
        ready = ready && setsockopt(groupSocket_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership,
                                    sizeof membership) == 0;
    }
    if (!ready) {
        failure_ = "the group responder's sockets could not be set up";
        return;
    }
    thread_ = std::thread([this] { run(); });
}

GroupResponder::~GroupResponder() {
    // After a failed setup there is no thread to join. Otherwise the byte in the pipe ends the
    // endless poll, and the join comes before the closes so that the thread never polls a closed
    // descriptor.
    if (thread_.joinable()) {
        const char stop = 'x';
        (void)!write(wakeWrite_, &stop, 1);
        thread_.join();
    }
    for (const int fd : {groupSocket_, replySocket_, wakeRead_, wakeWrite_}) {
        if (fd >= 0) ::close(fd);
    }
}

void GroupResponder::answerWith(std::optional<std::string> reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    reply_ = std::move(reply);
}

std::vector<GroupResponder::Datagram> GroupResponder::requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

bool GroupResponder::waitForRequests(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Counts all datagrams since construction, not just new ones, so a request heard earlier
    // satisfies the wait at once.
    return heard_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
}

void GroupResponder::run() {
    for (;;) {
        pollfd entries[2] = {{groupSocket_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        if (poll(entries, 2, -1) < 0) continue;
        // The pipe is checked before the socket, so a stop wins over datagrams still queued.
        if (entries[1].revents != 0) return;
        char buffer[4096];
        sockaddr_in sender{};
        socklen_t senderSize = sizeof sender;
        const ssize_t n = recvfrom(groupSocket_, buffer, sizeof buffer, 0,
                                   reinterpret_cast<sockaddr*>(&sender), &senderSize);
        if (n < 0) continue;
        Datagram heard;
        heard.when = std::chrono::steady_clock::now();
        heard.bytes.assign(buffer, static_cast<std::size_t>(n));
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &sender.sin_addr, text, sizeof text);
        heard.senderAddress = text;
        heard.senderPort = ntohs(sender.sin_port);

        // Recorded before the answer goes out, so whoever got the answer
        // finds the request recorded.
        std::optional<std::string> reply;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Copied so that sendto runs without the lock; a later answerWith affects only later
            // datagrams.
            reply = reply_;
            requests_.push_back(std::move(heard));
            heard_.notify_all();
        }
        // Tests whether a reply is set, not whether it has content: an empty string still sends a
        // datagram of size 0.
        if (reply) {
            sendto(replySocket_, reply->data(), reply->size(), 0,
                   reinterpret_cast<const sockaddr*>(&sender), sizeof sender);
        }
    }
}

}  // namespace vqip_test
