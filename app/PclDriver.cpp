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

#include "app/ImageFile.h"
#include "app/PrinterDevice.h"
#include "app/PclPrinting.h"
#include "app/PrinterColour.h"
#include "app/PrinterRegistry.h"
#include "app/ReadyMedia.h"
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

using ReadyMedia::kMarginHundredthsMm;
using ReadyMedia::kSideMarginHundredthsMm;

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

// media-ready and media-col-ready from what the trays hold. Called from
// the status callback, which PAPPL runs holding none of its locks (before
// Get-Printer-Attributes takes them, and for the web pages under the
// system's read lock only), so papplPrinterSetReadyMedia may take the
// printer's write lock here; PAPPL calls it only between jobs.
void setReadyMedia(pappl_printer_t* printer, const std::vector<VQ::SNMP_Printing::InputTray>& trays) {
    pappl_media_col_t ready[PAPPL_MAX_SOURCE];
    const int count = ReadyMedia::fromTrays(trays, ready);
    // Unchanged media are not set again: each change is a configuration change PAPPL saves.
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(printer, &data);
    if (ReadyMedia::same(data.media_ready, ready)) return;
    papplPrinterSetReadyMedia(printer, count, ready);
}

// The driver's attributes beyond those PAPPL makes from its data.
void addOwnAttributes(ipp_t* attributes) {
    ippAddBoolean(attributes, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
    ippAddString(attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-default", nullptr, "auto");
    ippAddString(attributes, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-supported", nullptr, "auto");
}

// Colour modes by the colorants the printer's agent listed, once they are
// known: the device ID the agent gave, else the one PAPPL keeps.
void followColorants(pappl_printer_t* printer, const char* uri, int colorants) {
    std::string deviceId = PrinterRegistry::instance().deviceId(uri);
    if (deviceId.empty() && papplPrinterGetDeviceID(printer)) deviceId = papplPrinterGetDeviceID(printer);
    PrinterColour::follow(printer, PrinterColour::decide(deviceId, colorants), &addOwnAttributes);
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
    if (const std::optional<int> colorants = registry.colorants(uri)) followColorants(printer, uri, *colorants);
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
    // The Printer MIB's colorants as discovery, the printer's watch or an earlier run read them.
    PrinterColour::offer(*data, PrinterColour::decide(deviceId ? deviceId : "",
                                                      deviceURI ? PrinterRegistry::instance().colorants(deviceURI)
                                                                : std::nullopt));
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
    data->num_type = static_cast<int>(ReadyMedia::types().size());
    for (int i = 0; i < data->num_type; ++i) data->type[i] = ReadyMedia::types()[static_cast<std::size_t>(i)];
    data->num_source = static_cast<int>(ReadyMedia::sources().size());
    for (int i = 0; i < data->num_source; ++i) data->source[i] = ReadyMedia::sources()[static_cast<std::size_t>(i)];
    ReadyMedia::fromTrays({}, data->media_ready);
    data->media_default = data->media_ready[0];
    // What PAPPL leaves out: no preferred values are offered, and colour is
    // the printer's to manage.
    if (attributes) {
        if (!*attributes) *attributes = ippNew();
        addOwnAttributes(*attributes);
    }
    return true;
}

void installFilters(pappl_system_t* system, const ApplicationOptions& options) {
    void* data = const_cast<ApplicationOptions*>(&options);
    papplSystemSetMIMECallback(system, &typeDocument, nullptr);
    papplSystemAddMIMEFilter(system, "application/octet-stream", kFormat, &passThroughFilter, nullptr);
    papplSystemAddMIMEFilter(system, "application/pdf", kFormat, &PclPrinting::printDocument, data);
    papplSystemAddMIMEFilter(system, "application/postscript", kFormat, &PclPrinting::printDocument, data);
    // Images are read here, within PAPPL's limits, in place of PAPPL's own
    // decoding (app/ImageFile.h says why); PAPPL still places them.
    static ImageFile::Limits imageLimits;
    int maxWidth = 0, maxHeight = 0;
    imageLimits.maxBytes = papplSystemGetMaxImageSize(system, &maxWidth, &maxHeight);
    if (maxWidth > 0) imageLimits.maxWidth = static_cast<unsigned>(maxWidth);
    if (maxHeight > 0) imageLimits.maxHeight = static_cast<unsigned>(maxHeight);
    papplSystemAddMIMEFilter(system, "image/png", kFormat, &PclPrinting::printImage, &imageLimits);
    papplSystemAddMIMEFilter(system, "image/jpeg", kFormat, &PclPrinting::printImage, &imageLimits);
}

}  // namespace PclDriver
