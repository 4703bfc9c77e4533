#ifndef VQIP_PRINTER_WATCH_H
#define VQIP_PRINTER_WATCH_H

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/PeriodicWorker.h"
#include "snmp/SnmpSettings.h"
#include "snmp/SnmpSupport.h"
#include "status/PrinterInputTable.h"
#include "status/PrinterStatusMonitor.h"
#include "status/StatusListener.h"

// What the application holds of one printer's state and supplies, kept
// current by the status library's monitor on a thread of its own: it asks
// every 5 seconds, once per round with no retry, so a silent agent costs
// its round's one timeout and no question ever waits behind another. PAPPL
// asks for the printer's state whenever a client or a web page wants it;
// those questions read what is held here and never wait on the network.
// While a job prints, its listener is told every change as it is made.
//     PrinterWatch watch("10.77.0.10", settings.snmp);
//     PrinterWatch::Snapshot now = watch.snapshot();
class PrinterWatch : public VQ::SNMP_Printing::StatusListener {
public:
    static constexpr std::chrono::milliseconds kInterval{5000};
    // Trays change when someone loads paper of another size: asked once a
    // minute, with the device ID.
    static constexpr std::chrono::seconds kTrayInterval{60};

    struct Snapshot {
        std::set<std::string> reasons;
        std::vector<VQ::SNMP_Printing::PrinterMibStatus::Supply> supplies;
        // Empty until the agent has answered the input table's question.
        std::optional<std::vector<VQ::SNMP_Printing::InputTray>> trays;
        // The printer's IEEE 1284 device ID as its agent gives it; empty until it has.
        std::string deviceId;
        // How many process colorants its Printer MIB lists (0: none); none
        // until the agent has answered. Asked with the trays until it has.
        std::optional<int> colorants;
    };

    PrinterWatch(const std::string& host, const VQ::SNMP_Printing::SnmpSettings& snmp);
    // Stops the monitor (at most one SNMP timeout).
    ~PrinterWatch() override;
    PrinterWatch(const PrinterWatch&) = delete;
    PrinterWatch& operator=(const PrinterWatch&) = delete;

    const std::string& host() const { return host_; }
    // The number of process colorants the agent at `host` lists
    // (status/PrinterColorants), asked once; none when it does not answer.
    static std::optional<int> colorantCount(VQ::SNMP_Printing::SnmpSupport& snmp, const std::string& host);
    Snapshot snapshot() const;
    // When the agent last answered; none before its first answer.
    std::optional<std::chrono::steady_clock::time_point> lastAnswer() const;
    // The printer stopped taking data: it is asked at once why.
    void askNow();
    // Who else hears each change (the running job's listener); null: nobody.
    // Returns once no call to the one before is under way.
    void forwardTo(VQ::SNMP_Printing::StatusListener* listener);

    void reasonsSet(const std::set<std::string>& reasons) override;
    void reasonsCleared(const std::set<std::string>& reasons) override;
    void suppliesChanged(const std::vector<VQ::SNMP_Printing::PrinterMibStatus::Supply>& supplies) override;

private:
    void readTrays();

    const std::string host_;
    std::unique_ptr<VQ::SNMP_Printing::SnmpSupport> traySnmp_;
    mutable std::mutex lock_;
    Snapshot held_;
    VQ::SNMP_Printing::StatusListener* forward_ = nullptr;
    // Made last, so what it tells finds the rest ready; stopped first.
    std::unique_ptr<VQ::SNMP_Printing::PrinterStatusMonitor> monitor_;
    std::unique_ptr<VQ::SNMP_Printing::PeriodicWorker> trays_;
};

#endif
