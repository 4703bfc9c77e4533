#ifndef VQ_NET_SNMP_LIBRARY_H
#define VQ_NET_SNMP_LIBRARY_H

#include <string>

#include "foundation/Mutex.h"

namespace VQ {
namespace SNMP_Printing {

// The process-wide side of Net-SNMP. The library keeps global state and is
// built without its own locking, so it is set up once, quietly (no
// configuration files, no MIBs, no logging, no state on disk), and the calls
// that touch shared state go through the one mutex here. Every user calls
// initialise() first; it is cheap after the first time.
//     NetSnmpLibrary::initialise();
//     ScopedLock guard(&NetSnmpLibrary::mutex(), &Mutex::lock, &Mutex::unlock);
class NetSnmpLibrary {
public:
    NetSnmpLibrary() = delete;

    // Runs the one-time setup; safe to call from any thread, any number of times.
    static void initialise();

    // Serialises session creation and closing and the library's error texts.
    static Mutex& mutex();

    // The library's text for one of its own error codes (session errors,
    // timeouts), or "<unknown error>" when it has none.
    static std::string apiErrorText(int code);

    // The library's text for an error status in an agent's response, or
    // "<unknown error>" when it has none.
    static std::string protocolErrorText(long errorStatus);
};

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
