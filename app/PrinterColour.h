#ifndef VQIP_PRINTER_COLOUR_H
#define VQIP_PRINTER_COLOUR_H

#include <pappl/pappl.h>

#include <optional>
#include <string>

// Whether a printer is offered colour: its Printer MIB's count of process
// colorants when its agent has told (three or more: colour), else its device
// ID's word (pcl/PrinterLanguages). The count comes from what discovery or
// the printer's watch already read; nothing here asks the network.
//     PrinterColour::offer(*data, PrinterColour::decide(deviceId, registry.colorants(uri)));
namespace PrinterColour {

bool decide(const std::string& deviceId, std::optional<int> colorants);

// Sets the colour modes, their default and the raster types of `data` for a
// colour or a monochrome printer.
void offer(pappl_pr_driver_data_t& data, bool colour);
bool offered(const pappl_pr_driver_data_t& data);

// A printer made before its colorants were known (at start, from the saved
// state; by hand, before its watch had asked) offers what is known now:
// true when its colour modes changed. `ownAttributes` adds the driver's
// attributes beyond PAPPL's to the set it is handed. PAPPL asks the status
// callback, where this runs, only while no job prints.
bool follow(pappl_printer_t* printer, bool colour, void (*ownAttributes)(ipp_t*));

}  // namespace PrinterColour

#endif
