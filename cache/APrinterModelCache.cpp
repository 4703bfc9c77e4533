#include "cache/APrinterModelCache.h"

#include <dirent.h>
#include <sys/stat.h>

#include <atomic>
#include <ctime>
#include <utility>

#include "cache/CacheSettings.h"
#include "foundation/FailureLog.h"
#include "foundation/ThreadSafeException.h"
#include "foundation/Utf8Text.h"
#include "cache/CacheFile.h"
#include "cache/GzipReader.h"
#include "cache/PPDDocument.h"
#include "cache/PropertyListCodec.h"
#include "cache/TemporaryFile.h"
#include "foundation/ignorecase_traits.h"

using VQ::SNMP_Printing::FailureLog;
using VQ::SNMP_Printing::Status;
using VQ::SNMP_Printing::ThreadSafeException;
using VQ::SNMP_Printing::ignorecase_string;

namespace {

const char* const kCacheFileName = "vqip.backend.plist";
// Systems after 10.4 keep the cache where CUPS says.
constexpr long kLastVersionWithLibraryCaches = 0x104F;
constexpr std::size_t kCopyChunkSize = 50000;
// The longest file system path, terminator included, that a PPD may have.
constexpr std::size_t kMaxPPDPathBytes = 1024;

// The system version in the form 0xMMmb (10.5.8 is 0x1058); false when it
// cannot be told. Every Linux that runs this backend stands where 10.5 and
// later systems do: it has a CUPS cache directory.
bool querySystemVersion(long* version) {
    *version = 0x1058;
    return true;
}

std::atomic<long> gKeptSystemVersion{0};

// The file's modification time in whole seconds, when it can be read and stored.
std::optional<std::int64_t> modificationTime(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return std::nullopt;
    const std::int64_t seconds = info.st_mtim.tv_sec;
    if (!PropertyListCodec::canStoreTime(seconds)) return std::nullopt;
    return seconds;
}

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

APrinterModelCache::APrinterModelCache(std::string cacheFolder, std::vector<std::string> ppdDirectories,
                                       bool validateConnectionSupported, bool supportedByDefault,
                                       bool scanSubdirectories)
    : cacheFile_(std::move(cacheFolder) + "/" + kCacheFileName),
      ppdDirectories_(std::move(ppdDirectories)),
      validateConnectionSupported_(validateConnectionSupported),
      supportedByDefault_(supportedByDefault),
      scanSubdirectories_(scanSubdirectories) {}

APrinterModelCache::~APrinterModelCache() = default;

long APrinterModelCache::systemVersion() {
    long version = gKeptSystemVersion.load();
    if (version != 0) return version;
    long raw = 0;
    if (!querySystemVersion(&raw)) return 0;  // asked again next time
    // The last digit does not matter: 10.5.8 and 10.5.0 are the same system.
    version = raw & 0xFFF0;
    gKeptSystemVersion.store(version);
    return version;
}

std::string APrinterModelCache::cacheFolderFor(const std::string& schedulerFolder) {
    if (systemVersion() > kLastVersionWithLibraryCaches)
        return schedulerFolder.empty() ? CacheSettings::kDefaultFolder : schedulerFolder;
    return "/Library/Caches";
}

const std::string& APrinterModelCache::cacheFilePath() const { return cacheFile_; }

Status APrinterModelCache::update() noexcept {
    try {
        entries_.reset();
        const std::string& path = cacheFile_;

        if (std::optional<std::string> stored = CacheFile::read(path)) {
            entries_ = PropertyListCodec::parse(*stored);
        }
        if (!entries_) entries_.emplace();

        scanPPDDirectories();

        const std::optional<std::string> data = PropertyListCodec::serialize(*entries_);
        if (!data) return Status();

        // Only an old file that stays is the caller's to tell: a write that
        // fails otherwise leaves no file, and the next run starts from the
        // PPD files again.
        const Status written = CacheFile::replace(path, *data);
        if (written.kind() == Status::Kind::systemError) return written;
        return Status();
    } catch (const std::exception&) {
        // Discovery goes on with whatever was learned; the next run starts over.
        FailureLog::dropped("The model cache file cannot be written");
        return Status();
    }
}

std::shared_ptr<const std::set<std::string>> APrinterModelCache::copySupportedModels() const {
    if (!entries_) return nullptr;
    try {
        auto models = std::make_shared<std::set<std::string>>();
        for (const auto& [path, entry] : *entries_) {
            if (!entry.supported.value_or(false) || !entry.modelNames) continue;
            models->insert(entry.modelNames->begin(), entry.modelNames->end());
        }
        return models;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::optional<std::vector<APrinterModelCache::DirectoryItem>>
APrinterModelCache::copyDirectoryContents(const std::string& path) {
    std::unique_ptr<DIR, DirCloser> dir(opendir(path.c_str()));
    if (!dir) return std::nullopt;
    const std::string prefix = (!path.empty() && path.back() == '/') ? path : path + "/";

    std::vector<DirectoryItem> items;
    while (const dirent* item = readdir(dir.get())) {
        const std::string name = item->d_name;
        if (name == "." || name == "..") continue;
        DirectoryItem listed{prefix + name, DirectoryItem::Kind::PlainFile};
        // Links count as what they point to; one that points nowhere is
        // tried like a file and fails to open.
        struct stat info;
        if (stat(listed.path.c_str(), &info) == 0) {
            if (S_ISDIR(info.st_mode)) {
                listed.kind = DirectoryItem::Kind::Directory;
            } else if (!S_ISREG(info.st_mode)) {
                listed.kind = DirectoryItem::Kind::Special;
            }
        }
        items.push_back(std::move(listed));
    }
    return items;
}

void APrinterModelCache::scanPPDDirectories() {
    if (!entries_) return;
    std::set<std::string> seen;
    FolderIds entered;
    for (const std::string& directory : ppdDirectories_) {
        scanDirectory(seen, entered, directory);
    }
    // Files that disappeared lose their entries.
    for (auto it = entries_->begin(); it != entries_->end();) {
        if (seen.count(it->first) == 0) {
            it = entries_->erase(it);
        } else {
            ++it;
        }
    }
}

void APrinterModelCache::scanDirectory(std::set<std::string>& seen, FolderIds& entered,
                                       const std::string& path) {
    if (scanSubdirectories_) {
        // Each folder once: a link back up the tree would otherwise never
        // end, and a second way into a folder lists its files again.
        struct stat info;
        if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
        if (!entered.emplace(info.st_dev, info.st_ino).second) return;
    }
    const std::optional<std::vector<DirectoryItem>> items = copyDirectoryContents(path);
    if (!items) return;
    std::vector<std::string> subdirectories;
    for (const DirectoryItem& item : *items) {
        if (item.kind == DirectoryItem::Kind::Directory) {
            // Below the path limit no file can be opened, so the descent stops there.
            if (scanSubdirectories_ && item.path.size() + 2 < kMaxPPDPathBytes) {
                subdirectories.push_back(item.path + "/");
            }
            continue;
        }
        // A FIFO or device could block the whole discovery run.
        if (item.kind != DirectoryItem::Kind::PlainFile) continue;
        if (!seen.insert(item.path).second) continue;
        try {
            updateEntry(item.path);
        } catch (const std::exception&) {
            // One bad file does not stop the scan; its entry stays as it was.
        }
    }
    // A folder's own files first, then its subfolders in the listing's order.
    for (const std::string& subdirectory : subdirectories) {
        scanDirectory(seen, entered, subdirectory);
    }
}

void APrinterModelCache::updateEntry(const std::string& path) {
    if (!entries_) throw ThreadSafeException("Invalid cache instance!");
    if (path.empty()) throw ThreadSafeException("Input PPD URL == NULL!");

    PPDCacheEntry& entry = entryForPPD(path);

    // Read before the file is, so that a write after the reading began shows
    // as a modification time no earlier than this second.
    const std::int64_t scanSecond = std::time(nullptr);
    const std::optional<std::int64_t> fileTime = modificationTime(path);
    if (entry.lastModificationTime && fileTime && *entry.lastModificationTime == *fileTime) {
        return;  // current
    }

    const std::unique_ptr<PPDDocument> ppd = openPPD(path);
    if (!ppd) throw ThreadSafeException("Cannot open PPD file!");

    if (fileTime) {
        // A file modified in the second of the scan may still be being written
        // (cp writes in several steps within one second), and the stamp
        // would hide the rest of it for good: such an entry keeps no stamp,
        // so the next update examines the file again.
        if (*fileTime < scanSecond) {
            entry.lastModificationTime = *fileTime;
        } else {
            entry.lastModificationTime.reset();
        }
    }
    examinePPD(&entry, ppd.get());
}

PPDCacheEntry& APrinterModelCache::entryForPPD(const std::string& path) {
    if (path.empty()) throw ThreadSafeException("Input PPD URL == NULL!");
    if (!entries_) throw ThreadSafeException("Invalid cache instance!");
    // Created before the file is opened, so a file that never opens keeps an
    // empty entry and is tried again next time.
    return (*entries_)[path];
}

std::unique_ptr<PPDDocument> APrinterModelCache::openPPD(const std::string& path) {
    if (path.empty() || path.size() >= kMaxPPDPathBytes) return nullptr;
    // Compressed and plain files take the same way into the parser.
    const std::unique_ptr<TemporaryFile> copy = copyToTempFile(path);
    if (!copy) return nullptr;
    return PPDDocument::parse(copy->descriptor());
}

std::unique_ptr<TemporaryFile> APrinterModelCache::copyToTempFile(const std::string& path) {
    GzipReader in(path);
    if (!in.isOpen()) return nullptr;
    std::unique_ptr<TemporaryFile> copy = TemporaryFile::create();
    if (!copy) return nullptr;

    std::unique_ptr<char[]> chunk(new char[kCopyChunkSize]);
    for (;;) {
        const long n = in.read(chunk.get(), kCopyChunkSize);
        if (n < 0) return nullptr;
        if (n == 0) break;
        if (!copy->write(chunk.get(), static_cast<std::size_t>(n))) return nullptr;
    }
    if (!copy->rewind()) return nullptr;
    return copy;
}

void APrinterModelCache::examinePPD(PPDCacheEntry* entry, const PPDDocument* ppd) {
    if (entry == nullptr || ppd == nullptr) return;

    if (ppd->attributeValue("Manufacturer", nullptr) != std::optional<std::string>("VQ")) {
        entry->supported = false;
        return;
    }

    if (validateConnectionSupported()) {
        bool allowed;
        if (ppd->hasAttribute("VQConnectionSupported", "vqip")) {
            const std::optional<std::string> value =
                ppd->attributeValue("VQConnectionSupported", "vqip");
            allowed = value && ignorecase_string(value->c_str()) == "True";
        } else {
            allowed = supportedByDefault();
        }
        if (!allowed) {
            entry->supported = false;
            return;
        }
    }

    std::vector<std::string> names;
    for (const std::optional<std::string>& value : ppd->attributeValues("Product")) {
        // An empty product names no printer; bytes that are not UTF-8 name no text.
        if (!value || value->empty() || !isValidUTF8(*value)) continue;
        names.push_back(*value);
        if (std::optional<std::string> stripped = stripParentheses(*value)) {
            names.push_back(std::move(*stripped));
        }
    }
    entry->supported = !names.empty();
    entry->modelNames = std::move(names);
}

std::optional<std::string> APrinterModelCache::stripParentheses(const std::string& name) {
    if (name.size() <= 2) return std::nullopt;
    if (name.front() != '(' || name.back() != ')') return std::nullopt;
    return name.substr(1, name.size() - 2);
}
