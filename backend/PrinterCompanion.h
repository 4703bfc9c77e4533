#ifndef VQIP_PRINTER_COMPANION_H
#define VQIP_PRINTER_COMPANION_H

#include <functional>
#include <memory>
#include <string>

#include "status/PrinterStatusMonitor.h"
#include "job/ConnectedPrinter.h"
#include "job/JobCompanion.h"
#include "job/PrintJob.h"
#include "backend/SideChannel.h"

// What runs beside a job on a network printer: the state and supplies
// reports (PrinterStatusMonitor) and, when the scheduler gave the backend a
// side channel, the answers to its filters. Each has SNMP access of its own
// to the printer's agent, so neither touches the data path; the filters'
// drain and connection questions go to the job, and the monitor's reports
// to the listener (the job's own).
//     const bool sideChannel = SideChannel::isPresent();   // before any open
//     PrinterCompanion companion(connected.agent, job, sideChannel, backChannel.present(), job.listener());
class PrinterCompanion : public JobCompanion {
public:
    PrinterCompanion(const ConnectedPrinter::Agent& agent, PrintJob& job, bool sideChannel, bool backChannel,
                     VQ::SNMP_Printing::StatusListener& listener);
    // Stops both; keeps errno, which the job's final message may still need.
    ~PrinterCompanion() override;

    // The printer stopped taking data: it is asked at once why.
    void printerStalled() override;
    // The status monitor's questions show whether the agent answers.
    std::optional<std::chrono::steady_clock::duration> agentSilence() override;

private:
    std::string deviceId();
    bool snmp(const std::string& oid, bool next, std::string& foundOid, std::string& value);

    const ConnectedPrinter::Agent agent_;
    const std::unique_ptr<VQ::SNMP_Printing::SnmpSupport> filterSnmp_;
    std::string deviceId_;
    VQ::SNMP_Printing::PrinterStatusMonitor monitor_;
    std::unique_ptr<SideChannel> channel_;
};

#endif
