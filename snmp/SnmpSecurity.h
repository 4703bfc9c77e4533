#ifndef VQ_SNMP_SECURITY_H
#define VQ_SNMP_SECURITY_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/ThreadSafeException.h"
#include "snmp/SnmpSettings.h"

namespace VQ {
namespace SNMP_Printing {

// The settings as read: `usable` false with `error` a sentence naming the
// setting that is wrong (never its value when that is a passphrase).
struct SnmpSecurityReading {
    bool usable = true;
    std::string error;
    SnmpSecurity security;
};

// Reads VQIP_SNMP_VERSION (1, the default, or 3), VQIP_SNMP_COMMUNITY (the
// community for version 1; unset or empty gives the default), and for
// version 3 VQIP_SNMP_USER, VQIP_SNMP_AUTH (SHA, SHA-256, SHA-512, MD5 where
// the library offers it; SHA by default), VQIP_SNMP_AUTH_PASSPHRASE,
// VQIP_SNMP_PRIV (AES, AES-256 where offered; AES by default) and
// VQIP_SNMP_PRIV_PASSPHRASE. Which passphrases are set gives the security
// level. `lookUp` returns a variable's value or null (the program's own
// source: the environment in the backend); nothing here reads the
// environment.
SnmpSecurityReading readSnmpSecurity(const std::function<const char*(const char*)>& lookUp);

// An SNMPv3 agent refused the credentials: its message is the sentence that
// says why ("The printer refused the SNMPv3 credentials: ..."). Never a
// printer that is off, so never retried as one.
class SnmpCredentialsRefused : public ThreadSafeException {
public:
    using ThreadSafeException::ThreadSafeException;
};

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
