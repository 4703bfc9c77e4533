#include "foundation/RWMutexRsrcMgr.h"

#include <exception>

#include "foundation/ScopedLock.h"

namespace VQ {
namespace SNMP_Printing {

// Members are built in declaration order (mutex, readers' then writers'
// condition) and a failure part-way destroys the ones already made in reverse.
RWMutexRsrcMgr::RWMutexRsrcMgr() = default;

int RWMutexRsrcMgr::RdLock() {
    ScopedLock guard(&mutex, &Mutex::lock, &Mutex::unlock);
    while (lockState == -1) {
        ++waitingReaders;
        try {
            readersCond.wait(mutex);
        } catch (const std::exception&) {
            --waitingReaders;
            throw;
        }
        --waitingReaders;
    }
    ++lockState;
    return 0;
}

int RWMutexRsrcMgr::WrLock() {
    ScopedLock guard(&mutex, &Mutex::lock, &Mutex::unlock);
    while (lockState != 0 || waitingReaders != 0) {
        ++waitingWriters;
        try {
            writersCond.wait(mutex);
        } catch (const std::exception&) {
            --waitingWriters;
            throw;
        }
        --waitingWriters;
    }
    lockState = -1;
    return 0;
}

int RWMutexRsrcMgr::Unlock() {
    ScopedLock guard(&mutex, &Mutex::lock, &Mutex::unlock);
    if (lockState == -1) {
        lockState = 0;
    } else if (lockState > 0) {
        --lockState;
    }
    // Woken on every unlock; a woken writer re-checks and waits again.
    if (waitingReaders != 0) {
        readersCond.broadcast();
    } else if (waitingWriters != 0) {
        writersCond.signal();
    }
    return 0;
}

int32_t RWMutexRsrcMgr::state() {
    ScopedLock guard(&mutex, &Mutex::lock, &Mutex::unlock);
    return lockState;
}

int32_t RWMutexRsrcMgr::readersWaiting() {
    ScopedLock guard(&mutex, &Mutex::lock, &Mutex::unlock);
    return waitingReaders;
}

int32_t RWMutexRsrcMgr::writersWaiting() {
    ScopedLock guard(&mutex, &Mutex::lock, &Mutex::unlock);
    return waitingWriters;
}

}  // namespace SNMP_Printing
}  // namespace VQ
