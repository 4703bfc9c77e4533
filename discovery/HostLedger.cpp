/*
 * Tracks the hosts of one discovery run for several threads, with one mutex over all changing
 * state. offer() queues an address, take() moves it in hand and finish() releases it. The phase
 * only moves forward, and no timer ends the grace time: somebody has to keep calling over() for
 * the deadline to take effect.
 */
#include "discovery/HostLedger.h"

HostLedger::HostLedger(Clock::duration grace) : grace_(grace) {}

void HostLedger::offer(const std::string& address) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (phase_ == Phase::ended) return;
    // tried_ is left out here: a host whose questions failed is in none of these three sets, so it
    // can queue again while the run is running.
    const bool known = queued_.count(address) || inHand_.count(address) || settled_.count(address);
    // After stop only hosts never asked are still worth the grace time.
    const bool retryAfterStop = phase_ == Phase::draining && tried_.count(address);
    if (!address.empty() && !known && !retryAfterStop) {
        waiting_.push_back(address);
        queued_.insert(address);
        changed_.notify_all();
    }
}

void HostLedger::stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (phase_ != Phase::running) return;
    phase_ = Phase::draining;
    deadline_ = Clock::now() + grace_;
    changed_.notify_all();
}

void HostLedger::end() {
    std::lock_guard<std::mutex> lock(mutex_);
    phase_ = Phase::ended;
    changed_.notify_all();
}

bool HostLedger::running() {
    std::lock_guard<std::mutex> lock(mutex_);
    return phase_ == Phase::running;
}

std::optional<std::string> HostLedger::take(std::size_t inHandLimit) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (phase_ == Phase::ended || waiting_.empty() || inHand_.size() >= inHandLimit)
        return std::nullopt;
    std::string address = waiting_.front();
    waiting_.pop_front();
    queued_.erase(address);
    inHand_.insert(address);
    tried_.insert(address);
    return address;
}

void HostLedger::finish(const std::string& address, bool settled) {
    std::lock_guard<std::mutex> lock(mutex_);
    inHand_.erase(address);
    if (settled) settled_.insert(address);
}

bool HostLedger::over() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (phase_ == Phase::draining &&
        ((waiting_.empty() && inHand_.empty()) || Clock::now() >= deadline_)) {
        phase_ = Phase::ended;
    }
    return phase_ == Phase::ended;
}

void HostLedger::waitForWork(Clock::duration limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A wake-up needs a waiting host or a phase other than the one seen on entry. With hosts
    // already waiting this returns at once, even if take() is at its limit.
    const Phase seen = phase_;
    changed_.wait_for(lock, limit, [&] { return !waiting_.empty() || phase_ != seen; });
}
