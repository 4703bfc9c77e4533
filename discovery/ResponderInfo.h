#ifndef VQ_RESPONDER_INFO_H
#define VQ_RESPONDER_INFO_H

#include <string>

namespace VQ {
namespace SNMP_Printing {

// One answer to a discovery request, as the request loop hands it on: the
// dotted-decimal IPv4 address of the host that answered. The loop reads
// nothing else from an answer, so the two further fields stay empty.
struct ResponderInfo {
    std::string address;
    std::string serviceURL;
    std::string attributes;
};

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
