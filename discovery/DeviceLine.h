#ifndef VQ_DEVICE_LINE_H
#define VQ_DEVICE_LINE_H

#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "discovery/DiscoveryListener.h"
#include "discovery/FoundPrinter.h"

// One CUPS device line:
//     network URI "MAKE-AND-MODEL" "INFO" "DEVICE-ID" "LOCATION"
// and a line feed. The quoted fields come from the network, so they are
// quoted the way CUPS quotes device-line fields and its scheduler reads them
// back: a backslash before each double quote and backslash, and every
// control character made a space. Nothing a printer reports can then end a
// field or start a new line. Each quoted field is cut to kMaxQuotedField
// bytes on a character boundary, so a line always stays well inside the
// 2048 bytes the scheduler's device reader takes (a longer line is dropped
// whole, and its printer with it). The URI is percent-encoded already and
// written as it is.
//     writeDeviceLine(stdout, formatDeviceLine(uri, "Writer 9000", "lab-1", id, "room 7"));

// The longest quoted field; with a URI below 1024 bytes a line stays below 1900.
inline constexpr std::size_t kMaxQuotedField = 200;

// `text` as the inside of a quoted device-line field, at most `limit` bytes:
// never cut inside a UTF-8 sequence or an escape.
std::string quoteDeviceLineField(const std::string& text, std::size_t limit = kMaxQuotedField);

std::string formatDeviceLine(const std::string& uri, const std::string& makeAndModel,
                             const std::string& info, const std::string& deviceId = std::string(),
                             const std::string& location = std::string());

// One write of the whole line, then a flush: the scheduler may end a
// discovering backend at any moment, and a line left in a buffer is lost.
// False when the line could not be written.
bool writeDeviceLine(std::FILE* out, const std::string& line);

// The printer as a program lists it, when its cleaned model is in
// `supportedModels` (null: none is) and its device URI can be built and fits
// a device line; none otherwise.
std::optional<DiscoveredPrinter> supportedPrinter(const FoundPrinter& printer,
                                                  const std::set<std::string>* supportedModels);

// What a program's discovery does with each printer found: every printer of
// a supported model (supportedPrinter) goes to the listener. Shared by the
// handlers of all interfaces; the listener must outlive it.
//     ANetworkPrinterHandler handler(address, snmp, stopAsked, SupportedPrinterSink(models, listener));
class SupportedPrinterSink {
public:
    SupportedPrinterSink(std::shared_ptr<const std::set<std::string>> supportedModels, DiscoveryListener& listener);
    // Tells the listener of the printer if it is supported; always asks for more.
    bool operator()(const FoundPrinter& printer) const;

private:
    std::shared_ptr<const std::set<std::string>> supportedModels;
    DiscoveryListener* listener;
};

// The device line of a printer a program lists.
std::string formatDeviceLine(const DiscoveredPrinter& printer);

// What discovery does with each printer found: a device line for every
// printer whose cleaned model is in the supported set, written and flushed
// at once. The make-and-model is the model before its first "(", trimmed;
// the URI carries the whole model. Shared by the handlers of all interfaces.
//     DeviceLineWriter writer(models, stdout);
//     ANetworkPrinterHandler handler(address, stopAsked, std::ref(writer));
class DeviceLineWriter {
public:
    using ModelSet = std::set<std::string>;

    DeviceLineWriter(std::shared_ptr<const ModelSet> supportedModels, std::FILE* out);

    // Writes the printer's line if it is supported; always asks for more.
    bool operator()(const FoundPrinter& printer) const;
    // Exact, case-sensitive membership in the supported-model set.
    bool isModelSupported(const std::string& name) const;

    // The part of a model before its first "(", trimmed of white space; a
    // model without "(" stays whole.
    static std::string cleanModelName(const std::string& model);

private:
    std::shared_ptr<const ModelSet> supportedModels;
    std::FILE* out;
};

#endif
