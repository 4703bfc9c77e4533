#ifndef VQIP_PRINT_JOB_H
#define VQIP_PRINT_JOB_H

#include <array>
#include <cstdio>

#include "PrintTarget.h"
#include "backend/JobInput.h"

// Streams the job input to the printer once per copy, in blocks of at most
// 8192 bytes. A print file is read from its start for each copy and its
// progress is reported as CUPS "PAGE:" and "INFO:" lines; standard input is
// read once, to its end, without progress lines.
//     PrintJob(printer, *input, stderr).sendCopies(copies);
// Raises a ThreadSafeException, with the system's error number, when the
// input cannot be read or rewound; the printer's own failures pass through.
class PrintJob {
public:
    static constexpr std::size_t kReadSize = 8192;

    PrintJob(VQ::SNMP_Printing::PrintTarget& printer, JobInput& input, std::FILE* messages);
    PrintJob(const PrintJob&) = delete;
    PrintJob& operator=(const PrintJob&) = delete;

    // Nothing is sent when copies is 0 or negative.
    void sendCopies(int copies);

private:
    void sendOneCopy(bool firstCopy);

    VQ::SNMP_Printing::PrintTarget& printer_;
    JobInput& input_;
    std::FILE* messages_;
    std::array<unsigned char, kReadSize> buffer_{};
};

#endif
