#ifndef VQIP_CONNECTED_PRINTER_H
#define VQIP_CONNECTED_PRINTER_H

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "printer/PrintTarget.h"
#include "net/linux/TcpLiveness.h"
#include "snmp/SnmpSupport.h"
#include "job/PageCounter.h"

// A printer whose print connection is open, as reaching it yields: where the
// job goes; how far the printer has taken what was sent (false when that is
// not known), told how long the printer's agent has been silent (none while
// it has not answered during the job) so a paused printer that still answers
// keeps its connection; and how to end the connection under a job blocked on
// it, to give the job up. Both may be called from another thread while the
// printer lives; either may be empty. responseLimit: how long the printer may
// answer neither on the connection nor by its agent before it counts as gone
// (0: the connection's own limit alone decides). `readBack` hands on what the
// printer has sent so far, without waiting (only while no delivery is
// awaited); `askAgent` asks the printer's SNMP agent for one variable, from
// the job's own thread. `agent` is for what runs beside the job (its own
// sessions, with the printer's security); `isOpen` says whether the print
// connection is still open.
struct ConnectedPrinter {
    using AgentSilence = std::optional<std::chrono::steady_clock::duration>;
    using Transfer = std::function<bool(VQ::SNMP_Printing::TcpTransfer&, AgentSilence)>;

    // The printer's SNMP agent; `open` empty: it has none to ask.
    struct Agent {
        std::string host;
        int32_t port = 0;
        // A session of its own, asking each question at most 1 + `retries` times.
        std::function<std::unique_ptr<VQ::SNMP_Printing::SnmpSupport>(int retries)> open;
    };

    std::unique_ptr<VQ::SNMP_Printing::PrintTarget> printer;
    Transfer transfer;
    std::function<void()> abandon;
    std::chrono::milliseconds responseLimit{0};
    std::function<void()> readBack{};
    PageCounter::Ask askAgent{};
    Agent agent{};
    std::function<bool()> isOpen{};
};

#endif
