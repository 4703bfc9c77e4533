#include "discovery/ANetworkPrinterHandler.h"

#include <system_error>

#include "foundation/FailureLog.h"
#include "foundation/Status.h"
#include "foundation/ThreadSafeException.h"
#include "snmp/SnmpSupport.h"

using VQ::SNMP_Printing::FailureLog;
using VQ::SNMP_Printing::ResponderInfo;
using VQ::SNMP_Printing::ThreadSafeException;

namespace {

// How long the worker waits at most before it looks at the stop query again.
constexpr std::chrono::milliseconds kWorkerPass{20};

}  // namespace

ANetworkPrinterHandler::ANetworkPrinterHandler(const VQ::SNMP_Printing::IPAddress& address,
                                               const VQ::SNMP_Printing::SnmpSettings& snmpSettings, StopQuery stop,
                                               PrinterFoundCallback onFound, DiscoveryListener* told)
    : ACommonDiscoveryHandler(address),
      settings(snmpSettings),
      stopAsked(std::move(stop)),
      found(std::move(onFound)),
      listener(told),
      ledger(kStopGrace) {}

ANetworkPrinterHandler::ANetworkPrinterHandler(
    const VQ::SNMP_Printing::IPAddress& address, StopQuery stop, PrinterFoundCallback onFound,
    std::unique_ptr<VQ::SNMP_Printing::SnmpAsyncSupport> access, DiscoveryListener* told)
    : ACommonDiscoveryHandler(address),
      stopAsked(std::move(stop)),
      found(std::move(onFound)),
      listener(told),
      snmp(std::move(access)),
      ledger(kStopGrace) {}

ANetworkPrinterHandler::~ANetworkPrinterHandler() {
    ledger.end();
    if (workerThread.joinable()) workerThread.join();
}

bool ANetworkPrinterHandler::addResponder(ResponderInfo& info) {
    ledger.offer(info.address);
    return keepRunning();
}

bool ANetworkPrinterHandler::keepRunning() {
    if (stopAsked && stopAsked()) ledger.stop();
    return ledger.running();
}

void ANetworkPrinterHandler::startHandling() {
    // Made here, on the loop's thread, so an interface whose address cannot
    // be bound ends its own discovery only, not the browser's start.
    if (!snmp) {
        snmp = VQ::SNMP_Printing::getAsyncSnmpImpl(settings, interfaceAddress);
    }
    try {
        workerThread = std::thread([this] {
            try {
                workerLoop();
            } catch (...) {
                // A failing worker ends this interface's questions only.
                FailureLog::dropped("SNMP questions on " + VQ::SNMP_Printing::dottedText(interfaceAddress) + " ended");
            }
            ledger.end();
        });
    } catch (const std::system_error&) {
        throw ThreadSafeException("Can't create handler thread");
    }
}

void ANetworkPrinterHandler::stopHandling() {
    // The loop has ended, so no host can answer any more: the grace time
    // starts now at the latest.
    ledger.stop();
    if (workerThread.joinable()) workerThread.join();
}

void ANetworkPrinterHandler::workerLoop() {
    for (;;) {
        if (stopAsked && stopAsked()) ledger.stop();
        startReports();
        if (ledger.over()) break;
        if (snmp->pending() == 0) {
            ledger.waitForWork(kWorkerPass);
        } else {
            snmp->runOnce(kWorkerPass);
            collectReports();
        }
    }
    // Whatever is still asked is left out of this run.
    snmp->cancelAll();
    reports.clear();
}

void ANetworkPrinterHandler::startReports() {
    while (auto address = ledger.take(kMaxHostsInFlight)) {
        auto report = std::make_unique<PrinterReport>(*address, interfaceAddress);
        PrinterReport& started = *report;
        reports[*address] = std::move(report);
        started.start(*snmp);
    }
}

void ANetworkPrinterHandler::collectReports() {
    for (auto it = reports.begin(); it != reports.end();) {
        const PrinterReport& report = *it->second;
        const PrinterReport::Outcome outcome = report.outcome();
        if (outcome == PrinterReport::Outcome::pending) {
            ++it;
            continue;
        }
        // Said once per host: the administrator's credentials or the
        // printer's users need changing, which no retry mends.
        if (!report.refusal().empty() && refusalsSaid.insert(report.address()).second) {
            if (listener) {
                listener->refused(report.address(), VQ::SNMP_Printing::Status::failure(
                                                        VQ::SNMP_Printing::Status::Kind::credentialsRefused,
                                                        report.refusal()));
            } else {
                FailureLog::note(report.address() + ": " + report.refusal());
            }
        }
        // A failed host is forgotten, so its next answer asks it again.
        ledger.finish(report.address(), outcome != PrinterReport::Outcome::failed);
        if (!report.unreadable().empty() && toldUnreadable.insert(report.address()).second)
            FailureLog::note(report.unreadable());
        if (outcome == PrinterReport::Outcome::identified && found && !found(report.printer())) {
            ledger.end();
        }
        it = reports.erase(it);
    }
}
