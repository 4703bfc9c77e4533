#include "backend/Backend.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <utility>
#include <string>
#include <thread>

#include "backend/BackChannel.h"
#include "backend/BackendEntry.h"
#include "backend/PrinterCompanion.h"
#include "backend/SchedulerListeners.h"
#include "job/PrinterFollower.h"
#include "backend/PrinterReach.h"
#include "backend/SideChannel.h"
#include "cache/APrinterModelCache.h"
#include "foundation/FailureLog.h"
#include "foundation/SchedulerLines.h"
#include "discovery/APrinterLocator.h"
#include "discovery/ASLPPrinterBrowser.h"

using namespace VQ::SNMP_Printing;

namespace {
const auto kDiscoveryTime = std::chrono::seconds(5);

// One try to reach the URI's printer, wherever it has moved to (unless the
// administrator keeps jobs at the URI's address); what it sends back goes to
// the filters, and a cancel ends a try under way.
PrinterConnector::Reach followPrinter(const std::string& uri, BackChannel& backChannel,
                                      std::function<bool()> cancelled, const PrinterSettings& settings,
                                      JobListener& listener) {
    PrinterReach reach = PrinterReach::fromURI(uri, settings);
    reach.stopWhen(std::move(cancelled));
    if (backChannel.present())
        reach.sendRepliesTo([&backChannel](const char* data, size_t size) { backChannel.write(data, size); });
    if (!settings.print.followMovedPrinters) {
        return [reach] {
            bool otherPrinter = false;
            return reach.at(reach.address(), PrinterReach::Check::Full, otherPrinter);
        };
    }
    // The search asks with the queue's own SNMP settings; a refusal there is told as in discovery.
    auto refusals = std::make_shared<DiscoveryLines>(stdout, stderr);
    PrinterFollower::Locate locate = [snmp = settings.snmp, refusals](const std::string& parameters,
                                                                      const std::string& model)
        -> std::optional<PrinterFollower::Located> {
        const std::optional<FoundPrinter> found = APrinterLocator(snmp, refusals.get()).locate(parameters, model);
        if (!found) return std::nullopt;
        return PrinterFollower::Located{found->address, found->model};
    };
    return PrinterFollower(
        reach.address(), reach.model(), reach.params(),
        [reach](const std::string& address, PrinterReach::Check check, bool& otherPrinter) {
            return reach.at(address, check, otherPrinter);
        },
        std::move(locate),
        AMovedPrinters(settings.cache.movedPrintersFile(),
                       [&listener](const std::string& text) { listener.message(JobListener::Level::debug, text); }),
        listener);
}

}  // namespace

int backendMain(int argc, char* argv[], const BuildSettings& settings) {
    // Asked first: once the program opens files, a closed descriptor 4 could be one of them.
    const bool sideChannel = SideChannel::isPresent();
    BackChannel backChannel(BackChannel::isPresent() ? BackChannel::kDescriptor : -1);
    BackendEntry entry(
        [](const PrinterSettings& printerSettings) { discoverPrinters(printerSettings); },
        [&backChannel](const std::string& uri, std::function<bool()> cancelled, const PrinterSettings& printerSettings,
                       JobListener& listener) {
            return followPrinter(uri, backChannel, std::move(cancelled), printerSettings, listener);
        },
        stderr,
        [sideChannel, &backChannel](const ConnectedPrinter& printer, PrintJob& job) {
            return startPrinterCompanion(printer, job, sideChannel, backChannel.present());
        },
        settings);
    return entry.run(argc, argv);
}

std::unique_ptr<JobCompanion> startPrinterCompanion(const ConnectedPrinter& printer, PrintJob& job,
                                                    bool sideChannel, bool backChannel) {
    if (!printer.agent.open) return nullptr;
    try {
        return std::make_unique<PrinterCompanion>(printer.agent, job, sideChannel, backChannel, job.listener());
    } catch (const std::exception&) {
        // The reports and answers only inform: the job goes on without them.
        FailureLog::dropped("The printer's state reports and side channel cannot start");
        return nullptr;
    }
}

void discoverPrinters(const PrinterSettings& settings) {
    std::fputs("network vqip \"Unknown\" \"Network Printer (VQ IP)\"\n", stdout);
    // The browser's threads write to standard output too: this line goes first.
    std::fflush(stdout);
    DiscoveryLines lines(stdout, stderr);
    try {
        ASLPPrinterBrowser browser(
            settings.snmp, &CopyIPAddressListSCF,
            [&settings] {
                const CacheSettings& cache = settings.cache;
                APrinterModelCache models(cache.folder, cache.models.ppdDirectories,
                                          cache.models.validateConnectionSupported,
                                          cache.models.connectionSupportedByDefault, cache.models.scanSubdirectories);
                const Status updated = models.update();
                if (!updated.ok()) SchedulerLines(stderr).write("ERROR: ", updated.sentence());
                return models.copySupportedModels();
            },
            ASLPPrinterBrowser::supportedPrintersTo(lines), &lines);
        browser.start();
        std::this_thread::sleep_for(kDiscoveryTime);
        browser.stop();
        const Status scanned = browser.scanStatus();
        if (!scanned.ok()) SchedulerLines(stderr).write("ERROR: ", "Unable to scan the network: " + scanned.sentence());
    } catch (...) {
        // The program's edge in discovery mode: it lists what it can; a
        // failure only shortens the list.
        SchedulerLines(stderr).write("ERROR: ", "Unable to scan the network: " +
                                                   FailureLog::describe(std::current_exception()));
    }
}
