#ifndef VQ_DEVICE_LINE_H
#define VQ_DEVICE_LINE_H

#include <cstdio>
#include <string>

// One CUPS device line: "network URI "MAKE-AND-MODEL" "INFO"" and a line feed.
// The quoted fields come from the network, so they are quoted the way CUPS
// quotes device-line fields and its scheduler reads them back: a backslash
// before each double quote and backslash, and every control character made a
// space. Nothing a printer reports can then end a field or start a new line.
// The URI is percent-encoded already and written as it is.
//     writeDeviceLine(stdout, formatDeviceLine(uri, "Writer 9000", "lab-1"));

// `text` as the inside of a quoted device-line field.
std::string quoteDeviceLineField(const std::string& text);

std::string formatDeviceLine(const std::string& uri, const std::string& makeAndModel,
                             const std::string& info);

// One write of the whole line, then a flush: the scheduler may end a
// discovering backend at any moment, and a line left in a buffer is lost.
// False when the line could not be written.
bool writeDeviceLine(std::FILE* out, const std::string& line);

#endif
