#ifndef VQIP_CANCEL_SIGNAL_H
#define VQIP_CANCEL_SIGNAL_H

#include <signal.h>

#include <chrono>

#include "job/WakePipe.h"

// SIGTERM, which CUPS sends to cancel a job, noted instead of obeyed while a
// job on standard input runs: the filter in front may still send the end of
// its page, so the backend goes on, but it can now give up where a job would
// otherwise wait for a printer without end. Interrupted calls resume, so for
// reading and sending the signal stays as good as ignored. One at a time; the
// previous disposition of SIGTERM comes back with the object's end.
//     CancelSignal cancel;
//     if (!cancel.waitFor(5s)) ...   // cancelled while waiting
class CancelSignal {
public:
    CancelSignal();
    ~CancelSignal();
    CancelSignal(const CancelSignal&) = delete;
    CancelSignal& operator=(const CancelSignal&) = delete;

    // Whether SIGTERM has arrived. Safe from any thread.
    bool arrived() const;
    // Waits `delay`, or less when SIGTERM arrives; false once it has arrived.
    bool waitFor(std::chrono::steady_clock::duration delay) const;

private:
    WakePipe wake_;
    struct sigaction previous_ {};
};

#endif
