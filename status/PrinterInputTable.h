#ifndef VQ_PRINTER_INPUT_TABLE_H
#define VQ_PRINTER_INPUT_TABLE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "snmp/SnmpSupport.h"

namespace VQ {
namespace SNMP_Printing {

// What a printer's input trays hold, from its Printer MIB's prtInputTable,
// as plain values: each tray's name, its media in PWG terms, and whether
// paper is loaded. The agent's values are untrusted: at most kMaxTrays rows
// are read, texts are cleaned and cut, sizes outside what paper can be are
// taken as not given.
//     PrinterInputTable table(snmp, "10.0.0.7", 161);
//     std::optional<std::vector<InputTray>> trays = table.read();
//     std::vector<std::string> ready = readyMediaSizes(trays ? *trays : {});
struct InputTray {
    enum class Paper { loaded, empty, unknown };

    std::string index;        // the row's index, hrDeviceIndex.prtInputIndex
    std::string name;         // prtInputName, else prtInputDescription, else "Tray N"
    std::string description;  // prtInputDescription
    // An IPP media-source keyword: "manual" for a manual feed, else "tray-N"
    // counting the other trays in the agent's order.
    std::string source;
    int type = 2;             // prtInputType; 2 unknown, 5 sheetFeedManual
    std::string mediaName;    // prtInputMediaName as the printer gives it ("na-letter-white", "A4")
    std::string mediaType;    // prtInputMediaType ("stationery", "transparency"), may be empty
    // The PWG self-describing size name ("iso_a4_210x297mm", a "custom_..."
    // name for other sizes), from the declared dimensions or else the media
    // name; empty when neither tells.
    std::string mediaSize;
    int width = 0;            // hundredths of millimetres, the shorter side; 0 unknown
    int length = 0;           // hundredths of millimetres, the longer side; 0 unknown
    Paper paper = Paper::unknown;
    int currentLevel = -2;    // prtInputCurrentLevel: -1 other, -2 unknown, -3 some
    int maxCapacity = -2;     // prtInputMaxCapacity
};

class PrinterInputTable {
public:
    // No printer has more trays than this; rows past it are not read.
    static constexpr std::size_t kMaxTrays = 32;

    PrinterInputTable(SnmpSupport& snmp, const std::string& host, int32_t port);

    // The trays; an empty list when the agent has no input table; none when
    // the agent did not answer (keep what was known, or use the fallback).
    std::optional<std::vector<InputTray>> read();

private:
    SnmpSupport& snmp_;
    const std::string host_;
    const int32_t port_;
};

// prtInputDimUnit values.
const int kTenThousandthsOfInches = 3;
const int kMicrometers = 4;

// The PWG size name of media `feed` by `crossFeed` in `unit`, or empty when
// the unit is neither of the two or a side is not a plausible paper size
// (1 cm to 10 m). Orientation does not matter: A4 fed long edge first is A4.
std::string pwgMediaSize(int unit, long feed, long crossFeed, int* width = nullptr, int* length = nullptr);
// The PWG size name a printer's media name stands for: a PWG name, an IPP
// name ("iso-a4", "na-letter-white", the colour after the size dropped) or
// an Adobe name ("A4", "Letter", "LEGAL"), in any case; empty otherwise.
std::string pwgMediaForName(const std::string& name);

// The sizes to offer when the printer tells nothing usable: A4, Letter,
// Legal, A5 and Executive.
const std::vector<std::string>& fallbackMediaSizes();
// The distinct sizes in trays that hold paper or may (loaded or unknown),
// in tray order; the fallback when no tray names a size.
std::vector<std::string> readyMediaSizes(const std::vector<InputTray>& trays);

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
