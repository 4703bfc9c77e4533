#ifndef VQIP_PRINT_SETTINGS_H
#define VQIP_PRINT_SETTINGS_H

#include <chrono>
#include <optional>
#include <string>

// The administrator's settings for print mode, read from the environment
// (CUPS hands each backend the SetEnv values of cups-files.conf). A value
// that is not a whole number of seconds in range is ignored: the default
// holds.

// VQIP_CONNECT_TIMEOUT: how long to keep trying to reach a busy or silent
// printer before the job fails; a week by default, as CUPS's socket backend;
// 0 tries once.
std::chrono::seconds connectTimeLimit();

// VQIP_PRINTER_TIMEOUT: how long a connected printer may leave sent data
// unacknowledged before the job fails; a minute by default; 0 leaves it to
// the system (many minutes).
std::chrono::seconds printerResponseLimit();

// VQIP_FINISH_TIMEOUT: how long, after the printer has taken the whole job,
// to wait for it to finish printing before its page counter is read; a
// minute by default; 0 reads it at once.
std::chrono::seconds finishTimeLimit();

// VQIP_FOLLOW: whether a job looks for a printer that left the URI's address
// and remembers where it went (the state file); "off" keeps every job at the
// URI's address and never touches the state file. On by default; a value
// other than "on" or "off" (any case) leaves it on.
bool followMovedPrinters();

// The whole seconds in `text`: decimal digits only, at most `most`.
std::optional<std::chrono::seconds> parseSeconds(const std::string& text, std::chrono::seconds most);

#endif
