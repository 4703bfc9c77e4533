/*
 * Turns discovered printers into queues by sending IPP requests to the running server over its own
 * socket. Each printer is reduced to an identity taken from its device URI, and it is skipped if
 * the server has that identity now or if it was added in an earlier search. The identities added
 * are kept in a file in the state folder, so a queue that was deleted does not come back with the
 * next search. What the search learned about a printer goes to the shared PrinterRegistry before
 * the queue is requested, because the server's callbacks need it while making the queue.
 */
#include "app/PrinterAutoAdd.h"

#include <cups/cups.h>

#include <map>
#include <memory>
#include <utility>

#include "app/PclDriver.h"
#include "app/PrinterRegistry.h"
#include "app/SettingsFile.h"
#include "net/linux/SocketSupport.h"
#include "snmp/SnmpPlusPlus.h"
#include "uri/DeviceURI.h"

namespace {

// Counted in bytes, not characters; printerName cuts with that in mind.
const std::size_t kMaxName = 127;
const int kTimeoutMs = 30000;
const int kSnmpRetries = 1;

struct HttpClose {
    void operator()(http_t* http) const { httpClose(http); }
};
struct IppDelete {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using Http = std::unique_ptr<http_t, HttpClose>;
using Ipp = std::unique_ptr<ipp_t, IppDelete>;

// The caller owns the request until it passes it to cupsDoRequest, which frees it. Operation
// attributes come first in an IPP message, so callers add theirs before any printer attributes.
ipp_t* systemRequest(ipp_op_t operation) {
    ipp_t* request = ippNewRequest(operation);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "system-uri", nullptr, "ipp://localhost/ipp/system");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return request;
}

// The identities of the printers the server has now.
std::set<std::string> presentIdentities(http_t* http) {
    static const char* const wanted[] = {"smi55357-device-uri"};
    ipp_t* request = systemRequest(IPP_OP_GET_PRINTERS);
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 1, nullptr, wanted);
    Ipp response(cupsDoRequest(http, request, "/ipp/system"));
    std::set<std::string> identities;
    // The walk runs through all printers' groups as one flat list and picks the device URIs by
    // name. A failed request leaves a null response, for which CUPS returns no first attribute, so
    // the set is then empty.
    for (ipp_attribute_t* attr = ippFirstAttribute(response.get()); attr; attr = ippNextAttribute(response.get())) {
        const char* name = ippGetName(attr);
        if (name && std::string(name) == "smi55357-device-uri")
            identities.insert(PrinterAutoAdd::identity(ippGetString(attr, 0, nullptr)));
    }
    return identities;
}

bool createPrinter(http_t* http, const std::string& name, const DiscoveredPrinter& printer) {
    ipp_t* request = systemRequest(IPP_OP_CREATE_PRINTER);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "printer-service-type", nullptr, "print");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "smi55357-driver", nullptr, PclDriver::kName);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "smi55357-device-uri", nullptr, printer.deviceURI.c_str());
    ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_NAME, "printer-name", nullptr, name.c_str());
    ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-device-id", nullptr, printer.deviceId.c_str());
    Ipp response(cupsDoRequest(http, request, "/ipp/system"));
    // IPP's success codes are the lowest ones, up to this one, so a printer made with some
    // attributes ignored or substituted counts as made.
    return response && ippGetStatusCode(response.get()) <= IPP_STATUS_OK_EVENTS_COMPLETE;
}

// The driver decides colour while the queue is made, without asking the
// network: the printer's colorants are read here, on the search's thread.
void rememberColorants(const DiscoveredPrinter& printer) {
    PrinterRegistry& registry = PrinterRegistry::instance();
    try {
        VQ::SNMP_Printing::SnmpPlusPlus snmp(registry.defaultSettings().snmp, VQ::SNMP_Printing::IPAddress{},
                                             kSnmpRetries);
        // No count stores nothing, and neither does an exception, so a printer that does not
        // answer is still added.
        if (const std::optional<int> colorants = PrinterWatch::colorantCount(snmp, printer.address))
            registry.rememberColorants(printer.deviceURI, *colorants);
    } catch (...) {
        // Not read now: the printer's watch asks.
    }
}

}  // namespace

PrinterAutoAdd::PrinterAutoAdd(std::string serverSocket, std::string stateDirectory)
    : socket_(std::move(serverSocket)), file_(std::move(stateDirectory) + "/autoadded") {}

std::string PrinterAutoAdd::identity(const std::string& deviceURI) {
    const std::optional<DeviceURIDict> dict = parseDeviceURI(deviceURI);
    std::string params;
    std::string model;
    // A URI that does not parse, or lacks Params or Model, has no identity, and add skips it. An
    // empty Model is accepted, an empty Params is not. Two URIs that differ only in their other
    // parts count as the same printer.
    if (!dict || !getDictString(*dict, "Params", params) || !getDictString(*dict, "Model", model) || params.empty())
        return std::string();
    return params + "\n" + model;
}

std::string PrinterAutoAdd::printerName(const DiscoveredPrinter& printer) {
    const std::string& source = printer.info.empty() ? printer.makeAndModel : printer.info;
    std::string name;
    // Read as unsigned so that the bytes of UTF-8 characters, 0x80 and above, are not taken for
    // control characters.
    for (unsigned char c : source) {
        // Control characters and the characters PAPPL's resource paths avoid.
        if (c < ' ' || c == 0x7f || c == '/' || c == '\\' || c == '\'' || c == '"' || c == '?' || c == '#') c = '-';
        name += static_cast<char>(c);
    }
    if (name.size() > kMaxName) {
        // The cut must not split a UTF-8 character. If a three-byte character fills bytes 126 to
        // 128, byte 127 is a continuation byte, so the cut moves back to 126, the lead byte, and
        // the whole character is dropped.
        std::size_t cut = kMaxName;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    return name.empty() ? std::string("VQ printer") : name;
}

std::set<std::string> PrinterAutoAdd::madeBefore() const {
    std::map<std::string, std::string> values;
    SettingsFile::read(file_, values);
    std::set<std::string> identities;
    for (const auto& entry : values) {
        // Kept as ID_<n>=PARAMS<tab>MODEL.
        std::string identity = entry.second;
        // Undoes the exchange made in remember, so the result compares equal to what identity
        // returns.
        const std::size_t tab = identity.find('\t');
        if (tab != std::string::npos) identity[tab] = '\n';
        identities.insert(identity);
    }
    return identities;
}

void PrinterAutoAdd::remember(const std::set<std::string>& identities) const {
    // The map is built from the whole set and numbered afresh from 1, so an entry's number may
    // change between writes and means nothing by itself.
    std::map<std::string, std::string> values;
    int number = 0;
    for (std::string identity : identities) {
        const std::size_t newline = identity.find('\n');
        if (newline != std::string::npos) identity[newline] = '\t';
        // A model with a line break of its own cannot be kept; it is only made again.
        if (identity.find_first_of("\r\n") != std::string::npos) continue;
        values["ID_" + std::to_string(++number)] = identity;
    }
    SettingsFile::write(file_, values);
}

int PrinterAutoAdd::add(const std::vector<DiscoveredPrinter>& found) const {
    // Nothing found and no connection both give 0, the same as nothing new; the caller's next
    // search starts over.
    if (found.empty()) return 0;
    Http http(httpConnect2(socket_.c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, kTimeoutMs, nullptr));
    if (!http) return 0;
    // The two sets cover different cases: `made` holds printers added earlier, even if since
    // deleted, and `present` those the server has now, however they were added.
    std::set<std::string> made = madeBefore();
    std::set<std::string> present = presentIdentities(http.get());
    int added = 0;
    for (const DiscoveredPrinter& printer : found) {
        const std::string id = identity(printer.deviceURI);
        if (id.empty() || made.count(id) || present.count(id)) continue;
        // These facts are stored under the device URI before createPrinter, as the server runs its
        // driver and creation callbacks while it handles that request.
        PrinterRegistry::instance().rememberDeviceId(printer.deviceURI, printer.deviceId);
        rememberColorants(printer);
        if (!printer.location.empty()) PrinterRegistry::instance().rememberLocation(printer.deviceURI, printer.location);
        const std::string name = printerName(printer);
        // createPrinter tells just success or failure, so any failure leads to the next name:
        // "Office", then "Office 2", up to "Office 9". After nine failures the printer is left out
        // and not recorded, so a later search tries it again.
        bool created = false;
        // A name already taken by another printer gets a number.
        for (int n = 1; !created && n < 10; ++n)
            created = createPrinter(http.get(), n == 1 ? name : name + " " + std::to_string(n), printer);
        if (!created) continue;
        // Recording it at once also stops a second entry in `found` with the same identity from
        // making another queue.
        made.insert(id);
        present.insert(id);
        ++added;
    }
    if (added > 0) remember(made);
    return added;
}
