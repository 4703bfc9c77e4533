#ifndef VQIP_SIDE_CHANNEL_H
#define VQIP_SIDE_CHANNEL_H

#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "job/WakePipe.h"

// Answers the requests that filters send the backend over the scheduler's
// side channel (descriptor 4, a socket CUPS shares between the filters and
// the backend) while a job prints, on a thread of its own, through libcups'
// side-channel calls. What each answer says comes from the handlers, so the
// channel knows nothing of printers. A request without a handler, and any
// request CUPS defines but this backend does not serve, gets "not
// implemented".
//     SideChannel channel(handlers);
//     if (SideChannel::isPresent()) channel.start();   // see isPresent
//     ... the job ...
//     channel.stop();  // also in the destructor
class SideChannel {
public:
    struct Handlers {
        // The printer's IEEE 1284 device ID; empty when it is not known.
        std::function<std::string()> deviceId;
        // The printer-state-reasons the backend has reported.
        std::function<std::set<std::string>()> stateReasons;
        std::function<bool()> connected;
        // Returns once every byte of the job sent so far has reached the
        // printer; false when that failed.
        std::function<bool()> drainOutput;
        // The variable at `oid` (GET) or after it (GET-NEXT): its OID and its
        // printable value; false when the printer gave none.
        std::function<bool(const std::string& oid, bool next, std::string& foundOid,
                           std::string& value)>
            snmp;
        // Whether what the printer sends back reaches the filters (CUPS's back channel).
        bool bidirectional = false;
    };

    explicit SideChannel(Handlers handlers);
    ~SideChannel();
    SideChannel(const SideChannel&) = delete;
    SideChannel& operator=(const SideChannel&) = delete;

    // Whether descriptor 4 is a socket. Ask before the program opens any file
    // of its own: a closed descriptor 4 would be given to the next open.
    static bool isPresent();

    void start();
    // Ends the thread at once, or once the request it is answering is answered.
    void stop();

    // The CUPS_SC_STATE_* bits for a set of printer-state-reasons.
    static unsigned char deviceState(const std::set<std::string>& reasons);

private:
    void run();
    // Reads and answers one request; false when the channel is gone.
    bool answerOne();

    Handlers handlers_;
    std::atomic<bool> stopRequested_{false};
    // Ends the wait for a request when the job ends: a job's end must not wait for a timeout.
    WakePipe wake_;
    std::thread thread_;
};

#endif
