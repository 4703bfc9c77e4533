#ifndef VQ_CACHE_FILE_H
#define VQ_CACHE_FILE_H

#include <optional>
#include <string>

#include "foundation/Status.h"

// Reading and replacing the backend's files in the cache folder, which other
// users may be able to prepare things in: nothing is read or written through
// a symbolic link, a FIFO never blocks a read, and a file is replaced by
// removing the old one and creating a new one exclusively with mode 0600, so
// nobody else can have opened it beforehand.
//     if (std::optional<std::string> bytes = CacheFile::read(path)) parse(*bytes);
//     CacheFile::replace(path, serialized);
class CacheFile {
public:
    // The whole file; nothing when it is missing, unreadable, a link or not
    // a plain file.
    static std::optional<std::string> read(const std::string& path);

    // Removes the file and writes `data` to a new one; success when the new
    // file holds all of `data`. When the old file cannot be removed (other
    // than for not existing) it stays: a systemError with the sentence
    // "Unable to create cache file PATH, error: N". A new file that cannot be
    // made or written is `failed` (with its error number), and a write that
    // fails part-way leaves no file, since a truncated one could still parse.
    static VQ::SNMP_Printing::Status replace(const std::string& path, const std::string& data);
};

#endif
