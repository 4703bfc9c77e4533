#ifndef VQ_NET_SNMP_ASYNC_SESSION_H
#define VQ_NET_SNMP_ASYNC_SESSION_H

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "snmp/SnmpAsyncSupport.h"
#include "snmp/NetSnmpPdu.h"
#include "snmp/SnmpSecurity.h"
#include "snmp/SnmpVariable.h"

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
// With SNMPv3 every host has an engine of its own, while the library learns
// one engine per session, blocking, on the first request. Here a host's
// engine ID is asked once per process with an unauthenticated probe of its
// own, its questions wait meanwhile, and the user's keys are localised to
// that engine in the library's user table; the library then keeps each
// engine's boots and time and resynchronises them by itself. An agent drops
// a message it cannot decrypt without a word: an authPriv question that
// times out at a host whose engine answered is asked once more at authNoPriv,
// and an authenticated answer to that names the privacy passphrase as wrong.
//
// A thread per host with the blocking session would do the same with a
// socket, a thread and a stack per host; here a flood of hosts costs one
// descriptor and a small record each.
class NetSnmpAsyncSession : public SnmpAsyncSupport {
public:
    // The answer of request(): every binding, with its OID.
    struct Exchange {
        SnmpAnswer answer;
        std::vector<SnmpVariable> variables;
    };
    using ExchangeHandler = std::function<void(const Exchange&)>;

    // `localAddress` as dotted text; `version` is the wire value (0 SNMPv1, 1 SNMPv2c).
    NetSnmpAsyncSession(const std::string& localAddress, long version,
                        const std::string& community);
    NetSnmpAsyncSession(const std::string& localAddress, const SnmpSecurity& security,
                        int retries, long timeoutMicroseconds);
    ~NetSnmpAsyncSession() override;
    NetSnmpAsyncSession(const NetSnmpAsyncSession&) = delete;
    NetSnmpAsyncSession& operator=(const NetSnmpAsyncSession&) = delete;

    void get(const std::string& host, int32_t port, const std::vector<std::string>& oids,
             AnswerHandler done) override;
    // Sends any request (GET, GET-NEXT, SET) the same way.
    void request(const std::string& host, int32_t port, NetSnmpPdu pdu, ExchangeHandler done);
    void runOnce(std::chrono::milliseconds limit) override;
    std::size_t pending() const override {
        return questions_.size() + finished_.size() + waitingCount() + unanswered_.size();
    }
    void cancelAll() override;

    // Called by the library for each question's end (its only caller).
    int onEvent(int operation, long token, const void* pdu);

private:
    struct Question {
        uint32_t host = 0;  // network byte order
        uint16_t port = 0;
        bool probe = false;
        // An authNoPriv question asked after an authPriv one got no answer.
        bool diagnosis = false;
        ExchangeHandler done;
    };

    // An authPriv question that timed out at a host whose engine answered.
    struct Unanswered {
        uint32_t host = 0;
        uint16_t port = 0;
        ExchangeHandler done;
    };

    // A question held back until its host's engine ID is known.
    struct Waiting {
        NetSnmpPdu pdu;
        ExchangeHandler done;
    };

    // An ended question whose handler has not run yet. The texts of errors
    // are looked up only then, outside the library's lock.
    struct Ended {
        ExchangeHandler done;
        Exchange exchange;
        long errorStatus = 0;
        int refusal = 0;
    };

    void open(const std::string& localAddress, long version, const std::string& community,
              const SnmpSecurity* security, int retries, long timeoutMicroseconds);
    void send(uint32_t host, uint16_t port, NetSnmpPdu pdu, ExchangeHandler done, bool probe,
              bool diagnosis = false);
    bool stampEngine(uint32_t host, uint16_t port, NetSnmpPdu& pdu);
    void sendProbe(uint32_t host, uint16_t port);
    void releaseWaiting();
    void diagnoseSilence();
    void finish(long token, Exchange exchange, long errorStatus = 0, int refusal = 0);
    void fail(ExchangeHandler done, std::string text);
    void runFinished();
    std::size_t waitingCount() const;

    void* handle_ = nullptr;
    bool userBased_ = false;
    SnmpSecurity security_;
    long nextToken_ = 1;
    std::map<long, Question> questions_;
    std::deque<Ended> finished_;
    // By host and port (as one number): questions waiting for the engine probe.
    std::map<uint64_t, std::vector<Waiting>> waiting_;
    // Probes that ended since the last runOnce, by host and port.
    std::vector<uint64_t> probed_;
    std::vector<Unanswered> unanswered_;
};

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
