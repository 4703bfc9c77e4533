#ifndef VQIP_PRINT_JOB_OBSERVER_H
#define VQIP_PRINT_JOB_OBSERVER_H

#include <chrono>
#include <cstdint>
#include <optional>

// What a running print job tells whoever watches the printer meanwhile (a
// status monitor, say). blockSent runs on the job's own thread after each
// block the connection took; the others run on the job's watch thread, which
// exists only while a connected printer can report its transfer: tick about
// every quarter second, printerStalled once the printer has taken nothing
// for the stall time while data waited for it, printerResumed when it takes
// data again. None may block for long or raise. The watch thread also asks
// agentSilence: how long ago the printer's SNMP agent last answered, none
// while it has not answered during the job.
//     class Monitor : public PrintJobObserver { void printerStalled() override; };
class PrintJobObserver {
public:
    virtual ~PrintJobObserver() = default;
    virtual void blockSent(uint64_t copyBytes) { (void)copyBytes; }
    virtual void tick() {}
    virtual void printerStalled() {}
    virtual void printerResumed() {}
    virtual std::optional<std::chrono::steady_clock::duration> agentSilence() { return std::nullopt; }
};

#endif
