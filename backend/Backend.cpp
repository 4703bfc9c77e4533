#include "backend/Backend.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <utility>
#include <string>
#include <thread>

#include "backend/BackendEntry.h"
#include "backend/PrinterCompanion.h"
#include "backend/PrinterFollower.h"
#include "backend/PrinterReach.h"
#include "backend/SideChannel.h"
#include "cache/APrinterModelCache.h"
#include "discovery/APrinterLocator.h"
#include "discovery/ASLPPrinterBrowser.h"

using namespace VQ::SNMP_Printing;

namespace {
const auto kDiscoveryTime = std::chrono::seconds(5);

std::optional<PrinterFollower::Located> locatePrinter(const std::string& parameters) {
    const std::optional<FoundPrinter> found = APrinterLocator().locate(parameters);
    if (!found) return std::nullopt;
    return PrinterFollower::Located{found->address, found->model};
}

// One try to reach the URI's printer, wherever it has moved to.
PrinterConnector::Reach followPrinter(const std::string& uri, std::function<bool()> cancelled) {
    PrinterReach reach = PrinterReach::fromURI(uri);
    reach.stopWhen(std::move(cancelled));
    return PrinterFollower(
        reach.address(), reach.model(), reach.params(),
        [reach](const std::string& address, bool& otherPrinter) { return reach.at(address, otherPrinter); },
        &locatePrinter, AMovedPrinters(), stderr);
}

}  // namespace

int backendMain(int argc, char* argv[], const BuildSettings& settings) {
    // Asked first: once the program opens files, a closed descriptor 4 could be one of them.
    const bool sideChannel = SideChannel::isPresent();
    BackendEntry entry(
        [&settings] { discoverPrinters(settings); }, &followPrinter, stderr,
        [sideChannel](PrintTarget& printer, std::function<bool()> drain) {
            return startPrinterCompanion(printer, std::move(drain), sideChannel);
        });
    return entry.run(argc, argv);
}

std::unique_ptr<JobCompanion> startPrinterCompanion(PrintTarget& printer, std::function<bool()> drain,
                                                    bool sideChannel) {
    auto* networked = dynamic_cast<SnmpTcpPrinter*>(&printer);
    if (networked == nullptr) return nullptr;
    try {
        return std::make_unique<PrinterCompanion>(*networked, std::move(drain), sideChannel, stderr);
    } catch (...) {
        // The reports and answers only inform: the job goes on without them.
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
                                     settings.connectionSupportedByDefault);
            cache.update();
            return cache.copySupportedModels();
        });
        browser.start();
        std::this_thread::sleep_for(kDiscoveryTime);
        browser.stop();
    } catch (...) {
        // Discovery lists what it can; a failure only shortens the list.
    }
}
