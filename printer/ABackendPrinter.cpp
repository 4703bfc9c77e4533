#include "printer/ABackendPrinter.h"

#include "printer/DeviceIdentity.h"
#include "snmp/SnmpSupport.h"

using VQ::SNMP_Printing::IPAddress;

// The SNMP version and credentials come from the administrator's settings, never from the code.
ABackendPrinter::ABackendPrinter(const IPAddress& home, const std::string& address,
                                 const std::string& /*model*/, const std::string& params)
    : SnmpTcpPrinter(home, address, kSnmpPort, kPrintPort, VQ::SNMP_Printing::snmpSecuritySetting().security,
                     VQ::SNMP_Printing::kDeviceIdOid, params) {}

ABackendPrinter::~ABackendPrinter() = default;
