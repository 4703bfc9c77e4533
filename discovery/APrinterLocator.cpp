#include "discovery/APrinterLocator.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "foundation/FailureLog.h"
#include "foundation/ignorecase_traits.h"

using VQ::SNMP_Printing::FailureLog;

namespace {

// What the handlers of every interface report to, from their own threads.
class Search {
public:
    Search(std::string wanted, std::string model) : wanted_(std::move(wanted)), model_(std::move(model)) {}

    // False once the printer is known: the reporting handler ends at once.
    bool offer(const FoundPrinter& printer) {
        using VQ::SNMP_Printing::ignorecase_string;
        std::lock_guard<std::mutex> lock(mutex_);
        if (found_) return false;
        if (ignorecase_string(printer.parameters.c_str()) != wanted_.c_str()) return true;
        // A device that claims the parameter string under another model is not the printer.
        if (!model_.empty() && ignorecase_string(printer.model.c_str()) != model_.c_str()) return true;
        found_ = printer;
        changed_.notify_all();
        return false;
    }

    std::optional<FoundPrinter> waitUntil(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_until(lock, deadline, [this] { return found_.has_value(); });
        return found_;
    }

private:
    const std::string wanted_;
    const std::string model_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<FoundPrinter> found_;
};

}  // namespace

APrinterLocator::APrinterLocator(const VQ::SNMP_Printing::SnmpSettings& settings, DiscoveryListener* listener)
    : APrinterLocator(settings, &VQ::SNMP_Printing::CopyIPAddressListSCF, kAskFor, listener) {}

APrinterLocator::APrinterLocator(const VQ::SNMP_Printing::SnmpSettings& settings,
                                 ASLPPrinterBrowser::InterfaceLister listInterfaces, std::chrono::milliseconds askFor,
                                 DiscoveryListener* listener)
    : settings_(settings), listener_(listener), listInterfaces_(std::move(listInterfaces)), askFor_(askFor) {}

std::optional<FoundPrinter> APrinterLocator::locate(const std::string& parameters, const std::string& model) const {
    if (parameters.empty()) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + askFor_;
    const auto search = std::make_shared<Search>(parameters, model);
    try {
        // Every model is asked about: only the parameter string and model decide.
        ASLPPrinterBrowser browser(
            settings_, listInterfaces_, [] { return std::make_shared<const std::set<std::string>>(); },
            [search](std::shared_ptr<const std::set<std::string>>) -> PrinterFoundCallback {
                return [search](const FoundPrinter& printer) { return search->offer(printer); };
            },
            listener_);
        browser.start();
        if (browser.handlerCount() == 0) return std::nullopt;
        search->waitUntil(deadline);
        browser.stop();
        // One identified during the handlers' last second counts too.
        return search->waitUntil(std::chrono::steady_clock::now());
    } catch (const std::exception&) {
        // A search that cannot run finds nothing; the job tries again later.
        FailureLog::dropped("The search for the printer cannot run");
        return std::nullopt;
    }
}
