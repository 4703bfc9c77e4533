#ifndef VQ_A_PRINTER_MODEL_CACHE_H
#define VQ_A_PRINTER_MODEL_CACHE_H

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "cache/PPDCacheEntry.h"
#include "foundation/Status.h"

class PPDDocument;
class TemporaryFile;

// Which printer models this backend may serve, learned from the vendor PPD
// files and kept between runs in the cache file "vqip.backend.plist" (in
// the cache folder it is given), where each file's result is stamped with its modification
// time so that only changed files are parsed again. Used by one thread, once
// per discovery run:
//     APrinterModelCache cache(settings.folder, settings.models.ppdDirectories,
//                              settings.models.validateConnectionSupported,
//                              settings.models.connectionSupportedByDefault, settings.models.scanSubdirectories);
//     cache.update();
//     std::shared_ptr<const std::set<std::string>> models = cache.copySupportedModels();
class APrinterModelCache {
public:
    // The folder for the cache files: the scheduler's cache folder on a
    // system after 10.4 (`schedulerFolder`, or CacheSettings::kDefaultFolder
    // when empty), the library's caches before.
    static std::string cacheFolderFor(const std::string& schedulerFolder);
    // Given the cache folder (CacheSettings::folder), PPD directories
    // (scanned in this order) and settings
    // "ValidateVQConnectionSupported" and "VQIPConnectionSupportedByDefault"
    // (an executable's built-in ones are in cache/BuildSettings.h). With
    // scanSubdirectories each directory is scanned with every folder below
    // it, as CUPS's driver lister does; without, only its own files.
    APrinterModelCache(std::string cacheFolder, std::vector<std::string> ppdDirectories,
                       bool validateConnectionSupported, bool supportedByDefault, bool scanSubdirectories = false);
    virtual ~APrinterModelCache();
    APrinterModelCache(const APrinterModelCache&) = delete;
    APrinterModelCache& operator=(const APrinterModelCache&) = delete;

    // Loads the cache file, brings it up to date with the PPD directories and
    // writes it back. Never throws; a failure only when the old cache file
    // cannot be removed (CacheFile::replace's sentence), for the program to
    // tell; any other failure leaves no file and the next run starts over.
    VQ::SNMP_Printing::Status update() noexcept;
    // The models of every supported PPD file; null before update() has run.
    std::shared_ptr<const std::set<std::string>> copySupportedModels() const;

    // The cache file's path: the cache folder, "/", the file name.
    const std::string& cacheFilePath() const;

protected:
    // A listed directory entry: its path (directory text plus name) and what it is.
    struct DirectoryItem {
        enum class Kind { Directory, PlainFile, Special };
        std::string path;
        Kind kind;
    };

    static long systemVersion();
    bool validateConnectionSupported() const { return validateConnectionSupported_; }
    bool supportedByDefault() const { return supportedByDefault_; }

    static std::optional<std::vector<DirectoryItem>> copyDirectoryContents(const std::string& path);
    // The folders a scan has entered, by device and inode.
    using FolderIds = std::set<std::pair<dev_t, ino_t>>;
    void scanPPDDirectories();
    void scanDirectory(std::set<std::string>& seen, FolderIds& entered, const std::string& path);
    void updateEntry(const std::string& path);
    PPDCacheEntry& entryForPPD(const std::string& path);
    static std::unique_ptr<PPDDocument> openPPD(const std::string& path);
    void examinePPD(PPDCacheEntry* entry, const PPDDocument* ppd);
    static std::optional<std::string> stripParentheses(const std::string& name);
    static std::unique_ptr<TemporaryFile> copyToTempFile(const std::string& path);

    const std::optional<PPDCacheEntries>& entries() const { return entries_; }

private:
    const std::string cacheFile_;
    std::vector<std::string> ppdDirectories_;
    const bool validateConnectionSupported_;
    const bool supportedByDefault_;
    const bool scanSubdirectories_;

    std::optional<PPDCacheEntries> entries_;
};

#endif
