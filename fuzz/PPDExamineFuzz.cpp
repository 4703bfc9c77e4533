// Arbitrary bytes as a PPD file, through the same way update takes: the copy
// into a temporary file, the CUPS parser and the examination of the result.
// Whatever the bytes, the entry's names must survive the cache file format.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "cache/APrinterModelCache.h"
#include "cache/PPDDocument.h"
#include "cache/PropertyListCodec.h"
#include "fuzz/ScratchDirectory.h"

namespace {

// Reaches the cache's per-file operations.
class ExaminingCache : public APrinterModelCache {
public:
    ExaminingCache() : APrinterModelCache("/nonexistent", {}, true, true) {}
    using APrinterModelCache::examinePPD;
    using APrinterModelCache::openPPD;
};

// The input file in a private directory, removed when the run ends.
struct ScratchFile {
    ScratchDirectory directory{"ppd-fuzz"};
    std::string path = directory.path() + "/input.ppd";
};

}  // namespace

// libcups 2.4.2 keeps a fresh copy of a keyword's value for each repeated
// "*NickName", "*LanguageEncoding" and the like, and frees only the last:
// such a file leaks a few bytes inside ppdOpen, none of the cache's doing.
// Leaks allocated there are not reported here; the sanitizer build of the
// unit tests, which has no such exception, shows a PPD the cache fails to close.
extern "C" const char* __lsan_default_suppressions() { return "leak:_ppdOpen\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const ScratchFile scratch;
    const std::string& path = scratch.path;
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
