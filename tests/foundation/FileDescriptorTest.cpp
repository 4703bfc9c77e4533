/*
 * Checks that a FileDescriptor closes what it holds exactly when ownership ends, by asking the
 * system about the raw numbers. Pipes supply real descriptors, and each number is checked before
 * another pipe is opened, as the system may hand a closed number out again.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "foundation/FileDescriptor.h"

using VQ::SNMP_Printing::FileDescriptor;

namespace {

// Only EBADF means closed; another fcntl failure still counts as open.
bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

// Returns the read end and stores the write end in other; the caller must see that both get
// closed.
int openPipeEnd(int& other) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    other = fds[1];
    return fds[0];
}

}  // namespace

TEST(FileDescriptor, ClosesOnceWhereverOwnershipEnds) {
    int writeEnd = -1;
    const int readEnd = openPipeEnd(writeEnd);
    {
        FileDescriptor owner(readEnd);
        FileDescriptor moved(std::move(owner));
        EXPECT_FALSE(owner.valid());
        EXPECT_EQ(moved.get(), readEnd);
        EXPECT_TRUE(isOpen(readEnd)) << "a move closes nothing";
    }
    EXPECT_FALSE(isOpen(readEnd)) << "the last owner closed it";

    FileDescriptor target(writeEnd);
    int spare = -1;
    const int third = openPipeEnd(spare);
    target = FileDescriptor(third);
    EXPECT_FALSE(isOpen(writeEnd)) << "assignment closes what was held";
    EXPECT_EQ(target.get(), third);
    target.reset(spare);
    EXPECT_FALSE(isOpen(third));
    target.reset();
    EXPECT_FALSE(isOpen(spare));
    EXPECT_FALSE(target.valid());
    EXPECT_EQ(target.get(), -1);
}

TEST(FileDescriptor, ReleaseHandsTheDescriptorOutUnclosed) {
    int writeEnd = -1;
    const int readEnd = openPipeEnd(writeEnd);
    FileDescriptor closesWriteEnd(writeEnd);
    int released;
    {
        FileDescriptor owner(readEnd);
        // After release() the end of the scope closes nothing, so the test closes the number
        // itself.
        released = owner.release();
        EXPECT_FALSE(owner.valid());
    }
    EXPECT_EQ(released, readEnd);
    EXPECT_TRUE(isOpen(readEnd));
    ::close(released);
}
