/*
 * Wraps the pthread mutex calls, raising when creation or locking fails.
 */
#include "foundation/Mutex.h"

#include "foundation/SyncTexts.h"
#include "foundation/ThreadSafeException.h"

namespace VQ {
namespace SNMP_Printing {

Mutex::Mutex() {
    if (pthread_mutex_init(&mutex_, nullptr) != 0) throw ThreadSafeException(kCantAllocateMutex);
}

// The mutex must be unlocked by now; POSIX leaves destroying a locked one undefined.
Mutex::~Mutex() { pthread_mutex_destroy(&mutex_); }

void Mutex::lock() {
    if (pthread_mutex_lock(&mutex_) != 0) throw ThreadSafeException(kCantLockMutex);
}

void Mutex::unlock() { pthread_mutex_unlock(&mutex_); }

}  // namespace SNMP_Printing
}  // namespace VQ
