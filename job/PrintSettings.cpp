/*
 * Reads a plain decimal number of seconds, refusing signs, spaces and values above the caller's
 * limit.
 */
#include "job/PrintSettings.h"

std::optional<std::chrono::seconds> parseSeconds(const std::string& text, std::chrono::seconds most) {
    // Twelve digits cannot overflow the sum below.
    if (text.empty() || text.size() > 12) return std::nullopt;
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > most.count()) return std::nullopt;
    return std::chrono::seconds(value);
}
