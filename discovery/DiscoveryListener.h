#ifndef VQ_DISCOVERY_LISTENER_H
#define VQ_DISCOVERY_LISTENER_H

#include <string>

#include "foundation/Status.h"
#include "discovery/FoundPrinter.h"

// One supported printer a discovery run found, as a program lists it: the
// CUPS backend writes it as a device line, a printer application offers it
// as a device. Texts are UTF-8; the device URI is percent-encoded.
struct DiscoveredPrinter {
    std::string address;       // "10.77.0.10"
    std::string deviceURI;     // "vqip://10.77.0.10/?..."
    std::string makeAndModel;  // the model before its first "(": "Writer 9000"
    std::string info;          // sysName, may be empty
    std::string deviceId;      // the IEEE 1284 device ID
    std::string location;      // sysLocation, may be empty
    FoundPrinter found;        // everything the agent said
};

// What a discovery run (ASLPPrinterBrowser and its handlers) tells, handed
// to the program that runs it. Called from the handlers' threads (one per
// interface) at once: an implementation guards what it shares, and neither
// blocks for long nor raises.
class DiscoveryListener {
public:
    virtual ~DiscoveryListener() = default;

    // A printer of a supported model (SupportedPrinterSink).
    virtual void printerFound(const DiscoveredPrinter& printer) { (void)printer; }
    // The host at `address` refused the SNMPv3 credentials (told once per
    // host and run); `why` is a credentialsRefused Status with its sentence.
    virtual void refused(const std::string& address, const VQ::SNMP_Printing::Status& why) {
        (void)address;
        (void)why;
    }
};

#endif
