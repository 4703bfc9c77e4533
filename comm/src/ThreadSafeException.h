#ifndef VQ_THREAD_SAFE_EXCEPTION_H
#define VQ_THREAD_SAFE_EXCEPTION_H

#include <exception>
#include <string>

namespace VQ {
namespace SNMP_Printing {

// The one exception family of the backend. Each exception owns a copy of its
// message, so it may be thrown on one thread and caught on another after the
// caller's buffer is gone.
class ThreadSafeException : public std::exception {
public:
    explicit ThreadSafeException(const std::string& message);
    ~ThreadSafeException() noexcept override;
    const char* what() const noexcept override;

private:
    std::string message_;
};

// A host address that cannot be used or reached; the message is the host text
// followed by " is not available".
class HostNotAvailableException : public ThreadSafeException {
public:
    explicit HostNotAvailableException(const std::string& host);
};

// A data operation was given a null buffer with a non-zero size, or a null count.
class BadArgumentsException : public ThreadSafeException {
public:
    explicit BadArgumentsException(const std::string& message);
};

// An operation needs an open connection and there is none.
class NoConnectionException : public ThreadSafeException {
public:
    explicit NoConnectionException(const std::string& message = kNoActiveConnection);
    static const char* const kNoActiveConnection;
};

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
