#ifndef VQIP_TEST_SCHEDULER_MARKERS_H
#define VQIP_TEST_SCHEDULER_MARKERS_H

// The marker attributes of an "ATTR:" line read back as cupsd reads them:
// libcups' cupsParseOptions on the text, then, for each marker-* option, the
// scheduler's own split of a value into a list (at commas outside quotes; a
// quote opens a quoted run that the next same quote ends, and the value ends
// there; outside quotes a backslash keeps the next character as it is). The
// rule is followed step by step, its odd corners included, so a test sees
// what the scheduler would store.
//     std::map<std::string, std::vector<std::string>> m = schedulerMarkers(text);
//     m["marker-names"][0];
#include <cups/cups.h>

#include <map>
#include <string>
#include <vector>

namespace vqip_test {

inline std::vector<std::string> schedulerList(const std::string& value) {
    // First the count of values, as the scheduler sizes the attribute.
    std::size_t count = 1;
    char quote = '\0';
    for (std::size_t p = 0; p < value.size(); ++p) {
        if (value[p] == quote) quote = '\0';
        else if (quote) continue;
        else if (value[p] == '\\' && p + 1 < value.size()) ++p;
        else if (value[p] == '\'' || value[p] == '"') quote = value[p];
        else if (value[p] == ',') ++count;
    }
    // Then each value, taken from the text as it is changed in place.
    std::string s = value;
    std::vector<std::string> values;
    std::size_t p = 0;
    quote = '\0';
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t start = p;
        for (; p < s.size() && s[p] != '\0'; ++p) {
            if (s[p] == quote) {
                s[p] = quote = '\0';
            } else if (quote) {
                continue;
            } else if (s[p] == '\\' && p + 1 < s.size() && s[p + 1] != '\0') {
                s.erase(p, 1);
            } else if (s[p] == '\'' || s[p] == '"') {
                quote = s[p];
                if (p == start) ++start;
                else s.erase(p, 1);
            } else if (s[p] == ',') {
                s[p++] = '\0';
                break;
            }
        }
        values.push_back(start < s.size() ? std::string(s.c_str() + start) : std::string());
    }
    return values;
}

// Every option of the text, each value split as a list.
inline std::map<std::string, std::vector<std::string>> schedulerMarkers(const std::string& text) {
    cups_option_t* options = nullptr;
    const int count = cupsParseOptions(text.c_str(), 0, &options);
    std::map<std::string, std::vector<std::string>> out;
    for (int i = 0; i < count; ++i) out[options[i].name] = schedulerList(options[i].value);
    cupsFreeOptions(count, options);
    return out;
}

}  // namespace vqip_test

#endif
