#ifndef VQIP_PRINTER_REACH_H
#define VQIP_PRINTER_REACH_H

#include <chrono>
#include <functional>
#include <string>

#include "backend/PrinterConnector.h"

// One try to reach the queue's printer: through the first local interface
// from which the printer at the URI's address reports the URI's parameters
// (any interface, without asking, when the URI has none), open the print
// connection and make it notice a printer that goes away. The outcome says
// why a try failed, so that only a busy or silent printer is tried again.
//     const PrinterReach reach = PrinterReach::fromURI(uri);
//     bool otherPrinter = false;
//     ReachOutcome outcome = reach.at(reach.address(), otherPrinter);
class PrinterReach {
public:
    // Raises a ThreadSafeException "Parsing URI dict Error" when the text is
    // not a device URI at all.
    static PrinterReach fromURI(const std::string& uri);

    PrinterReach(std::string address, std::string model, std::string params,
                 std::chrono::seconds responseLimit);

    // One try at `address`, checked against the URI's parameters the same
    // way; `otherPrinter` tells whether an agent there answered with other
    // parameters (a printer that moved can leave its address to another).
    ReachOutcome at(const std::string& address, bool& otherPrinter) const;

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
    std::function<bool()> cancelled_;
};

#endif
