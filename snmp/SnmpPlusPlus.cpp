#include "snmp/SnmpPlusPlus.h"

#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "snmp/NetSnmpPdu.h"
#include "snmp/NetSnmpSession.h"
#include "snmp/NumericOid.h"
#include "foundation/ThreadSafeException.h"
#include "snmp/NetSnmpAsyncSession.h"

namespace VQ {
namespace SNMP_Printing {
namespace {

NumericOid parsedOid(const std::string& text) {
    NumericOid oid;
    if (!NumericOid::parse(text, oid)) throw ThreadSafeException("Invalid OID");
    return oid;
}

}  // namespace

SnmpPlusPlus::SnmpPlusPlus(int32_t version_, const std::string& community_,
                           const IPAddress& localAddress_, int retries_)
    : SnmpPlusPlus(SnmpSecurity::communityBased(version_, community_), localAddress_, retries_) {}

SnmpPlusPlus::SnmpPlusPlus(const SnmpSecurity& security_, const IPAddress& localAddress_, int retries_)
    : security(security_),
      version(security_.version),
      community(security_.community),
      localAddress(localAddress_),
      retries(retries_) {}

SnmpPlusPlus::~SnmpPlusPlus() = default;

long SnmpPlusPlus::toSnmpVersion(int32_t number) { return number == 2 ? 1 : 0; }

std::string SnmpPlusPlus::dottedQuad(uint32_t address) {
    return std::to_string((address >> 24) & 0xFF) + '.' + std::to_string((address >> 16) & 0xFF) +
           '.' + std::to_string((address >> 8) & 0xFF) + '.' + std::to_string(address & 0xFF);
}

NetSnmpSessionSettings SnmpPlusPlus::sessionTo(const std::string& host, int32_t port) const {
    uint32_t networkOrder = 0;
    if (host.empty() || !lookUpIPv4Host(host, networkOrder))
        throw ThreadSafeException("Invalid destination");
    NetSnmpSessionSettings settings;
    settings.agentAddress = dottedQuad(ntohl(networkOrder));
    // Only the low 16 bits of the port count.
    settings.agentPort = static_cast<unsigned short>(static_cast<uint32_t>(port) & 0xFFFFu);
    settings.localAddress = dottedQuad(localAddress.address);
    settings.version = toSnmpVersion(version);
    settings.community = community;
    settings.retries = retries;
    settings.timeoutMicroseconds = kTimeoutMicroseconds;
    return settings;
}

std::vector<SnmpVariable> SnmpPlusPlus::exchange(NetSnmpPdu request, const std::string& host,
                                                int32_t port) const {
    const NetSnmpSessionSettings settings = sessionTo(host, port);
    if (security.userBased()) return userBasedExchange(std::move(request), host, port);
    NetSnmpSession session(settings);
    return session.exchange(std::move(request)).variables();
}

std::vector<SnmpVariable> SnmpPlusPlus::userBasedExchange(NetSnmpPdu request, const std::string& host,
                                                         int32_t port) const {
    NetSnmpAsyncSession session(dottedQuad(localAddress.address), security, retries, kTimeoutMicroseconds);
    bool ended = false;
    NetSnmpAsyncSession::Exchange result;
    session.request(host, port, std::move(request), [&ended, &result](const NetSnmpAsyncSession::Exchange& e) {
        ended = true;
        result = e;
    });
    while (!ended) session.runOnce(std::chrono::milliseconds(kTimeoutMicroseconds / 1000));
    if (result.answer.refused) throw SnmpCredentialsRefused(result.answer.error);
    if (!result.answer.answered) throw ThreadSafeException(result.answer.error);
    return result.variables;
}

SnmpVariable SnmpPlusPlus::getVariable(const std::string& oid, const std::string& host,
                                       int32_t port) const {
    // A bad destination is reported before a bad OID.
    sessionTo(host, port);
    const std::vector<SnmpVariable> answer = exchange(NetSnmpPdu::getRequest(parsedOid(oid)), host, port);
    if (answer.empty()) throw ThreadSafeException("Error getting value from SNMP agent");
    return answer.front();
}

void SnmpPlusPlus::setVariable(NetSnmpPdu request, const std::string& host, int32_t port) const {
    exchange(std::move(request), host, port);
}

void SnmpPlusPlus::getOIDText(const std::string& oid, std::string& value, const std::string& host,
                              int32_t port) {
    value = getVariable(oid, host, port).value;
}

void SnmpPlusPlus::getOIDValue(const std::string& oid, unsigned char* buffer, int32_t bufferSize,
                               int32_t* valueLength, const std::string& host, int32_t port) {
    const SnmpVariable variable = getVariable(oid, host, port);
    if (!variable.octetString) throw ThreadSafeException("Error retrieving OID value!");
    const size_t length = variable.value.size();
    const size_t copied = std::min(length, static_cast<size_t>(std::max<int32_t>(bufferSize, 0)));
    if (copied > 0) std::memcpy(buffer, variable.value.data(), copied);
    *valueLength = static_cast<int32_t>(copied);
}

void SnmpPlusPlus::setOID(const std::string& oid, const std::string& value, const std::string& host,
                          int32_t port) {
    // The value ends at its first zero byte, as a C string would.
    const std::string octets(value.c_str());
    setVariable(NetSnmpPdu::setRequest(parsedOid(oid), octets), host, port);
}

void SnmpPlusPlus::setOID(const std::string& oid, int32_t value, const std::string& host,
                          int32_t port) {
    setVariable(NetSnmpPdu::setRequest(parsedOid(oid), value), host, port);
}

std::vector<SnmpVariable> SnmpPlusPlus::getVariables(const std::vector<std::string>& oids,
                                                   bool next, const std::string& host,
                                                   int32_t port) {
    std::vector<NumericOid> names;
    for (const std::string& oid : oids) names.push_back(parsedOid(oid));
    return exchange(next ? NetSnmpPdu::getNextRequest(names) : NetSnmpPdu::getRequest(names), host, port);
}

void SnmpPlusPlus::buildGetRequest(const std::string& oid, int32_t requestId,
                                   unsigned char* buffer, uint32_t bufferSize,
                                   uint32_t* messageLength) {
    NumericOid name;
    if (!NumericOid::parse(oid, name)) throw ThreadSafeException("Problem with SNMP message preparation");
    NetSnmpPdu request = NetSnmpPdu::getRequest(name);
    std::vector<unsigned char> message;
    if (!request.encode(toSnmpVersion(version), community, requestId, kMaxMessageSize, message))
        throw ThreadSafeException("Problem creating SNMP message");
    *messageLength = static_cast<uint32_t>(message.size());
    if (bufferSize < message.size())
        throw ThreadSafeException("Can't store SNMP message in buffer provided!");
    std::memcpy(buffer, message.data(), message.size());
}

void SnmpPlusPlus::parseGetResponse(const void* /*unused*/, const unsigned char* message,
                                    int32_t messageLength, unsigned char* valueBuffer,
                                    int32_t valueBufferSize, int32_t* valueLength) {
    NetSnmpPdu decoded;
    if (messageLength <= 0 || static_cast<uint32_t>(messageLength) > kMaxMessageSize ||
        !NetSnmpPdu::decode(message, static_cast<size_t>(messageLength), decoded))
        throw ThreadSafeException("Can't extract SNMP message!");
    if (decoded.version() != toSnmpVersion(version))
        throw ThreadSafeException("Unsupported SNMP version!!");
    if (!decoded.hasVariable()) throw ThreadSafeException("Can't extract variable binding data!");
    const unsigned char* data = nullptr;
    size_t length = 0;
    if (!decoded.octetString(data, length)) throw ThreadSafeException("Can't extract OID value!");
    const size_t copied =
        std::min(length, static_cast<size_t>(std::max<int32_t>(valueBufferSize, 0)));
    if (copied > 0) std::memcpy(valueBuffer, data, copied);
    *valueLength = static_cast<int32_t>(copied);
}

}  // namespace SNMP_Printing
}  // namespace VQ
