// The print benchmark's peers, one program with four commands:
//   fill PATH BYTES            writes a job file of pseudo-random bytes
//   hash PATH                  the byte count and digest of a file
//   sink ADDR PORT             a printer's raw port that receives as fast as
//                              the network allows and hashes every byte
//   copy PATH ADDR PORT [--block N | --sendfile | --splice]
//                              the practical limit: a plain loop that reads
//                              the file and sends it, or the kernel's sendfile;
//                              with --splice PATH is "-", standard input (a
//                              pipe, enlarged to 1 MiB), moved to the
//                              connection by splice
// Every command prints one JSON object per result on standard output, with the
// digest of bench/StreamHash.h, so the driver can prove that a job arrived
// whole: same byte count, same digest.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/uio.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/StreamHash.h"

namespace {

using vqip_bench::StreamHash;

constexpr size_t kIoSize = 1 << 20;

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

double monotonicSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Owns one descriptor.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

sockaddr_in addressOf(const char* addr, const char* port) {
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(static_cast<uint16_t>(std::strtoul(port, nullptr, 10)));
    if (inet_pton(AF_INET, addr, &sin.sin_addr) != 1) throw std::runtime_error(std::string("bad address ") + addr);
    return sin;
}

void printResult(const char* kind, const StreamHash& hash, const std::string& extra = "") {
    std::printf("{\"kind\": \"%s\", \"bytes\": %" PRIu64 ", \"hash\": \"%016" PRIx64 "\"%s}\n", kind, hash.bytes(),
                hash.digest(), extra.c_str());
    std::fflush(stdout);
}

// splitmix64: cheap, and no two 8-byte words of a job repeat.
void fill(const char* path, uint64_t size) {
    Fd out(::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644));
    if (out.get() < 0) fail(std::string("open ") + path);
    std::vector<uint64_t> words(kIoSize / 8);
    uint64_t state = 0x5eed5eed5eedull;
    StreamHash hash;
    for (uint64_t done = 0; done < size;) {
        for (auto& w : words) {
            uint64_t z = (state += 0x9E3779B97F4A7C15ull);
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            w = z ^ (z >> 31);
        }
        const size_t n = static_cast<size_t>(std::min<uint64_t>(kIoSize, size - done));
        hash.update(words.data(), n);
        for (size_t off = 0; off < n;) {
            const ssize_t w = ::write(out.get(), reinterpret_cast<char*>(words.data()) + off, n - off);
            if (w < 0) fail("write");
            off += static_cast<size_t>(w);
        }
        done += n;
    }
    printResult("file", hash);
}

void hashFile(const char* path) {
    Fd in(::open(path, O_RDONLY));
    if (in.get() < 0) fail(std::string("open ") + path);
    std::vector<char> buffer(kIoSize);
    StreamHash hash;
    ssize_t n;
    while ((n = ::read(in.get(), buffer.data(), buffer.size())) > 0) hash.update(buffer.data(), static_cast<size_t>(n));
    if (n < 0) fail("read");
    printResult("file", hash);
}

// One connection at a time, as a printer's raw port serves jobs. Each result
// carries the monotonic times of the accept and of the sender's end of stream,
// on the clock the driver reads too, so a sender that closes before its data
// has arrived is still timed to the last byte, and the sink's own CPU time for
// the connection, which shows whether the sink kept up or held the sender back.
void sink(const char* addr, const char* port) {
    Fd listener(::socket(AF_INET, SOCK_STREAM, 0));
    if (listener.get() < 0) fail("socket");
    const int one = 1;
    setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const sockaddr_in sin = addressOf(addr, port);
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&sin), sizeof sin) != 0) fail("bind");
    if (::listen(listener.get(), 8) != 0) fail("listen");
    std::printf("{\"kind\": \"listening\"}\n");
    std::fflush(stdout);
    std::vector<char> buffer(kIoSize);
    for (int number = 1;; ++number) {
        Fd conn(::accept(listener.get(), nullptr, nullptr));
        if (conn.get() < 0) {
            if (errno == EINTR) continue;
            fail("accept");
        }
        const double accepted = monotonicSeconds();
        const double cpuBefore = cpuSeconds();
        StreamHash hash;
        std::string ended = "eof";
        for (;;) {
            const ssize_t n = ::recv(conn.get(), buffer.data(), buffer.size(), 0);
            if (n > 0) {
                hash.update(buffer.data(), static_cast<size_t>(n));
            } else if (n == 0) {
                break;
            } else if (errno != EINTR) {
                ended = std::strerror(errno);
                break;
            }
        }
        const double finished = monotonicSeconds();
        char extra[320];
        std::snprintf(extra, sizeof extra,
                      ", \"connection\": %d, \"accepted\": %.6f, \"finished\": %.6f, \"cpu\": %.6f, "
                      "\"ended\": \"%s\"",
                      number, accepted, finished, cpuSeconds() - cpuBefore, ended.c_str());
        printResult("connection", hash, extra);
    }
}

void sendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("send");
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

enum class CopyBy { readSend, sendfile, splice };

void copy(const char* path, const char* addr, const char* port, size_t block, CopyBy by) {
    const bool useSendfile = by == CopyBy::sendfile;
    Fd in(by == CopyBy::splice ? ::dup(0) : ::open(path, O_RDONLY));
    if (in.get() < 0) fail(std::string("open ") + path);
    Fd out(::socket(AF_INET, SOCK_STREAM, 0));
    if (out.get() < 0) fail("socket");
    const sockaddr_in sin = addressOf(addr, port);
    if (::connect(out.get(), reinterpret_cast<const sockaddr*>(&sin), sizeof sin) != 0) fail("connect");
    uint64_t sent = 0;
    if (useSendfile) {
        struct stat st{};
        if (fstat(in.get(), &st) != 0) fail("fstat");
        off_t offset = 0;
        while (offset < st.st_size) {
            const ssize_t n = ::sendfile(out.get(), in.get(), &offset, static_cast<size_t>(st.st_size - offset));
            if (n < 0) {
                if (errno == EINTR) continue;
                fail("sendfile");
            }
            if (n == 0) break;
        }
        sent = static_cast<uint64_t>(offset);
    } else if (by == CopyBy::splice) {
        // As large a pipe as a sender may ask for: each splice moves more.
        (void)::fcntl(in.get(), F_SETPIPE_SZ, 1 << 20);
        for (;;) {
            const ssize_t n = ::splice(in.get(), nullptr, out.get(), nullptr, 1 << 20, SPLICE_F_MOVE | SPLICE_F_MORE);
            if (n < 0) {
                if (errno == EINTR) continue;
                fail("splice");
            }
            if (n == 0) break;
            sent += static_cast<uint64_t>(n);
        }
    } else {
        std::vector<char> buffer(block);
        ssize_t n;
        while ((n = ::read(in.get(), buffer.data(), buffer.size())) > 0) {
            sendAll(out.get(), buffer.data(), static_cast<size_t>(n));
            sent += static_cast<uint64_t>(n);
        }
        if (n < 0) fail("read");
    }
    std::printf("{\"kind\": \"copy\", \"bytes\": %" PRIu64 "}\n", sent);
}

int usage() {
    std::fprintf(stderr,
                 "usage: bench_print_peer fill PATH BYTES | hash PATH | sink ADDR PORT |\n"
                 "       copy PATH ADDR PORT [--block N | --sendfile | --splice]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    if (argc < 2) return usage();
    const std::string command = argv[1];
    try {
        if (command == "fill" && argc == 4) {
            fill(argv[2], std::strtoull(argv[3], nullptr, 10));
        } else if (command == "hash" && argc == 3) {
            hashFile(argv[2]);
        } else if (command == "sink" && argc == 4) {
            sink(argv[2], argv[3]);
        } else if (command == "copy" && (argc == 5 || argc == 6 || argc == 7)) {
            size_t block = 8192;
            CopyBy by = CopyBy::readSend;
            if (argc == 6 && std::strcmp(argv[5], "--sendfile") == 0) {
                by = CopyBy::sendfile;
            } else if (argc == 6 && std::strcmp(argv[5], "--splice") == 0 && std::strcmp(argv[2], "-") == 0) {
                by = CopyBy::splice;
            } else if (argc == 7 && std::strcmp(argv[5], "--block") == 0) {
                block = std::strtoul(argv[6], nullptr, 10);
                if (block == 0) return usage();
            } else if (argc != 5) {
                return usage();
            }
            copy(argv[2], argv[3], argv[4], block, by);
        } else {
            return usage();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_print_peer %s: %s\n", command.c_str(), e.what());
        return 1;
    }
    return 0;
}
