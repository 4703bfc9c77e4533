#ifndef VQIP_JOB_COMPANION_H
#define VQIP_JOB_COMPANION_H

// Whatever runs beside a job's data path while it prints (state reports, the
// scheduler's side channel). It starts when it is made and stops, without
// raising, when it is destroyed.
class JobCompanion {
public:
    virtual ~JobCompanion() = default;
};

#endif
