#ifndef VQIP_TEST_UDP_RECORDER_H
#define VQIP_TEST_UDP_RECORDER_H

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vqip_test {

// A UDP endpoint that records every datagram it receives, with its sender.
// Given an upstream agent it also relays each datagram there, from a socket
// of its own for each sender, and the agent's answers back to that sender,
// so exchanges complete (several sessions at once too) while the test sees
// exactly what went on the wire. Without one it answers nothing.
//     UdpRecorder relay("127.0.0.1", agent.port());
//     snmp.getOIDText(oid, text, "127.0.0.1", relay.port());
//     EXPECT_EQ(relay.datagrams().at(0).bytes[4], 0x00);   // SNMPv1
class UdpRecorder {
public:
    struct Datagram {
        std::string sender;  // dotted address of the sending socket
        uint16_t senderPort = 0;
        std::vector<unsigned char> bytes;
    };

    // Listens on address and `port` (0: a free one); upstreamPort 0 means no upstream.
    explicit UdpRecorder(const std::string& address = "127.0.0.1", uint16_t upstreamPort = 0,
                         const std::string& upstreamAddress = "127.0.0.1", uint16_t port = 0);
    ~UdpRecorder();
    UdpRecorder(const UdpRecorder&) = delete;
    UdpRecorder& operator=(const UdpRecorder&) = delete;

    uint16_t port() const { return port_; }
    std::vector<Datagram> datagrams() const;
    // Holds each of the upstream's answers this long before passing it on
    // (a slow agent); one at a time, as the relay runs on one thread.
    void delayAnswers(std::chrono::milliseconds delay) { answerDelayMs_ = static_cast<int>(delay.count()); }

private:
    void run();

    // A socket towards the upstream for one sender.
    struct Relay {
        std::string senderKey;
        sockaddr_storage sender;
        int socket = -1;
    };
    int upstreamSocketFor(const sockaddr_in& sender);

    int listener_ = -1;
    uint16_t upstreamPort_ = 0;
    std::string upstreamAddress_;
    std::vector<Relay> relays_;  // the thread's alone
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> answerDelayMs_{0};
    mutable std::mutex mutex_;
    std::vector<Datagram> received_;
    std::thread thread_;
};

}  // namespace vqip_test

#endif
