#ifndef VQ_DEVICE_IDENTITY_H
#define VQ_DEVICE_IDENTITY_H

#include <cstdint>
#include <string>

#include "foundation/ignorecase_traits.h"

namespace VQ {
namespace SNMP_Printing {

class SnmpSupport;

// The rules that tie a queue to one physical printer. Discovery and print mode
// must give the same answer for the same printer, so both use these.

// The IEEE 1284 device identification of the vendor's printers.
inline constexpr const char* kDeviceIdOid = "1.3.6.1.4.1.32473.2.3.9.1.1.7.0";
// sysName.
inline constexpr const char* kSysNameOid = "1.3.6.1.2.1.1.5.0";
// ipAdEntIfIndex, indexed by an IPv4 address text.
inline constexpr const char* kIfIndexOidPrefix = "1.3.6.1.2.1.4.20.1.2.";
// ifPhysAddress, indexed by an interface index.
inline constexpr const char* kPhysAddressOidPrefix = "1.3.6.1.2.1.2.2.1.6.";
inline constexpr int32_t kMacAddressLength = 6;

// The model name of a device identification: the value of its first "MODEL:"
// key, or of its first "MDL:" key when that gives nothing, up to the next ";".
// Keys match in any case, also inside longer keys; the value is not trimmed.
//     extractModel("MFG:Acme;MDL:Writer 9000;") == "Writer 9000"
ignorecase_string extractModel(const ignorecase_string& deviceId);

// Asks the agent at host:port which interface carries `host` and that
// interface's physical address. Fills `ifIndex` and up to six bytes of `mac`;
// returns the length the agent reported (cut to six). Failures of the SNMP
// access layer pass through.
int32_t queryMacAddress(SnmpSupport& snmp, const std::string& host, int32_t port,
                        std::string& ifIndex, unsigned char (&mac)[kMacAddressLength]);

// "2:0.1e.b.2c.3d.4e": the interface index, then the bytes in short hex.
std::string macParameterText(const std::string& ifIndex,
                             const unsigned char (&mac)[kMacAddressLength]);

// "00.1e.0b.2c.3d.4e": the bytes as two hex digits each.
std::string macAddressText(const unsigned char (&mac)[kMacAddressLength]);

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
