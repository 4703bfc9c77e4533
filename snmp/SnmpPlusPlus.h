#ifndef VQ_SNMP_PLUS_PLUS_H
#define VQ_SNMP_PLUS_PLUS_H

#include <cstdint>
#include <string>

#include "snmp/SnmpSupport.h"
#include "snmp/SnmpSecurity.h"

namespace VQ {
namespace SNMP_Printing {

class NetSnmpPdu;
struct NetSnmpSessionSettings;

// SnmpSupport on Net-SNMP. Holds only its settings; every operation opens its
// own session bound to the local interface address, makes one exchange with
// `retries` retries (4 unless given) of 1 second each, and closes the session.
// Version 2 speaks SNMPv2c, any other value SNMPv1; with an SNMPv3 security
// each exchange goes through a NetSnmpAsyncSession of its own (the library's
// blocking exchange would probe engines and keep times unguarded), and an
// agent that refuses the credentials raises SnmpCredentialsRefused.
//     SnmpPlusPlus snmp(1, settings.community, interfaceAddress);
//     std::string name;
//     snmp.getOIDText("1.3.6.1.2.1.1.5.0", name, "10.0.0.7", 161);
class SnmpPlusPlus : public SnmpSupport {
public:
    static constexpr int kDefaultRetries = 4;
    // The wait for an answer, before each retry and after the last.
    static constexpr long kTimeoutMicroseconds = 1000000;

    SnmpPlusPlus(int32_t version, const std::string& community, const IPAddress& localAddress,
                 int retries = kDefaultRetries);
    SnmpPlusPlus(const SnmpSecurity& security, const IPAddress& localAddress, int retries = kDefaultRetries);
    ~SnmpPlusPlus() override;

    void getOIDText(const std::string& oid, std::string& value, const std::string& host,
                    int32_t port) override;
    void getOIDValue(const std::string& oid, unsigned char* buffer, int32_t bufferSize,
                     int32_t* valueLength, const std::string& host, int32_t port) override;
    void setOID(const std::string& oid, const std::string& value, const std::string& host,
                int32_t port) override;
    void setOID(const std::string& oid, int32_t value, const std::string& host,
                int32_t port) override;
    void buildGetRequest(const std::string& oid, int32_t requestId, unsigned char* buffer,
                         uint32_t bufferSize, uint32_t* messageLength) override;
    void parseGetResponse(const void* unused, const unsigned char* message, int32_t messageLength,
                          unsigned char* valueBuffer, int32_t valueBufferSize,
                          int32_t* valueLength) override;
    std::vector<SnmpVariable> getVariables(const std::vector<std::string>& oids, bool next,
                                           const std::string& host, int32_t port) override;

    // The largest message the raw-message pair builds or parses.
    static constexpr uint32_t kMaxMessageSize = 4096;

    // The wire version for a version number: 1 (SNMPv2c) for 2, else 0 (SNMPv1).
    static long toSnmpVersion(int32_t version);

    // w.x.y.z of an address kept in host byte order.
    static std::string dottedQuad(uint32_t address);

private:
    NetSnmpSessionSettings sessionTo(const std::string& host, int32_t port) const;
    SnmpVariable getVariable(const std::string& oid, const std::string& host, int32_t port) const;
    void setVariable(NetSnmpPdu request, const std::string& host, int32_t port) const;
    std::vector<SnmpVariable> exchange(NetSnmpPdu request, const std::string& host, int32_t port) const;
    std::vector<SnmpVariable> userBasedExchange(NetSnmpPdu request, const std::string& host,
                                                int32_t port) const;

    const SnmpSecurity security;
    const int32_t version;
    const std::string community;
    const IPAddress localAddress;
    const int retries;
};

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
