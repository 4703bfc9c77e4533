/*
 * Turns an agent's page count and printer state into the job's bill. The reading taken in reached
 * settles the method for the whole job: with a count, copies are only tallied, and finished bills
 * the growth since then or falls back to the tally; without one, each copy is told as it starts,
 * and finished and failed do nothing. So reached must come before the first copyStarted.
 */
#include "job/PageCounter.h"

#include <charconv>
#include <exception>
#include <thread>
#include <utility>


using VQ::SNMP_Printing::SnmpVariable;

namespace {
// hrPrinterStatus values.
const long kPrinting = 4;
const long kWarmup = 5;
// prtMarkerLifeCount is a Counter32; an agent that says more is not counting pages.
const uint64_t kLargestCount = 0xFFFFFFFFULL;
const char kWaitingReason[] = "cups-waiting-for-job-completed";
}  // namespace

PageCounter::PageCounter(JobListener& listener, Settings settings) : listener_(listener), settings_(std::move(settings)) {
    if (!settings_.wait) {
        settings_.wait = [](std::chrono::steady_clock::duration delay) {
            std::this_thread::sleep_for(delay);
            return true;
        };
    }
}

std::optional<uint64_t> PageCounter::countIn(const std::optional<SnmpVariable>& answer) {
    if (!answer || !answer->exists || !answer->wholeNumber) return std::nullopt;
    const std::string& text = answer->value;
    // The largest uint64_t has twenty digits, so longer text cannot be a count.
    if (text.empty() || text.size() > 20) return std::nullopt;
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars takes no sign, so a negative INTEGER stops at its first character.
    if (error != std::errc() || end != text.data() + text.size() || value > kLargestCount) return std::nullopt;
    return value;
}

std::optional<uint64_t> PageCounter::readCount() {
    if (!ask_) return std::nullopt;
    try {
        return countIn(ask_(kLifeCountOid));
    } catch (const std::exception&) {
        // An agent that cannot be asked gives no count.
        return std::nullopt;
    }
}

// Needs a non-empty ask_; finished ensures it by calling this only when a first count was read
// through it.
bool PageCounter::busy(bool& printing) {
    printing = false;
    std::optional<SnmpVariable> status;
    try {
        status = ask_(kPrinterStatusOid);
    } catch (const std::exception&) {
        // An agent that cannot be asked is not printing.
        return false;
    }
    const std::optional<uint64_t> value = countIn(status);
    if (!value) return false;
    printing = *value == kPrinting;
    return printing || *value == kWarmup;
}

void PageCounter::reached(Ask ask) {
    ask_ = std::move(ask);
    start_ = readCount();
}

void PageCounter::copyStarted() {
    ++copies_;
    if (!counts()) listener_.copyStarted();
}

void PageCounter::billCopies() {
    if (copies_ != 0) listener_.pagesPrinted(copies_);
}

void PageCounter::failed() {
    if (!counts() || billed_) return;
    billed_ = true;
    billCopies();
}

void PageCounter::finished() {
    if (!counts() || billed_) return;
    billed_ = true;
    const auto now = settings_.clock;
    const auto deadline = now() + settings_.finishLimit;
    std::optional<uint64_t> end = readCount();
    std::optional<uint64_t> last = end;
    auto lastMove = now();
    bool waiting = false;
    while (end && now() < deadline) {
        bool printing = false;
        if (!busy(printing)) break;
        if (*end != *last) lastMove = now();
        last = end;
        // Only a printer that says it prints is held to the still limit; one warming up may wait
        // until the deadline with its counter unmoved.
        if (printing && now() - lastMove >= settings_.stillLimit) break;
        if (!waiting) {
            listener_.reasonsSet({kWaitingReason});
            listener_.message(JobListener::Level::info, "Waiting for the printer to finish");
            waiting = true;
        }
        const auto left = deadline - now();
        // The last wait is cut to the time left: with 0.4 s to the deadline and a 1 s step, it
        // lasts 0.4 s.
        if (!settings_.wait(left < settings_.step ? left : settings_.step)) break;
        // An agent that stops answering leaves the last count it gave.
        if (const std::optional<uint64_t> next = readCount()) {
            end = next;
        } else {
            break;
        }
    }
    if (waiting) listener_.reasonsCleared({kWaitingReason});
    // The order matters: the unsigned difference is taken only once the end is known not to lie
    // below the start. From 100, an end of 103 bills 3 pages, while 90 bills the copies.
    if (!end || *end < *start_ || *end - *start_ > kMostPages) {
        billCopies();
        return;
    }
    if (*end > *start_) listener_.pagesPrinted(*end - *start_);
}
