#ifndef VQ_THREAD_SAFE_EXCEPTION_H
#define VQ_THREAD_SAFE_EXCEPTION_H

#include <exception>
#include <string>

namespace VQ {
namespace SNMP_Printing {

// The one exception family of the backend. Each exception owns a copy of its
// message, so it may be thrown on one thread and caught on another after the
// caller's buffer is gone. A failure the system reported also carries the
// system's error number, taken where it happened: errno read by the catcher
// has long been overwritten by the calls in between.
//     if (::connect(fd, ...) != 0) throw ThreadSafeException("connect failed", errno);
//     catch (const ThreadSafeException& e) { std::strerror(e.systemError()); }
class ThreadSafeException : public std::exception {
public:
    explicit ThreadSafeException(const std::string& message, int systemError = 0);
    ~ThreadSafeException() noexcept override;
    const char* what() const noexcept override;
    // The errno value of the failure's system cause; 0 when it has none.
    int systemError() const noexcept;

private:
    std::string message_;
    int systemError_;
};

// A host address that cannot be used or reached; the message is the host text
// followed by " is not available".
class HostNotAvailableException : public ThreadSafeException {
public:
    explicit HostNotAvailableException(const std::string& host, int systemError = 0);
};

// A data operation was given a null buffer with a non-zero size, or a null count.
class BadArgumentsException : public ThreadSafeException {
public:
    explicit BadArgumentsException(const std::string& message, int systemError = 0);
};

// An operation needs an open connection and there is none.
class NoConnectionException : public ThreadSafeException {
public:
    explicit NoConnectionException(const std::string& message = kNoActiveConnection, int systemError = 0);
    static const char* const kNoActiveConnection;
};

// The agent answered, with an error status (SNMP's error-status and the
// 1-based error-index of the variable it names). A walk tells the end of an
// SNMPv1 agent's view (noSuchName on a GET-NEXT) from a lost answer by it.
class SnmpErrorStatusException : public ThreadSafeException {
public:
    SnmpErrorStatusException(const std::string& message, long errorStatus, long errorIndex);
    long errorStatus() const noexcept;
    long errorIndex() const noexcept;
    static const long kNoSuchName = 2;

private:
    long errorStatus_;
    long errorIndex_;
};

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
