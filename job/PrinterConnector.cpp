/*
 * Repeats one try to reach the printer, supplied as a callable, until it yields a connection, a
 * final failure, a cancelled wait or an expired limit. Each try comes back as a ReachOutcome, and
 * connect() acts on its kind: it returns the printer, raises, or takes a pause from retryDelay()
 * and tries again. Meanwhile the listener hears of the reasons and retries, and setOffline()
 * passes on only changes of the offline state.
 */
#include "job/PrinterConnector.h"

#include <algorithm>
#include <string>
#include <utility>

#include "foundation/ThreadSafeException.h"
#include "job/JobFailure.h"

using VQ::SNMP_Printing::Status;
using VQ::SNMP_Printing::ThreadSafeException;

namespace {
// Between tries of a printer that does not answer (each try may cost an SNMP
// exchange and a connect limit): CUPS's own network backends' schedule.
const int kSilentRetryDelays[] = {5, 10, 20, 30};
// A refusal costs nothing and the printer is free the moment it ends its
// other job: 5 s more for each try, at most 30 s.
const int kBusyRetryStep = 5;
const int kLongestRetryDelay = 30;
const char kConnecting[] = "connecting-to-device";
const char kOffline[] = "offline-report";
}  // namespace

ReachOutcome ReachOutcome::connected(ConnectedPrinter printer) {
    ReachOutcome outcome;
    outcome.kind = Kind::Connected;
    outcome.printer = std::move(printer);
    return outcome;
}

ReachOutcome ReachOutcome::busy(int systemError) {
    ReachOutcome outcome;
    outcome.kind = Kind::Busy;
    outcome.sentence = "The printer is busy";
    outcome.systemError = systemError;
    return outcome;
}

ReachOutcome ReachOutcome::notResponding(int systemError, const std::string& sentence) {
    ReachOutcome outcome;
    outcome.kind = Kind::NotResponding;
    outcome.sentence = sentence;
    outcome.systemError = systemError;
    return outcome;
}

ReachOutcome ReachOutcome::final(const std::string& sentence, int systemError, Status::Kind why) {
    ReachOutcome outcome;
    outcome.kind = Kind::Final;
    outcome.sentence = sentence;
    outcome.systemError = systemError;
    outcome.finalKind = why;
    return outcome;
}

// Final leaves the switch by break, so the last line builds its Status from finalKind, which the
// code that made the outcome chose; the other kinds have a fixed Status kind.
Status ReachOutcome::status() const {
    switch (kind) {
        case Kind::Connected: return Status();
        case Kind::Busy: return Status::failure(Status::Kind::busy, sentence, systemError);
        case Kind::NotResponding: return Status::failure(Status::Kind::notResponding, sentence, systemError);
        case Kind::Final: break;
    }
    return Status::failure(finalKind, sentence, systemError);
}

PrinterConnector::PrinterConnector(Reach reach, std::chrono::seconds limit, Clock clock, Wait wait,
                                   JobListener& listener)
    : reach_(std::move(reach)), limit_(limit), clock_(std::move(clock)), wait_(std::move(wait)), listener_(listener) {}

// After 3 tries a busy printer gets 3 * 5 = 15 s; after 7 the product is 35 and the cap makes it
// 30. For a silent one the count is an index into the table, held at the last entry: 5 tries give
// min(4, 3), so 30 s. Counts below 1 are taken as 1, which keeps the index from going negative.
std::chrono::seconds PrinterConnector::retryDelay(int failedTries, bool busy) {
    const int tries = std::max(failedTries, 1);
    if (busy) return std::chrono::seconds(std::min(tries * kBusyRetryStep, kLongestRetryDelay));
    constexpr int last = static_cast<int>(sizeof kSilentRetryDelays / sizeof kSilentRetryDelays[0]) - 1;
    return std::chrono::seconds(kSilentRetryDelays[std::min(tries - 1, last)]);
}

void PrinterConnector::setOffline(bool offline) {
    if (offline == offline_) return;
    offline_ = offline;
    if (offline) {
        listener_.reasonsSet({kOffline});
    } else {
        listener_.reasonsCleared({kOffline});
    }
}

ConnectedPrinter PrinterConnector::connect() {
    listener_.reasonsSet({kConnecting});
    const auto deadline = clock_() + limit_;
    // Whatever ends the search, the scheduler no longer shows it.
    auto leave = [this] {
        setOffline(false);
        listener_.reasonsCleared({kConnecting});
    };
    for (int failedTries = 1;; ++failedTries) {
        ReachOutcome outcome = reach_();
        if (outcome.kind == ReachOutcome::Kind::Connected) {
            leave();
            return std::move(outcome.printer);
        }
        if (outcome.kind == ReachOutcome::Kind::Final) {
            leave();
            throw JobFailure(outcome.status());
        }
        const bool busy = outcome.kind == ReachOutcome::Kind::Busy;
        // A refusal is an answer, so a busy try clears the offline report that an earlier silent
        // one set.
        setOffline(!busy);
        // The limit is checked after the try, so a limit of 0 still makes one.
        const auto left = deadline - clock_();
        if (left <= left.zero()) {
            leave();
            // The last try's system error is the cause; without one, its sentence.
            if (outcome.systemError == 0) throw JobFailure(outcome.status());
            throw ThreadSafeException(outcome.sentence + " and the connect time limit has passed",
                                      outcome.systemError);
        }
        // The last pause is cut to the time left: with 2 s left, 10 s becomes 2 and one more try
        // follows. Rounding up keeps 0.3 s from becoming a zero wait, which would repeat tries
        // without a pause.
        const std::chrono::seconds delay =
            std::min(retryDelay(failedTries, busy), std::chrono::ceil<std::chrono::seconds>(left));
        listener_.retrying(outcome.status(), delay);
        if (!wait_(delay)) {
            leave();
            throw JobFailure(Status::failure(Status::Kind::cancelled,
                                             "The job was cancelled before the printer could be reached"));
        }
    }
}
