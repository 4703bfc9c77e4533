#ifndef VQ_TCP_LIVENESS_H
#define VQ_TCP_LIVENESS_H

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>

namespace VQ {
namespace SNMP_Printing {

// How soon a print connection notices a printer that has gone away. A send
// only fills the kernel's buffer, and TCP retransmits for many minutes by
// default, so a printer whose link is gone would freeze the job for that long.
// TCP_USER_TIMEOUT fails the connection once sent data goes unacknowledged for
// `unacknowledgedLimit`. This kernel (6.x) also fails a printer that answers
// every window probe but keeps its window closed (paused, out of paper) once
// the limit has passed: PausedPrinterGuard below keeps such a printer alive.
// Keepalive probes cover a connection that is idle with nothing in flight.
struct TcpLivenessSettings {
    std::chrono::seconds keepIdle{15};
    std::chrono::seconds keepInterval{5};
    int keepCount{3};
    std::chrono::milliseconds unacknowledgedLimit{60000};
};

// Sets SO_KEEPALIVE with the settings' idle time, interval and count, and
// TCP_USER_TIMEOUT, on the connected TCP socket `fd`.
// Returns 0, or the error number of the first option that could not be set.
//     if (int error = applyTcpLiveness(fd, TcpLivenessSettings{})) ...
int applyTcpLiveness(int fd, const TcpLivenessSettings& settings);

// Makes the close of `fd` reset the connection (SO_LINGER 0): a job given up
// leaves no orphan connection that goes on offering its unsent bytes to a
// printer for minutes, and the printer drops the partial job at once.
// Returns 0 or the error number.
int resetOnClose(int fd);

// How far the peer has taken what was sent on a TCP socket.
struct TcpTransfer {
    uint64_t acknowledged = 0;  // data bytes the peer's TCP has acknowledged so far (its FIN adds one)
    uint64_t outstanding = 0;   // bytes in the send queue: not sent or not acknowledged
    bool windowClosed = false;  // the peer advertises no room while bytes wait
    std::chrono::milliseconds sinceLastAck{0};  // since the peer's last acknowledgement
};

// The transfer state of the TCP socket `fd`; false (and `into` unchanged)
// when the kernel does not say.
bool readTcpTransfer(int fd, TcpTransfer& into);

// Whether a printer's SNMP agent, last heard `silence` ago (none: not during
// this job), still counts as answering under the response limit `limit`. It
// is asked every few seconds, so it is given at least two such rounds (10 s).
inline bool agentAnswering(std::optional<std::chrono::milliseconds> silence, std::chrono::milliseconds limit) {
    constexpr std::chrono::milliseconds kShortestAllowance{10000};
    return silence && *silence < std::max(limit, kShortestAllowance);
}

// Keeps TCP_USER_TIMEOUT for printers that stop answering, and away from a
// printer that answers with a closed window. TCP alone cannot tell a paused
// printer (its window probes answered at most every 120 s) from one that is
// gone; its agent can. While the window is closed and the agent answers
// (agentAnswering), the option is off: the kernel then waits for as long as
// the printer is paused. A printer whose agent has not answered during the
// job keeps the TCP rule: the option is off while the printer has answered a
// probe within the limit plus the longest gap between two probes (120 s), so
// one that went away while paused fails within a few minutes. Otherwise the
// option is `limit`. Call it regularly, from one thread, while the job runs.
//     PausedPrinterGuard guard(60s);
//     guard.update(fd, transfer, agentSilence);   // every 250 ms
class PausedPrinterGuard {
public:
    explicit PausedPrinterGuard(std::chrono::milliseconds limit);

    // Reads the transfer of `fd` (as readTcpTransfer) and sets the option to match.
    bool update(int fd, TcpTransfer& into, std::optional<std::chrono::milliseconds> agentSilence = std::nullopt);

private:
    std::chrono::milliseconds limit_;
    bool suspended_ = false;
};

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
