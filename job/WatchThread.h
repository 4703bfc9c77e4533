#ifndef VQIP_WATCH_THREAD_H
#define VQIP_WATCH_THREAD_H

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Runs `work` every `period` on a thread of its own, from one period after
// the start until the object ends; the end wakes the thread at once and
// joins it. `work` must not raise.
//     WatchThread watch(250ms, [&] { checkPrinter(); });
class WatchThread {
public:
    WatchThread(std::chrono::steady_clock::duration period, std::function<void()> work);
    ~WatchThread();
    WatchThread(const WatchThread&) = delete;
    WatchThread& operator=(const WatchThread&) = delete;

private:
    void loop();

    std::chrono::steady_clock::duration period_;
    std::function<void()> work_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

#endif
