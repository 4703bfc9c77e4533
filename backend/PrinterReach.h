#ifndef VQIP_PRINTER_REACH_H
#define VQIP_PRINTER_REACH_H

#include <chrono>
#include <functional>
#include <string>
#include <utility>

#include "net/TCPConnection.h"

#include "job/PrinterConnector.h"
#include "job/PrinterSettings.h"
#include "snmp/SnmpSettings.h"

// One try to reach the queue's printer: through the first local interface
// from which the printer at the URI's address reports the URI's parameters
// and model (any interface, without asking, when the URI has no parameters), open the print
// connection and make it notice a printer that goes away. The outcome says
// why a try failed, so that only a busy or silent printer is tried again.
// Every SNMP exchange of a try (the short check, the identity check, the
// page counter's and the companion's sessions) uses the printer's SNMP
// settings.
//     const PrinterReach reach = PrinterReach::fromURI(uri, settings);
//     bool otherPrinter = false;
//     ReachOutcome outcome = reach.at(reach.address(), PrinterReach::Check::Full, otherPrinter);
class PrinterReach {
public:
    // Raises a ThreadSafeException "Parsing URI dict Error" when the text is
    // not a device URI at all.
    static PrinterReach fromURI(const std::string& uri, const PrinterSettings& settings);

    PrinterReach(std::string address, std::string model, std::string params,
                 std::chrono::seconds responseLimit, VQ::SNMP_Printing::SnmpSettings snmp);

    using Check = IdentityCheck;

    // One try at `address`, checked against the URI's parameters and model
    // the same way; `otherPrinter` tells whether an agent there answered with
    // other parameters or another model (a printer that moved can leave its
    // address to another). Nothing is sent to port 9100 of such a device.
    ReachOutcome at(const std::string& address, Check check, bool& otherPrinter) const;

    // Where what a reached printer sends back goes; without it, it is dropped.
    void sendRepliesTo(VQ::SNMP_Printing::TCPConnection::Received sink) { replies_ = std::move(sink); }

    // A connect under way ends at once when `cancelled` says true; the try
    // then fails finally, as a cancelled job does.
    void stopWhen(std::function<bool()> cancelled) { cancelled_ = std::move(cancelled); }

    const std::string& address() const { return address_; }
    const std::string& model() const { return model_; }
    const std::string& params() const { return params_; }

private:
    std::string address_;
    std::string model_;
    std::string params_;
    std::chrono::seconds responseLimit_;
    VQ::SNMP_Printing::SnmpSettings snmp_;
    VQ::SNMP_Printing::TCPConnection::Received replies_;
    std::function<bool()> cancelled_;
};

#endif
