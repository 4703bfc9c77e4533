#include "backend/Backend.h"

#include <chrono>
#include <cstdio>
#include <thread>
#include <string>

#include "backend/BackendEntry.h"
#include "backend/PrinterReach.h"
#include "discovery/ASLPPrinterBrowser.h"

using namespace VQ::SNMP_Printing;

namespace {
const auto kDiscoveryTime = std::chrono::seconds(5);
}

int backendMain(int argc, char* argv[]) {
    BackendEntry entry(discoverPrinters, [](const std::string& uri) -> PrinterConnector::Reach {
        return PrinterReach::fromURI(uri);
    });
    return entry.run(argc, argv);
}

void discoverPrinters() {
    std::fputs("network vqip \"Unknown\" \"Network Printer (VQ IP)\"\n", stdout);
    // The browser's threads write to standard output too: this line goes first.
    std::fflush(stdout);
    try {
        ASLPPrinterBrowser browser;
        browser.start();
        std::this_thread::sleep_for(kDiscoveryTime);
        browser.stop();
    } catch (...) {
        // Discovery lists what it can; a failure only shortens the list.
    }
}
