// Arbitrary bytes as the cache file, then an update over a PPD directory that
// holds one vendor file. Whatever the cache file says, update must not crash,
// must write back a file that reads as exactly one entry for that PPD file,
// and must serve the models of that entry and no others.
//
// The PPD directory is given relatively ("ppd/"), so the entry's key is the
// same in every run and a corpus input can name it: the target works in a
// scratch directory of its own. Hand it absolute corpus and artifact paths.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "cache/APrinterModelCache.h"
#include "cache/CacheSettings.h"
#include "cache/PropertyListCodec.h"
#include "fuzz/ScratchDirectory.h"

namespace {

const char* const kPPDDir = "ppd/";
const char* const kPPDPath = "ppd/Writer.ppd";
// 2001-09-09 01:46:40 UTC; the seed corpus names this time for the file.
constexpr time_t kPPDTime = 1000000000;

struct Tree {
    ScratchDirectory root{"cache-fuzz"};
    std::string cacheFolder;
    std::string cacheFile;

    Tree() {
        if (chdir(root.path().c_str()) != 0) std::abort();
        std::filesystem::create_directories(kPPDDir);
        std::filesystem::create_directories("cache");
        {
            std::ofstream ppd(kPPDPath, std::ios::binary);
            ppd << "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*LanguageVersion: English\n"
                   "*Manufacturer: \"VQ\"\n*ModelName: \"Writer 9000\"\n"
                   "*Product: \"(Writer 9000)\"\n*Product: \"(Writer 9000dn)\"\n";
            if (!ppd) std::abort();
        }
        const timespec times[2] = {{kPPDTime, 0}, {kPPDTime, 0}};
        if (utimensat(AT_FDCWD, kPPDPath, times, 0) != 0) std::abort();
        cacheFolder = root.path() + "/cache";
        cacheFile = CacheSettings{cacheFolder, {}}.modelCacheFile();
    }
};

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Tree tree;
    {
        std::ofstream out(tree.cacheFile, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    APrinterModelCache cache(tree.cacheFolder, {kPPDDir}, false, false);
    cache.update();
    const auto models = cache.copySupportedModels();
    if (!models) std::abort();

    // Entries of other paths are dropped; the one left is either the stored
    // one (its time matches the file) or a fresh examination, stamped either
    // way with the file's time.
    const auto written = PropertyListCodec::parse(readAll(tree.cacheFile));
    if (!written || written->size() != 1) std::abort();
    const auto it = written->find(kPPDPath);
    if (it == written->end()) std::abort();
    const PPDCacheEntry& entry = it->second;
    if (entry.lastModificationTime != static_cast<std::int64_t>(kPPDTime)) std::abort();

    std::set<std::string> expected;
    if (entry.supported.value_or(false) && entry.modelNames) {
        expected.insert(entry.modelNames->begin(), entry.modelNames->end());
    }
    if (*models != expected) std::abort();
    return 0;
}
