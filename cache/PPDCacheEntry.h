#ifndef VQ_PPD_CACHE_ENTRY_H
#define VQ_PPD_CACHE_ENTRY_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// What the model cache remembers about one PPD file. Every field may be
// absent: a file that never opened as a PPD keeps an entry with none of them,
// so it is tried again at the next update.
struct PPDCacheEntry {
    // "Last modification time": the file's mtime in whole seconds since 1970
    // (UTC); absent while the file was modified in the second it was scanned.
    std::optional<std::int64_t> lastModificationTime;
    // "Supported": whether the file's printers may be served.
    std::optional<bool> supported;
    // "Model names": the products, each stripped name right after its product.
    std::optional<std::vector<std::string>> modelNames;

    bool operator==(const PPDCacheEntry& other) const {
        return lastModificationTime == other.lastModificationTime &&
               supported == other.supported && modelNames == other.modelNames;
    }
};

// The cache contents: one entry per PPD path, as the directory listing spells it.
using PPDCacheEntries = std::map<std::string, PPDCacheEntry>;

#endif
