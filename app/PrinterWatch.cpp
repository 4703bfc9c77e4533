#include "app/PrinterWatch.h"

#include "net/linux/SocketSupport.h"
#include "pcl/PrinterLanguages.h"
#include "printer/DeviceIdentity.h"
#include "snmp/SnmpPlusPlus.h"
#include "status/PrinterColorants.h"

using namespace VQ::SNMP_Printing;

namespace {
// The round comes again in 5 s: one try is enough.
const int kRetries = 0;
const int32_t kSnmpPort = 161;
}  // namespace

PrinterWatch::PrinterWatch(const std::string& host, const SnmpSettings& snmp)
    : host_(host), traySnmp_(std::make_unique<SnmpPlusPlus>(snmp, IPAddress{}, kRetries)) {
    // Any local address: the system picks the interface that reaches the printer.
    monitor_ = std::make_unique<PrinterStatusMonitor>(std::make_unique<SnmpPlusPlus>(snmp, IPAddress{}, kRetries), host_, kSnmpPort,
                                                      *this, kInterval);
    monitor_->start();
    trays_ = std::make_unique<PeriodicWorker>(kTrayInterval, [this] { readTrays(); }, PeriodicWorker::Start::now);
}

PrinterWatch::~PrinterWatch() {
    trays_.reset();
    monitor_->stop();
    monitor_.reset();
}

void PrinterWatch::readTrays() {
    try {
        std::string deviceId;
        traySnmp_->getOIDText(kDeviceIdOid, deviceId, host_, kSnmpPort);
        // The printer's words: as much as a device ID is read, no more.
        if (deviceId.size() > kDeviceIdMax) deviceId.resize(kDeviceIdMax);
        std::lock_guard<std::mutex> hold(lock_);
        held_.deviceId = deviceId;
    } catch (...) {
        // Asked again with the trays; what was known stays.
    }
    // A printer's colorants do not change: once told is enough.
    if (!snapshot().colorants) {
        const std::optional<int> colorants = colorantCount(*traySnmp_, host_);
        std::lock_guard<std::mutex> hold(lock_);
        held_.colorants = colorants;
    }
    try {
        std::optional<std::vector<InputTray>> trays = PrinterInputTable(*traySnmp_, host_, kSnmpPort).read();
        // No answer keeps what was known.
        if (!trays) return;
        std::lock_guard<std::mutex> hold(lock_);
        held_.trays = std::move(trays);
    } catch (...) {
        // The next round asks again; the printer keeps its last trays meanwhile.
    }
}

std::optional<int> PrinterWatch::colorantCount(SnmpSupport& snmp, const std::string& host) {
    try {
        const std::optional<std::vector<std::string>> names = PrinterColorants(snmp, host, kSnmpPort).read();
        if (names) return static_cast<int>(names->size());
    } catch (...) {
        // Not told this time.
    }
    return std::nullopt;
}

PrinterWatch::Snapshot PrinterWatch::snapshot() const {
    std::lock_guard<std::mutex> hold(lock_);
    return held_;
}

std::optional<std::chrono::steady_clock::time_point> PrinterWatch::lastAnswer() const {
    return monitor_->lastAnswer();
}

void PrinterWatch::askNow() { monitor_->printerStoppedTakingData(); }

void PrinterWatch::forwardTo(StatusListener* listener) {
    std::lock_guard<std::mutex> hold(lock_);
    forward_ = listener;
    if (!listener) return;
    // The job starts from what is known now.
    if (!held_.reasons.empty()) listener->reasonsSet(held_.reasons);
    if (!held_.supplies.empty()) listener->suppliesChanged(held_.supplies);
}

void PrinterWatch::reasonsSet(const std::set<std::string>& reasons) {
    std::lock_guard<std::mutex> hold(lock_);
    held_.reasons.insert(reasons.begin(), reasons.end());
    if (forward_) forward_->reasonsSet(reasons);
}

void PrinterWatch::reasonsCleared(const std::set<std::string>& reasons) {
    std::lock_guard<std::mutex> hold(lock_);
    for (const std::string& reason : reasons) held_.reasons.erase(reason);
    if (forward_) forward_->reasonsCleared(reasons);
}

void PrinterWatch::suppliesChanged(const std::vector<PrinterMibStatus::Supply>& supplies) {
    std::lock_guard<std::mutex> hold(lock_);
    held_.supplies = supplies;
    if (forward_) forward_->suppliesChanged(supplies);
}
