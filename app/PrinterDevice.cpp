/*
 * Carries the bytes of PAPPL jobs to a printer through a DeviceJob. PAPPL reaches the object
 * through the device's data pointer, which open sets and close clears. For one job, JobScope calls
 * startJob, the driver's writes pass through PAPPL's buffer into job_, and JobScope::finish
 * flushes that buffer before endJob waits for the outcome. The job, its listener and the printer's
 * shared watch point at one another, so startJob builds them and endJob takes them apart in a
 * fixed order. State, supplies and device ID are read from the PrinterRegistry and need no job.
 */
#include "app/PrinterDevice.h"

#include <set>
#include <utility>

#include "app/DeviceDiscovery.h"
#include "app/PrinterRegistry.h"
#include "app/StatusMapping.h"
#include "foundation/FailureLog.h"
#include "job/JobCompanion.h"
#include "uri/DeviceURI.h"

using VQ::SNMP_Printing::FailureLog;
using VQ::SNMP_Printing::Status;

namespace {

// Beside a job: the printer's watch, which asks the printer's agent anyway.
// A stalled printer is asked at once; the agent's silence counts from its
// last answer during this job.
class WatchCompanion : public JobCompanion {
public:
    // Notes the start of the job, so that answers the shared watch had from before it can be told
    // apart.
    explicit WatchCompanion(std::shared_ptr<PrinterWatch> watch)
        : watch_(std::move(watch)), started_(std::chrono::steady_clock::now()) {}

    void printerStalled() override { watch_->askNow(); }
    // Empty until the agent has answered during this job. With a start at second 100, an answer at
    // second 98 gives nothing; one at second 105, asked about at second 112, gives 7 seconds.
    std::optional<std::chrono::steady_clock::duration> agentSilence() override {
        const std::optional<std::chrono::steady_clock::time_point> answered = watch_->lastAnswer();
        if (!answered || *answered < started_) return std::nullopt;
        return std::chrono::steady_clock::now() - *answered;
    }

private:
    const std::shared_ptr<PrinterWatch> watch_;
    const std::chrono::steady_clock::time_point started_;
};

}  // namespace

// Runs a whole job in one call, with a listener that shows nothing and no way to cancel.
// `settings` is a copy, so the shorter connect limit stays with this call.
bool PrinterDevice::sendOwnBytes(const std::string& uri, PrinterSettings settings, const std::string& bytes,
                                 std::chrono::seconds reachFor) {
    settings.print.connectLimit = reachFor;
    JobListener quiet;
    DeviceJob job(uri, settings, quiet, nullptr);
    const bool written = job.write(bytes.data(), bytes.size());
    // finish runs even after a failed write, because it stands first in the condition; both must
    // succeed.
    return job.finish().ok() && written;
}

void PrinterDevice::registerScheme() {
    papplDeviceAddScheme2(kScheme, PAPPL_DEVTYPE_CUSTOM_NETWORK, &PrinterDevice::list, &PrinterDevice::open,
                          &PrinterDevice::close, &PrinterDevice::read, &PrinterDevice::write, &PrinterDevice::status,
                          &PrinterDevice::supplies, &PrinterDevice::id);
}

PrinterDevice* PrinterDevice::of(pappl_device_t* device) {
    return device ? static_cast<PrinterDevice*>(papplDeviceGetData(device)) : nullptr;
}

PrinterDevice::PrinterDevice(std::string uri) : uri_(std::move(uri)) {}

// The watch may forward to the job's listener until the job has ended.
PrinterDevice::~PrinterDevice() { endJob(); }

// Builds in order of dependence: the watch, the listener, then the job that uses both. The
// settings are read anew for each job, under the name of the printer that owns it.
void PrinterDevice::startJob(pappl_job_t* job) {
    // A job a driver left unfinished ends before the next begins.
    if (job_) endJob();
    pappl_printer_t* printer = papplJobGetPrinter(job);
    PrinterRegistry& registry = PrinterRegistry::instance();
    const PrinterSettings settings = registry.settingsFor(papplPrinterGetName(printer));
    papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "Printing to %s (SNMP version %d, connect limit %lld s, follow %s).",
                uri_.c_str(), static_cast<int>(settings.snmp.version),
                static_cast<long long>(settings.print.connectLimit.count()),
                settings.print.followMovedPrinters ? "on" : "off");
    papplJob_ = job;
    watch_ = registry.watch(uri_, settings.snmp);
    // Copies for the callback below, which then needs nothing of this object when the printer
    // moves.
    const std::string uri = uri_;
    const VQ::SNMP_Printing::SnmpSettings snmp = settings.snmp;
    listener_ = std::make_unique<PrinterJobListener>(job, printer, [uri, snmp](const std::string& address) {
        PrinterRegistry::instance().printerMoved(uri, address, snmp);
    });
    // A copy for the companion, which shares ownership of the watch and so does not rest on
    // watch_.
    std::shared_ptr<PrinterWatch> watch = watch_;
    job_ = std::make_unique<DeviceJob>(
        uri_, settings, *listener_, [job] { return papplJobIsCanceled(job); },
        [watch](const ConnectedPrinter&, PrintJob&) { return std::make_unique<WatchCompanion>(watch); });
    // Last, once job_ exists: endJob returns at once without a job_ and would leave the watch
    // holding the listener's pointer.
    watch_->forwardTo(listener_.get());
}

bool PrinterDevice::write(const void* data, std::size_t size) { return job_ && job_->write(data, size); }

// Ends the data, waits for the outcome and clears the job's state. Without a job it is a success,
// so the destructor may call it after a finished scope.
Status PrinterDevice::endJob() {
    if (!job_) return Status::success();
    const Status outcome = job_->finish();
    // After finish, so the watch's news still reaches the job while it waits; before the listener
    // goes, because the watch holds a bare pointer to it.
    watch_->forwardTo(nullptr);
    // The job was built on *listener_ and goes before it.
    job_.reset();
    listener_.reset();
    watch_.reset();
    papplJob_ = nullptr;
    return outcome;
}

PrinterDevice::JobScope::JobScope(pappl_device_t* device, pappl_job_t* job) : device_(device), job_(job) {
    if (PrinterDevice* own = of(device_)) own->startJob(job_);
}

// Reached unfinished when a driver returns early or an exception passes; the outcome is then told
// to nobody here.
PrinterDevice::JobScope::~JobScope() {
    if (finished_) return;
    if (PrinterDevice* own = of(device_)) own->endJob();
}

bool PrinterDevice::JobScope::finish(bool documentComplete) {
    // Set before anything else, so that the destructor does not end a job a second time.
    finished_ = true;
    PrinterDevice* own = of(device_);
    if (!own) return false;
    // The flush comes back through write, which needs job_; after endJob the buffered bytes would
    // be refused.
    papplDeviceFlush(device_);
    const Status outcome = own->endJob();
    if (!outcome.ok()) {
        const std::string sentence = PrinterJobListener::sentenceFor(outcome);
        papplDeviceError(device_, "%s", sentence.c_str());
        papplJobSetMessage(job_, "%s", sentence.c_str());
        return false;
    }
    // The printer confirmed what it got, but a document the driver cut short still counts as not
    // printed.
    return documentComplete;
}

bool PrinterDevice::list(pappl_device_cb_t cb, void* data, pappl_deverror_cb_t errorCb, void* errorData) {
    return DeviceDiscovery::list(cb, data, errorCb, errorData);
}

bool PrinterDevice::open(pappl_device_t* device, const char* uri, const char* name) {
    (void)name;
    if (!uri || !parseDeviceURI(uri)) {
        papplDeviceError(device, "Not a vqip device URI.");
        return false;
    }
    // PAPPL is C code, so no exception may leave a callback; a failure becomes false.
    try {
        papplDeviceSetData(device, new PrinterDevice(uri));
        return true;
    } catch (...) {
        FailureLog::dropped("The device cannot be opened");
        return false;
    }
}

// Deleting ends a job still open, so closing can take as long as the printer needs to confirm it.
void PrinterDevice::close(pappl_device_t* device) {
    delete of(device);
    papplDeviceSetData(device, nullptr);
}

ssize_t PrinterDevice::read(pappl_device_t* device, void* buffer, size_t bytes) {
    (void)device;
    (void)buffer;
    (void)bytes;
    // What the printer sends back is the job's to read.
    return 0;
}

// All or nothing: the full size or -1, and no partial count. Without a running job the bytes are
// refused.
ssize_t PrinterDevice::write(pappl_device_t* device, const void* buffer, size_t bytes) {
    PrinterDevice* own = of(device);
    if (!own || !own->write(buffer, bytes)) return -1;
    return static_cast<ssize_t>(bytes);
}

pappl_preason_t PrinterDevice::status(pappl_device_t* device) {
    PrinterDevice* own = of(device);
    if (!own) return PAPPL_PREASON_NONE;
    // existingWatch, not watch: a question about state must not start watching a printer.
    const std::shared_ptr<PrinterWatch> watch = PrinterRegistry::instance().existingWatch(own->uri_);
    if (!watch) return PAPPL_PREASON_NONE;
    // Filled and dropped; a job's listener is what names the reasons without a bit.
    std::set<std::string> unmapped;
    return StatusMapping::reasonBits(watch->snapshot().reasons, unmapped);
}

int PrinterDevice::supplies(pappl_device_t* device, int most, pappl_supply_t* supplies) {
    PrinterDevice* own = of(device);
    if (!own) return 0;
    const std::shared_ptr<PrinterWatch> watch = PrinterRegistry::instance().existingWatch(own->uri_);
    if (!watch) return 0;
    return StatusMapping::supplies(watch->snapshot().supplies, supplies, most);
}

// Null when no ID is known yet. A longer ID is cut to fit `size`, with its terminating null.
char* PrinterDevice::id(pappl_device_t* device, char* buffer, size_t size) {
    PrinterDevice* own = of(device);
    if (!own || size == 0) return nullptr;
    const std::string known = PrinterRegistry::instance().deviceId(own->uri_);
    if (known.empty()) return nullptr;
    papplCopyString(buffer, known.c_str(), size);
    return buffer;
}
