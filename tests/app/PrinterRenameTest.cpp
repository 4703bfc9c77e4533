/*
 * Checks how a printer's new name becomes its resource path, which names are refused, and how the
 * rename command's arguments give the old and the new name. The tests call the classes directly
 * with tables of input, and a refusal must come with a text in error as well as a false result.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/PrinterRename.h"
#include "app/RenameCommand.h"

TEST(PrinterRename, TheResourcePathFollowsPaplsRuleForAName) {
    // In it's "x" the apostrophe becomes one underscore, the space and the quote after it share
    // another, and the closing quote leaves nothing behind: it_s_x. A name that starts with a
    // digit gets an underscore in front.
    const std::pair<const char*, const char*> cases[] = {
        {"front-desk", "/ipp/print/front-desk"}, {"front desk", "/ipp/print/front_desk"},
        {"9000", "/ipp/print/_9000"},            {"a//b", "/ipp/print/a_b"},
        {"it's \"x\"", "/ipp/print/it_s_x"},     {"end?#", "/ipp/print/end"},
        {"tab\there", "/ipp/print/tab_here"},    {"back\\slash", "/ipp/print/back_slash"},
    };
    for (const auto& [name, path] : cases) EXPECT_EQ(PrinterRename::resourceFor(name), path) << name;
}

TEST(PrinterRename, ANameNeedsOneToAHundredAndTwentySevenPrintableBytesAndAPathOfItsOwn) {
    std::string error;
    EXPECT_TRUE(PrinterRename::checkName("reception", error));
    EXPECT_TRUE(PrinterRename::checkName(std::string(127, 'r'), error));
    // The last two are short and printable, but hold nothing that would make a path beyond
    // underscores and dropped characters.
    for (const std::string& bad : {std::string(), std::string(128, 'r'), std::string("new\nline"), std::string("__"),
                                   std::string("?#")}) {
        // Emptied for each name, or the text left by the one before would satisfy the check below.
        error.clear();
        EXPECT_FALSE(PrinterRename::checkName(bad, error)) << bad;
        EXPECT_FALSE(error.empty());
    }
}

TEST(RenameCommand, TakesTheOldNameByDashDAndTheNewOneAlone) {
    using Args = std::vector<std::string>;
    struct Case {
        Args args;
        bool ok;
        const char* printer;
        const char* newName;
    };
    // A name may start with a dash only after --, which ends the options; exactly one new name
    // must remain.
    const Case cases[] = {
        {{"-d", "front-desk", "reception"}, true, "front-desk", "reception"},
        {{"reception", "-d", "front-desk"}, true, "front-desk", "reception"},
        {{"-dfront-desk", "reception"}, true, "front-desk", "reception"},
        {{"--printer", "front desk", "--", "-odd-"}, true, "front desk", "-odd-"},
        {{"reception"}, false, "", ""},
        {{"-d", "front-desk"}, false, "", ""},
        {{"-d"}, false, "", ""},
        {{"-d", "front-desk", "a", "b"}, false, "", ""},
        {{"-d", "front-desk", "-o", "x"}, false, "", ""},
        {{"-d", "front-desk", "bad\tname\n"}, false, "", ""},
    };
    for (const Case& c : cases) {
        RenameCommand::Arguments parsed;
        std::string error;
        const bool ok = RenameCommand::parse(c.args, parsed, error);
        EXPECT_EQ(ok, c.ok) << testing::PrintToString(c.args) << ": " << error;
        if (ok) {
            EXPECT_EQ(parsed.printer, c.printer);
            EXPECT_EQ(parsed.newName, c.newName);
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
}
