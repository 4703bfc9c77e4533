#include "snmp/SnmpPlusPlus.h"

#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "snmp/NetSnmpPdu.h"
#include "snmp/NetSnmpSession.h"
#include "snmp/NumericOid.h"
#include "foundation/ThreadSafeException.h"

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
    : version(version_), community(community_), localAddress(localAddress_), retries(retries_) {}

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

NetSnmpPdu SnmpPlusPlus::getVariable(const std::string& oid, const std::string& host,
                                     int32_t port) const {
    const NetSnmpSessionSettings settings = sessionTo(host, port);
    NetSnmpPdu request = NetSnmpPdu::getRequest(parsedOid(oid));
    NetSnmpSession session(settings);
    NetSnmpPdu response = session.exchange(std::move(request));
    if (!response.hasVariable()) throw ThreadSafeException("Error getting value from SNMP agent");
    return response;
}

void SnmpPlusPlus::setVariable(NetSnmpPdu request, const std::string& host, int32_t port) const {
    NetSnmpSession session(sessionTo(host, port));
    session.exchange(std::move(request));
}

void SnmpPlusPlus::getOIDText(const std::string& oid, std::string& value, const std::string& host,
                              int32_t port) {
    value = getVariable(oid, host, port).printableValue();
}

void SnmpPlusPlus::getOIDValue(const std::string& oid, unsigned char* buffer, int32_t bufferSize,
                               int32_t* valueLength, const std::string& host, int32_t port) {
    const NetSnmpPdu response = getVariable(oid, host, port);
    const unsigned char* data = nullptr;
    size_t length = 0;
    if (!response.octetString(data, length)) throw ThreadSafeException("Error retrieving OID value!");
    const size_t copied = std::min(length, static_cast<size_t>(std::max<int32_t>(bufferSize, 0)));
    if (copied > 0) std::memcpy(buffer, data, copied);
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
    const NetSnmpSessionSettings settings = sessionTo(host, port);
    NetSnmpSession session(settings);
    return session.exchange(next ? NetSnmpPdu::getNextRequest(names) : NetSnmpPdu::getRequest(names))
        .variables();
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
