#ifndef VQIP_WAKE_PIPE_H
#define VQIP_WAKE_PIPE_H

#include "foundation/FileDescriptor.h"

// A pipe that ends another thread's poll at once: the waiter polls readEnd()
// beside what it waits for, and drains it when it woke. wake() only writes
// one byte, so a signal handler may call it (through the write end's number).
// Without a pipe (none could be made) readEnd() is -1, which poll skips: the
// waiter falls back to its own timeout.
//     WakePipe wake;
//     pollfd p[2] = {{fd, POLLIN, 0}, {wake.readEnd(), POLLIN, 0}};  // waiter
//     wake.wake();                                                    // other thread
class WakePipe {
public:
    WakePipe();
    WakePipe(const WakePipe&) = delete;
    WakePipe& operator=(const WakePipe&) = delete;

    bool valid() const { return read_.valid(); }
    int readEnd() const { return read_.get(); }
    int writeEnd() const { return write_.get(); }
    void wake() const { wake(write_.get()); }
    // Async-signal-safe; nothing happens for -1.
    static void wake(int writeEnd);
    // Reads away every wake so far.
    void drain() const;

private:
    VQ::SNMP_Printing::FileDescriptor read_;
    VQ::SNMP_Printing::FileDescriptor write_;
};

#endif
