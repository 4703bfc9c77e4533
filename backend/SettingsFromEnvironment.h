#ifndef VQIP_SETTINGS_FROM_ENVIRONMENT_H
#define VQIP_SETTINGS_FROM_ENVIRONMENT_H

#include <functional>
#include <string>

#include "cache/BuildSettings.h"
#include "job/PrinterSettings.h"

// The backend's settings, as CUPS hands them (the SetEnv values of
// cups-files.conf and the scheduler's own CUPS_CACHEDIR), read and checked
// in this one place and composed with the executable's built-in settings:
//   VQIP_SNMP_VERSION, VQIP_SNMP_COMMUNITY, VQIP_SNMP_USER, VQIP_SNMP_AUTH,
//   VQIP_SNMP_AUTH_PASSPHRASE, VQIP_SNMP_PRIV, VQIP_SNMP_PRIV_PASSPHRASE
//     -> snmp (readSnmpSecurity); one that cannot be used makes the reading
//        unusable, with the sentence the backend writes as its ERROR line;
//   VQIP_CONNECT_TIMEOUT, VQIP_PRINTER_TIMEOUT, VQIP_FINISH_TIMEOUT
//     -> print's limits (whole seconds in range, else the default holds);
//   VQIP_FOLLOW ("off", any case, turns it off) -> print.followMovedPrinters;
//   CUPS_CACHEDIR (unset or empty: /var/spool/cups/cache) -> cache.folder;
//   the BuildSettings -> cache.models.
// `lookUp` returns a variable's value or null; getenv by default.
//     const SettingsReading reading = settingsFromEnvironment(buildSettings());
//     if (!reading.usable) { SchedulerLines(stderr).write("ERROR: ", reading.error); return 1; }
struct SettingsReading {
    bool usable = true;
    std::string error;
    PrinterSettings settings;
};

using EnvironmentLookUp = std::function<const char*(const char*)>;

SettingsReading settingsFromEnvironment(const BuildSettings& built, const EnvironmentLookUp& lookUp = nullptr);

#endif
