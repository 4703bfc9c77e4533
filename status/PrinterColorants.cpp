#include "status/PrinterColorants.h"

#include <algorithm>
#include <cctype>

#include "status/MibTableWalk.h"
#include "status/PrinterMibStatus.h"

namespace VQ {
namespace SNMP_Printing {
namespace {

const char kColorantEntry[] = "1.3.6.1.2.1.43.12.1.1";
// prtMarkerColorantValue leads: every row names its colorant.
enum Column { kRole = 3, kValue = 4 };
const std::vector<int> kColumns = {kValue, kRole};
// PrtMarkerColorantRoleTC.
const int kSpot = 4;
const int kOther = 1;

// The name as the printer gives it, cleaned as the supplies' names are,
// without surrounding spaces and in lower case; empty when it is no text.
std::string colorantName(const std::optional<SnmpVariable>& variable) {
    if (!variable || !variable->exists || !variable->octetString) return std::string();
    std::string clean = PrinterMibStatus::supplyName(variable->value, 0);
    const std::size_t first = clean.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    clean = clean.substr(first, clean.find_last_not_of(' ') - first + 1);
    for (char& c : clean) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return clean;
}

// A row without a role (an agent that serves only the names) is taken for
// a process colorant, as nearly every printer's are.
bool isProcess(const std::optional<SnmpVariable>& role) {
    if (!role || !role->exists || role->octetString) return true;
    return role->value != std::to_string(kSpot) && role->value != std::to_string(kOther);
}

}  // namespace

PrinterColorants::PrinterColorants(SnmpSupport& snmp, const std::string& host, int32_t port)
    : snmp_(snmp), host_(host), port_(port) {}

std::optional<std::vector<std::string>> PrinterColorants::read() {
    MibTableWalk walk(snmp_, host_, port_);
    const std::optional<std::vector<MibTableWalk::Row>> rows = walk.rows(kColorantEntry, kColumns, kMaxColorants);
    if (!rows) return std::nullopt;
    std::vector<std::string> names;
    for (const MibTableWalk::Row& row : *rows) {
        if (!isProcess(row.columns[1])) continue;
        const std::string name = colorantName(row.columns[0]);
        // An unnamed colorant tells no colour.
        if (name.empty() || std::find(names.begin(), names.end(), name) != names.end()) continue;
        names.push_back(name);
    }
    return names;
}

}  // namespace SNMP_Printing
}  // namespace VQ
