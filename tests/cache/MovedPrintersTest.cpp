// The state file of moved printers: beside the model cache, written the same
// careful way, and a file that does not parse never stops a job.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "cache/AMovedPrinters.h"
#include "cache/CacheSettings.h"
#include "tests/cache/CacheFixture.h"
#include "cache/PropertyListCodec.h"

namespace vqip_test {
namespace {

// Each test drives AMovedPrinters on a path in the fixture's cache directory and checks the
// outcome from two sides: through addressOf, and by looking at the file itself with stat, lstat or
// PropertyListCodec. Keys are parameter strings and values are address texts. The two keys here
// differ in the number before the colon and in the last pair, so an entry for one must not answer
// for the other.
const char kParams[] = "2:72.35.b7.b6.3b.43";
const char kOtherParams[] = "3:72.35.b7.b6.3b.44";

class MovedPrintersTest : public ModelCacheTest {
protected:
    std::string stateFile() const { return cacheDir() + "/vqip.moved.plist"; }
};

TEST_F(MovedPrintersTest, RemembersEachPrinterInTheCacheDirectoryBesideTheModelCache) {
    EXPECT_EQ((CacheSettings{cacheDir(), {}}.movedPrintersFile()), stateFile());
    AMovedPrinters moved(stateFile());
    EXPECT_FALSE(moved.addressOf(kParams)) << "nothing remembered yet";

    ASSERT_TRUE(moved.remember(kParams, "10.77.0.31"));
    ASSERT_TRUE(moved.remember(kOtherParams, "10.77.0.40"));
    updated();  // the model cache's own update leaves the state file alone

    // A new object has only the file to go by, so this proves that the address reached the disk
    // and not just the first object's memory.
    EXPECT_EQ(AMovedPrinters(stateFile()).addressOf(kParams), std::optional<std::string>("10.77.0.31"));
    EXPECT_EQ(moved.addressOf(kOtherParams), std::optional<std::string>("10.77.0.40"));
    // This is kParams without its final 3, so a lookup by prefix would wrongly give 10.77.0.31.
    EXPECT_FALSE(moved.addressOf("2:72.35.b7.b6.3b.4")) << "keys match whole";
    struct stat info;
    ASSERT_EQ(stat(stateFile().c_str(), &info), 0);
    // The mask drops the file type but keeps the set-id and sticky bits, so nothing beyond read
    // and write for the owner passes.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_TRUE(fileExists(cacheFile()));

    ASSERT_TRUE(moved.remember(kParams, "10.77.0.32"));
    ASSERT_TRUE(moved.forget(kOtherParams));
    EXPECT_EQ(moved.addressOf(kParams), std::optional<std::string>("10.77.0.32"));
    EXPECT_FALSE(moved.addressOf(kOtherParams));
    // The whole dictionary is compared, so an entry that forget only hid from addressOf would
    // still show up here.
    EXPECT_EQ(PropertyListCodec::parseTexts(readFile(stateFile())),
              std::optional<PropertyListCodec::TextDictionary>(PropertyListCodec::TextDictionary{{kParams, "10.77.0.32"}}));
}

TEST_F(MovedPrintersTest, AFileThatDoesNotParseIsIgnoredAndReplaced) {
    // Three ways to fail: text that is no XML, an empty file, and a well-formed property list
    // whose root is an array where a dictionary is needed.
    for (const std::string& junk : {std::string("not a property list"), std::string(),
                                   std::string("<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>")}) {
        writeFile(stateFile(), junk);
        AMovedPrinters moved(stateFile());
        EXPECT_FALSE(moved.addressOf(kParams)) << junk;
        ASSERT_TRUE(moved.remember(kParams, "10.77.0.31")) << junk;
        EXPECT_EQ(moved.addressOf(kParams), std::optional<std::string>("10.77.0.31")) << junk;
        unlink(stateFile().c_str());
    }
    // Values of another type are left out, the texts beside them kept.
    writeFile(stateFile(),
              "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
              "<key>" + std::string(kParams) + "</key><integer>7</integer>"
              "<key>" + std::string(kOtherParams) + "</key><string>10.77.0.40</string>"
              "</dict></plist>");
    // The integer 7 counts as no entry at all, though its key matches.
    EXPECT_FALSE(AMovedPrinters(stateFile()).addressOf(kParams));
    EXPECT_EQ(AMovedPrinters(stateFile()).addressOf(kOtherParams), std::optional<std::string>("10.77.0.40"));
}

TEST_F(MovedPrintersTest, ALinkInPlaceOfTheFileIsNeitherReadNorFollowed) {
    const std::string target = root() + "/elsewhere.plist";
    const PropertyListCodec::TextDictionary planted{{kParams, "192.0.2.66"}};
    writeFile(target, *PropertyListCodec::serializeTexts(planted));
    ASSERT_EQ(symlink(target.c_str(), stateFile().c_str()), 0);

    AMovedPrinters moved(stateFile());
    EXPECT_FALSE(moved.addressOf(kParams)) << "an address planted through a link was taken";
    ASSERT_TRUE(moved.remember(kOtherParams, "10.77.0.40"));

    struct stat info;
    // lstat looks at the name itself; stat would follow a surviving link and report the regular
    // file behind it.
    ASSERT_EQ(lstat(stateFile().c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode)) << "the link was written through";
    // Writing through the link would have changed this dictionary, for instance by adding
    // kOtherParams.
    EXPECT_EQ(PropertyListCodec::parseTexts(readFile(target)),
              std::optional<PropertyListCodec::TextDictionary>(planted));
    EXPECT_EQ(moved.addressOf(kOtherParams), std::optional<std::string>("10.77.0.40"));
}

TEST_F(MovedPrintersTest, AnUnchangedAddressIsNotWrittenAgain) {
    AMovedPrinters moved(stateFile());
    ASSERT_TRUE(moved.remember(kParams, "10.77.0.31"));
    struct stat before;
    ASSERT_EQ(stat(stateFile().c_str(), &before), 0);
    // Neither call has anything to change, the second because its key was never stored, yet both
    // must report success.
    ASSERT_TRUE(moved.remember(kParams, "10.77.0.31"));
    ASSERT_TRUE(moved.forget(kOtherParams));
    struct stat after;
    ASSERT_EQ(stat(stateFile().c_str(), &after), 0);
    // A new file moved over the old one brings its own inode number, so a needless replacement
    // shows even when the contents are the same.
    EXPECT_EQ(before.st_ino, after.st_ino);
}

}  // namespace
}  // namespace vqip_test
