/*
 * Parses a device ID in one pass: describePrinter splits it at ";" and each field at its first
 * ":", and readCommands splits the command set at ",". The pieces are views into the caller's
 * text, and only the values kept are copied into the description. printerIsColour and
 * printerIsSupported then judge that filled description and never see the raw text, so it has to
 * be made first.
 */
#include "pcl/PrinterLanguages.h"

#include <cctype>
#include <initializer_list>

namespace VQ {
namespace SNMP_Printing {
namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    // The loop below reads both texts with one index, so the lengths must agree first.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

bool isAnyOf(std::string_view word, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (sameIgnoringCase(word, name)) return true;
    }
    return false;
}

// Whether `text` holds `word` between non-letters, in any case.
bool hasWord(std::string_view text, std::string_view word) {
    // The sum is compared, not a difference of sizes, which would wrap round for a word longer
    // than the text. An empty model thus finds nothing.
    for (std::size_t at = 0; at + word.size() <= text.size(); ++at) {
        if (!sameIgnoringCase(text.substr(at, word.size()), word)) continue;
        // Digits, spaces and hyphens end a word as well: "Color2" holds COLOR, "Colorado" does
        // not.
        const bool startsWord = at == 0 || !std::isalpha(static_cast<unsigned char>(text[at - 1]));
        const std::size_t end = at + word.size();
        const bool endsWord = end == text.size() || !std::isalpha(static_cast<unsigned char>(text[end]));
        if (startsWord && endsWord) return true;
    }
    return false;
}

void readCommands(std::string_view commands, PrinterDescription& printer) {
    std::size_t counted = 0;
    while (!commands.empty() && counted < kDeviceIdCommandsMax) {
        const std::size_t comma = commands.find(',');
        const std::string_view command = trimmed(commands.substr(0, comma));
        commands = comma == std::string_view::npos ? std::string_view() : commands.substr(comma + 1);
        // Empty entries count too, so a value of nothing but commas also stops at the limit.
        ++counted;
        PrinterLanguages& speaks = printer.languages;
        // Whole names are compared, so "PCL6" sets only pclXl, while "PCL5C" sets pcl here and the
        // colour hint below.
        if (isAnyOf(command, {"PCL", "PCL5", "PCL5E", "PCL5C"})) speaks.pcl = true;
        if (isAnyOf(command, {"PCL5C"})) printer.colourHint = true;
        if (isAnyOf(command, {"PJL"})) speaks.pjl = true;
        if (isAnyOf(command, {"PCLXL", "PCL6", "PCL-XL"})) speaks.pclXl = true;
        if (isAnyOf(command, {"POSTSCRIPT", "POSTSCRIPT2", "POSTSCRIPT3", "PS", "PS2", "PS3"})) {
            speaks.postScript = true;
        }
        if (isAnyOf(command, {"PDF"})) speaks.pdf = true;
    }
}

}  // namespace

PrinterDescription describePrinter(std::string_view deviceId) {
    PrinterDescription printer;
    // The cut may fall inside a field; what remains of it is read like any other.
    deviceId = deviceId.substr(0, kDeviceIdMax);
    bool seenManufacturer = false, seenModel = false, seenCommands = false, seenClass = false;
    while (!deviceId.empty()) {
        const std::size_t end = deviceId.find(';');
        const std::string_view field = deviceId.substr(0, end);
        deviceId = end == std::string_view::npos ? std::string_view() : deviceId.substr(end + 1);
        const std::size_t colon = field.find(':');
        // A field without a colon is passed over and uses up no key.
        if (colon == std::string_view::npos) continue;
        const std::string_view key = trimmed(field.substr(0, colon));
        const std::string_view value = trimmed(field.substr(colon + 1)).substr(0, kDeviceIdValueMax);
        // The flag marks the key as seen even when its value is empty, so in "MFG:;MFG:VQ;" the
        // manufacturer stays empty.
        if (!seenManufacturer && isAnyOf(key, {"MFG", "MANUFACTURER"})) {
            printer.manufacturer.assign(value);
            seenManufacturer = true;
        } else if (!seenModel && isAnyOf(key, {"MDL", "MODEL"})) {
            printer.model.assign(value);
            seenModel = true;
        } else if (!seenCommands && isAnyOf(key, {"CMD", "COMMAND SET"})) {
            readCommands(value, printer);
            seenCommands = true;
        } else if (!seenClass && isAnyOf(key, {"CLS", "CLASS"})) {
            printer.deviceClass.assign(value);
            seenClass = true;
        }
    }
    // This waits for the loop's end because the model may come before or after the command set. It
    // only ever adds the hint, never takes back one from PCL5C.
    if (hasWord(printer.model, "COLOR") || hasWord(printer.model, "COLOUR")) printer.colourHint = true;
    return printer;
}

bool printerIsColour(const PrinterDescription& printer, std::optional<int> mibColorants) {
    // A count of zero or less is taken as no answer and leaves the choice to the hint; a count of
    // 1 or 2 overrules the hint.
    if (mibColorants && *mibColorants > 0) return *mibColorants >= 3;
    return printer.colourHint;
}

bool printerIsSupported(const PrinterDescription& printer) {
    const PrinterLanguages& speaks = printer.languages;
    // The manufacturer must match as a whole, and PJL or PCL XL alone is not enough.
    return sameIgnoringCase(printer.manufacturer, kFamilyManufacturer) &&
           (speaks.pcl || speaks.postScript || speaks.pdf);
}

}  // namespace SNMP_Printing
}  // namespace VQ
