/*
 * Compares each sample with the one before and reports only the moments when a stall begins or
 * ends.
 */
#include "job/StallDetector.h"

StallDetector::StallDetector(Clock::duration limit) : limit_(limit) {}

StallDetector::Change StallDetector::sample(Clock::time_point now, const VQ::SNMP_Printing::TcpTransfer& transfer) {
    last_ = now;
    const bool tookData = transfer.acknowledged != acknowledged_;
    acknowledged_ = transfer.acknowledged;
    // With a limit of 10 s and data first seen waiting at 0 s, an unchanged count gives None at 9
    // s, Stalled at 10 s and None again at 11 s.
    if (transfer.outstanding != 0 && !tookData && waitingSince_) {
        // Data waits and the printer took none of it since the last sample.
        if (stalled_ || now - *waitingSince_ < limit_) return Change::None;
        stalled_ = true;
        return Change::Stalled;
    }
    if (transfer.outstanding != 0) {
        waitingSince_ = now;
    } else {
        waitingSince_.reset();
    }
    if (!stalled_) return Change::None;
    stalled_ = false;
    return Change::Resumed;
}

StallDetector::Clock::duration StallDetector::takingNothingFor() const {
    return waitingSince_ ? last_ - *waitingSince_ : Clock::duration::zero();
}
