#ifndef VQIP_PCL_DRIVER_H
#define VQIP_PCL_DRIVER_H

#include <pappl/pappl.h>

#include "app/ApplicationOptions.h"

// The application's one driver, `vqip_pcl`, for PAPPL: what a printer of
// this family offers (formats, resolutions 300 and 600 dpi by print-quality,
// colour modes by its Printer MIB's colorants or else its device ID,
// sides, media), the printer's own language
// (application/vnd.hp-pcl, and application/octet-stream from a client that
// sends printer-ready bytes) passed to the printer unchanged, and the
// printer's state from the values its device holds (a status callback never
// waits on the network: PAPPL's web pages ask it while they render).
// Every callback here is PAPPL's; the work is the libraries'.
namespace PclDriver {

inline constexpr const char* kName = "vqip_pcl";
inline constexpr const char* kFormat = "application/vnd.hp-pcl";

int driverCount();
pappl_pr_driver_t* drivers();

// The driver for a printer's device ID: `vqip_pcl` when the printer speaks a
// language the application does, else none.
const char* autoAddCallback(const char* deviceInfo, const char* deviceURI, const char* deviceId, void* data);
bool driverCallback(pappl_system_t* system, const char* driverName, const char* deviceURI, const char* deviceId,
                    pappl_pr_driver_data_t* data, ipp_t** attributes, void* context);
// The filters for documents PAPPL does not decode itself: printer-ready
// bytes typed application/octet-stream, PDF and PostScript, rendered within
// the limits and with the interpreters `options` give (which must outlive
// the system).
void installFilters(pappl_system_t* system, const ApplicationOptions& options);
// The system's event callback: forgets the settings of a deleted printer.
void systemEvent(pappl_system_t* system, pappl_printer_t* printer, pappl_job_t* job, pappl_event_t event, void* data);

}  // namespace PclDriver

#endif
