/*
 * Checks the two lookups that turn media names, sizes and source keywords into PCL codes, and the
 * cleaning of a job name for PJL. The cases set input beside expected result, with an empty
 * optional where the lookup finds no PCL equivalent.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "pcl/PclMedia.h"
#include "pcl/PjlJobName.h"

using namespace VQ::SNMP_Printing;

namespace {

TEST(PclMedia, PageSizeByNameOrBySize) {
    const struct {
        const char* name;
        // In hundredths of a millimetre: 21000 is 210 mm. A difference of 0.4 mm still matches
        // (27900 for 27940), 2 mm does not.
        int width, length;
        std::optional<int> code;
    } cases[] = {
        {"iso_a4_210x297mm", 0, 0, 26},
        {"ISO_A4_210x297mm", 0, 0, 26},
        {"na_letter_8.5x11in", 0, 0, 2},
        {"na_legal_8.5x14in", 0, 0, 3},
        {"iso_a5_148x210mm", 0, 0, 25},
        {"na_executive_7.25x10.5in", 0, 0, 1},
        {"", 21000, 29700, 26},
        {"", 29700, 21000, 26},           // either way round
        {"", 21590, 27940, 2},
        {"", 21600, 27900, 2},            // rounded from points
        {"custom_x", 18415, 26670, 1},    // an unknown name, a known size
        {"iso_a4_210x297mm", 1, 1, 26},   // the name wins
        {"", 21000, 29900, std::nullopt}, // 2 mm off
        {"oe_photo-l_3.5x5in", 8890, 12700, std::nullopt},
        {"", 0, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<PclPageSize> size = pclPageSizeFor(c.name, c.width, c.length);
        EXPECT_EQ(size ? std::optional<int>(size->code) : std::nullopt, c.code)
            << c.name << " " << c.width << "x" << c.length;
    }
}

// Unlike page size names, keywords must match in case: Tray-1 is unknown.
TEST(PclMedia, MediaSourceForIppKeywords) {
    EXPECT_EQ(pclMediaSourceFor("auto"), PclMediaSource::Auto);
    EXPECT_EQ(pclMediaSourceFor("main"), PclMediaSource::Main);
    EXPECT_EQ(pclMediaSourceFor("tray-1"), PclMediaSource::MultiPurpose);
    EXPECT_EQ(pclMediaSourceFor("tray-3"), PclMediaSource::Alternate);
    EXPECT_EQ(pclMediaSourceFor("manual"), PclMediaSource::Manual);
    EXPECT_EQ(static_cast<int>(*pclMediaSourceFor("envelope")), 6);
    EXPECT_EQ(pclMediaSourceFor("Tray-1"), std::nullopt);
    EXPECT_EQ(pclMediaSourceFor("tray-9"), std::nullopt);
    EXPECT_EQ(pclMediaSourceFor(""), std::nullopt);
}

TEST(PjlJobName, KeepsPrintableAsciiAndNothingThatEndsTheString) {
    const struct {
        // std::string and not a character pointer, so that a name can hold a zero byte.
        std::string name, safe;
    } cases[] = {
        {"Quarterly report.pdf", "Quarterly report.pdf"},
        {"a\"b\r\n@PJL", "a_b__@PJL"},
        {std::string("nul\0byte", 8), "nul_byte"},
        {"esc\x1B%-12345X", "esc_%-12345X"},
        {"del\x7F", "del_"},
        {"caf\xc3\xa9 \xe2\x82\xac", "caf_ _"},
        {"\x80\xbf stray", "stray"},
        {"  padded  ", "padded"},
        {"", "Untitled"},
        {"\"\"", "__"},
        {"   ", "Untitled"},
        {std::string(200, 'x'), std::string(kPjlJobNameMax, 'x')},
    };
    // A UTF-8 sequence becomes one underscore however many bytes it has, while stray continuation
    // bytes vanish; spaces are trimmed after that, so the space before "stray" goes too.
    for (const auto& c : cases) EXPECT_EQ(pjlJobName(c.name), c.safe) << c.name;
}

}  // namespace
