#ifndef VQIP_JOB_FAILURE_H
#define VQIP_JOB_FAILURE_H

#include <exception>
#include <string>

#include "foundation/Status.h"
#include "foundation/ThreadSafeException.h"

// A failure of the job whose message is the sentence its final line gives as
// the cause, whether or not it also carries a system error: a printer at the
// address that is not the queue's printer, a job cancelled while it waited.
// It stays inside job/: what leaves the library is its status().
//     throw JobFailure(Status::failure(Status::Kind::otherPrinter, "The printer at this address is not the queue's printer"));
class JobFailure : public VQ::SNMP_Printing::ThreadSafeException {
public:
    explicit JobFailure(const std::string& sentence, int systemError = 0,
                        VQ::SNMP_Printing::Status::Kind kind = VQ::SNMP_Printing::Status::Kind::failed)
        : ThreadSafeException(sentence, systemError), kind_(kind) {}
    explicit JobFailure(const VQ::SNMP_Printing::Status& status)
        : JobFailure(status.sentence(), status.systemError(), status.kind()) {}

    VQ::SNMP_Printing::Status status() const {
        return VQ::SNMP_Printing::Status::failure(kind_, what(), systemError());
    }

    // The job's failure for the exception being handled (or `failure`), as
    // its final line gives the cause: a JobFailure's own status; another
    // failure with a system error that error (its description the sentence);
    // any other `step` (what the job was doing), with the kind `failed` (and
    // a failure that is no ThreadSafeException is told to the FailureLog).
    static VQ::SNMP_Printing::Status statusOf(const std::string& step,
                                              std::exception_ptr failure = std::current_exception());

private:
    VQ::SNMP_Printing::Status::Kind kind_;
};

#endif
