#include "backend/PrinterCompanion.h"

#include <cerrno>
#include <cstdlib>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "foundation/FailureLog.h"
#include "printer/DeviceIdentity.h"

using namespace VQ::SNMP_Printing;

namespace {
// The reports are asked again every few seconds anyway: one try is enough,
// and the job's end waits for at most one unanswered request.
const int kMonitorRetries = 0;
// A filter waits for its answer; one retry rides out a lost datagram.
const int kFilterRetries = 1;
}  // namespace

PrinterCompanion::PrinterCompanion(const ConnectedPrinter::Agent& agent, PrintJob& job, bool sideChannel,
                                   bool backChannel, StatusListener& listener)
    : agent_(agent),
      filterSnmp_(agent.open(kFilterRetries)),
      monitor_(agent.open(kMonitorRetries), agent.host, agent.port, listener) {
    // What the scheduler shows from earlier jobs; the first answer clears what no longer holds.
    if (const char* shown = std::getenv("PRINTER_STATE_REASONS")) {
        std::set<std::string> reasons;
        std::stringstream list(shown);
        for (std::string reason; std::getline(list, reason, ',');) reasons.insert(reason);
        monitor_.assumeShown(reasons);
    }
    monitor_.start();
    if (!sideChannel) return;
    SideChannel::Handlers handlers;
    handlers.deviceId = [this] { return deviceId(); };
    handlers.stateReasons = [this] { return monitor_.currentReasons(); };
    handlers.connected = [&job] { return job.printerConnected(); };
    handlers.drainOutput = [&job] { return job.drain(); };
    handlers.bidirectional = backChannel;
    handlers.snmp = [this](const std::string& oid, bool next, std::string& found, std::string& value) {
        return snmp(oid, next, found, value);
    };
    channel_ = std::make_unique<SideChannel>(std::move(handlers));
    channel_->start();
}

PrinterCompanion::~PrinterCompanion() {
    const int error = errno;
    channel_.reset();
    monitor_.stop();
    errno = error;
}

void PrinterCompanion::printerStalled() { monitor_.printerStoppedTakingData(); }

std::optional<std::chrono::steady_clock::duration> PrinterCompanion::agentSilence() {
    const std::optional<std::chrono::steady_clock::time_point> answered = monitor_.lastAnswer();
    if (!answered) return std::nullopt;
    return std::chrono::steady_clock::now() - *answered;
}

std::string PrinterCompanion::deviceId() {
    // Only the side channel's thread asks; the identity does not change during a job.
    if (deviceId_.empty()) {
        try {
            filterSnmp_->getOIDText(kDeviceIdOid, deviceId_, agent_.host, agent_.port);
        } catch (const std::exception&) {
            FailureLog::dropped("The printer's device ID cannot be asked");
            deviceId_.clear();
        }
    }
    return deviceId_;
}

bool PrinterCompanion::snmp(const std::string& oid, bool next, std::string& foundOid,
                            std::string& value) {
    try {
        const std::vector<SnmpVariable> answer =
            filterSnmp_->getVariables({oid}, next, agent_.host, agent_.port);
        if (answer.size() != 1 || !answer[0].exists) return false;
        foundOid = answer[0].oid;
        value = answer[0].value;
        return true;
    } catch (const std::exception&) {
        FailureLog::dropped("The filter's SNMP request cannot be answered");
        return false;
    }
}
