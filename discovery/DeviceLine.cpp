#include "discovery/DeviceLine.h"

std::string quoteDeviceLineField(const std::string& text) {
    std::string quoted;
    quoted.reserve(text.size());
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            quoted.push_back(' ');
            continue;
        }
        if (c == '"' || c == '\\') quoted.push_back('\\');
        quoted.push_back(c);
    }
    return quoted;
}

std::string formatDeviceLine(const std::string& uri, const std::string& makeAndModel,
                             const std::string& info) {
    return "network " + uri + " \"" + quoteDeviceLineField(makeAndModel) + "\" \"" +
           quoteDeviceLineField(info) + "\"\n";
}

bool writeDeviceLine(std::FILE* out, const std::string& line) {
    // stdio locks the stream for the one call, so lines of different
    // threads never interleave.
    const bool written = std::fwrite(line.data(), 1, line.size(), out) == line.size();
    return std::fflush(out) == 0 && written;
}
