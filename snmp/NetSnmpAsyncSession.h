#ifndef VQ_NET_SNMP_ASYNC_SESSION_H
#define VQ_NET_SNMP_ASYNC_SESSION_H

#include <cstdint>
#include <deque>
#include <map>
#include <string>

#include "snmp/SnmpAsyncSupport.h"

namespace VQ {
namespace SNMP_Printing {

// SnmpAsyncSupport on Net-SNMP's asynchronous single-session interface: one
// session, so one UDP socket bound to the interface address, for every host.
// Each request names its host itself; the library matches answers to
// requests by request id and keeps the retry timers. An answer counts only
// when it comes from the asked host's address and port; anything else is
// dropped and the question stays open. Opening fails with "Can't create SNMP
// session".
//
// A thread per host with the blocking session would do the same with a
// socket, a thread and a stack per host; here a flood of hosts costs one
// descriptor and a small record each.
class NetSnmpAsyncSession : public SnmpAsyncSupport {
public:
    // `localAddress` as dotted text; `version` is the wire value (0 SNMPv1, 1 SNMPv2c).
    NetSnmpAsyncSession(const std::string& localAddress, long version,
                        const std::string& community);
    ~NetSnmpAsyncSession() override;
    NetSnmpAsyncSession(const NetSnmpAsyncSession&) = delete;
    NetSnmpAsyncSession& operator=(const NetSnmpAsyncSession&) = delete;

    void get(const std::string& host, int32_t port, const std::vector<std::string>& oids,
             AnswerHandler done) override;
    void runOnce(std::chrono::milliseconds limit) override;
    std::size_t pending() const override { return questions_.size() + finished_.size(); }
    void cancelAll() override;

    // Called by the library for each question's end (its only caller).
    int onEvent(int operation, long token, const void* pdu);

private:
    struct Question {
        uint32_t host = 0;  // network byte order
        uint16_t port = 0;
        int requestId = 0;
        AnswerHandler done;
    };

    // An ended question whose handler has not run yet. The texts of errors
    // are looked up only then, outside the library's lock.
    struct Ended {
        AnswerHandler done;
        SnmpAnswer answer;
        long errorStatus = 0;
    };

    void finish(long token, SnmpAnswer answer, long errorStatus = 0);
    void fail(AnswerHandler done, std::string text);
    void runFinished();

    void* handle_ = nullptr;
    long nextToken_ = 1;
    std::map<long, Question> questions_;
    std::deque<Ended> finished_;
};

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
