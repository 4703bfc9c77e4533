// The printer's input trays from its prtInputTable: sizes in PWG names,
// loaded or empty, hostile rows bounded, and the fallback sizes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/ThreadSafeException.h"
#include "snmp/SnmpPlusPlus.h"
#include "status/PrinterInputTable.h"
#include "tests/support/MibView.h"
#include "tests/support/SnmpAgent.h"

using namespace VQ::SNMP_Printing;
using vqip_test::MibView;
using vqip_test::MibViewSnmp;
using vqip_test::SnmpAgent;

namespace {

const std::string kInput = "1.3.6.1.2.1.43.8.2.1.";

// One row of the input table in a MibView; `index` is "hrDeviceIndex.prtInputIndex".
struct TrayRow {
    std::string index;
    int type;
    int unit;
    // Both are measured in whatever `unit` says: 110000 with unit 3 is 11 inches, 297000 with unit
    // 4 is 297 mm. -1 and -2 are codes for other and unknown, not lengths.
    long feed, crossFeed;
    // A level of 0 is an empty tray, -2 an unknown one and -3 at least one sheet, so a negative
    // level must not be read as less than empty.
    int max, level;
    std::string mediaName, name, description, mediaType;
};

// Writes all ten columns, with an empty text where the row has none, so a row made here never
// lacks a column. A test that wants a cell of another type overwrites it after this call.
void put(MibView& view, const TrayRow& row) {
    view.setInteger(kInput + "2." + row.index, row.type);
    view.setInteger(kInput + "3." + row.index, row.unit);
    view.setInteger(kInput + "4." + row.index, row.feed);
    view.setInteger(kInput + "5." + row.index, row.crossFeed);
    view.setInteger(kInput + "9." + row.index, row.max);
    view.setInteger(kInput + "10." + row.index, row.level);
    view.set(kInput + "12." + row.index, row.mediaName);
    view.set(kInput + "13." + row.index, row.name);
    view.set(kInput + "18." + row.index, row.description);
    view.set(kInput + "21." + row.index, row.mediaType);
}

// Takes the view by reference so that the caller can look at its exchange count after the read.
// The trays are returned by value and do not depend on the session, which ends here. An empty
// optional means no answer, an empty vector an answer without trays.
std::optional<std::vector<InputTray>> readView(MibView& view) {
    MibViewSnmp snmp(view);
    return PrinterInputTable(snmp, "127.0.0.1", 161).read();  // never sent: the view answers
}

TEST(PrinterInputTable, DimensionsMapToPwgSizeNames) {
    struct Case {
        int unit;
        // Wide enough for the largest 64-bit value in the cases, which must be refused before any
        // conversion multiplies it.
        long feed, crossFeed;
        std::string size;
        const char* why;
    };
    // Feed and cross-feed may come in either order, since the shorter edge is taken as the width.
    // Matching needs some tolerance: 116929 ten-thousandths of an inch is 296.9997 mm, not 297,
    // and still has to give A4. Sizes out of range, negative codes and undefined units all give an
    // empty name rather than a custom one.
    const Case cases[] = {
        {3, 110000, 85000, "na_letter_8.5x11in", "Letter fed short edge first, ten-thousandths of inches"},
        {3, 85000, 110000, "na_letter_8.5x11in", "Letter fed long edge first"},
        {4, 297000, 210000, "iso_a4_210x297mm", "A4 in micrometres"},
        {3, 116929, 82677, "iso_a4_210x297mm", "A4 in inches, rounded by the printer"},
        {3, 140000, 85000, "na_legal_8.5x14in", "Legal"},
        {4, 210000, 148000, "iso_a5_148x210mm", "A5"},
        {3, 105000, 72500, "na_executive_7.25x10.5in", "Executive"},
        {4, 250000, 176000, "iso_b5_176x250mm", "B5"},
        {4, 234000, 123000, "custom_123x234mm_123x234mm", "a size without a name of its own"},
        {3, -2, -2, "", "unknown dimensions"},
        {3, -1, 85000, "", "other"},
        {5, 297000, 210000, "", "a unit the MIB does not define"},
        {4, 5000, 5000, "", "half a centimetre is no paper"},
        {4, 2000000000, 210000, "", "two kilometres is no paper"},
        {3, 9223372036854775807L, 85000, "", "a value that would overflow"},
    };
    for (const Case& c : cases) EXPECT_EQ(pwgMediaSize(c.unit, c.feed, c.crossFeed), c.size) << c.why;
    int width = 0, length = 0;
    // The optional outputs are in hundredths of a millimetre: 8.5 in x 2540 = 21590 and 11 in x
    // 2540 = 27940. The width is the short edge although the feed direction, passed first, is the
    // long one.
    pwgMediaSize(3, 110000, 85000, &width, &length);
    EXPECT_EQ(width, 21590);
    EXPECT_EQ(length, 27940);
}

TEST(PrinterInputTable, MediaNamesMapToPwgSizeNames) {
    struct Case {
        std::string name, size;
    };
    // Matching ignores case, and a colour at the end such as "-white" does not hinder it. A custom
    // size name is not accepted here, although pwgMediaSize() can produce one from dimensions.
    const Case cases[] = {
        {"iso_a4_210x297mm", "iso_a4_210x297mm"}, {"iso-a4", "iso_a4_210x297mm"},
        {"na-letter-white", "na_letter_8.5x11in"}, {"ISO-A5-WHITE", "iso_a5_148x210mm"},
        {"A4", "iso_a4_210x297mm"},              {"a4", "iso_a4_210x297mm"},
        {"Letter", "na_letter_8.5x11in"},        {"LEGAL", "na_legal_8.5x14in"},
        {"executive", "na_executive_7.25x10.5in"}, {"Plain Paper", ""},
        {"", ""},                                {"custom_1x1mm_1x1mm", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(pwgMediaForName(c.name), c.size) << c.name;
}

TEST(PrinterInputTable, TraysReadWithTheirMediaAndPaper) {
    MibView view;
    put(view, {"1.1", 4, 3, 110000, 85000, 500, 250, "na-letter-white", "Tray 1", "Main tray", "stationery"});
    // Three fallbacks in one row: no dimensions, so the size comes from "A4"; no name, so the
    // description serves; and level 0, which keeps a tray of known size out of the ready list.
    put(view, {"1.2", 3, 4, -2, -2, 250, 0, "A4", "", "Second tray", ""});
    // Type 5 is the manual feed. With no texts, no dimensions and an unknown level, it shows what
    // a tray looks like when the printer tells only that it exists.
    put(view, {"1.3", 5, 3, -2, -2, 50, -2, "", "", "", ""});
    put(view, {"1.4", 3, 4, 210000, 148000, 100, -3, "", "Tray 3", "", ""});
    // Gives GET-NEXT something to return after the last tray, so the walk has to notice that it
    // left the table. If it did not, a fifth tray would appear.
    view.set("1.3.6.1.2.1.43.9.2.1.2.1.1", "the output table after it");
    const auto trays = readView(view);
    ASSERT_TRUE(trays.has_value());
    ASSERT_EQ(trays->size(), 4u);
    const InputTray& main = (*trays)[0];
    EXPECT_EQ(main.index, "1.1");
    EXPECT_EQ(main.name, "Tray 1");
    EXPECT_EQ(main.description, "Main tray");
    EXPECT_EQ(main.source, "tray-1");
    EXPECT_EQ(main.mediaName, "na-letter-white");
    EXPECT_EQ(main.mediaType, "stationery");
    EXPECT_EQ(main.mediaSize, "na_letter_8.5x11in");
    EXPECT_EQ(main.width, 21590);
    EXPECT_EQ(main.length, 27940);
    EXPECT_EQ(main.paper, InputTray::Paper::loaded);
    EXPECT_EQ(main.currentLevel, 250);
    EXPECT_EQ(main.maxCapacity, 500);
    const InputTray& second = (*trays)[1];
    EXPECT_EQ(second.name, "Second tray") << "the description names a tray without a name";
    EXPECT_EQ(second.mediaSize, "iso_a4_210x297mm") << "unknown dimensions: the media name tells";
    // 210 mm in hundredths. The row's own dimensions were -2, so the width was filled in from the
    // size that the media name gave.
    EXPECT_EQ(second.width, 21000);
    EXPECT_EQ(second.paper, InputTray::Paper::empty);
    const InputTray& manual = (*trays)[2];
    EXPECT_EQ(manual.source, "manual");
    // Made from the tray's third place in the table. The next tray carries the same name, but
    // there the printer itself supplied it, so names need not be unique.
    EXPECT_EQ(manual.name, "Tray 3") << "nothing names it: its place does";
    EXPECT_EQ(manual.mediaSize, "");
    EXPECT_EQ(manual.paper, InputTray::Paper::unknown);
    // The number counts the trays before it without the manual feed: the fourth row is the third
    // tray.
    EXPECT_EQ((*trays)[3].source, "tray-3") << "the manual feed is not counted among the trays";
    EXPECT_EQ((*trays)[3].paper, InputTray::Paper::loaded) << "-3: at least one sheet";
    // The order is that of the table. The manual feed adds no entry because its size is empty.
    EXPECT_EQ(readyMediaSizes(*trays), (std::vector<std::string>{"na_letter_8.5x11in", "iso_a5_148x210mm"}))
        << "the empty A4 tray is not ready";
}

TEST(PrinterInputTable, NoTableOrNothingUsableGivesTheFallback) {
    // Compared as a vector, so the order of the sizes is fixed too, not just which ones are there.
    const std::vector<std::string> fallback = {"iso_a4_210x297mm", "na_letter_8.5x11in", "na_legal_8.5x14in",
                                               "iso_a5_148x210mm", "na_executive_7.25x10.5in"};
    EXPECT_EQ(fallbackMediaSizes(), fallback);
    {
        MibView view;
        // This OID sorts before the input table, so a walk that starts at the table finds nothing
        // behind it and runs into the end of the view.
        view.set("1.3.6.1.2.1.1.5.0", "a printer without the Printer MIB");
        const auto trays = readView(view);
        ASSERT_TRUE(trays.has_value());
        EXPECT_TRUE(trays->empty());
        EXPECT_EQ(readyMediaSizes(*trays), fallback);
    }
    {
        MibView view;
        // The tray holds paper, but -2 and "Plain" give no size. One tray without a size must not
        // leave the ready list empty.
        put(view, {"1.1", 4, 3, -2, -2, 500, 250, "Plain", "Tray 1", "", ""});
        const auto trays = readView(view);
        ASSERT_TRUE(trays.has_value());
        ASSERT_EQ(trays->size(), 1u);
        EXPECT_EQ(readyMediaSizes(*trays), fallback) << "a tray that tells no size";
    }
    {
        // An agent that does not answer: nothing is known, which is not "no trays".
        class Silent : public MibViewSnmp {
        public:
            using MibViewSnmp::MibViewSnmp;
            // Every request fails, the first one included, so read() has no row to keep. It has to
            // catch the exception and answer with an empty optional.
            std::vector<SnmpVariable> getVariables(const std::vector<std::string>&, bool, const std::string&,
                                                   int32_t) override {
                throw HostNotAvailableException("Timeout");
            }
        };
        MibView view;
        Silent snmp(view);
        EXPECT_FALSE(PrinterInputTable(snmp, "127.0.0.1", 161).read().has_value());
    }
}

TEST(PrinterInputTable, HostileRowsAreBounded) {
    {
        // Texts with control characters and far too long; numbers given as text.
        MibView view;
        put(view, {"1.1", 4, 3, 110000, 85000, 500, 250, "na-letter", "Tray\n1\x1b[2J" + std::string(500, 'x'), "", ""});
        // Has to come after put(), which wrote the unit as an integer. Without a usable unit the
        // dimensions mean nothing, and the size must come from "na-letter".
        view.set(kInput + "3.1.1", "3");  // the unit as an OCTET STRING says nothing
        const auto trays = readView(view);
        ASSERT_TRUE(trays.has_value());
        ASSERT_EQ(trays->size(), 1u);
        EXPECT_EQ((*trays)[0].name.find_first_of("\n\x1b"), std::string::npos);
        EXPECT_LE((*trays)[0].name.size(), 63u);
        // A prefix test: the newline between "Tray" and "1" was turned into a space, not dropped,
        // which would have given "Tray1".
        EXPECT_EQ((*trays)[0].name.rfind("Tray 1", 0), 0u) << (*trays)[0].name;
        EXPECT_EQ((*trays)[0].mediaSize, "na_letter_8.5x11in") << "the media name still tells";
        EXPECT_EQ((*trays)[0].width, 21590);
    }
    {
        // A table far longer than any printer's is cut at kMaxTrays rows.
        MibView view;
        for (int i = 1; i <= 100; ++i) put(view, {"1." + std::to_string(i), 4, 3, 110000, 85000, 500, 1, "", "", "", ""});
        const auto trays = readView(view);
        ASSERT_TRUE(trays.has_value());
        EXPECT_EQ(trays->size(), PrinterInputTable::kMaxTrays);
        // One exchange for each row kept and at most one more. This holds only if a request asks
        // for the columns of a row together and the walk stops at the limit instead of reading all
        // 100 rows.
        EXPECT_LE(view.exchanges, PrinterInputTable::kMaxTrays + 1);
    }
    {
        // An agent whose next row goes back to the start would loop forever.
        class Looping : public MibViewSnmp {
        public:
            using MibViewSnmp::MibViewSnmp;
            std::vector<SnmpVariable> getVariables(const std::vector<std::string>& oids, bool, const std::string&,
                                                   int32_t) override {
                ++asked;
                std::vector<SnmpVariable> out;
                for (const std::string& oid : oids) {
                    SnmpVariable v;
                    // Cuts the OID behind its column number. For column 4 the character after the
                    // digit is a dot and one digit is kept, for column 10 two are. If the OID ends
                    // at a one-digit column, substr() stops at the end of the text.
                    const std::string column = oid.substr(0, kInput.size() + (oid[kInput.size() + 1] == '.' ? 1 : 2));
                    v.oid = column + ".1.1";
                    v.value = "4";
                    out.push_back(v);
                }
                return out;
            }
            int asked = 0;
        };
        MibView view;
        Looping snmp(view);
        const auto trays = PrinterInputTable(snmp, "127.0.0.1", 161).read();
        ASSERT_TRUE(trays.has_value());
        EXPECT_EQ(trays->size(), 1u);
        // The first answer gives row 1.1 and the second gives it again. A row that does not come
        // after the one before ends the walk, and the repeat is not added as a second tray.
        EXPECT_EQ(snmp.asked, 2);
    }
}

IPAddress loopback() {
    IPAddress home;
    // From the highest byte to the lowest: 127, 0, 0, 1.
    home.address = 0x7F000001;
    return home;
}

// Through a real agent: its GET-NEXT order and SNMPv1's end of view.
TEST(PrinterInputTable, ReadFromARealAgent) {
    VQIP_REQUIRE_SNMP_AGENT();
    SnmpAgent::Options options;
    // Columns 9, 12, 18 and 21 are left out on purpose of the rows, so trays must be built from
    // the columns that are there. No value given here sorts after column 13.
    options.values = {
        {kInput + "2.1.1", "integer", "4"},          {kInput + "2.1.2", "integer", "5"},
        {kInput + "3.1.1", "integer", "4"},          {kInput + "3.1.2", "integer", "3"},
        {kInput + "4.1.1", "integer", "297000"},     {kInput + "4.1.2", "integer", "140000"},
        {kInput + "5.1.1", "integer", "210000"},     {kInput + "5.1.2", "integer", "85000"},
        {kInput + "10.1.1", "integer", "0"},         {kInput + "10.1.2", "integer", "-3"},
        {kInput + "13.1.1", "octet_str", "Cassette"}, {kInput + "13.1.2", "octet_str", "Bypass"},
    };
    SnmpAgent agent(options);
    SnmpPlusPlus snmp(1, "vortex", loopback());
    const auto trays = PrinterInputTable(snmp, agent.address(), agent.port()).read();
    ASSERT_TRUE(trays.has_value()) << agent.log();
    ASSERT_EQ(trays->size(), 2u) << agent.log();
    EXPECT_EQ((*trays)[0].name, "Cassette");
    EXPECT_EQ((*trays)[0].mediaSize, "iso_a4_210x297mm");
    EXPECT_EQ((*trays)[0].paper, InputTray::Paper::empty);
    EXPECT_EQ((*trays)[1].name, "Bypass");
    EXPECT_EQ((*trays)[1].source, "manual");
    EXPECT_EQ((*trays)[1].mediaSize, "na_legal_8.5x14in");
    EXPECT_EQ((*trays)[1].paper, InputTray::Paper::loaded);
    // A loaded manual feed counts as ready once its size is known; the A4 cassette is left out for
    // its level of 0.
    EXPECT_EQ(readyMediaSizes(*trays), std::vector<std::string>{"na_legal_8.5x14in"});
}

}  // namespace
