#ifndef VQ_NET_SNMP_SESSION_H
#define VQ_NET_SNMP_SESSION_H

#include <string>

#include "snmp/NetSnmpPdu.h"

namespace VQ {
namespace SNMP_Printing {

// Where and how one session talks: the agent's IPv4 address and UDP port, the
// local address its socket binds to (dotted text), the wire version (0 for
// SNMPv1, 1 for SNMPv2c), the community, and the retry policy.
struct NetSnmpSessionSettings {
    std::string agentAddress;
    unsigned short agentPort = 161;
    std::string localAddress;
    long version = 0;
    std::string community;
    int retries = 4;
    long timeoutMicroseconds = 1000000;
};

// One Net-SNMP single session: its own UDP socket bound to the local address,
// closed when the object goes. Opening fails with "Can't create SNMP session".
// exchange() sends one request and waits for the answer through the retries;
// a failed exchange raises the library's own error text.
//     NetSnmpSession session(settings);
//     NetSnmpPdu response = session.exchange(NetSnmpPdu::getRequest(oid));
class NetSnmpSession {
public:
    explicit NetSnmpSession(const NetSnmpSessionSettings& settings);
    ~NetSnmpSession();
    NetSnmpSession(const NetSnmpSession&) = delete;
    NetSnmpSession& operator=(const NetSnmpSession&) = delete;

    // The agent's answer, with no error status in it.
    NetSnmpPdu exchange(NetSnmpPdu request);

private:
    void* handle_;
};

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
