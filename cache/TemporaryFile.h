#ifndef VQ_TEMPORARY_FILE_H
#define VQ_TEMPORARY_FILE_H

#include <cstddef>
#include <cstdio>
#include <memory>

// An anonymous temporary file (tmpfile): it has no name, so nobody else can
// open it, and it disappears when closed, which the destructor does.
//     std::unique_ptr<TemporaryFile> tmp = TemporaryFile::create();
//     if (tmp && tmp->write(data, size) && tmp->rewind()) read from tmp->descriptor()
class TemporaryFile {
public:
    // Nothing when no temporary file can be created.
    static std::unique_ptr<TemporaryFile> create();
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // Appends all of the bytes; false on a short or failed write.
    bool write(const void* data, std::size_t size);
    // Pushes what was written to the descriptor and moves back to the start.
    bool rewind();
    // Stays owned by this object: whoever needs one to keep should dup it.
    int descriptor() const;

private:
    explicit TemporaryFile(std::FILE* file) : file_(file) {}
    std::FILE* file_;
};

#endif
