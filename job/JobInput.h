#ifndef VQIP_JOB_INPUT_H
#define VQIP_JOB_INPUT_H

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>

#include "foundation/FileDescriptor.h"

// Where the print data comes from: standard input, or a print file that the
// input opens read-only and closes when it goes. Only a file can be read again
// from its start for the next copy.
//     std::unique_ptr<JobInput> input = JobInput::openFile(path);  // null: see errno
//     ssize_t n = input->read(buffer, sizeof buffer);
class JobInput {
public:
    static std::unique_ptr<JobInput> standardInput();
    // Null, with errno set by the failed open, when the file cannot be opened.
    static std::unique_ptr<JobInput> openFile(const std::string& path);
    // Data from a descriptor the input owns and closes when it goes (a pipe
    // that another thread of the program writes); read once, like standard input.
    static std::unique_ptr<JobInput> fromDescriptor(VQ::SNMP_Printing::FileDescriptor input);

    ~JobInput() = default;
    JobInput(const JobInput&) = delete;
    JobInput& operator=(const JobInput&) = delete;

    int descriptor() const { return fd_; }
    bool isFile() const { return file_.valid(); }
    // Moves to the start of the data; false when the descriptor cannot seek.
    bool rewind();
    // As read(2), but a read interrupted by a signal is tried again.
    ssize_t read(void* buffer, std::size_t size);
    // For a regular file (a print file, or standard input redirected from
    // one): how many of its next bytes, at most `size`, the caller may take
    // straight from the descriptor (0 at its end); -1, with nothing taken,
    // for any other input.
    ssize_t claimFileBytes(std::size_t size);
    // Waits until a read would not block: data, the input's end or an error.
    void awaitData();
    // Bytes waiting in a pipe or socket; 0 for a file, whose data is the job.
    std::size_t unreadBytes() const;

private:
    JobInput(int fd, VQ::SNMP_Printing::FileDescriptor file);

    int fd_;
    // The opened print file; none for standard input, which stays open.
    VQ::SNMP_Printing::FileDescriptor file_;
    // The descriptor of fromDescriptor; none otherwise.
    VQ::SNMP_Printing::FileDescriptor owned_;
    bool notRegularFile_ = false;
};

#endif
