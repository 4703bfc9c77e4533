/*
 * Checks reading, parsing and writing of settings files made of NAME=value lines. Parsing is tried
 * on text in memory, while the file tests work in a temporary directory and compare what was
 * written with what is read back.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <string>

#include "app/SettingsFile.h"
#include "tests/support/TempDirectory.h"

using vqip_test::TempDirectory;
using Values = std::map<std::string, std::string>;

TEST(SettingsFile, NamesAndValuesWithCommentsQuotesAndBlankLines) {
    Values values;
    // Spaces around the name and the value, the quotes and the carriage return all go, while the
    // space inside the quotes stays. VQIP_FOLLOW is given twice and the later line wins.
    const auto status = SettingsFile::parse(
        "# defaults\n\nVQIP_SNMP_VERSION=3\n  VQIP_SNMP_USER = \"print user\" \r\nVQIP_FOLLOW=off\nVQIP_FOLLOW=on\n",
        values);
    ASSERT_TRUE(status.ok()) << status.toString();
    EXPECT_EQ(values, (Values{{"VQIP_SNMP_VERSION", "3"}, {"VQIP_SNMP_USER", "print user"}, {"VQIP_FOLLOW", "on"}}));
}

TEST(SettingsFile, ALineThatIsNoSettingIsNamedByNumberNeverByValue) {
    Values values;
    const auto status = SettingsFile::parse("VQIP_SNMP_VERSION=3\nsecret passphrase here\n", values);
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.sentence().find("Line 2"), std::string::npos) << status.sentence();
    // The line may hold a passphrase, so the message must not quote it.
    EXPECT_EQ(status.sentence().find("secret"), std::string::npos) << status.sentence();
}

TEST(SettingsFile, AMissingFileSetsNothingAndATooLargeOneIsRefused) {
    TempDirectory dir;
    Values values;
    EXPECT_TRUE(SettingsFile::read(dir.path() + "/absent", values).ok());
    EXPECT_TRUE(values.empty());
    // One byte over the limit, and all of it a comment, so size is the only ground for refusal.
    const std::string large = dir.write("large", std::string(SettingsFile::kMaxBytes + 1, '#'));
    EXPECT_FALSE(SettingsFile::read(large, values).ok());
}

TEST(SettingsFile, WrittenFilesAreReadableByTheirOwnerOnlyAndReadBack) {
    TempDirectory dir;
    const std::string path = dir.path() + "/printer.conf";
    // A file already there with a wider mode gets the narrow one too.
    dir.write("printer.conf", "OLD=1\n");
    // Set outright, so that the starting mode does not depend on the umask.
    chmod(path.c_str(), 0644);
    const Values written{{"VQIP_SNMP_AUTH_PASSPHRASE", "correct horse"}, {"VQIP_SNMP_USER", "lab"}};
    ASSERT_TRUE(SettingsFile::write(path, written).ok());
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    Values read;
    ASSERT_TRUE(SettingsFile::read(path, read).ok());
    // Equality also shows that OLD=1 is gone: writing replaces the file's settings and does not
    // merge with them.
    EXPECT_EQ(read, written);
    // With one setting to a line, a line break in a value would begin another line.
    EXPECT_FALSE(SettingsFile::write(path, Values{{"VQIP_SNMP_USER", "two\nlines"}}).ok());
}
