#ifndef VQ_PRINTER_LANGUAGES_H
#define VQ_PRINTER_LANGUAGES_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace VQ {
namespace SNMP_Printing {

// The MFG value of this family's device IDs.
inline constexpr const char* kFamilyManufacturer = "VQ";

// The page languages a printer names in its device ID's command set.
struct PrinterLanguages {
    bool pcl = false;         // PCL 5 ("PCL", "PCL5", "PCL5E", "PCL5C")
    bool pjl = false;
    bool pclXl = false;       // "PCLXL", "PCL6", "PCL-XL"
    bool postScript = false;  // "POSTSCRIPT", "PS", with level 2 or 3
    bool pdf = false;
};

// What an IEEE 1284 device ID says about a printer. Keys match in any case
// ("MFG"/"MANUFACTURER", "MDL"/"MODEL", "CMD"/"COMMAND SET", "CLS"/"CLASS"),
// the first of each counts, spaces around keys, values and commands go.
// The text comes from the printer: only its first kDeviceIdMax bytes are
// read, each value is cut to kDeviceIdValueMax bytes and at most
// kDeviceIdCommandsMax commands count.
//     describePrinter("MFG:VQ;CMD:PCL,PJL;MDL:Writer 9000;").languages.pjl == true
struct PrinterDescription {
    std::string manufacturer;
    std::string model;
    std::string deviceClass;
    PrinterLanguages languages;
    bool colourHint = false;  // CMD names PCL5C, or the model's name the word COLOR or COLOUR
};

inline constexpr std::size_t kDeviceIdMax = 4096;
inline constexpr std::size_t kDeviceIdValueMax = 256;
inline constexpr std::size_t kDeviceIdCommandsMax = 64;

PrinterDescription describePrinter(std::string_view deviceId);

// Whether the printer prints in colour: the Printer MIB's colorant count when
// the caller has one (three or more colorants), else the device ID's hint.
bool printerIsColour(const PrinterDescription& printer, std::optional<int> mibColorants);

// Whether the application serves the printer: one of this family (its MFG,
// in any case) that speaks PCL, or PostScript or PDF for documents passed
// through unchanged.
bool printerIsSupported(const PrinterDescription& printer);

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
