// Pushes 256 MiB through a TaverinConnection to a loopback sink in the print
// loop's 8192-byte blocks, and the same through a plain send loop, and prints
// both throughputs and their ratio. Bounded: three rounds of each.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "net/TaverinConnection.h"

namespace {

// Each round starts a sink whose thread counts what arrives, then times one sender from just
// before it connects until the sink has seen the stream end. A round throws unless the count
// equals kTotal, so a short transfer can't pass as a fast one. The sender must close its socket
// before finish() is called, because the sink reads until recv stops returning data. main
// alternates the two senders and keeps the shortest time of each.
constexpr uint64_t kTotal = 256ull << 20;
// Divides kTotal exactly (268435456 / 8192 = 32768 sends), so the send loops stop at kTotal and
// the count check can demand equality.
constexpr uint32_t kBlock = 8192;
constexpr int kRounds = 3;

// Accepts one connection on 127.0.0.1 and drains it, counting the bytes.
class DrainSink {
public:
    DrainSink() {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sin;
        // The port in sin is still zero, so the kernel picks a free one at bind; getsockname then
        // writes it back into sin.
        if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0 ||
            ::listen(listen_, 1) != 0 || getsockname(listen_, reinterpret_cast<sockaddr*>(&sin), &len) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        port_ = ntohs(sin.sin_port);
        // Started only after listen, so a sender may connect before accept runs: the connection
        // waits in the backlog.
        thread_ = std::thread([this] {
            const int fd = ::accept(listen_, nullptr, nullptr);
            if (fd < 0) return;
            std::vector<char> buffer(1 << 16);
            ssize_t n;
            while ((n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0) received_ += static_cast<uint64_t>(n);
            ::close(fd);
        });
    }
    ~DrainSink() {
        // After finish() the thread is no longer joinable, and joining it again would throw.
        if (thread_.joinable()) thread_.join();
        ::close(listen_);
    }
    uint16_t port() const { return port_; }
    // Waits for the sender to close, then returns the bytes drained.
    uint64_t finish() {
        thread_.join();
        return received_;
    }

private:
    int listen_ = -1;
    uint16_t port_ = 0;
    std::atomic<uint64_t> received_{0};
    std::thread thread_;
};

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

double taverinRound(const std::vector<unsigned char>& block) {
    DrainSink sink;
    const auto start = std::chrono::steady_clock::now();
    {
        VQ::SNMP_Printing::TaverinConnection connection;
        connection.connect("127.0.0.1", sink.port());
        for (uint64_t sent = 0; sent < kTotal; sent += kBlock) connection.send(block.data(), kBlock);
        connection.close(false);
    }
    const uint64_t got = sink.finish();
    // Read after finish(), so the time covers bytes that were still in socket buffers when the
    // sender closed.
    const double elapsed = seconds(std::chrono::steady_clock::now() - start);
    if (got != kTotal) throw std::runtime_error("TaverinConnection delivered a different byte count");
    return elapsed;
}

double plainRound(const std::vector<unsigned char>& block) {
    DrainSink sink;
    const auto start = std::chrono::steady_clock::now();
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(sink.port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) throw std::runtime_error("connect");
    for (uint64_t sent = 0; sent < kTotal; sent += kBlock) {
        size_t done = 0;
        // send may take only part of a block: after 5000 bytes, the next call offers the remaining
        // 3192 from offset 5000.
        while (done < kBlock) {
            // With MSG_NOSIGNAL a broken connection comes back as an error to throw on, where
            // SIGPIPE would end the process.
            const ssize_t n = ::send(fd, block.data() + done, kBlock - done, MSG_NOSIGNAL);
            if (n < 0) throw std::runtime_error("send");
            done += static_cast<size_t>(n);
        }
    }
    ::close(fd);
    const uint64_t got = sink.finish();
    const double elapsed = seconds(std::chrono::steady_clock::now() - start);
    if (got != kTotal) throw std::runtime_error("the plain loop delivered a different byte count");
    return elapsed;
}

}  // namespace

int main() {
    std::vector<unsigned char> block(kBlock);
    for (uint32_t i = 0; i < kBlock; ++i) block[i] = static_cast<unsigned char>(i * 7 + 3);
    try {
        double bestTaverin = 1e9, bestPlain = 1e9;
        for (int round = 0; round < kRounds; ++round) {
            bestTaverin = std::min(bestTaverin, taverinRound(block));
            bestPlain = std::min(bestPlain, plainRound(block));
        }
        const double mib = static_cast<double>(kTotal) / (1 << 20);
        std::printf("payload            %.0f MiB in %u-byte sends, best of %d rounds\n", mib, kBlock, kRounds);
        std::printf("TaverinConnection  %8.1f MiB/s  (%.3f s)\n", mib / bestTaverin, bestTaverin);
        std::printf("plain send loop    %8.1f MiB/s  (%.3f s)\n", mib / bestPlain, bestPlain);
        // The payload size cancels out, so the times are divided the other way round: 2.0 s for
        // Taverin against 1.6 s plain gives 0.800.
        std::printf("ratio (Taverin / plain) %.3f\n", bestPlain / bestTaverin);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
