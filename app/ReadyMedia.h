#ifndef VQIP_READY_MEDIA_H
#define VQIP_READY_MEDIA_H

#include <pappl/pappl.h>

#include <string>
#include <vector>

#include "status/PrinterInputTable.h"

// What the printer's trays hold, the way PAPPL keeps it: media_ready[i] is
// what the driver's media-source i holds (PAPPL pairs them by index for
// printer-input-tray, its web pages and its own choice of tray), and each
// entry also names its tray, media type and margins for media-col-ready.
namespace ReadyMedia {

// PCL prints raster only inside its logical page, 1/4 inch inside the
// sheet's left and right edges (a little less on metric sheets): the
// margins there say so, so nothing a client places is left out. Top and
// bottom the printer's own 1/6 inch.
inline constexpr int kSideMarginHundredthsMm = 635;
inline constexpr int kMarginHundredthsMm = 423;

// The media-source keywords the driver offers, in PAPPL's order: the trays
// PCL has a command for (pcl/PclMedia.h).
const std::vector<const char*>& sources();
// The media types a tray may say it holds; any other is plain paper, the first.
const std::vector<const char*>& types();

// A media entry for a PWG size name, with the margins every size has here.
void fill(pappl_media_col_t& media, const char* sizeName, const char* source, const char* type);

// The ready media for the trays: each tray with paper (or that may have
// it), a size PCL prints and a source the driver offers, at that source's
// place; when no tray gives one, the fallback sizes (A4, Letter, Legal, A5,
// Executive) in a row, each from "auto". The number of entries to hand to
// papplPrinterSetReadyMedia.
int fromTrays(const std::vector<VQ::SNMP_Printing::InputTray>& trays, pappl_media_col_t (&ready)[PAPPL_MAX_SOURCE]);

// Whether two ready lists say the same: size, tray and type of each entry.
bool same(const pappl_media_col_t (&a)[PAPPL_MAX_SOURCE], const pappl_media_col_t (&b)[PAPPL_MAX_SOURCE]);

// The tray a job's sheets come from. `requestedSource`: the media-source
// the client sent (null when none); `sizeRequested`: whether the client
// asked for a size (media, or media-col without a source); `size`: the
// job's size; `defaultSource`: the printer's default media's tray. A size
// asked for without a tray comes from the tray that holds it, else "auto"
// (the printer picks); a job that asks nothing takes the default's tray.
std::string jobSource(const char* requestedSource, bool sizeRequested, const char* size,
                      const pappl_media_col_t (&ready)[PAPPL_MAX_SOURCE], const char* defaultSource);

}  // namespace ReadyMedia

#endif
