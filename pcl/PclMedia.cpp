/*
 * Finds the PCL numbers for a sheet and for a paper source by scanning small constant tables. A
 * size is looked up by name first and by its two edges after that, and a lookup that matches no
 * entry gives an empty optional instead of a default. The size found is a copy of its table entry,
 * which also works out how far the logical page is inset.
 */
#include "pcl/PclMedia.h"

#include <cstdlib>
#include <strings.h>

namespace VQ {
namespace SNMP_Printing {
namespace {

// No two entries come within 2 mm of each other on both edges, so dimensions match one size at
// most. With a closer pair, the table's order would decide.
const PclPageSize kPageSizes[] = {
    {2, "na_letter_8.5x11in", 21590, 27940, false},
    {3, "na_legal_8.5x14in", 21590, 35560, false},
    {1, "na_executive_7.25x10.5in", 18415, 26670, false},
    {6, "na_ledger_11x17in", 27940, 43180, false},
    {26, "iso_a4_210x297mm", 21000, 29700, true},
    {25, "iso_a5_148x210mm", 14800, 21000, true},
    {27, "iso_a3_297x420mm", 29700, 42000, true},
    {45, "jis_b5_182x257mm", 18200, 25700, true},
    {46, "jis_b4_257x364mm", 25700, 36400, true},
    {71, "jpn_hagaki_100x148mm", 10000, 14800, true},
    {72, "jpn_oufuku_148x200mm", 14800, 20000, true},
    {80, "na_monarch_3.875x7.5in", 9843, 19050, false},
    {81, "na_number-10_4.125x9.5in", 10478, 24130, false},
    {90, "iso_dl_110x220mm", 11000, 22000, true},
    {91, "iso_c5_162x229mm", 16200, 22900, true},
    {100, "iso_b5_176x250mm", 17600, 25000, true},
};

// Media sizes arrive rounded from points or inches.
constexpr int kToleranceHundredthsMm = 100;

bool near(int a, int b) { return std::abs(a - b) <= kToleranceHundredthsMm; }

}  // namespace

// Multiplied before the division to keep the fraction: A4 upright at 600 dpi gives 71 * 600 / 300
// = 142 dots.
unsigned PclPageSize::logicalInset(bool landscape, int dpi) const {
    const unsigned at300 = metric ? (landscape ? 59 : 71) : (landscape ? 60 : 75);
    return at300 * static_cast<unsigned>(dpi) / 300;
}

std::optional<PclPageSize> pclPageSizeFor(const std::string& pwgName, int widthHundredthsMm,
                                          int lengthHundredthsMm) {
    // The whole table is searched by name before any dimension is compared, so a known name wins
    // even over contradicting dimensions.
    for (const PclPageSize& size : kPageSizes) {
        if (!pwgName.empty() && strcasecmp(pwgName.c_str(), size.pwgName) == 0) return size;
    }
    for (const PclPageSize& size : kPageSizes) {
        const bool upright = near(widthHundredthsMm, size.widthHundredthsMm) &&
                             near(lengthHundredthsMm, size.lengthHundredthsMm);
        // 29700 x 21000 finds A4 here, but the entry still has the short edge as its width; the
        // caller applies the orientation.
        const bool turned = near(widthHundredthsMm, size.lengthHundredthsMm) &&
                            near(lengthHundredthsMm, size.widthHundredthsMm);
        if (upright || turned) return size;
    }
    return std::nullopt;
}

std::optional<PclMediaSource> pclMediaSourceFor(const std::string& ippKeyword) {
    static const struct {
        const char* keyword;
        PclMediaSource source;
    } kSources[] = {
        {"auto", PclMediaSource::Auto},
        {"main", PclMediaSource::Main},
        {"tray-2", PclMediaSource::Main},
        {"manual", PclMediaSource::Manual},
        {"envelope", PclMediaSource::Envelope},
        {"alternate", PclMediaSource::Alternate},
        {"bottom", PclMediaSource::Alternate},
        {"tray-3", PclMediaSource::Alternate},
        {"large-capacity", PclMediaSource::LargeCapacity},
        {"tray-4", PclMediaSource::LargeCapacity},
        {"by-pass-tray", PclMediaSource::MultiPurpose},
        {"tray-1", PclMediaSource::MultiPurpose},
    };
    // Unlike the media names, keywords must match in case too.
    for (const auto& entry : kSources) {
        if (ippKeyword == entry.keyword) return entry.source;
    }
    return std::nullopt;
}

}  // namespace SNMP_Printing
}  // namespace VQ
