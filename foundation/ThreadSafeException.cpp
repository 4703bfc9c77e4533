/*
 * Implements the exception family: a base that stores a message and a system error number, and
 * derived types that pass their text down to it. Handlers for the base can therefore read both
 * values whichever type was raised.
 */
#include "foundation/ThreadSafeException.h"

namespace VQ {
namespace SNMP_Printing {

ThreadSafeException::ThreadSafeException(const std::string& message, int systemError)
    : message_(message), systemError_(systemError) {}

ThreadSafeException::~ThreadSafeException() noexcept = default;

// The pointer leads into this object's own string, so copy the text if it must outlast the
// exception.
const char* ThreadSafeException::what() const noexcept { return message_.c_str(); }

int ThreadSafeException::systemError() const noexcept { return systemError_; }

// The caller passes just the host: "printer1" gives "printer1 is not available".
HostNotAvailableException::HostNotAvailableException(const std::string& host, int systemError)
    : ThreadSafeException(host + " is not available", systemError) {}

BadArgumentsException::BadArgumentsException(const std::string& message, int systemError)
    : ThreadSafeException(message, systemError) {}

const char* const NoConnectionException::kNoActiveConnection =
    "There is no active connection to a host";

NoConnectionException::NoConnectionException(const std::string& message, int systemError)
    : ThreadSafeException(message, systemError) {}

// The SNMP status and index stay apart from systemError(), whose value gets read as an errno.
SnmpErrorStatusException::SnmpErrorStatusException(const std::string& message, long errorStatus,
                                                   long errorIndex)
    : ThreadSafeException(message), errorStatus_(errorStatus), errorIndex_(errorIndex) {}

long SnmpErrorStatusException::errorStatus() const noexcept { return errorStatus_; }

long SnmpErrorStatusException::errorIndex() const noexcept { return errorIndex_; }

}  // namespace SNMP_Printing
}  // namespace VQ
