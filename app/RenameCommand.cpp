/*
 * Checks the command's arguments, then asks the running server over its local socket to rename a
 * printer; nothing is renamed in this process. run() goes through parse(), the connection, the
 * lookup of the printer's resource and the IPP request in that order, and the first step that
 * fails prints its reason to stderr and gives exit status 1.
 */
#include "app/RenameCommand.h"

#include <pappl/pappl.h>

#include <cstdio>
#include <memory>

#include "app/PrinterRename.h"
#include "app/SettingsCommand.h"

namespace {

// Connections and IPP messages must be freed by libcups's own calls, not by delete; with these
// deleters each early return in run() cleans up by itself.
struct HttpClose {
    void operator()(http_t* http) const { httpClose(http); }
};
struct IppDelete {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};

}  // namespace

namespace RenameCommand {

bool parse(const std::vector<std::string>& args, Arguments& out, std::string& error) {
    Arguments parsed;
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-d" || arg == "--printer") {
            if (i + 1 >= args.size()) {
                error = "-d needs the printer's name.";
                return false;
            }
            parsed.printer = args[++i];
        } else if (arg.size() > 2 && arg.compare(0, 2, "-d") == 0) {
            // The name joined to its option: "-doffice" gives "office". A bare "-d" was taken by
            // the branch above.
            parsed.printer = arg.substr(2);
        } else if (arg == "--") {
            // After "--" the arguments are taken as names, even with a leading dash.
            rest.insert(rest.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        } else if (!arg.empty() && arg[0] == '-') {
            error = "Unknown option " + arg + ".";
            return false;
        } else {
            rest.push_back(arg);
        }
    }
    if (parsed.printer.empty() || rest.size() != 1) {
        error = "Usage: rename -d PRINTER NEW-NAME";
        return false;
    }
    parsed.newName = rest[0];
    if (!PrinterRename::checkName(parsed.newName, error)) return false;
    // `out` is written only once the checks have passed, so a failed parse leaves it as it was.
    out = parsed;
    return true;
}

int run(const char* baseName, const std::vector<std::string>& args) {
    Arguments arguments;
    std::string error;
    if (!parse(args, arguments, error)) {
        std::fprintf(stderr, "%s: %s\n", baseName, error.c_str());
        return 1;
    }
    std::unique_ptr<http_t, HttpClose> http(httpConnect2(SettingsCommand::serverSocket(baseName).c_str(), 0, nullptr,
                                                         AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 30000, nullptr));
    if (!http) {
        std::fprintf(stderr, "%s: The server is not running.\n", baseName);
        return 1;
    }
    const std::string resource = SettingsCommand::printerResource(http.get(), arguments.printer);
    if (resource.empty()) {
        std::fprintf(stderr, "%s: No printer named %s.\n", baseName, arguments.printer.c_str());
        return 1;
    }
    ipp_t* request = ippNewRequest(static_cast<ipp_op_t>(PrinterRename::kRenamePrinter));
    char uri[1024];
    httpAssembleURI(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, resource.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, PrinterRename::kNewNameAttribute, nullptr,
                 arguments.newName.c_str());
    // cupsDoRequest() frees the request itself, so only the answer needs an owner.
    std::unique_ptr<ipp_t, IppDelete> answer(cupsDoRequest(http.get(), request, resource.c_str()));
    // The successful status codes end at IPP_STATUS_OK_EVENTS_COMPLETE; a greater one means the
    // server refused.
    if (!answer || ippGetStatusCode(answer.get()) > IPP_STATUS_OK_EVENTS_COMPLETE) {
        std::fprintf(stderr, "%s: %s is not renamed: %s\n", baseName, arguments.printer.c_str(), cupsLastErrorString());
        return 1;
    }
    std::printf("%s\n", cupsLastErrorString());
    return 0;
}

}  // namespace RenameCommand
