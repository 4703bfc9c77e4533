#ifndef VQIP_BACKEND_H
#define VQIP_BACKEND_H

#include "cache/BuildSettings.h"

// The installed backend: the program entry with the system's interfaces, the
// printer browser and the backend's printer class.

// The whole program, with the executable's built-in settings; returns the
// exit status.
int backendMain(int argc, char* argv[], const BuildSettings& settings);

// Prints the generic device line, then browses the local networks for five
// seconds while the browser prints a device line per supported printer, of
// the models the PPD files that the settings name allow. Never raises.
void discoverPrinters(const BuildSettings& settings);

#endif
