#ifndef VQIP_PRINTER_IDS_H
#define VQIP_PRINTER_IDS_H

#include <pappl/pappl.h>

// Gives each printer made while the server runs its printer-id before PAPPL
// makes it. PAPPL 1.3.1's papplPrinterCreate stores the printer-id attribute
// from its argument before the system numbers a printer asked for with 0
// (Create-Printer, the `add` sub-command, the web interface's Add Printer,
// the application's own adding), so such a printer would answer printer-id 0
// until the server restarts, and `delete -d NAME` could not find it. The
// application's papplPrinterCreate, which PAPPL's own calls reach too, picks
// the number first: above the system's next one, every printer's and every
// number it gave before.
//     PrinterIds::install(system);   // before the system runs
namespace PrinterIds {

void install(pappl_system_t* system);

// The number a new printer of `system` gets.
int next(pappl_system_t* system);

}  // namespace PrinterIds

#endif
