#ifndef VQ_SOCKET_GUARD_H
#define VQ_SOCKET_GUARD_H

#include <unistd.h>

namespace VQ {
namespace SNMP_Printing {

// Owns a socket descriptor that is still being set up, and closes it unless
// it is handed over with release().
//     SocketGuard sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
//     if (::connect(sock.get(), ...) != 0) throw ...;   // closed on the way out
//     socketFd = sock.release();
class SocketGuard {
public:
    explicit SocketGuard(int fd) : fd_(fd) {}
    ~SocketGuard() {
        if (fd_ >= 0) ::close(fd_);
    }
    SocketGuard(const SocketGuard&) = delete;
    SocketGuard& operator=(const SocketGuard&) = delete;
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
