/*
 * Translates numbers and bytes read from a printer into CUPS state keywords and one line of marker
 * attributes. Two paths feed the keywords: the error bits go through one table, while supply
 * levels go through a percentage and then a pair of words chosen by the kind of supply. Both yield
 * sets, so a keyword reached twice counts once. The listings of possible keywords are built from
 * the same tables, which lets PrinterStatusMonitor tell a condition that has ended from one nobody
 * asked about. Nothing here changes between calls, so results depend on the arguments alone.
 */
#include "status/PrinterMibStatus.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <map>

#include "foundation/Utf8Text.h"

namespace VQ {
namespace SNMP_Printing {
namespace PrinterMibStatus {
namespace {

// hrPrinterDetectedErrorState bit by bit. overduePreventMaint (14) has no
// printer-state-reasons keyword and is left out.
struct ErrorBit {
    // Counted from the most significant bit of the first byte, so bit 8 is the top bit of the
    // second byte.
    int bit;
    const char* reason;
};
// Bits 1 and 13 share a keyword on purpose of the table's shape: either one sets it, and it goes
// away only when both are clear.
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

// Indexed by the supply type less one, so the order is part of the data: an entry inserted or
// dropped shifts the keyword of every type after it.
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
// Names compared lower-case with '-' and '_' read as spaces.
const Color kColors[] = {
    {"black", "#000000"},        {"white", "#FFFFFF"},         {"red", "#FF0000"},
    {"green", "#00FF00"},        {"blue", "#0000FF"},          {"cyan", "#00FFFF"},
    {"magenta", "#FF00FF"},      {"yellow", "#FFFF00"},        {"orange", "#FFA500"},
    {"gray", "#808080"},         {"grey", "#808080"},          {"light cyan", "#E0FFFF"},
    {"light magenta", "#FF77FF"},{"light gray", "#D3D3D3"},    {"light grey", "#D3D3D3"},
    {"light black", "#606060"},  {"dark gray", "#404040"},     {"dark grey", "#404040"},
    {"photo black", "#000000"},  {"matte black", "#000000"}};

// Supply types by what running low means for them.
enum TypeNumber {
    // These values match the positions in kTypes, counted from 1; toner cartridge is 21 here and
    // the 21st word there.
    kToner = 3, kWasteToner = 4, kInk = 5, kInkCartridge = 6, kInkRibbon = 7, kWasteInk = 8,
    kOpc = 9, kDeveloper = 10, kSolidWax = 12, kRibbonWax = 13, kWasteWax = 14, kFuser = 15,
    kCoronaWire = 16, kCleanerUnit = 18, kFuserCleaningPad = 19, kTransferUnit = 20,
    kTonerCartridge = 21, kWasteWater = 24, kWastePaper = 26};

// The two keywords for one kind of supply; supplyReasons inserts one of them at a time, never both
// for the same supply.
struct LowAndEmpty {
    const char* low;
    const char* empty;
};
const LowAndEmpty kTonerWords{"toner-low-report", "toner-empty-warning"};
const LowAndEmpty kColorantWords{"marker-supply-low-report", "marker-supply-empty-warning"};
const LowAndEmpty kDeveloperWords{"developer-low-report", "developer-empty-warning"};
const LowAndEmpty kOpcWords{"opc-near-eol-report", "opc-life-over-warning"};
const LowAndEmpty kCleanerWords{"cleaner-life-almost-over-report", "cleaner-life-over-warning"};
const LowAndEmpty kWasteWords{"waste-receptacle-almost-full-report", "waste-receptacle-full-warning"};
// Any pair that lowAndEmpty can return must be listed here. PrinterStatusMonitor clears only the
// reasons it gets from supplyLevelReasons, so a pair left out could be reported but would not be
// cleared once the supply is replaced.
const LowAndEmpty* const kAllLowAndEmpty[] = {&kTonerWords, &kColorantWords, &kDeveloperWords, &kOpcWords, &kCleanerWords, &kWasteWords};

// CUPS's thresholds, on the level as the agent reports it: what is left of a
// supply, the room left in a receptacle.
const int kLowPercent = 5;
// Both limits are inclusive and apply to a percentage already rounded down: 11 of 200 is 5 and
// counts as low, 3 of 200 is 1 and counts as empty.
const int kEmptyPercent = 1;

const LowAndEmpty* lowAndEmpty(const Supply& supply) {
    // Asked before the type, because the class can make a receptacle of any type: a toner type
    // with the receptacle class gets the waste words, not the toner ones.
    if (isReceptacle(supply)) return &kWasteWords;
    switch (supply.type) {
    case kToner: case kTonerCartridge: return &kTonerWords;
    case kInk: case kInkCartridge: case kInkRibbon: case kSolidWax: case kRibbonWax: return &kColorantWords;
    case kDeveloper: return &kDeveloperWords;
    case kOpc: case kFuser: case kCoronaWire: case kTransferUnit: return &kOpcWords;
    case kCleanerUnit: case kFuserCleaningPad: return &kCleanerWords;
    // Null means that no keyword fits, as for staples or water; supplyReasons then skips the
    // supply however low it is.
    default: return nullptr;
    }
}

bool isWasteType(int type) {
    return type == kWasteToner || type == kWasteInk || type == kWasteWax || type == kWasteWater ||
           type == kWastePaper;
}

// The level as a percentage of the capacity, as the agent means it (for a
// receptacle the room left), or one of the values -1, -2, -3.
int reportedPercent(const Supply& supply) {
    // The order of these tests matters. The special negative values must leave before any
    // arithmetic, and zero is settled before the capacity is looked at, so an empty supply is
    // known to be empty even when its capacity is not.
    if (supply.level == -2 || supply.level == -3) return supply.level;
    if (supply.level < 0) return -1;
    if (supply.level == 0) return 0;
    // Multiplied in 64 bits, since a large level times 100 can overflow an int. The division
    // rounds down, so 30 of 400 gives 7, and a level above the capacity is held at 100.
    if (supply.maxCapacity > 0)
        return static_cast<int>(std::min<int64_t>(100, static_cast<int64_t>(supply.level) * 100 / supply.maxCapacity));
    // Reached only without a positive capacity; a percent unit with a capacity is still divided by
    // it.
    if (supply.unit == kUnitPercent) return std::min(supply.level, 100);
    return -1;
}

// Brings a colorant name to the form used in kColors, so " Light-Cyan" becomes "light cyan".
// Blanks are trimmed at the ends but not merged inside, and a text of blanks alone gives an empty
// key, which matches no colour.
std::string colorKey(const std::string& text) {
    std::string out;
    for (char c : text) {
        // The cast to unsigned char is required: tolower is undefined for negative values other
        // than EOF, which bytes from 0x80 up would be where char is signed.
        const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        out += lower == '-' || lower == '_' ? ' ' : lower;
    }
    const auto first = out.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    return out.substr(first, out.find_last_not_of(" \t") - first + 1);
}

// The text cut to at most `limit` bytes, between UTF-8 characters.
std::string cutBetweenCharacters(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) return text;
    // Looks at the first byte that would be dropped. While that is a continuation byte, the cut
    // would split a character, so it moves back to the lead byte: with a limit of 63 and a
    // two-byte character at offsets 62 and 63, 62 bytes are kept.
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// IANA MIBenum values of the character sets read as such.
const int kUsAscii = 3;
const int kIsoLatin1 = 4;
const int kUtf8 = 106;
const int kUnicodeAscii = 1002;
const int kUnicodeLatin1 = 1003;

std::string latin1ToUtf8(const std::string& bytes) {
    std::string out;
    for (char c : bytes) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            // Latin-1 codes equal the first 256 Unicode code points, so two bytes suffice: 0xE9
            // becomes 0xC3 0xA9.
            out += static_cast<char>(0xC0 | (byte >> 6));
            out += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

// The four lists grow together; entry n of each describes the same supply.
struct Parts {
    std::string colors, levels, names, types;
};

}  // namespace

std::set<std::string> stateReasons(const std::string& bits) {
    std::set<std::string> reasons;
    for (const ErrorBit& entry : kErrorBits) {
        const std::size_t byte = static_cast<std::size_t>(entry.bit / 8);
        // A string shorter than the table needs is normal, and its absent bits read as clear.
        if (byte >= bits.size()) continue;
        // Bit 13, for example, is in byte 1 under mask 0x04.
        const unsigned mask = 0x80u >> (entry.bit % 8);
        if (static_cast<unsigned char>(bits[byte]) & mask) reasons.insert(entry.reason);
    }
    return reasons;
}

std::set<std::string> supplyReasons(const std::vector<Supply>& supplies) {
    std::set<std::string> reasons;
    for (const Supply& supply : supplies) {
        const LowAndEmpty* words = lowAndEmpty(supply);
        const int level = reportedPercent(supply);
        // For a receptacle the percentage is the room left, so the same comparison serves both
        // kinds: a small number is bad either way. The negative special values are dropped here,
        // before they could pass for empty.
        if (words == nullptr || level < 0 || level > kLowPercent) continue;
        reasons.insert(level <= kEmptyPercent ? words->empty : words->low);
    }
    return reasons;
}

std::set<std::string> errorStateReasons() {
    std::set<std::string> reasons;
    for (const ErrorBit& entry : kErrorBits) reasons.insert(entry.reason);
    return reasons;
}

std::set<std::string> supplyLevelReasons() {
    std::set<std::string> reasons;
    for (const LowAndEmpty* words : kAllLowAndEmpty) {
        reasons.insert(words->low);
        reasons.insert(words->empty);
    }
    return reasons;
}

// Used by PrinterStatusMonitor::assumeShown to take over only reasons that a later round is able
// to clear.
std::set<std::string> knownReasons() {
    std::set<std::string> reasons = errorStateReasons();
    const std::set<std::string> levels = supplyLevelReasons();
    reasons.insert(levels.begin(), levels.end());
    return reasons;
}

ReasonGroup reasonGroup(const std::string& reason) {
    static const std::map<std::string, ReasonGroup> kGroups = {
        {"offline-report", ReasonGroup::offline},
        {"media-low-report", ReasonGroup::mediaLow},
        {"media-empty-warning", ReasonGroup::mediaEmpty},
        {kTonerWords.low, ReasonGroup::markerLow},
        {kColorantWords.low, ReasonGroup::markerLow},
        {kTonerWords.empty, ReasonGroup::markerEmpty},
        {kColorantWords.empty, ReasonGroup::markerEmpty},
        {"media-jam-warning", ReasonGroup::error},
        {"door-open-warning", ReasonGroup::error},
        {"cover-open-warning", ReasonGroup::error},
        {"service-needed-warning", ReasonGroup::error},
        {"input-tray-missing-warning", ReasonGroup::error},
        {"output-tray-missing-warning", ReasonGroup::error},
        {"marker-supply-missing-warning", ReasonGroup::error},
        {"output-area-full-warning", ReasonGroup::error},
    };
    const auto found = kGroups.find(reason);
    // Keywords not listed above, such as those for developer or waste, fall into the group other.
    return found == kGroups.end() ? ReasonGroup::other : found->second;
}

std::string markerType(int type) {
    const int count = static_cast<int>(sizeof kTypes / sizeof kTypes[0]);
    // Zero, negative and too large types are caught before the table is indexed.
    return type >= 1 && type <= count ? kTypes[type - 1] : "unknown";
}

std::string markerColor(const std::string& colorant) {
    const std::string name = colorKey(colorant);
    for (const Color& color : kColors)
        if (name == color.name) return color.rgb;
    return "none";
}

bool isReceptacle(const Supply& supply) {
    if (supply.supplyClass == kReceptacleThatIsFilled) return true;
    // The class wins when it says consumed, even for a waste type; the type decides only for the
    // remaining classes, including none given.
    return supply.supplyClass != kSupplyThatIsConsumed && isWasteType(supply.type);
}

// A receptacle shows how full it is, as CUPS shows it.
int markerLevel(const Supply& supply) {
    const int percent = reportedPercent(supply);
    // Room of 10 shows as 90. The special values must bypass the subtraction, or -2 would turn
    // into 102.
    return percent >= 0 && isReceptacle(supply) ? 100 - percent : percent;
}

std::string quotedName(const std::string& name) {
    // For the scheduler's split of the list.
    std::string listed;
    for (char c : name) {
        // Two layers of escaping, applied in the reverse of the order in which they are undone:
        // A,B becomes A\,B here and 'A\\,B' below. The option parser takes off the quotes and one
        // layer, and the list split then sees an escaped comma.
        if (c == '\\' || c == '\'' || c == '"' || c == ',') listed += '\\';
        listed += c;
    }
    // For cupsParseOptions: inside single quotes only a backslash escapes.
    std::string out = "'";
    for (char c : listed) {
        if (c == '\\' || c == '\'') out += '\\';
        out += c;
    }
    return out + "'";
}

std::string supplyName(const std::string& bytes, int characterSet) {
    std::string text;
    switch (characterSet) {
    case kIsoLatin1:
    case kUnicodeLatin1:
        text = latin1ToUtf8(bytes);
        break;
    case kUsAscii:
    case kUnicodeAscii:
        for (char c : bytes) text += static_cast<unsigned char>(c) < 0x80 ? std::string(1, c) : "\xEF\xBF\xBD";
        break;
    default:  // UTF-8, declared or not; other sets are read alike so only their odd bytes are lost
        text = withInvalidUTF8Replaced(bytes);
        break;
    }
    std::string clean;
    for (char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        // NULs are dropped and not replaced by a space, so padding does not lengthen the name.
        if (byte == 0) continue;
        clean += byte < 0x20 || byte == 0x7F ? ' ' : c;
    }
    // Cut last, because conversion can lengthen the text: a Latin-1 letter grows to two bytes and
    // a replacement character takes three.
    return cutBetweenCharacters(clean, kMaxNameBytes);
}

std::string markerAttributes(const std::vector<Supply>& supplies) {
    if (supplies.empty()) return std::string();
    static const std::size_t kFixed = std::string("marker-colors= marker-levels= marker-names= marker-types=").size();
    Parts parts;
    for (std::size_t i = 0; i < supplies.size(); ++i) {
        const Supply& s = supplies[i];
        // Names from elsewhere than supplyName are cleaned the same way.
        const std::string name = quotedName(supplyName(s.description, kUtf8));
        const std::string comma = i ? "," : "";
        // Tried on a copy, so a supply that does not fit leaves no trace in any of the lists.
        Parts next = parts;
        next.colors += comma + markerColor(s.colorant);
        next.levels += comma + std::to_string(markerLevel(s));
        next.names += comma + name;
        next.types += comma + markerType(s.type);
        // Measured after quoting, since the escapes count towards the line's length too.
        const std::size_t size = kFixed + next.colors.size() + next.levels.size() + next.names.size() + next.types.size();
        // Stops at the first misfit even if a later supply is shorter. That keeps the lists a
        // plain prefix of the supplies.
        if (size > kMaxAttributesBytes) break;
        parts = next;
    }
    // Empty only when not even the first supply fitted, as markerColor gives at least "none" for
    // each one accepted.
    if (parts.colors.empty()) return std::string();
    return "marker-colors=" + parts.colors + " marker-levels=" + parts.levels +
           " marker-names=" + parts.names + " marker-types=" + parts.types;
}

}  // namespace PrinterMibStatus
}  // namespace SNMP_Printing
}  // namespace VQ
