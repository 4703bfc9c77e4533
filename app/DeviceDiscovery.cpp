/*
 * Browses the network for a fixed time and collects the supported printers that answer, then
 * reports them in PAPPL's form. The browser calls into a collector that filters, removes
 * duplicates and stores under a lock; the calling thread sleeps meanwhile, stops the browser and
 * takes the result. The list callback wraps this with the default SNMP settings, turns exceptions
 * into an error message and remembers the device IDs.
 */
#include "app/DeviceDiscovery.h"

#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "app/PrinterRegistry.h"
#include "discovery/ASLPPrinterBrowser.h"
#include "discovery/DeviceLine.h"
#include "foundation/FailureLog.h"
#include "net/linux/SocketSupport.h"
#include "pcl/PrinterLanguages.h"
#include "uri/DeviceURI.h"

using VQ::SNMP_Printing::FailureLog;
using VQ::SNMP_Printing::SnmpSettings;

namespace {

// Every printer the handlers identify, kept once per printer. The handlers
// call from one thread per interface.
class FoundOnce {
public:
    // Returns true whether the printer is kept or passed over, so the caller cannot tell a
    // duplicate from a new one. The checks above the lock touch no shared state and can run side
    // by side.
    bool add(const FoundPrinter& printer) {
        if (!VQ::SNMP_Printing::printerIsSupported(VQ::SNMP_Printing::describePrinter(printer.deviceId))) return true;
        const std::optional<std::string> uri = buildDeviceURI(printer.address, printer.model, printer.parameters);
        if (!uri) return true;
        std::lock_guard<std::mutex> hold(lock_);
        // The newline keeps the two parts apart, so "ab" with "c" and "a" with "bc" stay different
        // keys. Answers dropped above never get here and so do not block a later, usable answer
        // from the same printer.
        if (!seen_.insert(printer.parameters + "\n" + printer.model).second) return true;
        DiscoveredPrinter found;
        found.address = printer.address;
        found.deviceURI = *uri;
        found.makeAndModel = DeviceLineWriter::cleanModelName(printer.model);
        found.info = printer.systemName;
        found.deviceId = printer.deviceId;
        found.location = printer.location;
        found.found = printer;
        printers_.push_back(std::move(found));
        return true;
    }

    // Moves the list out but leaves seen_ as it is, so it is meant for the end of a collection.
    std::vector<DiscoveredPrinter> take() {
        std::lock_guard<std::mutex> hold(lock_);
        return std::move(printers_);
    }

private:
    std::mutex lock_;
    std::set<std::string> seen_;
    std::vector<DiscoveredPrinter> printers_;
};

}  // namespace

namespace DeviceDiscovery {

std::vector<DiscoveredPrinter> discover(const SnmpSettings& snmp, std::chrono::steady_clock::duration browseTime) {
    // Declared before the browser, whose callbacks hold a reference to it, so it is destroyed
    // after the browser.
    FoundOnce found;
    ASLPPrinterBrowser browser(
        snmp, &VQ::SNMP_Printing::CopyIPAddressListSCF,
        // The application needs no PPD file: the device ID decides.
        [] { return std::make_shared<const std::set<std::string>>(); },
        [&found](std::shared_ptr<const std::set<std::string>>) -> PrinterFoundCallback {
            return [&found](const FoundPrinter& printer) { return found.add(printer); };
        });
    browser.start();
    // The whole time is spent, however soon printers answer.
    std::this_thread::sleep_for(browseTime);
    browser.stop();
    return found.take();
}

bool list(pappl_device_cb_t cb, void* data, pappl_deverror_cb_t errorCb, void* errorData) {
    std::vector<DiscoveredPrinter> printers;
    try {
        // An exception must not escape through PAPPL's C callback, so all of them become text for
        // errorCb, which may be null.
        printers = discover(PrinterRegistry::instance().defaultSettings().snmp);
    } catch (...) {
        const std::string why = "Unable to scan the network: " + FailureLog::describe(std::current_exception());
        if (errorCb) errorCb(why.c_str(), errorData);
        return false;
    }
    for (const DiscoveredPrinter& printer : printers) {
        // Done before cb sees the printer, so the registry already knows the device ID if the
        // caller picks this one.
        PrinterRegistry::instance().rememberDeviceId(printer.deviceURI, printer.deviceId);
        // With a system name "Office" and a model "X100" the text is "Office (X100)"; without a
        // system name it is just "X100".
        const std::string info =
            printer.info.empty() ? printer.makeAndModel : printer.info + " (" + printer.makeAndModel + ")";
        // PAPPL's callback answers true to end the listing, and that true is passed on. False at
        // the end means that no printer was chosen.
        if (cb(info.c_str(), printer.deviceURI.c_str(), printer.deviceId.c_str(), data)) return true;
    }
    return false;
}

}  // namespace DeviceDiscovery
