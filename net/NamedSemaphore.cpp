#include "net/NamedSemaphore.h"

#include <fcntl.h>

#include <cerrno>

#include "foundation/ThreadSafeException.h"

namespace VQ {
namespace SNMP_Printing {

NamedSemaphore::NamedSemaphore(const std::function<std::string()>& nextName) : sem_(SEM_FAILED) {
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
        name_ = nextName();
        // POSIX names start with one slash; the rest is the caller's.
        const std::string systemName = "/" + name_;
        sem_ = sem_open(systemName.c_str(), O_CREAT | O_EXCL, 0700, 0);
        if (sem_ != SEM_FAILED) {
            // Nothing else ever needs the name: take it away before anyone can use it.
            sem_unlink(systemName.c_str());
            return;
        }
        if (errno != EEXIST) break;
    }
    throw ThreadSafeException("Can't open semaphore: " + name_);
}

NamedSemaphore::~NamedSemaphore() { sem_close(sem_); }

bool NamedSemaphore::post() { return sem_post(sem_) == 0; }

void NamedSemaphore::wait() {
    while (sem_wait(sem_) != 0) {
        if (errno != EINTR) throw ThreadSafeException("Can't get the semaphore!");
    }
}

bool NamedSemaphore::tryWait() {
    while (sem_trywait(sem_) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

}  // namespace SNMP_Printing
}  // namespace VQ
