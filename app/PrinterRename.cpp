/*
 * Replaces a printer by a new one under another name, and answers the IPP operation that asks for
 * it. handleOperation checks the request and hands it to rename, which turns the new name into a
 * resource path, holds off new jobs, and reads the old printer into a Carried. The own settings
 * are copied before the new printer is created; takeOver then applies the Carried to it, and the
 * old printer is deleted last. Until that delete, an error return leaves the old printer in place.
 */
#include "app/PrinterRename.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include "app/PrinterRegistry.h"

namespace {

// PAPPL's own limit on a printer's name.
constexpr std::size_t kMaxName = 127;

// Wraps the PAPPL getters that fill a caller's buffer, so one function serves them all; a null
// result becomes an empty string.
std::string text(char* (*get)(pappl_printer_t*, char*, size_t), pappl_printer_t* printer) {
    char buffer[1024] = "";
    const char* value = get(printer, buffer, sizeof buffer);
    return value ? value : "";
}

std::string copied(const char* value) { return value ? value : ""; }

// Turns an empty string back into the null that stands for "no value" in the PAPPL calls. The
// pointer belongs to `value`, so it must be used while that string lives.
const char* orNull(const std::string& value) { return value.empty() ? nullptr : value.c_str(); }

// What the new printer takes over from the old one.
struct Carried {
    // These are copies, not PAPPL's pointers: rename still needs deviceUri after the old printer
    // is deleted.
    std::string deviceUri, deviceId, driverName, location, geoLocation, organization, orgUnit, dnssdName,
        printGroup;
    pappl_contact_t contact {};
    pappl_pr_driver_data_t driver {};
    int maxActive = 0, maxCompleted = 0, maxPreserved = 0;
    bool wasDefault = false, stopped = false, accepting = true;
};

// Leaves `accepting` at its default, because by this time JobsHeldOff has disabled the printer and
// asking it would give false. The caller fills the field from wasAccepting().
Carried carried(pappl_system_t* system, pappl_printer_t* printer) {
    Carried c;
    c.deviceUri = copied(papplPrinterGetDeviceURI(printer));
    c.deviceId = copied(papplPrinterGetDeviceID(printer));
    c.driverName = copied(papplPrinterGetDriverName(printer));
    c.location = text(&papplPrinterGetLocation, printer);
    c.geoLocation = text(&papplPrinterGetGeoLocation, printer);
    c.organization = text(&papplPrinterGetOrganization, printer);
    c.orgUnit = text(&papplPrinterGetOrganizationalUnit, printer);
    c.dnssdName = text(&papplPrinterGetDNSSDName, printer);
    c.printGroup = text(&papplPrinterGetPrintGroup, printer);
    papplPrinterGetContact(printer, &c.contact);
    papplPrinterGetDriverData(printer, &c.driver);
    c.maxActive = papplPrinterGetMaxActiveJobs(printer);
    c.maxCompleted = papplPrinterGetMaxCompletedJobs(printer);
    c.maxPreserved = papplPrinterGetMaxPreservedJobs(printer);
    c.wasDefault = papplSystemGetDefaultPrinterID(system) == papplPrinterGetID(printer);
    c.stopped = papplPrinterGetState(printer) == IPP_PSTATE_STOPPED;
    return c;
}

void takeOver(pappl_system_t* system, pappl_printer_t* printer, Carried& c, const std::string& oldName) {
    papplPrinterSetLocation(printer, orNull(c.location));
    papplPrinterSetGeoLocation(printer, orNull(c.geoLocation));
    papplPrinterSetOrganization(printer, orNull(c.organization));
    papplPrinterSetOrganizationalUnit(printer, orNull(c.orgUnit));
    papplPrinterSetContact(printer, &c.contact);
    // A DNS-SD name that was the old printer's name becomes the new name (PAPPL's default).
    if (!c.dnssdName.empty() && c.dnssdName != oldName) papplPrinterSetDNSSDName(printer, c.dnssdName.c_str());
    papplPrinterSetPrintGroup(printer, orNull(c.printGroup));
    papplPrinterSetMaxActiveJobs(printer, c.maxActive);
    papplPrinterSetMaxCompletedJobs(printer, c.maxCompleted);
    papplPrinterSetMaxPreservedJobs(printer, c.maxPreserved);
    // The defaults (media, sides, quality, resolution, colour, ...) and the media loaded.
    papplPrinterSetDriverDefaults(printer, &c.driver, 0, nullptr);
    // Counts the named entries from the front and stops at the first unnamed one: with slots 0 and
    // 1 named and slot 2 empty, ready is 2. The bound comes first in the test, so a full array is
    // not read past its end.
    int ready = 0;
    while (ready < PAPPL_MAX_SOURCE && c.driver.media_ready[ready].size_name[0]) ++ready;
    if (ready > 0) papplPrinterSetReadyMedia(printer, ready, c.driver.media_ready);
    if (c.wasDefault) papplSystemSetDefaultPrinterID(system, papplPrinterGetID(printer));
    if (c.stopped) papplPrinterPause(printer);
    if (!c.accepting) papplPrinterDisable(printer);
}

// Refuses new jobs while the printer is being renamed, so that none can
// arrive between the check for active jobs and the delete; gives the old
// printer back its own state unless the rename went through.
class JobsHeldOff {
public:
    // The old state is read in the initializer list, before the body disables the printer; the
    // other way round it would be lost.
    explicit JobsHeldOff(pappl_printer_t* printer)
        : printer_(printer), wasAccepting_(papplPrinterIsAcceptingJobs(printer)) {
        papplPrinterDisable(printer_);
    }
    ~JobsHeldOff() {
        // A printer that was already refusing jobs stays that way; one marked gone is not touched.
        if (printer_ && wasAccepting_) papplPrinterEnable(printer_);
    }
    JobsHeldOff(const JobsHeldOff&) = delete;
    JobsHeldOff& operator=(const JobsHeldOff&) = delete;
    bool wasAccepting() const { return wasAccepting_; }
    void printerGone() { printer_ = nullptr; }

private:
    pappl_printer_t* printer_;
    bool wasAccepting_;
};

}  // namespace

namespace PrinterRename {

// For example, "2nd floor / A#" becomes "_2nd floor / A#", then "_2nd_floor___A_", and after
// squeezing and trimming "/ipp/print/_2nd_floor_A". The casts to unsigned char keep the bytes of
// UTF-8 letters from counting as control characters.
std::string resourceFor(const std::string& name) {
    std::string path = !name.empty() && std::isdigit(static_cast<unsigned char>(name[0])) ? "_" + name : name;
    for (char& c : path)
        if (static_cast<unsigned char>(c) <= ' ' || std::strchr("\177/\\'\"?#", c)) c = '_';
    std::string squeezed;
    for (char c : path)
        if (!(c == '_' && !squeezed.empty() && squeezed.back() == '_')) squeezed += c;
    if (!squeezed.empty() && squeezed.back() == '_') squeezed.pop_back();
    return "/ipp/print/" + squeezed;
}

bool checkName(const std::string& name, std::string& error) {
    if (name.empty() || name.size() > kMaxName) {
        error = "A printer's name has 1 to " + std::to_string(kMaxName) + " bytes.";
        return false;
    }
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f) {
            error = "A printer's name cannot hold a control character.";
            return false;
        }
    if (resourceFor(name) == "/ipp/print/") {
        error = "A printer's name needs a letter or digit.";
        return false;
    }
    return true;
}

pappl_printer_t* rename(pappl_system_t* system, pappl_printer_t* printer, const std::string& newName,
                        std::string& error) {
    if (!checkName(newName, error)) return nullptr;
    // A copy, since the name is still logged after the printer that owns it is deleted.
    const std::string oldName = papplPrinterGetName(printer);
    JobsHeldOff heldOff(printer);
    // Counted after new jobs are refused; counting first would let a job slip in before the
    // delete. From here each error return lets heldOff restore the printer's accepting state.
    if (papplPrinterGetNumberOfActiveJobs(printer) > 0) {
        error = "The printer has active jobs: it can be renamed once they are done.";
        return nullptr;
    }
    const std::string resource = resourceFor(newName);
    // Paths are compared, not names: renaming "front desk" to "front_desk" finds the printer
    // itself, as both give /ipp/print/front_desk.
    if (pappl_printer_t* other = papplSystemFindPrinter(system, resource.c_str(), 0, nullptr)) {
        error = other == printer ? "The new name gives the printer the same address: nothing to change."
                                 : "A printer of that name, or at that address, exists already.";
        return nullptr;
    }
    Carried c = carried(system, printer);
    c.accepting = heldOff.wasAccepting();
    if (c.deviceUri.empty() || c.driverName.empty()) {
        error = "The printer has no device to carry over.";
        return nullptr;
    }
    // The settings first: the new printer's watch starts with them.
    PrinterRegistry& registry = PrinterRegistry::instance();
    const VQ::SNMP_Printing::Status copiedSettings = registry.copyOwnValues(oldName, newName);
    if (!copiedSettings.ok()) {
        error = copiedSettings.sentence();
        return nullptr;
    }
    pappl_printer_t* renamed = papplPrinterCreate(system, 0, newName.c_str(), c.driverName.c_str(),
                                                  orNull(c.deviceId), c.deviceUri.c_str());
    if (!renamed) {
        // Drops the settings just copied, so a failed rename leaves none behind under the new
        // name.
        registry.forgetPrinter(newName);
        error = std::string("The printer could not be made under its new name: ") + std::strerror(errno);
        return nullptr;
    }
    takeOver(system, renamed, c, oldName);
    // Deleting forgets the old name's settings and the device's watch, which
    // both printers shared: the new one's starts again.
    heldOff.printerGone();
    // printerGone() has to come before this, or heldOff's destructor would use the deleted printer
    // when the function returns.
    papplPrinterDelete(printer);
    registry.settingsChanged(newName, c.deviceUri);
    papplLogPrinter(renamed, PAPPL_LOGLEVEL_INFO, "Renamed from \"%s\".", oldName.c_str());
    return renamed;
}

// False means the operation is another one and no response was made; true means the client has
// been answered, with success or an error.
bool handleOperation(pappl_client_t* client, void* data) {
    (void)data;
    ipp_t* request = papplClientGetRequest(client);
    if (ippGetOperation(request) != static_cast<ipp_op_t>(kRenamePrinter)) return false;
    // HTTP_STATUS_CONTINUE is PAPPL's result for an authorized client; any other is refused before
    // the printer is looked at.
    if (papplClientIsAuthorized(client) != HTTP_STATUS_CONTINUE) {
        papplClientRespondIPP(client, IPP_STATUS_ERROR_FORBIDDEN, "Only an administrator may rename a printer.");
        return true;
    }
    pappl_printer_t* printer = papplClientGetPrinter(client);
    ipp_attribute_t* attr = ippFindAttribute(request, kNewNameAttribute, IPP_TAG_NAME);
    const char* newName = attr ? ippGetString(attr, 0, nullptr) : nullptr;
    if (!printer || !newName) {
        papplClientRespondIPP(client, printer ? IPP_STATUS_ERROR_BAD_REQUEST : IPP_STATUS_ERROR_NOT_FOUND,
                              printer ? "No new name." : "No such printer.");
        return true;
    }
    std::string error;
    pappl_printer_t* renamed = rename(papplClientGetSystem(client), printer, newName, error);
    if (!renamed) {
        // The sentence goes in as an argument, so a percent sign in it is not taken for a format
        // directive.
        papplClientRespondIPP(client, IPP_STATUS_ERROR_NOT_POSSIBLE, "%s", error.c_str());
        return true;
    }
    char path[1024];
    // Name and path are read from `renamed`, because `printer` no longer exists here.
    papplClientRespondIPP(client, IPP_STATUS_OK, "Renamed to %s; its page is now %s.", papplPrinterGetName(renamed),
                          papplPrinterGetPath(renamed, nullptr, path, sizeof path));
    return true;
}

}  // namespace PrinterRename
