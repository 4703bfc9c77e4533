/*
 * Feeds texts to parseSeconds with a ceiling of 86400 seconds: bare decimal digits from 0 up to
 * and including the ceiling give a value, while signs, blanks, units, fractions, hex, empty and
 * overflowing texts give an empty optional.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "job/PrintSettings.h"

using namespace std::chrono_literals;

TEST(PrintSettings, OnlyWholeSecondsInRangeAreTaken) {
    const struct {
        const char* text;
        std::optional<std::chrono::seconds> value;
    } cases[] = {
        {"0", 0s},           {"30", 30s},       {"604800", {}}, {"86400", 86400s},
        {"86401", {}},       {"", {}},          {"-5", {}},          {"+5", {}},
        {" 5", {}},          {"5 ", {}},        {"5s", {}},          {"1.5", {}},
        {"0x10", {}},        {"99999999999999999999", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parseSeconds(c.text, 86400s), c.value) << "'" << c.text << "'";
}
