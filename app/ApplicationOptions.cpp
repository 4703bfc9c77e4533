/*
 * Turns the server's NAME=VALUE options into typed fields and derives a few settings from them.
 * Parsing goes option by option: a name that is absent leaves its field as it was, and the first
 * bad value stops the work with a message naming the option. The helpers at the end work on the
 * stored fields, so they give the defaults' answers if nothing was parsed.
 */
#include "app/ApplicationOptions.h"

#include <arpa/inet.h>

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <thread>

namespace {

// An exact, case-sensitive match: "Info" is refused, and so is an empty value, though an empty
// field stands for PAPPL's default when the option is left out.
bool isLogLevel(const std::string& level) {
    return level == "fatal" || level == "error" || level == "warn" || level == "info" || level == "debug";
}

// An absolute path: the server changes neither its folder nor its meaning.
bool isAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

}  // namespace

// Fields are written as their options pass, so after a false return options may hold some new
// values beside old ones. Only a true result means that the whole set was read.
bool ApplicationOptions::parse(const std::map<std::string, std::string>& values, ApplicationOptions& options,
                               std::string& error) {
    // Null means not given, which differs from given but empty. The pointer refers into values, so
    // nothing is copied until a field is assigned.
    auto value = [&values](const char* name) -> const std::string* {
        auto it = values.find(name);
        return it == values.end() ? nullptr : &it->second;
    };
    if (const std::string* port = value("server-port")) {
        // strtol reports overflow through errno but never clears it, so a value left by an earlier
        // call would look like a failure here.
        errno = 0;
        char* end = nullptr;
        const long number = std::strtol(port->c_str(), &end, 10);
        // Each test catches a different input. "80x" stops at the x, so *end is not the
        // terminator; an empty string converts to 0 with nothing left over and needs its own test;
        // a number too big for long sets ERANGE; 65536 is simply out of range.
        if (port->empty() || *end != '\0' || errno == ERANGE || number < 0 || number > 65535) {
            error = "Bad 'server-port' value: a port number from 0 to 65535 is needed.";
            return false;
        }
        // The range check above makes the narrowing from long to int lossless.
        options.port = static_cast<int>(number);
    }
    if (const std::string* level = value("log-level")) {
        if (!isLogLevel(*level)) {
            error = "Bad 'log-level' value: fatal, error, warn, info or debug.";
            return false;
        }
        options.logLevel = *level;
    }
    if (const std::string* file = value("log-file")) {
        // "syslog" and "-" are compared first because neither would pass as an absolute path.
        if (*file != "syslog" && *file != "-" && !isAbsolutePath(*file)) {
            error = "Bad 'log-file' value: syslog, - or an absolute path.";
            return false;
        }
        options.logFile = *file;
    }
    // Pairs an option's name with the field it fills, so that the three paths share one check and
    // one wording of the error.
    struct PathOption {
        const char* name;
        std::string* target;
    };
    for (const PathOption& path : {PathOption{"spool-directory", &options.spoolDirectory},
                                   PathOption{"state-directory", &options.stateDirectory},
                                   PathOption{"config-file", &options.configFile}}) {
        if (const std::string* given = value(path.name)) {
            if (!isAbsolutePath(*given)) {
                error = std::string("Bad '") + path.name + "' value: an absolute path is needed.";
                return false;
            }
            *path.target = *given;
        }
    }
    if (const std::string* host = value("listen-hostname")) {
        // An empty host name is refused here, while the four plain strings that follow are taken
        // as they come, empty ones included.
        if (host->empty()) {
            error = "Bad 'listen-hostname' value: a host name or address is needed.";
            return false;
        }
        options.listenHostname = *host;
    }
    if (const std::string* host = value("server-hostname")) options.serverHostname = *host;
    if (const std::string* service = value("auth-service")) options.authService = *service;
    if (const std::string* group = value("admin-group")) options.adminGroup = *group;
    if (const std::string* list = value("server-options")) options.serverOptions = *list;
    if (const std::string* tls = value("tls")) {
        if (*tls != "yes" && *tls != "no") {
            error = "Bad 'tls' value: yes or no.";
            return false;
        }
        // Any assignment gives the optional a value, so "tls=no" stays distinct from an option not
        // given, which offersTls decides from sharesOnNetwork.
        options.tls = *tls == "yes";
    }
    if (const std::string* add = value("auto-add")) {
        if (*add != "yes" && *add != "no") {
            error = "Bad 'auto-add' value: yes or no.";
            return false;
        }
        options.autoAdd = *add == "yes";
    }
    if (const std::string* interval = value("auto-add-interval")) {
        errno = 0;
        char* end = nullptr;
        const long seconds = std::strtol(interval->c_str(), &end, 10);
        // At most a week; 0 searches only at start.
        if (interval->empty() || *end != '\0' || errno == ERANGE || seconds < 0 || seconds > 604800) {
            error = "Bad 'auto-add-interval' value: whole seconds from 0 to 604800.";
            return false;
        }
        options.autoAddInterval = static_cast<int>(seconds);
    }
    if (const std::string* limit = value("render-time-limit")) {
        errno = 0;
        char* end = nullptr;
        const long seconds = std::strtol(limit->c_str(), &end, 10);
        // Zero is out of range here, unlike in auto-add-interval: there is no value that switches
        // the limit off.
        if (limit->empty() || *end != '\0' || errno == ERANGE || seconds < 1 || seconds > 86400) {
            error = "Bad 'render-time-limit' value: whole seconds from 1 to 86400.";
            return false;
        }
        options.renderTimeLimit = static_cast<int>(seconds);
    }
    if (const std::string* limit = value("read-time-limit")) {
        errno = 0;
        char* end = nullptr;
        const long seconds = std::strtol(limit->c_str(), &end, 10);
        if (limit->empty() || *end != '\0' || errno == ERANGE || seconds < 1 || seconds > 86400) {
            error = "Bad 'read-time-limit' value: whole seconds from 1 to 86400.";
            return false;
        }
        options.readTimeLimit = static_cast<int>(seconds);
    }
    if (const std::string* processes = value("render-processes")) {
        errno = 0;
        char* end = nullptr;
        const long count = std::strtol(processes->c_str(), &end, 10);
        // The field's default of 0 cannot be given as a value. The automatic choice in
        // renderProcessesToUse is reached by leaving the option out.
        if (processes->empty() || *end != '\0' || errno == ERANGE || count < 1 || count > 16) {
            error = "Bad 'render-processes' value: a whole number from 1 to 16.";
            return false;
        }
        options.renderProcesses = static_cast<unsigned>(count);
    }
    return true;
}

// Names are compared as text and never resolved, so any host name other than "localhost" counts as
// shared, even one that leads back to this machine. That also holds for "*".
bool ApplicationOptions::sharesOnNetwork() const {
    if (listenHostname == "localhost" || listenHostname == "::1" || listenHostname == "[::1]") return false;
    in_addr v4{};
    if (inet_pton(AF_INET, listenHostname.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) != 127;
    return true;
}

// A configured number wins, even above the automatic limit of 3. Otherwise 2 cores give 2 and 8
// cores give 3.
unsigned ApplicationOptions::renderProcessesToUse() const {
    if (renderProcesses > 0) return renderProcesses;
    const unsigned cores = std::thread::hardware_concurrency();
    // hardware_concurrency returns 0 when it cannot tell, and at least one process is needed.
    return cores == 0 ? 1 : std::min(cores, 3u);
}

// Absolute whenever stateDirectory is, which parse insists on for a given value.
std::string ApplicationOptions::stateFile() const { return stateDirectory + "/vqip-printer-app.state"; }
