/*
 * Checks how SNMP settings are turned into a security description, without touching the real
 * environment. The tests pass a map of settings through a lookup function to readSnmpSecurity and
 * examine the reading that comes back: whether it is usable, the security it holds, or its error
 * text. Most start from one complete version 3 set and derive variants by adding, replacing or
 * removing single settings. Where the outcome depends on the algorithms that Net-SNMP was built
 * with, the expected result is asked of the library wrapper instead of being fixed.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "snmp/NetSnmpLibrary.h"
#include "snmp/SnmpSecurity.h"

using namespace VQ::SNMP_Printing;

namespace {

// Stands in for getenv: a setting that is absent gives a null pointer, as an unset variable does.
// The pointers lead into the caller's map, which outlives the call.
SnmpSecurityReading readFrom(const std::map<std::string, std::string>& environment) {
    return readSnmpSecurity([&environment](const char* name) -> const char* {
        const auto it = environment.find(name);
        return it == environment.end() ? nullptr : it->second.c_str();
    });
}

// The complete set with authentication and privacy that the variants start from. The two
// passphrases differ, so their keys can be told apart.
const std::map<std::string, std::string> kAuthPriv = {
    {"VQIP_SNMP_VERSION", "3"},           {"VQIP_SNMP_USER", "admin"},
    {"VQIP_SNMP_AUTH", "SHA-256"},        {"VQIP_SNMP_AUTH_PASSPHRASE", "an-auth-passphrase"},
    {"VQIP_SNMP_PRIV", "AES"},            {"VQIP_SNMP_PRIV_PASSPHRASE", "a-priv-passphrase"}};

// Takes the map by value and returns the changed copy, so the shared constant stays as it is and
// calls can be nested.
std::map<std::string, std::string> with(std::map<std::string, std::string> base, const std::string& name,
                                        const std::string& value) {
    base[name] = value;
    return base;
}

std::map<std::string, std::string> without(std::map<std::string, std::string> base, const std::string& name) {
    base.erase(name);
    return base;
}

}  // namespace

TEST(SnmpSecurity, VersionOneByDefaultWithTheCommunitySetting) {
    // An empty environment is a valid one: it gives version 1 with the default community.
    const SnmpSecurityReading plain = readFrom({});
    ASSERT_TRUE(plain.usable);
    EXPECT_FALSE(plain.security.userBased());
    EXPECT_EQ(plain.security.community, "vortex");
    // A user set for version 1 changes nothing: communities apply to version 1 only.
    const SnmpSecurityReading v1 = readFrom({{"VQIP_SNMP_VERSION", "1"}, {"VQIP_SNMP_COMMUNITY", "site"},
                                             {"VQIP_SNMP_USER", "admin"}});
    ASSERT_TRUE(v1.usable);
    EXPECT_FALSE(v1.security.userBased());
    EXPECT_EQ(v1.security.community, "site");
}

// Takes passphrases away step by step: with both there is authentication and privacy, with one
// authentication alone, and with a user name only neither of them.
TEST(SnmpSecurity, TheLevelFollowsFromThePassphrasesSet) {
    const SnmpSecurityReading priv = readFrom(kAuthPriv);
    ASSERT_TRUE(priv.usable) << priv.error;
    EXPECT_TRUE(priv.security.userBased());
    EXPECT_EQ(priv.security.user, "admin");
    EXPECT_EQ(priv.security.auth, SnmpAuthProtocol::sha256);
    EXPECT_EQ(priv.security.priv, SnmpPrivProtocol::aes);
    // SHA-256 makes a 32-byte key; only keys are kept, never the passphrase.
    EXPECT_EQ(priv.security.authKey.size(), 32u);
    EXPECT_FALSE(priv.security.privKey.empty());
    // Equal keys would mean that one passphrase had been used for both purposes.
    EXPECT_NE(priv.security.authKey, priv.security.privKey);

    // The protocol and its passphrase have to go together. Removing just one of the pair is an
    // error or falls back to a default, as other cases here show.
    const SnmpSecurityReading auth =
        readFrom(without(without(kAuthPriv, "VQIP_SNMP_PRIV"), "VQIP_SNMP_PRIV_PASSPHRASE"));
    ASSERT_TRUE(auth.usable) << auth.error;
    EXPECT_EQ(auth.security.priv, SnmpPrivProtocol::none);
    EXPECT_TRUE(auth.security.privKey.empty());

    const SnmpSecurityReading none = readFrom({{"VQIP_SNMP_VERSION", "3"}, {"VQIP_SNMP_USER", "guest"}});
    ASSERT_TRUE(none.usable) << none.error;
    EXPECT_EQ(none.security.auth, SnmpAuthProtocol::none);

    // Without a protocol named, SHA and AES.
    const SnmpSecurityReading defaults =
        readFrom(without(without(kAuthPriv, "VQIP_SNMP_AUTH"), "VQIP_SNMP_PRIV"));
    ASSERT_TRUE(defaults.usable) << defaults.error;
    EXPECT_EQ(defaults.security.auth, SnmpAuthProtocol::sha);
    EXPECT_EQ(defaults.security.priv, SnmpPrivProtocol::aes);
}

TEST(SnmpSecurity, SettingsThatDoNotParseAreRefusedNamingTheSettingNotTheSecret) {
    struct Case {
        std::map<std::string, std::string> environment;
        std::string error;
    };
    // An entry holds the environment and the start of the error it must produce. Protocol names
    // are matched with their case, so "sha" is refused. Seven characters are one too few for a
    // passphrase. With the whole authentication pair gone, the privacy pair is left without its
    // basis and gets an error of its own.
    const Case cases[] = {
        {{{"VQIP_SNMP_VERSION", "2c"}}, "VQIP_SNMP_VERSION must be 1 or 3"},
        {without(kAuthPriv, "VQIP_SNMP_USER"), "VQIP_SNMP_USER must be set for SNMP version 3"},
        {with(kAuthPriv, "VQIP_SNMP_AUTH", "sha"), "VQIP_SNMP_AUTH must be SHA, SHA-256"},
        {with(kAuthPriv, "VQIP_SNMP_PRIV", "DES"), "VQIP_SNMP_PRIV must be AES"},
        {with(kAuthPriv, "VQIP_SNMP_AUTH_PASSPHRASE", "seven77"),
         "VQIP_SNMP_AUTH_PASSPHRASE is shorter than 8 characters"},
        {with(kAuthPriv, "VQIP_SNMP_PRIV_PASSPHRASE", "seven77"),
         "VQIP_SNMP_PRIV_PASSPHRASE is shorter than 8 characters"},
        {without(kAuthPriv, "VQIP_SNMP_AUTH_PASSPHRASE"), "VQIP_SNMP_AUTH is set without"},
        {without(without(kAuthPriv, "VQIP_SNMP_AUTH_PASSPHRASE"), "VQIP_SNMP_AUTH"),
         "SNMPv3 privacy needs authentication"},
        {without(kAuthPriv, "VQIP_SNMP_PRIV_PASSPHRASE"), "VQIP_SNMP_PRIV is set without"},
    };
    for (const Case& c : cases) {
        const SnmpSecurityReading reading = readFrom(c.environment);
        EXPECT_FALSE(reading.usable) << c.error;
        // Finding the text at position 0 makes this a prefix test, so the message may go on after
        // it, for instance with further protocol names.
        EXPECT_EQ(reading.error.rfind(c.error, 0), 0u) << reading.error;
        for (const auto& setting : c.environment) {
            // Picks the secrets by the name of the setting and makes sure that their values do not
            // turn up in the error, which may end up in a log.
            if (setting.first.find("PASSPHRASE") != std::string::npos) {
                EXPECT_EQ(reading.error.find(setting.second), std::string::npos) << reading.error;
            }
        }
    }
}

TEST(SnmpSecurity, ProtocolsTheLibraryOffersAreTaken) {
    EXPECT_TRUE(NetSnmpLibrary::offers(SnmpAuthProtocol::sha));
    // These algorithms may be missing from a given Net-SNMP build. The test therefore demands
    // agreement: the setting is usable exactly when the library offers the protocol.
    for (const char* name : {"SHA-512", "MD5"}) {
        const SnmpSecurityReading reading = readFrom(with(kAuthPriv, "VQIP_SNMP_AUTH", name));
        const bool offered = NetSnmpLibrary::offers(std::string(name) == "MD5" ? SnmpAuthProtocol::md5
                                                                            : SnmpAuthProtocol::sha512);
        EXPECT_EQ(reading.usable, offered) << name << ": " << reading.error;
    }
    const SnmpSecurityReading aes256 = readFrom(with(kAuthPriv, "VQIP_SNMP_PRIV", "AES-256"));
    EXPECT_EQ(aes256.usable, NetSnmpLibrary::offers(SnmpPrivProtocol::aes256)) << aes256.error;
}
