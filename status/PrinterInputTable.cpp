/*
 * Reads a printer's input trays over SNMP and gives each a source name, a paper size by PWG name
 * and a loaded or empty state. MibTableWalk supplies the rows, and their cells pass through
 * wholeNumber or text, so a missing or malformed cell becomes a default instead of failing the
 * read. The size comes from the declared dimensions first and the media name second, both looked
 * up through libcups. readyMediaSizes then reduces the trays to their distinct sizes.
 */
#include "status/PrinterInputTable.h"

#include <cups/cups.h>
#include <cups/pwg.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "status/MibTableWalk.h"
#include "status/PrinterMibStatus.h"

namespace VQ {
namespace SNMP_Printing {
namespace {

const char kInputEntry[] = "1.3.6.1.2.1.43.8.2.1";
// prtInputEntry's columns, prtInputType leading: every row has a type.
enum Column {
    kType = 2, kDimUnit = 3, kFeedDeclared = 4, kCrossFeedDeclared = 5, kMaxCapacity = 9,
    kCurrentLevel = 10, kMediaName = 12, kName = 13, kDescription = 18, kMediaType = 21
};
// This order is the order of cells in a row, and the first entry leads the walk. A column that
// read() asks for must be listed here, or its look-up would point past the row's end.
const std::vector<int> kColumns = {kType,        kDimUnit,      kFeedDeclared, kCrossFeedDeclared, kMaxCapacity,
                                   kCurrentLevel, kMediaName,   kName,         kDescription,       kMediaType};
const int kSheetFeedManual = 5;

// Paper from 1 cm to 10 m a side, in hundredths of millimetres.
const long kSmallestSide = 1000;
const long kLargestSide = 1000000;

// Takes a value only when the whole text is a number that fits an int, so callers can cast the
// result. Empty text is refused first because strtol would read it as 0, and errno is cleared
// because strtol sets it on overflow but does not reset it.
std::optional<long> wholeNumber(const std::optional<SnmpVariable>& variable) {
    if (!variable || !variable->exists || variable->octetString || variable->value.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(variable->value.c_str(), &end, 10);
    if (*end != '\0' || errno != 0 || value < INT_MIN || value > INT_MAX) return std::nullopt;
    return value;
}

std::string text(const std::optional<SnmpVariable>& variable) {
    if (!variable || !variable->exists || !variable->octetString) return std::string();
    // Cleaned as the supplies' names are: valid UTF-8, no control characters, short.
    std::string clean = PrinterMibStatus::supplyName(variable->value, 0);
    const std::size_t first = clean.find_first_not_of(' ');
    // A value of spaces alone counts as no text, which lets the name fallbacks in read() take
    // over.
    if (first == std::string::npos) return std::string();
    return clean.substr(first, clean.find_last_not_of(' ') - first + 1);
}

bool plausible(long side) { return side >= kSmallestSide && side <= kLargestSide; }

// The PWG name of a libcups size entry, when its size is one paper can be.
std::string nameOf(const pwg_media_t* media, int* width, int* length) {
    if (media == nullptr || media->pwg == nullptr || !plausible(media->width) || !plausible(media->length))
        return std::string();
    // Width is the shorter side whichever way round the entry lies: 29700 by 21000 gives width
    // 21000 and length 29700.
    if (width) *width = std::min(media->width, media->length);
    if (length) *length = std::max(media->width, media->length);
    return media->pwg;
}

std::string lowered(const std::string& text) {
    std::string out = text;
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Tries the name as given, then in lower case, then capitalised, so "LETTER" is also looked up as
// "letter" and "Letter". The first plausible size wins, and `width` and `length` are written only
// then.
std::string sizeForName(const std::string& name, int* width, int* length) {
    const std::string lower = lowered(name);
    std::string capital = lower;
    if (!capital.empty()) capital[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(capital[0])));
    for (const std::string& candidate : {name, lower, capital}) {
        for (const pwg_media_t* media : {pwgMediaForPWG(candidate.c_str()), pwgMediaForLegacy(candidate.c_str()),
                                         pwgMediaForPPD(candidate.c_str())}) {
            const std::string found = nameOf(media, width, length);
            if (!found.empty()) return found;
        }
    }
    // IPP's older names may carry a colour: "na-letter-white".
    const std::size_t dash = lower.rfind('-');
    // Tried only after the whole name has failed, since the last dash may belong to the size
    // itself, as in "iso-a4".
    if (dash != std::string::npos && dash > 0) return nameOf(pwgMediaForLegacy(lower.substr(0, dash).c_str()), width, length);
    return std::string();
}

}  // namespace

std::string pwgMediaSize(int unit, long feed, long crossFeed, int* width, int* length) {
    long a, b;
    // The Printer MIB uses negative dimensions for "other" and "unknown". The upper limit keeps
    // the multiplication by 254 within a long.
    if (feed <= 0 || crossFeed <= 0 || feed > LONG_MAX / 254 || crossFeed > LONG_MAX / 254) return std::string();
    // Both branches give hundredths of millimetres, rounded to the nearest. For 11 inches, 110000
    // * 254 + 500 is 27940500, and dividing by 1000 gives 27940, or 279.4 mm.
    if (unit == kTenThousandthsOfInches) {
        a = (feed * 254 + 500) / 1000;
        b = (crossFeed * 254 + 500) / 1000;
    } else if (unit == kMicrometers) {
        // A side of 210000 micrometres becomes 21000.
        a = (feed + 5) / 10;
        b = (crossFeed + 5) / 10;
    } else {
        return std::string();
    }
    // This range also makes the casts to int below fit.
    if (!plausible(a) || !plausible(b)) return std::string();
    const int shorter = static_cast<int>(std::min(a, b));
    const int longer = static_cast<int>(std::max(a, b));
    // The shorter side goes in as the width, so A4 finds the same entry whether its long or its
    // short edge is fed first.
    const std::string name = nameOf(pwgMediaForSize(shorter, longer), nullptr, nullptr);
    // The sides handed back are the converted ones, not those of the libcups entry. Without a name
    // they stay untouched.
    if (!name.empty()) {
        if (width) *width = shorter;
        if (length) *length = longer;
    }
    return name;
}

std::string pwgMediaForName(const std::string& name) { return sizeForName(name, nullptr, nullptr); }

const std::vector<std::string>& fallbackMediaSizes() {
    static const std::vector<std::string> kSizes = {"iso_a4_210x297mm", "na_letter_8.5x11in", "na_legal_8.5x14in",
                                                    "iso_a5_148x210mm", "na_executive_7.25x10.5in"};
    return kSizes;
}

std::vector<std::string> readyMediaSizes(const std::vector<InputTray>& trays) {
    std::vector<std::string> sizes;
    for (const InputTray& tray : trays) {
        // Only a tray read as empty is left out for its level; one whose level is unknown still
        // counts.
        if (tray.mediaSize.empty() || tray.paper == InputTray::Paper::empty) continue;
        if (std::find(sizes.begin(), sizes.end(), tray.mediaSize) == sizes.end()) sizes.push_back(tray.mediaSize);
    }
    // The fallback also covers a printer with no trays, so the result is not empty.
    return sizes.empty() ? fallbackMediaSizes() : sizes;
}

PrinterInputTable::PrinterInputTable(SnmpSupport& snmp, const std::string& host, int32_t port)
    : snmp_(snmp), host_(host), port_(port) {}

std::optional<std::vector<InputTray>> PrinterInputTable::read() {
    MibTableWalk walk(snmp_, host_, port_);
    const std::optional<std::vector<MibTableWalk::Row>> rows = walk.rows(kInputEntry, kColumns, kMaxTrays);
    if (!rows) return std::nullopt;
    auto at = [](Column column) {
        return static_cast<std::size_t>(std::find(kColumns.begin(), kColumns.end(), column) - kColumns.begin());
    };
    std::vector<InputTray> trays;
    // Counts only the trays that are not manual: types 5, 3 and 4 become "manual", "tray-1" and
    // "tray-2".
    int numbered = 0;
    for (const MibTableWalk::Row& row : *rows) {
        InputTray tray;
        tray.index = row.index;
        // A missing type becomes 2, which is not the manual type, so the tray gets a number.
        tray.type = static_cast<int>(wholeNumber(row.columns[at(kType)]).value_or(2));
        tray.description = text(row.columns[at(kDescription)]);
        tray.name = text(row.columns[at(kName)]);
        if (tray.name.empty()) tray.name = tray.description;
        tray.source = tray.type == kSheetFeedManual ? "manual" : "tray-" + std::to_string(++numbered);
        // Counts all trays, manual ones too, so an unnamed tray after a manual one is "Tray 2"
        // while its source is "tray-1".
        if (tray.name.empty()) tray.name = "Tray " + std::to_string(trays.size() + 1);
        tray.mediaName = text(row.columns[at(kMediaName)]);
        tray.mediaType = text(row.columns[at(kMediaType)]);
        const auto unit = wholeNumber(row.columns[at(kDimUnit)]);
        const auto feed = wholeNumber(row.columns[at(kFeedDeclared)]);
        const auto crossFeed = wholeNumber(row.columns[at(kCrossFeedDeclared)]);
        if (unit && feed && crossFeed)
            tray.mediaSize = pwgMediaSize(static_cast<int>(*unit), *feed, *crossFeed, &tray.width, &tray.length);
        // Reached with a size still empty when a dimension is missing, is in another unit or
        // matches no paper.
        if (tray.mediaSize.empty() && !tray.mediaName.empty())
            tray.mediaSize = sizeForName(tray.mediaName, &tray.width, &tray.length);
        tray.currentLevel = static_cast<int>(wholeNumber(row.columns[at(kCurrentLevel)]).value_or(-2));
        tray.maxCapacity = static_cast<int>(wholeNumber(row.columns[at(kMaxCapacity)]).value_or(-2));
        // In the Printer MIB, -3 means that at least one unit remains, without saying how many.
        // The codes -1 and -2 tell nothing about the paper, so `paper` keeps its initial value.
        if (tray.currentLevel == 0) tray.paper = InputTray::Paper::empty;
        else if (tray.currentLevel > 0 || tray.currentLevel == -3) tray.paper = InputTray::Paper::loaded;
        trays.push_back(tray);
    }
    return trays;
}

}  // namespace SNMP_Printing
}  // namespace VQ
