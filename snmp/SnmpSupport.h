#ifndef VQ_SNMP_SUPPORT_H
#define VQ_SNMP_SUPPORT_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "snmp/SnmpVariable.h"
#include "net/linux/SocketSupport.h"
#include "snmp/SnmpSecurity.h"

namespace VQ {
namespace SNMP_Printing {

// SNMP access bound to a version, a community and the local interface that its
// requests leave from. Every operation is one complete blocking exchange with
// the agent named per call; failures raise ThreadSafeException.
class SnmpSupport {
public:
    virtual ~SnmpSupport() {}
    virtual void getOIDText(const std::string& oid, std::string& value, const std::string& host,
                            int32_t port) = 0;
    virtual void getOIDValue(const std::string& oid, unsigned char* buffer, int32_t bufferSize,
                             int32_t* valueLength, const std::string& host, int32_t port) = 0;
    virtual void setOID(const std::string& oid, const std::string& value, const std::string& host,
                        int32_t port) = 0;
    virtual void setOID(const std::string& oid, int32_t value, const std::string& host,
                        int32_t port) = 0;
    virtual void buildGetRequest(const std::string& oid, int32_t requestId, unsigned char* buffer,
                                 uint32_t bufferSize, uint32_t* messageLength) = 0;
    virtual void parseGetResponse(const void* unused, const unsigned char* message,
                                  int32_t messageLength, unsigned char* valueBuffer,
                                  int32_t valueBufferSize, int32_t* valueLength) = 0;
    // Each OID's variable (a GET), or the variable after each (a GET-NEXT),
    // asked in one exchange.
    virtual std::vector<SnmpVariable> getVariables(const std::vector<std::string>& oids, bool next,
                                                   const std::string& host, int32_t port) = 0;
};

// A fresh SnmpPlusPlus holding copies of the arguments.
std::unique_ptr<SnmpSupport> getSnmpImpl(int32_t version, const std::string& community,
                                         const IPAddress& localAddress);

// The same with the given security (SNMPv3 with its user for version 3).
std::unique_ptr<SnmpSupport> getSnmpImpl(const SnmpSecurity& security, const IPAddress& localAddress);

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
