/*
 * Checks how an argument vector is sorted into discovery, printing or a usage error, and how the
 * copies text becomes a number. argumentsOf() builds an argv like the one main() gets, and the
 * tests compare what BackendArguments reports for it.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "backend/BackendArguments.h"

namespace {

// The strings and the pointer array end with this call, while the tests read six and seven
// afterwards.
BackendArguments argumentsOf(std::vector<std::string> words) {
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    return BackendArguments(static_cast<int>(words.size()), argv.data());
}

}  // namespace

TEST(BackendArguments, TheCountPicksTheMode) {
    using Mode = BackendArguments::Mode;
    const std::string uri = "vqip://10.0.0.1/M/1:2";
    EXPECT_EQ(argumentsOf({uri}).mode(), Mode::Discovery);
    EXPECT_EQ(argumentsOf({}).mode(), Mode::Usage);
    // With the program name these make 2, 3, 4, 5, 8 and 9 words; the gap is 6 and 7, the two
    // print forms.
    for (int extra : {1, 2, 3, 4, 7, 8}) {
        std::vector<std::string> words(1 + extra, "1");
        EXPECT_EQ(argumentsOf(words).mode(), Mode::Usage) << extra;
    }
    const BackendArguments six = argumentsOf({uri, "42", "ann", "title", "5", ""});
    EXPECT_EQ(six.mode(), Mode::Print);
    EXPECT_FALSE(six.hasFile());
    EXPECT_EQ(six.copies(), 1) << "a job on standard input is sent once";
    EXPECT_EQ(six.programName(), uri);

    const BackendArguments seven = argumentsOf({uri, "42", "ann", "title", "5", "", "/tmp/job"});
    EXPECT_EQ(seven.mode(), Mode::Print);
    EXPECT_TRUE(seven.hasFile());
    EXPECT_EQ(seven.file(), "/tmp/job");
    EXPECT_EQ(seven.copies(), 5);
}

TEST(BackendArguments, CopiesAreReadAsAtoiReadsThem) {
    struct Case {
        const char* text;
        int value;
    } cases[] = {
        {"3", 3},         {"  \t\n3", 3},   {"+3", 3},      {"-2", -2},     {"3 copies", 3},
        {"07", 7},        {"x3", 0},        {"", 0},        {"   ", 0},     {"- 3", 0},
        {"+-3", 0},       {"0", 0},         {"2147483647", INT_MAX},        {"99999999999999999999", INT_MAX},
        {"-2147483648", INT_MIN},           {"-99999999999999999999", INT_MIN},
    };
    // Leading blanks and one sign are accepted, reading stops at the first non-digit, and values
    // beyond int stop at its limits.
    for (const Case& c : cases) EXPECT_EQ(BackendArguments::parseCount(c.text), c.value) << '"' << c.text << '"';
}
