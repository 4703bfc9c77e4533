#ifndef VQ_TCP_CONNECTION_ASYNC_H
#define VQ_TCP_CONNECTION_ASYNC_H

#include <cstdint>

#include "net/TCPConnection.h"

namespace VQ {
namespace SNMP_Printing {

enum ConnectionState : int32_t {
    StateError = -1,      // the helper thread ended after a failure
    StatePending = 0,     // bytes queued, helper not yet started on them
    StateSending = 1,     // helper is writing
    StateCancelled = 2,   // a write was cancelled
    StateCompleted = 3,   // nothing under way (initial, or after a write ended)
    StateStopping = 4,    // helper told to end
};

// The asynchronous family: a helper thread writes queued data while the caller goes on.
class TCPConnectionAsync : public virtual TCPConnection {
public:
    virtual int32_t getState() = 0;
    virtual int32_t getLastError() = 0;
    virtual bool cancel() = 0;
};

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
