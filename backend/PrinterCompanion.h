#ifndef VQIP_PRINTER_COMPANION_H
#define VQIP_PRINTER_COMPANION_H

#include <functional>
#include <memory>
#include <string>

#include "status/PrinterStatusMonitor.h"
#include "printer/SnmpTcpPrinter.h"
#include "job/JobCompanion.h"
#include "backend/SideChannel.h"

// What runs beside a job on a network printer: the state and supplies
// reports (PrinterStatusMonitor) and, when the scheduler gave the backend a
// side channel, the answers to its filters. Each has SNMP access of its own,
// with the printer's community and interface, so neither touches the data path.
//     const bool sideChannel = SideChannel::isPresent();   // before any open
//     PrinterCompanion companion(printer, drain, sideChannel, backChannel.present(), stderr);
class PrinterCompanion : public JobCompanion {
public:
    PrinterCompanion(VQ::SNMP_Printing::SnmpTcpPrinter& printer, std::function<bool()> drain,
                     bool sideChannel, bool backChannel, std::FILE* messages);
    // Stops both; keeps errno, which the job's final message may still need.
    ~PrinterCompanion() override;

    // The printer stopped taking data: it is asked at once why.
    void printerStalled() override;
    // The status monitor's questions show whether the agent answers.
    std::optional<std::chrono::steady_clock::duration> agentSilence() override;

private:
    std::string deviceId();
    bool snmp(const std::string& oid, bool next, std::string& foundOid, std::string& value);

    VQ::SNMP_Printing::SnmpTcpPrinter& printer_;
    const std::unique_ptr<VQ::SNMP_Printing::SnmpSupport> filterSnmp_;
    std::string deviceId_;
    VQ::SNMP_Printing::PrinterStatusMonitor monitor_;
    std::unique_ptr<SideChannel> channel_;
};

#endif
