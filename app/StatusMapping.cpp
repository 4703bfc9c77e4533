/*
 * Translates the status library's view of a printer into PAPPL's types: state reasons into a bit
 * mask, and marker supplies into PAPPL's supply array. Both work through fixed lookup tables keyed
 * by keyword, after the input has been brought to the form the keys have: the severity suffix cut
 * from a reason, a colorant's name put in lower case. What the tables do not know still gets a
 * general value, so a reason or supply is not lost for lack of an entry. Nothing is kept between
 * calls but the tables, which are not changed once built.
 */
#include "app/StatusMapping.h"

#include <cctype>
#include <cstring>
#include <map>

#include "status/PrinterMibStatus.h"

namespace PrinterMibStatus = VQ::SNMP_Printing::PrinterMibStatus;

namespace {

// The keyword without its severity suffix: what PAPPL's bits are named by.
std::string bareKeyword(const std::string& reason) {
    // At most one suffix is cut: "media-low-warning" becomes "media-low". The length test asks for
    // more than the suffix alone, so the result is empty only if the reason was.
    for (const char* suffix : {"-report", "-warning", "-error"}) {
        const std::size_t length = std::strlen(suffix);
        if (reason.size() > length && reason.compare(reason.size() - length, length, suffix) == 0)
            return reason.substr(0, reason.size() - length);
    }
    return reason;
}

// Returned by reference to a single map, which lets reasonBits() compare an iterator from one call
// with end() from another. Keys stand without a severity suffix, as bareKeyword() leaves them; a
// key that ended in one would never be found.
const std::map<std::string, pappl_preason_t>& reasonTable() {
    static const std::map<std::string, pappl_preason_t> table = {
        {"cover-open", PAPPL_PREASON_COVER_OPEN},
        // PAPPL 1.3.1 never lists door-open (its list stops at toner-low) and
        // leaves printer-state-reasons out when that is the only bit: an open
        // door is shown as the open cover it is too.
        {"door-open", PAPPL_PREASON_DOOR_OPEN | PAPPL_PREASON_COVER_OPEN},
        {"input-tray-missing", PAPPL_PREASON_INPUT_TRAY_MISSING},
        {"marker-supply-empty", PAPPL_PREASON_MARKER_SUPPLY_EMPTY},
        {"marker-supply-low", PAPPL_PREASON_MARKER_SUPPLY_LOW},
        {"waste-receptacle-almost-full", PAPPL_PREASON_MARKER_WASTE_ALMOST_FULL},
        {"waste-receptacle-full", PAPPL_PREASON_MARKER_WASTE_FULL},
        {"media-empty", PAPPL_PREASON_MEDIA_EMPTY},
        {"media-jam", PAPPL_PREASON_MEDIA_JAM},
        {"media-low", PAPPL_PREASON_MEDIA_LOW},
        {"media-needed", PAPPL_PREASON_MEDIA_NEEDED},
        {"offline", PAPPL_PREASON_OFFLINE},
        {"toner-empty", PAPPL_PREASON_TONER_EMPTY},
        {"toner-low", PAPPL_PREASON_TONER_LOW},
    };
    return table;
}

pappl_supply_type_t supplyType(int mibType) {
    static const std::map<std::string, pappl_supply_type_t> table = {
        {"toner", PAPPL_SUPPLY_TYPE_TONER},
        {"toner-cartridge", PAPPL_SUPPLY_TYPE_TONER_CARTRIDGE},
        {"waste-toner", PAPPL_SUPPLY_TYPE_WASTE_TONER},
        {"ink", PAPPL_SUPPLY_TYPE_INK},
        {"ink-cartridge", PAPPL_SUPPLY_TYPE_INK_CARTRIDGE},
        {"ink-ribbon", PAPPL_SUPPLY_TYPE_INK_RIBBON},
        {"waste-ink", PAPPL_SUPPLY_TYPE_WASTE_INK},
        {"opc", PAPPL_SUPPLY_TYPE_OPC},
        {"developer", PAPPL_SUPPLY_TYPE_DEVELOPER},
        {"fuser-oil", PAPPL_SUPPLY_TYPE_FUSER_OIL},
        {"solid-wax", PAPPL_SUPPLY_TYPE_SOLID_WAX},
        {"ribbon-wax", PAPPL_SUPPLY_TYPE_RIBBON_WAX},
        {"waste-wax", PAPPL_SUPPLY_TYPE_WASTE_WAX},
        {"fuser", PAPPL_SUPPLY_TYPE_FUSER},
        {"corona-wire", PAPPL_SUPPLY_TYPE_CORONA_WIRE},
        {"fuser-oil-wick", PAPPL_SUPPLY_TYPE_FUSER_OIL_WICK},
        {"cleaner-unit", PAPPL_SUPPLY_TYPE_CLEANER_UNIT},
        {"fuser-cleaning-pad", PAPPL_SUPPLY_TYPE_FUSER_CLEANING_PAD},
        {"transfer-unit", PAPPL_SUPPLY_TYPE_TRANSFER_UNIT},
        {"fuser-oiler", PAPPL_SUPPLY_TYPE_FUSER_OILER},
        {"water", PAPPL_SUPPLY_TYPE_WATER},
        {"waste-water", PAPPL_SUPPLY_TYPE_WASTE_WATER},
        {"glue-water-additive", PAPPL_SUPPLY_TYPE_GLUE_WATER_ADDITIVE},
        {"waste-paper", PAPPL_SUPPLY_TYPE_WASTE_PAPER},
        {"binding-supply", PAPPL_SUPPLY_TYPE_BINDING_SUPPLY},
        {"banding-supply", PAPPL_SUPPLY_TYPE_BANDING_SUPPLY},
        {"stitching-wire", PAPPL_SUPPLY_TYPE_STITCHING_WIRE},
        {"shrink-wrap", PAPPL_SUPPLY_TYPE_SHRINK_WRAP},
        {"paper-wrap", PAPPL_SUPPLY_TYPE_PAPER_WRAP},
        {"staples", PAPPL_SUPPLY_TYPE_STAPLES},
        {"inserts", PAPPL_SUPPLY_TYPE_INSERTS},
        {"covers", PAPPL_SUPPLY_TYPE_COVERS},
        {"other", PAPPL_SUPPLY_TYPE_OTHER},
    };
    // Goes from number to type by way of the library's keyword, so the MIB's numbers need not be
    // repeated here. A keyword missing from the table gives UNKNOWN, which is distinct from OTHER,
    // the answer for the keyword "other".
    const auto found = table.find(PrinterMibStatus::markerType(mibType));
    return found == table.end() ? PAPPL_SUPPLY_TYPE_UNKNOWN : found->second;
}

// PAPPL's colours by the colorant's name, compared as the status library
// compares them: lower case, '-' and '_' read as spaces.
pappl_supply_color_t supplyColor(const std::string& colorant) {
    // "Light-Cyan" and "light_cyan" both become "light cyan". Keys in the table below must
    // therefore be in lower case with spaces, or they can never match. The cast keeps tolower()
    // defined for bytes above 0x7f.
    std::string name;
    for (char c : colorant) name += (c == '-' || c == '_') ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const std::map<std::string, pappl_supply_color_t> table = {
        {"black", PAPPL_SUPPLY_COLOR_BLACK},
        {"photo black", PAPPL_SUPPLY_COLOR_BLACK},
        {"matte black", PAPPL_SUPPLY_COLOR_BLACK},
        {"cyan", PAPPL_SUPPLY_COLOR_CYAN},
        {"light cyan", PAPPL_SUPPLY_COLOR_LIGHT_CYAN},
        {"magenta", PAPPL_SUPPLY_COLOR_MAGENTA},
        {"light magenta", PAPPL_SUPPLY_COLOR_LIGHT_MAGENTA},
        {"yellow", PAPPL_SUPPLY_COLOR_YELLOW},
        {"gray", PAPPL_SUPPLY_COLOR_GRAY},
        {"grey", PAPPL_SUPPLY_COLOR_GRAY},
        {"light gray", PAPPL_SUPPLY_COLOR_LIGHT_GRAY},
        {"light grey", PAPPL_SUPPLY_COLOR_LIGHT_GRAY},
        {"green", PAPPL_SUPPLY_COLOR_GREEN},
        {"orange", PAPPL_SUPPLY_COLOR_ORANGE},
        {"violet", PAPPL_SUPPLY_COLOR_VIOLET},
        {"multi color", PAPPL_SUPPLY_COLOR_MULTIPLE},
        {"multicolor", PAPPL_SUPPLY_COLOR_MULTIPLE},
    };
    // Only whole names match: "photo black" is found because it has its own entry, not because it
    // contains "black". An empty or unlisted name gives NO_COLOR.
    const auto found = table.find(name);
    return found == table.end() ? PAPPL_SUPPLY_COLOR_NO_COLOR : found->second;
}

}  // namespace

namespace StatusMapping {

// Several reasons can end in the same bit: "toner-low-report" and "toner-low-warning" both set
// TONER_LOW, as the mask has no place for severity. An empty set gives PAPPL_PREASON_NONE.
pappl_preason_t reasonBits(const std::set<std::string>& reasons, std::set<std::string>& unmapped) {
    pappl_preason_t bits = PAPPL_PREASON_NONE;
    for (const std::string& reason : reasons) {
        const auto found = reasonTable().find(bareKeyword(reason));
        if (found != reasonTable().end()) {
            bits |= found->second;
        } else {
            // OTHER tells clients that something is the matter, while `unmapped` tells the caller
            // what. The reason goes in with its suffix, as the printer's status gave it, and the
            // set is added to, not cleared first.
            bits |= PAPPL_PREASON_OTHER;
            unmapped.insert(reason);
        }
    }
    return bits;
}

// `to` must have room for `most` entries. The return value says how many were filled, in the order
// of `from`; entries after them are left as they were.
int supplies(const std::vector<PrinterMibStatus::Supply>& from, pappl_supply_t* to, int most) {
    int count = 0;
    for (const PrinterMibStatus::Supply& supply : from) {
        // Tested before the slot is taken, so supplies beyond `most` are dropped and a `most` of 0
        // writes nothing.
        if (count >= most) break;
        pappl_supply_t& entry = to[count++];
        // The caller's array may hold an earlier reading; the reset clears any member that is not
        // set below.
        entry = pappl_supply_t{};
        // A description longer than PAPPL's fixed array is cut to fit, with its terminating null
        // kept.
        papplCopyString(entry.description, supply.description.c_str(), sizeof entry.description);
        entry.color = supplyColor(supply.colorant);
        entry.type = supplyType(supply.type);
        // A receptacle fills up instead of being used up, so a waste toner box is reported as not
        // consumed.
        entry.is_consumed = !PrinterMibStatus::isReceptacle(supply);
        // A level of 40 passes through and 0 stays 0, a truly empty supply; only negative codes
        // are folded together.
        const int level = PrinterMibStatus::markerLevel(supply);
        // PAPPL knows one unknown level; "some remaining" (-3) is unknown too.
        entry.level = level < 0 ? -1 : level;
    }
    return count;
}

}  // namespace StatusMapping
