// Arbitrary bytes as a PPD file, through the same way update takes: the copy
// into a temporary file, the CUPS parser and the examination of the result.
// Whatever the bytes, the entry's names must survive the cache file format.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "cache/APrinterModelCache.h"
#include "cache/PPDDocument.h"
#include "cache/PropertyListCodec.h"

namespace {

// Reaches the cache's per-file operations.
class ExaminingCache : public APrinterModelCache {
public:
    ExaminingCache() : APrinterModelCache({}, true, true) {}
    using APrinterModelCache::examinePPD;
    using APrinterModelCache::openPPD;
};

std::string scratchFile() {
    char pattern[] = "/tmp/vqip-ppd-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    return std::string(pattern) + "/input.ppd";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = scratchFile();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    ExaminingCache cache;
    const std::unique_ptr<PPDDocument> ppd = ExaminingCache::openPPD(path);
    if (!ppd) return 0;

    PPDCacheEntry entry;
    cache.examinePPD(&entry, ppd.get());
    if (!entry.supported) std::abort();
    if (*entry.supported && (!entry.modelNames || entry.modelNames->empty())) std::abort();

    PPDCacheEntries entries;
    entries[path] = entry;
    const auto xml = PropertyListCodec::serialize(entries);
    if (!xml) std::abort();
    const auto back = PropertyListCodec::parse(*xml);
    if (!back || back->at(path).modelNames != entry.modelNames) std::abort();
    return 0;
}
