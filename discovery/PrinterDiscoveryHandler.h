#ifndef VQ_PRINTER_DISCOVERY_HANDLER_H
#define VQ_PRINTER_DISCOVERY_HANDLER_H

#include "discovery/ResponderInfo.h"

namespace VQ {
namespace SNMP_Printing {

// Whoever deals with the hosts that a discovery request loop finds. Both
// operations answer whether discovery should go on.
class PrinterDiscoveryHandler {
public:
    virtual ~PrinterDiscoveryHandler() {}
    // Called once for every answer the loop receives.
    virtual bool addResponder(ResponderInfo& info) = 0;
    // Called after every wait that brought no answer, and after an empty datagram.
    virtual bool keepRunning() = 0;
};

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
