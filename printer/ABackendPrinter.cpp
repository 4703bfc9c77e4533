#include "printer/ABackendPrinter.h"

#include "printer/DeviceIdentity.h"
#include "snmp/SnmpSupport.h"

using VQ::SNMP_Printing::IPAddress;

// The SNMP version and credentials come from the printer's settings, never from the code.
ABackendPrinter::ABackendPrinter(const IPAddress& home, const std::string& address,
                                 const std::string& /*model*/, const std::string& params,
                                 const VQ::SNMP_Printing::SnmpSettings& snmp)
    : SnmpTcpPrinter(home, address, kSnmpPort, kPrintPort, snmp, VQ::SNMP_Printing::kDeviceIdOid, params) {}

ABackendPrinter::~ABackendPrinter() = default;
