#include "tests/support/UdpRecorder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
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
                         const std::string& upstreamAddress, uint16_t port)
    : upstreamPort_(upstreamPort), upstreamAddress_(upstreamAddress) {
    listener_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local = endpoint(address, port);
    socklen_t length = sizeof local;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        if (listener_ >= 0) close(listener_);
        throw std::runtime_error("UdpRecorder cannot listen on " + address);
    }
    port_ = ntohs(local.sin_port);
    if (upstreamPort != 0) (void)endpoint(upstreamAddress, upstreamPort);  // checked now, not in the thread
    thread_ = std::thread(&UdpRecorder::run, this);
}

UdpRecorder::~UdpRecorder() {
    stopping_ = true;
    thread_.join();
    close(listener_);
    for (const Relay& relay : relays_) close(relay.socket);
}

int UdpRecorder::upstreamSocketFor(const sockaddr_in& sender) {
    const std::string key(reinterpret_cast<const char*>(&sender.sin_addr), sizeof sender.sin_addr);
    const std::string senderKey = key + std::to_string(sender.sin_port);
    for (const Relay& relay : relays_)
        if (relay.senderKey == senderKey) return relay.socket;
    const int upstream = socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in agent = endpoint(upstreamAddress_, upstreamPort_);
    if (upstream < 0) return -1;
    if (connect(upstream, reinterpret_cast<const sockaddr*>(&agent), sizeof agent) != 0) {
        close(upstream);
        return -1;
    }
    Relay relay;
    relay.senderKey = senderKey;
    std::memcpy(&relay.sender, &sender, sizeof sender);
    relay.socket = upstream;
    relays_.push_back(relay);
    return upstream;
}

std::vector<UdpRecorder::Datagram> UdpRecorder::datagrams() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return received_;
}

void UdpRecorder::run() {
    std::vector<unsigned char> buffer(65536);
    while (!stopping_) {
        std::vector<pollfd> fds{{listener_, POLLIN, 0}};
        for (const Relay& relay : relays_) fds.push_back({relay.socket, POLLIN, 0});
        const int ready = poll(fds.data(), fds.size(), 50);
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
                    std::lock_guard<std::mutex> guard(mutex_);
                    received_.push_back(datagram);
                }
                const int upstream = upstreamPort_ != 0 ? upstreamSocketFor(sender) : -1;
                if (upstream >= 0) (void)send(upstream, buffer.data(), static_cast<size_t>(n), 0);
            }
        }
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            const ssize_t n = recv(fds[i].fd, buffer.data(), buffer.size(), 0);
            if (answerDelayMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(answerDelayMs_.load()));
            const Relay& relay = relays_[i - 1];
            if (n >= 0)
                (void)sendto(listener_, buffer.data(), static_cast<size_t>(n), 0,
                             reinterpret_cast<const sockaddr*>(&relay.sender), sizeof(sockaddr_in));
        }
    }
}

}  // namespace vqip_test
