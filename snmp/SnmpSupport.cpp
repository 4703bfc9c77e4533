/*
 * Creates the SnmpPlusPlus object behind the SnmpSupport interface, from a version and community
 * or from full security settings, and hands its ownership to the caller.
 */
#include "snmp/SnmpSupport.h"

#include "snmp/SnmpPlusPlus.h"

namespace VQ {
namespace SNMP_Printing {

std::unique_ptr<SnmpSupport> getSnmpImpl(int32_t version, const std::string& community,
                                         const IPAddress& localAddress) {
    return std::unique_ptr<SnmpSupport>(new SnmpPlusPlus(version, community, localAddress));
}

std::unique_ptr<SnmpSupport> getSnmpImpl(const SnmpSecurity& security, const IPAddress& localAddress) {
    return std::unique_ptr<SnmpSupport>(new SnmpPlusPlus(security, localAddress));
}

}  // namespace SNMP_Printing
}  // namespace VQ
