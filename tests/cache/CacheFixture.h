#ifndef VQIP_TEST_CACHE_FIXTURE_H
#define VQIP_TEST_CACHE_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cache/APrinterModelCache.h"

namespace vqip_test {

// A model cache whose internal state and operations the tests may inspect.
class InspectableModelCache : public APrinterModelCache {
public:
    using APrinterModelCache::APrinterModelCache;
    using APrinterModelCache::entries;
    using APrinterModelCache::stripParentheses;
};

// The text of a small PPD file. Each product is written as given, quoted;
// connectionSupported, when given, is the whole value of the
// "*VQConnectionSupported vqip:" line.
std::string ppdText(const std::optional<std::string>& manufacturer,
                    const std::vector<std::string>& products,
                    const std::optional<std::string>& connectionSupported = std::nullopt);

// The Writer 9000 file: Manufacturer "VQ", products (Writer 9000) and (Writer 9000dn).
std::string writerPPDText();

// Both give the file a modification time a minute back, as a PPD file
// installed before the scan has (one modified in the second of a scan is
// examined again at the next update).
void writeFile(const std::string& path, const std::string& contents);
void writeGzipFile(const std::string& path, const std::string& contents);
void settle(const std::string& path);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);
void setModificationTime(const std::string& path, std::int64_t seconds);
std::int64_t modificationTime(const std::string& path);
// Rewrites the file and gives it back its old modification time.
void replaceKeepingTime(const std::string& path, const std::string& contents);

// A fresh temporary tree: ppd/ and ppd/en.lproj/ as the two PPD directories,
// cache/ as the cache folder. Removed afterwards.
class ModelCacheTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string ppdDir() const { return root_ + "/ppd/"; }
    std::string lprojDir() const { return root_ + "/ppd/en.lproj/"; }
    std::string cacheDir() const { return root_ + "/cache"; }
    std::string cacheFile() const { return cacheDir() + "/vqip.backend.plist"; }
    std::string root() const { return root_; }
    std::vector<std::string> ppdDirs() const { return {ppdDir(), lprojDir()}; }

    // One update with the two directories and the given settings.
    InspectableModelCache& updated(bool validate = false, bool byDefault = false);
    // The entry of that PPD path after the last updated(), or a failure.
    const PPDCacheEntry& entry(const std::string& path);
    std::set<std::string> models();

private:
    std::string root_;
    std::unique_ptr<InspectableModelCache> cache_;
};

}  // namespace vqip_test

#endif
