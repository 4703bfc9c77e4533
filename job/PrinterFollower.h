#ifndef VQIP_PRINTER_FOLLOWER_H
#define VQIP_PRINTER_FOLLOWER_H

#include <functional>
#include <optional>
#include <string>

#include "job/JobListener.h"
#include "job/PrinterConnector.h"
#include "cache/AMovedPrinters.h"

// One try to reach a queue's printer that may have moved to another address
// (DHCP after a power cut, a new router). The URI's parameter string (the
// printer's interface index and MAC address) and its model name the printer,
// so the follower tries, in this order: the URI's own address, the address
// where the printer was last found when it had moved (the state file), and,
// when the printer is at neither (no answer, or another device answering
// there), a search of the local networks for a device reporting that
// parameter string and model. The URI's address goes first so that no device
// that once answered for the printer can keep its jobs: while an address is
// remembered the URI's is asked with one short exchange, and when the printer
// answers there the remembered address is forgotten; a remembered address
// where another device answers is forgotten at once. A printer reached away
// from the URI's address is remembered for the next job, and the job's
// listener is told where it went and which device URI the queue should have
// now (printerMoved).
// Not found is a printer not responding, which the connector tries again
// later (it may be switched off), searching again. A URI without parameters
// is only ever tried at its own address. What answers is trusted as far as
// SNMPv1 allows: anyone on the network can claim a parameter string and model.
//     PrinterConnector connector(PrinterFollower(address, model, params, tryAt, locate,
//                                                AMovedPrinters(settings.cache.movedPrintersFile()),
//                                                listener), ...);
class PrinterFollower {
public:
    // One try at an address; sets `otherPrinter` when an agent there
    // answered with other parameters or another model.
    using TryAt = std::function<ReachOutcome(const std::string& address, IdentityCheck check,
                                             bool& otherPrinter)>;
    // Where the search found the printer, and the model it reports.
    struct Located {
        std::string address;
        std::string model;
    };
    // The printer with the given parameter string and model (any case), if it is found.
    using Locate = std::function<std::optional<Located>(const std::string& parameters, const std::string& model)>;

    PrinterFollower(std::string address, std::string model, std::string params, TryAt tryAt,
                    Locate locate, AMovedPrinters moved, JobListener& listener);

    ReachOutcome operator()() const;

    // The sentence of a try that found another device at the URI's address
    // and the printer nowhere (one that found nobody there says the printer
    // is not responding, as when it is switched off).
    static const char* const kNotFound;

private:
    ReachOutcome search(const ReachOutcome& atOwnAddress, bool otherPrinterThere) const;
    void announceMove(const std::string& address, const std::string& model) const;

    std::string address_;
    std::string model_;
    std::string params_;
    TryAt tryAt_;
    Locate locate_;
    AMovedPrinters moved_;
    JobListener& listener_;
};

#endif
