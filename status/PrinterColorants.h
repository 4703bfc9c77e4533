#ifndef VQ_PRINTER_COLORANTS_H
#define VQ_PRINTER_COLORANTS_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "snmp/SnmpSupport.h"

namespace VQ {
namespace SNMP_Printing {

// The colorants a printer's markers put on paper, from its Printer MIB's
// prtMarkerColorantTable: the distinct process colorants by name. A mono
// laser lists one, "black"; a colour one cyan, magenta, yellow and black.
// A spot colorant (a highlight colour beside black) or one of role "other"
// (an overcoat) makes no colour printer and is not counted. The agent's values are untrusted: at most
// kMaxColorants rows are read, names are cleaned, cut and compared in lower
// case, so a printer with two markers naming the same toner counts it once.
//     PrinterColorants colorants(snmp, "10.0.0.7", 161);
//     std::optional<std::vector<std::string>> names = colorants.read();
//     bool colour = printerIsColour(description, names ? std::optional<int>(names->size()) : std::nullopt);
class PrinterColorants {
public:
    // More than any printer's inks; rows past it are not read.
    static constexpr std::size_t kMaxColorants = 32;

    PrinterColorants(SnmpSupport& snmp, const std::string& host, int32_t port);

    // The process colorants' names in the agent's order, each once ("cyan",
    // "black"); an empty list when the agent has no colorant table or names
    // none; none when the agent did not answer.
    std::optional<std::vector<std::string>> read();

private:
    SnmpSupport& snmp_;
    const std::string host_;
    const int32_t port_;
};

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
