#ifndef VQ_HOST_LEDGER_H
#define VQ_HOST_LEDGER_H

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <string>

// The one state behind a network printer handler's stop rules: which hosts
// are still to be asked, and where the run stands.
//
// A host is waiting (queued once, however often it answers), in hand (its
// questions under way), settled (identified, or found to be no printer:
// never asked again), or forgotten (its questions failed: it waits again at
// its next answer, but only while the run is running).
//
// The run is running until stop(); then draining, when the hosts in hand and
// waiting get until the grace time is over and no host is retried; then
// ended: when nothing is left, the grace time is over, or end() was called.
//     HostLedger ledger(std::chrono::seconds(1));
//     ledger.offer("10.0.0.7");                 // the request loop's thread
//     while (auto host = ledger.take(64)) ...   // the worker
//     ledger.finish(*host, true); ... if (ledger.over()) return;
class HostLedger {
public:
    using Clock = std::chrono::steady_clock;

    explicit HostLedger(Clock::duration grace);

    // A host answered.
    void offer(const std::string& address);
    // Stop asked for: the grace time starts with the first call.
    void stop();
    // Ends the run now, whatever is left.
    void end();
    bool running();

    // The next waiting host, taken in hand, unless `inHandLimit` hosts are in
    // hand already or the run has ended.
    std::optional<std::string> take(std::size_t inHandLimit);
    // The questions of a host in hand are done: `settled` false forgets it.
    void finish(const std::string& address, bool settled);
    // Whether the run has ended; ends it when nothing is left after stop or
    // the grace time is over.
    bool over();
    // Waits up to `limit` for something to take, or for stop or end.
    void waitForWork(Clock::duration limit);

private:
    enum class Phase { running, draining, ended };

    std::mutex mutex_;
    std::condition_variable changed_;
    const Clock::duration grace_;
    Phase phase_ = Phase::running;
    Clock::time_point deadline_{};
    std::deque<std::string> waiting_;
    std::set<std::string> queued_;   // the members of waiting_
    std::set<std::string> inHand_;
    std::set<std::string> settled_;
    std::set<std::string> tried_;    // ever taken in hand
};

#endif
