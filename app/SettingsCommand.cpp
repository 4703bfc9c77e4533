/*
 * Shows or changes one printer's own settings from the command line, and holds the server's side
 * of the same exchange. run() sorts the options, finds the printer through the running server,
 * merges the given values into those PrinterRegistry has stored, and then sends kSettingsChanged.
 * handleOperation() receives that in the server and passes it to the registry there. The request
 * carries no values, only the news that they changed, so they have to be stored before it is sent.
 */
#include "app/SettingsCommand.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include "app/ApplicationOptions.h"
#include "app/PrinterRegistry.h"
#include "app/SettingsForm.h"

using VQ::SNMP_Printing::Status;

namespace {

// Values that are never shown: the community is as secret as a passphrase.
bool isSecret(const std::string& name) {
    const SettingsForm::Field* field = SettingsForm::find(name);
    // A name that is no field of the form counts as not secret.
    return field && field->kind == SettingsForm::Kind::secret;
}

struct HttpClose {
    void operator()(http_t* http) const { httpClose(http); }
};
struct IppDelete {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};

// The caller owns the request until it goes to cupsDoRequest(), which frees it.
ipp_t* printerRequest(ipp_op_t operation, const std::string& resource) {
    ipp_t* request = ippNewRequest(operation);
    char uri[1024];
    httpAssembleURI(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, resource.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return request;
}

}  // namespace

namespace SettingsCommand {

// Root's server has one socket under /run; another user's carries the user id, so base name "app"
// and user 1000 give app1000.sock in PAPPL's temporary directory.
std::string serverSocket(const std::string& baseName) {
    if (getuid() == 0) return "/run/" + baseName + ".sock";
    return std::string(papplGetTempDir()) + "/" + baseName + std::to_string(getuid()) + ".sock";
}

std::string printerResource(http_t* http, const std::string& printer) {
    // The printer by its name among the server's printers: the resource its
    // requests go to (the name with PAPPL's replacements).
    static const char* const wanted[] = {"printer-name", "printer-uri-supported"};
    ipp_t* ask = ippNewRequest(IPP_OP_GET_PRINTERS);
    ippAddString(ask, IPP_TAG_OPERATION, IPP_TAG_URI, "system-uri", nullptr, "ipp://localhost/ipp/system");
    ippAddString(ask, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddStrings(ask, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, wanted);
    // A failed request leaves `answer` null; the loop then has nothing to go through and the
    // result is empty, the same as for an unknown printer.
    std::unique_ptr<ipp_t, IppDelete> answer(cupsDoRequest(http, ask, "/ipp/system"));
    std::string resource;
    std::string listedName;
    std::string listedUri;
    // Closes one printer's group: keeps the path when the name matches, then clears both fields so
    // that one printer's name is not paired with the next one's URI.
    auto take = [&] {
        if (listedName == printer && !listedUri.empty()) {
            char scheme[32], user[256], host[256], path[1024];
            int port = 0;
            // Errors are below HTTP_URI_STATUS_OK and warnings above it, so a URI with a mere
            // warning still gives its path.
            if (httpSeparateURI(HTTP_URI_CODING_ALL, listedUri.c_str(), scheme, sizeof scheme, user, sizeof user, host,
                                sizeof host, &port, path, sizeof path) >= HTTP_URI_STATUS_OK)
                resource = path;
        }
        listedName.clear();
        listedUri.clear();
    };
    for (ipp_attribute_t* attr = answer ? ippFirstAttribute(answer.get()) : nullptr; attr;
         attr = ippNextAttribute(answer.get())) {
        // An attribute without a name is the separator between two printers in the answer.
        if (!ippGetName(attr)) {
            take();
            continue;
        }
        const std::string attrName = ippGetName(attr);
        if (attrName == "printer-name") listedName = ippGetString(attr, 0, nullptr);
        if (attrName == "printer-uri-supported") listedUri = ippGetString(attr, 0, nullptr);
    }
    // No separator has to follow the last printer, so its group is closed here; an answer with a
    // single printer depends on this.
    take();
    return resource;
}

int run(const char* baseName, int numOptions, cups_option_t* options, int numFiles, char** files, void* data) {
    (void)numFiles;
    (void)files;
    (void)data;
    std::map<std::string, std::string> given;
    std::map<std::string, std::string> paths;
    std::string printer;
    // Three kinds of option come mixed in one list: the printer, the settings SettingsForm knows,
    // and the rest, left for ApplicationOptions to parse.
    for (int i = 0; i < numOptions; ++i) {
        const std::string name = options[i].name;
        if (name == "printer-name") {
            printer = options[i].value;
        } else if (SettingsForm::find(name)) {
            given[name] = options[i].value;
        } else {
            paths[name] = options[i].value;
        }
    }
    if (printer.empty()) {
        std::fprintf(stderr, "%s: settings: name the printer with -d.\n", baseName);
        return 1;
    }
    ApplicationOptions application;
    std::string error;
    if (!ApplicationOptions::parse(paths, application, error)) {
        std::fprintf(stderr, "%s: %s\n", baseName, error.c_str());
        return 1;
    }
    // The server is reached and the printer found before anything is stored, so a mistyped printer
    // name changes no settings.
    std::unique_ptr<http_t, HttpClose> http(httpConnect2(serverSocket(baseName).c_str(), 0, nullptr, AF_UNSPEC,
                                                         HTTP_ENCRYPTION_IF_REQUESTED, 1, 30000, nullptr));
    if (!http) {
        std::fprintf(stderr, "%s: The server is not running.\n", baseName);
        return 1;
    }
    const std::string resource = printerResource(http.get(), printer);
    if (resource.empty()) {
        std::fprintf(stderr, "%s: No printer named %s.\n", baseName, printer.c_str());
        return 1;
    }
    PrinterRegistry& registry = PrinterRegistry::instance();
    const Status configured = registry.configure(application.configFile, application.stateDirectory);
    if (!configured.ok()) {
        std::fprintf(stderr, "%s: %s\n", baseName, configured.sentence().c_str());
        return 1;
    }
    // Starts from the stored values because setOwnValues() is handed the whole set: settings not
    // named on the command line go back in unchanged.
    std::map<std::string, std::string> values = registry.ownValues(printer);
    if (!given.empty()) {
        // The map goes by name, not in the order typed: with two settings given as "-", the first
        // line of input belongs to the name that sorts first. `value` is a reference, so the line
        // read replaces the "-".
        for (auto& [name, value] : given) {
            if (value == "-") {
                // Read from standard input, so it is in no process list.
                if (!std::getline(std::cin, value)) {
                    std::fprintf(stderr, "%s: No value for %s on standard input.\n", baseName, name.c_str());
                    return 1;
                }
            }
            // An empty value skips the check because it removes the setting, whether it was given
            // empty or read as an empty line.
            if (!value.empty()) {
                const Status checked = SettingsForm::checkValue(name, value);
                if (!checked.ok()) {
                    std::fprintf(stderr, "%s: %s\n", baseName, checked.sentence().c_str());
                    return 1;
                }
            }
            if (value.empty())
                values.erase(name);
            else
                values[name] = value;
        }
        // One bad value returns before this point, so the settings given together are stored
        // together or not at all.
        const Status stored = registry.setOwnValues(printer, values);
        if (!stored.ok()) {
            std::fprintf(stderr, "%s: %s\n", baseName, stored.sentence().c_str());
            return 1;
        }
        std::unique_ptr<ipp_t, IppDelete> told(cupsDoRequest(
            http.get(), printerRequest(static_cast<ipp_op_t>(kSettingsChanged), resource), resource.c_str()));
        if (!told || ippGetStatusCode(told.get()) > IPP_STATUS_OK_EVENTS_COMPLETE) {
            std::fprintf(stderr, "%s: The server did not take the new settings: %s\n", baseName,
                         cupsLastErrorString());
            return 1;
        }
    }
    // Reached after a change and also when no setting was given, in which case the command only
    // lists.
    for (const auto& [name, value] : values)
        std::printf("%s=%s\n", name.c_str(), isSecret(name) ? "(set)" : value.c_str());
    return 0;
}

// True means the request has been answered, even with a refusal; false leaves it to the caller.
// The operation is compared before permission is asked, so that other operations get no answer
// from here.
bool handleOperation(pappl_client_t* client, void* data) {
    (void)data;
    ipp_t* request = papplClientGetRequest(client);
    if (ippGetOperation(request) != static_cast<ipp_op_t>(kSettingsChanged)) return false;
    if (papplClientIsAuthorized(client) != HTTP_STATUS_CONTINUE) {
        papplClientRespondIPP(client, IPP_STATUS_ERROR_FORBIDDEN, "Only an administrator may change settings.");
        return true;
    }
    pappl_printer_t* printer = papplClientGetPrinter(client);
    // A request that names no printer and a printer without a device URI end alike, as not found.
    const char* uri = printer ? papplPrinterGetDeviceURI(printer) : nullptr;
    if (!uri) {
        papplClientRespondIPP(client, IPP_STATUS_ERROR_NOT_FOUND, "No such printer.");
        return true;
    }
    // The registry is told before the answer goes out, so the command reports success only after
    // the change was passed on.
    PrinterRegistry::instance().settingsChanged(papplPrinterGetName(printer), uri);
    papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "The printer's settings changed.");
    papplClientRespondIPP(client, IPP_STATUS_OK, nullptr);
    return true;
}

}  // namespace SettingsCommand
