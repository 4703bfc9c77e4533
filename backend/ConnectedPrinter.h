#ifndef VQIP_CONNECTED_PRINTER_H
#define VQIP_CONNECTED_PRINTER_H

#include <functional>
#include <memory>

#include "Printer.h"
#include "linux/TcpLiveness.h"

// A printer whose print connection is open, as reaching it yields: the
// printer, and how far it has taken what was sent (false when that is not
// known). The transfer may be asked from another thread while the printer lives.
struct ConnectedPrinter {
    using Transfer = std::function<bool(VQ::SNMP_Printing::TcpTransfer&)>;

    std::unique_ptr<VQ::SNMP_Printing::Printer> printer;
    Transfer transfer;
};

#endif
