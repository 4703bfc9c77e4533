#ifndef VQIP_JOB_FAILURE_H
#define VQIP_JOB_FAILURE_H

#include "foundation/ThreadSafeException.h"

// A failure of the job whose message is the sentence its final line gives as
// the cause, whether or not it also carries a system error: a printer at the
// address that is not the queue's printer, a job cancelled while it waited.
//     throw JobFailure("The printer at this address is not the queue's printer");
class JobFailure : public VQ::SNMP_Printing::ThreadSafeException {
public:
    using ThreadSafeException::ThreadSafeException;
};

#endif
