// The cache file's format: what is written, what is read back, and that
// another property list reader agrees.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "tests/cache/CacheFixture.h"
#include "cache/PropertyListCodec.h"

namespace vqip_test {
namespace {

using Names = std::vector<std::string>;

// The three entries keep "absent" apart from "present but zero": the first sets no field, the last
// sets time 0, false and an empty list, and both must come back as they were. The middle one has &
// and < in its path and names, which XML must escape, and a two-byte UTF-8 character.
TEST(PropertyListCodec, RoundTripsEveryKindOfEntry) {
    PPDCacheEntries entries;
    entries["/ppd/empty"] = PPDCacheEntry{};
    PPDCacheEntry& full = entries["/ppd/a & <b>.ppd"];
    full.lastModificationTime = 1766426664;
    full.supported = true;
    full.modelNames = Names{"(Writer 9000)", "Writer 9000", "Caf\xC3\xA9 & <Co>"};
    PPDCacheEntry& old = entries["/ppd/old.ppd"];
    old.lastModificationTime = 0;  // 1970, before the format's own epoch
    old.supported = false;
    old.modelNames = Names{};

    const std::optional<std::string> xml = PropertyListCodec::serialize(entries);
    ASSERT_TRUE(xml);
    // Comparing optionals makes a failed parse an ordinary mismatch instead of a dereference of
    // nothing.
    EXPECT_EQ(PropertyListCodec::parse(*xml), std::optional<PPDCacheEntries>(entries));
}

// 978307200 is the start of 2001 in Unix seconds, and the storable range ends 2147483647 seconds
// after it. So 3125790847 can be stored and 3125790848, one second more, cannot.
TEST(PropertyListCodec, TimesTheDateCannotHoldAreLeftOut) {
    PPDCacheEntries entries;
    entries["/far"].lastModificationTime = 978307200LL + 2147483648LL;
    entries["/far"].supported = true;
    EXPECT_FALSE(PropertyListCodec::canStoreTime(978307200LL + 2147483648LL));
    EXPECT_TRUE(PropertyListCodec::canStoreTime(978307200LL + 2147483647LL));

    const std::optional<PPDCacheEntries> back =
        PropertyListCodec::parse(PropertyListCodec::serialize(entries).value_or(""));
    ASSERT_TRUE(back);
    // Only the time is dropped; the rest of the entry is still written, so Supported survives.
    EXPECT_FALSE(back->at("/far").lastModificationTime);
    EXPECT_EQ(back->at("/far").supported, std::optional<bool>(true));
}

// A wrong type costs only the value that has it. The string time and the integer Supported come
// back unset, the integer 7 is skipped while A and B keep their order, and the unknown key is
// ignored. /ppd/b, whose whole value is a string, still gets an entry, with no field set.
TEST(PropertyListCodec, ValuesOfTheWrongTypeCountAsAbsent) {
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<plist version=\"1.0\"><dict>"
        "<key>/ppd/a</key><dict>"
        "<key>Last modification time</key><string>yesterday</string>"
        "<key>Supported</key><integer>1</integer>"
        "<key>Model names</key><array><string>A</string><integer>7</integer><string>B</string></array>"
        "<key>Unknown</key><true/>"
        "</dict>"
        "<key>/ppd/b</key><string>not a record</string>"
        "</dict></plist>";

    const std::optional<PPDCacheEntries> parsed = PropertyListCodec::parse(xml);

    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->size(), 2u);
    EXPECT_FALSE(parsed->at("/ppd/a").lastModificationTime);
    EXPECT_FALSE(parsed->at("/ppd/a").supported);
    EXPECT_EQ(parsed->at("/ppd/a").modelNames, std::optional<Names>(Names{"A", "B"}));
    EXPECT_EQ(parsed->at("/ppd/b"), PPDCacheEntry{});
}

// The file keeps names as C strings, so one holding a NUL byte could not
// come back whole: it is left out rather than served in a form never stored.
TEST(PropertyListCodec, ANameHoldingANulByteIsLeftOut) {
    // The length must be given: without it the string would end at the first NUL, as "Writer". The
    // count is 6 letters, 2 NULs and the 5 characters of " 7000", 13 in all.
    const std::string nameWithNul("Writer\0\0 7000", 13);
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<plist version=\"1.0\"><dict><key>/ppd/a</key><dict>"
        "<key>Model names</key><array><string>A</string><string>" + nameWithNul +
        "</string></array></dict></dict></plist>";

    const std::optional<PPDCacheEntries> parsed = PropertyListCodec::parse(xml);

    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->at("/ppd/a").modelNames, std::optional<Names>(Names{"A"}));
    // What survived the first parse must be storable, and a second trip must change nothing more.
    const std::optional<std::string> written = PropertyListCodec::serialize(*parsed);
    ASSERT_TRUE(written);
    EXPECT_EQ(PropertyListCodec::parse(*written), parsed);
}

// Runs python3's plistlib over the file and returns one line per entry:
// "path|mtime-or-none|supported-or-none|names joined by ';'".
std::string plistlibSummary(const std::string& file) {
    // The script sits in single quotes for the shell, so its own strings use double quotes. The
    // file's path is appended unquoted and must hold no space or shell character, as the fixture's
    // cacheFile() does not. With 2>&1 a failed assert or a Python traceback lands in the returned
    // text, where the caller's comparison shows it. Sorting the keys fixes the order of the lines.
    const std::string command =
        "python3 -c '"
        "import calendar, plistlib, sys\n"
        "with open(sys.argv[1], \"rb\") as f: d = plistlib.load(f, fmt=plistlib.FMT_XML)\n"
        "assert isinstance(d, dict)\n"
        "for k in sorted(d):\n"
        "  e = d[k]\n"
        "  t = e.get(\"Last modification time\")\n"
        "  s = e.get(\"Supported\")\n"
        "  assert s is None or isinstance(s, bool)\n"
        "  n = e.get(\"Model names\")\n"
        "  print(k, calendar.timegm(t.utctimetuple()) if t else \"none\", s, \";\".join(n) if n is not None else \"none\", sep=\"|\")\n"
        "' " + file + " 2>&1";
    // The pipe must be closed with pclose, not fclose, so that the child process is waited for on
    // every return.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return "popen failed";
    std::string out;
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe.get())) out.append(buffer, n);
    return out;
}

// Covers three outcomes in one file: a supported PPD, another vendor's gzipped PPD, and a file
// that is no PPD at all, whose name also needs XML escaping.
TEST_F(ModelCacheTest, AnotherPropertyListReaderReadsTheCacheFileAlike) {
    const std::string writer = ppdDir() + "writer.ppd";
    const std::string notes = lprojDir() + "notes & <more>.txt";
    const std::string other = lprojDir() + "other.ppd.gz";
    writeFile(writer, writerPPDText());
    // Times are set after the write, because the write helpers set one of their own.
    setModificationTime(writer, 1234567890);
    writeFile(notes, "notes\n");
    writeGzipFile(other, ppdText(std::string("Acme"), {"X"}));
    setModificationTime(other, 946684799);  // 1999: before the format's epoch

    updated();

    // Lines come in path order, so ppd/en.lproj/ precedes ppd/writer.ppd. The notes file has an
    // entry with no fields; its missing Supported prints as Python's None, unlike the lower-case
    // none of the other two columns.
    EXPECT_EQ(plistlibSummary(cacheFile()),
              lprojDir() + "notes & <more>.txt|none|None|none\n" +
              lprojDir() + "other.ppd.gz|946684799|False|none\n" +
              writer + "|1234567890|True|(Writer 9000);Writer 9000;(Writer 9000dn);Writer 9000dn\n");
}

}  // namespace
}  // namespace vqip_test
