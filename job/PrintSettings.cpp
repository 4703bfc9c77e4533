#include "job/PrintSettings.h"

#include <strings.h>

#include <cstdlib>

namespace {

const std::chrono::seconds kWeek(7 * 24 * 3600);

std::chrono::seconds secondsSetting(const char* name, std::chrono::seconds fallback, std::chrono::seconds most) {
    const char* text = std::getenv(name);
    if (text == nullptr) return fallback;
    return parseSeconds(text, most).value_or(fallback);
}

}  // namespace

std::optional<std::chrono::seconds> parseSeconds(const std::string& text, std::chrono::seconds most) {
    if (text.empty() || text.size() > 12) return std::nullopt;
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > most.count()) return std::nullopt;
    return std::chrono::seconds(value);
}

// A year is far beyond any sensible wait, and keeps deadlines far from overflow.
std::chrono::seconds connectTimeLimit() { return secondsSetting("VQIP_CONNECT_TIMEOUT", kWeek, 52 * kWeek); }

// TCP_USER_TIMEOUT takes milliseconds in an unsigned int; a day is plenty.
std::chrono::seconds printerResponseLimit() {
    return secondsSetting("VQIP_PRINTER_TIMEOUT", std::chrono::seconds(60), std::chrono::seconds(24 * 3600));
}

// Only the page count waits for it; an hour is longer than any printer warms up.
std::chrono::seconds finishTimeLimit() {
    return secondsSetting("VQIP_FINISH_TIMEOUT", std::chrono::seconds(60), std::chrono::seconds(3600));
}

bool followMovedPrinters() {
    const char* text = std::getenv("VQIP_FOLLOW");
    return text == nullptr || strcasecmp(text, "off") != 0;
}
