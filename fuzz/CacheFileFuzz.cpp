// Arbitrary bytes as the cache file, then an update over an empty PPD
// directory: whatever the file holds, update must neither crash nor leave
// anything but a well-formed cache behind.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "cache/APrinterModelCache.h"
#include "cache/PropertyListCodec.h"

namespace {

struct Tree {
    std::string root;
    std::string ppdDir;
    std::string cacheFile;

    Tree() {
        char pattern[] = "/tmp/vqip-cache-fuzz-XXXXXX";
        if (mkdtemp(pattern) == nullptr) std::abort();
        root = pattern;
        ppdDir = root + "/ppd/";
        std::filesystem::create_directories(ppdDir);
        std::filesystem::create_directories(root + "/cache");
        setenv("CUPS_CACHEDIR", (root + "/cache").c_str(), 1);
        cacheFile = APrinterModelCache::cacheFilePath();
    }
    ~Tree() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Tree tree;
    {
        std::ofstream out(tree.cacheFile, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    APrinterModelCache cache({tree.ppdDir}, false, false);
    cache.update();
    const auto models = cache.copySupportedModels();
    if (!models || !models->empty()) std::abort();

    // With no PPD files, the file written back is an empty dictionary.
    std::ifstream in(tree.cacheFile, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto entries = PropertyListCodec::parse(written);
    if (!entries || !entries->empty()) std::abort();
    return 0;
}
