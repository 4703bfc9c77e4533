/*
 * Relays UDP datagrams on a background thread and keeps a copy of each one a client sends. The
 * constructor opens the sockets and starts run(), which polls them, records what reaches the
 * listener, forwards it upstream and passes answers back to the latest sender. That thread and
 * callers of datagrams() share received_, so mutex_ guards it; the stop flag and the delay are
 * atomics.
 */
#include "tests/support/UdpRecorder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

namespace vqip_test {
namespace {

sockaddr_in endpoint(const std::string& address, uint16_t port) {
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1)
        throw std::runtime_error("not an IPv4 address: " + address);
    return where;
}

}  // namespace

UdpRecorder::UdpRecorder(const std::string& address, uint16_t upstreamPort,
                         const std::string& upstreamAddress) {
    listener_ = socket(AF_INET, SOCK_DGRAM, 0);
    // Port 0 lets the kernel pick a free port; getsockname() then writes the chosen one into local
    // for port_.
    sockaddr_in local = endpoint(address, 0);
    socklen_t length = sizeof local;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        if (listener_ >= 0) close(listener_);
        throw std::runtime_error("UdpRecorder cannot listen on " + address);
    }
    port_ = ntohs(local.sin_port);
    if (upstreamPort != 0) {
        upstream_ = socket(AF_INET, SOCK_DGRAM, 0);
        const sockaddr_in agent = endpoint(upstreamAddress, upstreamPort);
        // connect() on a datagram socket only fixes the peer, so run() can use plain send() and
        // recv() and sees only the agent's datagrams.
        if (upstream_ < 0 ||
            connect(upstream_, reinterpret_cast<const sockaddr*>(&agent), sizeof agent) != 0) {
            close(listener_);
            if (upstream_ >= 0) close(upstream_);
            throw std::runtime_error("UdpRecorder cannot reach its upstream");
        }
    }
    // Started last, because run() reads the descriptors without a lock.
    thread_ = std::thread(&UdpRecorder::run, this);
}

UdpRecorder::~UdpRecorder() {
    stopping_ = true;
    // Joined before the sockets close, as run() still uses them. An idle thread notices the flag
    // within about 50 ms, the poll timeout.
    thread_.join();
    close(listener_);
    if (upstream_ >= 0) close(upstream_);
}

std::vector<UdpRecorder::Datagram> UdpRecorder::datagrams() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return received_;
}

void UdpRecorder::run() {
    sockaddr_in lastSender{};
    bool haveSender = false;
    // Larger than any UDP payload over IPv4, so no datagram is cut short.
    std::vector<unsigned char> buffer(65536);
    while (!stopping_) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {upstream_, POLLIN, 0}};
        const int ready = poll(fds, upstream_ >= 0 ? 2 : 1, 50);
        if (ready <= 0) continue;
        if (fds[0].revents & POLLIN) {
            sockaddr_in sender{};
            socklen_t length = sizeof sender;
            const ssize_t n = recvfrom(listener_, buffer.data(), buffer.size(), 0,
                                       reinterpret_cast<sockaddr*>(&sender), &length);
            if (n >= 0) {
                Datagram datagram;
                char text[INET_ADDRSTRLEN] = {0};
                inet_ntop(AF_INET, &sender.sin_addr, text, sizeof text);
                datagram.sender = text;
                datagram.senderPort = ntohs(sender.sin_port);
                datagram.bytes.assign(buffer.begin(), buffer.begin() + n);
                {
                    // Recorded before it is forwarded, so once a client has its answer the request
                    // is already in datagrams().
                    std::lock_guard<std::mutex> guard(mutex_);
                    received_.push_back(datagram);
                }
                lastSender = sender;
                haveSender = true;
                if (upstream_ >= 0) (void)send(upstream_, buffer.data(), static_cast<size_t>(n), 0);
            }
        }
        if (upstream_ >= 0 && (fds[1].revents & POLLIN)) {
            const ssize_t n = recv(upstream_, buffer.data(), buffer.size(), 0);
            if (answerDelayMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(answerDelayMs_.load()));
            // Sent from listener_, so the client sees the answer come from the port it wrote to.
            if (n >= 0 && haveSender)
                (void)sendto(listener_, buffer.data(), static_cast<size_t>(n), 0,
                             reinterpret_cast<const sockaddr*>(&lastSender), sizeof lastSender);
        }
    }
}

}  // namespace vqip_test
