#ifndef VQ_STATUS_H
#define VQ_STATUS_H

#include <exception>
#include <string>

namespace VQ {
namespace SNMP_Printing {

// What a call across a library's edge gave: success, or a failure with its
// kind (what the caller may do about it), the system's error number when the
// system reported it (0 otherwise) and a sentence for the user that says
// what went wrong (never a passphrase or community). Exceptions may be used
// inside a library; what crosses the edge to a program or a listener is a
// Status. Cheap to copy; holds no resource.
//     Status status = job.print(copies);
//     if (!status.ok()) show(status.sentence());
//     if (status.kind() == Status::Kind::busy) tryLater();
class Status {
public:
    enum class Kind {
        ok,
        invalidSetting,       // a setting, URI or argument that cannot be used
        notResponding,        // the printer or its agent did not answer (switched off, gone)
        busy,                 // the printer refused the connection (another computer's job)
        credentialsRefused,   // the agent refused the SNMPv3 credentials
        otherPrinter,         // another device answers at the address
        cancelled,            // the job was cancelled
        systemError,          // a system call failed; systemError() says how
        failed,               // anything else
    };

    // Success.
    Status() = default;
    static Status success() { return Status(); }
    static Status failure(Kind kind, std::string sentence, int systemError = 0);

    bool ok() const { return kind_ == Kind::ok; }
    Kind kind() const { return kind_; }
    int systemError() const { return systemError_; }
    // Empty for success.
    const std::string& sentence() const { return sentence_; }
    // "<kind>: <sentence>", "ok" for success (logs and test messages).
    std::string toString() const;
    static const char* kindName(Kind kind);

    // The failure an exception stands for: a ThreadSafeException keeps its
    // error number (systemError when it has one, else `kind`) and its text;
    // any other std::exception is `kind` with its text (no other kind of
    // exception is thrown here; one would pass through). `failure` null:
    // success.
    static Status fromException(std::exception_ptr failure, Kind kind = Kind::failed);

private:
    Status(Kind kind, std::string sentence, int systemError);

    Kind kind_ = Kind::ok;
    int systemError_ = 0;
    std::string sentence_;
};

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
