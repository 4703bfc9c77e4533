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
#include "job/PrinterFollower.h"
#include "backend/PrinterReach.h"
#include "job/PrintSettings.h"
#include "backend/SideChannel.h"
#include "cache/APrinterModelCache.h"
#include "foundation/FailureLog.h"
#include "foundation/SchedulerLines.h"
#include "discovery/APrinterLocator.h"
#include "discovery/ASLPPrinterBrowser.h"

using namespace VQ::SNMP_Printing;

namespace {
const auto kDiscoveryTime = std::chrono::seconds(5);

std::optional<PrinterFollower::Located> locatePrinter(const std::string& parameters, const std::string& model) {
    const std::optional<FoundPrinter> found = APrinterLocator().locate(parameters, model);
    if (!found) return std::nullopt;
    return PrinterFollower::Located{found->address, found->model};
}

// One try to reach the URI's printer, wherever it has moved to (unless the
// administrator keeps jobs at the URI's address); what it sends back goes to
// the filters, and a cancel ends a try under way.
PrinterConnector::Reach followPrinter(const std::string& uri, BackChannel& backChannel,
                                      std::function<bool()> cancelled) {
    PrinterReach reach = PrinterReach::fromURI(uri);
    reach.stopWhen(std::move(cancelled));
    if (backChannel.present())
        reach.sendRepliesTo([&backChannel](const char* data, size_t size) { backChannel.write(data, size); });
    if (!followMovedPrinters()) {
        return [reach] {
            bool otherPrinter = false;
            return reach.at(reach.address(), PrinterReach::Check::Full, otherPrinter);
        };
    }
    return PrinterFollower(
        reach.address(), reach.model(), reach.params(),
        [reach](const std::string& address, PrinterReach::Check check, bool& otherPrinter) {
            return reach.at(address, check, otherPrinter);
        },
        &locatePrinter, AMovedPrinters(), stderr);
}

}  // namespace

int backendMain(int argc, char* argv[], const BuildSettings& settings) {
    // Asked first: once the program opens files, a closed descriptor 4 could be one of them.
    const bool sideChannel = SideChannel::isPresent();
    BackChannel backChannel(BackChannel::isPresent() ? BackChannel::kDescriptor : -1);
    BackendEntry entry(
        [&settings] { discoverPrinters(settings); },
        [&backChannel](const std::string& uri, std::function<bool()> cancelled) {
            return followPrinter(uri, backChannel, std::move(cancelled));
        },
        stderr,
        [sideChannel, &backChannel](const ConnectedPrinter& printer, PrintJob& job) {
            return startPrinterCompanion(printer, job, sideChannel, backChannel.present());
        });
    return entry.run(argc, argv);
}

std::unique_ptr<JobCompanion> startPrinterCompanion(const ConnectedPrinter& printer, PrintJob& job,
                                                    bool sideChannel, bool backChannel) {
    if (!printer.agent.open) return nullptr;
    try {
        return std::make_unique<PrinterCompanion>(printer.agent, job, sideChannel, backChannel, stderr);
    } catch (...) {
        // The reports and answers only inform: the job goes on without them.
        FailureLog::dropped("The printer's state reports and side channel cannot start");
        return nullptr;
    }
}

void discoverPrinters(const BuildSettings& settings) {
    std::fputs("network vqip \"Unknown\" \"Network Printer (VQ IP)\"\n", stdout);
    // The browser's threads write to standard output too: this line goes first.
    std::fflush(stdout);
    try {
        ASLPPrinterBrowser browser(&CopyIPAddressListSCF, [&settings] {
            APrinterModelCache cache(settings.ppdDirectories, settings.validateConnectionSupported,
                                     settings.connectionSupportedByDefault, settings.scanSubdirectories);
            cache.update();
            return cache.copySupportedModels();
        });
        browser.start();
        std::this_thread::sleep_for(kDiscoveryTime);
        browser.stop();
        const std::string failure = browser.scanFailure();
        if (!failure.empty()) SchedulerLines(stderr).write("ERROR: ", "Unable to scan the network: " + failure);
    } catch (...) {
        // Discovery lists what it can; a failure only shortens the list.
        SchedulerLines(stderr).write("ERROR: ", "Unable to scan the network: " +
                                                   FailureLog::describe(std::current_exception()));
    }
}
