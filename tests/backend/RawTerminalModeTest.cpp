/*
 * Checks on a pseudo-terminal that RawTerminalMode clears ICANON, ECHO and ISIG while the object
 * lives and sets them again when it is destroyed. Pipes, regular files and an invalid descriptor
 * must be reported as unchanged.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include "backend/RawTerminalMode.h"
#include "tests/support/TempDirectory.h"

namespace {

const tcflag_t kRawFlags = ICANON | ECHO | ISIG;

// A pseudo-terminal pair; the slave end stands for a job input that is a terminal.
class PseudoTerminal {
public:
    PseudoTerminal() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        // A failure at any step leaves slave_ at -1, which the test takes as a reason to skip.
        // O_NOCTTY keeps the pair from becoming the test's controlling terminal.
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        const char* name = ptsname(master_);
        if (name) slave_ = open(name, O_RDWR | O_NOCTTY);
    }
    ~PseudoTerminal() {
        if (slave_ >= 0) close(slave_);
        if (master_ >= 0) close(master_);
    }
    int slave() const { return slave_; }

private:
    int master_ = -1;
    int slave_ = -1;
};

tcflag_t localFlags(int fd) {
    termios t{};
    tcgetattr(fd, &t);
    return t.c_lflag;
}

}  // namespace

TEST(RawTerminalMode, ATerminalIsRawWhileItLivesAndRestoredAfter) {
    PseudoTerminal pty;
    if (pty.slave() < 0) GTEST_SKIP() << "no pseudo-terminal available";
    termios t{};
    ASSERT_EQ(tcgetattr(pty.slave(), &t), 0);
    // The flags are set first so that clearing them is visible whatever the terminal started with.
    // ECHOE is outside kRawFlags and shows that other bits survive.
    t.c_lflag |= kRawFlags | ECHOE;
    ASSERT_EQ(tcsetattr(pty.slave(), TCSANOW, &t), 0);
    {
        RawTerminalMode raw(pty.slave());
        EXPECT_TRUE(raw.changed());
        EXPECT_EQ(localFlags(pty.slave()) & kRawFlags, 0u);
        EXPECT_NE(localFlags(pty.slave()) & ECHOE, 0u) << "other settings stay";
    }
    // Compared with the full mask, since a nonzero result would also pass with just one flag
    // restored.
    EXPECT_EQ(localFlags(pty.slave()) & kRawFlags, kRawFlags);
}

TEST(RawTerminalMode, PipesAndFilesAreLeftAlone) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_FALSE(RawTerminalMode(fds[0]).changed());
    close(fds[0]);
    close(fds[1]);
    vqip_test::TempDirectory dir;
    const int file = open(dir.write("job", "x").c_str(), O_RDONLY);
    EXPECT_FALSE(RawTerminalMode(file).changed());
    close(file);
    EXPECT_FALSE(RawTerminalMode(-1).changed());
}
