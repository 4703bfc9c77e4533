/*
 * Turns job, status and discovery events into text lines for the scheduler. Each callback builds
 * its text and writes it at once through a temporary SchedulerLines, or through writeDeviceLine
 * for a found printer, so no event is stored between calls. A JobLines passes state and supply
 * events to its own StateLines, which writes to the same stream. The streams are borrowed
 * pointers, so the caller must keep them open while a listener is in use.
 */
#include "backend/SchedulerListeners.h"

#include "discovery/DeviceLine.h"
#include "foundation/SchedulerLines.h"
#include "status/PrinterMibStatus.h"

using VQ::SNMP_Printing::Status;

namespace {

// The set yields its reasons sorted and without duplicates, and the comma goes in only once
// something precedes it; an empty set gives empty text.
std::string joined(const std::set<std::string>& reasons) {
    std::string out;
    for (const std::string& reason : reasons) out += (out.empty() ? "" : ",") + reason;
    return out;
}

std::string progressText(uint64_t bytes) { return "Sending print file, " + std::to_string(bytes) + " bytes..."; }

}  // namespace

StateLines::StateLines(std::FILE* messages) : messages_(messages) {}

// Each line goes out in one call, whole, between the job's own lines.
void StateLines::reasonsSet(const std::set<std::string>& reasons) {
    SchedulerLines(messages_).write("STATE: +", joined(reasons));
}

void StateLines::reasonsCleared(const std::set<std::string>& reasons) {
    SchedulerLines(messages_).write("STATE: -", joined(reasons));
}

void StateLines::suppliesChanged(const std::vector<VQ::SNMP_Printing::PrinterMibStatus::Supply>& supplies) {
    const std::string attributes = VQ::SNMP_Printing::PrinterMibStatus::markerAttributes(supplies);
    // With no attributes to report, the line is left out rather than sent as a bare prefix.
    if (!attributes.empty()) SchedulerLines(messages_).write("ATTR: ", attributes);
}

JobLines::JobLines(std::FILE* messages) : messages_(messages), state_(messages) {}

void JobLines::progress(uint64_t copyBytes) { SchedulerLines(messages_).write("INFO: ", progressText(copyBytes)); }

void JobLines::printerStalled() { SchedulerLines(messages_).write("INFO: ", "The printer is not accepting data..."); }

void JobLines::printerResumed(std::optional<uint64_t> copyBytes) {
    // A file job's count says it moves again.
    SchedulerLines(messages_).write("INFO: ", copyBytes ? progressText(*copyBytes)
                                                        : std::string("The printer is accepting data again"));
}

void JobLines::retrying(const Status& cause, std::chrono::seconds delay) {
    SchedulerLines(messages_).write(
        "INFO: ", cause.sentence() + "; will retry in " + std::to_string(delay.count()) + " seconds...");
}

// The second number is a copy count, so each call accounts for one page.
void JobLines::copyStarted() { SchedulerLines(messages_).write("PAGE: ", "1 1"); }

void JobLines::pagesPrinted(uint64_t pages) { SchedulerLines(messages_).write("PAGE: ", "total " + std::to_string(pages)); }

void JobLines::printerMoved(const std::string& address, const std::string& deviceURI) {
    const SchedulerLines lines(messages_);
    lines.write("INFO: ", "The printer has moved to " + address);
    lines.write("WARNING: ", "The printer's device URI is now " + deviceURI + "; update the queue with lpadmin -v");
}

void JobLines::message(Level level, const std::string& text) {
    // Any level other than debug and warning goes out as INFO.
    const char* prefix = level == Level::debug ? "DEBUG: " : level == Level::warning ? "WARNING: " : "INFO: ";
    SchedulerLines(messages_).write(prefix, text);
}

void JobLines::jobFailed(const Status& cause) {
    SchedulerLines(messages_).write("ERROR: ", "Unable to send print file to printer: " + cause.sentence());
}

DiscoveryLines::DiscoveryLines(std::FILE* devices, std::FILE* messages) : devices_(devices), messages_(messages) {}

void DiscoveryLines::printerFound(const DiscoveredPrinter& printer) {
    writeDeviceLine(devices_, formatDeviceLine(printer));
}

void DiscoveryLines::refused(const std::string& address, const Status& why) {
    SchedulerLines(messages_).write("ERROR: ", address + ": " + why.sentence());
}
