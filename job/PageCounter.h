#ifndef VQIP_PAGE_COUNTER_H
#define VQIP_PAGE_COUNTER_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "job/JobListener.h"
#include "snmp/SnmpVariable.h"

// Bills a job's pages. A printer whose agent answers its page counter
// (prtMarkerLifeCount) when it is reached is billed once, at the end, with
// the counter's growth (JobListener::pagesPrinted; nothing when it did not
// grow); one without it is told copyStarted as each copy starts. Before the
// last reading the job waits, at most the finish limit, while the printer
// says it is printing or warming up (hrPrinterStatus) and its counter still
// moves, with the reason "cups-waiting-for-job-completed" set meanwhile.
//
// The agent's values are not trusted: only an INTEGER or Counter of at most
// 2^32-1 is a count. A growth that cannot be a job's (the counter went
// backwards, as after a reset or a swapped controller, or jumped by more than
// kMostPages) and a counter that no longer answers at the end bill one page
// per copy, as a printer without the counter would have been billed.
//     PageCounter pages(listener, settings);
//     pages.reached(askAgent);   // before the first byte is sent
//     pages.copyStarted();       // as each copy starts
//     pages.finished(cancelled); // once the printer has taken everything
class PageCounter {
public:
    // One variable of the printer's agent; nullopt when it did not answer.
    using Ask = std::function<std::optional<VQ::SNMP_Printing::SnmpVariable>(const std::string& oid)>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // Waits `delay`; false when the job was cancelled meanwhile.
    using Wait = std::function<bool(std::chrono::steady_clock::duration delay)>;

    static constexpr const char* kLifeCountOid = "1.3.6.1.2.1.43.10.2.1.4.1.1";
    static constexpr const char* kPrinterStatusOid = "1.3.6.1.2.1.25.3.5.1.1.1";
    // More pages than any one job prints; a larger growth is not the job's.
    static constexpr uint64_t kMostPages = 1000000;

    struct Settings {
        std::chrono::steady_clock::duration finishLimit = std::chrono::seconds(60);
        // Between two looks at a printer that is still printing.
        std::chrono::steady_clock::duration step = std::chrono::seconds(1);
        // A printer that says it prints but whose counter has not moved for
        // this long is not printing this job any more.
        std::chrono::steady_clock::duration stillLimit = std::chrono::seconds(10);
        Clock clock = [] { return std::chrono::steady_clock::now(); };
        Wait wait;  // empty: sleeps
    };

    PageCounter(JobListener& listener, Settings settings);

    // The printer has been reached: reads the counter's first value. An
    // empty `ask` is a printer without an agent.
    void reached(Ask ask);
    // Whether the job is billed from the counter.
    bool counts() const { return start_.has_value(); }
    void copyStarted();
    // The printer has taken the whole job: waits for it to finish, then bills.
    void finished();
    // The job failed after it started: bills the copies started, as a
    // printer without the counter would have been.
    void failed();

    // The count in an agent's answer, or nullopt when it is none.
    static std::optional<uint64_t> countIn(const std::optional<VQ::SNMP_Printing::SnmpVariable>& answer);

private:
    std::optional<uint64_t> readCount();
    // hrPrinterStatus is printing (4) or warmup (5); `printing` tells which.
    bool busy(bool& printing);
    void billCopies();

    JobListener& listener_;
    Settings settings_;
    Ask ask_;
    std::optional<uint64_t> start_;
    uint64_t copies_ = 0;
    bool billed_ = false;
};

#endif
