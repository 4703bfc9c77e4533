#ifndef VQ_PRINT_TARGET_H
#define VQ_PRINT_TARGET_H

#include <cstdint>

namespace VQ {
namespace SNMP_Printing {

// What a print job needs of a printer, and no more: take the job's bytes,
// push out what is still held, and confirm that everything arrived. The
// program's job flow depends on this alone, so it can run against any
// printer, a test's recorder included.
//     target.sendData(block, size);   // repeatedly
//     target.flushConnection();
//     target.confirmDelivery();       // raises unless the printer took it all
class PrintTarget {
public:
    virtual ~PrintTarget() {}
    virtual void sendData(const void* data, uint32_t count) = 0;
    virtual void flushConnection() = 0;
    // At the end of a job: everything sent has reached the printer, or this raises.
    virtual void confirmDelivery() = 0;
    // In the middle of a job (a filter asked to drain the output): everything
    // sent so far has reached the printer, or this raises; the connection
    // stays open for more.
    virtual void drainConnection() { flushConnection(); }
    // As sendData for the next `count` bytes of the regular file `fd` (from
    // its offset, which moves past them), sent without a copy through user
    // memory where the connection can; false, with nothing read or sent, when
    // it cannot (the caller then reads and uses sendData).
    virtual bool sendFileData(int fd, uint32_t count) {
        (void)fd;
        (void)count;
        return false;
    }
};

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
