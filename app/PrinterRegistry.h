#ifndef VQIP_PRINTER_REGISTRY_H
#define VQIP_PRINTER_REGISTRY_H

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/PrinterWatch.h"
#include "foundation/Status.h"
#include "job/PrinterSettings.h"

// What the application knows of its printers beside PAPPL's own records: the
// settings each printer's jobs and questions use (the administrator's
// defaults from the settings file under /etc, then the printer's own file in
// the state folder), the watch that holds each printer's state, and the
// device ID discovery read for each device URI. PAPPL's device scheme table
// carries no data of the program's, so its callbacks reach this one object
// through instance(); everything else is handed it.
//     PrinterRegistry& registry = PrinterRegistry::instance();
//     std::shared_ptr<PrinterWatch> watch = registry.watch(uri, registry.settingsFor(id).snmp);
class PrinterRegistry {
public:
    static PrinterRegistry& instance();

    // Reads the defaults; the moved-printer state lives in the state folder.
    // A file that does not parse, or a setting in it that cannot be used, is
    // a failure whose sentence names the file and line (never a value).
    VQ::SNMP_Printing::Status configure(const std::string& configFile, const std::string& stateDirectory);

    // The administrator's defaults alone (discovery, printers not yet made).
    PrinterSettings defaultSettings() const;
    // Each printer's own settings are kept by its name, which PAPPL never
    // changes (its printer-id attribute reads 0 for a printer made in this
    // run, so a sub-command cannot learn the id).
    // The defaults with printer `printerName`'s own settings over them.
    PrinterSettings settingsFor(const std::string& printerName) const;
    // Whether PostScript and PDF go unchanged to printer `printerName` when it speaks
    // them (VQIP_SEND_DOCUMENTS_UNCHANGED, "on" by default; "off" renders them).
    bool sendsDocumentsUnchanged(const std::string& printerName) const;
    // Printer `printerName`'s own values (passphrases included: for the store only).
    std::map<std::string, std::string> ownValues(const std::string& printerName) const;
    // Replaces printer `printerName`'s own values after checking them with the defaults.
    VQ::SNMP_Printing::Status setOwnValues(const std::string& printerName, const std::map<std::string, std::string>& values);
    // Gives printer `to` printer `from`'s own values as they are stored (a rename).
    VQ::SNMP_Printing::Status copyOwnValues(const std::string& from, const std::string& to);
    void forgetPrinter(const std::string& printerName);
    // Printer `printerName` (at `uri`) has new settings: its watch asks with them.
    void settingsChanged(const std::string& printerName, const std::string& uri);

    // The watch of the printer at `uri`, made at the first ask.
    std::shared_ptr<PrinterWatch> watch(const std::string& uri, const VQ::SNMP_Printing::SnmpSettings& snmp);
    // The watch if there is one; never makes one.
    std::shared_ptr<PrinterWatch> existingWatch(const std::string& uri) const;
    // The printer of `uri` answers at `address` now: its watch asks there.
    void printerMoved(const std::string& uri, const std::string& address,
                      const VQ::SNMP_Printing::SnmpSettings& snmp);
    void forgetWatch(const std::string& uri);

    // The location a printer made by itself gets once it is made (PAPPL
    // 1.3.1's Create-Printer stores printer-location as its geo-location).
    void rememberLocation(const std::string& uri, const std::string& location);
    std::string takeLocation(const std::string& uri);

    void rememberDeviceId(const std::string& uri, const std::string& deviceId);
    // The device ID the printer's agent gave (through discovery or its
    // watch); empty while none has. Never PAPPL's own made-up one, which
    // lists the formats the application takes, not what the printer speaks.
    std::string deviceId(const std::string& uri) const;

    // The number of process colorants the printer's Printer MIB lists, as
    // discovery read it before the printer was made. The last number told
    // for each device URI is kept in the state folder, so a printer made
    // again at the next start is made as it was.
    void rememberColorants(const std::string& uri, int colorants);
    // That number as the printer's watch read it, else as last told (by
    // discovery, a watch, or in an earlier run); none while none was.
    std::optional<int> colorants(const std::string& uri);

    const std::string& stateDirectory() const { return stateDirectory_; }

private:
    PrinterRegistry() = default;
    std::string printerFile(const std::string& printerName) const;
    void loadColorants();
    // Settings from `values` (the names of SettingsFile); false with a
    // sentence when one cannot be used.
    VQ::SNMP_Printing::Status compose(const std::map<std::string, std::string>& values, PrinterSettings& out) const;

    mutable std::mutex lock_;
    std::string stateDirectory_;
    std::map<std::string, std::string> defaults_;
    std::map<std::string, std::shared_ptr<PrinterWatch>> watches_;
    std::map<std::string, std::string> deviceIds_;
    std::map<std::string, std::string> locations_;
    std::map<std::string, int> colorants_;
};

#endif
