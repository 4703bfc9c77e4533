/*
 * Runs the program: it hands the command line to PAPPL's main loop and, when a server is wanted,
 * builds the PAPPL system from the parsed options. systemCallback parses the options into the
 * application object and createSystem turns them into a system, whose callbacks come back to the
 * static functions here. The search for new printers runs on a thread of its own, started by a
 * one-shot timer and stopped through a flag, a mutex and a condition variable once the main loop
 * has returned. The order inside createSystem matters: the registry, the drivers and the creation
 * callback must be in place before the saved printers are loaded.
 */
#include "app/PrinterApplication.h"

#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <libgen.h>
#include <unistd.h>
#include <vector>
#include <map>

#include "app/AdminGuard.h"
#include "app/DeviceDiscovery.h"
#include "app/PclDriver.h"
#include "app/RasterStreamGuard.h"
#include "app/PrinterAutoAdd.h"
#include "app/PrinterDevice.h"
#include "app/PrinterIds.h"
#include "app/PrinterRegistry.h"
#include "app/PrinterRename.h"
#include "app/RenameCommand.h"
#include "app/SettingsCommand.h"
#include "app/SettingsPage.h"

namespace {

const char* const kVersion = "0.1.0";

// A word that matches none of these gives the unspecified level rather than an error.
pappl_loglevel_t logLevel(const std::string& level) {
    if (level == "fatal") return PAPPL_LOGLEVEL_FATAL;
    if (level == "error") return PAPPL_LOGLEVEL_ERROR;
    if (level == "warn") return PAPPL_LOGLEVEL_WARN;
    if (level == "info") return PAPPL_LOGLEVEL_INFO;
    if (level == "debug") return PAPPL_LOGLEVEL_DEBUG;
    return PAPPL_LOGLEVEL_UNSPEC;
}

// The state folder holds the printers' settings, secrets among them: it is
// made readable by its owner only, and an existing one is tightened.
bool prepareStateDirectory(const std::string& path) {
    // An existing path is accepted here, even when it is a plain file; the S_ISDIR test below
    // turns that away.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    // The mask 077 picks the group's and others' bits: a folder with mode 0755 leaves 055 and is
    // changed to 0700, while one with 0700 leaves 0 and is not touched.
    if ((info.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) return false;
    return true;
}

// PAPPL's server-options list, read as PAPPL's own default system reads it.
pappl_soptions_t serverOptionBits(const std::string& list, pappl_soptions_t bits) {
    // An entry with `clears` set names a feature to switch off, so its bit is removed instead of
    // added.
    static const struct {
        const char* name;
        pappl_soptions_t bit;
        bool clears;
    } kOptions[] = {
        {"dnssd-host", PAPPL_SOPTIONS_DNSSD_HOST, false},   {"no-multi-queue", PAPPL_SOPTIONS_MULTI_QUEUE, true},
        {"raw-socket", PAPPL_SOPTIONS_RAW_SOCKET, false},   {"usb-printer", PAPPL_SOPTIONS_USB_PRINTER, false},
        {"no-web-interface", PAPPL_SOPTIONS_WEB_INTERFACE, true}, {"web-log", PAPPL_SOPTIONS_WEB_LOG, false},
        {"web-network", PAPPL_SOPTIONS_WEB_NETWORK, false}, {"web-remote", PAPPL_SOPTIONS_WEB_REMOTE, false},
        {"web-security", PAPPL_SOPTIONS_WEB_SECURITY, false}, {"web-tls", PAPPL_SOPTIONS_WEB_TLS, false},
        {"no-tls", PAPPL_SOPTIONS_NO_TLS, false},
    };
    // Names are applied from left to right, so the order counts: "none,raw-socket" ends with the
    // raw socket bit alone, while "raw-socket,none" ends with no bits. A name that is not in the
    // table, the empty one after a trailing comma included, changes nothing.
    std::size_t start = 0;
    while (start <= list.size() && !list.empty()) {
        std::size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        const std::string name = list.substr(start, end - start);
        if (name == "none") bits = PAPPL_SOPTIONS_NONE;
        for (const auto& option : kOptions) {
            if (name != option.name) continue;
            if (option.clears)
                bits &= ~option.bit;
            else
                bits |= option.bit;
        }
        start = end + 1;
    }
    return bits;
}

}  // namespace

PrinterApplication::PrinterApplication() = default;

int PrinterApplication::run(int argc, char* argv[]) {
    // PAPPL would write to a printer connection that went away.
    signal(SIGPIPE, SIG_IGN);
    // Must come before papplMainloop, which adds its own schemes if it finds the table empty.
    PrinterDevice::registerScheme();
    if (argc > 0) {
        // basename may write into the string it is given, so it works on a copy, with the
        // terminating zero included.
        std::vector<char> path(argv[0], argv[0] + std::strlen(argv[0]) + 1);
        baseName_ = basename(path.data());
    }
    // This sub-command is not one of PAPPL's, so it is caught before the main loop sees the
    // arguments. It receives what follows its own name, which may be an empty list.
    if (argc > 1 && std::strcmp(argv[1], RenameCommand::kName) == 0)
        return RenameCommand::run(baseName_.c_str(), std::vector<std::string>(argv + 2, argv + argc));
    const int status = papplMainloop(argc, argv, kVersion, nullptr, PclDriver::driverCount(), PclDriver::drivers(),
                                     &PclDriver::autoAddCallback, &PclDriver::driverCallback, SettingsCommand::kName,
                                     &SettingsCommand::run, &PrinterApplication::systemCallback, nullptr, this);
    // A std::thread that is still joinable when destroyed ends the process, so the search is
    // joined before the application object can go. For a sub-command that started no search, this
    // just sets the flag.
    stopAutoAdd();
    return status;
}

std::string PrinterApplication::serverSocket() const { return SettingsCommand::serverSocket(baseName_); }

bool PrinterApplication::startAutoAdd(pappl_system_t* system, void* data) {
    (void)system;
    // Runs once: the timer has no interval, and the false returned tells PAPPL not to repeat it. A
    // second run would assign over a running thread, which ends the process.
    auto* application = static_cast<PrinterApplication*>(data);
    // The server runs its timers under its own lock: the search runs apart.
    application->autoAdd_ = std::thread([application] { application->autoAddLoop(); });
    return false;
}

void PrinterApplication::autoAddLoop() {
    const PrinterAutoAdd adder(serverSocket(), options_.stateDirectory);
    for (;;) {
        // An exception leaving a thread's function would end the whole server, so each search is
        // wrapped by itself.
        try {
            adder.add(DeviceDiscovery::discover(PrinterRegistry::instance().defaultSettings().snmp));
        } catch (...) {
            // The next search tries again; the server serves on without it.
        }
        // The lock is taken after the search, not around it, so stopAutoAdd can set the flag at
        // any time. A stop asked for during a search is seen by the predicate before any waiting
        // begins. An interval of 0 means a single search.
        std::unique_lock<std::mutex> hold(lock_);
        if (options_.autoAddInterval == 0) return;
        if (wake_.wait_for(hold, std::chrono::seconds(options_.autoAddInterval), [this] { return stopping_; })) return;
    }
}

void PrinterApplication::stopAutoAdd() {
    {
        // Changing the flag under the lock keeps the wake-up from falling between the loop's check
        // of the flag and its sleep. The join then waits for a search under way to finish.
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (autoAdd_.joinable()) autoAdd_.join();
}

pappl_system_t* PrinterApplication::systemCallback(int numOptions, cups_option_t* options, void* data) {
    auto* application = static_cast<PrinterApplication*>(data);
    std::map<std::string, std::string> values;
    // When an option is given twice, the later value replaces the earlier one.
    for (int i = 0; i < numOptions; ++i) values[options[i].name] = options[i].value;
    std::string error;
    // The options are parsed into the member, not a local, because the search thread reads them
    // long after this callback has returned.
    if (!ApplicationOptions::parse(values, application->options_, error)) {
        std::fprintf(stderr, "vqip-printer-app: %s\n", error.c_str());
        return nullptr;
    }
    return application->createSystem(application->options_);
}

pappl_system_t* PrinterApplication::createSystem(const ApplicationOptions& options) {
    if (!prepareStateDirectory(options.stateDirectory)) {
        std::fprintf(stderr, "vqip-printer-app: Unable to use the state folder %s: %s\n",
                     options.stateDirectory.c_str(), std::strerror(errno));
        return nullptr;
    }
    // The registry is configured before any printer exists, since printerCreated asks it for each
    // printer's settings.
    const VQ::SNMP_Printing::Status configured =
        PrinterRegistry::instance().configure(options.configFile, options.stateDirectory);
    if (!configured.ok()) {
        std::fprintf(stderr, "vqip-printer-app: %s\n", configured.sentence().c_str());
        return nullptr;
    }
    // PAPPL announces every printer by DNS-SD on every interface, whatever it
    // listens on: a server for this machine alone must not show the network
    // printers it cannot reach, so it never reaches avahi-daemon. (No thread
    // runs yet, and nothing else here uses the system bus.)
    if (!options.sharesOnNetwork()) setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/dev/null", 1);
    // These four features are on by default, and the server-options list then adjusts them:
    // "no-multi-queue" removes one, "none" removes them all.
    pappl_soptions_t systemOptions = serverOptionBits(
        options.serverOptions, PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE | PAPPL_SOPTIONS_WEB_LOG |
                                   PAPPL_SOPTIONS_WEB_SECURITY);
    // Applied after the list, so no server-options entry can bring TLS back when the options do
    // not offer it.
    if (!options.offersTls()) systemOptions |= PAPPL_SOPTIONS_NO_TLS;
    pappl_system_t* system = papplSystemCreate(
        systemOptions, "vqip-printer-app", options.port, "_print,_universal",
        options.spoolDirectory.empty() ? nullptr : options.spoolDirectory.c_str(), options.logFile.c_str(),
        logLevel(options.logLevel), nullptr, false);
    if (!system) return nullptr;
    // From here on the system exists, so each failure has to delete it before returning null.
    if (!papplSystemAddListeners(system, options.listenHostname.c_str())) {
        papplLog(system, PAPPL_LOGLEVEL_FATAL, "Unable to listen on %s.", options.listenHostname.c_str());
        papplSystemDelete(system);
        return nullptr;
    }
    if (!options.adminGroup.empty()) papplSystemSetAdminGroup(system, options.adminGroup.c_str());
    // PAPPL's own use of the PAM service would ask printing clients to sign
    // in as well: the guard asks only those who administer.
    if (!options.authService.empty()) {
        if (!AdminGuard::usableGroup(options.adminGroup)) {
            std::fprintf(stderr, "vqip-printer-app: auth-service needs admin-group.\n");
            papplSystemDelete(system);
            return nullptr;
        }
        // The guard belongs to the application object, so it outlives the main loop that serves
        // requests.
        guard_ = std::make_unique<AdminGuard>(options.authService);
        guard_->install(system);
    }
    if (!options.serverHostname.empty()) papplSystemSetHostName(system, options.serverHostname.c_str());
    PclDriver::installFilters(system, options);
    RasterStreamGuard::setReadTimeLimit(options.readTimeLimit);
    papplSystemSetEventCallback(system, &PclDriver::systemEvent, nullptr);
    papplSystemSetOperationCallback(system, &PrinterApplication::vendorOperation, nullptr);
    // The creation callback has to be registered before papplSystemLoadState below, or loaded
    // printers would get neither their watch nor their settings page.
    papplSystemSetPrinterDrivers(system, PclDriver::driverCount(), PclDriver::drivers(), &PclDriver::autoAddCallback,
                                 &PrinterApplication::printerCreated, &PclDriver::driverCallback, this);
    papplSystemSetFooterHTML(system, "vqip-printer-app");
    PrinterIds::install(system);
    // Kept in a member because saveState needs the path whenever PAPPL saves, long after `options`
    // here is out of use.
    stateFile_ = options.stateFile();
    papplSystemSetSaveCallback(system, &PrinterApplication::saveState, this);
    // Loading makes each printer through papplPrinterCreate, whose creation
    // callback starts its watch: its state is known before a client asks.
    papplSystemLoadState(system, stateFile_.c_str());
    // The search sends its requests to this very server, which starts serving after this function
    // returns, so it is put off to a timer. By then the saved printers are loaded and count as
    // present.
    if (options.autoAdd) papplSystemAddTimerCallback(system, std::time(nullptr) + 1, 0, &PrinterApplication::startAutoAdd, this);
    return system;
}

void PrinterApplication::printerCreated(pappl_printer_t* printer, void* data) {
    (void)data;
    // A printer without a device URI has nothing to watch and is left as it is, with no settings
    // page.
    const char* uri = papplPrinterGetDeviceURI(printer);
    if (!uri) return;
    PrinterRegistry& registry = PrinterRegistry::instance();
    registry.watch(uri, registry.settingsFor(papplPrinterGetName(printer)).snmp);
    // This is how a location found by the search reaches the queue: PrinterAutoAdd::add hands it
    // to the registry under the device URI before asking for the printer. An empty answer leaves
    // the printer's present location alone.
    const std::string location = registry.takeLocation(uri);
    if (!location.empty()) papplPrinterSetLocation(printer, location.c_str());
    SettingsPage::add(printer);
}

bool PrinterApplication::vendorOperation(pappl_client_t* client, void* data) {
    // The rename handler is asked when the settings handler returns false.
    return SettingsCommand::handleOperation(client, data) || PrinterRename::handleOperation(client, data);
}

bool PrinterApplication::saveState(pappl_system_t* system, void* data) {
    auto* application = static_cast<PrinterApplication*>(data);
    // Writes to the same path that createSystem loaded from, so the next start finds these
    // printers.
    return papplSystemSaveState(system, application->stateFile_.c_str());
}
