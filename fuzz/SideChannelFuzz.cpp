// Feeds arbitrary side-channel requests to the backend's side channel, as a
// filter would send them, and checks its answers: each well-formed request
// (a known command, a header whose length is the bytes that follow) gets
// exactly one well-formed answer to that command, and any other request at
// most one. The input is a run of frames, each a two-byte big-endian length
// and that many bytes sent as one message. The channel is a SOCK_SEQPACKET
// pair on descriptor 4, so each frame stays one message, and every frame is
// followed by a GET_BIDI request whose answer marks the end of the answers
// to the frame. A request shorter than its header says must reach no
// handler, and get one error answer when its command is known.
#include <cups/sidechannel.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "backend/SideChannel.h"

namespace {

const int kAnswerWaitMs = 5000;

// How many requests the handlers have carried out.
std::atomic<int> carriedOut{0};

struct Answer {
    int command;
    int status;
};

// This process's end of the channel, and the backend's channel on descriptor 4.
class Channel {
public:
    Channel() {
        int pair[2];
        if (socketpair(AF_LOCAL, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) std::abort();
        // Neither end may be descriptor 4 itself, which the backend's end takes over.
        for (int& end : pair) {
            const int moved = fcntl(end, F_DUPFD_CLOEXEC, 10);
            if (moved < 0) std::abort();
            close(end);
            end = moved;
        }
        if (dup2(pair[1], CUPS_SC_FD) != CUPS_SC_FD) std::abort();
        close(pair[1]);
        filter_ = pair[0];
        SideChannel::Handlers handlers;
        handlers.deviceId = [] {
            ++carriedOut;
            return std::string("MFG:Acme;MDL:Writer 9000;");
        };
        handlers.stateReasons = [] {
            ++carriedOut;
            return std::set<std::string>{"media-empty-warning"};
        };
        handlers.connected = [] {
            ++carriedOut;
            return true;
        };
        handlers.drainOutput = [] {
            ++carriedOut;
            return true;
        };
        handlers.snmp = [](const std::string& oid, bool next, std::string& found, std::string& value) {
            ++carriedOut;
            if (oid.find('9') != std::string::npos) return false;
            found = next ? oid + ".1" : oid;
            // Some answers do not fit a message.
            value = std::string(oid.find('8') != std::string::npos ? 70000 : oid.size(), 'v');
            return true;
        };
        channel_ = std::make_unique<SideChannel>(handlers);
        channel_->start();
    }

    void send(const uint8_t* bytes, std::size_t size) const {
        ssize_t n;
        do {
            n = ::send(filter_, bytes, size, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        if (n != static_cast<ssize_t>(size)) std::abort();
    }

    // The next answer; aborts when none comes, or when it is not well formed.
    Answer next() const {
        // libFuzzer's timer interrupts waits with SIGALRM.
        pollfd ready{filter_, POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerWaitMs);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            const int count = poll(&ready, 1, static_cast<int>(std::max<long long>(0, left.count())));
            if (count == 1) break;
            if (count == 0 || errno != EINTR) std::abort();
        }
        std::vector<uint8_t> message(70000);
        ssize_t n;
        do {
            n = recv(filter_, message.data(), message.size(), 0);
        } while (n < 0 && errno == EINTR);
        if (n < 4) std::abort();
        const std::size_t declared = static_cast<std::size_t>(message[2] << 8 | message[3]);
        if (declared != static_cast<std::size_t>(n) - 4) std::abort();
        if (message[1] < CUPS_SC_STATUS_OK || message[1] > CUPS_SC_STATUS_NOT_IMPLEMENTED) std::abort();
        return Answer{message[0], message[1]};
    }

private:
    int filter_ = -1;
    std::unique_ptr<SideChannel> channel_;
};

bool wellFormed(const uint8_t* frame, std::size_t size) {
    if (size < 4) return false;
    const std::size_t declared = static_cast<std::size_t>(frame[2] << 8 | frame[3]);
    return frame[0] >= CUPS_SC_CMD_SOFT_RESET && frame[0] < CUPS_SC_CMD_MAX && declared == size - 4;
}

// Whether libcups reads the frame as a GET_BIDI request with no error: it
// takes the declared bytes of a longer message and the rest goes unread.
bool carriedOutAsMarker(const uint8_t* frame, std::size_t size) {
    return size >= 4 && frame[0] == CUPS_SC_CMD_GET_BIDI && frame[1] == CUPS_SC_STATUS_NONE &&
           static_cast<std::size_t>(frame[2] << 8 | frame[3]) <= size - 4;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Channel channel;
    static const uint8_t kMarker[] = {CUPS_SC_CMD_GET_BIDI, 0, 0, 0};
    std::size_t at = 0;
    while (at + 2 <= size) {
        std::size_t length = static_cast<std::size_t>(data[at] << 8 | data[at + 1]);
        at += 2;
        if (length > size - at) length = size - at;
        const uint8_t* frame = data + at;
        at += length;
        // An empty message would read as the channel's end.
        if (length == 0) continue;
        const int before = carriedOut;
        channel.send(frame, length);
        channel.send(kMarker, sizeof kMarker);

        std::vector<Answer> answers;
        for (;;) {
            const Answer answer = channel.next();
            const bool marker = answer.command == CUPS_SC_CMD_GET_BIDI && answer.status == CUPS_SC_STATUS_OK;
            // A GET_BIDI frame that is carried out gets the marker's answer itself, then the marker's.
            if (marker && !(answers.empty() && carriedOutAsMarker(frame, length))) break;
            answers.push_back(answer);
            if (answers.size() > 1) std::abort();
        }
        if (wellFormed(frame, length)) {
            if (answers.size() != 1 || answers[0].command != frame[0]) std::abort();
        } else if (length >= 4 && static_cast<std::size_t>(frame[2] << 8 | frame[3]) > length - 4) {
            // A request shorter than its header says is not carried out, and
            // one with a known command is answered with an error.
            if (carriedOut != before) std::abort();
            if (!answers.empty() && answers[0].status == CUPS_SC_STATUS_OK) std::abort();
            if (frame[0] >= CUPS_SC_CMD_SOFT_RESET && frame[0] < CUPS_SC_CMD_MAX && answers.size() != 1) std::abort();
        }
    }
    return 0;
}
