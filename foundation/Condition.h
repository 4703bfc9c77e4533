#ifndef VQ_CONDITION_H
#define VQ_CONDITION_H

#include <pthread.h>
#include <ctime>

#include "foundation/Mutex.h"

namespace VQ {
namespace SNMP_Printing {

// One POSIX condition variable with default attributes (deadlines are times of
// day). Every failure raises a ThreadSafeException with its fixed text; a timed
// wait that reaches its deadline is not a failure.
class Condition {
public:
    Condition();
    ~Condition();
    Condition(const Condition&) = delete;
    Condition& operator=(const Condition&) = delete;

    void signal();
    void broadcast();
    void wait(Mutex& mutex);
    // Returns false when the deadline passed, true when woken before it.
    bool waitUntil(Mutex& mutex, const timespec& deadline);

private:
    pthread_cond_t cond_;
};

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
