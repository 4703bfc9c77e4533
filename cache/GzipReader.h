#ifndef VQ_GZIP_READER_H
#define VQ_GZIP_READER_H

#include <cstddef>
#include <string>

struct gzFile_s;

// Reads a file through zlib's gzip reader, which passes plain files through
// unchanged, so compressed and plain PPD files read alike. Closes the stream
// when destroyed.
//     GzipReader in(path);
//     while (in.isOpen() && (n = in.read(buffer, sizeof buffer)) > 0) ...
class GzipReader {
public:
    explicit GzipReader(const std::string& path);
    ~GzipReader();
    GzipReader(const GzipReader&) = delete;
    GzipReader& operator=(const GzipReader&) = delete;

    bool isOpen() const { return file_ != nullptr; }
    // Up to size decompressed bytes into buffer: their count, 0 at the end of
    // the data, -1 on a read or format error, including compressed data that
    // ends before its stream does.
    long read(void* buffer, unsigned size);

private:
    gzFile_s* file_;
};

#endif
