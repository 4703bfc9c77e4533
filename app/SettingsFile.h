#ifndef VQIP_SETTINGS_FILE_H
#define VQIP_SETTINGS_FILE_H

#include <cstddef>
#include <map>
#include <string>

#include "foundation/Status.h"

// A file of settings, one `NAME=VALUE` a line, with the backend's names
// (VQIP_SNMP_COMMUNITY=..., VQIP_CONNECT_TIMEOUT=...), `#` comments and blank
// lines; a value may stand in double quotes. It is the form systemd reads as
// an EnvironmentFile, so one file serves the service and the application.
// The application-wide defaults live in one under /etc; each printer's own
// settings in one under the state folder. Passphrases live in such files, so
// they are written readable by their owner only and never echoed in an
// error: a line that does not parse is named by its number.
//     std::map<std::string, std::string> values;
//     Status read = SettingsFile::read("/etc/vqip-printer-app/settings", values);
namespace SettingsFile {

// Longer files are not settings.
inline constexpr std::size_t kMaxBytes = 64 * 1024;

// Adds the file's values to `values` (a later line wins). A missing file is
// no failure: nothing is set. Names are letters, digits and '_'.
VQ::SNMP_Printing::Status read(const std::string& path, std::map<std::string, std::string>& values);
// The values from the text of a file.
VQ::SNMP_Printing::Status parse(const std::string& text, std::map<std::string, std::string>& values);
// Writes `values` to `path` by rename, mode 0600. A value may not hold a
// line break.
VQ::SNMP_Printing::Status write(const std::string& path, const std::map<std::string, std::string>& values);

}  // namespace SettingsFile

#endif
