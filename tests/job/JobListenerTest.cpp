// A program other than the CUPS backend follows a job through its own
// listener: a job to a printer whose toner is low and that vanishes mid-job
// tells progress, the reason, the supplies, and the failure with its cause,
// as values, and writes nothing to standard error.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "job/JobInput.h"
#include "job/JobListener.h"
#include "job/PrintJob.h"
#include "job/PrinterConnector.h"
#include "status/PrinterStatusMonitor.h"
#include "tests/support/MibView.h"
#include "tests/support/RecordingPrinter.h"
#include "tests/support/TempDirectory.h"

using VQ::SNMP_Printing::PrinterStatusMonitor;
using VQ::SNMP_Printing::Status;
using VQ::SNMP_Printing::PrinterMibStatus::Supply;
using vqip_test::MibView;
using vqip_test::MibViewSnmp;
using vqip_test::PrinterLog;
using vqip_test::RecordingPrinter;

namespace {

const std::string kSupply = "1.3.6.1.2.1.43.11.1.1.";

// What a printer application keeps of its job: every fact as a value.
class ApplicationJob : public JobListener {
public:
    void progress(uint64_t copyBytes) override { keep([&] { sent.push_back(copyBytes); }); }
    void reasonsSet(const std::set<std::string>& reasons) override {
        keep([&] { set.insert(reasons.begin(), reasons.end()); });
    }
    void reasonsCleared(const std::set<std::string>& reasons) override {
        keep([&] { cleared.insert(reasons.begin(), reasons.end()); });
    }
    void suppliesChanged(const std::vector<Supply>& now) override { keep([&] { supplies = now; }); }
    void jobFailed(const Status& cause) override { keep([&] { failures.push_back(cause); }); }

    // Waits until the printer's supplies have been told.
    bool waitForSupplies(std::chrono::seconds limit) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, limit, [this] { return !supplies.empty(); });
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<uint64_t> sent;
    std::set<std::string> set, cleared;
    std::vector<Supply> supplies;
    std::vector<Status> failures;

private:
    template <typename Change>
    void keep(Change change) {
        std::lock_guard<std::mutex> lock(mutex);
        change();
        changed.notify_all();
    }
};

// The status monitor beside the job, asking the printer's agent (a MIB view).
class Monitor : public JobCompanion {
public:
    Monitor(MibView& view, JobListener& listener)
        : monitor_(std::make_unique<MibViewSnmp>(view), "printer", 161, listener, std::chrono::milliseconds(50)) {
        monitor_.start();
    }
    ~Monitor() override { monitor_.stop(); }

private:
    PrinterStatusMonitor monitor_;
};

// Standard error, caught in a file while the object lives.
class CaughtStandardError {
public:
    CaughtStandardError() : file_(std::tmpfile()) {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        dup2(fileno(file_), STDERR_FILENO);
    }
    ~CaughtStandardError() {
        restore();
        std::fclose(file_);
    }
    std::string text() {
        restore();
        std::string out;
        std::rewind(file_);
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) out.append(buffer, n);
        return out;
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }
    std::FILE* file_;
    int saved_ = -1;
};

TEST(JobListener, AVanishingPrinterWithLowTonerToldAsValues) {
    MibView view;
    // One toner at 3 %: low, not yet empty.
    view.setInteger(kSupply + "4.1.1", 3);   // class: consumed
    view.setInteger(kSupply + "5.1.1", 3);   // type: toner
    view.set(kSupply + "6.1.1", "Black Toner");
    view.setInteger(kSupply + "7.1.1", 19);  // percent
    view.setInteger(kSupply + "8.1.1", 100);
    view.setInteger(kSupply + "9.1.1", 3);
    view.set("1.3.6.1.2.1.43.18.1.1.8.1.1", "after the tables");

    vqip_test::TempDirectory dir;
    const std::string data(5 * PrintJob::kReadSize, 'x');
    std::unique_ptr<JobInput> input = JobInput::openFile(dir.write("job", data));
    ASSERT_TRUE(input);

    ApplicationJob told;
    auto log = std::make_shared<PrinterLog>();
    // The first block goes; the printer is gone by the third, once its supplies were read.
    log->failSendAt = 2;
    log->failError = ETIMEDOUT;
    log->onSend = [&told] { told.waitForSupplies(std::chrono::seconds(10)); };

    PrintJob::Options options;
    options.companion = [&view](const ConnectedPrinter&, PrintJob& job) {
        return std::make_unique<Monitor>(view, job.listener());
    };
    PrinterConnector connector(
        [log] { return ReachOutcome::connected({std::make_unique<RecordingPrinter>(log), nullptr, nullptr}); },
        std::chrono::seconds(0), [] { return std::chrono::steady_clock::now(); },
        [](std::chrono::steady_clock::duration) { return true; }, told);
    PrintJob job([&connector] { return connector.connect(); }, *input, told, options);

    CaughtStandardError standardError;
    const Status status = job.print(1);
    EXPECT_EQ(standardError.text(), "") << "another program's job writes no scheduler lines";

    std::lock_guard<std::mutex> lock(told.mutex);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.kind(), Status::Kind::notResponding) << status.toString();
    EXPECT_EQ(status.systemError(), ETIMEDOUT);
    EXPECT_EQ(status.sentence(), std::string("The printer stopped responding (") + std::strerror(ETIMEDOUT) + ")");
    ASSERT_EQ(told.failures.size(), 1u) << "the failure is told once";
    EXPECT_EQ(told.failures[0].toString(), status.toString());

    ASSERT_FALSE(told.sent.empty());
    EXPECT_EQ(told.sent.front(), PrintJob::kReadSize) << "the first block's progress";
    for (uint64_t bytes : told.sent) EXPECT_LE(bytes, 2 * PrintJob::kReadSize) << "no progress past the failure";

    EXPECT_EQ(told.set, (std::set<std::string>{"connecting-to-device", "toner-low-report"}));
    EXPECT_EQ(told.cleared, std::set<std::string>{"connecting-to-device"}) << "the low toner still holds";
    ASSERT_EQ(told.supplies.size(), 1u);
    EXPECT_EQ(told.supplies[0].description, "Black Toner");
    EXPECT_EQ(VQ::SNMP_Printing::PrinterMibStatus::markerLevel(told.supplies[0]), 3);
    EXPECT_EQ(VQ::SNMP_Printing::PrinterMibStatus::markerType(told.supplies[0].type), "toner");
}

}  // namespace
