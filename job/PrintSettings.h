#ifndef VQIP_PRINT_SETTINGS_H
#define VQIP_PRINT_SETTINGS_H

#include <chrono>
#include <optional>
#include <string>

// How one printer's jobs are printed: a plain value the program fills (the
// backend from the administrator's SetEnv values, backend/SettingsFromEnvironment)
// and hands to the job's classes. Nothing in job/ reads the environment.
struct PrintSettings {
    // A year is far beyond any sensible wait, and keeps deadlines far from overflow.
    static constexpr std::chrono::seconds kLongestConnectLimit{52 * 7 * 24 * 3600};
    // TCP_USER_TIMEOUT takes milliseconds in an unsigned int; a day is plenty.
    static constexpr std::chrono::seconds kLongestResponseLimit{24 * 3600};
    // Only the page count waits for it; an hour is longer than any printer warms up.
    static constexpr std::chrono::seconds kLongestFinishLimit{3600};

    // How long to keep trying to reach a busy or silent printer before the
    // job fails; a week by default, as CUPS's socket backend; 0 tries once.
    std::chrono::seconds connectLimit{7 * 24 * 3600};
    // How long a connected printer may leave sent data unacknowledged before
    // the job fails; a minute by default; 0 leaves it to the system (many minutes).
    std::chrono::seconds printerResponseLimit{60};
    // How long, after the printer has taken the whole job, to wait for it to
    // finish printing before its page counter is read; a minute by default;
    // 0 reads it at once.
    std::chrono::seconds finishLimit{60};
    // Whether a job looks for a printer that left the URI's address and
    // remembers where it went (the state file); false keeps every job at the
    // URI's address and never touches the state file.
    bool followMovedPrinters = true;
};

// The whole seconds in `text`: decimal digits only, at most `most`.
std::optional<std::chrono::seconds> parseSeconds(const std::string& text, std::chrono::seconds most);

#endif
