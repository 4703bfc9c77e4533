#ifndef VQ_NET_SNMP_ASYNC_SESSION_H
#define VQ_NET_SNMP_ASYNC_SESSION_H

#include <chrono>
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

struct snmp_pdu;

namespace VQ {
namespace SNMP_Printing {

// SnmpAsyncSupport on Net-SNMP's asynchronous single-session interface: one
// session, so one UDP socket bound to the interface address, for every host.
// Each request names its host itself; the library matches answers to
// requests (by request id, with SNMPv3 by message ID) and keeps each send's
// timer, while the retries are sent from here. An answer counts only
// when it comes from the asked host's address and port; anything else is
// dropped and the question stays open. Opening fails with "Can't create SNMP
// session".
//
// With SNMPv3 every host has an engine of its own, while the library learns
// one engine per session, blocking, on the first request. Here a host's
// engine ID is asked with an unauthenticated probe of its own, its questions
// wait meanwhile, and the user's keys are localised to that engine in the
// library's user table; the library then keeps each engine's boots and time
// and resynchronises them by itself. An engine ID learned once serves the
// whole process until it draws an unknownEngineID report (it is learned anew
// and the question asked again, once) or silence (the next question learns
// it anew): a forged answer to a probe costs one question, not the process.
// An agent drops a message it cannot decrypt without a word: an authPriv
// question that times out at a host whose engine answered is asked once more
// at authNoPriv, and an authenticated answer to that names the privacy
// passphrase as wrong.
//
// A refusal of the credentials comes in a Report that nothing authenticates,
// so anyone who learns a question's message ID can forge one. It is believed
// only when the host says it again: the question is asked anew at least a
// second later, after its engine ID has been learned again, with a new
// message ID; only the same refusal then ends it as refused. Anything else
// (another refusal, silence) ends it as a host that did not answer; an
// answer is taken. Every message and request ID is random
// (NetSnmpLibrary::unpredictableId), and every message sent again (a retry,
// the question after a notInTimeWindow report) is sent by this class with a
// new message ID rather than by the library, whose resent IDs count up from a
// process-wide counter.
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
        return questions_.size() + finished_.size() + waitingCount() + again_.size() + silent_.size() + confirming_.size();
    }
    void cancelAll() override;

    // Called by the library for each question's end (its only caller).
    int onEvent(int operation, long token, const void* pdu);

    // How long a refusal waits before the host is asked again to confirm it.
    static constexpr std::chrono::milliseconds kRefusalConfirmationDelay{1000};

private:
    using Clock = std::chrono::steady_clock;

    enum class Kind { question, probe, diagnosis };

    // One question, from its first send to its end: what is sent again on a
    // timeout or to confirm a refusal is a copy of `asked`, never `asked`.
    struct Question {
        uint32_t host = 0;  // network byte order
        uint16_t port = 0;
        Kind kind = Kind::question;
        NetSnmpPdu asked;
        long requestId = 0;  // kept over the retries, so a late answer still counts
        int retriesLeft = 0;
        // A refusal the host has said once; the question is being asked again.
        int heardRefusal = 0;
        // The host's engine ID was learned anew after an unknownEngineID report.
        bool engineRelearned = false;
        // Asked again after a notInTimeWindow report, with the agent's time.
        bool timeLearned = false;
        ExchangeHandler done;
    };

    // A refused question, asked again once `due` has come.
    struct Confirmation {
        Clock::time_point due;
        Question question;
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
    Question newQuestion(uint32_t host, uint16_t port, Kind kind, NetSnmpPdu pdu, ExchangeHandler done) const;
    // Sends the question now, or holds it until its host's engine ID is known.
    void ask(Question question);
    void send(Question question);
    bool stampEngine(uint32_t host, uint16_t port, snmp_pdu* pdu);
    void sendProbe(uint32_t host, uint16_t port);
    void onTimeout(Question question);
    void onReport(Question question, int report);
    void releaseWaiting();
    void releaseConfirmations();
    void diagnoseSilence();
    void askAgain();
    void finish(Question& question, Exchange exchange, long errorStatus = 0, int refusal = 0);
    void endSilent(Question& question);
    void fail(ExchangeHandler done, std::string text);
    void runFinished();
    std::size_t waitingCount() const;

    void* handle_ = nullptr;
    bool userBased_ = false;
    SnmpSecurity security_;
    int retries_ = 0;
    long nextToken_ = 1;
    std::map<long, Question> questions_;
    std::deque<Ended> finished_;
    // By host and port (as one number): questions waiting for the engine probe.
    std::map<uint64_t, std::vector<Question>> waiting_;
    // Probes that ended since the last runOnce, by host and port.
    std::vector<uint64_t> probed_;
    // Questions to send again from runOnce, outside the library's callback.
    std::vector<Question> again_;
    // authPriv questions that timed out, asked again without privacy.
    std::vector<Question> silent_;
    std::deque<Confirmation> confirming_;
};

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
