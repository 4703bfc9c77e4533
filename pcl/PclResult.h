#ifndef VQ_PCL_RESULT_H
#define VQ_PCL_RESULT_H

#include <string>
#include <utility>

namespace VQ {
namespace SNMP_Printing {

// What a call of the raster driver came to: ok(), or a kind and a message
// that can go into the job's log as it is.
//     const PclResult r = driver.startPage(page);
//     if (!r.ok()) log(r.message());
class PclResult {
public:
    enum class Code {
        Ok,
        InvalidSettings,  // a job or page setting the driver cannot print
        InvalidCall,      // a call out of order (a line before its page, a line of a past row)
        OutputFailed,     // the sink refused bytes; the job cannot go on
    };

    static PclResult success() { return PclResult(Code::Ok, std::string()); }
    static PclResult failure(Code code, std::string message) { return PclResult(code, std::move(message)); }

    bool ok() const { return code_ == Code::Ok; }
    Code code() const { return code_; }
    const std::string& message() const { return message_; }

private:
    PclResult(Code code, std::string message) : code_(code), message_(std::move(message)) {}

    Code code_;
    std::string message_;
};

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
