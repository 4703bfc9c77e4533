#ifndef VQIP_PRINTER_SETTINGS_H
#define VQIP_PRINTER_SETTINGS_H

#include "cache/CacheSettings.h"
#include "job/PrintSettings.h"
#include "snmp/SnmpSettings.h"

// Everything one printer's jobs and discovery are configured with, composed
// by the program and handed on in parts: `snmp` to every SNMP access (the
// printer objects, the short check, the search, the status monitor, the
// page counter, the filters' requests, discovery), `print` to the job and
// its connector, `cache` to the model cache and the moved-printer state. A
// program serving several printers holds one per printer; none is global.
//     PrinterSettings settings;            // the defaults
//     settings.snmp = readSnmpSecurity(lookUp).security;
//     settings.print.connectLimit = std::chrono::minutes(5);
struct PrinterSettings {
    VQ::SNMP_Printing::SnmpSettings snmp;
    PrintSettings print;
    CacheSettings cache;
};

#endif
