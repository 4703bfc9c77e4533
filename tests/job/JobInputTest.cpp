/*
 * Exercises JobInput on real descriptors: a temporary file, pipes and standard input. The tests
 * read, rewind or claim bytes through the input, then ask the kernel by fcntl or lseek what became
 * of the descriptor underneath. An opened file can be rewound and claimed from, while standard
 * input and a handed-over pipe answer a claim with -1. The signal test and the claim test change
 * state of the whole process, the SIGUSR1 handler and descriptor 0, and put the former state back
 * afterwards.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "job/JobInput.h"
#include "tests/support/TempDirectory.h"

using vqip_test::TempDirectory;

namespace {

// F_GETFD changes nothing and fails on a closed number. It tells that the number is in use, not by
// whom, so ask before another open can take the number again.
bool isOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

std::atomic<int> signalsCaught{0};
void countSignal(int) { ++signalsCaught; }

}  // namespace

TEST(JobInput, AFileIsReadRewoundAndClosedWithTheInput) {
    TempDirectory dir;
    const std::string path = dir.write("job", "hello, printer");
    std::unique_ptr<JobInput> input = JobInput::openFile(path);
    ASSERT_NE(input, nullptr);
    EXPECT_TRUE(input->isFile());
    char buffer[64];
    EXPECT_EQ(input->read(buffer, sizeof buffer), 14);
    EXPECT_EQ(input->read(buffer, sizeof buffer), 0);
    ASSERT_TRUE(input->rewind());
    ASSERT_EQ(input->read(buffer, 5), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");

    // The number is kept because the input cannot be asked for it after the reset.
    const int fd = input->descriptor();
    input.reset();
    EXPECT_FALSE(isOpen(fd));
}

TEST(JobInput, AMissingFileGivesNoInputAndTheSystemsReason) {
    TempDirectory dir;
    // Cleared first, so that ENOENT below can come from this open alone.
    errno = 0;
    EXPECT_EQ(JobInput::openFile(dir.path() + "/absent"), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

TEST(JobInput, StandardInputIsNotAFileAndStaysOpen) {
    std::unique_ptr<JobInput> input = JobInput::standardInput();
    EXPECT_FALSE(input->isFile());
    EXPECT_EQ(input->descriptor(), STDIN_FILENO);
    // The state before is compared with the state after, so the test also holds when it is started
    // with standard input closed.
    const bool wasOpen = isOpen(STDIN_FILENO);
    input.reset();
    EXPECT_EQ(isOpen(STDIN_FILENO), wasOpen);
}

TEST(JobInput, AReadInterruptedByASignalIsTriedAgain) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Without SA_RESTART the blocked read returns EINTR when the signal arrives.
    struct sigaction action {}, previous{};
    action.sa_handler = countSignal;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    signalsCaught = 0;

    // Opening the /proc path makes a second descriptor on the same pipe, so the test still has to
    // close fds[0] itself.
    std::unique_ptr<JobInput> input = JobInput::openFile("/proc/self/fd/" + std::to_string(fds[0]));
    ASSERT_NE(input, nullptr);
    const pthread_t reader = pthread_self();
    std::thread writer([&] {
        // The first pause lets the reader block before the signal comes, the second lets it block
        // again before the data comes. The signal goes to the reading thread itself; one sent to
        // the process could be taken by the writer.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        pthread_kill(reader, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ASSERT_EQ(write(fds[1], "late", 4), 4);
    });
    char buffer[16];
    const ssize_t n = input->read(buffer, sizeof buffer);
    writer.join();
    sigaction(SIGUSR1, &previous, nullptr);
    close(fds[0]);
    close(fds[1]);

    EXPECT_EQ(signalsCaught.load(), 1);
    ASSERT_EQ(n, 4);
    EXPECT_EQ(std::string(buffer, 4), "late");
}

// A regular file's next bytes may be taken straight from its descriptor;
// standard input from a pipe may not.
TEST(JobInput, OnlyARegularFilesBytesAreClaimedFromItsDescriptor) {
    TempDirectory dir;
    std::unique_ptr<JobInput> input = JobInput::openFile(dir.write("job", std::string(1000, 'x')));
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->claimFileBytes(600), 600);
    // The seek stands for someone taking the claimed 600 bytes. The next claim counts from there:
    // 1000 - 600 leaves 400.
    EXPECT_EQ(lseek(input->descriptor(), 600, SEEK_SET), 600);
    EXPECT_EQ(input->claimFileBytes(600), 400) << "no more than the file holds";
    EXPECT_EQ(lseek(input->descriptor(), 0, SEEK_END), 1000);
    EXPECT_EQ(input->claimFileBytes(600), 0) << "its end";

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const int saved = dup(STDIN_FILENO);
    dup2(fds[0], STDIN_FILENO);
    close(fds[0]);
    EXPECT_EQ(JobInput::standardInput()->claimFileBytes(600), -1);
    close(fds[1]);
    dup2(saved, STDIN_FILENO);
    close(saved);
}

// A pipe that another thread of the program writes is read once, as standard
// input is, and closed with the input.
TEST(JobInput, ADescriptorGivenIsReadOnceAndClosedWithTheInput) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::unique_ptr<JobInput> input = JobInput::fromDescriptor(VQ::SNMP_Printing::FileDescriptor(fds[0]));
    EXPECT_FALSE(input->isFile());
    EXPECT_FALSE(input->rewind());
    EXPECT_EQ(input->claimFileBytes(10), -1);
    ASSERT_EQ(write(fds[1], "page", 4), 4);
    // With the last write end closed, the read after "page" returns 0 instead of blocking.
    close(fds[1]);
    char buffer[16];
    ASSERT_EQ(input->read(buffer, sizeof buffer), 4);
    EXPECT_EQ(std::string(buffer, 4), "page");
    EXPECT_EQ(input->read(buffer, sizeof buffer), 0);
    input.reset();
    EXPECT_FALSE(isOpen(fds[0]));
}
