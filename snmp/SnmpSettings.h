#ifndef VQ_SNMP_SETTINGS_H
#define VQ_SNMP_SETTINGS_H

#include <cstdint>
#include <string>
#include <vector>

namespace VQ {
namespace SNMP_Printing {

enum class SnmpAuthProtocol { none, md5, sha, sha256, sha512 };
enum class SnmpPrivProtocol { none, aes, aes256 };

// The community printers ship with: the default of the community setting.
inline constexpr const char* kDefaultSnmpCommunity = "vortex";

// How the SNMP requests for one printer identify themselves: a community for
// SNMPv1 and SNMPv2c, or a user of SNMPv3's user-based security. A plain
// value, one per printer (a program serving several printers holds one for
// each); every SNMP access (identity check, short check, search, status
// monitor, page counter, the filters' requests, discovery) is built from the
// one it is given, so with version 3 nothing leaves as SNMPv1 and the
// community never leaves the process. The passphrases are never kept: only
// the keys derived from them (before any engine localises them), so nothing
// here can print a passphrase. readSnmpSecurity (snmp/SnmpSecurity.h) makes
// one from named values and checks it.
//     SnmpSecurity v1 = SnmpSecurity::communityBased(1, "vortex");
struct SnmpSecurity {
    // The version number as configured: 3 with a user, else as SnmpPlusPlus
    // reads it (2 SNMPv2c, any other SNMPv1).
    int32_t version = 1;
    bool usm = false;  // SNMPv3's user-based security, with `user`
    std::string community = kDefaultSnmpCommunity;  // versions 1 and 2
    std::string user;                               // version 3
    SnmpAuthProtocol auth = SnmpAuthProtocol::none;
    std::vector<unsigned char> authKey;
    SnmpPrivProtocol priv = SnmpPrivProtocol::none;
    std::vector<unsigned char> privKey;

    static SnmpSecurity communityBased(int32_t version, const std::string& community);
    bool userBased() const { return usm; }
};

// The SNMP settings of one printer.
using SnmpSettings = SnmpSecurity;

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
