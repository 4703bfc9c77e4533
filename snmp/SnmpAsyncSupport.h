#ifndef VQ_SNMP_ASYNC_SUPPORT_H
#define VQ_SNMP_ASYNC_SUPPORT_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/linux/SocketSupport.h"
#include "snmp/SnmpSecurity.h"

namespace VQ {
namespace SNMP_Printing {

// One variable of an answer: its printable text (as SnmpSupport::getOIDText
// gives it) and whether it was an OCTET STRING, whose bytes the text then is.
struct SnmpValue {
    std::string text;
    bool octetString = false;
};

// How one question ended. `answered` is a response without error status;
// otherwise `error` holds the library's text, and `timedOut` tells a host
// that never answered from one that refused.
struct SnmpAnswer {
    bool answered = false;
    bool timedOut = false;
    // An SNMPv3 agent refused the credentials; `error` then is the sentence
    // that says why (see SnmpCredentialsRefused).
    bool refused = false;
    std::string error;
    std::vector<SnmpValue> values;  // one per variable asked, in order
};

// SNMP questions to many hosts at once from one local interface: get() only
// sends, and the answers are collected by the caller's own loop through
// runOnce(), which also sends the retries. Each question gets the retries of
// SnmpSupport (4, 1 s each) and is answered exactly once, by its handler,
// from inside runOnce() on the caller's thread. Not for use by two threads.
//     auto snmp = getAsyncSnmpImpl(1, settings.community, interfaceAddress);
//     snmp->get("10.0.0.7", 161, {"1.3.6.1.2.1.1.5.0"}, [](const SnmpAnswer& a) { ... });
//     while (snmp->pending() > 0) snmp->runOnce(std::chrono::milliseconds(20));
class SnmpAsyncSupport {
public:
    using AnswerHandler = std::function<void(const SnmpAnswer&)>;

    virtual ~SnmpAsyncSupport() {}

    // Sends a GET of `oids` (numeric, dotted) to host:port. A question that
    // cannot even be sent is answered as failed at the next runOnce().
    virtual void get(const std::string& host, int32_t port, const std::vector<std::string>& oids,
                     AnswerHandler done) = 0;
    // Waits at most `limit` for answers, sends the retries that are due, and
    // runs the handlers of the questions that ended (handlers may ask anew).
    virtual void runOnce(std::chrono::milliseconds limit) = 0;
    // Questions whose handler has not run yet, those that could not be sent
    // included.
    virtual std::size_t pending() const = 0;
    // Forgets every question without running its handler.
    virtual void cancelAll() = 0;
};

// A NetSnmpAsyncSession: one socket bound to `localAddress`, speaking
// SNMPv2c for version 2 and SNMPv1 otherwise.
std::unique_ptr<SnmpAsyncSupport> getAsyncSnmpImpl(int32_t version, const std::string& community,
                                                   const IPAddress& localAddress);
// The same with the given security: SNMPv3 with its user for version 3.
std::unique_ptr<SnmpAsyncSupport> getAsyncSnmpImpl(const SnmpSecurity& security,
                                                   const IPAddress& localAddress);

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
