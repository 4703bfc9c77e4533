#ifndef VQIP_TEST_RECORDING_PRINTER_H
#define VQIP_TEST_RECORDING_PRINTER_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "Printer.h"
#include "ThreadSafeException.h"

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
    std::function<void()> onSend;  // runs before each recorded send
    // confirmDelivery waits (at most 5 s) for shutdownConnection, as a
    // delivery wait on a printer that takes nothing would.
    bool confirmWaitsForShutdown = false;
    std::mutex mutex;
    std::condition_variable changed;
    bool shutDown = false;
};

// A printer that records the job instead of sending it anywhere.
class RecordingPrinter : public VQ::SNMP_Printing::Printer {
public:
    explicit RecordingPrinter(std::shared_ptr<PrinterLog> log) : log_(std::move(log)) {}
    ~RecordingPrinter() override { log_->events.push_back("destroy"); }

    void sendData(const void* data, uint32_t count) override {
        if (static_cast<int>(log_->sendSizes.size()) == log_->failSendAt)
            throw VQ::SNMP_Printing::ThreadSafeException("test: send refused");
        if (log_->onSend) log_->onSend();
        log_->sendSizes.push_back(count);
        log_->bytes.append(static_cast<const char*>(data), count);
        log_->events.push_back("send");
    }
    void flushConnection() override {
        log_->events.push_back("flush");
        if (log_->failFlush) throw VQ::SNMP_Printing::ThreadSafeException("test: flush failed");
    }

    void confirmDelivery() override {
        log_->events.push_back("confirm");
        if (log_->confirmWaitsForShutdown) {
            std::unique_lock<std::mutex> lock(log_->mutex);
            log_->changed.wait_for(lock, std::chrono::seconds(5), [this] { return log_->shutDown; });
        }
        if (log_->failConfirm) throw VQ::SNMP_Printing::ThreadSafeException("test: not delivered");
    }

    std::string getStatus() override { return {}; }
    std::string getModel() override { return {}; }
    std::string getName() override { return {}; }
    std::string getAddress() override { return {}; }
    void receiveData(void*, int32_t* count) override { *count = 0; }
    std::string getParameters() override { return {}; }
    void shutdownConnection(int32_t) override {
        std::lock_guard<std::mutex> lock(log_->mutex);
        log_->shutDown = true;
        log_->changed.notify_all();
    }
    void closeConnection(bool) override {}
    void print(std::ostream& out) const override { out << "RecordingPrinter"; }

private:
    std::shared_ptr<PrinterLog> log_;
};

}  // namespace vqip_test

#endif
