#ifndef VQIP_STALL_DETECTOR_H
#define VQIP_STALL_DETECTOR_H

#include <chrono>
#include <optional>

#include "net/linux/TcpLiveness.h"

// Tells from samples of a connection's transfer when the printer has stopped
// taking data: bytes wait in the send queue and none has been acknowledged for
// `limit`. A connection with nothing waiting is never stalled, however long it
// is idle (the job's input may be slow), and the first acknowledged byte ends
// a stall.
//     StallDetector stall(10s);
//     if (stall.sample(now, transfer) == StallDetector::Change::Stalled) ...
class StallDetector {
public:
    using Clock = std::chrono::steady_clock;
    enum class Change { None, Stalled, Resumed };

    explicit StallDetector(Clock::duration limit);

    Change sample(Clock::time_point now, const VQ::SNMP_Printing::TcpTransfer& transfer);
    // How long, as of the last sample, data has waited with nothing taken; zero when none waits.
    Clock::duration takingNothingFor() const;

private:
    Clock::duration limit_;
    std::optional<Clock::time_point> waitingSince_;
    Clock::time_point last_{};
    uint64_t acknowledged_ = 0;
    bool stalled_ = false;
};

#endif
