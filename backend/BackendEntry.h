#ifndef VQIP_BACKEND_ENTRY_H
#define VQIP_BACKEND_ENTRY_H

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "Printer.h"

// The backend's command-line behaviour: picks discovery or print mode by the
// argument count, runs a print job from the device URI in the program name to
// the last byte the printer accepts, and decides the exit status (0 only when
// every byte of every copy reached the printer). Discovery and the making of
// the printer are handed in, so the same flow serves the installed backend and
// a test's stand-ins.
//     BackendEntry entry(discoverPrinters, createBackendPrinter);
//     return entry.run(argc, argv);
class BackendEntry {
public:
    using Discovery = std::function<void()>;
    // The printer for a device URI; null when no local interface yields one.
    using PrinterFactory = std::function<std::unique_ptr<VQ::SNMP_Printing::Printer>(const std::string& uri)>;

    BackendEntry(Discovery discover, PrinterFactory createPrinter, std::FILE* messages = stderr);

    // Makes standard error unbuffered and ignores SIGPIPE; a job read from
    // standard input also ignores SIGTERM, so the data already taken is sent.
    int run(int argc, char* argv[]);

private:
    // perror's form: the text, ": ", the description of errno, a newline.
    void reportError(const char* text, int error);

    Discovery discover_;
    PrinterFactory createPrinter_;
    std::FILE* messages_;
};

#endif
