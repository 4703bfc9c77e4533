#ifndef VQIP_PRINT_JOB_OBSERVER_H
#define VQIP_PRINT_JOB_OBSERVER_H

#include <chrono>
#include <optional>

// What a running print job tells whoever watches the printer meanwhile (a
// status monitor, say), and asks of it, on the job's watch thread, which
// exists only while a connected printer can report its transfer:
// printerStalled once the printer has taken nothing for the stall time while
// data waited for it; agentSilence, how long ago the printer's SNMP agent
// last answered (none while it has not answered during the job). Neither may
// block for long or raise.
//     class Monitor : public PrintJobObserver { void printerStalled() override; };
class PrintJobObserver {
public:
    virtual ~PrintJobObserver() = default;
    virtual void printerStalled() {}
    virtual std::optional<std::chrono::steady_clock::duration> agentSilence() { return std::nullopt; }
};

#endif
