// The backend's one reading of the environment: every setting, its default,
// a value that cannot be used, and what the libraries are handed.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>

#include "backend/SettingsFromEnvironment.h"

using namespace std::chrono_literals;
using VQ::SNMP_Printing::SnmpAuthProtocol;

namespace {

// The environment as a table: a name that is not in it is unset.
SettingsReading readingOf(const std::map<std::string, std::string>& environment, const BuildSettings& built = {}) {
    // The lambda returns a null pointer for a missing name and a pointer to an empty string for a
    // name set to "", so the two cases stay apart. The pointers lead into the caller's map, which
    // the tests below mostly pass as a temporary: they hold only until the end of the statement
    // that calls readingOf.
    return settingsFromEnvironment(built, [&environment](const char* name) -> const char* {
        const auto it = environment.find(name);
        return it == environment.end() ? nullptr : it->second.c_str();
    });
}

// The built-in settings are filled in by hand while the environment table stays empty, so the
// limits, SNMP values and folder checked here come from the defaults, and the PPD values can only
// have come through `built`.
TEST(SettingsFromEnvironment, NothingSetGivesTheDefaults) {
    BuildSettings built;
    built.ppdDirectories = {"/usr/share/ppd/vq/"};
    built.scanSubdirectories = true;
    const SettingsReading reading = readingOf({}, built);
    ASSERT_TRUE(reading.usable) << reading.error;
    const PrinterSettings& s = reading.settings;
    EXPECT_EQ(s.snmp.version, 1);
    EXPECT_EQ(s.snmp.community, "vortex");
    EXPECT_FALSE(s.snmp.userBased());
    // One week, 604800 seconds; the table in the next test repeats it wherever the connect limit
    // should stay untouched.
    EXPECT_EQ(s.print.connectLimit, std::chrono::seconds(7 * 24 * 3600));
    EXPECT_EQ(s.print.printerResponseLimit, 60s);
    EXPECT_EQ(s.print.finishLimit, 60s);
    EXPECT_TRUE(s.print.followMovedPrinters);
    EXPECT_EQ(s.cache.folder, "/var/spool/cups/cache");
    EXPECT_EQ(s.cache.modelCacheFile(), "/var/spool/cups/cache/vqip.backend.plist");
    EXPECT_EQ(s.cache.movedPrintersFile(), "/var/spool/cups/cache/vqip.moved.plist");
    EXPECT_EQ(s.cache.models.ppdDirectories, built.ppdDirectories) << "the built-in settings go to the cache";
    EXPECT_TRUE(s.cache.models.scanSubdirectories);
}

TEST(SettingsFromEnvironment, EachValueInRangeIsTakenAndABadOneKeepsTheDefault) {
    // Each row sets one variable but lists all three limits, so a value that landed in the wrong
    // limit would fail too. The pairs 86400/86401 and 3600/3601 sit on both sides of an upper
    // bound: the first is taken, the second leaves 60 s. 31449601 is one second more than 52 weeks
    // (52 * 604800 = 31449600) and leaves the week in place, while 0 is a value in its own right
    // and gives a limit of zero.
    const struct {
        const char* name;
        const char* value;
        std::chrono::seconds connect, response, finish;
    } cases[] = {
        {"VQIP_CONNECT_TIMEOUT", "120", 120s, 60s, 60s},
        {"VQIP_CONNECT_TIMEOUT", "0", 0s, 60s, 60s},
        {"VQIP_CONNECT_TIMEOUT", "31449601", std::chrono::seconds(7 * 24 * 3600), 60s, 60s},
        {"VQIP_PRINTER_TIMEOUT", "a minute", std::chrono::seconds(7 * 24 * 3600), 60s, 60s},
        {"VQIP_PRINTER_TIMEOUT", "86400", std::chrono::seconds(7 * 24 * 3600), 86400s, 60s},
        {"VQIP_PRINTER_TIMEOUT", "86401", std::chrono::seconds(7 * 24 * 3600), 60s, 60s},
        {"VQIP_FINISH_TIMEOUT", "3600", std::chrono::seconds(7 * 24 * 3600), 60s, 3600s},
        {"VQIP_FINISH_TIMEOUT", "3601", std::chrono::seconds(7 * 24 * 3600), 60s, 60s},
        {"VQIP_FINISH_TIMEOUT", "", std::chrono::seconds(7 * 24 * 3600), 60s, 60s},
    };
    for (const auto& c : cases) {
        const SettingsReading reading = readingOf({{c.name, c.value}});
        // A timeout that cannot be used does not spoil the reading as a whole, unlike the bad SNMP
        // version in the last test.
        ASSERT_TRUE(reading.usable);
        EXPECT_EQ(reading.settings.print.connectLimit, c.connect) << c.name << "=" << c.value;
        EXPECT_EQ(reading.settings.print.printerResponseLimit, c.response) << c.name << "=" << c.value;
        EXPECT_EQ(reading.settings.print.finishLimit, c.finish) << c.name << "=" << c.value;
    }
}

TEST(SettingsFromEnvironment, FollowIsOffOnlyForOffAndTheCacheFolderFollowsCupsCacheDir) {
    // The word is matched without regard to letter case.
    for (const char* off : {"off", "OFF", "Off"})
        EXPECT_FALSE(readingOf({{"VQIP_FOLLOW", off}}).settings.print.followMovedPrinters) << off;
    // Other words that might be read as a refusal, such as "no" and "0", leave following switched
    // on.
    for (const char* on : {"on", "", "no", "0"})
        EXPECT_TRUE(readingOf({{"VQIP_FOLLOW", on}}).settings.print.followMovedPrinters) << on;

    EXPECT_EQ(readingOf({{"CUPS_CACHEDIR", ""}}).settings.cache.folder, "/var/spool/cups/cache")
        << "an empty value is no folder (the files would be written at the root)";
    EXPECT_EQ(readingOf({{"CUPS_CACHEDIR", "/var/cache/cups"}}).settings.cache.modelCacheFile(),
              "/var/cache/cups/vqip.backend.plist");
    // The folder is joined to the file name with a slash and is not trimmed first, hence the
    // double slash; POSIX path lookup treats it as a single one.
    EXPECT_EQ(readingOf({{"CUPS_CACHEDIR", "/var/cache/cups/"}}).settings.cache.movedPrintersFile(),
              "/var/cache/cups//vqip.moved.plist");
}

TEST(SettingsFromEnvironment, TheSnmpSettingsAreReadAndCheckedHere) {
    const SettingsReading community = readingOf({{"VQIP_SNMP_COMMUNITY", "site-A"}});
    ASSERT_TRUE(community.usable);
    EXPECT_EQ(community.settings.snmp.community, "site-A");
    EXPECT_EQ(readingOf({{"VQIP_SNMP_COMMUNITY", ""}}).settings.snmp.community, "vortex");

    // No authentication protocol is named in this table, so the SHA expected below is what a
    // passphrase alone selects. The community is set on purpose, to show that version 3 drops it.
    const SettingsReading v3 = readingOf({{"VQIP_SNMP_VERSION", "3"},
                                          {"VQIP_SNMP_COMMUNITY", "site-A"},
                                          {"VQIP_SNMP_USER", "admin"},
                                          {"VQIP_SNMP_AUTH_PASSPHRASE", "a long passphrase"}});
    ASSERT_TRUE(v3.usable) << v3.error;
    EXPECT_TRUE(v3.settings.snmp.userBased());
    EXPECT_EQ(v3.settings.snmp.user, "admin");
    EXPECT_EQ(v3.settings.snmp.auth, SnmpAuthProtocol::sha);
    EXPECT_FALSE(v3.settings.snmp.authKey.empty());
    EXPECT_EQ(v3.settings.snmp.community, "") << "a version 3 setting keeps no community to send";

    // The timeout beside the bad version is a good one, so the refusal can come only from the
    // version. The error text is compared whole, so rewording the message means changing this test
    // as well.
    const SettingsReading bad = readingOf({{"VQIP_SNMP_VERSION", "2"}, {"VQIP_CONNECT_TIMEOUT", "5"}});
    EXPECT_FALSE(bad.usable);
    EXPECT_EQ(bad.error, "VQIP_SNMP_VERSION must be 1 or 3");
}

}  // namespace
