#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>

#include "backend/BackChannel.h"

using namespace std::chrono_literals;

namespace {

// A pipe standing for CUPS's back channel: the backend writes, a filter reads.
class BackChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // As in the backend, a reader that went away is a failed write, not a signal.
        std::signal(SIGPIPE, SIG_IGN);
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    }
    void TearDown() override {
        for (int fd : fds)
            if (fd >= 0) close(fd);
    }

    std::string readAll() {
        std::string got;
        char chunk[65536];
        const int flags = fcntl(fds[0], F_GETFL);
        fcntl(fds[0], F_SETFL, flags | O_NONBLOCK);
        for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;) got.append(chunk, static_cast<size_t>(n));
        return got;
    }

    int fds[2] = {-1, -1};
};

double secondsOf(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

TEST_F(BackChannelTest, BytesReachTheFilterInOrder) {
    BackChannel channel(fds[1]);
    EXPECT_TRUE(channel.present());
    channel.write("@PJL USTATUS ", 13);
    channel.write("JOB\r\n", 5);
    EXPECT_EQ(readAll(), "@PJL USTATUS JOB\r\n");
}

TEST_F(BackChannelTest, AFilterThatDoesNotReadCostsThePatienceOnceThenNothing) {
    BackChannel channel(fds[1], 300ms);
    const std::string block(1 << 20, 'r');  // more than the pipe holds
    auto started = std::chrono::steady_clock::now();
    channel.write(block.data(), block.size());
    const double first = secondsOf(std::chrono::steady_clock::now() - started);
    EXPECT_GE(first, 0.25);
    EXPECT_LT(first, 5.0);
    started = std::chrono::steady_clock::now();
    channel.write(block.data(), block.size());
    EXPECT_LT(secondsOf(std::chrono::steady_clock::now() - started), 0.2) << "still full: dropped at once";
    // What went through is a prefix of what was sent, unbroken.
    const std::string got = readAll();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got, std::string(got.size(), 'r'));
    // Read: it passes again.
    channel.write("ok", 2);
    EXPECT_EQ(readAll(), "ok");
}

TEST_F(BackChannelTest, WithoutAChannelOrAReaderBytesAreDropped) {
    BackChannel none(-1);
    EXPECT_FALSE(none.present());
    none.write("x", 1);
    close(fds[0]);
    fds[0] = -1;
    BackChannel gone(fds[1]);
    const auto started = std::chrono::steady_clock::now();
    gone.write("x", 1);
    EXPECT_LT(secondsOf(std::chrono::steady_clock::now() - started), 0.5);
}
