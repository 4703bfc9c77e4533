#ifndef VQ_STATUS_LISTENER_H
#define VQ_STATUS_LISTENER_H

#include <set>
#include <string>
#include <vector>

#include "status/PrinterMibStatus.h"

namespace VQ {
namespace SNMP_Printing {

// What a printer's state tells, handed to the program that watches it: the
// printer-state-reasons keywords (PrinterMibStatus's words, "media-low",
// "toner-low", ...) that now hold and those that no longer do, and the
// supplies once they differ from the last ones told. The CUPS backend writes
// "STATE: +...", "STATE: -..." and "ATTR: marker-..." lines
// (PrinterMibStatus::markerAttributes) from them; another program sets its
// own printer's state. Called from the status monitor's thread (and, for a
// job's listener, from the job's threads): an implementation guards what it
// shares, and neither blocks for long nor raises.
//     class Shown : public StatusListener {
//         void reasonsSet(const std::set<std::string>& r) override { ... }
//     };
class StatusListener {
public:
    virtual ~StatusListener() = default;

    // Reasons that hold now and were not told before; never empty.
    virtual void reasonsSet(const std::set<std::string>& reasons) { (void)reasons; }
    // Reasons told before that no longer hold; never empty. Told after the
    // round's reasonsSet.
    virtual void reasonsCleared(const std::set<std::string>& reasons) { (void)reasons; }
    // The supplies as last read, when they differ from the last ones told;
    // never empty.
    virtual void suppliesChanged(const std::vector<PrinterMibStatus::Supply>& supplies) { (void)supplies; }
};

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
