#ifndef VQ_RENDER_STATUS_H
#define VQ_RENDER_STATUS_H

#include <string>
#include <utility>

namespace VQ {
namespace SNMP_Printing {

// How a rendering ended: a kind a caller can branch on and, when it failed, a
// sentence for the job's message that says what was wrong.
//     RenderStatus status = renderer.render(path, sink);
//     if (!status.ok()) abortJob(status.message());
class RenderStatus {
public:
    enum class Kind {
        ok,
        unreadable,    // the interpreter could not read the document
        timeLimit,     // the wall-clock or CPU limit ran out
        overLimit,     // pages, page size, output, memory or document size over the limits
        stopped,       // the caller's sink asked to stop (job cancelled, printer gone)
        failed,        // the renderer itself could not run (no program, no user, no pipe)
    };

    RenderStatus() = default;
    static RenderStatus success() { return RenderStatus(); }
    static RenderStatus failure(Kind kind, std::string message) { return RenderStatus(kind, std::move(message)); }

    bool ok() const { return kind_ == Kind::ok; }
    Kind kind() const { return kind_; }
    const std::string& message() const { return message_; }

private:
    RenderStatus(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

    Kind kind_ = Kind::ok;
    std::string message_;
};

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
