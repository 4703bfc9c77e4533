#ifndef VQ_PRINTER_MIB_STATUS_H
#define VQ_PRINTER_MIB_STATUS_H

#include <set>
#include <string>
#include <vector>

namespace VQ {
namespace SNMP_Printing {

// What a printer's Host Resources and Printer MIB say about it, in the words
// the CUPS scheduler understands: printer-state-reasons keywords for the bits
// of hrPrinterDetectedErrorState, and the marker-* printer attributes for the
// rows of prtMarkerSuppliesTable.
//     std::set<std::string> reasons = PrinterMibStatus::stateReasons(bits);
//     std::string attr = PrinterMibStatus::markerAttributes(supplies);
namespace PrinterMibStatus {

// One row of prtMarkerSuppliesTable, with the value of its colorant
// (prtMarkerColorantValue), empty when it has none.
struct Supply {
    std::string description;
    int type = 2;           // prtMarkerSuppliesType: unknown
    int supplyClass = 1;    // prtMarkerSuppliesClass: other
    int maxCapacity = -2;   // -1 other, -2 unknown
    int level = -2;         // -1 other, -2 unknown, -3 some remaining
    std::string colorant;
};

// The reasons that the bits of hrPrinterDetectedErrorState (most significant
// bit of the first byte first) stand for; bits without a keyword add none.
std::set<std::string> stateReasons(const std::string& errorStateBits);
// Every reason stateReasons can give.
std::set<std::string> knownReasons();

// "marker-colors=... marker-levels=... marker-names=... marker-types=...",
// one comma-separated value per supply; empty for no supplies.
std::string markerAttributes(const std::vector<Supply>& supplies);

// The IPP marker-types keyword of a prtMarkerSuppliesType value.
std::string markerType(int type);
// "#RRGGBB" for a colorant name CUPS draws, else "none".
std::string markerColor(const std::string& colorant);
// The level as a percentage of the capacity, or the IPP value for an unknown
// level: -1 unavailable, -2 unknown, -3 unknown but not empty. A receptacle
// that fills (waste toner) counts how much room is left.
int markerLevel(const Supply& supply);

}  // namespace PrinterMibStatus
}  // namespace SNMP_Printing
}  // namespace VQ

#endif
