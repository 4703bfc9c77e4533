// The Printer MIB's words mapped to the scheduler's: error bits to reasons,
// supplies rows to the marker attributes.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "status/PrinterMibStatus.h"
#include "tests/support/SchedulerMarkers.h"

using namespace VQ::SNMP_Printing;
using PrinterMibStatus::Supply;

namespace {

// Checks the functions that turn Printer MIB values into the scheduler's words, without any agent
// or session. Error bits go in as raw bytes and come out as a set of reasons. Supplies are filled
// in field by field and give a level, reasons or a whole attribute text. That text is read back
// through schedulerMarkers(), so the quoting is judged by what the scheduler would get. The tests
// share no state, and each case starts from a fresh Supply.
TEST(PrinterMibStatus, ErrorBitsMapToReasons) {
    struct Case {
        // Raw bytes, not digits. Values with a zero byte are built with an explicit length,
        // because a plain literal would end at the first zero and turn two bytes into none.
        std::string bits;
        std::set<std::string> reasons;
        const char* why;
    };
    // Bits count from the top of the first byte, so 0x04 in the second byte is bit 8 + 5 = 13. A
    // value of one byte is valid, and the bits of the missing second byte count as not set. 0x0C
    // is 0x08 and 0x04 together and gives both reasons.
    const Case cases[] = {
        {"", {}, "an empty value reports nothing"},
        {std::string("\x00\x00", 2), {}, "no bit set"},
        {"\x80", {"media-low-report"}, "lowPaper is the first byte's top bit"},
        {"\x40", {"media-empty-warning"}, "noPaper"},
        {"\x20", {"toner-low-report"}, "lowToner"},
        {"\x10", {"toner-empty-warning"}, "noToner"},
        {"\x08", {"door-open-warning"}, "doorOpen"},
        {"\x04", {"media-jam-warning"}, "jammed"},
        {"\x02", {"offline-report"}, "offline"},
        {"\x01", {"service-needed-warning"}, "serviceRequested"},
        {std::string("\x00\x04", 2), {"media-empty-warning"}, "inputTrayEmpty is media-empty too"},
        {std::string("\x40\x04", 2), {"media-empty-warning"}, "two bits, one reason"},
        {std::string("\x00\x02", 2), {}, "overduePreventMaint has no keyword"},
        {std::string("\x00\x08", 2), {"output-area-full-warning"}, "outputFull"},
        {"\x0C", {"door-open-warning", "media-jam-warning"}, "two bits in one byte"},
        {std::string("\x00\x00\xFF", 3), {}, "bits past the MIB's are ignored"},
    };
    for (const Case& c : cases) EXPECT_EQ(PrinterMibStatus::stateReasons(c.bits), c.reasons) << c.why;
}

TEST(PrinterMibStatus, LevelsArePercentagesOrTheUnknownValues) {
    struct Case {
        int supplyClass, max, level, expected;
        const char* why;
    };
    // A consumed supply's level is what is left: 500 of 2000 is 25 %. A receptacle's level is the
    // room left, so it is turned round: 100 of 200 free is 50 % full, 25 of 100 free is 75 %.
    // Negative levels pass through before either step. A level of 0 is settled before the capacity
    // is looked at, so it needs none, while any other level without a positive capacity gives -1.
    const Case cases[] = {
        {3, 100, 40, 40, "a consumed supply"},
        {3, 2000, 500, 25, "scaled to the capacity"},
        {3, 100, 150, 100, "never above 100"},
        {4, 100, 25, 75, "a receptacle with a quarter of its room left is three quarters full"},
        {4, 100, 100, 0, "a receptacle with all its room left is empty"},
        {4, 200, 100, 50, "a receptacle's room scaled to its capacity"},
        {3, 100, -3, -3, "some remaining"},
        {3, 100, -2, -2, "unknown"},
        {3, 100, -1, -1, "other"},
        {3, -2, 40, -1, "no capacity to scale by"},
        {3, 0, 5, -1, "zero capacity"},
        {3, 0, 0, 0, "a zero level is 0 whatever the capacity"},
        {4, -2, 0, 100, "a receptacle with no room left is full"},
        {4, 100, -3, -3, "a receptacle with some room left"},
    };
    for (const Case& c : cases) {
        Supply s;
        s.supplyClass = c.supplyClass;
        s.maxCapacity = c.max;
        s.level = c.level;
        EXPECT_EQ(PrinterMibStatus::markerLevel(s), c.expected) << c.why;
    }
}

TEST(PrinterMibStatus, WasteBinsWarnFromTheRoomLeft) {
    struct Case {
        int supplyClass, type, level;
        std::set<std::string> reasons;
        const char* why;
    };
    // Stands for a printer that leaves out the class column. The type alone must then tell that
    // the supply is a receptacle, or its level would be read the wrong way.
    const int kNoClass = PrinterMibStatus::kClassNotGiven;
    // The limits include their own value: 5 % of room is almost full and 6 % is not, 1 % is full
    // and 2 % is not yet. Only one of the two reasons is given at a time. -3 is a code and must
    // not be taken for a number below 1.
    const Case cases[] = {
        {4, 4, 100, {}, "all its room left: a real printer's empty waste toner bin"},
        {4, 4, 6, {}, "6 % room left"},
        {4, 4, 5, {"waste-receptacle-almost-full-report"}, "5 % room left"},
        {4, 4, 2, {"waste-receptacle-almost-full-report"}, "2 % room left"},
        {4, 4, 1, {"waste-receptacle-full-warning"}, "1 % room left"},
        {4, 4, 0, {"waste-receptacle-full-warning"}, "no room left"},
        {4, 4, -3, {}, "some room left"},
        {kNoClass, 8, 100, {}, "no class column, waste ink by its type, empty"},
        {kNoClass, 8, 3, {"waste-receptacle-almost-full-report"}, "no class column, 3 % room left"},
        {kNoClass, 26, 1, {"waste-receptacle-full-warning"}, "no class column, waste paper full"},
        {3, 3, 1, {"toner-empty-warning"}, "a consumed supply warns from what is left"},
    };
    for (const Case& c : cases) {
        Supply s;
        s.supplyClass = c.supplyClass;
        s.type = c.type;
        // With a capacity of 100 the level is the percentage itself, so the cases can name the
        // limits directly.
        s.maxCapacity = 100;
        s.level = c.level;
        EXPECT_EQ(PrinterMibStatus::supplyReasons({s}), c.reasons) << c.why;
    }
}

TEST(PrinterMibStatus, TypesAndColorsUseIppNames) {
    EXPECT_EQ(PrinterMibStatus::markerType(3), "toner");
    EXPECT_EQ(PrinterMibStatus::markerType(4), "waste-toner");
    EXPECT_EQ(PrinterMibStatus::markerType(21), "toner-cartridge");
    EXPECT_EQ(PrinterMibStatus::markerType(34), "covers");
    EXPECT_EQ(PrinterMibStatus::markerType(0), "unknown");
    // One past the last type, as 0 is one before the first. Both ends need a check before the type
    // is used to pick a name.
    EXPECT_EQ(PrinterMibStatus::markerType(35), "unknown");
    EXPECT_EQ(PrinterMibStatus::markerColor("black"), "#000000");
    // Blanks around the name and its case do not matter. A colour that is not known gives "none"
    // instead of an empty value, which keeps the list's places filled.
    EXPECT_EQ(PrinterMibStatus::markerColor(" Cyan "), "#00FFFF");
    EXPECT_EQ(PrinterMibStatus::markerColor("MAGENTA"), "#FF00FF");
    EXPECT_EQ(PrinterMibStatus::markerColor("chartreuse"), "none");
    EXPECT_EQ(PrinterMibStatus::markerColor(""), "none");
}

TEST(PrinterMibStatus, AttributesListOneValuePerSupply) {
    EXPECT_EQ(PrinterMibStatus::markerAttributes({}), "");
    Supply black;
    black.description = "Black Toner";
    black.type = 3;
    black.supplyClass = 3;
    black.maxCapacity = 100;
    black.level = 40;
    black.colorant = "black";
    Supply waste;
    // Holds the characters that could break the list: a comma, quotes, a backslash and a newline.
    // No colorant is set for this supply, hence "none" in the colours.
    waste.description = "Waste, 'bin'\\\n";
    waste.type = 4;
    waste.supplyClass = 4;
    waste.maxCapacity = 100;
    // 10 of 100 is the room left, so the bin is 90 % full, and 90 is what the levels list shows.
    waste.level = 10;
    const std::string attributes = PrinterMibStatus::markerAttributes({black, waste});
    EXPECT_EQ(attributes.rfind("marker-colors=#000000,none marker-levels=40,90 marker-names=", 0), 0u)
        << attributes;
    // Parsed as a whole, so a quote that ended too early would shift or spoil the lists behind the
    // names as well.
    const auto markers = vqip_test::schedulerMarkers(attributes);
    EXPECT_EQ(markers.at("marker-names"), (std::vector<std::string>{"Black Toner", "Waste, 'bin'\\ "}))
        << "the newline becomes a space";
    EXPECT_EQ(markers.at("marker-types"), (std::vector<std::string>{"toner", "waste-toner"}));
}

}  // namespace
