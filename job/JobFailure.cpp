#include "job/JobFailure.h"

#include <cstring>

#include "foundation/FailureLog.h"

using VQ::SNMP_Printing::Status;
using VQ::SNMP_Printing::ThreadSafeException;

Status JobFailure::statusOf(const std::string& step, std::exception_ptr failure) {
    if (!failure) return Status();
    try {
        std::rethrow_exception(failure);
    } catch (const JobFailure& e) {
        return e.status();
    } catch (const ThreadSafeException& e) {
        // Its own text is for developers; the cause is its error number or the step.
        if (e.systemError() != 0) return Status::failure(Status::Kind::systemError, std::strerror(e.systemError()), e.systemError());
        return Status::failure(Status::Kind::failed, step);
    } catch (const std::exception&) {
        // The final line says the job failed at this step; this says how.
        VQ::SNMP_Printing::FailureLog::dropped("The job failed", failure);
        return Status::failure(Status::Kind::failed, step);
    }
}
