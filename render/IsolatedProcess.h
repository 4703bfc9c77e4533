#ifndef VQ_ISOLATED_PROCESS_H
#define VQ_ISOLATED_PROCESS_H

#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/FileDescriptor.h"

namespace VQ {
namespace SNMP_Printing {

// A program run apart from its caller, for work on hostile input: in a
// session and process group of its own, in a given working directory, with
// a given environment only, limits on its address space, processor time,
// file size and open files, no core file, no new privileges, killed when its
// parent goes, and none of the caller's descriptors but the three it is
// handed: standard input from the caller, standard output and standard error
// to pipes the caller reads. When the caller is root it runs as the given
// unprivileged user (supplementary groups dropped, then group, then user,
// each checked). The destructor kills the whole process group and reaps it.
//     IsolatedProcess::Options options;
//     options.program = "/usr/bin/gs"; options.arguments = {"gs", "-q", "-"};
//     IsolatedProcess child(options);            // ThreadSafeException when it cannot start
//     read(child.output(), ...); child.wait();
// fork is used rather than posix_spawn, which can neither change the user
// nor set limits; the child calls only async-signal-safe functions before
// exec, so a threaded caller is safe.
class IsolatedProcess {
public:
    struct Limits {
        uint64_t addressSpaceBytes = 1ull << 30;
        unsigned cpuSeconds = 300;
        uint64_t fileBytes = 256ull << 20;
        unsigned openFiles = 64;
    };
    // Who the program runs as.
    struct Identity {
        uid_t uid = 0;
        gid_t gid = 0;
    };
    struct Options {
        std::string program;                  // an absolute path; no search
        std::vector<std::string> arguments;   // argv, argv[0] included
        std::vector<std::string> environment; // "NAME=value", the whole environment
        std::string workingDirectory;
        int input = -1;                       // a descriptor for standard input; -1: /dev/null
        Limits limits;
        std::optional<Identity> identity;     // none: the caller's own
    };

    // The identity `user` (a name) stands for when the caller is root, or
    // none when it is not (then there is nothing to drop). Refuses a user
    // that does not exist or is root, with a ThreadSafeException.
    static std::optional<Identity> unprivilegedIdentity(const std::string& user);

    explicit IsolatedProcess(const Options& options);
    ~IsolatedProcess();
    IsolatedProcess(const IsolatedProcess&) = delete;
    IsolatedProcess& operator=(const IsolatedProcess&) = delete;

    pid_t pid() const { return pid_; }
    // The read ends of standard output and standard error, non-blocking.
    // Closing them early (closeOutput) lets the program meet a broken pipe.
    int output() const { return output_.get(); }
    int errors() const { return errors_.get(); }
    void closeOutput() { output_.reset(); errors_.reset(); }

    // SIGKILL to the process group (and the process, should it have left it).
    void kill();
    // Reaps the process if it has ended: true then, with its wait status and
    // resource use; false while it runs. Once reaped, returns the same again.
    bool poll(int& status, struct rusage& usage);

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
    struct rusage usage_ {};
    FileDescriptor output_;
    FileDescriptor errors_;
};

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
