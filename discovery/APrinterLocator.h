#ifndef VQ_A_PRINTER_LOCATOR_H
#define VQ_A_PRINTER_LOCATOR_H

#include <chrono>
#include <optional>
#include <string>

#include "discovery/ASLPPrinterBrowser.h"
#include "discovery/FoundPrinter.h"

// Finds one printer by its parameter string (interface index and MAC
// address) on every local network, with discovery's own browser and
// handlers: SLP requests from each interface, identity questions to every
// host that answers, many at once. It ends as soon as that printer is
// identified, or after about three seconds. Only that parameter string and
// model count (letter case aside, as at the URI's own address): a printer of
// the same model elsewhere is never taken instead, nor a device that claims
// the parameter string under another model.
// Every question is asked with the SNMP settings given; refusals of the
// SNMPv3 credentials go to the listener, when there is one.
//     APrinterLocator locator(settings.snmp);
//     if (std::optional<FoundPrinter> p = locator.locate("2:72.35.b7.b6.3b.43", "Writer 9000")) use p->address;
class APrinterLocator {
public:
    // Requests go out this long; the handlers' stop grace (at most a second)
    // follows, so that a search that finds nothing ends within about 3 s.
    static constexpr std::chrono::milliseconds kAskFor{2000};

    // The system's interface list; `listener` must outlive the locator.
    explicit APrinterLocator(const VQ::SNMP_Printing::SnmpSettings& settings, DiscoveryListener* listener = nullptr);
    APrinterLocator(const VQ::SNMP_Printing::SnmpSettings& settings, ASLPPrinterBrowser::InterfaceLister listInterfaces,
                    std::chrono::milliseconds askFor = kAskFor, DiscoveryListener* listener = nullptr);

    // Nothing when the printer was not identified in time, or the search
    // could not run (no interface). An empty model takes any.
    std::optional<FoundPrinter> locate(const std::string& parameters, const std::string& model = std::string()) const;

private:
    VQ::SNMP_Printing::SnmpSettings settings_;
    DiscoveryListener* listener_;
    ASLPPrinterBrowser::InterfaceLister listInterfaces_;
    std::chrono::milliseconds askFor_;
};

#endif
