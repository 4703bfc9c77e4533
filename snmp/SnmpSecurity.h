#ifndef VQ_SNMP_SECURITY_H
#define VQ_SNMP_SECURITY_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/ThreadSafeException.h"

namespace VQ {
namespace SNMP_Printing {

enum class SnmpAuthProtocol { none, md5, sha, sha256, sha512 };
enum class SnmpPrivProtocol { none, aes, aes256 };

// How every SNMP request of the process identifies itself: a community for
// SNMPv1 and SNMPv2c, or a user of SNMPv3's user-based security. The
// passphrases are never kept: only the keys derived from them (before any
// engine localises them), so nothing here can print a passphrase.
//     SnmpSecurity v1 = SnmpSecurity::communityBased(1, "vortex");
struct SnmpSecurity {
    // The version number as configured: 3 with a user, else as SnmpPlusPlus
    // reads it (2 SNMPv2c, any other SNMPv1).
    int32_t version = 1;
    bool usm = false;  // SNMPv3's user-based security, with `user`
    std::string community;  // versions 1 and 2
    std::string user;       // version 3
    SnmpAuthProtocol auth = SnmpAuthProtocol::none;
    std::vector<unsigned char> authKey;
    SnmpPrivProtocol priv = SnmpPrivProtocol::none;
    std::vector<unsigned char> privKey;

    static SnmpSecurity communityBased(int32_t version, const std::string& community);
    bool userBased() const { return usm; }
};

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
// level. `lookUp` returns a variable's value or null (getenv in the backend).
SnmpSecurityReading readSnmpSecurity(const std::function<const char*(const char*)>& lookUp);

// The process environment's reading, made once.
const SnmpSecurityReading& snmpSecuritySetting();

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
