#ifndef VQ_SCOPED_LOCK_H
#define VQ_SCOPED_LOCK_H

#include <exception>

namespace VQ {
namespace SNMP_Printing {

// Calls a lock operation of an object on construction and its unlock operation
// on destruction, also while an exception unwinds. With a null object it does
// nothing; if the lock operation raises, nothing is unlocked.
//     ScopedLock guard(&rwLock, &RWMutexRsrcMgr::RdLock, &RWMutexRsrcMgr::Unlock);
template <class T, class LockResult, class UnlockResult>
class ScopedLock {
public:
    using LockOp = LockResult (T::*)();
    using UnlockOp = UnlockResult (T::*)();

    ScopedLock(T* object, LockOp lock, UnlockOp unlock) : object_(object), unlock_(unlock) {
        if (object_) (object_->*lock)();
    }
    ~ScopedLock() {
        if (object_) {
            try {
                (object_->*unlock_)();
            } catch (const std::exception&) {
                // A destructor must not throw; unlocking failures leave nothing to undo.
            }
        }
    }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    T* object_;
    UnlockOp unlock_;
};

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
