/*
 * Builds the files and folders the model cache tests work on, and runs the cache over them. The
 * writers stamp each file a minute into the past, and a test that needs another stamp sets it
 * after writing. The fixture makes a new temporary tree for each test, and each updated() call
 * replaces the cache object, so only the cache file on disk carries state from one update to the
 * next. entry() and models() read the latest of these objects and therefore need an updated()
 * before them.
 */
#include "tests/cache/CacheFixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vqip_test {

// An absent manufacturer or connection value leaves its line out, and an empty product list gives
// no Product line, so ppdText(nullopt, {}) is still a PPD file by its header but names no printer.
std::string ppdText(const std::optional<std::string>& manufacturer,
                    const std::vector<std::string>& products,
                    const std::optional<std::string>& connectionSupported) {
    std::string text = "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*LanguageVersion: English\n";
    if (manufacturer) text += "*Manufacturer: \"" + *manufacturer + "\"\n";
    text += "*ModelName: \"Fixture\"\n";
    for (const std::string& product : products) text += "*Product: \"" + product + "\"\n";
    if (connectionSupported) text += "*VQConnectionSupported vqip: " + *connectionSupported + "\n";
    return text;
}

std::string writerPPDText() {
    return ppdText(std::string("VQ"), {"(Writer 9000)", "(Writer 9000dn)"});
}

void writeFile(const std::string& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    ASSERT_TRUE(out) << path;
    out << contents;
    // Closed before the second check because buffered data may reach the disk only here, and a
    // full disk would show only now.
    out.close();
    ASSERT_TRUE(out) << path;
    settle(path);
}

void writeGzipFile(const std::string& path, const std::string& contents) {
    gzFile out = gzopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr) << path;
    ASSERT_EQ(gzwrite(out, contents.data(), static_cast<unsigned>(contents.size())),
              static_cast<int>(contents.size()));
    // gzclose writes the remaining data and the gzip trailer, so its result decides whether the
    // file is whole.
    ASSERT_EQ(gzclose(out), Z_OK);
    settle(path);
}

void settle(const std::string& path) { setModificationTime(path, std::time(nullptr) - 60); }

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

bool fileExists(const std::string& path) {
    struct stat info;
    // lstat does not follow links, so a link whose target is gone still counts as existing.
    return lstat(path.c_str(), &info) == 0;
}

void setModificationTime(const std::string& path, std::int64_t seconds) {
    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(seconds);
    // Whole seconds only, so that a stamp read back with modificationTime() and set again is
    // exactly the same.
    times[0].tv_nsec = 0;
    times[1] = times[0];
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

std::int64_t modificationTime(const std::string& path) {
    struct stat info;
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mtim.tv_sec;
}

void replaceKeepingTime(const std::string& path, const std::string& contents) {
    // Read before writing, because writeFile() puts its own stamp on the file.
    const std::int64_t seconds = modificationTime(path);
    writeFile(path, contents);
    setModificationTime(path, seconds);
}

void ModelCacheTest::SetUp() {
    // An array and not a literal, since mkdtemp writes the final name over the X characters.
    char pattern[] = "/tmp/vqip-cache-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    // Creates ppd/ as well, as the parent of en.lproj/.
    std::filesystem::create_directories(lprojDir());
    std::filesystem::create_directories(cacheDir());
}

void ModelCacheTest::TearDown() {
    cache_.reset();
    std::error_code ignored;
    // A test may have made the cache folder read-only; without write permission an ordinary user
    // could not delete what is in it.
    std::filesystem::permissions(cacheDir(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(root_, ignored);
}

// The returned reference is valid until the next call, which destroys this cache.
InspectableModelCache& ModelCacheTest::updated(bool validate, bool byDefault) {
    cache_ = std::make_unique<InspectableModelCache>(cacheDir(), ppdDirs(), validate, byDefault);
    cache_->update();
    return *cache_;
}

const PPDCacheEntry& ModelCacheTest::entry(const std::string& path) {
    // Static, so that the reference returned after a failure stays valid.
    static const PPDCacheEntry kNone;
    if (!cache_ || !cache_->entries()) {
        ADD_FAILURE() << "no update has run";
        return kNone;
    }
    auto it = cache_->entries()->find(path);
    if (it == cache_->entries()->end()) {
        ADD_FAILURE() << "no entry for " << path;
        return kNone;
    }
    return it->second;
}

std::set<std::string> ModelCacheTest::models() {
    if (!cache_) return {};
    std::shared_ptr<const std::set<std::string>> set = cache_->copySupportedModels();
    EXPECT_NE(set, nullptr);
    return set ? *set : std::set<std::string>();
}

}  // namespace vqip_test
