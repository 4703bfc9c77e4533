#ifndef VQIP_MAC_ROMAN_TEXT_H
#define VQIP_MAC_ROMAN_TEXT_H

#include <optional>
#include <string>

// Reads bytes as Mac OS Roman text, the one-byte character set in which the
// backend takes its program name, and gives the text as UTF-8. ASCII, which
// is all a device URI the backend writes holds, comes through unchanged.
// None when the conversion is not available on this system.
std::optional<std::string> macRomanToUTF8(const std::string& bytes);

#endif
