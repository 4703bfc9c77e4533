#ifndef VQ_ORDERLY_CLOSE_H
#define VQ_ORDERLY_CLOSE_H

#include <chrono>

namespace VQ {
namespace SNMP_Printing {

// A send that returned only put the bytes into the kernel's buffers; a printer
// that resets the connection afterwards drops whatever it had not read yet. To
// know that a job arrived, end the sending direction and wait for the printer
// to end the connection in order (what it reads as the end of the job),
// dropping whatever it sends back meanwhile. A printer that has acknowledged
// every byte and the end but keeps the connection open stays quiet for
// `quietLimit` and then counts as having taken the job.
// Returns 0, or the error number (ECONNRESET when the printer reset).
int awaitOrderlyClose(int fd, std::chrono::milliseconds quietLimit);

// Waits, keeping the connection open, until the peer has acknowledged every
// byte written to it so far. Returns 0, or the error number of the
// connection's failure (ECONNRESET when the printer reset).
int awaitAcknowledged(int fd);

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
