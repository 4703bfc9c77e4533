#ifndef VQIP_TEST_RECORDING_PRINTER_H
#define VQIP_TEST_RECORDING_PRINTER_H

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "printer/PrintTarget.h"
#include "foundation/ThreadSafeException.h"

namespace vqip_test {

// What a RecordingPrinter saw; it outlives the printer so a test can check
// what happened up to and including the printer's destruction.
struct PrinterLog {
    std::string bytes;                // every byte handed to sendData, in order
    std::vector<uint32_t> sendSizes;  // the count of each sendData call
    std::vector<std::string> events;  // "send", "flush", "confirm", "destroy"
    int failSendAt = -1;              // sendData call (0-based) that raises; -1 never
    bool failFlush = false;
    bool failConfirm = false;
    int failError = 0;                // the system error a failure carries
    std::function<void()> onSend;     // runs before each recorded send
    // confirmDelivery waits (at most confirmWaitLimit) for abandon, as a
    // delivery wait on a printer that takes nothing would.
    bool confirmWaitsForAbandon = false;
    std::chrono::milliseconds confirmWaitLimit{5000};
    std::mutex mutex;
    std::condition_variable changed;
    bool abandoned = false;

    // A drain runs on the companion's thread: events are added under the mutex.
    void record(const char* event) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(event);
    }
};

// A printer that records the job instead of sending it anywhere. Each failure
// leaves a stale errno behind, as the calls after a real one would.
class RecordingPrinter : public VQ::SNMP_Printing::PrintTarget {
public:
    explicit RecordingPrinter(std::shared_ptr<PrinterLog> log) : log_(std::move(log)) {}
    ~RecordingPrinter() override { log_->record("destroy"); }

    void sendData(const void* data, uint32_t count) override {
        if (static_cast<int>(log_->sendSizes.size()) == log_->failSendAt)
            fail("test: send refused");
        if (log_->onSend) log_->onSend();
        log_->sendSizes.push_back(count);
        log_->bytes.append(static_cast<const char*>(data), count);
        log_->record("send");
    }
    void flushConnection() override {
        log_->record("flush");
        if (log_->failFlush) fail("test: flush failed");
    }

    void confirmDelivery() override {
        log_->record("confirm");
        if (log_->confirmWaitsForAbandon) {
            std::unique_lock<std::mutex> lock(log_->mutex);
            log_->changed.wait_for(lock, log_->confirmWaitLimit, [this] { return log_->abandoned; });
        }
        if (log_->failConfirm) fail("test: not delivered");
    }

    // What a connected printer's abandon does: end the connection under a blocked job.
    static void abandon(PrinterLog& log) {
        std::lock_guard<std::mutex> lock(log.mutex);
        log.abandoned = true;
        log.changed.notify_all();
    }

private:
    void fail(const char* text) {
        errno = ENOTTY;
        throw VQ::SNMP_Printing::ThreadSafeException(text, log_->failError);
    }

    std::shared_ptr<PrinterLog> log_;
};

}  // namespace vqip_test

#endif
