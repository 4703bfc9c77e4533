#ifndef VQIP_PRINTER_RENAME_H
#define VQIP_PRINTER_RENAME_H

#include <pappl/pappl.h>

#include <string>

// Renaming a printer. PAPPL 1.3.1 cannot rename one: its name fixes its
// resource path (/ipp/print/NAME) and web pages, and papplPrinterSetDNSSDName
// changes only the name it is announced by. A rename therefore makes a new
// printer of the new name with the old one's device URI, device ID, driver,
// location, organisation, contact, print group, job limits, defaults and
// ready media, gives it the old one's own settings, makes it the default
// printer if the old one was, and then deletes the old one. The job history
// stays behind (PAPPL keeps it per printer), so a printer with active jobs
// is not renamed. The server's side of `vqip-printer-app rename` (a vendor
// IPP operation) and of the settings page's rename form.
//     std::string error;
//     pappl_printer_t* renamed = PrinterRename::rename(system, printer, "front-desk", error);
namespace PrinterRename {

// The vendor IPP operation: printer-uri names the printer, the operation
// attribute kNewNameAttribute (name) its new name.
inline constexpr int kRenamePrinter = 0x7702;
inline constexpr const char* kNewNameAttribute = "vqip-new-printer-name";

// PAPPL's resource path for a printer called `name` (multi-queue): a name
// starting with a digit gets "_" in front, reserved characters become "_",
// runs of "_" one, a trailing one none.
std::string resourceFor(const std::string& name);
// Whether `name` can name a printer (1 to 127 bytes, no control
// character, a resource path of its own); else false with a sentence.
bool checkName(const std::string& name, std::string& error);

// The renamed printer, or nullptr with a sentence in `error` (then nothing
// changed). `printer` is gone after a success.
pappl_printer_t* rename(pappl_system_t* system, pappl_printer_t* printer, const std::string& newName,
                        std::string& error);

// PAPPL's operation callback for kRenamePrinter; false for other operations.
bool handleOperation(pappl_client_t* client, void* data);

}  // namespace PrinterRename

#endif
