#ifndef VQ_PRINTER_MIB_STATUS_H
#define VQ_PRINTER_MIB_STATUS_H

#include <cstddef>
#include <set>
#include <string>
#include <vector>

namespace VQ {
namespace SNMP_Printing {

// What a printer's Host Resources and Printer MIB say about it, in the words
// the CUPS scheduler understands: printer-state-reasons keywords for the bits
// of hrPrinterDetectedErrorState and for supplies running low, and the
// marker-* printer attributes for the rows of prtMarkerSuppliesTable.
//     std::set<std::string> reasons = PrinterMibStatus::stateReasons(bits);
//     std::string attr = PrinterMibStatus::markerAttributes(supplies);
namespace PrinterMibStatus {

// prtMarkerSuppliesClass values, and 0 for an agent that gives no class.
enum SupplyClass { kClassNotGiven = 0, kClassOther = 1, kSupplyThatIsConsumed = 3, kReceptacleThatIsFilled = 4 };
// prtMarkerSuppliesSupplyUnit: the level is a percentage.
const int kUnitPercent = 19;

// One row of prtMarkerSuppliesTable, with the value of its colorant
// (prtMarkerColorantValue), empty when it has none. The description is UTF-8
// (see supplyName).
struct Supply {
    std::string description;
    int type = 2;           // prtMarkerSuppliesType: unknown
    int supplyClass = kClassNotGiven;
    int unit = 0;           // prtMarkerSuppliesSupplyUnit; 0 when not given
    int maxCapacity = -2;   // -1 other, -2 unknown
    int level = -2;         // -1 other, -2 unknown, -3 some remaining
    std::string colorant;
};

// The reasons that the bits of hrPrinterDetectedErrorState (most significant
// bit of the first byte first) stand for; bits without a keyword add none.
std::set<std::string> stateReasons(const std::string& errorStateBits);
// The reasons the supplies' levels give, with CUPS's thresholds: a known level
// at 5 % or less is low (a receptacle with 5 % room or less almost full), at
// 1 % or less empty (full). Unknown levels give none.
std::set<std::string> supplyReasons(const std::vector<Supply>& supplies);
// Every reason stateReasons can give, every one supplyReasons can, and both.
std::set<std::string> errorStateReasons();
std::set<std::string> supplyLevelReasons();
std::set<std::string> knownReasons();

// What a reason says of the device as a whole, in the groups of the side
// channel's state answer; every reason the backend sets is in one of them.
enum class ReasonGroup { offline, mediaLow, mediaEmpty, markerLow, markerEmpty, error, other };
ReasonGroup reasonGroup(const std::string& reason);

// The longest name kept, in bytes of UTF-8: CUPS's backends keep supply names
// short, and 32 of them must fit one scheduler line.
const std::size_t kMaxNameBytes = 63;
// The longest text of an "ATTR: ...\n" line that fits a scheduler line of
// 2047 bytes, prefix and newline included.
const std::size_t kMaxAttributesBytes = 2047 - 7;

// "marker-colors=... marker-levels=... marker-names=... marker-types=...",
// one comma-separated value per supply, within kMaxAttributesBytes: supplies
// past the first that would not fit are left out of all four lists. Empty
// for no supplies.
std::string markerAttributes(const std::vector<Supply>& supplies);
// One name as a value of marker-names: the scheduler reads the line with
// cupsParseOptions and then splits the list at commas outside quotes,
// undoing a backslash before any character, so every quote, backslash and
// comma of the name is escaped for the split and the whole in single quotes
// for the option parser.
std::string quotedName(const std::string& name);

// prtMarkerSuppliesDescription bytes as UTF-8, read in the agent's declared
// character set (an IANA MIBenum, as prtLocalizationCharacterSet gives it; 0
// for none): US-ASCII, ISO 8859-1 and UTF-8 are converted, any other is read
// as UTF-8; bytes that make no character become U+FFFD, NULs are dropped,
// other control characters become spaces, and the result is at most
// kMaxNameBytes, cut between characters.
std::string supplyName(const std::string& bytes, int characterSet);

// The IPP marker-types keyword of a prtMarkerSuppliesType value.
std::string markerType(int type);
// "#RRGGBB" for a colorant name (RFC 3805's and the usual extras), else "none".
std::string markerColor(const std::string& colorant);
// The level as a percentage of the capacity, or the IPP value for an unknown
// level: -1 unavailable, -2 unknown, -3 unknown but not empty. A level whose
// unit is percent needs no capacity, and a level of 0 is 0 whatever the
// capacity. A receptacle that fills (waste toner) reports the room left; it
// shows how full it is (100 less that room), as CUPS shows it.
int markerLevel(const Supply& supply);
// Whether the supply fills up as the printer works: its class says so, or,
// when the class says neither, its type is a waste one.
bool isReceptacle(const Supply& supply);

}  // namespace PrinterMibStatus
}  // namespace SNMP_Printing
}  // namespace VQ

#endif
