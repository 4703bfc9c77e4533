/*
 * Turns failures, including caught exceptions, into values and renders them as text. Both handlers
 * in fromException build their result through failure(), so a caught exception never comes out as
 * ok, even when the caller passes that kind.
 */
#include "foundation/Status.h"

#include <utility>

#include "foundation/ThreadSafeException.h"

namespace VQ {
namespace SNMP_Printing {

Status::Status(Kind kind, std::string sentence, int systemError)
    : kind_(kind), systemError_(systemError), sentence_(std::move(sentence)) {}

Status Status::failure(Kind kind, std::string sentence, int systemError) {
    // A failure is never success, whatever the caller passed.
    return Status(kind == Kind::ok ? Kind::failed : kind, std::move(sentence), systemError);
}

const char* Status::kindName(Kind kind) {
    switch (kind) {
        case Kind::ok: return "ok";
        case Kind::invalidSetting: return "invalid setting";
        case Kind::notResponding: return "not responding";
        case Kind::busy: return "busy";
        case Kind::credentialsRefused: return "credentials refused";
        case Kind::otherPrinter: return "other printer";
        case Kind::cancelled: return "cancelled";
        case Kind::systemError: return "system error";
        case Kind::failed: return "failed";
    }
    // Reached only by a value outside the enumerators, such as a cast integer; without a default
    // label, compilers can warn about an unhandled kind.
    return "failed";
}

std::string Status::toString() const {
    if (ok()) return "ok";
    return std::string(kindName(kind_)) + ": " + sentence_;
}

Status Status::fromException(std::exception_ptr failure, Kind kind) {
    if (!failure) return Status();
    try {
        // Rethrowing recovers the exception's type. The derived handler must stay first, or the
        // std::exception one would take everything and drop the error number.
        std::rethrow_exception(failure);
    } catch (const ThreadSafeException& e) {
        // With kind busy, error number 5 gives systemError and 5, while 0 gives busy and 0.
        return Status::failure(e.systemError() != 0 ? Kind::systemError : kind, e.what(), e.systemError());
    } catch (const std::exception& e) {
        return Status::failure(kind, e.what());
    }
}

}  // namespace SNMP_Printing
}  // namespace VQ
