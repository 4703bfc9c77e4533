/*
 * Checks how printer states and supplies read over SNMP are translated to PAPPL's own types.
 * Reasons become bits that are combined in one value, and a reason without a bit of its own sets
 * the "other" bit and is also put by name into a set the caller passes in. Supplies are copied
 * into an array of the caller's, up to the room it states.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/StatusMapping.h"

namespace PrinterMibStatus = VQ::SNMP_Printing::PrinterMibStatus;

TEST(StatusMapping, EachReasonOfThePrinterMibSetsItsPapplBitOrOther) {
    const struct {
        const char* reason;
        pappl_preason_t bit;
    } cases[] = {
        {"media-low-report", PAPPL_PREASON_MEDIA_LOW},
        {"media-empty-warning", PAPPL_PREASON_MEDIA_EMPTY},
        {"toner-low-report", PAPPL_PREASON_TONER_LOW},
        {"toner-empty-warning", PAPPL_PREASON_TONER_EMPTY},
        {"door-open-warning", PAPPL_PREASON_DOOR_OPEN | PAPPL_PREASON_COVER_OPEN},
        {"cover-open-warning", PAPPL_PREASON_COVER_OPEN},
        {"media-jam-warning", PAPPL_PREASON_MEDIA_JAM},
        {"offline-report", PAPPL_PREASON_OFFLINE},
        {"input-tray-missing-warning", PAPPL_PREASON_INPUT_TRAY_MISSING},
        {"marker-supply-low-report", PAPPL_PREASON_MARKER_SUPPLY_LOW},
        {"marker-supply-empty-warning", PAPPL_PREASON_MARKER_SUPPLY_EMPTY},
        {"waste-receptacle-almost-full-report", PAPPL_PREASON_MARKER_WASTE_ALMOST_FULL},
        {"waste-receptacle-full-warning", PAPPL_PREASON_MARKER_WASTE_FULL},
        {"service-needed-warning", PAPPL_PREASON_OTHER},
        {"connecting-to-device", PAPPL_PREASON_OTHER},
        {"opc-near-eol-report", PAPPL_PREASON_OTHER},
    };
    for (const auto& row : cases) {
        std::set<std::string> unmapped;
        EXPECT_EQ(StatusMapping::reasonBits({row.reason}, unmapped), row.bit) << row.reason;
        // The name is reported exactly when the bit alone could not tell what is wrong.
        EXPECT_EQ(unmapped.count(row.reason), row.bit == PAPPL_PREASON_OTHER ? 1u : 0u) << row.reason;
    }
}

TEST(StatusMapping, EveryReasonTheStatusLibraryGivesIsShownOneWayOrTheOther) {
    std::set<std::string> unmapped;
    const std::set<std::string> known = PrinterMibStatus::knownReasons();
    const pappl_preason_t bits = StatusMapping::reasonBits(known, unmapped);
    EXPECT_NE(bits & PAPPL_PREASON_TONER_LOW, 0u);
    // One reason at a time, so that a reason giving no bit is not hidden by the bits of the
    // others.
    for (const std::string& reason : known) {
        std::set<std::string> one;
        const pappl_preason_t bit = StatusMapping::reasonBits({reason}, one);
        EXPECT_NE(bit, PAPPL_PREASON_NONE) << reason;
        EXPECT_EQ(bit & ~PAPPL_PREASON_DEVICE_STATUS, 0u) << reason << ": a bit PAPPL lets a device set";
    }
}

TEST(StatusMapping, SuppliesKeepNameColourKindAndLevel) {
    PrinterMibStatus::Supply toner;
    toner.description = "Black Toner";
    toner.type = 3;  // toner
    toner.supplyClass = PrinterMibStatus::kSupplyThatIsConsumed;
    toner.unit = PrinterMibStatus::kUnitPercent;
    toner.level = 4;
    toner.colorant = "black";
    PrinterMibStatus::Supply waste;
    waste.description = "Waste Toner";
    waste.type = 4;  // wasteToner
    waste.supplyClass = PrinterMibStatus::kReceptacleThatIsFilled;
    waste.maxCapacity = 100;
    waste.level = -3;  // some remaining
    // A copy of the black toner, so only the name, colour and type set below differ.
    PrinterMibStatus::Supply cyan = toner;
    cyan.description = "Cyan";
    cyan.colorant = "cyan";
    cyan.type = 21;  // tonerCartridge

    pappl_supply_t out[2];
    // Three supplies are offered with room for two: the first two are kept in order, the third is
    // left out, and the result counts those written.
    ASSERT_EQ(StatusMapping::supplies({toner, waste, cyan}, out, 2), 2) << "no more than room for";
    EXPECT_STREQ(out[0].description, "Black Toner");
    EXPECT_EQ(out[0].color, PAPPL_SUPPLY_COLOR_BLACK);
    EXPECT_EQ(out[0].type, PAPPL_SUPPLY_TYPE_TONER);
    EXPECT_TRUE(out[0].is_consumed);
    // The unit is percent, so the level of 4 passes through unchanged.
    EXPECT_EQ(out[0].level, 4);
    EXPECT_EQ(out[1].type, PAPPL_SUPPLY_TYPE_WASTE_TONER);
    EXPECT_FALSE(out[1].is_consumed);
    // The level of -3 says some is left without saying how much, which has no percentage to show.
    EXPECT_EQ(out[1].level, -1) << "PAPPL's one unknown level";
    pappl_supply_t third[3];
    // With room for all three the cyan cartridge arrives as well, at the index it had in the
    // input.
    ASSERT_EQ(StatusMapping::supplies({toner, waste, cyan}, third, 3), 3);
    EXPECT_EQ(third[2].color, PAPPL_SUPPLY_COLOR_CYAN);
    EXPECT_EQ(third[2].type, PAPPL_SUPPLY_TYPE_TONER_CARTRIDGE);
}
