#ifndef VQIP_PRINTER_APPLICATION_H
#define VQIP_PRINTER_APPLICATION_H

#include <pappl/pappl.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/AdminGuard.h"
#include "app/ApplicationOptions.h"

// The printer application's program: PAPPL's main loop with its usual
// sub-commands (server, add, devices, drivers, submit, status, shutdown, ...),
// the one driver of the application and the `vqip` device scheme, which is
// registered before PAPPL would add its own schemes: PAPPL adds its dnssd,
// snmp, socket, usb and file schemes only to an empty scheme table, so the
// printers this application serves are listed once, by the project's own
// discovery.
//     int main(int argc, char* argv[]) { return PrinterApplication().run(argc, argv); }
class PrinterApplication {
public:
    PrinterApplication();
    PrinterApplication(const PrinterApplication&) = delete;
    PrinterApplication& operator=(const PrinterApplication&) = delete;

    // The whole program; returns its exit status.
    int run(int argc, char* argv[]);

private:
    static pappl_system_t* systemCallback(int numOptions, cups_option_t* options, void* data);
    static bool saveState(pappl_system_t* system, void* data);
    static bool startAutoAdd(pappl_system_t* system, void* data);
    // Each printer's watch starts with the printer (made, or loaded).
    static void printerCreated(pappl_printer_t* printer, void* data);
    // The application's own IPP operations (settings changed, rename).
    static bool vendorOperation(pappl_client_t* client, void* data);
    pappl_system_t* createSystem(const ApplicationOptions& options);
    // Where the server listens for its own sub-commands (PAPPL's rule).
    std::string serverSocket() const;
    // Searches and adds until told to stop; runs on autoAdd_.
    void autoAddLoop();
    void stopAutoAdd();

    std::string baseName_;
    ApplicationOptions options_;
    std::string stateFile_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread autoAdd_;
    std::unique_ptr<AdminGuard> guard_;
};

#endif
