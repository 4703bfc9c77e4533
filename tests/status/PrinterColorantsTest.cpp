// The printer's process colorants from its prtMarkerColorantTable: counted
// once by name, spot colours left out, hostile tables bounded, silence told
// apart from a printer without the table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/ThreadSafeException.h"
#include "snmp/SnmpPlusPlus.h"
#include "status/PrinterColorants.h"
#include "tests/support/MibView.h"
#include "tests/support/SnmpAgent.h"

using namespace VQ::SNMP_Printing;
using vqip_test::MibView;
using vqip_test::MibViewSnmp;
using vqip_test::SnmpAgent;

namespace {

// Ends in a dot, so a column number and a row index can be appended: column 4 of row "1.2" is
// 1.3.6.1.2.1.43.12.1.1.4.1.2.
const std::string kColorant = "1.3.6.1.2.1.43.12.1.1.";
const int kNoRole = 0;

// One row: `index` is "hrDeviceIndex.prtMarkerColorantIndex"; role 0 is not served.
struct ColorantRow {
    std::string index;
    std::string value;
    int role;
};

// Serves the rows from memory and reads them back through PrinterColorants. An empty optional
// means no answer, whereas an empty list means an answer without colorants.
std::optional<std::vector<std::string>> read(const std::vector<ColorantRow>& rows) {
    MibView view;
    for (const ColorantRow& row : rows) {
        view.setInteger(kColorant + "2." + row.index, 1);
        // Column 3 holds the role and column 4 the name. Leaving the role out imitates an agent
        // that does not serve that column.
        if (row.role != kNoRole) view.setInteger(kColorant + "3." + row.index, row.role);
        view.set(kColorant + "4." + row.index, row.value);
        view.setInteger(kColorant + "5." + row.index, 256);
    }
    // GET-NEXT runs on past the last colorant into this entry, so the reader has to notice that it
    // has left the table.
    view.set("1.3.6.1.2.1.43.13.4.1.2.1.1", "the media path table after it");
    MibViewSnmp snmp(view);
    return PrinterColorants(snmp, "127.0.0.1", 161).read();  // never sent: the view answers
}

using Names = std::vector<std::string>;

TEST(PrinterColorants, ProcessColorantsCountedOnceByName) {
    struct Case {
        std::vector<ColorantRow> rows;
        Names names;
        const char* why;
    };
    // Role values of the Printer MIB. Of these three, only process colorants may appear in the
    // result.
    const int process = 3, spot = 4, other = 1;
    // Names are compared after trimming and lower-casing: "Black", "black " and " BLACK" all
    // become "black" and count once. The order is that of the first appearance.
    const Case cases[] = {
        {{{"1.1", "black", process}}, {"black"}, "a mono laser"},
        {{{"1.1", "cyan", process}, {"1.2", "magenta", process}, {"1.3", "yellow", process}, {"1.4", "black", process}},
         {"cyan", "magenta", "yellow", "black"}, "a colour laser, in the agent's order"},
        {{{"1.1", "Black", process}, {"2.1", "black ", process}, {"2.2", " BLACK", process}},
         {"black"}, "two markers with the same toner, named in other cases and spaces"},
        {{{"1.1", "black", process}, {"1.2", "red", spot}, {"1.3", "clear", other}},
         {"black"}, "a highlight colour and an overcoat are no process colours"},
        {{{"1.1", "cyan", kNoRole}, {"1.2", "magenta", kNoRole}, {"1.3", "yellow", kNoRole}},
         {"cyan", "magenta", "yellow"}, "an agent serving only the names: taken for process colours"},
        {{{"1.1", "", process}, {"1.2", "   ", process}, {"1.3", "black", process}},
         {"black"}, "unnamed colorants tell no colour"},
        {{}, {}, "no colorant table"},
    };
    for (const Case& c : cases) {
        const auto names = read(c.rows);
        // Must hold before the value is used; even the case without rows has to give a list,
        // though an empty one.
        ASSERT_TRUE(names.has_value()) << c.why;
        EXPECT_EQ(*names, c.names) << c.why;
    }
}

TEST(PrinterColorants, HostileTablesAreBounded) {
    {
        // Names with control characters and far too long are cleaned and cut;
        // a name given as a number is no name.
        MibView view;
        view.set(kColorant + "4.1.1", "Cy\x1b[2Jan\n" + std::string(500, 'x'));
        // Row 1.2 has an integer where a name belongs, so one name is left of the two rows.
        // Neither row has a role, which does not exclude it.
        view.setInteger(kColorant + "4.1.2", 7);
        MibViewSnmp snmp(view);
        const auto names = PrinterColorants(snmp, "127.0.0.1", 161).read();
        ASSERT_TRUE(names.has_value());
        ASSERT_EQ(names->size(), 1u);
        EXPECT_EQ((*names)[0].find_first_of("\n\x1b"), std::string::npos);
        // The raw name is over 500 characters long; what is kept must fit in 63.
        EXPECT_LE((*names)[0].size(), 63u);
        // The start survives the cleaning in lower case: "Cy" becomes "cy".
        EXPECT_EQ((*names)[0].rfind("cy", 0), 0u) << (*names)[0];
    }
    {
        // A table far longer than any printer's is cut at kMaxColorants rows.
        std::vector<ColorantRow> rows;
        // All 100 names differ, so dropping duplicates cannot be what shortens the list.
        for (int i = 1; i <= 100; ++i) rows.push_back({"1." + std::to_string(i), "ink " + std::to_string(i), 3});
        const auto names = read(rows);
        ASSERT_TRUE(names.has_value());
        EXPECT_EQ(names->size(), PrinterColorants::kMaxColorants);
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
                    // Keeps the prefix and the one-digit column, then names the first row again: a
                    // request after 4.1.1 is answered with 4.1.1.
                    v.oid = oid.substr(0, kColorant.size() + 1) + ".1.1";
                    v.value = "cyan";
                    // Only the name column is marked as a string, as the reader takes no name from
                    // a number.
                    v.octetString = oid[kColorant.size()] == '4';
                    out.push_back(v);
                }
                return out;
            }
            int asked = 0;
        };
        MibView view;
        Looping snmp(view);
        const auto names = PrinterColorants(snmp, "127.0.0.1", 161).read();
        ASSERT_TRUE(names.has_value());
        EXPECT_EQ(*names, Names{"cyan"});
        // The first request yields row 1.1. The second yields the same row, which is not past the
        // one asked from, so the walk stops there and keeps the one name.
        EXPECT_EQ(snmp.asked, 2);
    }
    {
        // An agent that does not answer: nothing is known, which is not "no colorants".
        class Silent : public MibViewSnmp {
        public:
            using MibViewSnmp::MibViewSnmp;
            std::vector<SnmpVariable> getVariables(const std::vector<std::string>&, bool, const std::string&,
                                                   int32_t) override {
                // The exception must not leave read(), which turns it into an empty optional.
                throw HostNotAvailableException("Timeout");
            }
        };
        MibView view;
        Silent snmp(view);
        EXPECT_FALSE(PrinterColorants(snmp, "127.0.0.1", 161).read().has_value());
    }
}

IPAddress loopback() {
    IPAddress home;
    home.address = 0x7F000001;
    return home;
}

// Through a real agent: its GET-NEXT order across two markers and SNMPv1's
// end of view after the table.
TEST(PrinterColorants, ReadFromARealAgent) {
    VQIP_REQUIRE_SNMP_AGENT();
    SnmpAgent::Options options;
    // Two markers: rows 1.1 to 1.3 and 2.1 are process colours, while 2.2 is a spot colour. Both
    // columns are listed in ascending OID order.
    options.values = {
        {kColorant + "3.1.1", "integer", "3"},         {kColorant + "3.1.2", "integer", "3"},
        {kColorant + "3.1.3", "integer", "3"},         {kColorant + "3.2.1", "integer", "3"},
        {kColorant + "3.2.2", "integer", "4"},
        {kColorant + "4.1.1", "octet_str", "cyan"},    {kColorant + "4.1.2", "octet_str", "magenta"},
        {kColorant + "4.1.3", "octet_str", "yellow"},  {kColorant + "4.2.1", "octet_str", "black"},
        {kColorant + "4.2.2", "octet_str", "gold"},
    };
    SnmpAgent agent(options);
    SnmpPlusPlus snmp(1, "vortex", loopback());
    const auto names = PrinterColorants(snmp, agent.address(), agent.port()).read();
    ASSERT_TRUE(names.has_value()) << agent.log();
    // Black belongs to the second marker and so comes after the first marker's three; gold is left
    // out by its role 4.
    EXPECT_EQ(*names, (Names{"cyan", "magenta", "yellow", "black"})) << agent.log();
}

}  // namespace
