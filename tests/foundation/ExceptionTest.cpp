#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "Assert.h"
#include "ThreadSafeException.h"

using namespace VQ::SNMP_Printing;

TEST(ThreadSafeException, OwnsItsMessageAfterTheSourceIsGone) {
    ThreadSafeException* ex = nullptr;
    {
        std::string text = "SnmpTcpPrinter::connectToPrinter() Connection previously built!";
        ex = new ThreadSafeException(text);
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

TEST(ThreadSafeException, CrossesThreads) {
    std::exception_ptr caught;
    std::thread t([&] {
        try {
            throw ThreadSafeException(std::string("raised on ") + "a worker");
        } catch (...) {
            caught = std::current_exception();
        }
    });
    t.join();
    try {
        std::rethrow_exception(caught);
    } catch (const ThreadSafeException& e) {
        EXPECT_STREQ(e.what(), "raised on a worker");
    }
}

TEST(AssertionDeathTest, PrintsFileLineAndExpressionThenAborts) {
    EXPECT_DEATH(VQ_ASSERT(1 + 1 == 3), "^ExceptionTest\\.cpp:[0-9]+: failed assertion `1 \\+ 1 == 3'\n");
}
