/*
 * Each byte of the name gives at most one output byte, and trimming comes after the cut.
 */
#include "pcl/PjlJobName.h"

namespace VQ {
namespace SNMP_Printing {

std::string pjlJobName(const std::string& name) {
    std::string safe;
    for (const char c : name) {
        if (safe.size() == kPjlJobNameMax) break;
        const unsigned char byte = static_cast<unsigned char>(c);
        // "é" is C3 A9: the first byte gives "_", the second goes.
        if (byte >= 0x80 && byte < 0xC0) continue;
        const bool printable = byte >= 0x20 && byte < 0x7F && byte != '"';
        safe += printable ? c : '_';
    }
    const std::size_t first = safe.find_first_not_of(' ');
    // 80 leading spaces give this, whatever follows.
    if (first == std::string::npos) return "Untitled";
    safe.erase(safe.find_last_not_of(' ') + 1);
    safe.erase(0, first);
    return safe;
}

}  // namespace SNMP_Printing
}  // namespace VQ
