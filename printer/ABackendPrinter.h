#ifndef A_BACKEND_PRINTER_H
#define A_BACKEND_PRINTER_H

#include <string>

#include "printer/SnmpTcpPrinter.h"
#include "net/linux/SocketSupport.h"
#include "snmp/SnmpSettings.h"

// The printer of one print job: SNMP on port 161 with the given settings
// (version and community, or SNMPv3 user), raw print data on port 9100,
// status from the device identification. Construction fails unless the printer at `address`, asked
// through the interface `home`, reports `params` (any case); empty `params`
// skips the check.
//     ABackendPrinter printer(home, "10.0.0.7", model, "2:0.1e.b.2c.3d.4e", settings.snmp);
class ABackendPrinter : public VQ::SNMP_Printing::SnmpTcpPrinter {
public:
    static constexpr int32_t kSnmpPort = 161;
    static constexpr int32_t kPrintPort = 9100;

    // `model` is accepted for the caller's convenience and not used.
    ABackendPrinter(const VQ::SNMP_Printing::IPAddress& home, const std::string& address,
                    const std::string& model, const std::string& params,
                    const VQ::SNMP_Printing::SnmpSettings& snmp);
    ~ABackendPrinter() override;
};

#endif
