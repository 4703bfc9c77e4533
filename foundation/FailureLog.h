#ifndef VQ_FAILURE_LOG_H
#define VQ_FAILURE_LOG_H

#include <exception>
#include <functional>
#include <string>

namespace VQ {
namespace SNMP_Printing {

// Where a failure that is caught and not passed on is told, so that none is
// dropped in silence: a thread that ends on a failure, a report that cannot
// be asked, a file that cannot be written. The entry points it at its line
// writer once, before any thread starts ("DEBUG:" lines in print mode, lines
// on standard error in discovery mode); until then lines go to standard
// error with the "DEBUG: " prefix, one write each.
//     } catch (...) {
//         FailureLog::dropped("status report");   // "status report: <cause>"
//     }
// Never raises: a failure log that fails says nothing.
class FailureLog {
public:
    using Sink = std::function<void(const std::string& line)>;

    static void setSink(Sink sink);
    // Tells a line as it is.
    static void note(const std::string& line) noexcept;
    // Tells "<context>: <cause of failure>"; by default the exception being handled.
    static void dropped(const std::string& context,
                        std::exception_ptr failure = std::current_exception()) noexcept;
    // The cause in a few words: the exception's text, with the system's
    // description of its error number when it carries one.
    static std::string describe(std::exception_ptr failure);
};

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
