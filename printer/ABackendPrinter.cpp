#include "printer/ABackendPrinter.h"

#include "printer/DeviceIdentity.h"
#include "snmp/SnmpSupport.h"

using VQ::SNMP_Printing::IPAddress;

// The community comes from the administrator's setting, never from the code.
ABackendPrinter::ABackendPrinter(const IPAddress& home, const std::string& address,
                                 const std::string& /*model*/, const std::string& params)
    : SnmpTcpPrinter(home, address, kSnmpPort, kPrintPort, kSnmpVersion,
                     VQ::SNMP_Printing::snmpCommunitySetting(), VQ::SNMP_Printing::kDeviceIdOid,
                     params) {}

ABackendPrinter::~ABackendPrinter() = default;
