/*
 * Accepts TCP connections and records their bytes on one background thread, which serve runs
 * around poll. The public methods change shared state under mutex_ and, where the thread must
 * notice at once, write to a pipe that ends its poll; each round then starts from a fresh copy of
 * that state. The thread reports progress through changed_, on which the waiting methods block.
 * Once the thread runs, it alone closes the listener and the connections, so a descriptor can be
 * used there without the lock. Ended connections keep their entry with fd -1, so an index stays
 * valid and its data readable.
 */
#include "tests/support/TcpSink.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace vqip_test {
namespace {

// Setting -1 makes a second call harmless, and a negative descriptor is what the rest of the code
// takes as closed.
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Reads errno, so it has to be called straight after the call that failed.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("TcpSink: " + what + ": " + std::strerror(errno));
}

}  // namespace

TcpSink::TcpSink() : TcpSink(Options()) {}

TcpSink::TcpSink(const Options& options) : address_(options.address) {
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(options.port);
    if (inet_pton(AF_INET, address_.c_str(), &sin.sin_addr) != 1) {
        // inet_pton does not set errno for malformed text, and fail would report an unrelated
        // error.
        errno = EINVAL;
        fail("bad address " + address_);
    }
    int pipeFds[2];
    // Both ends are non-blocking: wake must not hang on a full pipe, and the loop that drains it
    // must end once it is empty.
    if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) fail("pipe2");
    wakeRead_ = pipeFds[0];
    wakeWrite_ = pipeFds[1];
    try {
        listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
        if (listenFd_ < 0) fail("socket");
        const int one = 1;
        // Lets a fixed port be bound again while connections of an earlier listener are still in
        // TIME_WAIT.
        setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // Set on the listener before listen, because accepted sockets inherit the size from it.
        if (options.receiveBufferSize > 0 &&
            setsockopt(listenFd_, SOL_SOCKET, SO_RCVBUF, &options.receiveBufferSize,
                       sizeof options.receiveBufferSize) != 0)
            fail("SO_RCVBUF");
        if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0) fail("bind");
        if (::listen(listenFd_, 16) != 0) fail("listen");
        // With port 0 the system chose the number at bind, so the real one is read back here.
        socklen_t len = sizeof sin;
        if (getsockname(listenFd_, reinterpret_cast<sockaddr*>(&sin), &len) != 0) fail("getsockname");
        port_ = ntohs(sin.sin_port);
        // Started last: serve finds the descriptors ready, and a failure further up leaves no
        // thread to join.
        thread_ = std::thread(&TcpSink::serve, this);
    } catch (...) {
        // The destructor does not run when this constructor throws, so the descriptors are closed
        // here.
        closeFd(listenFd_);
        closeFd(wakeRead_);
        closeFd(wakeWrite_);
        throw;
    }
}

TcpSink::~TcpSink() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stopping_ = true;
    }
    wake();
    // The pipe may be closed only after the join, as the thread polls it until it ends. The thread
    // closes the listener and the connections itself on its way out.
    thread_.join();
    closeFd(wakeRead_);
    closeFd(wakeWrite_);
}

void TcpSink::wake() {
    const char byte = 1;
    // A full pipe already holds a wake-up, so a failed write loses nothing.
    [[maybe_unused]] ssize_t n = ::write(wakeWrite_, &byte, 1);
}

void TcpSink::readNormally() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        mode_ = Mode::Read;
    }
    // The wake-up follows the change; the other way round, serve could copy the old mode and go
    // back to sleep in poll.
    wake();
}

void TcpSink::stopReading() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        mode_ = Mode::Pause;
    }
    wake();
}

void TcpSink::readSlowly(size_t bytesPerRead, Millis pause) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        mode_ = Mode::Slow;
        // At least 1, because a recv of zero bytes returns 0, which readFrom takes as the end of
        // the connection.
        slowBytes_ = std::max<size_t>(bytesPerRead, 1);
        slowPause_ = pause;
    }
    wake();
}

void TcpSink::resetAfter(size_t bytes) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // The wake-up below lets serve reset connections that are already at or past the limit,
        // even while reading is paused. Zero turns the limit off.
        resetAfter_ = bytes;
    }
    wake();
}

void TcpSink::refuse() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        refuseRequested_ = true;
    }
    wake();
    std::unique_lock<std::mutex> lock(mutex_);
    // serve closes the listener under the same mutex and then notifies. The wait ends after 5
    // seconds in any case; on a second call the listener is already closed and it returns at once.
    changed_.wait_for(lock, Millis(5000), [this] { return listenFd_ < 0; });
}

void TcpSink::halfCloseOnAccept() {
    std::lock_guard<std::mutex> guard(mutex_);
    // Needs no wake-up, since acceptOne reads the flag at each accept. Connections accepted before
    // keep their sending direction.
    halfClose_ = true;
}

void TcpSink::chatter(Millis interval) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        chatterInterval_ = interval;
    }
    // Ends a poll that may be waiting without a timeout, so that the new interval takes effect.
    wake();
}

// Call with mutex_ held. The result of send is ignored: a full socket buffer just misses this
// byte, and a broken connection is dealt with when it is read. MSG_NOSIGNAL keeps a vanished
// client from raising SIGPIPE.
void TcpSink::chatterLocked() {
    for (Connection& c : connections_) {
        if (c.fd >= 0) (void)::send(c.fd, "!", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
}

bool TcpSink::reply(size_t connection, const std::string& bytes) {
    // Held for the whole reply, so serve cannot close the descriptor in between. The sends do not
    // block; a full socket buffer therefore gives false, possibly after part of the bytes has gone
    // out.
    std::lock_guard<std::mutex> guard(mutex_);
    if (connection >= connections_.size() || connections_[connection].fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(connections_[connection].fd, bytes.data() + done, bytes.size() - done,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void TcpSink::closeConnection(size_t connection) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (connection >= connections_.size()) return;
        // Only marked here; the close itself is left to serve, which may be using the descriptor
        // without the lock.
        connections_[connection].closeRequested = true;
    }
    wake();
}

size_t TcpSink::connectionCount() const {
    std::lock_guard<std::mutex> guard(mutex_);
    // Counts ended connections too, as entries are not removed.
    return connections_.size();
}

std::string TcpSink::received(size_t connection) const {
    std::lock_guard<std::mutex> guard(mutex_);
    return connection < connections_.size() ? connections_[connection].data : std::string();
}

std::string TcpSink::receivedAll() const {
    std::lock_guard<std::mutex> guard(mutex_);
    std::string all;
    for (const Connection& c : connections_) all += c.data;
    return all;
}

size_t TcpSink::bytesReceived(size_t connection) const {
    std::lock_guard<std::mutex> guard(mutex_);
    return connection < connections_.size() ? connections_[connection].data.size() : 0;
}

size_t TcpSink::totalBytes() const {
    std::lock_guard<std::mutex> guard(mutex_);
    size_t total = 0;
    for (const Connection& c : connections_) total += c.data.size();
    return total;
}

bool TcpSink::isClosed(size_t connection) const {
    std::lock_guard<std::mutex> guard(mutex_);
    // An index not accepted yet gives false, just like an open connection.
    return connection < connections_.size() && connections_[connection].fd < 0;
}

std::vector<TcpSink::Chunk> TcpSink::chunks(size_t connection) const {
    std::lock_guard<std::mutex> guard(mutex_);
    return connection < connections_.size() ? connections_[connection].chunks : std::vector<Chunk>();
}

// The predicate runs with mutex_ held, so it must read the members directly: calling received() or
// another locking method from it would lock the mutex twice. On timeout the result is the
// predicate's last value.
template <class Pred>
bool TcpSink::waitFor(Millis timeout, Pred pred) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, pred);
}

bool TcpSink::waitForConnections(size_t count, Millis timeout) const {
    return waitFor(timeout, [&] { return connections_.size() >= count; });
}

bool TcpSink::waitForBytes(size_t total, Millis timeout) const {
    return waitFor(timeout, [&] {
        size_t sum = 0;
        for (const Connection& c : connections_) sum += c.data.size();
        return sum >= total;
    });
}

bool TcpSink::waitForConnectionBytes(size_t connection, size_t count, Millis timeout) const {
    return waitFor(timeout, [&] {
        return connection < connections_.size() && connections_[connection].data.size() >= count;
    });
}

bool TcpSink::waitForClose(size_t connection, Millis timeout) const {
    return waitFor(timeout,
                   [&] { return connection < connections_.size() && connections_[connection].fd < 0; });
}

// Call with mutex_ held. Does nothing on a closed connection, and leaves the recorded data in
// place.
void TcpSink::closeLocked(Connection& c, bool reset) {
    if (c.fd < 0) return;
    if (reset) {
        // Lingering for zero seconds makes close send a reset and drop unsent data instead of
        // ending the stream in order.
        const linger hard{1, 0};
        setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    closeFd(c.fd);
    changed_.notify_all();
}

void TcpSink::acceptOne() {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    // The client may have gone between poll and accept; the next round simply polls again.
    if (fd < 0) return;
    std::lock_guard<std::mutex> guard(mutex_);
    if (halfClose_) ::shutdown(fd, SHUT_WR);
    Connection c;
    c.fd = fd;
    connections_.push_back(std::move(c));
    changed_.notify_all();
}

bool TcpSink::readFrom(size_t index, size_t limit) {
    char buffer[65536];
    int fd;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        fd = connections_[index].fd;
    }
    // Only this thread closes descriptors, so fd stays valid while unlocked.
    const ssize_t n = ::recv(fd, buffer, std::min(limit, sizeof buffer), MSG_DONTWAIT);
    // Taken before the lock, so that waiting for the mutex does not shift the arrival time.
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> guard(mutex_);
    Connection& c = connections_[index];
    if (n > 0) {
        c.data.append(buffer, static_cast<size_t>(n));
        c.chunks.push_back(Chunk{now, static_cast<size_t>(n)});
        if (resetAfter_ > 0 && c.data.size() >= resetAfter_) closeLocked(c, true);
        changed_.notify_all();
        return true;
    }
    // Nothing to read just now is not an end. What remains is 0, the client's end of stream, or a
    // real error, and both close the connection.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
    closeLocked(c, false);
    return false;
}

void TcpSink::serve() {
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<size_t> indices;  // connection index of fds[2 + i]
        Mode mode;
        size_t slowBytes, resetAfter;
        Millis slowPause, chatterInterval;
        {
            // Everything the round needs is copied under the lock, so that poll and recv run
            // without it and the public methods are not held up.
            std::lock_guard<std::mutex> guard(mutex_);
            if (stopping_) break;
            if (refuseRequested_ && listenFd_ >= 0) {
                closeFd(listenFd_);
                changed_.notify_all();
            }
            mode = mode_;
            slowBytes = slowBytes_;
            slowPause = slowPause_;
            resetAfter = resetAfter_;
            chatterInterval = chatterInterval_;
            fds.push_back(pollfd{wakeRead_, POLLIN, 0});
            fds.push_back(pollfd{listenFd_, POLLIN, 0});  // poll ignores a negative fd
            for (size_t i = 0; i < connections_.size(); ++i) {
                Connection& c = connections_[i];
                if (c.fd < 0) continue;
                // Comes before the pause check, so paused connections are closed too. A requested
                // close wins over the byte limit and ends the stream normally; only the limit
                // causes a reset.
                if (c.closeRequested || (resetAfter > 0 && c.data.size() >= resetAfter)) {
                    closeLocked(c, !c.closeRequested);
                    continue;
                }
                // Left out of the poll set, since unread data would otherwise make poll return at
                // once, over and over.
                if (mode == Mode::Pause) continue;
                fds.push_back(pollfd{c.fd, POLLIN, 0});
                indices.push_back(i);
            }
        }
        const int timeout = chatterInterval.count() > 0 ? static_cast<int>(chatterInterval.count()) : -1;
        const int ready = ::poll(fds.data(), fds.size(), timeout);
        if (ready < 0) continue;
        // Happens only with a chatter interval set, when it has passed without any event.
        if (ready == 0) {
            std::lock_guard<std::mutex> guard(mutex_);
            chatterLocked();
            continue;
        }
        // One drain covers any number of wake-ups, because the next round copies the whole state
        // again.
        if (fds[0].revents & POLLIN) {
            char drain[64];
            while (::read(wakeRead_, drain, sizeof drain) > 0) {
            }
        }
        // Takes one connection per round; poll reports the listener again while more are waiting.
        // The new entry goes to the end, so the indices gathered above still fit.
        if (fds[1].fd >= 0 && (fds[1].revents & POLLIN)) acceptOne();
        bool readSomething = false;
        for (size_t i = 0; i < indices.size(); ++i) {
            if (!(fds[2 + i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            size_t limit = mode == Mode::Slow ? slowBytes : SIZE_MAX;
            // Stops the read at the reset limit: with a limit of 1000 and 900 bytes recorded, at
            // most 100 are read. The fallback of 1 keeps the subtraction from wrapping and the
            // length from being zero.
            if (resetAfter > 0) {
                std::lock_guard<std::mutex> guard(mutex_);
                const size_t have = connections_[indices[i]].data.size();
                limit = std::min(limit, resetAfter > have ? resetAfter - have : size_t(1));
            }
            readFrom(indices[i], limit);
            readSomething = true;
        }
        // One pause serves all connections read in this round. A wake-up byte stays in the pipe
        // here and is drained by the next round.
        if (mode == Mode::Slow && readSomething) {
            // The pause ends early when a behaviour changes or the sink stops.
            pollfd w{wakeRead_, POLLIN, 0};
            ::poll(&w, 1, static_cast<int>(slowPause.count()));
        }
    }
    // The break above has already released the lock taken inside the loop, so it can be taken
    // again here.
    std::lock_guard<std::mutex> guard(mutex_);
    closeFd(listenFd_);
    for (Connection& c : connections_) closeLocked(c, false);
}

}  // namespace vqip_test
