#ifndef VQ_IGNORECASE_TRAITS_H
#define VQ_IGNORECASE_TRAITS_H

#include <cctype>
#include <cstddef>
#include <string>

namespace VQ {
namespace SNMP_Printing {

// Character traits under which characters compare by their toupper values, for
// text that printers report in varying case (device identification tokens,
// parameter strings).
struct ignorecase_traits : public std::char_traits<char> {
    static int up(char c) { return std::toupper(static_cast<unsigned char>(c)); }
    static bool eq(char a, char b) { return up(a) == up(b); }
    static bool lt(char a, char b) { return up(a) < up(b); }
    static int compare(const char* a, const char* b, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            if (up(a[i]) != up(b[i])) return up(a[i]) < up(b[i]) ? -1 : 1;
        }
        return 0;
    }
    static const char* find(const char* s, std::size_t n, char c) {
        for (std::size_t i = 0; i < n; ++i) {
            if (eq(s[i], c)) return s + i;
        }
        return nullptr;
    }
};

using ignorecase_string = std::basic_string<char, ignorecase_traits>;

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
