/*
 * Wraps the pthread condition calls and turns their error codes into exceptions.
 */
#include "foundation/Condition.h"

#include <cerrno>

#include "foundation/SyncTexts.h"
#include "foundation/ThreadSafeException.h"

namespace VQ {
namespace SNMP_Printing {

Condition::Condition() {
    if (pthread_cond_init(&cond_, nullptr) != 0) throw ThreadSafeException(kCantAllocateCondition);
}

Condition::~Condition() { pthread_cond_destroy(&cond_); }

void Condition::signal() {
    if (pthread_cond_signal(&cond_) != 0) throw ThreadSafeException(kCantSignalCondition);
}

void Condition::broadcast() {
    if (pthread_cond_broadcast(&cond_) != 0) throw ThreadSafeException(kCantBroadcastCondition);
}

// The caller must hold `mutex`; it is released while waiting and held again on return. POSIX
// allows wakeups without a signal, so call this in a loop that tests the awaited state again.
void Condition::wait(Mutex& mutex) {
    if (pthread_cond_wait(&cond_, mutex.native()) != 0) throw ThreadSafeException(kErrorDuringWait);
}

bool Condition::waitUntil(Mutex& mutex, const timespec& deadline) {
    // The deadline is an absolute time, so a loop can pass the same one again after an early
    // wakeup.
    const int rc = pthread_cond_timedwait(&cond_, mutex.native(), &deadline);
    if (rc == 0) return true;
    if (rc == ETIMEDOUT) return false;
    throw ThreadSafeException(kErrorDuringTimedWait);
}

}  // namespace SNMP_Printing
}  // namespace VQ
