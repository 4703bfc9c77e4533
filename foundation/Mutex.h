#ifndef VQ_MUTEX_H
#define VQ_MUTEX_H

#include <pthread.h>

namespace VQ {
namespace SNMP_Printing {

// One POSIX mutex with default attributes. Creation raises
// "Can't allocate mutex!", lock() raises "Can't lock mutex!"; unlock() never
// raises. Pair it with ScopedLock:
//     ScopedLock guard(&mutex, &Mutex::lock, &Mutex::unlock);
class Mutex {
public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock();
    void unlock();
    pthread_mutex_t* native() { return &mutex_; }

private:
    pthread_mutex_t mutex_;
};

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
