#ifndef VQ_FOUND_PRINTER_H
#define VQ_FOUND_PRINTER_H

#include <functional>
#include <string>

#include "net/linux/SocketSupport.h"

// One printer that a network printer handler identified over SNMP. The
// address, model and parameter string are the agent's bytes read as Mac OS
// Roman, in UTF-8, so they compare equal to what a device URI carries; the
// other texts are the agent's bytes as they came.
struct FoundPrinter {
    std::string address;     // "10.77.0.10"
    std::string model;       // the whole model of the device ID: "Writer 9000 (ABC)"
    std::string parameters;  // interface index and MAC: "2:72.35.b7.b6.3b.43"
    std::string deviceId;    // the IEEE 1284 device ID
    std::string systemName;  // sysName, may be empty
    std::string location;    // sysLocation, empty when the agent has none
    VQ::SNMP_Printing::IPAddress interfaceAddress;  // the local interface it answered on
};

// Told about each printer a handler finds, on that handler's worker thread
// (handlers of several interfaces call it from their own threads). Returns
// false when the run has what it wanted: that handler then ends at once.
//     PrinterFoundCallback lookFor = [&](const FoundPrinter& p) {
//         return p.parameters != wanted; };   // stop on the first match
using PrinterFoundCallback = std::function<bool(const FoundPrinter&)>;

// Whether whoever runs a handler has asked it to stop; read often, from the
// handler's threads.
using StopQuery = std::function<bool()>;

#endif
