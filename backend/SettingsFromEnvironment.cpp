/*
 * Builds the backend's settings from environment variables, looked up through a replaceable
 * function, and from the built-in settings passed in. Only unusable SNMP settings make the reading
 * unusable; a bad time limit quietly falls back to its default. The caller must check `usable`
 * before relying on the settings, since the rest is filled in either way.
 */
#include "backend/SettingsFromEnvironment.h"

#include <strings.h>

#include <cstdlib>

#include "cache/APrinterModelCache.h"
#include "snmp/SnmpSecurity.h"

namespace {

std::chrono::seconds secondsSetting(const EnvironmentLookUp& lookUp, const char* name, std::chrono::seconds fallback,
                                    std::chrono::seconds most) {
    const char* text = lookUp(name);
    if (text == nullptr) return fallback;
    // Text that parseSeconds rejects is treated like an unset variable.
    return parseSeconds(text, most).value_or(fallback);
}

}  // namespace

SettingsReading settingsFromEnvironment(const BuildSettings& built, const EnvironmentLookUp& given) {
    // The default argument, nullptr, makes an empty function, which would throw if called, so
    // getenv takes its place.
    const EnvironmentLookUp lookUp = given ? given : EnvironmentLookUp([](const char* name) { return std::getenv(name); });
    SettingsReading reading;
    PrinterSettings& settings = reading.settings;

    // A setting that cannot be used would make every printer look silent.
    VQ::SNMP_Printing::SnmpSecurityReading snmp = VQ::SNMP_Printing::readSnmpSecurity(lookUp);
    if (!snmp.usable) {
        reading.usable = false;
        // The error is only recorded, and reading goes on.
        reading.error = snmp.error;
    }
    settings.snmp = std::move(snmp.security);

    const PrintSettings defaults;
    settings.print.connectLimit =
        secondsSetting(lookUp, "VQIP_CONNECT_TIMEOUT", defaults.connectLimit, PrintSettings::kLongestConnectLimit);
    settings.print.printerResponseLimit = secondsSetting(lookUp, "VQIP_PRINTER_TIMEOUT", defaults.printerResponseLimit,
                                                         PrintSettings::kLongestResponseLimit);
    settings.print.finishLimit =
        secondsSetting(lookUp, "VQIP_FINISH_TIMEOUT", defaults.finishLimit, PrintSettings::kLongestFinishLimit);
    const char* follow = lookUp("VQIP_FOLLOW");
    // Only "off" in any case disables following; unset, empty or any other text leaves it on.
    settings.print.followMovedPrinters = follow == nullptr || strcasecmp(follow, "off") != 0;

    // Set but empty counts as unset: the files would land at the root.
    const char* cacheFolder = lookUp("CUPS_CACHEDIR");
    settings.cache.folder = APrinterModelCache::cacheFolderFor(cacheFolder != nullptr ? cacheFolder : "");
    settings.cache.models = built;
    return reading;
}
