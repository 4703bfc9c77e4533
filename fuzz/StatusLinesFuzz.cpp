// Serves arbitrary agent answers to the status monitor as an SNMPv1 agent's
// view and checks what reaches the scheduler: every line fits cupsd's buffer
// (2047 bytes with its newline), starts with a prefix the monitor writes, and
// each "ATTR:" line reads, through libcups' cupsParseOptions and the
// scheduler's split of a list, as exactly the four marker attributes with one
// value per supply in each.
//
// The input is a list of variables, each: a place byte (which object), a row
// byte, a kind byte (bit 0: OCTET STRING, else INTEGER), a length byte and
// that many value bytes (an INTEGER's value is their decimal text, so any
// number including negative ones can be given).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "backend/SchedulerListeners.h"
#include "status/PrinterStatusMonitor.h"
#include "tests/support/MibView.h"
#include "tests/support/SchedulerMarkers.h"

using VQ::SNMP_Printing::PrinterStatusMonitor;
using vqip_test::MibView;
using vqip_test::MibViewSnmp;

namespace {

const char* const kPlaces[] = {
    "1.3.6.1.2.1.25.3.5.1.2.1",     // hrPrinterDetectedErrorState, one row only
    "1.3.6.1.2.1.43.11.1.1.3.1.",   // supplies: colorant index
    "1.3.6.1.2.1.43.11.1.1.4.1.",   // class
    "1.3.6.1.2.1.43.11.1.1.5.1.",   // type
    "1.3.6.1.2.1.43.11.1.1.6.1.",   // description
    "1.3.6.1.2.1.43.11.1.1.7.1.",   // unit
    "1.3.6.1.2.1.43.11.1.1.8.1.",   // max capacity
    "1.3.6.1.2.1.43.11.1.1.9.1.",   // level
    "1.3.6.1.2.1.43.12.1.1.4.1.",   // colorant value
    "1.3.6.1.2.1.43.5.1.1.2.",      // current localization
    "1.3.6.1.2.1.43.7.1.1.4.1.",    // localization character set
    "1.3.6.1.2.1.43.18.1.1.8.1.",   // something after the tables
};
const std::size_t kPlaceCount = sizeof kPlaces / sizeof kPlaces[0];

std::string oidOf(std::size_t place, unsigned row) {
    if (place == 0) return kPlaces[0];
    return std::string(kPlaces[place]) + std::to_string(row);
}

void checkLines(const std::string& text) {
    static const std::set<std::string> kMarkers = {"marker-colors", "marker-levels", "marker-names",
                                                   "marker-types"};
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) std::abort();  // every line ends with its newline
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.size() + 1 > 2047) std::abort();
        if (line.rfind("STATE: +", 0) == 0 || line.rfind("STATE: -", 0) == 0) continue;
        if (line.rfind("ATTR: ", 0) != 0) std::abort();
        const auto markers = vqip_test::schedulerMarkers(line.substr(6));
        std::set<std::string> names;
        for (const auto& option : markers) names.insert(option.first);
        if (names != kMarkers) std::abort();
        const std::size_t count = markers.at("marker-names").size();
        for (const auto& option : markers)
            if (option.second.size() != count) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MibView view;
    std::size_t at = 0;
    while (at + 4 <= size) {
        const std::size_t place = data[at] % kPlaceCount;
        const unsigned row = data[at + 1];
        const bool octets = data[at + 2] & 1;
        const std::size_t length = data[at + 3];
        at += 4;
        const std::string value(reinterpret_cast<const char*>(data) + at, std::min(length, size - at));
        at += value.size();
        if (octets) {
            view.set(oidOf(place, row), value);
        } else {
            view.setInteger(oidOf(place, row), std::strtol(value.c_str(), nullptr, 10));
        }
    }
    char* buffer = nullptr;
    std::size_t written = 0;
    std::FILE* out = open_memstream(&buffer, &written);
    if (out == nullptr) return 0;
    {
        StateLines stateLines(out);
        PrinterStatusMonitor monitor(std::make_unique<MibViewSnmp>(view), "printer", 161, stateLines);
        monitor.assumeShown({"media-jam-warning", "toner-low-report"});
        monitor.checkOnce();
        monitor.checkOnce();
    }
    std::fclose(out);
    const std::string text(buffer, written);
    std::free(buffer);
    checkLines(text);
    return 0;
}
