#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/ReadyMedia.h"

using VQ::SNMP_Printing::InputTray;

namespace {

InputTray tray(const std::string& source, const std::string& size, InputTray::Paper paper = InputTray::Paper::loaded,
               const std::string& type = "stationery") {
    InputTray t;
    t.source = source;
    t.mediaSize = size;
    t.paper = paper;
    t.mediaType = type;
    return t;
}

int placeOf(const char* source) {
    const std::vector<const char*>& sources = ReadyMedia::sources();
    for (std::size_t i = 0; i < sources.size(); ++i)
        if (std::strcmp(sources[i], source) == 0) return static_cast<int>(i);
    return -1;
}

// "size@source/type" for each entry, "-" for an empty one, up to `count`.
std::vector<std::string> described(const pappl_media_col_t (&ready)[PAPPL_MAX_SOURCE], int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i)
        out.push_back(ready[i].size_name[0] ? std::string(ready[i].size_name) + "@" + ready[i].source + "/" +
                                                  ready[i].type
                                            : "-");
    return out;
}

}  // namespace

// PAPPL pairs media_ready[i] with media-source i (printer-input-tray, its
// web page, its own choice of tray): each tray's media sits at its source.
TEST(ReadyMedia, EachTrayAtItsSourcesPlaceWithItsTypeAndMargins) {
    pappl_media_col_t ready[PAPPL_MAX_SOURCE];
    const int count = ReadyMedia::fromTrays(
        {tray("tray-2", "iso_a4_210x297mm"), tray("tray-1", "na_letter_8.5x11in", InputTray::Paper::unknown),
         tray("manual", "na_legal_8.5x14in", InputTray::Paper::loaded, "transparency"),
         tray("tray-3", "iso_a5_148x210mm", InputTray::Paper::empty),  // empty: not ready
         tray("tray-4", "custom_100x100mm"),                            // no PCL size
         tray("tray-5", "iso_a4_210x297mm")},                           // no PCL tray
        ready);
    ASSERT_EQ(count, static_cast<int>(ReadyMedia::sources().size()));
    std::vector<std::string> expected(ReadyMedia::sources().size(), "-");
    expected[static_cast<std::size_t>(placeOf("tray-2"))] = "iso_a4_210x297mm@tray-2/stationery";
    expected[static_cast<std::size_t>(placeOf("tray-1"))] = "na_letter_8.5x11in@tray-1/stationery";
    expected[static_cast<std::size_t>(placeOf("manual"))] = "na_legal_8.5x14in@manual/transparency";
    EXPECT_EQ(described(ready, count), expected);
    const pappl_media_col_t& a4 = ready[placeOf("tray-2")];
    EXPECT_EQ(a4.size_width, 21000);
    EXPECT_EQ(a4.size_length, 29700);
    EXPECT_EQ(a4.left_margin, ReadyMedia::kSideMarginHundredthsMm);
    EXPECT_EQ(a4.top_margin, ReadyMedia::kMarginHundredthsMm);
    // A type the driver does not list is plain paper (PAPPL refuses the whole list otherwise).
    ReadyMedia::fromTrays({tray("tray-1", "iso_a4_210x297mm", InputTray::Paper::loaded, "photo-glossy")}, ready);
    EXPECT_STREQ(ready[placeOf("tray-1")].type, "stationery");
}

TEST(ReadyMedia, TheFallbackWhenNoTrayGivesAReadySize) {
    const std::vector<std::string> fallback = {
        "iso_a4_210x297mm@auto/stationery", "na_letter_8.5x11in@auto/stationery", "na_legal_8.5x14in@auto/stationery",
        "iso_a5_148x210mm@auto/stationery", "na_executive_7.25x10.5in@auto/stationery"};
    for (const std::vector<InputTray>& trays :
         {std::vector<InputTray>{}, {tray("tray-1", "iso_a4_210x297mm", InputTray::Paper::empty)},
          {tray("tray-1", "")}, {tray("tray-9", "iso_a4_210x297mm")}}) {
        pappl_media_col_t ready[PAPPL_MAX_SOURCE];
        const int count = ReadyMedia::fromTrays(trays, ready);
        EXPECT_EQ(described(ready, count), fallback);
        EXPECT_EQ(ready[count].size_name[0], '\0');
    }
}

// Trays are set again when what any of them holds changes, and only then.
TEST(ReadyMedia, SameTellsEveryChangeOfSizeTrayOrType) {
    pappl_media_col_t before[PAPPL_MAX_SOURCE];
    pappl_media_col_t after[PAPPL_MAX_SOURCE];
    const std::vector<InputTray> trays = {tray("tray-1", "iso_a4_210x297mm"), tray("tray-2", "na_letter_8.5x11in")};
    ReadyMedia::fromTrays(trays, before);
    ReadyMedia::fromTrays(trays, after);
    EXPECT_TRUE(ReadyMedia::same(before, after));
    const std::vector<std::vector<InputTray>> changes = {
        {tray("tray-1", "iso_a4_210x297mm")},                                                // a tray emptied away
        {tray("tray-1", "na_letter_8.5x11in"), tray("tray-2", "iso_a4_210x297mm")},          // sizes swapped
        {tray("tray-1", "iso_a4_210x297mm"), tray("tray-3", "na_letter_8.5x11in")},          // another tray
        {tray("tray-1", "iso_a4_210x297mm", InputTray::Paper::loaded, "labels"),
         tray("tray-2", "na_letter_8.5x11in")},                                              // another type
        {},                                                                                  // the fallback
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        ReadyMedia::fromTrays(changes[i], after);
        EXPECT_FALSE(ReadyMedia::same(before, after)) << "change " << i;
    }
}

TEST(ReadyMedia, AJobsTray) {
    pappl_media_col_t ready[PAPPL_MAX_SOURCE];
    ReadyMedia::fromTrays({tray("tray-1", "na_letter_8.5x11in"), tray("tray-2", "iso_a4_210x297mm")}, ready);
    pappl_media_col_t fallback[PAPPL_MAX_SOURCE];
    ReadyMedia::fromTrays({}, fallback);
    const struct {
        const char* requested;
        bool sizeRequested;
        const char* size;
        const pappl_media_col_t (&ready)[PAPPL_MAX_SOURCE];
        const char* defaultSource;
        const char* expected;
    } cases[] = {
        {"tray-1", true, "iso_a4_210x297mm", ready, "auto", "tray-1"},  // asked for: that tray
        {"auto", true, "iso_a4_210x297mm", ready, "auto", "auto"},      // asked auto: the printer picks
        {nullptr, true, "iso_a4_210x297mm", ready, "auto", "tray-2"},   // a size: the tray holding it
        {nullptr, true, "na_letter_8.5x11in", ready, "tray-2", "tray-1"},
        {nullptr, true, "na_legal_8.5x14in", ready, "tray-2", "auto"},  // held nowhere: not the default's tray
        {nullptr, false, "iso_a4_210x297mm", ready, "tray-2", "tray-2"},  // nothing asked: the default
        {nullptr, false, "iso_a4_210x297mm", ready, "", "auto"},
        // The fallback's sizes come from no tray in particular, whatever
        // their place in the list (PAPPL would take Legal's place, tray-2).
        {nullptr, true, "na_legal_8.5x14in", fallback, "auto", "auto"},
    };
    for (const auto& row : cases)
        EXPECT_EQ(ReadyMedia::jobSource(row.requested, row.sizeRequested, row.size, row.ready, row.defaultSource),
                  row.expected)
            << (row.requested ? row.requested : "-") << " " << row.size;
}
