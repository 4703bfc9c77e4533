#ifndef VQ_PJL_JOB_NAME_H
#define VQ_PJL_JOB_NAME_H

#include <cstddef>
#include <string>

namespace VQ {
namespace SNMP_Printing {

// PJL's JOB and EOJ NAME values are quoted strings of printable ASCII, at
// most 80 characters, with no way to escape a quote: a job name from an IPP
// client could otherwise end the string and add PJL commands of its own.
inline constexpr std::size_t kPjlJobNameMax = 80;

// The name as PJL may carry it: a control byte, DEL or double quote becomes
// "_", so does each UTF-8 character (its continuation bytes go); spaces at
// either end go; cut to kPjlJobNameMax; "Untitled" when nothing is left.
//     pjlJobName("a\"b\r\n@PJL") == "a_b__@PJL"
std::string pjlJobName(const std::string& name);

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
