#ifndef VQIP_STATUS_MAPPING_H
#define VQIP_STATUS_MAPPING_H

#include <pappl/pappl.h>

#include <set>
#include <string>
#include <vector>

#include "status/PrinterMibStatus.h"

// The status library's words in PAPPL's terms. PAPPL keeps printer-state-
// reasons as a fixed set of bits: a reason of the Printer MIB mapping
// ("toner-low-report", "door-open-warning") sets the bit of its keyword
// without the severity suffix; one PAPPL has no bit for ("connecting-to-
// device", "service-needed-warning") sets `other` and is kept by name for
// the job's message. Supplies become printer-supply entries. An open door
// sets cover-open too, the one of the two that PAPPL 1.3.1 shows.
//     std::set<std::string> unmapped;
//     pappl_preason_t bits = StatusMapping::reasonBits(reasons, unmapped);
namespace StatusMapping {

// The bits for `reasons`; those without a bit of their own go to `unmapped`
// (and set PAPPL_PREASON_OTHER).
pappl_preason_t reasonBits(const std::set<std::string>& reasons, std::set<std::string>& unmapped);

// At most `most` of the supplies as PAPPL's entries, in their order; returns
// how many were written.
int supplies(const std::vector<VQ::SNMP_Printing::PrinterMibStatus::Supply>& from, pappl_supply_t* to, int most);

}  // namespace StatusMapping

#endif
