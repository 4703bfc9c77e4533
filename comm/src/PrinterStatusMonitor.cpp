/*
 * Polls a printer over SNMP on its own thread while a job runs and writes STATE and ATTR lines
 * whenever the answers change. Each round asks for the error state and the first supply row in one
 * exchange, walks the rest of the supply table, looks up colorant names, and hands the result to
 * report, which prints only differences from what was reported before. The mutex guards the stop
 * and wake flags and the reported reasons; it is not held across network calls, so other threads
 * can stop, wake or query the monitor during a round.
 */
#include "PrinterStatusMonitor.h"

#include <atomic>
#include <cstdlib>
#include <utility>
#include <vector>

namespace VQ {
namespace SNMP_Printing {
namespace {

using PrinterMibStatus::Supply;

const char kErrorStateColumn[] = "1.3.6.1.2.1.25.3.5.1.2";
const std::string kSuppliesEntry = "1.3.6.1.2.1.43.11.1.1";
const char kColorantValueColumn[] = "1.3.6.1.2.1.43.12.1.1.4";
enum SupplyColumn { kColorantIndex = 3, kClass = 4, kType = 5, kDescription = 6, kMaxCapacity = 8, kLevel = 9 };
// The order matters: readSupplies picks cells by position, with 0 the colorant index, 3 the
// description that decides where the table ends, and 5 the level.
const int kRowColumns[] = {kColorantIndex, kClass, kType, kDescription, kMaxCapacity, kLevel};

std::string column(int number) { return kSuppliesEntry + "." + std::to_string(number); }

// The index after `prefix` when `oid` lies below it, else empty.
std::string indexBelow(const std::string& prefix, const SnmpVariable& variable) {
    if (!variable.exists || variable.oid.size() <= prefix.size() + 1) return std::string();
    if (variable.oid.compare(0, prefix.size(), prefix) != 0 || variable.oid[prefix.size()] != '.')
        return std::string();
    return variable.oid.substr(prefix.size() + 1);
}

int number(const std::string& text, int otherwise) {
    if (text.empty()) return otherwise;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // The whole text must be a number: "40" gives 40, while "40%" gives the fallback.
    return *end == '\0' ? static_cast<int>(value) : otherwise;
}

std::string joinedReasons(const std::set<std::string>& reasons) {
    std::string out;
    for (const std::string& reason : reasons) out += (out.empty() ? "" : ",") + reason;
    return out;
}

}  // namespace

PrinterStatusMonitor::PrinterStatusMonitor(std::unique_ptr<SnmpSupport> snmp,
                                           const std::string& host, int32_t port,
                                           std::FILE* messages, std::chrono::milliseconds interval)
    : snmp_(std::move(snmp)), host_(host), port_(port), messages_(messages), interval_(interval) {}

PrinterStatusMonitor::~PrinterStatusMonitor() { stop(); }

void PrinterStatusMonitor::start() {
    std::lock_guard<std::mutex> guard(mutex_);
    // Starts at most one thread, and none once stop was called; a stopped monitor cannot be
    // started again.
    if (thread_.joinable() || stopRequested_) return;
    thread_ = std::thread(&PrinterStatusMonitor::run, this);
}

void PrinterStatusMonitor::stop() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Only the first call sets the time, so the destructor's second stop does not prolong the
        // grace period that stopping measures from it.
        if (!stopRequested_) stopAt_ = std::chrono::steady_clock::now();
        stopRequested_ = true;
    }
    wake_.notify_all();
    // Joined without the mutex, because run has to take it again before it can leave its loop.
    if (thread_.joinable()) thread_.join();
}

void PrinterStatusMonitor::printerStoppedTakingData() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // The flag outlasts the notification: set in the middle of a round, it makes the wait that
        // follows return at once.
        askNow_ = true;
    }
    wake_.notify_all();
}

std::set<std::string> PrinterStatusMonitor::currentReasons() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return reported_;
}

// Enters reasons as already reported without printing them, so the next round that reads the error
// state prints a removal for each one that no longer holds. Reasons outside the known set are
// ignored, as this monitor would otherwise remove what it never reports itself.
void PrinterStatusMonitor::assumeShown(const std::set<std::string>& reasons) {
    const std::set<std::string> known = PrinterMibStatus::knownReasons();
    std::lock_guard<std::mutex> guard(mutex_);
    for (const std::string& reason : reasons)
        if (known.count(reason)) reported_.insert(reason);
}

std::optional<std::chrono::steady_clock::time_point> PrinterStatusMonitor::lastAnswer() const {
    const auto ticks = lastAnswer_.load();
    // Zero stands for no answer so far.
    if (ticks == 0) return std::nullopt;
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ticks));
}

std::vector<SnmpVariable> PrinterStatusMonitor::ask(const std::vector<std::string>& oids, bool next) {
    std::vector<SnmpVariable> answer = snmp_->getVariables(oids, next, host_, port_);
    // Reached only when getVariables returned; an exchange that throws leaves the earlier time in
    // place.
    lastAnswer_ = std::chrono::steady_clock::now().time_since_epoch().count();
    return answer;
}

bool PrinterStatusMonitor::stopping() const {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!stopRequested_) return false;
    // The first round is finished also when the job is, if it is quick: a short job still reports.
    return roundsDone_ > 0 || std::chrono::steady_clock::now() - stopAt_ >= kFirstRoundGrace;
}

void PrinterStatusMonitor::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopRequested_) {
        // Cleared before the round, not after it, or a request made while the round runs would be
        // lost.
        askNow_ = false;
        lock.unlock();
        try {
            checkOnce();
        } catch (...) {
            // The reports only inform; a failure must never reach the job.
        }
        lock.lock();
        // Ends on a stop, on a request to ask now, or when the interval is over.
        wake_.wait_for(lock, interval_, [this] { return stopRequested_ || askNow_; });
    }
}

void PrinterStatusMonitor::checkOnce() {
    // Counts the round on every way out, early returns and exceptions included, since stopping
    // relies on the count to end the grace for the first round.
    struct RoundCount {
        std::atomic<int>& rounds;
        ~RoundCount() { ++rounds; }
    } counted{roundsDone_};
    std::vector<SnmpVariable> first;
    try {
        // One exchange shows whether the printer has either table at all.
        first = ask({kErrorStateColumn, column(kDescription)}, true);
    } catch (...) {
        return;  // No answer: what was reported stays until one comes.
    }
    if (first.size() != 2) return;
    std::set<std::string> reasons;
    // The request asks for what follows each column, so a printer without the table answers with a
    // variable from elsewhere, which indexBelow turns into an empty index.
    const bool hasErrorState = !indexBelow(kErrorStateColumn, first[0]).empty();
    if (hasErrorState) reasons = PrinterMibStatus::stateReasons(first[0].value);
    std::vector<Supply> supplies;
    const bool suppliesRead =
        indexBelow(column(kDescription), first[1]).empty() || readSupplies(supplies);
    // report takes no lock itself and changes what currentReasons reads from other threads.
    std::lock_guard<std::mutex> guard(mutex_);
    // A round cut short keeps the last supply report rather than a partial one.
    report(hasErrorState ? &reasons : nullptr,
           suppliesRead ? PrinterMibStatus::markerAttributes(supplies) : std::string());
}

// Walks the table row by row, one exchange for all six columns of a row. False means the walk was
// cut short by a stop, a failed exchange or an answer of the wrong length; the caller then drops
// the rows read so far.
bool PrinterStatusMonitor::readSupplies(std::vector<Supply>& supplies) {
    std::string row;  // the index of the last row read; empty before the first
    std::string device;
    std::vector<int> colorantIndexes;
    // The limit also ends the walk when an agent keeps returning the same row.
    while (supplies.size() < kMaxSupplies) {
        if (stopping()) return false;
        std::vector<std::string> oids;
        // The first request names the bare columns, later ones add the last row: after row "1.1",
        // asking for what follows ".6.1.1" yields ".6.1.2".
        for (int c : kRowColumns) oids.push_back(column(c) + (row.empty() ? "" : "." + row));
        std::vector<SnmpVariable> answer;
        try {
            answer = ask(oids, true);
        } catch (...) {
            return false;
        }
        if (answer.size() != oids.size()) return false;
        // The description column leads: past its last row the table ends.
        const std::string next = indexBelow(column(kDescription), answer[3]);
        if (next.empty()) break;
        row = next;
        // A column may lack a cell for this row, and the agent then answers with a later row or
        // another column. Such a value counts as empty: if row 1.2 has no level and 1.3's comes
        // back, the level becomes -2 instead of 1.3's.
        auto value = [&](std::size_t at) {
            return indexBelow(column(kRowColumns[at]), answer[at]) == row ? answer[at].value
                                                                           : std::string();
        };
        Supply supply;
        supply.description = answer[3].value;
        supply.supplyClass = number(value(1), 1);
        supply.type = number(value(2), 2);
        supply.maxCapacity = number(value(4), -2);
        supply.level = number(value(5), -2);
        supplies.push_back(supply);
        colorantIndexes.push_back(number(value(0), 0));
        // The first part of the first row's index, "1" for "1.2", serves for all colorant lookups.
        if (device.empty()) device = row.substr(0, row.find('.'));
    }
    if (stopping()) return false;
    readColorants(device, supplies, colorantIndexes);
    return true;
}

void PrinterStatusMonitor::readColorants(const std::string& device, std::vector<Supply>& supplies,
                                         const std::vector<int>& colorantIndexes) {
    std::vector<std::string> missing;
    std::vector<std::string> names(supplies.size());
    for (std::size_t i = 0; i < supplies.size(); ++i) {
        // Without a positive index the name stays empty, and the last loop leaves that supply's
        // colorant alone.
        if (colorantIndexes[i] <= 0) continue;
        names[i] = std::string(kColorantValueColumn) + "." + device + "." +
                   std::to_string(colorantIndexes[i]);
        // Values are kept across rounds under their full name, empty ones too, so each name is
        // asked for only until it has an entry.
        if (colorants_.count(names[i]) == 0) missing.push_back(names[i]);
    }
    if (!missing.empty()) {
        try {
            const std::vector<SnmpVariable> answer = ask(missing, false);
            for (std::size_t i = 0; i < missing.size(); ++i)
                colorants_[missing[i]] = i < answer.size() && answer[i].exists ? answer[i].value : "";
        } catch (...) {
            // An agent without the colorant table: the supplies show no colour.
            for (const std::string& name : missing) colorants_[name] = std::string();
        }
    }
    for (std::size_t i = 0; i < supplies.size(); ++i)
        if (!names[i].empty()) supplies[i].colorant = colorants_[names[i]];
}

void PrinterStatusMonitor::report(const std::set<std::string>* reasons,
                                  const std::string& attributes) {
    // With "a" and "b" reported and "b" and "c" now found, this prints "+c" and "-a". Null reasons
    // leave the reported set untouched, and so do empty attributes the last attribute line.
    std::set<std::string> added;
    std::set<std::string> removed;
    if (reasons) {
        for (const std::string& r : *reasons)
            if (!reported_.count(r)) added.insert(r);
        for (const std::string& r : reported_)
            if (!reasons->count(r)) removed.insert(r);
        reported_ = *reasons;
    }
    // Each line goes out in one call, whole, between the job's own lines.
    if (!added.empty()) std::fprintf(messages_, "STATE: +%s\n", joinedReasons(added).c_str());
    if (!removed.empty()) std::fprintf(messages_, "STATE: -%s\n", joinedReasons(removed).c_str());
    if (!attributes.empty() && attributes != reportedAttributes_)
        std::fprintf(messages_, "ATTR: %s\n", attributes.c_str());
    if (!attributes.empty()) reportedAttributes_ = attributes;
}

}  // namespace SNMP_Printing
}  // namespace VQ
