#ifndef VQIP_TEST_RECORDING_PRINTER_H
#define VQIP_TEST_RECORDING_PRINTER_H

#include <cstdint>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "PrintTarget.h"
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
    int failError = 0;                // the system error a failure carries
};

// A printer that records the job instead of sending it anywhere. Each failure
// leaves a stale errno behind, as the calls after a real one would.
class RecordingPrinter : public VQ::SNMP_Printing::PrintTarget {
public:
    explicit RecordingPrinter(std::shared_ptr<PrinterLog> log) : log_(std::move(log)) {}
    ~RecordingPrinter() override { log_->events.push_back("destroy"); }

    void sendData(const void* data, uint32_t count) override {
        if (static_cast<int>(log_->sendSizes.size()) == log_->failSendAt)
            fail("test: send refused");
        log_->sendSizes.push_back(count);
        log_->bytes.append(static_cast<const char*>(data), count);
        log_->events.push_back("send");
    }
    void flushConnection() override {
        log_->events.push_back("flush");
        if (log_->failFlush) fail("test: flush failed");
    }

    void confirmDelivery() override {
        log_->events.push_back("confirm");
        if (log_->failConfirm) fail("test: not delivered");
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
