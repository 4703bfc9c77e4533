#ifndef VQIP_PRINTER_JOB_LISTENER_H
#define VQIP_PRINTER_JOB_LISTENER_H

#include <pappl/pappl.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <mutex>
#include <set>
#include <string>

#include "job/JobListener.h"

// What one job tells, shown on its PAPPL job and printer: the job's state
// message ("The printer is busy; will retry in 5 seconds", as the backend
// says it), the printer's state reasons in PAPPL's bits (a reason PAPPL has
// no bit for sets `other` and is named in the job's message), the printer's
// supplies, and job-impressions-completed from the printer's page counter.
// Called from the job's threads and the printer's watch; PAPPL's setters
// take their own locks.
//     PrinterJobListener listener(job, printer, [&](address) { ... });
class PrinterJobListener : public JobListener {
public:
    using Moved = std::function<void(const std::string& address)>;

    PrinterJobListener(pappl_job_t* job, pappl_printer_t* printer, Moved moved);

    void retrying(const VQ::SNMP_Printing::Status& cause, std::chrono::seconds delay) override;
    void printerStalled() override;
    void printerResumed(std::optional<uint64_t> copyBytes) override;
    void pagesPrinted(uint64_t pages) override;
    void printerMoved(const std::string& address, const std::string& deviceURI) override;
    void message(Level level, const std::string& text) override;
    void jobFailed(const VQ::SNMP_Printing::Status& cause) override;
    void reasonsSet(const std::set<std::string>& reasons) override;
    void reasonsCleared(const std::set<std::string>& reasons) override;
    void suppliesChanged(const std::vector<VQ::SNMP_Printing::PrinterMibStatus::Supply>& supplies) override;

    // The sentence a failed job shows: the printer named with a system's bare words.
    static std::string sentenceFor(const VQ::SNMP_Printing::Status& cause);

    // The job's message as last set.
    std::string lastMessage() const;

private:
    // Sets the job's message: `text`, then the reasons PAPPL cannot show.
    void show(const std::string& text);
    void applyReasons();

    pappl_job_t* const job_;
    pappl_printer_t* const printer_;
    const Moved moved_;
    mutable std::mutex lock_;
    std::set<std::string> reasons_;
    std::string text_;
    std::string shown_;
};

#endif
