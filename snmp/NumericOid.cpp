#include "snmp/NumericOid.h"

#include <cstdint>

namespace VQ {
namespace SNMP_Printing {

bool NumericOid::parse(const std::string& text, NumericOid& result) {
    std::vector<unsigned long> arcs;
    size_t position = (!text.empty() && text[0] == '.') ? 1 : 0;
    if (position == text.size()) return false;
    while (true) {
        if (position == text.size() || text[position] < '0' || text[position] > '9') return false;
        unsigned long arc = 0;
        while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
            arc = arc * 10 + static_cast<unsigned long>(text[position] - '0');
            if (arc > UINT32_MAX) return false;
            ++position;
        }
        arcs.push_back(arc);
        if (arcs.size() > kMaxArcs) return false;
        if (position == text.size()) break;
        if (text[position] != '.') return false;
        ++position;
    }
    // BER packs the first two arcs into one number, 40 * first + second.
    if (arcs.size() < 2 || arcs[0] > 2) return false;
    if (arcs[0] < 2 ? arcs[1] >= 40 : arcs[1] > UINT32_MAX - 80) return false;
    result.arcs_ = std::move(arcs);
    return true;
}

}  // namespace SNMP_Printing
}  // namespace VQ
