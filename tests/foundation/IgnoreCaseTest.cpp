/*
 * Checks that ignorecase_string compares and searches without regard to letter case.
 */
#include <gtest/gtest.h>

#include "foundation/ignorecase_traits.h"

using VQ::SNMP_Printing::ignorecase_string;

// The results are matched exactly, so compare() has to return -1, 0 or 1 and not just a sign. With
// equal leading characters the longer string is the greater.
TEST(IgnoreCaseString, CompareFollowsUpperCaseOrderThenLength) {
    struct Case {
        const char* left;
        const char* right;
        int expected;
    } cases[] = {
        {"Model", "MODEL", 0},
        {"abc", "abd", -1},
        {"abd", "abc", 1},
        {"abcd", "abc", 1},
        {"abc", "abcd", -1},
        {"2:0.1E.B.2C.3D.4E", "2:0.1e.b.2c.3d.4e", 0},
        {"", "", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ignorecase_string(c.left).compare(c.right), c.expected) << c.left << " vs " << c.right;
    }
}

TEST(IgnoreCaseString, FindMatchesAnyCase) {
    const ignorecase_string id("MFG:X;MDL:Y;");
    // The arguments are pattern, start and pattern length; MDL: begins at index 6, so a search
    // from 7 misses it.
    EXPECT_EQ(id.find("mdl:", 0, 4), 6u);
    EXPECT_EQ(id.find(";", 7, 1), 11u);
    EXPECT_EQ(id.find("mdl:", 7, 4), ignorecase_string::npos);
    EXPECT_EQ(id.find("Y;MORE", 10, 6), ignorecase_string::npos);  // longer than the rest
    EXPECT_EQ(id.find("", 3, 0), 3u);                             // empty pattern at the start
}
