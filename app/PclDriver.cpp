#include "app/PclDriver.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/PrinterDevice.h"
#include "app/PclPrinting.h"
#include "app/PrinterRegistry.h"
#include "app/StatusMapping.h"
#include "foundation/FileDescriptor.h"
#include "pcl/PclMedia.h"
#include "pcl/PjlJobName.h"
#include "pcl/PrinterLanguages.h"
#include "status/PrinterInputTable.h"

using VQ::SNMP_Printing::FileDescriptor;

namespace {

pappl_pr_driver_t kDrivers[] = {
    {PclDriver::kName, "VQ PCL printer", "CMD:PCL;", nullptr},
};

// PCL prints raster only inside its logical page, 1/4 inch inside the
// sheet's left and right edges (a little less on metric sheets): the
// margins there say so, so nothing a client places is left out. Top and
// bottom the printer's own 1/6 inch.
const int kSideMarginHundredthsMm = 635;
const int kMarginHundredthsMm = 423;

// The trays a job may ask for, as PCL names them (pcl/PclMedia.h).
const char* const kSources[] = {"auto", "tray-1", "tray-2", "tray-3", "tray-4", "manual"};

bool isSource(const std::string& source) {
    for (const char* known : kSources)
        if (source == known) return true;
    return false;
}

// Plain paper: what a tray of an office printer holds.
const char* const kMediaType = "stationery";

// A media entry for a PWG size name, with the margins every size has here.
void fillMedia(pappl_media_col_t& media, const char* sizeName, const char* source) {
    media = pappl_media_col_t{};
    papplCopyString(media.size_name, sizeName, sizeof media.size_name);
    if (pwg_media_t* size = pwgMediaForPWG(sizeName)) {
        media.size_width = size->width;
        media.size_length = size->length;
    }
    media.left_margin = media.right_margin = kSideMarginHundredthsMm;
    media.top_margin = media.bottom_margin = kMarginHundredthsMm;
    papplCopyString(media.source, source, sizeof media.source);
    papplCopyString(media.type, kMediaType, sizeof media.type);
}

bool copyToDevice(pappl_job_t* job, int fd, pappl_device_t* device) {
    unsigned char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to read the print file: %s", std::strerror(errno));
            return false;
        }
        if (got == 0) return true;
        if (papplJobIsCanceled(job)) return true;
        if (papplDeviceWrite(device, buffer, static_cast<size_t>(got)) < 0) return false;
    }
}

// The job's document, unchanged, as one job at the printer.
bool sendPrintFile(pappl_job_t* job, pappl_device_t* device) {
    FileDescriptor file(open(papplJobGetFilename(job), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) {
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to open the print file: %s", std::strerror(errno));
        return false;
    }
    PrinterDevice::JobScope scope(device, job);
    const bool copied = copyToDevice(job, file.get(), device);
    return scope.finish(copied);
}

bool printFile(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
    (void)options;
    if (!sendPrintFile(job, device)) return false;
    // PAPPL counts a printer-ready job as one impression once this returns;
    // the printer's page counter, when it told, says how many it printed.
    const int counted = papplJobGetImpressionsCompleted(job);
    if (counted > 0) {
        papplJobSetImpressions(job, counted);
        papplJobSetImpressionsCompleted(job, -1);
    }
    return true;
}

bool passThroughFilter(pappl_job_t* job, pappl_device_t* device, void* data) {
    (void)data;
    return sendPrintFile(job, device);
}

// Printer-ready bytes a client sent without naming their type: the first
// bytes of a PJL or PCL job. Anything else PAPPL has not typed itself is
// also taken for the printer's own language, as a raw queue would.
const char* typeDocument(const unsigned char* header, size_t size, void* data) {
    (void)header;
    (void)size;
    (void)data;
    return "application/octet-stream";
}

// media-ready and media-col-ready from what the trays hold: each tray with
// paper (or that may have it) and a size PCL prints, with its source; the
// fallback sizes when no tray says.
void setReadyMedia(pappl_printer_t* printer, const std::vector<VQ::SNMP_Printing::InputTray>& trays) {
    pappl_media_col_t ready[PAPPL_MAX_SOURCE];
    int count = 0;
    for (const VQ::SNMP_Printing::InputTray& tray : trays) {
        if (count >= PAPPL_MAX_SOURCE) break;
        if (tray.paper == VQ::SNMP_Printing::InputTray::Paper::empty || tray.mediaSize.empty()) continue;
        if (!VQ::SNMP_Printing::pclPageSizeFor(tray.mediaSize, tray.width, tray.length)) continue;
        fillMedia(ready[count++], tray.mediaSize.c_str(), isSource(tray.source) ? tray.source.c_str() : "auto");
    }
    if (count == 0) {
        for (const std::string& size : VQ::SNMP_Printing::readyMediaSizes(trays)) {
            if (count >= PAPPL_MAX_SOURCE) break;
            fillMedia(ready[count++], size.c_str(), "auto");
        }
    }
    // Unchanged media are not set again: each change is a configuration change PAPPL saves.
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(printer, &data);
    bool same = true;
    for (int i = 0; i < count && same; ++i) same = std::strcmp(data.media_ready[i].size_name, ready[i].size_name) == 0;
    if (same && (count == PAPPL_MAX_SOURCE || data.media_ready[count].size_name[0] == '\0')) return;
    papplPrinterSetReadyMedia(printer, count, ready);
}

// The printer's state as its watch holds it (the first ask starts the watch).
bool updateStatus(pappl_printer_t* printer) {
    const char* uri = papplPrinterGetDeviceURI(printer);
    if (!uri) return false;
    PrinterRegistry& registry = PrinterRegistry::instance();
    const std::shared_ptr<PrinterWatch> watch =
        registry.watch(uri, registry.settingsFor(papplPrinterGetName(printer)).snmp);
    const PrinterWatch::Snapshot held = watch->snapshot();
    std::set<std::string> unmapped;
    const pappl_preason_t bits = StatusMapping::reasonBits(held.reasons, unmapped);
    papplPrinterSetReasons(printer, bits, PAPPL_PREASON_DEVICE_STATUS & ~bits);
    pappl_supply_t supplies[PAPPL_MAX_SUPPLY];
    const int count = StatusMapping::supplies(held.supplies, supplies, PAPPL_MAX_SUPPLY);
    if (count > 0) papplPrinterSetSupplies(printer, count, supplies);
    if (held.trays) setReadyMedia(printer, *held.trays);
    return true;
}

// Identify-Printer: the message (or the printer's name) on the printer's
// display, through PJL's ready message, for a person looking for it.
void identifyPrinter(pappl_printer_t* printer, pappl_identify_actions_t actions, const char* message) {
    (void)actions;
    const char* uri = papplPrinterGetDeviceURI(printer);
    if (!uri) return;
    const std::string shown =
        VQ::SNMP_Printing::pjlJobName(message && *message ? message : papplPrinterGetName(printer));
    const std::string bytes = "\033%-12345X@PJL\r\n@PJL RDYMSG DISPLAY=\"" + shown + "\"\r\n\033%-12345X";
    // Identify-Printer waits for this: a printer that cannot be reached soon is not waited for.
    if (!PrinterDevice::sendOwnBytes(uri, PrinterRegistry::instance().settingsFor(papplPrinterGetName(printer)), bytes,
                                     std::chrono::seconds(5)))
        papplLogPrinter(printer, PAPPL_LOGLEVEL_WARN, "The printer could not be asked to identify itself.");
}

// PAPPL calls this holding the system's write lock, at shutdown as well as
// for a deleted printer: nothing here may ask the system anything (a read
// lock taken by the holder of the write lock breaks the lock for good).
void printerDeleted(pappl_printer_t* printer, pappl_pr_driver_data_t* data) {
    (void)data;
    if (const char* uri = papplPrinterGetDeviceURI(printer)) PrinterRegistry::instance().forgetWatch(uri);
}

}  // namespace

namespace PclDriver {

// Only a printer deleted while the server runs is told as an event (not
// those PAPPL frees at shutdown): it alone loses its settings.
void systemEvent(pappl_system_t* system, pappl_printer_t* printer, pappl_job_t* job, pappl_event_t event, void* data) {
    (void)system;
    (void)job;
    (void)data;
    if (printer && (event & PAPPL_EVENT_PRINTER_DELETED))
        PrinterRegistry::instance().forgetPrinter(papplPrinterGetName(printer));
}

int driverCount() { return static_cast<int>(sizeof kDrivers / sizeof kDrivers[0]); }
pappl_pr_driver_t* drivers() { return kDrivers; }

const char* autoAddCallback(const char* deviceInfo, const char* deviceURI, const char* deviceId, void* data) {
    (void)deviceInfo;
    (void)deviceURI;
    (void)data;
    if (!deviceId) return nullptr;
    return VQ::SNMP_Printing::printerIsSupported(VQ::SNMP_Printing::describePrinter(deviceId)) ? kName : nullptr;
}

bool driverCallback(pappl_system_t* system, const char* driverName, const char* deviceURI, const char* deviceId,
                    pappl_pr_driver_data_t* data, ipp_t** attributes, void* context) {
    (void)system;
    (void)deviceURI;
    (void)context;
    if (!driverName || std::strcmp(driverName, kName) != 0) return false;
    const VQ::SNMP_Printing::PrinterDescription printer =
        VQ::SNMP_Printing::describePrinter(deviceId ? deviceId : "");
    const std::string makeAndModel =
        printer.model.empty() ? std::string("VQ PCL printer") : printer.manufacturer + " " + printer.model;
    papplCopyString(data->make_and_model, makeAndModel.c_str(), sizeof data->make_and_model);
    data->format = kFormat;
    data->printfile_cb = &printFile;
    data->rstartjob_cb = &PclPrinting::startJob;
    data->rstartpage_cb = &PclPrinting::startPage;
    data->rwriteline_cb = &PclPrinting::writeLine;
    data->rendpage_cb = &PclPrinting::endPage;
    data->rendjob_cb = &PclPrinting::endJob;
    data->status_cb = &updateStatus;
    data->delete_cb = &printerDeleted;
    data->identify_cb = &identifyPrinter;
    data->identify_supported = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
    data->identify_default = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
    data->ppm = 20;
    data->kind = PAPPL_KIND_DOCUMENT;
    data->has_supplies = true;
    if (VQ::SNMP_Printing::printerIsColour(printer, std::nullopt)) {
        data->ppm_color = 20;
        data->color_supported = PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_MONOCHROME | PAPPL_COLOR_MODE_COLOR;
        data->color_default = PAPPL_COLOR_MODE_AUTO;
        data->raster_types = PAPPL_PWG_RASTER_TYPE_SGRAY_8 | PAPPL_PWG_RASTER_TYPE_SRGB_8;
    } else {
        data->color_supported = PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_MONOCHROME;
        data->color_default = PAPPL_COLOR_MODE_MONOCHROME;
        data->raster_types = PAPPL_PWG_RASTER_TYPE_SGRAY_8;
    }
    // Raster comes as 8-bit grey or colour and the pcl library dithers it.
    // PAPPL 1.3.1 could dither to one bit itself (black_1 forced), but it
    // then writes each client line at the client's width into a line the
    // size of the job's media: a page wider than the media overruns its
    // buffer. Black_1 is not offered either: PAPPL would hand such lines
    // over as they are, described as grey.
    // print-quality draft: 300 dpi; normal and high: 600 dpi.
    data->num_resolution = 2;
    data->x_resolution[0] = data->y_resolution[0] = 300;
    data->x_resolution[1] = data->y_resolution[1] = 600;
    data->x_default = data->y_default = 600;
    data->quality_default = IPP_QUALITY_NORMAL;
    data->sides_supported = PAPPL_SIDES_ONE_SIDED | PAPPL_SIDES_TWO_SIDED_LONG_EDGE | PAPPL_SIDES_TWO_SIDED_SHORT_EDGE;
    data->sides_default = PAPPL_SIDES_ONE_SIDED;
    data->duplex = PAPPL_DUPLEX_NORMAL;
    data->orient_default = IPP_ORIENT_PORTRAIT;
    data->left_right = kSideMarginHundredthsMm;
    data->bottom_top = kMarginHundredthsMm;
    data->num_media = PclPrinting::supportedMedia(data->media, PAPPL_MAX_MEDIA);
    data->num_type = 1;
    data->type[0] = kMediaType;
    data->num_source = static_cast<int>(sizeof kSources / sizeof kSources[0]);
    for (int i = 0; i < data->num_source; ++i) data->source[i] = kSources[i];
    fillMedia(data->media_default, VQ::SNMP_Printing::fallbackMediaSizes()[0].c_str(), "auto");
    data->media_ready[0] = data->media_default;
    // What PAPPL leaves out: no preferred values are offered, and colour is
    // the printer's to manage.
    if (attributes) {
        if (!*attributes) *attributes = ippNew();
        ippAddBoolean(*attributes, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
        ippAddString(*attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-default", nullptr, "auto");
        ippAddString(*attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-supported", nullptr, "auto");
    }
    return true;
}

void installFilters(pappl_system_t* system, const ApplicationOptions& options) {
    void* data = const_cast<ApplicationOptions*>(&options);
    papplSystemSetMIMECallback(system, &typeDocument, nullptr);
    papplSystemAddMIMEFilter(system, "application/octet-stream", kFormat, &passThroughFilter, nullptr);
    papplSystemAddMIMEFilter(system, "application/pdf", kFormat, &PclPrinting::printDocument, data);
    papplSystemAddMIMEFilter(system, "application/postscript", kFormat, &PclPrinting::printDocument, data);
}

}  // namespace PclDriver
