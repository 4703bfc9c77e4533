#ifndef VQ_PRINTER_H
#define VQ_PRINTER_H

#include <cstdint>
#include <ostream>
#include <string>

#include "printer/PrintTarget.h"

namespace VQ {
namespace SNMP_Printing {

// One network printer: its identity over SNMP and its print data connection.
class Printer : public PrintTarget {
public:
    virtual ~Printer() {}
    virtual std::string getStatus() = 0;
    virtual std::string getModel() = 0;
    virtual std::string getName() = 0;
    virtual std::string getAddress() = 0;
    virtual void receiveData(void* buffer, int32_t* count) = 0;
    virtual std::string getParameters() = 0;
    // 0 the receiving direction, 1 the sending direction, anything else both.
    virtual void shutdownConnection(int32_t how) = 0;
    virtual void closeConnection(bool discardPending) = 0;
    virtual void print(std::ostream& out) const = 0;
};

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
