#include "backend/JobInput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

JobInput::JobInput(int fd, bool ownsDescriptor) : fd_(fd), ownsDescriptor_(ownsDescriptor) {}

JobInput::~JobInput() {
    if (ownsDescriptor_) close(fd_);
}

std::unique_ptr<JobInput> JobInput::standardInput() {
    return std::unique_ptr<JobInput>(new JobInput(STDIN_FILENO, false));
}

std::unique_ptr<JobInput> JobInput::openFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::unique_ptr<JobInput>(new JobInput(fd, true));
}

bool JobInput::rewind() { return lseek(fd_, 0, SEEK_SET) == 0; }

ssize_t JobInput::read(void* buffer, std::size_t size) {
    ssize_t n;
    do {
        n = ::read(fd_, buffer, size);
    } while (n < 0 && errno == EINTR);
    return n;
}
