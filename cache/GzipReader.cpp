#include "cache/GzipReader.h"

#include <zlib.h>

GzipReader::GzipReader(const std::string& path) : file_(gzopen(path.c_str(), "rb")) {}

GzipReader::~GzipReader() {
    if (file_ != nullptr) gzclose(file_);
}

long GzipReader::read(void* buffer, unsigned size) {
    if (file_ == nullptr) return -1;
    const int count = gzread(file_, buffer, size);
    if (count < 0) return -1;
    if (count == 0) {
        // zlib hands out what it could of a compressed stream that stops
        // short and reports that only here: such a copy is no whole file.
        int error = Z_OK;
        gzerror(file_, &error);
        if (error != Z_OK) return -1;
    }
    return count;
}
