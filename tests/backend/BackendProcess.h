#ifndef VQIP_TEST_BACKEND_PROCESS_H
#define VQIP_TEST_BACKEND_PROCESS_H

#include <sys/types.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vqip_test {

// The real vqip executable run as the CUPS scheduler runs it: the device URI
// as the program name, the job arguments after it, the job on a pipe at
// standard input, standard error collected. Every wait is bounded; a process
// still running at the end is killed.
//     BackendProcess job(uri, {"1", "user", "title", "1", ""}, data);
//     EXPECT_EQ(job.wait(), 0);
class BackendProcess {
public:
    // `input` is written to standard input; with `keepInputOpen` the pipe
    // stays open after it until closeInput(). `environment` entries
    // ("NAME=value") are added to the test's own environment. A
    // `sideChannel` descriptor becomes the process's descriptor 4, as the
    // scheduler passes its side channel, and a `backChannel` descriptor its
    // descriptor 3, as the scheduler passes the back channel's writing end.
    BackendProcess(const std::string& programName, const std::vector<std::string>& arguments,
                   const std::string& input, bool keepInputOpen = false,
                   const std::vector<std::string>& environment = {}, int sideChannel = -1,
                   int backChannel = -1);
    ~BackendProcess();
    BackendProcess(const BackendProcess&) = delete;
    BackendProcess& operator=(const BackendProcess&) = delete;

    static std::string executable();

    void closeInput();
    // Returns once all the input has been written to the pipe (kept open).
    void waitInputWritten();
    // The exit status, or -1 when the process was killed by a signal or did
    // not end within `limit` (it is then killed).
    int wait(std::chrono::milliseconds limit = std::chrono::milliseconds(60000));
    // Standard error up to now; complete once wait() has returned.
    std::string errorOutput();

private:
    void writeInput(std::string input, bool close);

    pid_t pid_ = -1;
    int inputFd_ = -1;
    int errorFd_ = -1;
    bool finished_ = false;
    int status_ = -1;
    std::mutex errorMutex_;
    std::string error_;
    std::thread writer_;
    std::thread reader_;
};

}  // namespace vqip_test

#endif
