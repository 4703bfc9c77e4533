/*
 * Turns what the printer's trays report into PAPPL's ready-media list, and picks a job's tray from
 * such a list. The order of sources() ties the two together: a tray's entry goes at the index of
 * its keyword, so a change to that order moves the entries too. fromTrays() builds the list with
 * fill(), same() compares two lists, and jobSource() searches one by size.
 */
#include "app/ReadyMedia.h"

#include <cups/cups.h>

#include <cstring>

#include "pcl/PclMedia.h"

using VQ::SNMP_Printing::InputTray;

namespace ReadyMedia {

const std::vector<const char*>& sources() {
    static const std::vector<const char*> kSources = {"auto", "tray-1", "tray-2", "tray-3", "tray-4", "manual"};
    return kSources;
}

const std::vector<const char*>& types() {
    static const std::vector<const char*> kTypes = {"stationery", "transparency", "labels", "envelope", "cardstock"};
    return kTypes;
}

void fill(pappl_media_col_t& media, const char* sizeName, const char* source, const char* type) {
    media = pappl_media_col_t{};
    papplCopyString(media.size_name, sizeName, sizeof media.size_name);
    // A size name libcups cannot place leaves width and length at 0, from the clearing above.
    if (pwg_media_t* size = pwgMediaForPWG(sizeName)) {
        media.size_width = size->width;
        media.size_length = size->length;
    }
    media.left_margin = media.right_margin = kSideMarginHundredthsMm;
    media.top_margin = media.bottom_margin = kMarginHundredthsMm;
    papplCopyString(media.source, source, sizeof media.source);
    papplCopyString(media.type, type, sizeof media.type);
}

namespace {

int sourceIndex(const std::string& source) {
    const std::vector<const char*>& known = sources();
    for (std::size_t i = 0; i < known.size(); ++i)
        if (source == known[i]) return static_cast<int>(i);
    return -1;
}

const char* typeFor(const std::string& mediaType) {
    for (const char* type : types())
        if (mediaType == type) return type;
    return types().front();
}

}  // namespace

int fromTrays(const std::vector<InputTray>& trays, pappl_media_col_t (&ready)[PAPPL_MAX_SOURCE]) {
    for (pappl_media_col_t& entry : ready) entry = pappl_media_col_t{};
    bool any = false;
    for (const InputTray& tray : trays) {
        if (tray.paper == InputTray::Paper::empty || tray.mediaSize.empty()) continue;
        if (!VQ::SNMP_Printing::pclPageSizeFor(tray.mediaSize, tray.width, tray.length)) continue;
        // A tray PCL cannot name (a fifth cassette) is the printer's to pick from "auto" alone.
        const int at = sourceIndex(tray.source);
        // Index 0 is "auto" and -1 an unknown source; neither is a tray of its own. When two trays
        // name the same source, the first keeps the place.
        if (at <= 0 || ready[at].size_name[0]) continue;
        fill(ready[at], tray.mediaSize.c_str(), tray.source.c_str(), typeFor(tray.mediaType));
        any = true;
    }
    // The full length is returned, gaps included, because entries sit at their source's index:
    // tray-2 alone fills index 2 and still gives 6.
    if (any) return static_cast<int>(sources().size());
    int count = 0;
    for (const std::string& size : VQ::SNMP_Printing::fallbackMediaSizes()) {
        if (count >= PAPPL_MAX_SOURCE) break;
        fill(ready[count++], size.c_str(), "auto", types().front());
    }
    return count;
}

bool same(const pappl_media_col_t (&a)[PAPPL_MAX_SOURCE], const pappl_media_col_t (&b)[PAPPL_MAX_SOURCE]) {
    for (int i = 0; i < PAPPL_MAX_SOURCE; ++i) {
        if (std::strcmp(a[i].size_name, b[i].size_name) != 0) return false;
        // Both sizes are empty here, so the entries hold nothing and their other fields do not
        // count.
        if (!a[i].size_name[0]) continue;
        if (std::strcmp(a[i].source, b[i].source) != 0 || std::strcmp(a[i].type, b[i].type) != 0) return false;
    }
    return true;
}

std::string jobSource(const char* requestedSource, bool sizeRequested, const char* size,
                      const pappl_media_col_t (&ready)[PAPPL_MAX_SOURCE], const char* defaultSource) {
    if (requestedSource && *requestedSource) return requestedSource;
    if (!sizeRequested) return defaultSource && *defaultSource ? defaultSource : "auto";
    // The lowest index wins when several trays hold the size: with it in tray-1 and tray-3, the
    // job takes tray-1.
    for (const pappl_media_col_t& entry : ready)
        if (size && entry.size_name[0] && std::strcmp(entry.size_name, size) == 0 && entry.source[0])
            return entry.source;
    return "auto";
}

}  // namespace ReadyMedia
