#ifndef VQ_MIB_TABLE_WALK_H
#define VQ_MIB_TABLE_WALK_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "snmp/SnmpSupport.h"

namespace VQ {
namespace SNMP_Printing {

// Reads an SNMP table row by row with GET-NEXT, all the asked columns of a
// row in one exchange. The first column leads: the table ends where it ends,
// at the end of the agent's view, at a row whose index does not follow the
// last one (an agent that loops), or at `maxRows`. Another column without a
// value in the row comes back empty. An SNMPv1 agent answers noSuchName for
// the whole request when one column has nothing after it in its view: that
// column is then left out of the rest of the walk and the row asked again.
//     MibTableWalk walk(snmp, "10.0.0.7", 161);
//     auto rows = walk.rows("1.3.6.1.2.1.43.8.2.1", {2, 12, 13}, 32);
//     if (!rows) ...  // no answer, or the agent failed the walk
class MibTableWalk {
public:
    struct Row {
        std::string index;  // the dotted index after the column's OID
        // One per asked column, in the asked order; empty when the row has no value there.
        std::vector<std::optional<SnmpVariable>> columns;
    };

    MibTableWalk(SnmpSupport& snmp, const std::string& host, int32_t port);

    // The rows of the table under `entry` (the table's entry OID), or none
    // when an exchange failed; an agent without the table gives no rows.
    std::optional<std::vector<Row>> rows(const std::string& entry, const std::vector<int>& columns,
                                         std::size_t maxRows);
    // Exchanges made so far.
    std::size_t exchanges() const { return exchanges_; }

private:
    SnmpSupport& snmp_;
    const std::string host_;
    const int32_t port_;
    std::size_t exchanges_ = 0;
};

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
