/*
 * Sends failure lines to one process-wide sink, or to standard error while none is set. dropped()
 * turns an exception into text through describe() and passes it to note(), which picks the
 * destination under the mutex that setSink() also takes.
 */
#include "foundation/FailureLog.h"

#include <cstring>
#include <mutex>
#include <utility>

#include "foundation/SchedulerLines.h"
#include "foundation/ThreadSafeException.h"

namespace VQ {
namespace SNMP_Printing {

namespace {
// A function-local static is built on first use, so a note made during static initialisation still
// finds it ready.
std::mutex& sinkMutex() {
    static std::mutex mutex;
    return mutex;
}

FailureLog::Sink& currentSink() {
    static FailureLog::Sink sink;
    return sink;
}

void writeToStandardError(const std::string& line) { SchedulerLines(stderr).write("DEBUG: ", line); }
}  // namespace

void FailureLog::setSink(Sink sink) {
    const std::lock_guard<std::mutex> guard(sinkMutex());
    currentSink() = std::move(sink);
}

void FailureLog::note(const std::string& line) noexcept {
    try {
        const std::lock_guard<std::mutex> guard(sinkMutex());
        // The sink runs with the mutex held, so it must not call note(), dropped() or setSink()
        // itself.
        if (currentSink()) {
            currentSink()(line);
        } else {
            writeToStandardError(line);
        }
    } catch (...) {
        // Out of memory or a sink that raises: nothing is left to tell it with.
    }
}

void FailureLog::dropped(const std::string& context, std::exception_ptr failure) noexcept {
    try {
        note(context + ": " + describe(failure));
    } catch (...) {
        // Out of memory: nothing is left to tell it with.
    }
}

std::string FailureLog::describe(std::exception_ptr failure) {
    if (!failure) return "unknown failure";
    try {
        // Rethrowing is how the type behind an exception_ptr is found. A message "no socket" with
        // ECONNREFUSED becomes "no socket: Connection refused".
        std::rethrow_exception(failure);
    } catch (const ThreadSafeException& e) {
        std::string text = e.what();
        if (e.systemError() != 0) {
            if (!text.empty()) text += ": ";
            text += std::strerror(e.systemError());
        }
        return text.empty() ? "unknown failure" : text;
    } catch (const std::exception& e) {
        return *e.what() != '\0' ? e.what() : "unknown failure";
    } catch (...) {
        return "unknown failure";
    }
}

}  // namespace SNMP_Printing
}  // namespace VQ
