#ifndef VQIP_APPLICATION_OPTIONS_H
#define VQIP_APPLICATION_OPTIONS_H

#include <map>
#include <optional>
#include <string>

// The options of `vqip-printer-app server` (`-o NAME=VALUE`), read once at the
// program's edge: those every PAPPL application shares and the application's
// own paths. A value that does not parse is a failure the caller reports;
// nothing falls back in silence.
//     ApplicationOptions options;
//     std::string error;
//     if (!ApplicationOptions::parse(values, options, error)) { ... error ... }
struct ApplicationOptions {
    // 0: PAPPL picks the first free port from 8000 on.
    int port = 0;
    // "syslog" (the journal under systemd), "-" (standard error) or a file.
    std::string logFile = "syslog";
    // fatal, error, warn, info or debug; empty: PAPPL's own default.
    std::string logLevel;
    // Empty: PAPPL's default spool folder.
    std::string spoolDirectory;
    // Where the server listens for IPP and the web interface. Sharing on the
    // network is a choice the administrator makes ("*" or an address).
    std::string listenHostname = "localhost";
    // The host name the server calls itself; empty: the machine's.
    std::string serverHostname;
    // The PAM service that guards the web interface's administration pages,
    // and the group whose members may use them.
    std::string authService;
    std::string adminGroup;
    // PAPPL's server-options list (no-tls, web-remote, ...), as PAPPL reads it.
    std::string serverOptions;
    // The printers (PAPPL's state file) and their settings live here.
    std::string stateDirectory = "/var/lib/vqip-printer-app";
    // The administrator's defaults for every printer.
    std::string configFile = "/etc/vqip-printer-app/settings";
    // Whether the server offers TLS ("tls=yes" or "tls=no"); not given: only
    // when it is shared (sharesOnNetwork), where it is the sharing's protection.
    std::optional<bool> tls;
    // Whether every supported printer discovery finds gets a queue by itself
    // ("auto-add=no" turns it off), and how many seconds pass between the
    // searches after the first one at start (0: only at start).
    bool autoAdd = true;
    int autoAddInterval = 600;
    // The seconds a PDF or PostScript document may take to render, on the
    // clock and of processor time ("render-time-limit", 1 to 86400).
    int renderTimeLimit = 300;
    // The seconds a client streaming PWG or Apple raster may send nothing
    // before its job ends ("read-time-limit", 1 to 86400): PAPPL reads such
    // documents while it prints them, so a client that stops sending would
    // otherwise hold the printer.
    int readTimeLimit = 60;
    // How many interpreters render one PDF at once, each a share of its
    // pages in a sandbox of its own ("render-processes", 1 to 16; 0, the
    // default: as many as the machine has cores, at most 3: past three the
    // one encoding thread limits a job and more only cost processor time).
    unsigned renderProcesses = 0;
    unsigned renderProcessesToUse() const;

    // Every name above (server-port, log-file, log-level, spool-directory,
    // listen-hostname, server-hostname, auth-service, admin-group,
    // server-options, state-directory, config-file, tls, auto-add,
    // auto-add-interval, render-time-limit, read-time-limit, render-processes) read from `values`; other names are PAPPL's own or
    // another sub-command's and are left alone. False, with `error` naming
    // the option, when a value does not parse.
    static bool parse(const std::map<std::string, std::string>& values, ApplicationOptions& options,
                      std::string& error);

    // Whether clients beyond this machine reach the server: listen-hostname
    // is more than loopback ("localhost", 127.0.0.0/8, ::1). Only then are
    // its printers announced on the network.
    bool sharesOnNetwork() const;
    bool offersTls() const { return tls ? *tls : sharesOnNetwork(); }

    // PAPPL's state file inside the state folder.
    std::string stateFile() const;
};

#endif
