#ifndef VQIP_CACHE_SETTINGS_H
#define VQIP_CACHE_SETTINGS_H

#include <string>
#include <vector>

#include "cache/BuildSettings.h"

// Where the cache library keeps its files and which PPD files it learns the
// supported models from: a plain value the program fills (the backend from
// CUPS_CACHEDIR and its built-in BuildSettings) and hands to the model cache
// and the moved-printer state. Nothing in cache/ reads the environment.
struct CacheSettings {
    static constexpr const char* kDefaultFolder = "/var/spool/cups/cache";

    // The folder of the model cache file and the moved-printer state file.
    std::string folder = kDefaultFolder;
    // The PPD folders and the connection settings (cache/BuildSettings.h).
    BuildSettings models;

    // "<folder>/vqip.backend.plist"
    std::string modelCacheFile() const;
    // "<folder>/vqip.moved.plist"
    std::string movedPrintersFile() const;
};

#endif
