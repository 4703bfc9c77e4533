#ifndef VQ_ASYNC_PRINTER_H
#define VQ_ASYNC_PRINTER_H

#include <cstdint>

#include "printer/Printer.h"

namespace VQ {
namespace SNMP_Printing {

// A printer whose print data may go out through a background writer.
class AsyncPrinter : public virtual Printer {
public:
    virtual bool getAsyncMode() = 0;
    // Returns the previous mode; only allowed before the connection exists.
    virtual bool setAsyncMode(bool async) = 0;
    virtual bool hasWriteCompleted() = 0;
    virtual bool cancelWrite() = 0;
    virtual int32_t getLastWriteError() = 0;
};

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
