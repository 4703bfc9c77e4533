#ifndef VQ_RW_MUTEX_RSRC_MGR_H
#define VQ_RW_MUTEX_RSRC_MGR_H

#include <cstdint>

#include "foundation/Condition.h"
#include "foundation/Mutex.h"

namespace VQ {
namespace SNMP_Printing {

// A reader/writer lock that admits readers whenever no writer holds it, even
// while writers wait, and lets a writer in only when no reader holds or waits.
// Not recursive. RdLock, WrLock and Unlock return 0 or raise.
class RWMutexRsrcMgr {
public:
    RWMutexRsrcMgr();
    RWMutexRsrcMgr(const RWMutexRsrcMgr&) = delete;
    RWMutexRsrcMgr& operator=(const RWMutexRsrcMgr&) = delete;

    int RdLock();
    int WrLock();
    int Unlock();

    // Snapshots for callers that must see the lock's state (tests, diagnostics).
    int32_t state();
    int32_t readersWaiting();
    int32_t writersWaiting();

private:
    Mutex mutex;
    Condition readersCond;
    Condition writersCond;
    int32_t waitingReaders = 0;
    int32_t waitingWriters = 0;
    int32_t lockState = 0;  // -1 writer, 0 free, n > 0 readers
};

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
