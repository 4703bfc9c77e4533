/*
 * Derives both cache file paths from the folder at each call, storing neither.
 */
#include "cache/CacheSettings.h"

std::string CacheSettings::modelCacheFile() const { return folder + "/vqip.backend.plist"; }

std::string CacheSettings::movedPrintersFile() const { return folder + "/vqip.moved.plist"; }
