#ifndef VQ_FILE_DESCRIPTOR_H
#define VQ_FILE_DESCRIPTOR_H

#include <unistd.h>

#include <utility>

namespace VQ {
namespace SNMP_Printing {

// Owns one open file descriptor and closes it exactly once: when the owner
// dies, is reset, or is assigned another. Moving hands the descriptor over;
// release() hands it out of ownership altogether. -1 means "none".
//     FileDescriptor fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
//     if (!fd.valid()) throw ThreadSafeException("no socket", errno);
//     if (::connect(fd.get(), ...) != 0) throw ...;   // closed on the way out
class FileDescriptor {
public:
    FileDescriptor() noexcept = default;
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    ~FileDescriptor() { reset(); }

    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }

    // The descriptor, no longer owned: the caller closes it.
    int release() noexcept { return std::exchange(fd_, -1); }

    // Closes the descriptor held (if any) and takes `fd`. close is not
    // retried after EINTR: on Linux the descriptor is gone either way, and a
    // second close could hit one another thread has just opened.
    void reset(int fd = -1) noexcept {
        const int old = std::exchange(fd_, fd);
        if (old >= 0) ::close(old);
    }

private:
    int fd_ = -1;
};

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
