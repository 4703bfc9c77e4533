#ifndef VQIP_JOB_COMPANION_H
#define VQIP_JOB_COMPANION_H

#include "job/PrintJobObserver.h"

// Whatever runs beside a job's data path while it prints (state reports, the
// scheduler's side channel), told what the job sees as a PrintJobObserver.
// It starts when it is made and stops, without raising, when it is destroyed.
class JobCompanion : public PrintJobObserver {
public:
    ~JobCompanion() override = default;
};

#endif
