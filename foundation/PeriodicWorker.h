#ifndef VQ_PERIODIC_WORKER_H
#define VQ_PERIODIC_WORKER_H

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace VQ {
namespace SNMP_Printing {

// Runs `work` on a thread of its own every `period` (at once first, or one
// period after the start) until the object ends; wake() runs it again
// without waiting out the period, and the end wakes the thread at once and
// joins it, after the work in progress. `work` must not raise. The one loop
// that wakes, works and stops, so no class writes its own.
//     PeriodicWorker watch(250ms, [&] { checkPrinter(); });
//     PeriodicWorker monitor(5s, [&] { askPrinter(); }, PeriodicWorker::Start::now);
//     monitor.wake();   // ask again now
class PeriodicWorker {
public:
    enum class Start { afterOnePeriod, now };

    PeriodicWorker(std::chrono::steady_clock::duration period, std::function<void()> work,
                   Start start = Start::afterOnePeriod);
    ~PeriodicWorker();
    PeriodicWorker(const PeriodicWorker&) = delete;
    PeriodicWorker& operator=(const PeriodicWorker&) = delete;

    // The next run starts as soon as the one in progress (if any) ends.
    void wake();

private:
    void loop(Start start);

    std::chrono::steady_clock::duration period_;
    std::function<void()> work_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool woken_ = false;
    std::thread thread_;
};

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
