#include "job/PrinterFollower.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>

#include "uri/DeviceURI.h"

const char* const PrinterFollower::kNotFound =
    "The printer at this address is not the queue's printer, and the queue's printer was not found on the local networks";

namespace {

// The printer itself answered there: connected, or busy with another job.
bool reached(const ReachOutcome& outcome) {
    return outcome.kind == ReachOutcome::Kind::Connected || outcome.kind == ReachOutcome::Kind::Busy;
}

}  // namespace

PrinterFollower::PrinterFollower(std::string address, std::string model, std::string params,
                                 TryAt tryAt, Locate locate, AMovedPrinters moved, JobListener& listener)
    : address_(std::move(address)),
      model_(std::move(model)),
      params_(std::move(params)),
      tryAt_(std::move(tryAt)),
      locate_(std::move(locate)),
      moved_(std::move(moved)),
      listener_(listener) {}

ReachOutcome PrinterFollower::operator()() const {
    bool otherPrinter = false;
    // Without parameters any device at the address is the queue's printer.
    if (params_.empty()) return tryAt_(address_, IdentityCheck::Full, otherPrinter);

    std::optional<std::string> remembered = moved_.addressOf(params_);
    // A remembered address equal to the URI's would be asked twice, the first time with only the
    // short check.
    if (remembered && *remembered == address_) remembered.reset();

    ReachOutcome own =
        tryAt_(address_, remembered ? IdentityCheck::Short : IdentityCheck::Full, otherPrinter);
    // Going on needs a reason to think the printer is elsewhere: another device answered, or
    // nothing identified itself. A busy printer, a final failure, or a closed print port behind an
    // agent that did identify itself is returned as it is.
    if (!otherPrinter && (own.kind != ReachOutcome::Kind::NotResponding || own.identified)) {
        // Back where the URI says: nothing to remember any more.
        if (remembered && reached(own)) moved_.forget(params_);
        return own;
    }
    const bool otherPrinterAtOwn = otherPrinter;

    if (remembered) {
        bool otherThere = false;
        ReachOutcome there = tryAt_(*remembered, IdentityCheck::Full, otherThere);
        if (reached(there)) {
            // Busy is returned without the announcement, since the caller may try many times; the
            // try that connects writes it.
            if (there.kind == ReachOutcome::Kind::Connected) announceMove(*remembered, model_);
            return there;
        }
        // Another device has the address now: it never gets a second chance.
        if (otherThere) moved_.forget(params_);
    }
    // A remembered address that merely stayed silent is kept, as the printer may be switched off
    // there.
    return search(own, otherPrinterAtOwn);
}

ReachOutcome PrinterFollower::search(const ReachOutcome& atOwnAddress, bool otherPrinterThere) const {
    listener_.message(JobListener::Level::info, "Looking for the printer on the local networks...");
    const auto started = std::chrono::steady_clock::now();
    const std::optional<Located> found = locate_(params_, model_);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f", took.count());
    listener_.message(JobListener::Level::debug, std::string("The search for the printer took ") + seconds +
                                                      " seconds and " + (found ? "found" : "did not find") + " it");

    // What the URI's address gave stays the job's cause: a printer not
    // responding (switched off, say), or another device there.
    ReachOutcome notFound = ReachOutcome::notResponding(atOwnAddress.systemError);
    if (otherPrinterThere) notFound.sentence = kNotFound;
    if (!found) return notFound;

    bool otherPrinter = false;
    ReachOutcome there = tryAt_(found->address, IdentityCheck::Full, otherPrinter);
    if (found->address == address_) {
        // It came back while we looked.
        if (reached(there)) moved_.forget(params_);
        return there;
    }
    if (!reached(there)) return notFound;
    moved_.remember(params_, found->address);
    if (there.kind == ReachOutcome::Kind::Connected) announceMove(found->address, found->model);
    return there;
}

void PrinterFollower::announceMove(const std::string& address, const std::string& model) const {
    listener_.printerMoved(address, buildDeviceURI(address, model, params_).value_or(std::string()));
}
