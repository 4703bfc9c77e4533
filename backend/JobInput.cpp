#include "backend/JobInput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

using VQ::SNMP_Printing::FileDescriptor;

JobInput::JobInput(int fd, FileDescriptor file) : fd_(fd), file_(std::move(file)) {}

JobInput::~JobInput() = default;

std::unique_ptr<JobInput> JobInput::standardInput() {
    return std::unique_ptr<JobInput>(new JobInput(STDIN_FILENO, FileDescriptor()));
}

std::unique_ptr<JobInput> JobInput::openFile(const std::string& path) {
    FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) return nullptr;
    const int fd = file.get();
    return std::unique_ptr<JobInput>(new JobInput(fd, std::move(file)));
}

bool JobInput::rewind() { return lseek(fd_, 0, SEEK_SET) == 0; }

ssize_t JobInput::read(void* buffer, std::size_t size) {
    ssize_t n;
    do {
        n = ::read(fd_, buffer, size);
    } while (n < 0 && errno == EINTR);
    return n;
}
