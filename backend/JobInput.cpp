/*
 * Supplies the job's data block by block: from a mapped window for a regular file, by read into
 * the caller's buffer otherwise. Once a descriptor proves unmappable, next goes straight to read.
 * If guardDataPath has set a gate, it stays locked while the caller holds a block, and is released
 * at the end of input, on a read error and during the wait for more. The thread that took the gate
 * must also be the one that releases it, so these calls belong on one thread.
 */
#include "backend/JobInput.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace {
// How much of a regular file is mapped at a time.
const off_t kWindowSize = 4 << 20;
}  // namespace

using VQ::SNMP_Printing::FileDescriptor;

JobInput::JobInput(int fd, FileDescriptor file) : fd_(fd), file_(std::move(file)) {}

JobInput::~JobInput() {
    releaseGate();
    unmap();
}

void JobInput::unmap() {
    if (window_ != nullptr) ::munmap(window_, windowSize_);
    window_ = nullptr;
    windowSize_ = 0;
}

void JobInput::takeGate() {
    if (!gate_) return;
    // Locking a std::mutex this thread already holds is undefined; letting go first also gives
    // other threads an opening between blocks.
    releaseGate();
    gate_->lock();
    holdingGate_ = true;
}

// Moves the file offset past the block just as a read would, so rewind and a fallback to read find
// the right position. Returns 0 at the end of the file and -1 when read has to be used.
ssize_t JobInput::mapped(std::size_t size, const unsigned char** data) {
    if (unmappable_) return -1;
    struct stat info{};
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    if (at < 0 || fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        unmappable_ = true;
        return -1;
    }
    if (at >= info.st_size) return 0;
    const off_t windowEnd = windowStart_ + static_cast<off_t>(windowSize_);
    // Replacing the window invalidates pointers into it, so the caller must be done with one block
    // before asking for the next.
    if (window_ == nullptr || at < windowStart_ || at >= windowEnd) {
        unmap();
        // mmap needs a page-aligned offset. For at = 5000000 in a 6000000-byte file, start is
        // 4194304 and 1805696 bytes are mapped, of which 1000000 are still available.
        const off_t start = at - at % kWindowSize;
        const std::size_t length = static_cast<std::size_t>(std::min(kWindowSize, info.st_size - start));
        void* window = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd_, start);
        if (window == MAP_FAILED) {
            unmappable_ = true;
            return -1;
        }
        window_ = window;
        windowStart_ = start;
        windowSize_ = length;
    }
    const off_t available = std::min(info.st_size, windowStart_ + static_cast<off_t>(windowSize_)) - at;
    const std::size_t count = std::min(size, static_cast<std::size_t>(std::max<off_t>(available, 0)));
    if (count == 0 || ::lseek(fd_, at + static_cast<off_t>(count), SEEK_SET) < 0) return count == 0 ? 0 : -1;
    *data = static_cast<const unsigned char*>(window_) + (at - windowStart_);
    return static_cast<ssize_t>(count);
}

ssize_t JobInput::next(unsigned char* buffer, std::size_t size, const unsigned char** data) {
    if (!unmappable_) {
        // A regular file never blocks a read: the gate is taken at once.
        takeGate();
        const ssize_t count = mapped(size, data);
        if (count == 0) releaseGate();
        if (count >= 0) return count;
    }
    *data = buffer;
    return read(buffer, size);
}

void JobInput::guardDataPath(std::mutex* gate) {
    releaseGate();
    gate_ = gate;
    // The caller holds the data of the last read, not yet handed on.
    if (gate_) {
        gate_->lock();
        holdingGate_ = true;
    }
}

void JobInput::releaseGate() {
    if (holdingGate_) gate_->unlock();
    holdingGate_ = false;
}

std::size_t JobInput::unreadBytes() const {
    struct stat info{};
    // A failed query also gives 0, so 0 does not prove that no input is waiting.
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
    // Read before the move: the order in which constructor arguments are evaluated is not fixed.
    const int fd = file.get();
    return std::unique_ptr<JobInput>(new JobInput(fd, std::move(file)));
}

bool JobInput::rewind() { return lseek(fd_, 0, SEEK_SET) == 0; }

ssize_t JobInput::read(void* buffer, std::size_t size) {
    if (gate_) {
        // The wait may be long, so others get the gate meanwhile; it is locked again before any
        // data is taken.
        releaseGate();
        // Whatever poll says, the read below tells; it only keeps the wait unguarded.
        pollfd readable{fd_, POLLIN, 0};
        while (::poll(&readable, 1, -1) < 0 && errno == EINTR) {
        }
        gate_->lock();
        holdingGate_ = true;
    }
    ssize_t n;
    do {
        n = ::read(fd_, buffer, size);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        // Unlocking may change errno, which the caller reads after -1.
        const int error = errno;
        releaseGate();
        errno = error;
    }
    return n;
}
