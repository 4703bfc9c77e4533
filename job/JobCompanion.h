#ifndef VQIP_JOB_COMPANION_H
#define VQIP_JOB_COMPANION_H

#include <chrono>
#include <optional>

// Whatever runs beside a job's data path while it prints (state reports, the
// scheduler's side channel). The job makes it once its printer is reached,
// tells it what it sees and asks it what the job cannot see itself, on the
// job's watch thread: printerStalled once the printer has taken nothing for
// the stall time while data waited for it; agentSilence, how long ago the
// printer's SNMP agent last answered (none while it has not answered during
// the job). Neither may block for long or raise. It starts when it is made
// and stops, without raising, when it is destroyed: the job destroys it when
// it ends, before its printer goes.
//     class Monitor : public JobCompanion { void printerStalled() override; };
class JobCompanion {
public:
    virtual ~JobCompanion() = default;
    virtual void printerStalled() {}
    virtual std::optional<std::chrono::steady_clock::duration> agentSilence() { return std::nullopt; }
};

#endif
