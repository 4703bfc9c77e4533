/*
 * A strict decoder judges one character at a time, and both whole-text functions step through the
 * bytes with it, so the check and the repair agree on what is well formed.
 */
#include "foundation/Utf8Text.h"

std::size_t utf8CharacterLength(const std::string& text, std::size_t at) {
    if (at >= text.size()) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + at;
    const std::size_t left = text.size() - at;
    const unsigned char lead = *p;
    if (lead < 0x80) return 1;
    std::size_t trailing;
    unsigned long codePoint;
    // 0xC0 and 0xC1 could only encode values below 0x80, so refusing them here spares two-byte
    // forms the overlong test below.
    if (lead >= 0xC2 && lead <= 0xDF) {
        trailing = 1;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trailing = 2;
        codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trailing = 3;
        codePoint = lead & 0x07;
    } else {
        return 0;  // a stray continuation byte, an overlong lead or beyond Unicode
    }
    // left is at least 1 here, so the subtraction cannot wrap.
    if (left - 1 < trailing) return 0;
    for (std::size_t i = 1; i <= trailing; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        codePoint = (codePoint << 6) | (p[i] & 0x3F);
    }
    // E0 80 AF decodes to 0x2F, below 0x800, and is refused as overlong.
    const bool overlong = (trailing == 2 && codePoint < 0x800) || (trailing == 3 && codePoint < 0x10000);
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    if (overlong || surrogate || codePoint > 0x10FFFF) return 0;
    return trailing + 1;
}

bool isValidUTF8(const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8CharacterLength(text, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

std::string withInvalidUTF8Replaced(const std::string& text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8CharacterLength(text, at);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            // Skipping just one byte keeps a good character after a broken lead: E2 41 becomes
            // U+FFFD, then "A".
            ++at;
        } else {
            out.append(text, at, length);
            at += length;
        }
    }
    return out;
}
