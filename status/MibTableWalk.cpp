/*
 * Walks a table by asking, in each round, for the variable after the last row's index in every
 * column still in use. The leading column's answer gives the new row's index, which is also where
 * the next round starts. Cells join the row only when they carry that same index. A failed
 * exchange gives up the rows read so far, except when it only shows that one column has ended.
 */
#include "status/MibTableWalk.h"

#include <exception>

#include "foundation/ThreadSafeException.h"
#include "snmp/NumericOid.h"

namespace VQ {
namespace SNMP_Printing {
namespace {

// The index after `prefix` when the variable lies below it, else empty.
std::string indexBelow(const std::string& prefix, const SnmpVariable& variable) {
    if (!variable.exists || variable.oid.size() <= prefix.size() + 1) return std::string();
    if (variable.oid.compare(0, prefix.size(), prefix) != 0 || variable.oid[prefix.size()] != '.')
        return std::string();
    return variable.oid.substr(prefix.size() + 1);
}

// Whether index `next` comes after `last` in OID order; an index that does
// not parse never does.
bool follows(const std::string& last, const std::string& next) {
    // The "1.3." gives a one-number index the start of a full OID, and being on both sides it does
    // not change the order. Comparing text instead would put "10" before "9".
    NumericOid a, b;
    if (!NumericOid::parse("1.3." + next, b)) return false;
    if (last.empty()) return true;
    if (!NumericOid::parse("1.3." + last, a)) return false;
    return a.arcs() < b.arcs();
}

}  // namespace

MibTableWalk::MibTableWalk(SnmpSupport& snmp, const std::string& host, int32_t port)
    : snmp_(snmp), host_(host), port_(port) {}

std::optional<std::vector<MibTableWalk::Row>> MibTableWalk::rows(const std::string& entry,
                                                                  const std::vector<int>& columns,
                                                                  std::size_t maxRows) {
    std::vector<Row> out;
    if (columns.empty()) return out;
    std::vector<std::string> prefixes;
    for (int column : columns) prefixes.push_back(entry + "." + std::to_string(column));
    std::vector<bool> ended(columns.size(), false);
    std::string last;
    while (out.size() < maxRows) {
        std::vector<std::string> asked;
        std::vector<std::size_t> at;
        // `at` maps a place in the request back to its column: with the second of three columns
        // ended, it holds 0 and 2.
        for (std::size_t i = 0; i < prefixes.size(); ++i) {
            if (ended[i]) continue;
            asked.push_back(prefixes[i] + (last.empty() ? "" : "." + last));
            at.push_back(i);
        }
        if (ended[0]) break;  // the leading column is past the end of the view
        std::vector<SnmpVariable> answer;
        try {
            ++exchanges_;
            answer = snmp_.getVariables(asked, true, host_, port_);
        } catch (const SnmpErrorStatusException& e) {
            // The error index counts from 1 within the request. Each retry has ended one more
            // column, so the retries run out.
            const long index = e.errorIndex();
            if (e.errorStatus() != SnmpErrorStatusException::kNoSuchName || index < 1 ||
                static_cast<std::size_t>(index) > asked.size())
                return std::nullopt;
            ended[at[static_cast<std::size_t>(index - 1)]] = true;
            continue;
        } catch (const std::exception&) {  // no answer, or one that does not parse
            return std::nullopt;
        }
        if (answer.size() != asked.size()) return std::nullopt;
        std::vector<std::optional<SnmpVariable>> byColumn(columns.size());
        for (std::size_t k = 0; k < asked.size(); ++k) byColumn[at[k]] = answer[k];
        const std::string next = byColumn[0] ? indexBelow(prefixes[0], *byColumn[0]) : std::string();
        // Without the order check, an agent repeating an index would fill the result with the same
        // row up to `maxRows`.
        if (next.empty() || !follows(last, next)) break;
        Row row;
        row.index = next;
        row.columns.resize(columns.size());
        // GET-NEXT skips a missing cell and answers with a later row or another column, so a
        // different index means no value here.
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (byColumn[i] && indexBelow(prefixes[i], *byColumn[i]) == next) row.columns[i] = byColumn[i];
        out.push_back(row);
        last = next;
    }
    return out;
}

}  // namespace SNMP_Printing
}  // namespace VQ
