#include "status/PrinterMibStatus.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>

namespace VQ {
namespace SNMP_Printing {
namespace PrinterMibStatus {
namespace {

// hrPrinterDetectedErrorState bit by bit. overduePreventMaint (14) has no
// printer-state-reasons keyword and is left out.
struct ErrorBit {
    int bit;
    const char* reason;
};
const ErrorBit kErrorBits[] = {
    {0, "media-low-report"},               // lowPaper
    {1, "media-empty-warning"},            // noPaper
    {2, "toner-low-report"},               // lowToner
    {3, "toner-empty-warning"},            // noToner
    {4, "door-open-warning"},              // doorOpen
    {5, "media-jam-warning"},              // jammed
    {6, "offline-report"},                 // offline
    {7, "service-needed-warning"},         // serviceRequested
    {8, "input-tray-missing-warning"},     // inputTrayMissing
    {9, "output-tray-missing-warning"},    // outputTrayMissing
    {10, "marker-supply-missing-warning"}, // markerSupplyMissing
    {11, "output-area-almost-full-report"},// outputNearFull
    {12, "output-area-full-warning"},      // outputFull
    {13, "media-empty-warning"},           // inputTrayEmpty
};

const char* const kTypes[] = {
    "other", "unknown", "toner", "waste-toner", "ink", "ink-cartridge", "ink-ribbon",
    "waste-ink", "opc", "developer", "fuser-oil", "solid-wax", "ribbon-wax", "waste-wax",
    "fuser", "corona-wire", "fuser-oil-wick", "cleaner-unit", "fuser-cleaning-pad",
    "transfer-unit", "toner-cartridge", "fuser-oiler", "water", "waste-water",
    "glue-water-additive", "waste-paper", "binding-supply", "banding-supply",
    "stitching-wire", "shrink-wrap", "paper-wrap", "staples", "inserts", "covers"};

struct Color {
    const char* name;
    const char* rgb;
};
const Color kColors[] = {
    {"black", "#000000"},      {"cyan", "#00FFFF"},         {"magenta", "#FF00FF"},
    {"yellow", "#FFFF00"},     {"red", "#FF0000"},          {"green", "#00FF00"},
    {"blue", "#0000FF"},       {"white", "#FFFFFF"},        {"gray", "#808080"},
    {"grey", "#808080"},       {"light cyan", "#E0FFFF"},   {"light magenta", "#FF77FF"},
    {"light gray", "#D3D3D3"}, {"light grey", "#D3D3D3"},   {"photo black", "#000000"},
    {"matte black", "#000000"}};

const int kReceptacleThatIsFilled = 4;

std::string lowerTrimmed(const std::string& text) {
    std::string out;
    for (char c : text) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto first = out.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    return out.substr(first, out.find_last_not_of(" \t") - first + 1);
}

// A name as one value of the scheduler's option syntax: in single quotes, with
// quotes and backslashes escaped. Control characters and commas (which would
// split the value in the scheduler's list) become spaces.
std::string quotedName(const std::string& name) {
    std::string out = "'";
    for (char c : name) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == ',') {
            out += ' ';
        } else {
            if (c == '\'' || c == '\\') out += '\\';
            out += c;
        }
    }
    return out + "'";
}

template <typename Value>
std::string joined(const std::vector<Supply>& supplies, Value value) {
    std::string out;
    for (std::size_t i = 0; i < supplies.size(); ++i) {
        if (i) out += ',';
        out += value(supplies[i]);
    }
    return out;
}

}  // namespace

std::set<std::string> stateReasons(const std::string& bits) {
    std::set<std::string> reasons;
    for (const ErrorBit& entry : kErrorBits) {
        const std::size_t byte = static_cast<std::size_t>(entry.bit / 8);
        if (byte >= bits.size()) continue;
        const unsigned mask = 0x80u >> (entry.bit % 8);
        if (static_cast<unsigned char>(bits[byte]) & mask) reasons.insert(entry.reason);
    }
    return reasons;
}

std::set<std::string> knownReasons() {
    std::set<std::string> reasons;
    for (const ErrorBit& entry : kErrorBits) reasons.insert(entry.reason);
    return reasons;
}

std::string markerType(int type) {
    const int count = static_cast<int>(sizeof kTypes / sizeof kTypes[0]);
    return type >= 1 && type <= count ? kTypes[type - 1] : "unknown";
}

std::string markerColor(const std::string& colorant) {
    const std::string name = lowerTrimmed(colorant);
    for (const Color& color : kColors)
        if (name == color.name) return color.rgb;
    return "none";
}

int markerLevel(const Supply& supply) {
    if (supply.level == -2 || supply.level == -3) return supply.level;
    if (supply.level < 0 || supply.maxCapacity <= 0) return -1;
    const int64_t percent =
        std::min<int64_t>(100, static_cast<int64_t>(supply.level) * 100 / supply.maxCapacity);
    return static_cast<int>(supply.supplyClass == kReceptacleThatIsFilled ? 100 - percent : percent);
}

std::string markerAttributes(const std::vector<Supply>& supplies) {
    if (supplies.empty()) return std::string();
    return "marker-colors=" +
           joined(supplies, [](const Supply& s) { return markerColor(s.colorant); }) +
           " marker-levels=" +
           joined(supplies, [](const Supply& s) { return std::to_string(markerLevel(s)); }) +
           " marker-names=" +
           joined(supplies, [](const Supply& s) { return quotedName(s.description); }) +
           " marker-types=" + joined(supplies, [](const Supply& s) { return markerType(s.type); });
}

}  // namespace PrinterMibStatus
}  // namespace SNMP_Printing
}  // namespace VQ
