#ifndef VQIP_BACKEND_H
#define VQIP_BACKEND_H

// The installed backend: the program entry with the system's interfaces, the
// printer browser and the backend's printer class.

// The whole program; returns the exit status.
int backendMain(int argc, char* argv[]);

// Prints the generic device line, then browses the local networks for five
// seconds while the browser prints a device line per supported printer.
// Never raises.
void discoverPrinters();

#endif
