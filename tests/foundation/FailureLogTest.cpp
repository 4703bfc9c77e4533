// A dropped failure is told with its cause, to the sink or to standard error.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/FailureLog.h"
#include "foundation/ThreadSafeException.h"

namespace {

using VQ::SNMP_Printing::FailureLog;
using VQ::SNMP_Printing::ThreadSafeException;

// dropped() is called inside each handler because it looks up the exception being handled. An
// exception with a system error gets that error's text after its message, a plain std::exception
// only its message, and a thrown int has no text to give.
TEST(FailureLog, TellsTheContextAndTheCauseOfTheFailureBeingHandled) {
    std::vector<std::string> lines;
    // The sink holds a reference to the local lines, so it has to be removed before this test
    // returns.
    FailureLog::setSink([&lines](const std::string& line) { lines.push_back(line); });
    try {
        throw ThreadSafeException("connect failed", ECONNREFUSED);
    } catch (...) {
        FailureLog::dropped("The status report");
    }
    try {
        throw std::runtime_error("bad answer");
    } catch (...) {
        FailureLog::dropped("The search");
    }
    try {
        throw 7;
    } catch (...) {
        FailureLog::dropped("The worker");
    }
    FailureLog::dropped("No exception", nullptr);
    FailureLog::setSink(nullptr);
    EXPECT_EQ(lines, (std::vector<std::string>{"The status report: connect failed: Connection refused",
                                                "The search: bad answer", "The worker: unknown failure",
                                                "No exception: unknown failure"}));
}

TEST(FailureLog, WithoutASinkADebugLineGoesToStandardError) {
    std::FILE* capture = std::tmpfile();
    ASSERT_NE(capture, nullptr);
    // The duplicate keeps the real standard error reachable while descriptor 2 points at the
    // capture file. It is put back before the text is checked, so a failure message goes where it
    // belongs.
    const int saved = dup(STDERR_FILENO);
    ASSERT_GE(saved, 0);
    ASSERT_GE(dup2(fileno(capture), STDERR_FILENO), 0);
    FailureLog::note("The model cache file cannot be written");
    dup2(saved, STDERR_FILENO);
    close(saved);
    // Descriptor 2 shared its file offset with capture, so the note left the position at its end.
    std::rewind(capture);
    char text[256] = {};
    const std::size_t n = std::fread(text, 1, sizeof text - 1, capture);
    std::fclose(capture);
    EXPECT_EQ(std::string(text, n), "DEBUG: The model cache file cannot be written\n");
}

}  // namespace
