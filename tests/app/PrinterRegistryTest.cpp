/*
 * Checks what PrinterRegistry keeps for each printer: its own settings laid over the defaults of a
 * settings file, and the number of colorants by device URI. The registry is a single instance
 * shared by all the tests, so each one calls configure with a settings path and a temporary state
 * folder of its own before relying on it. Calling configure again with the same folder plays the
 * part of the next run: what is still known then was read back from that folder.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <string>

#include "app/PrinterRegistry.h"
#include "tests/support/TempDirectory.h"

using vqip_test::TempDirectory;

TEST(PrinterRegistry, APrintersOwnSettingsGoOverTheDefaultsAndAreKeptRootOnly) {
    TempDirectory dir;
    const std::string config = dir.write("settings", "VQIP_CONNECT_TIMEOUT=300\nVQIP_FOLLOW=off\n");
    PrinterRegistry& registry = PrinterRegistry::instance();
    ASSERT_TRUE(registry.configure(config, dir.path()).ok());
    EXPECT_EQ(registry.settingsFor("front desk").print.connectLimit, std::chrono::seconds(300));
    EXPECT_FALSE(registry.settingsFor("front desk").print.followMovedPrinters);
    EXPECT_EQ(registry.settingsFor("front desk").cache.folder, dir.path()) << "the moved-printer state lives here";

    // Only the timeout is also in the settings file, so 10 has to win over 300 while VQIP_FOLLOW
    // still comes from the file.
    ASSERT_TRUE(registry.setOwnValues("front desk", {{"VQIP_CONNECT_TIMEOUT", "10"},
                                                     {"VQIP_SNMP_VERSION", "3"},
                                                     {"VQIP_SNMP_USER", "lab"},
                                                     {"VQIP_SNMP_AUTH_PASSPHRASE", "lab-auth-secret"}})
                    .ok());
    const PrinterSettings own = registry.settingsFor("front desk");
    EXPECT_EQ(own.print.connectLimit, std::chrono::seconds(10));
    EXPECT_FALSE(own.print.followMovedPrinters) << "what the printer does not set stays the default";
    EXPECT_TRUE(own.snmp.userBased());
    EXPECT_EQ(own.snmp.user, "lab");
    EXPECT_EQ(registry.settingsFor("lab").print.connectLimit, std::chrono::seconds(300)) << "another printer";

    struct stat info {};
    const std::map<std::string, std::string> values = registry.ownValues("front desk");
    EXPECT_EQ(values.at("VQIP_SNMP_AUTH_PASSPHRASE"), "lab-auth-secret");
    ASSERT_EQ(stat((dir.path() + "/printers").c_str(), &info), 0);
    // st_mode also holds the file type, so the mask leaves the permission bits. 0700 shuts out
    // group and others, which matters as a printer's own values can include a passphrase.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    registry.forgetPrinter("front desk");
    EXPECT_TRUE(registry.ownValues("front desk").empty());
    EXPECT_EQ(registry.settingsFor("front desk").print.connectLimit, std::chrono::seconds(300));
}

TEST(PrinterRegistry, SettingsThatCannotBeUsedAreRefusedWithoutTheirValues) {
    TempDirectory dir;
    PrinterRegistry& registry = PrinterRegistry::instance();
    // The passphrase has five characters, fewer than the eight SNMPv3's user-based security asks
    // for. It is a word found nowhere else in the sentence, so a search shows whether the value
    // slipped into it.
    const std::string bad = dir.write("bad", "VQIP_SNMP_VERSION=3\nVQIP_SNMP_USER=lab\nVQIP_SNMP_AUTH_PASSPHRASE=tiny7\n");
    const auto refused = registry.configure(bad, dir.path());
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.sentence().find(bad), std::string::npos) << refused.sentence();
    EXPECT_EQ(refused.sentence().find("tiny7"), std::string::npos) << refused.sentence();

    ASSERT_TRUE(registry.configure(dir.path() + "/absent", dir.path()).ok()) << "no file: the built-in defaults";
    // The values are tried before they are stored, so a refusal leaves the printer without any of
    // its own.
    const auto own = registry.setOwnValues("lab", {{"VQIP_SNMP_VERSION", "7"}});
    EXPECT_FALSE(own.ok());
    EXPECT_TRUE(registry.ownValues("lab").empty()) << "nothing is stored that cannot be used";
}

// A printer made again at the next start is made with the colorants last told.
TEST(PrinterRegistry, ColorantsAreKeptByDeviceUriAcrossRuns) {
    TempDirectory dir;
    PrinterRegistry& registry = PrinterRegistry::instance();
    const std::string colour = "vqip://10.77.0.10/?Params=1%2Caa&Model=Writer%209000";
    const std::string mono = "vqip://10.77.0.11/?Params=1%2Cbb&Model=Writer%209000";
    ASSERT_TRUE(registry.configure(dir.path() + "/absent", dir.path()).ok());
    EXPECT_FALSE(registry.colorants(colour).has_value()) << "nothing told yet";
    registry.rememberColorants(colour, 4);
    registry.rememberColorants(mono, 1);
    // Telling the same number twice has to be harmless.
    registry.rememberColorants(mono, 1);
    EXPECT_EQ(registry.colorants(colour), 4);

    TempDirectory other;
    // Switching folders drops what was held in memory; otherwise the first folder's numbers would
    // show up here.
    ASSERT_TRUE(registry.configure(other.path() + "/absent", other.path()).ok());
    EXPECT_FALSE(registry.colorants(colour).has_value()) << "another state folder knows nothing of them";
    ASSERT_TRUE(registry.configure(dir.path() + "/absent", dir.path()).ok());
    EXPECT_EQ(registry.colorants(colour), 4);
    EXPECT_EQ(registry.colorants(mono), 1);
    registry.rememberColorants(colour, 1);
    registry.rememberColorants("vqip://10.77.0.12/\nC_9=4\tvqip://forged", 4);
    EXPECT_EQ(registry.colorants("vqip://10.77.0.12/\nC_9=4\tvqip://forged"), 4) << "known for this run";
    ASSERT_TRUE(registry.configure(dir.path() + "/absent", dir.path()).ok());
    EXPECT_EQ(registry.colorants(colour), 1) << "the last number told";
    EXPECT_EQ(registry.colorants(mono), 1) << "kept beside a URI that cannot be";
    EXPECT_FALSE(registry.colorants("vqip://forged").has_value());

    // The file is the application's own; lines it did not write are left out.
    dir.write("colorants", "C_1=4\tvqip://a\nC_2=x\tvqip://b\nC_3=99999\tvqip://c\nC_4=4\nC_5=\tvqip://d\n");
    // The file is read by configure, so the lines just written count only from here. C_1 alone is
    // whole: C_2 has no number, 99999 is out of range, C_4 lacks a URI and C_5 has an empty
    // number. One bad line must not cost the good one.
    ASSERT_TRUE(registry.configure(dir.path() + "/absent", dir.path()).ok());
    EXPECT_EQ(registry.colorants("vqip://a"), 4);
    for (const char* uri : {"vqip://b", "vqip://c", "vqip://d"})
        EXPECT_FALSE(registry.colorants(uri).has_value()) << uri;
}
