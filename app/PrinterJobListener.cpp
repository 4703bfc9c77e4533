/*
 * Turns the events of one job into its PAPPL message, log lines, page count and the printer's
 * reasons and supplies. Events that carry words go through show, which joins the latest text with
 * the reasons PAPPL has no bit for. Reasons gather in reasons_, and applyReasons sets the bits and
 * then has show rebuild the line. lock_ guards the reasons and both texts; it is not recursive, so
 * it is released before show or a PAPPL setter is called.
 */
#include "app/PrinterJobListener.h"

#include <utility>

#include "app/StatusMapping.h"

using VQ::SNMP_Printing::Status;

namespace {
// The job's message field is short; a message is never cut inside UTF-8 by
// PAPPL, but a bound keeps a printer's words from filling it.
const std::size_t kMaxMessage = 900;

std::string bounded(std::string text) {
    if (text.size() <= kMaxMessage) return text;
    // text[cut] is the first byte dropped. If a two-byte character fills bytes 899 and 900, byte
    // 900 is a continuation byte, so the cut moves to 899 and the whole character goes.
    std::size_t cut = kMaxMessage;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    return text;
}
}  // namespace

PrinterJobListener::PrinterJobListener(pappl_job_t* job, pappl_printer_t* printer, Moved moved)
    : job_(job), printer_(printer), moved_(std::move(moved)) {}

// An empty `text` keeps the last one and only renews the list of reasons. "Printing" with two
// unmapped reasons a and b becomes "Printing (printer: a, b)".
void PrinterJobListener::show(const std::string& text) {
    std::string line;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!text.empty()) text_ = text;
        std::set<std::string> unmapped;
        // Called for the unmapped names alone; the bits are applyReasons' concern.
        StatusMapping::reasonBits(reasons_, unmapped);
        // The job's own reasons restate what its message already says.
        unmapped.erase("connecting-to-device");
        unmapped.erase("cups-waiting-for-job-completed");
        line = text_;
        if (!unmapped.empty()) {
            std::string list;
            for (const std::string& reason : unmapped) list += (list.empty() ? "" : ", ") + reason;
            line += (line.empty() ? "" : " ") + std::string("(printer: ") + list + ")";
        }
        line = bounded(line);
        // Compared after the cut, so a repeated event does not set the same message again.
        if (line == shown_) return;
        shown_ = line;
    }
    if (!line.empty()) papplJobSetMessage(job_, "%s", line.c_str());
}

std::string PrinterJobListener::lastMessage() const {
    std::lock_guard<std::mutex> hold(lock_);
    return shown_;
}

void PrinterJobListener::retrying(const Status& cause, std::chrono::seconds delay) {
    show(cause.sentence() + "; will retry in " + std::to_string(delay.count()) + " seconds");
}

void PrinterJobListener::printerStalled() { show("The printer is not accepting data"); }

void PrinterJobListener::printerResumed(std::optional<uint64_t> copyBytes) {
    (void)copyBytes;
    show("Printing");
}

// The printer tells a total, while PAPPL's setter adds: a total of 7 with 5 already counted adds
// 2. A total that is not higher adds nothing, and the upper bound keeps the cast to int in range.
void PrinterJobListener::pagesPrinted(uint64_t pages) {
    const int done = papplJobGetImpressionsCompleted(job_);
    if (pages > static_cast<uint64_t>(done) && pages < (1u << 30))
        papplJobSetImpressionsCompleted(job_, static_cast<int>(pages) - done);
}

void PrinterJobListener::printerMoved(const std::string& address, const std::string& deviceURI) {
    papplLogJob(job_, PAPPL_LOGLEVEL_INFO, "The printer has moved to %s (%s)", address.c_str(), deviceURI.c_str());
    if (moved_) moved_(address);
}

// Debug messages reach the log only; the others also become the job's message.
void PrinterJobListener::message(Level level, const std::string& text) {
    papplLogJob(job_, level == Level::debug ? PAPPL_LOGLEVEL_DEBUG : PAPPL_LOGLEVEL_INFO, "%s", text.c_str());
    if (level != Level::debug) show(text);
}

std::string PrinterJobListener::sentenceFor(const Status& cause) {
    // A system's bare words ("Connection timed out") say what happened, not to what.
    const std::string& sentence = cause.sentence();
    // rfind from position 0 tests only the start: a sentence beginning with "The " already names
    // its subject.
    if (sentence.rfind("The ", 0) == 0) return sentence;
    switch (cause.kind()) {
        case Status::Kind::notResponding:
        case Status::Kind::systemError:
            return "The printer is not responding: " + sentence;
        case Status::Kind::busy:
            return "The printer is busy: " + sentence;
        default:
            return sentence;
    }
}

void PrinterJobListener::jobFailed(const Status& cause) {
    const std::string sentence = sentenceFor(cause);
    papplLogJob(job_, PAPPL_LOGLEVEL_ERROR, "%s (%s)", sentence.c_str(), Status::kindName(cause.kind()));
    show(sentence);
}

// Called after reasons_ has changed, with lock_ free.
void PrinterJobListener::applyReasons() {
    std::set<std::string> unmapped;
    pappl_preason_t bits;
    {
        std::lock_guard<std::mutex> hold(lock_);
        bits = StatusMapping::reasonBits(reasons_, unmapped);
    }
    // Sets the bits that hold and clears the other device bits; reasons outside
    // PAPPL_PREASON_DEVICE_STATUS are left alone.
    papplPrinterSetReasons(printer_, bits, PAPPL_PREASON_DEVICE_STATUS & ~bits);
    show(std::string());
}

void PrinterJobListener::reasonsSet(const std::set<std::string>& reasons) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        reasons_.insert(reasons.begin(), reasons.end());
    }
    applyReasons();
}

// Only the named reasons go; the rest stay and are applied again.
void PrinterJobListener::reasonsCleared(const std::set<std::string>& reasons) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        for (const std::string& reason : reasons) reasons_.erase(reason);
    }
    applyReasons();
}

// Replaces the printer's list with at most PAPPL_MAX_SUPPLY entries, the size of the array.
void PrinterJobListener::suppliesChanged(const std::vector<VQ::SNMP_Printing::PrinterMibStatus::Supply>& supplies) {
    pappl_supply_t entries[PAPPL_MAX_SUPPLY];
    const int count = StatusMapping::supplies(supplies, entries, PAPPL_MAX_SUPPLY);
    papplPrinterSetSupplies(printer_, count, entries);
}
