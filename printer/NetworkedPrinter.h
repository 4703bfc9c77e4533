/*
 * Pure interface that extends Printer by a local-status switch and the physical address,
 * inheriting it virtually so that a class combining several such interfaces has one Printer base.
 */
#ifndef VQ_NETWORKED_PRINTER_H
#define VQ_NETWORKED_PRINTER_H

#include <string>

#include "printer/Printer.h"

namespace VQ {
namespace SNMP_Printing {

// A printer reached over the network.
class NetworkedPrinter : public virtual Printer {
public:
    virtual void setLocalStatusOnly(bool localOnly) = 0;
    virtual bool getLocalStatusOnly() = 0;
    virtual std::string getMacAddress() = 0;
    virtual void networkHook() = 0;
    virtual std::string networkText() = 0;
    virtual bool networkFlag() = 0;
};

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
