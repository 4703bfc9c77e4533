/*
 * Runs PrintJob against a recording printer and compares the bytes sent and the messages written
 * with exact expectations. Each test opens a JobInput from a file, a directory, a pipe or standard
 * input, calls sendCopies() and then looks at the shared log and at the temporary message file.
 * Between them they cover copy counts, progress lines, empty input, and failures of reading,
 * rewinding and sending.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "ThreadSafeException.h"
#include "backend/PrintJob.h"
#include "backend/RecordingPrinter.h"
#include "backend/TempDirectory.h"

using VQ::SNMP_Printing::ThreadSafeException;
using vqip_test::PrinterLog;
using vqip_test::RecordingPrinter;
using vqip_test::TempDirectory;

namespace {

// A print job into a RecordingPrinter, with its messages caught in a file.
class PrintJobTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(messages, nullptr); }
    void TearDown() override {
        if (messages) std::fclose(messages);
    }

    // Flushes and rewinds first, so the text is the whole of the messages from the first one on,
    // whatever was read before.
    std::string messageText() {
        std::fflush(messages);
        std::string text;
        std::rewind(messages);
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, messages)) > 0) text.append(chunk, n);
        return text;
    }

    TempDirectory dir;
    std::FILE* messages = std::tmpfile();
    // Declared before printer, which is built from it; members are initialised in this order.
    std::shared_ptr<PrinterLog> log = std::make_shared<PrinterLog>();
    RecordingPrinter printer{log};
};

}  // namespace

TEST_F(PrintJobTest, EachCopyOfAFileIsSentWholeFromItsFirstByteWithProgress) {
    const std::string data = vqip_test::patternBytes(20000);
    std::unique_ptr<JobInput> input = JobInput::openFile(dir.write("job", data));
    ASSERT_NE(input, nullptr);
    PrintJob(printer, *input, messages).sendCopies(3);

    EXPECT_EQ(log->bytes, data + data + data);
    for (uint32_t size : log->sendSizes) EXPECT_LE(size, PrintJob::kReadSize);
    // The counts are running totals within one copy: 8192, then 16384, then 20000 after a last
    // block of 3616 bytes. They start again with the next copy.
    const std::string copy =
        "PAGE: 1 1\n"
        "INFO: Sending print file, 8192 bytes...\n"
        "INFO: Sending print file, 16384 bytes...\n"
        "INFO: Sending print file, 20000 bytes...\n";
    EXPECT_EQ(messageText(), copy + copy + copy);
}

TEST_F(PrintJobTest, NoCopiesSendNothing) {
    std::unique_ptr<JobInput> input = JobInput::openFile(dir.write("job", "data"));
    // The last value is the smallest int, written as a difference because 2147483648 does not fit
    // in an int.
    for (int copies : {0, -1, -2147483647 - 1}) PrintJob(printer, *input, messages).sendCopies(copies);
    EXPECT_TRUE(log->events.empty());
    EXPECT_EQ(messageText(), "");
}

TEST_F(PrintJobTest, AnEmptyFileSendsNothingButCountsItsPage) {
    std::unique_ptr<JobInput> input = JobInput::openFile(dir.write("job", ""));
    PrintJob(printer, *input, messages).sendCopies(2);
    EXPECT_TRUE(log->sendSizes.empty());
    EXPECT_EQ(messageText(), "PAGE: 1 1\nPAGE: 1 1\n");
}

TEST_F(PrintJobTest, StandardInputIsSentOnceToItsEndWithoutProgressLines) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string data = vqip_test::patternBytes(30000);
    std::thread writer([&] {
        ASSERT_EQ(write(fds[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
        close(fds[1]);
    });
    // Descriptor 0 belongs to the whole test program, so it is kept here and put back once the job
    // has been read.
    const int savedStdin = dup(STDIN_FILENO);
    dup2(fds[0], STDIN_FILENO);
    close(fds[0]);
    std::unique_ptr<JobInput> input = JobInput::standardInput();
    PrintJob(printer, *input, messages).sendCopies(1);
    writer.join();
    dup2(savedStdin, STDIN_FILENO);
    close(savedStdin);

    EXPECT_EQ(log->bytes, data);
    EXPECT_EQ(messageText(), "");
}

TEST_F(PrintJobTest, AFailedReadEndsTheJobWithoutSendingACount) {
    // Reading a directory fails with EISDIR.
    std::unique_ptr<JobInput> input = JobInput::openFile(dir.path());
    ASSERT_NE(input, nullptr);
    EXPECT_THROW(PrintJob(printer, *input, messages).sendCopies(1), ThreadSafeException);
    // The -1 of a failed read must not reach the printer as a length; as a uint32_t it would be
    // 4294967295.
    EXPECT_TRUE(log->sendSizes.empty());
}

TEST_F(PrintJobTest, AFileThatCannotRewindFailsOnTheSecondCopyInsteadOfSendingNothing) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "once", 4), 4);
    close(fds[1]);
    // Opening the pipe by its /proc path gives a descriptor of its own, so fds[0] must stay open
    // until then and can be closed after. The writing end is already closed, so the first copy
    // reads "once" and then the end. A pipe cannot seek, so the second copy has to throw.
    std::unique_ptr<JobInput> input = JobInput::openFile("/proc/self/fd/" + std::to_string(fds[0]));
    close(fds[0]);
    ASSERT_NE(input, nullptr);
    EXPECT_THROW(PrintJob(printer, *input, messages).sendCopies(2), ThreadSafeException);
    EXPECT_EQ(log->bytes, "once");
}

TEST_F(PrintJobTest, APrinterFailureLeavesTheLoop) {
    std::unique_ptr<JobInput> input = JobInput::openFile(dir.write("job", vqip_test::patternBytes(20000)));
    // The job has three copies of three blocks each. One recorded size and one progress line show
    // that the failure ends it within the first copy, with no PAGE line for the other two.
    log->failSendAt = 1;
    EXPECT_THROW(PrintJob(printer, *input, messages).sendCopies(3), ThreadSafeException);
    EXPECT_EQ(log->sendSizes.size(), 1u);
    EXPECT_EQ(messageText(), "PAGE: 1 1\nINFO: Sending print file, 8192 bytes...\n");
}
