#include "foundation/Assert.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/SchedulerLines.h"

namespace VQ {
namespace SNMP_Printing {

void assertionFailed(const char* file, unsigned line, const char* expression) {
    // The build passes full paths; the source unit's own name is what a reader needs.
    const char* slash = std::strrchr(file, '/');
    SchedulerLines(stderr).write("", std::string(slash ? slash + 1 : file) + ":" + std::to_string(line) +
                                         ": failed assertion `" + expression + "'");
    std::abort();
}

}  // namespace SNMP_Printing
}  // namespace VQ
