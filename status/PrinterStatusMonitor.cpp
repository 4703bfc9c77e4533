#include "status/PrinterStatusMonitor.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <cstdlib>
#include <utility>
#include <vector>

#include "foundation/FailureLog.h"
#include "foundation/ThreadSafeException.h"

namespace VQ {
namespace SNMP_Printing {
namespace {

using PrinterMibStatus::Supply;

// Column OIDs carry no trailing dot: indexBelow checks for the dot itself, and the index is
// appended with one.
const char kErrorStateColumn[] = "1.3.6.1.2.1.25.3.5.1.2";
const std::string kSuppliesEntry = "1.3.6.1.2.1.43.11.1.1";
const char kColorantValueColumn[] = "1.3.6.1.2.1.43.12.1.1.4";
const char kCurrentLocalizationColumn[] = "1.3.6.1.2.1.43.5.1.1.2";
const char kCharacterSetColumn[] = "1.3.6.1.2.1.43.7.1.1.4";
enum SupplyColumn {
    kColorantIndex = 3, kClass = 4, kType = 5, kDescription = 6, kUnit = 7, kMaxCapacity = 8, kLevel = 9
};
// Answers come back in the order asked, so a position here is also the position of that column in
// a row's answer. kDescriptionAt must remain the position of kDescription in this list.
const int kRowColumns[] = {kColorantIndex, kClass, kType, kDescription, kUnit, kMaxCapacity, kLevel};
const std::size_t kDescriptionAt = 3;

std::string column(int number) { return kSuppliesEntry + "." + std::to_string(number); }

// The index after `prefix` when `oid` lies below it, else empty.
std::string indexBelow(const std::string& prefix, const SnmpVariable& variable) {
    // At least a dot and one more character must follow the prefix, which also makes the character
    // access in the next test valid.
    if (!variable.exists || variable.oid.size() <= prefix.size() + 1) return std::string();
    // The dot keeps column 6 from matching an OID of column 60. Below column 6, an OID ending in
    // ".6.1.3" gives "1.3".
    if (variable.oid.compare(0, prefix.size(), prefix) != 0 || variable.oid[prefix.size()] != '.')
        return std::string();
    return variable.oid.substr(prefix.size() + 1);
}

// The whole text has to be a number: "-3" gives -3, while "12x" and empty text give `otherwise`.
int number(const std::string& text, int otherwise) {
    if (text.empty()) return otherwise;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    return *end == '\0' ? static_cast<int>(value) : otherwise;
}

// Names of plain ASCII bytes read the same in the character sets supplyName converts, so they
// spare the agent the localization questions.
bool needsCharacterSet(const std::vector<Supply>& supplies) {
    for (const Supply& supply : supplies)
        for (char c : supply.description)
            if (static_cast<unsigned char>(c) >= 0x80) return true;
    return false;
}

}  // namespace

PrinterStatusMonitor::PrinterStatusMonitor(std::unique_ptr<SnmpSupport> snmp,
                                           const std::string& host, int32_t port,
                                           StatusListener& listener, std::chrono::milliseconds interval)
    : snmp_(std::move(snmp)), host_(host), port_(port), listener_(listener), interval_(interval) {}

// Members are destroyed in reverse order, so the colorant cache would go before the worker that
// uses it. Stopping here joins the thread first.
PrinterStatusMonitor::~PrinterStatusMonitor() { stop(); }

void PrinterStatusMonitor::start() {
    std::lock_guard<std::mutex> guard(mutex_);
    // A second start does nothing, and neither does a start after stop.
    if (worker_ || stopRequested_) return;
    worker_ = std::make_unique<PeriodicWorker>(
        interval_, [this] { checkRound(); }, PeriodicWorker::Start::now);
}

void PrinterStatusMonitor::stop() {
    std::unique_ptr<PeriodicWorker> ending;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // The first stop sets the time; a later one, such as the destructor's, does not prolong
        // the first round's grace.
        if (!stopRequested_) stopAt_ = std::chrono::steady_clock::now();
        stopRequested_ = true;
        // Moving the worker out lets the lock go before the join, and leaves worker_ null so that
        // later calls find nothing to wake or end.
        ending = std::move(worker_);
    }
    // Joined unlocked: the round in progress needs the mutex to report.
    ending.reset();
}

void PrinterStatusMonitor::printerStoppedTakingData() {
    std::lock_guard<std::mutex> guard(mutex_);
    // Waking under the mutex keeps stop from taking the worker away in between.
    if (worker_) worker_->wake();
}

std::set<std::string> PrinterStatusMonitor::currentReasons() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return reported_;
}

void PrinterStatusMonitor::assumeShown(const std::set<std::string>& reasons) {
    // A reason no round can decide would never be cleared again by report, so it is not taken
    // over.
    const std::set<std::string> known = PrinterMibStatus::knownReasons();
    std::lock_guard<std::mutex> guard(mutex_);
    for (const std::string& reason : reasons)
        if (known.count(reason)) reported_.insert(reason);
}

std::optional<std::chrono::steady_clock::time_point> PrinterStatusMonitor::lastAnswer() const {
    const auto ticks = lastAnswer_.load();
    if (ticks == 0) return std::nullopt;
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ticks));
}

// The questions of a round all pass through here, which keeps lastAnswer_ current. Any exception
// other than an error status leaves the time as it was.
std::vector<SnmpVariable> PrinterStatusMonitor::ask(const std::vector<std::string>& oids, bool next) {
    try {
        std::vector<SnmpVariable> answer = snmp_->getVariables(oids, next, host_, port_);
        lastAnswer_ = std::chrono::steady_clock::now().time_since_epoch().count();
        return answer;
    } catch (const SnmpErrorStatusException&) {
        // An error status is an answer too: the agent is alive.
        lastAnswer_ = std::chrono::steady_clock::now().time_since_epoch().count();
        throw;
    }
}

// Takes the mutex, which is not recursive, so callers must not hold it.
bool PrinterStatusMonitor::stopping() const {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!stopRequested_) return false;
    // The first round is finished also when the job is, if it is quick: a short job still reports.
    return roundsDone_ > 0 || std::chrono::steady_clock::now() - stopAt_ >= kFirstRoundGrace;
}

void PrinterStatusMonitor::checkRound() {
    try {
        checkOnce();
    } catch (...) {
        // The reports only inform; a failure must never reach the job.
        FailureLog::dropped("The printer's state cannot be asked");
    }
}

void PrinterStatusMonitor::checkOnce() {
    struct RoundCount {
        std::atomic<int>& rounds;
        ~RoundCount() { ++rounds; }
    } counted{roundsDone_};
    std::vector<SnmpVariable> first;
    try {
        // One exchange shows whether the printer has either table at all.
        std::vector<bool> ended(2, false);
        first = askNext({kErrorStateColumn, column(kDescription)}, ended);
    } catch (const std::exception&) {
        return;  // No answer: what was reported stays until one comes.
    }
    std::set<std::string> found;
    std::set<std::string> decided;
    // The error state is bits in an OCTET STRING; anything else says nothing.
    if (!indexBelow(kErrorStateColumn, first[0]).empty() && first[0].octetString) {
        found = PrinterMibStatus::stateReasons(first[0].value);
        decided = PrinterMibStatus::errorStateReasons();
    }
    std::vector<Supply> supplies;
    bool suppliesRead = true;
    if (!indexBelow(column(kDescription), first[1]).empty()) {
        suppliesRead = readSupplies(supplies);
        const std::set<std::string> levels = PrinterMibStatus::supplyLevelReasons();
        if (suppliesRead) {
            const std::set<std::string> low = PrinterMibStatus::supplyReasons(supplies);
            found.insert(low.begin(), low.end());
            decided.insert(levels.begin(), levels.end());
        } else {
            // A round cut short tells nothing of the levels, also where an
            // error bit has the same word.
            for (const std::string& reason : levels) {
                decided.erase(reason);
                found.erase(reason);
            }
        }
    }
    std::lock_guard<std::mutex> guard(mutex_);
    // A round cut short keeps the last supply report rather than a partial one.
    if (!suppliesRead) supplies.clear();
    report(decided, found, supplies);
}

std::vector<SnmpVariable> PrinterStatusMonitor::askNext(const std::vector<std::string>& oids,
                                                        std::vector<bool>& ended) {
    // Each repeat marks one more OID as ended, so the loop finishes after at most as many refusals
    // as there are OIDs.
    for (;;) {
        std::vector<std::string> asked;
        std::vector<std::size_t> at;
        for (std::size_t i = 0; i < oids.size(); ++i) {
            if (ended[i]) continue;
            asked.push_back(oids[i]);
            // Maps a position in the shortened request back to its place in `oids`, for both the
            // answers and the error index.
            at.push_back(i);
        }
        std::vector<SnmpVariable> out(oids.size());
        for (SnmpVariable& variable : out) variable.exists = false;
        // With every OID ended there is nothing to send, and the caller sees only variables that
        // do not exist.
        if (asked.empty()) return out;
        std::vector<SnmpVariable> answer;
        try {
            answer = ask(asked, true);
        } catch (const SnmpErrorStatusException& e) {
            const long index = e.errorIndex();
            // The error index counts from 1 within the shortened request. If OID 1 has ended, the
            // request holds 0, 2, 3 and so on, and index 2 means at[1], which is OID 2. An index
            // outside the request names no OID to drop, so the error goes on to the caller.
            if (e.errorStatus() != SnmpErrorStatusException::kNoSuchName || index < 1 ||
                static_cast<std::size_t>(index) > asked.size())
                throw;
            ended[at[static_cast<std::size_t>(index - 1)]] = true;
            continue;
        }
        // Answers are matched by position, so a different count would put values in the wrong
        // columns.
        if (answer.size() != asked.size()) throw ThreadSafeException("SNMP answer without its variables");
        for (std::size_t k = 0; k < asked.size(); ++k) out[at[k]] = answer[k];
        return out;
    }
}

bool PrinterStatusMonitor::readSupplies(std::vector<Supply>& supplies) {
    std::string row;  // the index of the last row read; empty before the first
    std::string device;
    std::vector<int> colorantIndexes;
    // Columns past the end of an SNMPv1 agent's view stay ended for the walk.
    std::vector<bool> ended(sizeof kRowColumns / sizeof kRowColumns[0], false);
    while (supplies.size() < kMaxSupplies) {
        if (stopping()) return false;
        std::vector<std::string> oids;
        for (int c : kRowColumns) oids.push_back(column(c) + (row.empty() ? "" : "." + row));
        std::vector<SnmpVariable> answer;
        try {
            answer = askNext(oids, ended);
        } catch (const std::exception&) {
            return false;
        }
        // The description column leads: past its last row, or past the end
        // of the agent's view, the table ends.
        const std::string next = indexBelow(column(kDescription), answer[kDescriptionAt]);
        if (next.empty()) break;
        row = next;
        auto value = [&](SupplyColumn wanted, int otherwise) {
            for (std::size_t at = 0; at < answer.size(); ++at)
                if (kRowColumns[at] == wanted && indexBelow(column(wanted), answer[at]) == row)
                    return number(answer[at].value, otherwise);
            return otherwise;
        };
        Supply supply;
        supply.description = answer[kDescriptionAt].value;  // bytes; converted once all are read
        supply.supplyClass = value(kClass, PrinterMibStatus::kClassNotGiven);
        supply.type = value(kType, 2);
        supply.unit = value(kUnit, 0);
        supply.maxCapacity = value(kMaxCapacity, -2);
        supply.level = value(kLevel, -2);
        supplies.push_back(supply);
        colorantIndexes.push_back(value(kColorantIndex, 0));
        if (device.empty()) device = row.substr(0, row.find('.'));
    }
    if (stopping()) return false;
    const int charset = needsCharacterSet(supplies) ? characterSet(device) : 0;
    for (Supply& supply : supplies) supply.description = PrinterMibStatus::supplyName(supply.description, charset);
    readColorants(device, supplies, colorantIndexes);
    return true;
}

int PrinterStatusMonitor::characterSet(const std::string& device) {
    if (characterSet_ >= 0) return characterSet_;
    try {
        // The current localization names the row of the localization table.
        const std::vector<SnmpVariable> current =
            ask({std::string(kCurrentLocalizationColumn) + "." + device}, false);
        const int localization = current.size() == 1 && current[0].exists && !current[0].octetString
                                     ? number(current[0].value, -1)
                                     : -1;
        characterSet_ = 0;
        if (localization < 0) return characterSet_;
        const std::vector<SnmpVariable> set =
            ask({std::string(kCharacterSetColumn) + "." + device + "." + std::to_string(localization)}, false);
        if (set.size() == 1 && set[0].exists && !set[0].octetString)
            characterSet_ = std::max(0, number(set[0].value, 0));
    } catch (const SnmpErrorStatusException&) {
        characterSet_ = 0;  // the agent has no localization: names are read as UTF-8
    } catch (const std::exception&) {
        return 0;  // no answer: read as UTF-8 this round, ask again the next
    }
    return characterSet_;
}

void PrinterStatusMonitor::readColorants(const std::string& device, std::vector<Supply>& supplies,
                                         const std::vector<int>& colorantIndexes) {
    std::vector<std::string> missing;
    std::vector<std::string> names(supplies.size());
    for (std::size_t i = 0; i < supplies.size(); ++i) {
        if (colorantIndexes[i] <= 0) continue;
        names[i] = std::string(kColorantValueColumn) + "." + device + "." +
                   std::to_string(colorantIndexes[i]);
        if (colorants_.count(names[i]) == 0) missing.push_back(names[i]);
    }
    if (!missing.empty()) {
        try {
            const std::vector<SnmpVariable> answer = ask(missing, false);
            for (std::size_t i = 0; i < missing.size(); ++i)
                colorants_[missing[i]] = i < answer.size() && answer[i].exists ? answer[i].value : "";
        } catch (const std::exception&) {
            // An agent without the colorant table: the supplies show no colour.
            for (const std::string& name : missing) colorants_[name] = std::string();
        }
    }
    for (std::size_t i = 0; i < supplies.size(); ++i)
        if (!names[i].empty()) supplies[i].colorant = colorants_[names[i]];
}

void PrinterStatusMonitor::report(const std::set<std::string>& decided,
                                  const std::set<std::string>& found,
                                  const std::vector<Supply>& supplies) {
    std::set<std::string> now;
    for (const std::string& r : reported_)
        if (!decided.count(r)) now.insert(r);
    now.insert(found.begin(), found.end());
    std::set<std::string> added;
    std::set<std::string> removed;
    for (const std::string& r : now)
        if (!reported_.count(r)) added.insert(r);
    for (const std::string& r : reported_)
        if (!now.count(r)) removed.insert(r);
    reported_ = now;
    // Told under the lock, so two rounds' news never cross.
    if (!added.empty()) listener_.reasonsSet(added);
    if (!removed.empty()) listener_.reasonsCleared(removed);
    // The supplies count as changed when what a scheduler shows of them does.
    const std::string attributes = PrinterMibStatus::markerAttributes(supplies);
    if (!attributes.empty() && attributes != reportedAttributes_) listener_.suppliesChanged(supplies);
    if (!attributes.empty()) reportedAttributes_ = attributes;
}

}  // namespace SNMP_Printing
}  // namespace VQ
