#include "snmp/SnmpSupport.h"

#include <cstdlib>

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

const std::string& snmpCommunitySetting() {
    // Administrators set it with SetEnv in cupsd.conf; the default is the
    // community the printers ship with.
    static const std::string community = [] {
        const char* configured = std::getenv("VQIP_SNMP_COMMUNITY");
        return std::string(configured && *configured ? configured : "vortex");
    }();
    return community;
}

}  // namespace SNMP_Printing
}  // namespace VQ
