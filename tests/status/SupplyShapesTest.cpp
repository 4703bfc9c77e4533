// The status monitor against agents that answer in the shapes recorded walks
// of real printers show, read back as the scheduler reads the lines.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "status/PrinterMibStatus.h"
#include "backend/SchedulerListeners.h"
#include "status/PrinterStatusMonitor.h"
#include "tests/support/MibView.h"
#include "tests/support/SchedulerMarkers.h"

using namespace VQ::SNMP_Printing;
using vqip_test::MibView;
using vqip_test::MibViewSnmp;
using vqip_test::schedulerList;
using vqip_test::schedulerMarkers;

namespace {

// Runs a PrinterStatusMonitor over views filled with supply rows and checks what its output lines
// mean to the scheduler. add() writes a row, leaving out the columns it lacks, and oneRound()
// calls checkOnce() and parses what that round wrote into added and removed reasons and marker
// lists. The view and the file must outlast the rounds, and a second round needs the same monitor,
// which remembers what it has reported. The last tests try quoting, character sets and colours
// directly, without a monitor.
const std::string kErrorState = "1.3.6.1.2.1.25.3.5.1.2.1";
const std::string kSupply = "1.3.6.1.2.1.43.11.1.1.";
const std::string kColorant = "1.3.6.1.2.1.43.12.1.1.4.1.";
// Sorts after both the supplies and the colorants, so a view that has it ends the walk with a
// foreign row instead of the end of the view.
const std::string kAfterTables = "1.3.6.1.2.1.43.18.1.1.8.1.1";
// Must differ from every value a row may hold. 0, -1, -2 and -3 all have a meaning of their own
// here, so none of them could mark a missing column.
const int kAbsent = INT_MIN;

struct Row {
    int index;
    std::string name;
    int supplyClass, type, unit, max, level;
    // Last and with a default, so a row written with seven values has no colorant column.
    int colorant = kAbsent;
};

void add(MibView& view, const Row& row) {
    const std::string at = ".1." + std::to_string(row.index);
    auto integer = [&](int column, int value) {
        if (value != kAbsent) view.setInteger(kSupply + std::to_string(column) + at, value);
    };
    integer(3, row.colorant);
    integer(4, row.supplyClass);
    integer(5, row.type);
    // Written for every row, even when all its numbers are absent, so a row given here always
    // exists in the table.
    view.set(kSupply + "6" + at, row.name);
    integer(7, row.unit);
    integer(8, row.max);
    integer(9, row.level);
}

// What a round wrote, as the scheduler takes it.
struct Seen {
    std::set<std::string> added, removed;
    std::map<std::string, std::vector<std::string>> markers;
    std::vector<std::string> lines;
};

Seen oneRound(PrinterStatusMonitor& monitor, std::FILE* file) {
    // Remembers where this round starts. The file keeps the lines of earlier rounds, and only the
    // new ones may count.
    const long from = std::ftell(file);
    monitor.checkOnce();
    // Lines still in the stream's buffer have to be in the file before they are read back.
    std::fflush(file);
    const long to = std::ftell(file);
    std::string text(static_cast<std::size_t>(to - from), '\0');
    std::fseek(file, from, SEEK_SET);
    // A short read gives an empty text, so the checks fail on missing lines instead of on half of
    // one.
    if (!text.empty() && std::fread(&text[0], 1, text.size(), file) != text.size()) text.clear();
    // Back to the end, so that the next round appends and does not overwrite. The C library also
    // asks for a positioning call between reading and writing on one stream.
    std::fseek(file, to, SEEK_SET);
    Seen seen;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        seen.lines.push_back(line);
        if (line.rfind("STATE: ", 0) == 0) {
            // "STATE: " is seven characters long, so the sign is at 7 and the list of reasons
            // starts at 8. In "STATE: -door-open-warning" that is the minus and the d.
            const char sign = line[7];
            for (const std::string& r : schedulerList(line.substr(8))) (sign == '+' ? seen.added : seen.removed).insert(r);
        } else if (line.rfind("ATTR: ", 0) == 0) {
            seen.markers = schedulerMarkers(line.substr(6));
        }
    }
    return seen;
}

struct Shape {
    const char* what;
    std::vector<Row> rows;
    // True leaves kAfterTables out, so the walk runs off the end of the view. False makes it stop
    // at a row of another table. Both endings must give the same lists.
    bool endOfView;
    bool latin1;  // the agent declares ISO 8859-1
    std::vector<std::string> names;
    // Kept as text, since that is how the scheduler's parser hands out every list.
    std::vector<std::string> levels;
    std::set<std::string> reasons;
};

// Rows of toner at 50 %, far from any limit, so they add no reasons.
std::vector<Row> many(int count, const std::string& stem) {
    std::vector<Row> rows;
    for (int i = 1; i <= count; ++i) rows.push_back({i, stem + std::to_string(i), 3, 3, 19, 100, 50});
    return rows;
}

std::vector<std::string> numbered(int count, const std::string& stem) {
    std::vector<std::string> out;
    for (int i = 1; i <= count; ++i) out.push_back(stem + std::to_string(i));
    return out;
}

TEST(SupplyShapes, EveryShapeReachesTheSchedulerWhole) {
    const std::string longStem(100, 'n');
    // With the percent unit 19 a level needs no capacity: 3 with capacity -2 stays 3 and warns of
    // low toner. With unit 7 the codes -1 to -3 pass through and only the 0 warns. Three inks at 1
    // % give one reason between them, and the fourth at 4 % adds the low one. The Latin-1 name is
    // given with a length of 8 so that its closing NUL is really sent, and it must be gone from
    // the result.
    const Shape shapes[] = {
        {"the table at the end of the agent's view",
         {{1, "Black Toner", 3, 3, 19, 100, 40}, {2, "Drum", 3, 9, 19, 100, 3}},
         true, false, {"Black Toner", "Drum"}, {"40", "3"}, {"opc-near-eol-report"}},
        {"no class, colorant or unit column; waste known by its type",
         {{1, "Waste", kAbsent, 4, kAbsent, 100, 97}, {2, "Cyan Ink", kAbsent, 5, kAbsent, 100, 1}},
         true, false, {"Waste", "Cyan Ink"}, {"3", "1"},
         {"waste-receptacle-almost-full-report", "marker-supply-empty-warning"}},
        {"four inks at 1 %, one at 4 %",
         {{1, "C", 3, 6, 19, 100, 1}, {2, "M", 3, 6, 19, 100, 1}, {3, "Y", 3, 6, 19, 100, 4}, {4, "K", 3, 6, 19, 100, 1}},
         false, false, {"C", "M", "Y", "K"}, {"1", "1", "4", "1"},
         {"marker-supply-empty-warning", "marker-supply-low-report"}},
        {"percent unit, unknown capacity",
         {{1, "Toner", 3, 3, 19, -2, 3}, {2, "Developer", 3, 10, 19, -2, 60}},
         false, false, {"Toner", "Developer"}, {"3", "60"}, {"toner-low-report"}},
        {"levels -1, -2, -3 and 0 with unknown capacity",
         {{1, "a", 3, 3, 7, -2, -1}, {2, "b", 3, 3, 7, -2, -2}, {3, "c", 3, 3, 7, -2, -3}, {4, "d", 3, 3, 7, -2, 0}},
         false, false, {"a", "b", "c", "d"}, {"-1", "-2", "-3", "0"}, {"toner-empty-warning"}},
        {"quotes, backslashes, commas, Latin-1 and a NUL in ISO 8859-1",
         {{1, "O'Neil \"X\"", 3, 3, 19, 100, 50},
          {2, "a\\b, c\\", 3, 3, 19, 100, 50},
          {3, std::string("Caf\xE9 ''\0", 8), 3, 3, 19, 100, 50}},
         false, true, {"O'Neil \"X\"", "a\\b, c\\", "Caf\xC3\xA9 ''"},
         {"50", "50", "50"}, {}},
        {"indexes that skip",
         {{1, "one", 3, 3, 19, 100, 10}, {5, "five", 3, 3, 19, 100, 20}, {17, "seventeen", 3, 3, 19, 100, 30}},
         true, false, {"one", "five", "seventeen"}, {"10", "20", "30"}, {}},
        {"40 supplies: CUPS keeps 32", many(40, "Supply "), false, false, numbered(32, "Supply "),
         std::vector<std::string>(32, "50"), {}},
    };
    for (const Shape& shape : shapes) {
        MibView view;
        // Two zero bytes, given with their length, are an error state that was read and has no bit
        // set. The reasons added can then come only from the supplies.
        view.set(kErrorState, std::string("\0\0", 2));
        for (const Row& row : shape.rows) add(view, row);
        if (!shape.endOfView) view.set(kAfterTables, "after");
        if (shape.latin1) {
            // Names the localization in use; the next value holds that localization's character
            // set under the same number, 1. The set can be found only by following both.
            view.setInteger("1.3.6.1.2.1.43.5.1.1.2.1", 1);      // current localization
            view.setInteger("1.3.6.1.2.1.43.7.1.1.4.1.1", 4);    // ISO 8859-1
        }
        std::FILE* file = std::tmpfile();
        StateLines stateLines(file);
        PrinterStatusMonitor monitor(std::make_unique<MibViewSnmp>(view), "printer", 161, stateLines);
        Seen seen = oneRound(monitor, file);
        std::fclose(file);
        // A list that was not written appears here as an empty vector, so the comparison fails
        // with the shape's name instead of throwing.
        EXPECT_EQ(seen.markers["marker-names"], shape.names) << shape.what;
        EXPECT_EQ(seen.markers["marker-levels"], shape.levels) << shape.what;
        EXPECT_EQ(seen.markers["marker-colors"].size(), shape.names.size()) << shape.what;
        EXPECT_EQ(seen.markers["marker-types"].size(), shape.names.size()) << shape.what;
        EXPECT_EQ(seen.added, shape.reasons) << shape.what;
        // The one added is the newline that getline() took off, since the limit holds for the line
        // as it was written.
        for (const std::string& line : seen.lines) EXPECT_LE(line.size() + 1, 2047u) << shape.what;
    }
}

TEST(SupplyShapes, LongNamesAreCutAndSuppliesThatDoNotFitLeftOutOfEveryList) {
    MibView view;
    // Each name 300 bytes of quotes: escaped, the longest a name can grow.
    std::vector<Row> rows;
    // Every one of the 40 supplies is valid and needs room for escaping, so the length of the line
    // runs out before the limit of 32 supplies does.
    for (int i = 1; i <= 40; ++i) rows.push_back({i, std::string(300, '\''), 3, 3, 19, 100, 50});
    for (const Row& row : rows) add(view, row);
    std::FILE* file = std::tmpfile();
    StateLines stateLines(file);
    PrinterStatusMonitor monitor(std::make_unique<MibViewSnmp>(view), "printer", 161, stateLines);
    Seen seen = oneRound(monitor, file);
    std::fclose(file);
    // The view has no error state and no supply is low, so the round writes the marker line and no
    // STATE line.
    ASSERT_EQ(seen.lines.size(), 1u);
    EXPECT_LE(seen.lines[0].size() + 1, 2047u);
    const std::size_t kept = seen.markers["marker-names"].size();
    // Fewer than 32 shows that the line's length set the limit, more than 4 that the room was
    // used.
    EXPECT_GT(kept, 4u);
    EXPECT_LT(kept, 32u);
    // The lists are matched by position. A supply dropped from the names but left in the levels
    // would give the wrong level to those behind it.
    for (const char* list : {"marker-colors", "marker-levels", "marker-types"})
        EXPECT_EQ(seen.markers[list].size(), kept) << list;
    // The cut is made on the name itself and not on its escaped form, so exactly the maximum
    // number of quotes comes back.
    EXPECT_EQ(seen.markers["marker-names"][0], std::string(PrinterMibStatus::kMaxNameBytes, '\''));
}

// Reasons from levels and from error bits share the STATE lines and clear alike.
TEST(SupplyShapes, LevelReasonsJoinErrorBitsAndClearTheSameWay) {
    MibView view;
    view.set(kErrorState, "\x40");  // noPaper
    // 3 % of toner gives toner-low-report, next to the media-empty-warning that the error bit
    // gives.
    add(view, {1, "Black", 3, 3, 19, 100, 3});
    view.set(kAfterTables, "after");
    std::FILE* file = std::tmpfile();
    StateLines stateLines(file);
    PrinterStatusMonitor monitor(std::make_unique<MibViewSnmp>(view), "printer", 161, stateLines);
    Seen seen = oneRound(monitor, file);
    EXPECT_EQ(seen.lines.front(), "STATE: +media-empty-warning,toner-low-report");
    // One zero byte and not an empty value: the state is still answered, now with no bit set,
    // which allows the old reason to be taken back.
    view.set(kErrorState, std::string("\0", 1));
    view.setInteger(kSupply + "9.1.1", 80);
    // Has to be the same monitor, as only that one knows which reasons were shown in the first
    // round.
    seen = oneRound(monitor, file);
    EXPECT_EQ(seen.lines.front(), "STATE: -media-empty-warning,toner-low-report");
    std::fclose(file);
}

TEST(SupplyShapes, ErrorStateThatIsNotAnOctetStringSaysNothing) {
    MibView view;
    // The character "1" is 0x31, that is 0x20, 0x10 and 0x01 together. The value's type must be
    // checked before its text is taken for bits.
    view.setInteger(kErrorState, 1);  // as text "1": lowToner, noToner and serviceRequested
    add(view, {1, "Black", 3, 3, 19, 100, 50});
    view.set(kAfterTables, "after");
    std::FILE* file = std::tmpfile();
    StateLines stateLines(file);
    PrinterStatusMonitor monitor(std::make_unique<MibViewSnmp>(view), "printer", 161, stateLines);
    // Gives the round something it could wrongly clear. If an unusable state counted as one
    // without bits, this reason would be removed.
    monitor.assumeShown({"media-jam-warning"});
    const Seen seen = oneRound(monitor, file);
    std::fclose(file);
    EXPECT_TRUE(seen.added.empty());
    EXPECT_TRUE(seen.removed.empty()) << "no error state read, none cleared";
}

// The character set is asked only for names that need it, and once.
TEST(SupplyShapes, CharacterSetIsAskedOnceAndOnlyForBytesBeyondAscii) {
    for (const bool latin1 : {false, true}) {
        MibView view;
        add(view, {1, "Black", 3, 3, 19, 100, 50});
        // Only this name differs between the two passes. The character set is offered in both, so
        // any further question comes from the one byte above ASCII.
        add(view, {2, latin1 ? "Gr\xFCn" : "Green", 3, 3, 19, 100, 50});
        view.set(kAfterTables, "after");
        view.setInteger("1.3.6.1.2.1.43.5.1.1.2.1", 1);
        view.setInteger("1.3.6.1.2.1.43.7.1.1.4.1.1", 4);
        std::FILE* file = std::tmpfile();
        StateLines stateLines(file);
        PrinterStatusMonitor monitor(std::make_unique<MibViewSnmp>(view), "printer", 161, stateLines);
        Seen seen = oneRound(monitor, file);
        // The probe, two rows, the row that ends the table; then the two
        // localization questions.
        EXPECT_EQ(view.exchanges, latin1 ? 6u : 4u);
        EXPECT_EQ(seen.markers["marker-names"][1], latin1 ? "Gr\xC3\xBCn" : "Green");
        oneRound(monitor, file);
        // The second round asks the same four questions again: 4 + 4 = 8 and 6 + 4 = 10. The
        // character set is remembered from the first round.
        EXPECT_EQ(view.exchanges, latin1 ? 10u : 8u) << "asked once per monitor";
        std::fclose(file);
    }
}

TEST(SupplyShapes, NamesComeBackWholeThroughTheOptionParserAndTheListSplit) {
    // Includes an empty name, a leading blank and text that looks like further options, each of
    // which is lost or split if the quoting lets it through.
    const std::vector<std::string> names = {
        "plain", "'", "\"", "\\", ",", "a,b", "''", "\\'", "x\\", "\"q\",'r'", " lead", "", "\xC3\xA9t\xC3\xA9",
        "a=b c=d", "{x}"};
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "" : ",") + PrinterMibStatus::quotedName(name);
    // The second attribute stands behind the names to show that the last quote closes. An open one
    // would swallow it, and a loose blank or "=" would add attributes.
    const auto markers = schedulerMarkers("marker-names=" + list + " marker-types=toner");
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_EQ(markers.at("marker-names"), names);
}

TEST(SupplyShapes, NamesAreReadInTheDeclaredCharacterSet) {
    struct Case {
        std::string bytes;
        int set;
        std::string name;
        const char* why;
    };
    // In ISO 8859-1 the byte E9 is one character and becomes C3 A9 in UTF-8. Where the set does
    // not explain the byte, EF BF BD, the replacement character U+FFFD, takes its place and the
    // rest of the name is kept. 62 letters and a two-byte character make 64 bytes, over the limit,
    // so that character goes as a whole instead of being cut in half.
    const Case cases[] = {
        {"Caf\xE9", 4, "Caf\xC3\xA9", "ISO 8859-1"},
        {"Caf\xC3\xA9", 106, "Caf\xC3\xA9", "UTF-8"},
        {"Caf\xE9", 106, "Caf\xEF\xBF\xBD", "not UTF-8 after all"},
        {"Caf\xE9", 3, "Caf\xEF\xBF\xBD", "US-ASCII"},
        {"Caf\xE9", 0, "Caf\xEF\xBF\xBD", "no set declared"},
        {"Caf\xE9", 2026, "Caf\xEF\xBF\xBD", "a set not converted"},
        {std::string("a\0b\tc", 5), 106, "ab c", "NUL dropped, tab a space"},
        {std::string(70, 'x'), 106, std::string(PrinterMibStatus::kMaxNameBytes, 'x'), "capped"},
        {std::string(62, 'x') + "\xC3\xA9", 106, std::string(62, 'x'), "cut between characters"},
    };
    for (const Case& c : cases) EXPECT_EQ(PrinterMibStatus::supplyName(c.bytes, c.set), c.name) << c.why;
}

TEST(SupplyShapes, ColoursOfRfc3805AndTheUsualExtras) {
    // Two-word colours are found with a hyphen or a blank and in either case. "other" and
    // "unknown" are names the table may hold, but they tell no colour and give "none".
    const std::pair<const char*, const char*> cases[] = {
        {"black", "#000000"}, {"white", "#FFFFFF"}, {"red", "#FF0000"}, {"green", "#00FF00"},
        {"blue", "#0000FF"}, {"cyan", "#00FFFF"}, {"magenta", "#FF00FF"}, {"yellow", "#FFFF00"},
        {"orange", "#FFA500"}, {"light-cyan", "#E0FFFF"}, {"Light Magenta", "#FF77FF"},
        {"photo-black", "#000000"}, {"grey", "#808080"}, {"GRAY", "#808080"}, {"other", "none"},
        {"unknown", "none"}};
    for (const auto& c : cases) EXPECT_EQ(PrinterMibStatus::markerColor(c.first), c.second) << c.first;
}

}  // namespace
