#include "discovery/DeviceLine.h"

#include <algorithm>
#include <optional>

#include "uri/DeviceURI.h"

namespace {

// The longest URI a device line carries, with its zero byte.
constexpr std::size_t kUriBufferSize = 1024;

// Space, tab, and the no-break space of Mac OS Roman (UTF-8 C2 A0).
const char* const kWhiteSpace[] = {" ", "\t", "\xC2\xA0"};

// Passes repeat until one removes nothing, because the kinds of space can be mixed: in "\t Writer"
// the first pass removes the tab, the second the space, and the third ends the loop.
std::string trimWhiteSpace(std::string text) {
    for (bool trimmed = true; trimmed;) {
        trimmed = false;
        for (const std::string space : kWhiteSpace) {
            if (text.compare(0, space.size(), space) == 0) {
                text.erase(0, space.size());
                trimmed = true;
            }
            // The size test comes first so that the subtraction cannot wrap when the text is
            // shorter than the two-byte no-break space.
            if (text.size() >= space.size() &&
                text.compare(text.size() - space.size(), space.size(), space) == 0) {
                text.erase(text.size() - space.size());
                trimmed = true;
            }
        }
    }
    return text;
}

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string quoteDeviceLineField(const std::string& text, std::size_t limit) {
    std::string quoted;
    quoted.reserve(std::min(text.size(), limit));
    for (std::size_t at = 0; at < text.size();) {
        // One character: a byte and the continuation bytes after it.
        std::size_t end = at + 1;
        while (end < text.size() && isContinuationByte(text[end])) ++end;
        std::string piece;
        for (std::size_t i = at; i < end; ++i) {
            const char c = text[i];
            const unsigned char byte = static_cast<unsigned char>(c);
            // Compared as unsigned: where char is signed, UTF-8 bytes from 0x80 up would be
            // negative and turn into spaces.
            if (byte < 0x20 || byte == 0x7F) {
                piece.push_back(' ');
                continue;
            }
            if (c == '"' || c == '\\') piece.push_back('\\');
            piece.push_back(c);
        }
        // A piece goes in whole or not at all. With 199 of 200 bytes used, an escaped quote needs
        // two and ends the field there, even if a shorter character follows.
        if (quoted.size() + piece.size() > limit) break;
        quoted += piece;
        at = end;
    }
    return quoted;
}

std::string formatDeviceLine(const std::string& uri, const std::string& makeAndModel,
                             const std::string& info, const std::string& deviceId,
                             const std::string& location) {
    return "network " + uri + " \"" + quoteDeviceLineField(makeAndModel) + "\" \"" +
           quoteDeviceLineField(info) + "\" \"" + quoteDeviceLineField(deviceId) + "\" \"" +
           quoteDeviceLineField(location) + "\"\n";
}

bool writeDeviceLine(std::FILE* out, const std::string& line) {
    // stdio locks the stream for the one call, so lines of different
    // threads never interleave.
    const bool written = std::fwrite(line.data(), 1, line.size(), out) == line.size();
    // fflush stands first so that it runs even after a short write.
    return std::fflush(out) == 0 && written;
}

DeviceLineWriter::DeviceLineWriter(std::shared_ptr<const ModelSet> models, std::FILE* lines)
    : supportedModels(std::move(models)), out(lines) {}

bool DeviceLineWriter::isModelSupported(const std::string& name) const {
    // Without a model set no printer counts as supported.
    return supportedModels != nullptr && supportedModels->count(name) != 0;
}

std::string DeviceLineWriter::cleanModelName(const std::string& model) {
    const std::string::size_type paren = model.find('(');
    if (paren == std::string::npos) return model;
    return trimWhiteSpace(model.substr(0, paren));
}

bool DeviceLineWriter::operator()(const FoundPrinter& printer) const {
    if (const std::optional<DiscoveredPrinter> listed = supportedPrinter(printer, supportedModels.get()))
        writeDeviceLine(out, formatDeviceLine(*listed));
    return true;
}

std::optional<DiscoveredPrinter> supportedPrinter(const FoundPrinter& printer,
                                                  const std::set<std::string>* supportedModels) {
    const std::string cleanedName = DeviceLineWriter::cleanModelName(printer.model);
    if (supportedModels == nullptr || supportedModels->count(cleanedName) == 0) return std::nullopt;
    const std::optional<std::string> uri =
        buildDeviceURI(printer.address, printer.model, printer.parameters);
    if (!uri || uri->size() >= kUriBufferSize || cleanedName.size() >= kUriBufferSize) return std::nullopt;
    DiscoveredPrinter listed;
    listed.address = printer.address;
    listed.deviceURI = *uri;
    listed.makeAndModel = cleanedName;
    listed.info = printer.systemName;
    listed.deviceId = printer.deviceId;
    listed.location = printer.location;
    listed.found = printer;
    return listed;
}

std::string formatDeviceLine(const DiscoveredPrinter& printer) {
    return formatDeviceLine(printer.deviceURI, printer.makeAndModel, printer.info, printer.deviceId,
                            printer.location);
}

SupportedPrinterSink::SupportedPrinterSink(std::shared_ptr<const std::set<std::string>> models,
                                           DiscoveryListener& told)
    : supportedModels(std::move(models)), listener(&told) {}

bool SupportedPrinterSink::operator()(const FoundPrinter& printer) const {
    if (const std::optional<DiscoveredPrinter> listed = supportedPrinter(printer, supportedModels.get()))
        listener->printerFound(*listed);
    return true;
}
