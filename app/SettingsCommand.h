#ifndef VQIP_SETTINGS_COMMAND_H
#define VQIP_SETTINGS_COMMAND_H

#include <pappl/pappl.h>

#include <string>

// The `settings` sub-command: one printer's own settings, over the
// administrator's defaults.
//     vqip-printer-app settings -d front-desk                      # shows them
//     vqip-printer-app settings -d front-desk -o VQIP_SNMP_VERSION=3 -o VQIP_SNMP_USER=lab
//         -o VQIP_SNMP_AUTH_PASSPHRASE=-     # "-": read from standard input
//     vqip-printer-app settings -d front-desk -o VQIP_FOLLOW=           # empty: back to the default
// The command checks and writes the printer's file in the state folder
// itself (root-only), then tells the server to use it; passphrases are
// therefore never part of an IPP request, which PAPPL logs whole at the
// debug level, and never of the command line when given as "-". They are
// never shown: a passphrase that is set reads "(set)".
namespace SettingsCommand {

inline constexpr const char* kName = "settings";
// The vendor IPP operation that tells the server a printer's settings changed.
inline constexpr int kSettingsChanged = 0x7701;

int run(const char* baseName, int numOptions, cups_option_t* options, int numFiles, char** files, void* data);
// The server's side: PAPPL's operation callback.
bool handleOperation(pappl_client_t* client, void* data);

// The resource path (/ipp/print/...) of the server's printer called
// `printer`, asked over `http`; empty when there is none.
std::string printerResource(http_t* http, const std::string& printer);

// Where a program named `baseName` finds its server (PAPPL's rule).
std::string serverSocket(const std::string& baseName);

}  // namespace SettingsCommand

#endif
