#include "backend/Backend.h"

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "ABackendPrinter.h"
#include "DeviceURI.h"
#include "ThreadSafeException.h"
#include "backend/BackendEntry.h"
#include "cache/APrinterModelCache.h"
#include "discovery/ASLPPrinterBrowser.h"
#include "linux/SocketSupport.h"

using namespace VQ::SNMP_Printing;

namespace {
const auto kDiscoveryTime = std::chrono::seconds(5);
}

int backendMain(int argc, char* argv[], const BuildSettings& settings) {
    BackendEntry entry([&settings] { discoverPrinters(settings); }, createBackendPrinter);
    return entry.run(argc, argv);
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

std::unique_ptr<Printer> createBackendPrinter(const std::string& uri) {
    std::string address;
    std::string model;
    std::string params;
    {
        const std::optional<DeviceURIDict> dict = parseDeviceURI(uri);
        if (!dict) throw ThreadSafeException("Parsing URI dict Error");
        // A missing or over-long component reads as empty.
        getDictString(*dict, "Address", address);
        getDictString(*dict, "Model", model);
        // Empty parameters skip the identity check: only a URI without them
        // may do that, never one whose parameters cannot be read.
        if (!getDictString(*dict, "Params", params)) {
            const DeviceURIDict encoded = *splitDeviceURI(uri);
            const auto written = encoded.find("Params");
            if (written != encoded.end() && !written->second.empty())
                throw BackendEntry::URIRefusedException("The device URI's parameter string cannot be decoded");
        }
    }

    std::vector<IPAddress> interfaces;
    if (!CopyIPAddressListSCF(interfaces) || interfaces.empty()) return nullptr;
    for (const IPAddress& home : interfaces) {
        try {
            return std::make_unique<ABackendPrinter>(home, address, model, params);
        } catch (...) {
            // This interface does not reach that printer; try the next.
        }
    }
    return nullptr;
}
