/*
 * Turns named text settings into the version, community or user, and keys that SNMP requests are
 * made with. Control runs from the version to the user, then to authentication and last to
 * privacy, because each stage rests on the one before. The first setting that fails ends the
 * reading with a sentence about it. Passphrases are used to derive keys, and only the keys go into
 * the result.
 */
#include "snmp/SnmpSecurity.h"

#include <cstring>

#include "snmp/NetSnmpLibrary.h"

namespace VQ {
namespace SNMP_Printing {
namespace {

// A null from the look-up and an empty value both come back as an empty string, so callers need
// only one test.
std::string valueOf(const std::function<const char*(const char*)>& lookUp, const char* name) {
    const char* value = lookUp(name);
    return value ? std::string(value) : std::string();
}

// Starts from a fresh reading, so a user or key already taken in does not go out with the error.
SnmpSecurityReading refused(std::string error) {
    SnmpSecurityReading reading;
    reading.usable = false;
    reading.error = std::move(error);
    return reading;
}

// Names match exactly, so "sha" is refused. A known name is stored before the library is asked, so
// `protocol` may have changed even when the result is false.
bool parseAuth(const std::string& text, SnmpAuthProtocol& protocol) {
    if (text.empty() || text == "SHA") protocol = SnmpAuthProtocol::sha;
    else if (text == "SHA-256") protocol = SnmpAuthProtocol::sha256;
    else if (text == "SHA-512") protocol = SnmpAuthProtocol::sha512;
    else if (text == "MD5") protocol = SnmpAuthProtocol::md5;
    else return false;
    return NetSnmpLibrary::offers(protocol);
}

bool parsePriv(const std::string& text, SnmpPrivProtocol& protocol) {
    if (text.empty() || text == "AES") protocol = SnmpPrivProtocol::aes;
    else if (text == "AES-256") protocol = SnmpPrivProtocol::aes256;
    else return false;
    return NetSnmpLibrary::offers(protocol);
}

// Names MD5 only where the library offers it, so the message does not suggest a choice that
// parseAuth would refuse.
std::string authChoices() {
    std::string choices = "SHA, SHA-256 or SHA-512";
    if (NetSnmpLibrary::offers(SnmpAuthProtocol::md5)) choices = "SHA, SHA-256, SHA-512 or MD5";
    return choices;
}

std::string privChoices() {
    return NetSnmpLibrary::offers(SnmpPrivProtocol::aes256) ? "AES or AES-256" : "AES";
}

}  // namespace

SnmpSecurity SnmpSecurity::communityBased(int32_t version, const std::string& community) {
    SnmpSecurity security;
    security.version = version;
    security.community = community;
    return security;
}

SnmpSecurityReading readSnmpSecurity(const std::function<const char*(const char*)>& lookUp) {
    SnmpSecurityReading reading;
    const std::string community = valueOf(lookUp, "VQIP_SNMP_COMMUNITY");
    const std::string version = valueOf(lookUp, "VQIP_SNMP_VERSION");
    // Version 1 returns here without looking up the user or passphrase settings, so leftovers of
    // version 3 cannot fail it.
    if (version.empty() || version == "1") {
        reading.security = SnmpSecurity::communityBased(1, community.empty() ? std::string(kDefaultSnmpCommunity) : community);
        return reading;
    }
    if (version != "3") return refused("VQIP_SNMP_VERSION must be 1 or 3");

    SnmpSecurity& security = reading.security;
    security.version = 3;
    // Never sent with version 3; not kept either.
    security.community.clear();
    security.usm = true;
    security.user = valueOf(lookUp, "VQIP_SNMP_USER");
    if (security.user.empty()) return refused("VQIP_SNMP_USER must be set for SNMP version 3");
    // The user name travels in every message; the library caps it.
    if (security.user.size() > 32) return refused("VQIP_SNMP_USER is longer than 32 characters");

    const std::string authName = valueOf(lookUp, "VQIP_SNMP_AUTH");
    const std::string privName = valueOf(lookUp, "VQIP_SNMP_PRIV");
    const char* authPassphrase = lookUp("VQIP_SNMP_AUTH_PASSPHRASE");
    const char* privPassphrase = lookUp("VQIP_SNMP_PRIV_PASSPHRASE");
    // A passphrase set to an empty string counts as not set.
    const bool withAuth = authPassphrase && *authPassphrase;
    const bool withPriv = privPassphrase && *privPassphrase;

    // Half-made settings are refused rather than lowered to a weaker level: VQIP_SNMP_PRIV=AES
    // without its passphrase would otherwise go on with authentication alone.
    if (!authName.empty() && !withAuth) return refused("VQIP_SNMP_AUTH is set without VQIP_SNMP_AUTH_PASSPHRASE");
    if ((!privName.empty() || withPriv) && !withAuth)
        return refused("SNMPv3 privacy needs authentication: VQIP_SNMP_AUTH_PASSPHRASE is not set");
    if (!privName.empty() && !withPriv) return refused("VQIP_SNMP_PRIV is set without VQIP_SNMP_PRIV_PASSPHRASE");
    if (!withAuth) return reading;

    // Comes before both keys, since userKey is given the protocol chosen here.
    if (!parseAuth(authName, security.auth)) return refused("VQIP_SNMP_AUTH must be " + authChoices());
    if (std::strlen(authPassphrase) < NetSnmpLibrary::kMinimumPassphraseLength)
        return refused("VQIP_SNMP_AUTH_PASSPHRASE is shorter than 8 characters");
    if (!NetSnmpLibrary::userKey(security.auth, authPassphrase, security.authKey))
        return refused("VQIP_SNMP_AUTH_PASSPHRASE cannot be made into a key");
    // Authentication without privacy: `priv` stays none and `privKey` empty.
    if (!withPriv) return reading;

    if (!parsePriv(privName, security.priv)) return refused("VQIP_SNMP_PRIV must be " + privChoices());
    if (std::strlen(privPassphrase) < NetSnmpLibrary::kMinimumPassphraseLength)
        return refused("VQIP_SNMP_PRIV_PASSPHRASE is shorter than 8 characters");
    // A privacy key is derived with the authentication protocol's hash.
    if (!NetSnmpLibrary::userKey(security.auth, privPassphrase, security.privKey))
        return refused("VQIP_SNMP_PRIV_PASSPHRASE cannot be made into a key");
    return reading;
}

}  // namespace SNMP_Printing
}  // namespace VQ
