#ifndef VQIP_SCHEDULER_LISTENERS_H
#define VQIP_SCHEDULER_LISTENERS_H

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "discovery/DiscoveryListener.h"
#include "job/JobListener.h"
#include "status/StatusListener.h"

// The CUPS backend's listeners: what the libraries tell, written as the
// scheduler's lines through the one writer (SchedulerLines) on `messages`
// (standard error), and discovery's printers as device lines on standard
// output. The texts are the backend's own; a printer's text reaches them
// only as a value inside a line.

// "STATE: +a,b" for reasons set, "STATE: -c" for reasons cleared, and
// "ATTR: marker-..." (PrinterMibStatus::markerAttributes) for the supplies.
class StateLines : public VQ::SNMP_Printing::StatusListener {
public:
    explicit StateLines(std::FILE* messages);

    void reasonsSet(const std::set<std::string>& reasons) override;
    void reasonsCleared(const std::set<std::string>& reasons) override;
    void suppliesChanged(const std::vector<VQ::SNMP_Printing::PrinterMibStatus::Supply>& supplies) override;

private:
    std::FILE* messages_;
};

// A job's lines: the state lines, "INFO: Sending print file, N bytes...",
// "INFO: The printer is not accepting data..." and "...accepting data
// again", "INFO: <cause>; will retry in N seconds...", "PAGE: 1 1" and
// "PAGE: total N", "INFO: The printer has moved to A" with "WARNING: The
// printer's device URI is now U; update the queue with lpadmin -v", the
// messages with their level's prefix, and "ERROR: Unable to send print file
// to printer: <cause>" for the failure.
//     JobLines lines(stderr);
//     PrintJob job(connect, input, lines, options);
class JobLines : public JobListener {
public:
    explicit JobLines(std::FILE* messages);

    void reasonsSet(const std::set<std::string>& reasons) override { state_.reasonsSet(reasons); }
    void reasonsCleared(const std::set<std::string>& reasons) override { state_.reasonsCleared(reasons); }
    void suppliesChanged(const std::vector<VQ::SNMP_Printing::PrinterMibStatus::Supply>& supplies) override {
        state_.suppliesChanged(supplies);
    }
    void progress(uint64_t copyBytes) override;
    void printerStalled() override;
    void printerResumed(std::optional<uint64_t> copyBytes) override;
    void retrying(const VQ::SNMP_Printing::Status& cause, std::chrono::seconds delay) override;
    void copyStarted() override;
    void pagesPrinted(uint64_t pages) override;
    void printerMoved(const std::string& address, const std::string& deviceURI) override;
    void message(Level level, const std::string& text) override;
    void jobFailed(const VQ::SNMP_Printing::Status& cause) override;

private:
    std::FILE* messages_;
    StateLines state_;
};

// Discovery's lines: a device line on `devices` for each printer found, and
// "ERROR: <address>: <why>" on `messages` for each refusal.
class DiscoveryLines : public DiscoveryListener {
public:
    DiscoveryLines(std::FILE* devices, std::FILE* messages);

    void printerFound(const DiscoveredPrinter& printer) override;
    void refused(const std::string& address, const VQ::SNMP_Printing::Status& why) override;

private:
    std::FILE* devices_;
    std::FILE* messages_;
};

#endif
