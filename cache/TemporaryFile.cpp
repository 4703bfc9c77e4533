/*
 * Collects bytes through a stdio stream for readers that take a descriptor, so the order of use is
 * write, rewind, then descriptor.
 */
#include "cache/TemporaryFile.h"

std::unique_ptr<TemporaryFile> TemporaryFile::create() {
    std::FILE* file = std::tmpfile();
    if (file == nullptr) return nullptr;
    return std::unique_ptr<TemporaryFile>(new TemporaryFile(file));
}

TemporaryFile::~TemporaryFile() { std::fclose(file_); }

bool TemporaryFile::write(const void* data, std::size_t size) {
    return std::fwrite(data, 1, size, file_) == size;
}

bool TemporaryFile::rewind() {
    // Bytes still in stdio's buffer would be missing for a descriptor's reader.
    if (std::fflush(file_) != 0) return false;
    return std::fseek(file_, 0, SEEK_SET) == 0;
}

int TemporaryFile::descriptor() const { return fileno(file_); }
