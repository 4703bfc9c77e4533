#ifndef VQ_PCL_MEDIA_H
#define VQ_PCL_MEDIA_H

#include <optional>
#include <string>

namespace VQ {
namespace SNMP_Printing {

// A sheet size that PCL names with a page size code (ESC & l # A).
struct PclPageSize {
    int code;
    const char* pwgName;      // the IPP media name, "iso_a4_210x297mm"
    int widthHundredthsMm;    // the sheet's short edge
    int lengthHundredthsMm;   // its long edge
    bool metric;              // PCL insets a metric sheet's logical page a little less

    // How far PCL's logical page, where raster prints, lies inside the sheet
    // on its left and right, in dots at `dpi`: 1/4 inch upright and 1/5 inch
    // turned on the inch sizes, 71 and 59 dots at 300 dpi on the metric ones.
    // Top and bottom it reaches the sheet's edges.
    unsigned logicalInset(bool landscape, int dpi) const;
};

// The PCL page size for a media: by its IPP (PWG) name when that is one PCL
// knows, else by its dimensions in hundredths of a millimetre (either way
// round, within 1 mm). Nothing for a size PCL has no code for: PCL's custom
// size is not offered, so the caller lists only sizes this finds.
//     pclPageSizeFor("", 21000, 29700)->code == 26  // A4
std::optional<PclPageSize> pclPageSizeFor(const std::string& pwgName, int widthHundredthsMm = 0,
                                          int lengthHundredthsMm = 0);

// Where the sheet comes from (ESC & l # H), with PCL's own numbers.
enum class PclMediaSource : int {
    Auto = 7,            // the printer picks the tray that holds the size
    Main = 1,            // tray 2 on most printers
    Manual = 2,          // manual feed, the printer waits for a sheet
    ManualEnvelope = 3,
    Alternate = 4,       // the lower tray, tray 3
    LargeCapacity = 5,   // tray 4
    Envelope = 6,        // the envelope feeder
    MultiPurpose = 8,    // tray 1, the by-pass tray
};

// The source for an IPP media-source keyword ("auto", "main", "manual",
// "tray-1" ... "tray-4", "by-pass-tray", "alternate", "bottom",
// "large-capacity", "envelope"); nothing for any other text.
std::optional<PclMediaSource> pclMediaSourceFor(const std::string& ippKeyword);

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
