#ifndef VQ_ASSERT_H
#define VQ_ASSERT_H

// Internal consistency checks that no input can violate. A failure prints
// "<file>:<line>: failed assertion `<expr>'" on standard error and aborts.
// Checks that input or the network can violate raise exceptions instead.
#define VQ_ASSERT(expr) \
    ((expr) ? (void)0 : ::VQ::SNMP_Printing::assertionFailed(__FILE__, __LINE__, #expr))

namespace VQ {
namespace SNMP_Printing {

[[noreturn]] void assertionFailed(const char* file, unsigned line, const char* expression);

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
