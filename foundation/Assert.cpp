#include "foundation/Assert.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace VQ {
namespace SNMP_Printing {

void assertionFailed(const char* file, unsigned line, const char* expression) {
    // The build passes full paths; the source unit's own name is what a reader needs.
    const char* slash = std::strrchr(file, '/');
    std::fprintf(stderr, "%s:%u: failed assertion `%s'\n", slash ? slash + 1 : file, line, expression);
    std::fflush(stderr);
    std::abort();
}

}  // namespace SNMP_Printing
}  // namespace VQ
