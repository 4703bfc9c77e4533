/*
 * Checks what an exception carries from the throw to the catch: its own copy of the message, the
 * system error number of its cause, and a type that can be caught as ThreadSafeException or
 * std::exception. The cases move from lifetime and subclasses to error numbers, copies and a
 * rethrow on another thread. A death test covers VQ_ASSERT, which ends the process instead of
 * throwing.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

#include "foundation/Assert.h"
#include "foundation/ThreadSafeException.h"

using namespace VQ::SNMP_Printing;

TEST(ThreadSafeException, OwnsItsMessageAfterTheSourceIsGone) {
    ThreadSafeException* ex = nullptr;
    {
        std::string text = "SnmpTcpPrinter::connectToPrinter() Connection previously built!";
        ex = new ThreadSafeException(text);
        // Overwriting the characters before the string dies makes a kept pointer show up as a row
        // of x, where freed memory might still hold the old text.
        text.assign(text.size(), 'x');
    }
    EXPECT_STREQ(ex->what(), "SnmpTcpPrinter::connectToPrinter() Connection previously built!");
    delete ex;
}

TEST(ThreadSafeException, SubclassesCarryTheirTextsAndAreCaughtAsTheFamily) {
    try {
        throw HostNotAvailableException("192.0.2.7");
    } catch (const ThreadSafeException& e) {
        EXPECT_STREQ(e.what(), "192.0.2.7 is not available");
    }
    EXPECT_STREQ(NoConnectionException().what(), "There is no active connection to a host");
    EXPECT_THROW(throw BadArgumentsException("Either count or buffer is NULL"), std::exception);
    EXPECT_STREQ(BadArgumentsException("Either count or buffer is NULL").what(),
                 "Either count or buffer is NULL");
}

TEST(ThreadSafeException, CarriesTheSystemErrorOfItsCauseOrNone) {
    EXPECT_EQ(ThreadSafeException("no cause").systemError(), 0);
    EXPECT_EQ(ThreadSafeException("refused", ECONNREFUSED).systemError(), ECONNREFUSED);
    EXPECT_EQ(HostNotAvailableException("10.0.0.9", EHOSTUNREACH).systemError(), EHOSTUNREACH);
    EXPECT_STREQ(HostNotAvailableException("10.0.0.9", EHOSTUNREACH).what(), "10.0.0.9 is not available");
    EXPECT_EQ(BadArgumentsException("bad").systemError(), 0);
    // To pass an error number the message must be given too, as it comes first;
    // kNoActiveConnection stands in for the default text.
    EXPECT_EQ(NoConnectionException(NoConnectionException::kNoActiveConnection, EPIPE).systemError(), EPIPE);
    EXPECT_EQ(NoConnectionException().systemError(), 0);
    // The number survives a copy, as it does when a catch rethrows.
    const ThreadSafeException original("reset", ECONNRESET);
    const ThreadSafeException copy(original);
    EXPECT_EQ(copy.systemError(), ECONNRESET);
}

TEST(ThreadSafeException, CrossesThreads) {
    // The exception_ptr keeps the exception alive after the worker that threw it has ended.
    std::exception_ptr caught;
    std::thread t([&] {
        try {
            throw ThreadSafeException(std::string("raised on ") + "a worker", ETIMEDOUT);
        } catch (...) {
            caught = std::current_exception();
        }
    });
    // The join must come before caught is read, since nothing else orders the worker's write with
    // this thread.
    t.join();
    try {
        std::rethrow_exception(caught);
    } catch (const ThreadSafeException& e) {
        EXPECT_STREQ(e.what(), "raised on a worker");
        EXPECT_EQ(e.systemError(), ETIMEDOUT);
    }
}

TEST(AssertionDeathTest, PrintsFileLineAndExpressionThenAborts) {
    // The leading ^ demands the bare file name, with no directory before it.
    EXPECT_DEATH(VQ_ASSERT(1 + 1 == 3), "^ExceptionTest\\.cpp:[0-9]+: failed assertion `1 \\+ 1 == 3'\n");
}
