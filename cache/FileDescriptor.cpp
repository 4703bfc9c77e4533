#include "cache/FileDescriptor.h"

#include <unistd.h>

FileDescriptor::~FileDescriptor() { close(); }

bool FileDescriptor::close() {
    if (fd_ < 0) return true;
    const int fd = fd_;
    fd_ = -1;
    // Linux releases the descriptor even when close fails, so it is never retried.
    return ::close(fd) == 0;
}
