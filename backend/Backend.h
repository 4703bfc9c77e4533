#ifndef VQIP_BACKEND_H
#define VQIP_BACKEND_H

#include <memory>

#include "job/ConnectedPrinter.h"
#include "job/JobCompanion.h"
#include "job/PrintJob.h"
#include "cache/BuildSettings.h"
#include "job/PrinterSettings.h"

// The installed backend: the program entry with the system's interfaces, the
// printer browser and the backend's printer class.

// The whole program, with the executable's built-in settings; returns the
// exit status.
int backendMain(int argc, char* argv[], const BuildSettings& settings);

// Prints the generic device line, then browses the local networks for five
// seconds while the browser prints a device line per supported printer, of
// the models the PPD files that the settings name allow, asking with the
// settings' SNMP security. Never raises.
void discoverPrinters(const PrinterSettings& settings);

// The state reports and, with `sideChannel`, the side channel's answers for
// `job` on `printer` (which say bidirectional with `backChannel`); null for a
// printer without an SNMP agent or when they cannot start. Never raises.
std::unique_ptr<JobCompanion> startPrinterCompanion(const ConnectedPrinter& printer, PrintJob& job,
                                                    bool sideChannel, bool backChannel = false);

#endif
