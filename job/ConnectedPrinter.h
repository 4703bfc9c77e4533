#ifndef VQIP_CONNECTED_PRINTER_H
#define VQIP_CONNECTED_PRINTER_H

#include <functional>
#include <memory>

#include "printer/PrintTarget.h"
#include "net/linux/TcpLiveness.h"
#include "job/PageCounter.h"

// A printer whose print connection is open, as reaching it yields: where the
// job goes; how far the printer has taken what was sent (false when that is
// not known); and how to end the connection under a job blocked on it, to
// give the job up. Both may be called from another thread while the printer
// lives; either may be empty. `readBack` hands on what the printer has sent
// so far, without waiting (only while no delivery is awaited); `askAgent`
// asks the printer's SNMP agent for one variable, from the job's own thread.
struct ConnectedPrinter {
    using Transfer = std::function<bool(VQ::SNMP_Printing::TcpTransfer&)>;

    std::unique_ptr<VQ::SNMP_Printing::PrintTarget> printer;
    Transfer transfer;
    std::function<void()> abandon;
    std::function<void()> readBack{};
    PageCounter::Ask askAgent{};
};

#endif
