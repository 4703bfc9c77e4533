#include "cache/CacheFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "foundation/FileDescriptor.h"

using VQ::SNMP_Printing::FileDescriptor;

using VQ::SNMP_Printing::Status;

namespace {

bool writeAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::optional<std::string> CacheFile::read(const std::string& path) {
    // Never through a link planted in the cache directory, and never blocking on a FIFO.
    FileDescriptor fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    struct stat info;
    if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;

    std::string contents;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        contents.append(buffer, static_cast<std::size_t>(n));
    }
    return contents;
}

Status CacheFile::replace(const std::string& path, const std::string& data) {
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
        const int error = errno;
        return Status::failure(Status::Kind::systemError,
                               "Unable to create cache file " + path + ", error: " + std::to_string(error), error);
    }
    // The old file is gone: create a new one that nobody else can have
    // prepared, and never follow a link someone placed there meanwhile.
    FileDescriptor fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) return Status::failure(Status::Kind::failed, "Unable to create cache file " + path, errno);
    bool written = writeAll(fd.get(), data);
    int error = written ? 0 : errno;
    // A failed close may mean the data never reached the disk.
    if (::close(fd.release()) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written) return Status();
    // A truncated file could still parse as a smaller one: leave none at all.
    unlink(path.c_str());
    return Status::failure(Status::Kind::failed, "Unable to write cache file " + path, error);
}
