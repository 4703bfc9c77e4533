#ifndef VQ_TCP_SOCKET_H
#define VQ_TCP_SOCKET_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

#include <sys/uio.h>

#include "foundation/FileDescriptor.h"

namespace VQ {
namespace SNMP_Printing {

// One IPv4 stream socket to a printer, and everything the connections do with
// it: connect, send all, receive, shut down and confirm delivery. Each
// operation that can fail returns 0 or the system's error number of the
// failure, taken where it happened, so a caller can raise with the real cause.
// Not synchronised: the owner keeps connect and close apart from the other
// operations; those may run on several threads at once (one sending, one
// receiving).
//     TcpSocket socket;
//     if (int error = socket.connect(address, 9100)) throw HostNotAvailableException(host, error);
//     if (int error = socket.sendAll(job, size)) throw ThreadSafeException("send failed", error);
//     if (int error = socket.awaitDelivery(std::chrono::seconds(10))) ...
class TcpSocket {
public:
    // Between two looks at the caller's keepGoing while the printer takes nothing.
    static constexpr int kWritableWaitMs = 1000;
    // Where what the printer sends back is handed, as it is read.
    using Received = std::function<void(const char* data, size_t size)>;

    TcpSocket() = default;
    TcpSocket(TcpSocket&&) = default;
    TcpSocket& operator=(TcpSocket&&) = default;

    bool isOpen() const { return fd_.valid(); }
    // The descriptor, for what this class does not offer; -1 when closed.
    int descriptor() const { return fd_.get(); }

    // The longest one connect waits for the printer's answer: a host that
    // drops the connection request would otherwise hold the try for the
    // kernel's SYN retries, about two minutes.
    static constexpr std::chrono::milliseconds kConnectLimit{10000};
    // Between two looks at the caller's keepGoing while a connect waits.
    static constexpr int kConnectLookMs = 100;

    // A fresh close-on-exec socket connected to the address (network byte
    // order) and port; a socket still open is closed first. The attempt waits
    // at most `limit` (then ETIMEDOUT) and, with keepGoing, asks it every
    // kConnectLookMs: false stops with ECANCELED. Signals neither end nor
    // restart it. On failure the socket stays closed.
    int connect(uint32_t networkOrderAddress, uint16_t port, std::chrono::milliseconds limit = kConnectLimit,
                const std::function<bool()>& keepGoing = {});

    // Writes all `size` bytes. Without keepGoing it blocks until the kernel
    // took them. With it, the socket is only waited on for kWritableWaitMs at
    // a time and keepGoing is asked before every write: false stops with
    // ECANCELED and the rest is never written.
    int sendAll(const void* data, size_t size, const std::function<bool()>& keepGoing = {}) const;
    // Writes `first` and then `second` (either may be empty) as sendAll does,
    // with one system call for both while the kernel takes them whole: two
    // writes back to back make two pushes onto the link, and a push costs
    // about the same whether it carries 8 or 16 KiB.
    int sendAll(const void* first, size_t firstSize, const void* second, size_t secondSize) const;

    // What the printer sends back is handed to `sink` (empty: dropped) as
    // awaitDelivery and passReceived read it.
    void setReceived(Received sink) { received_ = std::move(sink); }
    // Reads what the printer has sent so far, without waiting and at most as
    // much as awaitDelivery reads per look, and hands it on. Returns 0 (also
    // at the printer's end of stream), or the error number.
    int passReceived() const;
    // Writes `head` (may be empty), then the next `count` bytes of the file
    // `fd` from its offset, by sendfile: the kernel copies the file's pages
    // to the connection once, without passing them through user memory. The
    // head goes out with MSG_MORE, so both leave in the same pushes. Blocks
    // like sendAll without keepGoing; sendfile has no MSG_NOSIGNAL, so the
    // process must ignore SIGPIPE (the backend does). EIO when the file
    // ends before `count` bytes.
    int sendFile(const void* head, size_t headSize, int fd, size_t count) const;

    // One read of at most *size bytes; *size is what arrived (0 at the end of
    // the stream), or 0 on failure.
    int receive(void* buffer, size_t* size) const;

    // SHUT_RD, SHUT_WR or SHUT_RDWR.
    int shutdown(int how) const;

    // A send that returned only put the bytes into the kernel's buffers, and a
    // printer that ends its own sending side first tells nothing about the
    // job. So the job counts as delivered only once the printer's TCP has
    // acknowledged every byte; then this ends the sending direction (what the
    // printer reads as the end of the job) and waits until the printer closes
    // in order, or `grace` has passed since everything was acknowledged,
    // whatever the printer sends back meanwhile (it is read and handed on). A
    // printer that had ended its side before that is not sent the end: after
    // the grace time its close could no longer reach us. There is no limit
    // while the printer still has bytes to acknowledge, however slowly it reads;
    // a shutdown of both directions from another thread (a job given up) ends
    // the wait with EPIPE. It sleeps in poll between looks, never spins.
    // Returns 0, or the error number (ECONNRESET when the printer reset).
    int awaitDelivery(std::chrono::milliseconds grace) const;

    // In the middle of a job: waits, keeping the connection open, until the
    // printer's TCP has acknowledged every byte written so far. Returns 0, or
    // the error number of the connection's failure.
    int awaitAcknowledged() const;

    // Closes the descriptor, if open.
    void close() { fd_.reset(); }

private:
    // The error a failed call leaves: a pending socket error (which Linux
    // hands to the failing call and clears) or the call's own.
    int failure(int callError) const;
    // Reads what the printer sent and hands it on; sets *ended at its end of stream.
    int drainReceived(bool* ended) const;
    int unacknowledgedBytes(int* count) const;
    // The loop of both sendAll: writes the `count` pieces from `pieces` on,
    // moving through them as the kernel takes bytes.
    int sendPieces(iovec* pieces, int count, const std::function<bool()>& keepGoing) const;

    FileDescriptor fd_;
    Received received_;
};

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
