/*
 * Holds what the application knows of its printers: the default settings, each printer's own
 * values in a file, and the watches, locations, device IDs and colorant counts kept by device URI.
 * configure comes first, since it sets the state folder the files live in and loads the defaults.
 * Settings are made by laying a printer's own values over the defaults and passing the result
 * through compose. lock_ guards the shared maps; it is not recursive, so methods that take it must
 * not call one another while holding it.
 */
#include "app/PrinterRegistry.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "app/SettingsFile.h"
#include "backend/SettingsFromEnvironment.h"
#include "uri/DeviceURI.h"

using VQ::SNMP_Printing::SnmpSettings;
using VQ::SNMP_Printing::Status;

namespace {

// Empty when the URI does not parse or has no Address.
std::string addressOf(const std::string& uri) {
    const std::optional<DeviceURIDict> dict = parseDeviceURI(uri);
    std::string address;
    if (dict) getDictString(*dict, "Address", address);
    return address;
}

}  // namespace

// Made at the first call, which C++ keeps to one thread.
PrinterRegistry& PrinterRegistry::instance() {
    static PrinterRegistry registry;
    return registry;
}

// Reads the values as if they were environment variables; a missing name gives null, as getenv
// does. `out` is written only on success, which settingsFor relies on. Takes no lock: its callers
// hold lock_, as it reads stateDirectory_.
Status PrinterRegistry::compose(const std::map<std::string, std::string>& values, PrinterSettings& out) const {
    const SettingsReading reading = settingsFromEnvironment(BuildSettings{}, [&values](const char* name) -> const char* {
        const auto found = values.find(name);
        return found == values.end() ? nullptr : found->second.c_str();
    });
    if (!reading.usable) return Status::failure(Status::Kind::invalidSetting, reading.error);
    out = reading.settings;
    out.cache.folder = stateDirectory_;
    return Status::success();
}

Status PrinterRegistry::configure(const std::string& configFile, const std::string& stateDirectory) {
    std::map<std::string, std::string> defaults;
    // Read into a local map before the lock, so a file that cannot be read changes nothing here.
    const Status read = SettingsFile::read(configFile, defaults);
    if (!read.ok()) return read;
    std::lock_guard<std::mutex> hold(lock_);
    // Set before compose, which copies it into the settings as the cache folder.
    stateDirectory_ = stateDirectory;
    PrinterSettings checked;
    const Status usable = compose(defaults, checked);
    // The file's name goes in front, so that the administrator sees where the bad value stands.
    if (!usable.ok()) return Status::failure(usable.kind(), configFile + ": " + usable.sentence());
    defaults_ = std::move(defaults);
    // The result is not looked at: after the first start the folder is normally there already.
    mkdir((stateDirectory_ + "/printers").c_str(), 0700);
    loadColorants();
    return Status::success();
}

std::string PrinterRegistry::printerFile(const std::string& printerName) const {
    // The name in hexadecimal: any name makes one plain file name, and
    // PAPPL's longest (127 bytes) stays within a file name's 255.
    static const char* const kDigits = "0123456789abcdef";
    // Two digits a byte: "Ab" becomes "4162", and 127 bytes become 254 digits. A slash or a dot in
    // a name becomes digits too, so it cannot lead to another folder.
    std::string file;
    for (unsigned char c : printerName) {
        file += kDigits[c >> 4];
        file += kDigits[c & 15];
    }
    return stateDirectory_ + "/printers/" + file;
}

std::map<std::string, std::string> PrinterRegistry::ownValues(const std::string& printerName) const {
    // Read each time: the settings sub-command writes the file from its own process.
    std::map<std::string, std::string> values;
    // A file that cannot be read leaves the printer on the defaults.
    SettingsFile::read(printerFile(printerName), values);
    return values;
}

PrinterSettings PrinterRegistry::defaultSettings() const {
    std::lock_guard<std::mutex> hold(lock_);
    PrinterSettings settings;
    compose(defaults_, settings);
    return settings;
}

// Own values win name by name over the defaults. The file is read before lock_ is taken, so other
// callers do not wait for the disk.
PrinterSettings PrinterRegistry::settingsFor(const std::string& printerName) const {
    std::map<std::string, std::string> values = ownValues(printerName);
    std::lock_guard<std::mutex> hold(lock_);
    std::map<std::string, std::string> merged = defaults_;
    for (const auto& [name, value] : values) merged[name] = value;
    PrinterSettings settings;
    // Own values that no longer combine with the defaults give way to them.
    if (!compose(merged, settings).ok()) compose(defaults_, settings);
    return settings;
}

// On unless told otherwise: the printer's own value decides, then the default, and with neither it
// is true. Only the three spellings compared below turn it off.
bool PrinterRegistry::sendsDocumentsUnchanged(const std::string& printerName) const {
    const std::map<std::string, std::string> own = ownValues(printerName);
    // Held to the end, because `found` may point into defaults_.
    std::lock_guard<std::mutex> hold(lock_);
    const char* const name = "VQIP_SEND_DOCUMENTS_UNCHANGED";
    auto found = own.find(name);
    if (found == own.end()) {
        found = defaults_.find(name);
        if (found == defaults_.end()) return true;
    }
    return found->second != "off" && found->second != "OFF" && found->second != "Off";
}

// Checks the values as they will be used, merged with the defaults, but writes only the printer's
// own. A default changed later therefore still reaches this printer wherever it has no value of
// its own.
Status PrinterRegistry::setOwnValues(const std::string& printerName, const std::map<std::string, std::string>& values) {
    std::lock_guard<std::mutex> hold(lock_);
    std::map<std::string, std::string> merged = defaults_;
    for (const auto& [name, value] : values) merged[name] = value;
    PrinterSettings checked;
    const Status usable = compose(merged, checked);
    if (!usable.ok()) return usable;
    return SettingsFile::write(printerFile(printerName), values);
}

Status PrinterRegistry::copyOwnValues(const std::string& from, const std::string& to) {
    std::map<std::string, std::string> values;
    std::lock_guard<std::mutex> hold(lock_);
    const Status read = SettingsFile::read(printerFile(from), values);
    if (!read.ok()) return Status::failure(read.kind(), "The printer's settings could not be read");
    // Nothing to copy: a file left under the target name would otherwise give that printer old
    // values.
    if (values.empty()) {
        std::remove(printerFile(to).c_str());
        return Status::success();
    }
    return SettingsFile::write(printerFile(to), values);
}

void PrinterRegistry::forgetPrinter(const std::string& printerName) {
    std::lock_guard<std::mutex> hold(lock_);
    std::remove(printerFile(printerName).c_str());
}

// watch returns a watch it already holds whatever `snmp` says, so the old one must be forgotten
// for the new settings to take effect.
void PrinterRegistry::settingsChanged(const std::string& printerName, const std::string& uri) {
    forgetWatch(uri);
    watch(uri, settingsFor(printerName).snmp);
}

// One watch for each URI, shared by those who ask. `snmp` counts only when the watch is made here.
std::shared_ptr<PrinterWatch> PrinterRegistry::watch(const std::string& uri, const SnmpSettings& snmp) {
    std::lock_guard<std::mutex> hold(lock_);
    // operator[] makes an empty entry for a new URI, and the reference lets the next line fill it
    // in place.
    std::shared_ptr<PrinterWatch>& held = watches_[uri];
    if (!held) held = std::make_shared<PrinterWatch>(addressOf(uri), snmp);
    return held;
}

// Never makes a watch; null means that nobody has asked for one.
std::shared_ptr<PrinterWatch> PrinterRegistry::existingWatch(const std::string& uri) const {
    std::lock_guard<std::mutex> hold(lock_);
    const auto found = watches_.find(uri);
    return found == watches_.end() ? nullptr : found->second;
}

// The watch for the new address stays under the old URI, because that is the name PAPPL's device
// still asks by.
void PrinterRegistry::printerMoved(const std::string& uri, const std::string& address, const SnmpSettings& snmp) {
    std::shared_ptr<PrinterWatch> replaced;
    {
        std::lock_guard<std::mutex> hold(lock_);
        std::shared_ptr<PrinterWatch>& held = watches_[uri];
        // Several reports of one move replace the watch once.
        if (held && held->host() == address) return;
        // A running job may share the old watch; it then lives until that job lets go of it.
        replaced = std::move(held);
        held = std::make_shared<PrinterWatch>(address, snmp);
    }
    // The old watch stops outside the lock (one SNMP timeout at most).
    replaced.reset();
}

void PrinterRegistry::forgetWatch(const std::string& uri) {
    // Declared outside the block, so that the watch is destroyed after lock_ is released and its
    // stopping holds up no one else.
    std::shared_ptr<PrinterWatch> gone;
    {
        std::lock_guard<std::mutex> hold(lock_);
        const auto found = watches_.find(uri);
        if (found == watches_.end()) return;
        gone = std::move(found->second);
        watches_.erase(found);
    }
}

void PrinterRegistry::rememberLocation(const std::string& uri, const std::string& location) {
    std::lock_guard<std::mutex> hold(lock_);
    locations_[uri] = location;
}

// Hands the location out once: the entry is erased, and a second call for the same URI gets an
// empty string.
std::string PrinterRegistry::takeLocation(const std::string& uri) {
    std::lock_guard<std::mutex> hold(lock_);
    const auto found = locations_.find(uri);
    if (found == locations_.end()) return std::string();
    std::string location = std::move(found->second);
    locations_.erase(found);
    return location;
}

void PrinterRegistry::rememberDeviceId(const std::string& uri, const std::string& deviceId) {
    std::lock_guard<std::mutex> hold(lock_);
    deviceIds_[uri] = deviceId;
}

// The watch's ID comes first, the remembered one stands in while the watch has none, and with
// neither the result is empty.
std::string PrinterRegistry::deviceId(const std::string& uri) const {
    std::shared_ptr<PrinterWatch> watch;
    {
        std::lock_guard<std::mutex> hold(lock_);
        const auto watching = watches_.find(uri);
        if (watching != watches_.end()) watch = watching->second;
        const auto found = deviceIds_.find(uri);
        if (!watch && found != deviceIds_.end()) return found->second;
        if (watch && found != deviceIds_.end() && watch->snapshot().deviceId.empty()) return found->second;
    }
    // The shared pointer keeps the watch alive here without the lock, even if it is forgotten
    // meanwhile.
    return watch ? watch->snapshot().deviceId : std::string();
}

// Kept as C_<n>=COUNT<tab>URI; the file is the application's own, and a
// line that does not read so is left out.
void PrinterRegistry::loadColorants() {
    // configure calls this with lock_ held. The map is cleared first, so a file that cannot be
    // read leaves no counts.
    std::map<std::string, std::string> values;
    colorants_.clear();
    if (!SettingsFile::read(stateDirectory_ + "/colorants", values).ok()) return;
    for (const auto& entry : values) {
        const std::size_t tab = entry.second.find('\t');
        // Left out: no count before the tab, no tab at all, or no URI after it. The first tab
        // divides, so later ones belong to the URI.
        if (tab == 0 || tab == std::string::npos || tab + 1 == entry.second.size()) continue;
        const std::string count = entry.second.substr(0, tab);
        // At most three digits and nothing else, so stoi can neither throw nor overflow: "4" and
        // "999" pass, "1000" and "-1" do not.
        if (count.size() > 3 || count.find_first_not_of("0123456789") != std::string::npos) continue;
        colorants_[entry.second.substr(tab + 1)] = std::stoi(count);
    }
}

void PrinterRegistry::rememberColorants(const std::string& uri, int colorants) {
    std::lock_guard<std::mutex> hold(lock_);
    const auto known = colorants_.find(uri);
    // colorants calls this at each answer from a watch; the file is written only when a count is
    // new or different.
    if (known != colorants_.end() && known->second == colorants) return;
    colorants_[uri] = colorants;
    // Before configure has run there is no folder, and the count stays in memory.
    if (stateDirectory_.empty()) return;
    std::map<std::string, std::string> values;
    int number = 0;
    for (const auto& [where, count] : colorants_) {
        // A device URI with a line break of its own cannot be kept: known for this run only.
        if (where.find_first_of("\r\n") != std::string::npos) continue;
        // Numbered afresh at each write, so C_1 may name another printer next time; only the value
        // says which. A skipped URI uses no number.
        values["C_" + std::to_string(++number)] = std::to_string(count) + "\t" + where;
    }
    SettingsFile::write(stateDirectory_ + "/colorants", values);
}

// The watch's present answer wins and is remembered; otherwise the last known count serves, even
// from an earlier run. Empty means never told.
std::optional<int> PrinterRegistry::colorants(const std::string& uri) {
    if (const std::shared_ptr<PrinterWatch> watch = existingWatch(uri)) {
        if (const std::optional<int> told = watch->snapshot().colorants) {
            rememberColorants(uri, *told);
            return told;
        }
    }
    // Taken only here, because existingWatch and rememberColorants above take lock_ themselves.
    std::lock_guard<std::mutex> hold(lock_);
    const auto found = colorants_.find(uri);
    if (found == colorants_.end()) return std::nullopt;
    return found->second;
}
