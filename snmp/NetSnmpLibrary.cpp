#include "snmp/NetSnmpLibrary.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <clocale>
#include <mutex>

#include "foundation/ScopedLock.h"

namespace VQ {
namespace SNMP_Printing {
namespace {

const char kUnknownError[] = "<unknown error>";

// A path below a file that is not a directory: nothing can ever be created
// there, even by root, so the library keeps no state on disk (it would
// otherwise create /var/lib/snmp/cert_indexes and MIB index files).
const char kNoPersistentDirectory[] = "/dev/null/vqip-snmp";

void setUp() {
    // Without a handler of its own the library logs to standard error.
    netsnmp_register_loghandler(NETSNMP_LOGHANDLER_NONE, LOG_DEBUG);

    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_NO_TOKEN_WARNINGS, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
    netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_PERSISTENT_DIR,
                          kNoPersistentDirectory);
    // Timers must not use SIGALRM behind the program's back.
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_ALARM_DONT_USE_SIG, 1);
    // Only community-based messages are spoken; SNMPv3 stays out of the parser.
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_V3, 1);

    // An empty MIB directory list wins over MIBDIRS, so no module named in MIBS
    // can be found. MIBFILES names files directly and is read only from the
    // environment, so it has to go; the program sets it nowhere else.
    netsnmp_set_mib_directory("");
    unsetenv("MIBFILES");

    // init_snmp switches LC_CTYPE to the environment's locale; the backend's
    // character handling must not change under it.
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    const std::string savedLocale = current ? current : "C";
    init_snmp("vqip");
    std::setlocale(LC_CTYPE, savedLocale.c_str());
}

// The setup changes the process environment and the locale, which is safe
// only while no other thread runs, so it happens before main. initialise()
// stays for callers that run before this (other static initialisers).
const bool initialisedBeforeMain = (NetSnmpLibrary::initialise(), true);

}  // namespace

void NetSnmpLibrary::initialise() {
    static std::once_flag once;
    std::call_once(once, setUp);
}

Mutex& NetSnmpLibrary::mutex() {
    static Mutex libraryMutex;
    return libraryMutex;
}

std::string NetSnmpLibrary::apiErrorText(int code) {
    if (code > SNMPERR_GENERR || code < SNMPERR_MAX) return kUnknownError;
    // The text lives in a static buffer of the library.
    ScopedLock<Mutex, void, void> guard(&mutex(), &Mutex::lock, &Mutex::unlock);
    const char* text = snmp_api_errstring(code);
    return text && *text ? std::string(text) : std::string(kUnknownError);
}

std::string NetSnmpLibrary::protocolErrorText(long errorStatus) {
    if (errorStatus <= SNMP_ERR_NOERROR || errorStatus > MAX_SNMP_ERR) return kUnknownError;
    const char* text = snmp_errstring(static_cast<int>(errorStatus));
    return text && *text ? std::string(text) : std::string(kUnknownError);
}

}  // namespace SNMP_Printing
}  // namespace VQ
