/*
 * Stores the finished message in the base class at construction; the derived types add only
 * wording or a type to catch.
 */
#include "ThreadSafeException.h"

namespace VQ {
namespace SNMP_Printing {

ThreadSafeException::ThreadSafeException(const std::string& message) : message_(message) {}

ThreadSafeException::~ThreadSafeException() noexcept = default;

// The returned pointer is valid only while this exception object lives.
const char* ThreadSafeException::what() const noexcept { return message_.c_str(); }

HostNotAvailableException::HostNotAvailableException(const std::string& host)
    : ThreadSafeException(host + " is not available") {}

BadArgumentsException::BadArgumentsException(const std::string& message)
    : ThreadSafeException(message) {}

// Constant-initialised from a literal, so even constructors of static objects can use it as the
// default message.
const char* const NoConnectionException::kNoActiveConnection =
    "There is no active connection to a host";

NoConnectionException::NoConnectionException(const std::string& message)
    : ThreadSafeException(message) {}

}  // namespace SNMP_Printing
}  // namespace VQ
