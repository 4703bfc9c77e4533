// What one PPD file contributes: the vendor check, the connection setting and
// the product names.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/cache/CacheFixture.h"

namespace vqip_test {
namespace {

using Names = std::vector<std::string>;

// The parameter says whether the PPD file is gzipped; the expected results are the same either
// way.
class WriterExample : public ModelCacheTest, public ::testing::WithParamInterface<bool> {};

TEST_P(WriterExample, YieldsEachProductFollowedByItsStrippedName) {
    const bool compressed = GetParam();
    const std::string path = ppdDir() + (compressed ? "writer.ppd.gz" : "writer.ppd");
    if (compressed) {
        writeGzipFile(path, writerPPDText());
    } else {
        writeFile(path, writerPPDText());
    }

    updated();

    const PPDCacheEntry& e = entry(path);
    EXPECT_EQ(e.supported, std::optional<bool>(true));
    // The list keeps the file's order, each name as written and then without its parentheses,
    // while models() is a set and shows only membership.
    EXPECT_EQ(e.modelNames,
              std::optional<Names>(Names{"(Writer 9000)", "Writer 9000", "(Writer 9000dn)", "Writer 9000dn"}));
    EXPECT_EQ(e.lastModificationTime, std::optional<std::int64_t>(modificationTime(path)));
    EXPECT_EQ(models(), (std::set<std::string>{"(Writer 9000)", "Writer 9000", "(Writer 9000dn)",
                                               "Writer 9000dn"}));
}

INSTANTIATE_TEST_SUITE_P(PlainAndGzip, WriterExample, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Gzip" : "Plain"; });

// The comparison is exact: another case or a trailing space is enough to fail it. A refused file
// still gets an entry, with supported false and its names unset rather than empty. The accepted
// vq.ppd shows that the same update did collect models.
TEST_F(ModelCacheTest, OnlyManufacturerVQExactlyCounts) {
    const struct {
        const char* file;
        std::optional<std::string> manufacturer;
    } cases[] = {
        {"lower.ppd", std::string("vq")},
        {"missing.ppd", std::nullopt},
        {"padded.ppd", std::string("VQ ")},
        {"other.ppd", std::string("Acme")},
    };
    for (const auto& c : cases) {
        writeFile(ppdDir() + c.file, ppdText(c.manufacturer, {"(Writer 9000)"}));
    }
    writeFile(ppdDir() + "vq.ppd", ppdText(std::string("VQ"), {"Writer 1"}));

    updated();

    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(entry(ppdDir() + c.file).supported, std::optional<bool>(false));
        EXPECT_FALSE(entry(ppdDir() + c.file).modelNames.has_value());
    }
    EXPECT_EQ(models(), (std::set<std::string>{"Writer 1"}));
}

// With validation off the line is ignored, even a False. With it on, the value counts as true
// regardless of case or quotes, but only as the whole word, so Truex is refused. The default
// matters only when the line is missing: "on, False" is refused although its default is on.
TEST_F(ModelCacheTest, ConnectionSupportedDecidesOnlyWhenValidationIsOn) {
    const struct {
        const char* name;
        bool validate;
        bool byDefault;
        std::optional<std::string> line;  // value of "*VQConnectionSupported vqip:"
        bool supported;
    } cases[] = {
        {"off, missing", false, false, std::nullopt, true},
        {"off, False", false, false, std::string("False"), true},
        {"on, missing, default off", true, false, std::nullopt, false},
        {"on, missing, default on", true, true, std::nullopt, true},
        {"on, TRUE", true, false, std::string("TRUE"), true},
        {"on, quoted True", true, false, std::string("\"True\""), true},
        {"on, False", true, true, std::string("False"), false},
        {"on, Truex", true, true, std::string("Truex"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = ppdDir() + "writer.ppd";
        writeFile(path, ppdText(std::string("VQ"), {"Writer 1"}, c.line));

        updated(c.validate, c.byDefault);

        EXPECT_EQ(entry(path).supported, std::optional<bool>(c.supported));
        EXPECT_EQ(models().count("Writer 1"), c.supported ? 1u : 0u);
        // Every case writes the same path, often with the same modification time to the second, so
        // a cache file left behind could answer for the previous case. The assertion also shows
        // that the update wrote one.
        ASSERT_EQ(unlink(cacheFile().c_str()), 0);
    }
}

// The value belongs to the option keyword "other", so for vqip the line counts as missing. The
// default is off, so a true result could only come from reading the wrong line.
TEST_F(ModelCacheTest, ConnectionSupportedUnderAnotherOptionKeywordIsNotRead) {
    const std::string path = ppdDir() + "writer.ppd";
    writeFile(path, ppdText(std::string("VQ"), {"Writer 1"}) + "*VQConnectionSupported other: True\n");

    updated(true, false);

    EXPECT_EQ(entry(path).supported, std::optional<bool>(false));
}

// The first update, without validation, stores the name; the second, with it, refuses the file.
// The second runs in a new cache object, so the name it still shows was carried over through the
// cache file.
TEST_F(ModelCacheTest, DisallowedFileKeepsTheNamesItHadButAddsNoModels) {
    const std::string path = ppdDir() + "writer.ppd";
    writeFile(path, ppdText(std::string("VQ"), {"Writer 1"}, std::string("False")));
    updated(false, false);
    ASSERT_EQ(entry(path).modelNames, std::optional<Names>(Names{"Writer 1"}));

    // The new time differs from the cached one, so the stored entry no longer matches the file.
    setModificationTime(path, modificationTime(path) + 60);
    updated(true, false);

    EXPECT_EQ(entry(path).supported, std::optional<bool>(false));
    EXPECT_EQ(entry(path).modelNames, std::optional<Names>(Names{"Writer 1"}));
    EXPECT_TRUE(models().empty());
}

// "()" stays as written but adds no stripped name, since nothing lies between its parentheses. The
// empty product is dropped, and so is the one with \xC3\x28, which is not valid UTF-8 because \x28
// cannot continue the sequence \xC3 begins. The dropped values do not make the file unsupported.
TEST_F(ModelCacheTest, ProductValuesAreStoredAsWrittenAndStrippedOnlyWhenWrapped) {
    const std::string path = ppdDir() + "products.ppd";
    writeFile(path, ppdText(std::string("VQ"),
                            {"()", "x", "(A(B))", "", "bad \xC3\x28 utf8", "(Caf\xC3\xA9)"}));

    updated();

    EXPECT_EQ(entry(path).modelNames,
              std::optional<Names>(Names{"()", "x", "(A(B))", "A(B)", "(Caf\xC3\xA9)", "Caf\xC3\xA9"}));
    EXPECT_EQ(entry(path).supported, std::optional<bool>(true));
}

TEST_F(ModelCacheTest, VendorFileWithoutProductsIsNotSupported) {
    const std::string path = ppdDir() + "none.ppd";
    writeFile(path, ppdText(std::string("VQ"), {}));

    updated();

    EXPECT_EQ(entry(path).supported, std::optional<bool>(false));
    // The names are an empty list here, not unset as for another manufacturer: the products were
    // looked for and none was found.
    EXPECT_EQ(entry(path).modelNames, std::optional<Names>(Names{}));
}

// A name is stripped only if its first character is "(", its last is ")" and something lies
// between. Just that outer pair goes, so "(())" gives "()", and spaces inside are kept. Anything
// else gives no value rather than the input unchanged, which is how a caller knows there is no
// second name to add. A space before the "(" is enough for that.
TEST(StripParentheses, RemovesOneOuterPairOnly) {
    const struct {
        const char* in;
        std::optional<std::string> out;
    } cases[] = {
        {"", std::nullopt},          {"(", std::nullopt},
        {"()", std::nullopt},        {"x", std::nullopt},
        {"(x)", std::string("x")},   {"(A(B))", std::string("A(B)")},
        {"( x )", std::string(" x ")}, {"(x", std::nullopt},
        {"x)", std::nullopt},        {" (x)", std::nullopt},
        {"(())", std::string("()")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(InspectableModelCache::stripParentheses(c.in), c.out) << '"' << c.in << '"';
    }
}

}  // namespace
}  // namespace vqip_test
