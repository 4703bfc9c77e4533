#include "app/PrinterColour.h"

#include <memory>

#include "pcl/PrinterLanguages.h"

namespace PrinterColour {

bool decide(const std::string& deviceId, std::optional<int> colorants) {
    return VQ::SNMP_Printing::printerIsColour(VQ::SNMP_Printing::describePrinter(deviceId), colorants);
}

void offer(pappl_pr_driver_data_t& data, bool colour) {
    // Raster comes as 8-bit grey or colour and the pcl library dithers it.
    // PAPPL 1.3.1 could dither to one bit itself (black_1 forced), but it
    // then writes each client line at the client's width into a line the
    // size of the job's media: a page wider than the media overruns its
    // buffer. Black_1 is not offered either: PAPPL would hand such lines
    // over as they are, described as grey.
    if (colour) {
        data.ppm_color = data.ppm;
        data.color_supported = PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_MONOCHROME | PAPPL_COLOR_MODE_COLOR;
        // A default the administrator chose stays; a monochrome printer's own becomes auto.
        if (data.color_default == PAPPL_COLOR_MODE_MONOCHROME || !(data.color_default & data.color_supported))
            data.color_default = PAPPL_COLOR_MODE_AUTO;
        data.raster_types = PAPPL_PWG_RASTER_TYPE_SGRAY_8 | PAPPL_PWG_RASTER_TYPE_SRGB_8;
    } else {
        data.ppm_color = 0;
        data.color_supported = PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_MONOCHROME;
        data.color_default = PAPPL_COLOR_MODE_MONOCHROME;
        data.raster_types = PAPPL_PWG_RASTER_TYPE_SGRAY_8;
    }
}

bool offered(const pappl_pr_driver_data_t& data) { return (data.color_supported & PAPPL_COLOR_MODE_COLOR) != 0; }

bool follow(pappl_printer_t* printer, bool colour, void (*ownAttributes)(ipp_t*)) {
    pappl_pr_driver_data_t data;
    if (!papplPrinterGetDriverData(printer, &data) || offered(data) == colour) return false;
    offer(data, colour);
    struct IppDelete {
        void operator()(ipp_t* ipp) const { ippDelete(ipp); }
    };
    std::unique_ptr<ipp_t, IppDelete> attributes(ippNew());
    ownAttributes(attributes.get());
    if (!papplPrinterSetDriverData(printer, &data, attributes.get())) return false;
    papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "%s",
                    colour ? "The printer's agent lists colour colorants: colour modes are offered."
                           : "The printer's agent lists no colour colorants: only monochrome is offered.");
    return true;
}

}  // namespace PrinterColour
