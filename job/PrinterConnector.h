#ifndef VQIP_PRINTER_CONNECTOR_H
#define VQIP_PRINTER_CONNECTOR_H

#include <chrono>
#include <functional>
#include <string>

#include "foundation/Status.h"
#include "job/ConnectedPrinter.h"
#include "job/JobListener.h"

// What one try to reach the printer gave: the printer with its connection
// open; a cause worth trying again for (the printer refused the connection
// because it is busy, or did not answer at all); or a final failure, such as a
// printer at that address that is not the queue's printer.
// How long the agent at an address may take to answer in one try: the full
// SNMP retries, or one exchange of about a second (an address where the
// printer is probably no longer, so that a moved printer's jobs do not each
// wait there for the full timeout).
enum class IdentityCheck { Full, Short };

struct ReachOutcome {
    enum class Kind { Connected, Busy, NotResponding, Final };

    static ReachOutcome connected(ConnectedPrinter printer);
    static ReachOutcome busy(int systemError);
    static ReachOutcome notResponding(int systemError,
                                      const std::string& sentence = "The printer is not responding");
    // `sentence` says what went wrong, for the job's final line; `why` what
    // kind of failure it is.
    static ReachOutcome final(const std::string& sentence, int systemError = 0,
                              VQ::SNMP_Printing::Status::Kind why = VQ::SNMP_Printing::Status::Kind::failed);

    // The try's failure as a Status (success when connected).
    VQ::SNMP_Printing::Status status() const;

    Kind kind = Kind::Final;
    ConnectedPrinter printer;
    std::string sentence;
    int systemError = 0;
    // The printer's agent answered there as the queue's printer (only its
    // print port did not): it has not moved.
    bool identified = false;
    // A final failure's kind.
    VQ::SNMP_Printing::Status::Kind finalKind = VQ::SNMP_Printing::Status::Kind::failed;
};

// Reaches the printer the way CUPS's network backends do: a busy or silent
// printer does not fail the job (the queue would stop) but is tried again,
// after 5, 10, 15, 20, 25, 30, 30, ... seconds while it refuses (busy) and
// 5, 10, 20, 30, 30, ... while it does not answer, until it is reached, the job is
// cancelled or the connect time limit has passed. It tells the job's
// listener the reasons "connecting-to-device" while it looks and
// "offline-report" while the printer does not answer at all, and `retrying`
// once per failed try. The clock and the wait are handed in, so the schedule
// can be tested without sleeping.
//     PrinterConnector connector(reach, settings.connectLimit, steadyNow, waitUnlessCancelled, listener);
//     ConnectedPrinter printer = connector.connect();
class PrinterConnector {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // Waits the given time; false when the job was cancelled meanwhile.
    using Wait = std::function<bool(std::chrono::steady_clock::duration)>;
    // One try: finding the printer and opening its print connection.
    using Reach = std::function<ReachOutcome()>;

    PrinterConnector(Reach reach, std::chrono::seconds limit, Clock clock, Wait wait, JobListener& listener);

    // The connected printer. Raises a JobFailure with the outcome's sentence
    // on a final failure or a cancelled job; when the limit has passed, a
    // ThreadSafeException with the last try's system error (a JobFailure
    // with its sentence when it has none).
    ConnectedPrinter connect();

    // The wait after `failedTries` failed tries (1 or more), the last of
    // which found the printer busy (it refused) or silent.
    static std::chrono::seconds retryDelay(int failedTries, bool busy);

private:
    void setOffline(bool offline);

    Reach reach_;
    std::chrono::seconds limit_;
    Clock clock_;
    Wait wait_;
    JobListener& listener_;
    bool offline_ = false;
};

#endif
