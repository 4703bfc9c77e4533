#ifndef VQIP_TEST_GROUP_RESPONDER_H
#define VQIP_TEST_GROUP_RESPONDER_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vqip_test {

// A host on the discovery group inside the test's private network: it hears
// every datagram sent to 233.252.0.60:427 from either interface and, when
// told to, answers each one from 10.99.0.2 port 427 straight back to the
// sender, as a printer does. Stopped and joined by its destructor.
//     GroupResponder responder;
//     responder.answerWith("anything");
//     ... run a loop ...
//     responder.requests();   // what was heard, oldest first
class GroupResponder {
public:
    struct Datagram {
        std::chrono::steady_clock::time_point when;
        std::string bytes;
        std::string senderAddress;
        uint16_t senderPort = 0;
    };

    // False from ok() (with the reason in failure()) when the sockets could
    // not be made.
    GroupResponder();
    ~GroupResponder();
    GroupResponder(const GroupResponder&) = delete;
    GroupResponder& operator=(const GroupResponder&) = delete;

    bool ok() const { return failure_.empty(); }
    const std::string& failure() const { return failure_; }

    // From now on every datagram heard is answered with `reply` (which may be
    // empty: a datagram of size 0); nullopt answers nothing.
    void answerWith(std::optional<std::string> reply);

    std::vector<Datagram> requests();
    // Waits up to `limit` until `count` datagrams have been heard.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds limit);

private:
    void run();

    int groupSocket_ = -1;
    int replySocket_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::string failure_;
    std::mutex mutex_;
    std::condition_variable heard_;
    std::vector<Datagram> requests_;
    std::optional<std::string> reply_;
    std::thread thread_;
};

}  // namespace vqip_test

#endif
