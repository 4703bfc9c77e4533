#ifndef VQ_NAMED_SEMAPHORE_H
#define VQ_NAMED_SEMAPHORE_H

#include <semaphore.h>

#include <functional>
#include <string>

namespace VQ {
namespace SNMP_Printing {

// A POSIX named semaphore that belongs to this process alone. It is created
// exclusively (a name already taken makes it try the next name the caller
// offers) and its name is removed at once, so no other process can open it,
// pre-create it or find it left behind. Closed by the destructor.
//     NamedSemaphore sem([] { return std::string("Name1"); });
//     sem.post(); sem.wait();
class NamedSemaphore {
public:
    // Tries the names that `nextName` yields, a bounded number of them; raises
    // ThreadSafeException "Can't open semaphore: " followed by the last name
    // tried when none can be created.
    explicit NamedSemaphore(const std::function<std::string()>& nextName);
    ~NamedSemaphore();
    NamedSemaphore(const NamedSemaphore&) = delete;
    NamedSemaphore& operator=(const NamedSemaphore&) = delete;

    // The name under which the semaphore was created (already removed).
    const std::string& name() const { return name_; }

    // False when the count could not be raised.
    bool post();
    // Waits until the count is above 0 and lowers it. An interruption by a
    // signal waits again; any other failure raises ThreadSafeException
    // "Can't get the semaphore!".
    void wait();
    // Lowers the count if it is above 0; false when it was 0.
    bool tryWait();

    static constexpr int kMaxNameAttempts = 16;

private:
    sem_t* sem_;
    std::string name_;
};

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
