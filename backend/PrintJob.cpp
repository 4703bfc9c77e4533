#include "backend/PrintJob.h"

#include <cerrno>
#include <cstdint>

#include "ThreadSafeException.h"

using VQ::SNMP_Printing::ThreadSafeException;

PrintJob::PrintJob(VQ::SNMP_Printing::PrintTarget& printer, JobInput& input, std::FILE* messages)
    : printer_(printer), input_(input), messages_(messages) {}

void PrintJob::sendCopies(int copies) {
    for (int copy = 0; copy < copies; ++copy) sendOneCopy(copy == 0);
}

void PrintJob::sendOneCopy(bool firstCopy) {
    const bool isFile = input_.isFile();
    if (isFile) {
        std::fputs("PAGE: 1 1\n", messages_);
        // A file that cannot seek is still at its start for the first copy;
        // for a later one it would silently give no data.
        if (!input_.rewind() && !firstCopy) throw ThreadSafeException("PrintJob: can't rewind the print file", errno);
    }
    uint64_t sent = 0;
    for (;;) {
        const ssize_t count = input_.read(buffer_.data(), buffer_.size());
        if (count == 0) return;
        if (count < 0) throw ThreadSafeException("PrintJob: can't read the print data", errno);
        printer_.sendData(buffer_.data(), static_cast<uint32_t>(count));
        sent += static_cast<uint64_t>(count);
        if (isFile) std::fprintf(messages_, "INFO: Sending print file, %lu bytes...\n", static_cast<unsigned long>(sent));
    }
}
