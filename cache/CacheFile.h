#ifndef VQ_CACHE_FILE_H
#define VQ_CACHE_FILE_H

#include <optional>
#include <string>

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

    // Removes the file and writes `data` to a new one. When the old file
    // cannot be removed (other than for not existing) it stays, and
    // "ERROR: Unable to create cache file PATH, error: N" goes to standard
    // error. A write that fails part-way leaves no file, since a truncated
    // one could still parse. True when the new file holds all of `data`.
    static bool replace(const std::string& path, const std::string& data);
};

#endif
