/*
 * Wraps one descriptor, be it standard input, a file opened by path or one handed over, so a job
 * reads its data the same way from each. Reads and claims both work from the descriptor's own
 * offset, so a read or rewind changes what the next claim finds.
 */
#include "job/JobInput.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

using VQ::SNMP_Printing::FileDescriptor;

JobInput::JobInput(int fd, FileDescriptor file) : fd_(fd), file_(std::move(file)) {}

// Gives 0 for a regular file and also when a call fails, so 0 does not prove the input is drained.
std::size_t JobInput::unreadBytes() const {
    struct stat info{};
    if (fstat(fd_, &info) != 0 || S_ISREG(info.st_mode)) return 0;
    int waiting = 0;
    if (ioctl(fd_, FIONREAD, &waiting) != 0 || waiting < 0) return 0;
    return static_cast<std::size_t>(waiting);
}

std::unique_ptr<JobInput> JobInput::standardInput() {
    return std::unique_ptr<JobInput>(new JobInput(STDIN_FILENO, FileDescriptor()));
}

std::unique_ptr<JobInput> JobInput::openFile(const std::string& path) {
    FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) return nullptr;
    // Taken before the move, which would leave no descriptor to ask for.
    const int fd = file.get();
    return std::unique_ptr<JobInput>(new JobInput(fd, std::move(file)));
}

std::unique_ptr<JobInput> JobInput::fromDescriptor(FileDescriptor input) {
    const int fd = input.get();
    std::unique_ptr<JobInput> made(new JobInput(fd, FileDescriptor()));
    made->owned_ = std::move(input);
    return made;
}

ssize_t JobInput::claimFileBytes(std::size_t size) {
    if (notRegularFile_) return -1;
    struct stat info{};
    const off_t at = lseek(fd_, 0, SEEK_CUR);
    if (at < 0 || fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        // Remembered, so later claims on a pipe or socket skip the system calls.
        notRegularFile_ = true;
        return -1;
    }
    if (info.st_size <= at) return 0;
    // With 100 bytes in the file, offset 70 and size 50, this gives 30; the offset itself stays
    // put.
    return static_cast<ssize_t>(std::min<off_t>(static_cast<off_t>(size), info.st_size - at));
}

void JobInput::awaitData() {
    // Whatever poll says, the read that follows tells.
    pollfd readable{fd_, POLLIN, 0};
    while (::poll(&readable, 1, -1) < 0 && errno == EINTR) {
    }
}

bool JobInput::rewind() { return lseek(fd_, 0, SEEK_SET) == 0; }

// May return fewer bytes than asked; only an interrupted call is retried.
ssize_t JobInput::read(void* buffer, std::size_t size) {
    ssize_t n;
    do {
        n = ::read(fd_, buffer, size);
    } while (n < 0 && errno == EINTR);
    return n;
}
