#ifndef VQ_PRINTER_STATUS_MONITOR_H
#define VQ_PRINTER_STATUS_MONITOR_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/PeriodicWorker.h"
#include "status/PrinterMibStatus.h"
#include "status/StatusListener.h"
#include "snmp/SnmpSupport.h"

namespace VQ {
namespace SNMP_Printing {

// Watches a printer's state and supplies while a job prints and tells its
// listener what changed: the reasons set and cleared for
// hrPrinterDetectedErrorState and for supplies running low, and the supplies
// of prtMarkerSuppliesTable when their marker attributes change. The table is walked row
// by row with GET-NEXT; its end is the end of the description column or of
// the agent's view. It asks at start, every `interval`, and at once when
// told the printer stopped taking data. It runs on a thread of its own with
// SNMP access of its own, so a slow or silent agent never holds up the data
// path; a failed exchange only skips that round. A printer without the tables
// costs one exchange a round and is reported nothing.
//     PrinterStatusMonitor monitor(std::move(snmp), "10.0.0.7", 161, listener);
//     monitor.start();
//     ... monitor.printerStoppedTakingData(); ...
//     monitor.stop();  // also in the destructor
class PrinterStatusMonitor {
public:
    static constexpr std::chrono::milliseconds kDefaultInterval{5000};
    // CUPS keeps at most this many supplies per printer.
    static constexpr std::size_t kMaxSupplies = 32;

    PrinterStatusMonitor(std::unique_ptr<SnmpSupport> snmp, const std::string& host, int32_t port,
                         StatusListener& listener, std::chrono::milliseconds interval = kDefaultInterval);
    ~PrinterStatusMonitor();
    PrinterStatusMonitor(const PrinterStatusMonitor&) = delete;
    PrinterStatusMonitor& operator=(const PrinterStatusMonitor&) = delete;

    // How long a first round still under way may go on after stop: a short
    // job still reports what a quick agent says, a slow one cannot hold the
    // job's end.
    static constexpr std::chrono::milliseconds kFirstRoundGrace{250};

    void start();
    // Ends the thread once its current exchange is over (at most one SNMP
    // timeout): no further question is asked, except by a first round within
    // kFirstRoundGrace of the stop. What was reported stays.
    void stop();
    // Asks again now, without waiting for the interval.
    void printerStoppedTakingData();
    // The reasons last reported.
    std::set<std::string> currentReasons() const;
    // When the agent last answered one of the monitor's questions; none
    // before its first answer. Safe from any thread.
    std::optional<std::chrono::steady_clock::time_point> lastAnswer() const;
    // Before start: the reasons the scheduler still shows from an earlier job
    // (PRINTER_STATE_REASONS). Those the Printer MIB stands for count as
    // reported, so the first answer clears them when they no longer hold.
    void assumeShown(const std::set<std::string>& reasons);
    // One round in the caller's thread: ask, then tell what changed.
    void checkOnce();

private:
    // One round on the worker's thread; a failure is told, never passed on.
    void checkRound();
    bool stopping() const;
    // GET-NEXT of each OID not yet `ended`, in one exchange. An SNMPv1 agent
    // answers noSuchName for the whole request when one OID has nothing after
    // it in its view: that one is marked ended and the rest asked again.
    // Ended OIDs come back not existing, as SNMPv2c's endOfMibView does.
    std::vector<SnmpVariable> askNext(const std::vector<std::string>& oids, std::vector<bool>& ended);
    // One exchange; notes the time of its answer.
    std::vector<SnmpVariable> ask(const std::vector<std::string>& oids, bool next);
    bool readSupplies(std::vector<PrinterMibStatus::Supply>& supplies);
    // The agent's prtLocalizationCharacterSet (0 when it gives none), asked
    // once and only when a name needs it.
    int characterSet(const std::string& device);
    void readColorants(const std::string& device, std::vector<PrinterMibStatus::Supply>& supplies,
                       const std::vector<int>& colorantIndexes);
    // `found` holds the reasons that hold now among those the round could
    // tell (`decided`); reasons it could not tell stay as reported.
    void report(const std::set<std::string>& decided, const std::set<std::string>& found,
                const std::vector<PrinterMibStatus::Supply>& supplies);

    const std::unique_ptr<SnmpSupport> snmp_;
    const std::string host_;
    const int32_t port_;
    StatusListener& listener_;
    const std::chrono::milliseconds interval_;

    mutable std::mutex mutex_;
    bool stopRequested_ = false;
    std::chrono::steady_clock::time_point stopAt_;
    std::atomic<int> roundsDone_{0};
    // steady_clock ticks of the last answer; 0 before the first.
    std::atomic<std::chrono::steady_clock::rep> lastAnswer_{0};
    std::set<std::string> reported_;
    std::string reportedAttributes_;
    std::unique_ptr<PeriodicWorker> worker_;
    // Colorant values by OID ("" when the printer has none): they do not change.
    std::map<std::string, std::string> colorants_;
    int characterSet_ = -1;  // not asked yet
};

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
