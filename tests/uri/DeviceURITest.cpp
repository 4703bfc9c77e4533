/*
 * Checks how the device URI functions write three components into one text and read them back. The
 * parsing tables go through expectParse, which compares the dictionary key by key. They cover two
 * readings: the current form, with the model as a path segment, and the older one, with the model
 * after a colon in the host. Three outcomes are kept apart throughout: no dictionary at all, a
 * dictionary lacking a key, and a key with an empty value.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "uri/DeviceURI.h"

namespace {

// What a parse is expected to give: absent entries are std::nullopt.
struct Expected {
    std::optional<std::string> address;
    std::optional<std::string> model;
    std::optional<std::string> params;
};

void expectEntry(const DeviceURIDict& dict, const char* key, const std::optional<std::string>& want,
                 const std::string& uri) {
    const auto found = dict.find(key);
    if (!want) {
        EXPECT_EQ(found, dict.end()) << key << " should be absent in " << uri;
    } else if (found == dict.end()) {
        // Records the miss without stopping, so the other keys of the same URI are still checked.
        ADD_FAILURE() << key << " missing in " << uri;
    } else {
        EXPECT_EQ(found->second, *want) << key << " of " << uri;
    }
}

void expectParse(const std::string& uri, const Expected& want) {
    const std::optional<DeviceURIDict> dict = parseDeviceURI(uri);
    // A failed ASSERT_TRUE leaves only this helper, before the empty optional would be
    // dereferenced; the caller's loop goes on to its next case.
    ASSERT_TRUE(dict.has_value()) << uri;
    expectEntry(*dict, "Address", want.address, uri);
    expectEntry(*dict, "Model", want.model, uri);
    expectEntry(*dict, "Params", want.params, uri);
    // The three lookups cannot see an unexpected extra key, but the size can.
    EXPECT_LE(dict->size(), 3u) << uri;
}

}  // namespace

TEST(DeviceURIBuild, EncodesEachComponentAndJoinsThemWithSlashes) {
    struct Case {
        std::string address, model, params, uri;
    } cases[] = {
        {"192.168.1.20", "Writer 9000 (ABC)", "2:0.1e.b.2c.3d.4e",
         "vqip://192.168.1.20/Writer%209000%20(ABC)/2:0.1e.b.2c.3d.4e"},
        // Kept as they are.
        {"10.0.0.1", "aZ09-_.!~*'();:@&=+$,", "3:a.b", "vqip://10.0.0.1/aZ09-_.!~*'();:@&=+$,/3:a.b"},
        // Would split the URI or start an escape, query or fragment.
        {"10.0.0.1", "a/b%c#d?e[f]g", "x/y", "vqip://10.0.0.1/a%2Fb%25c%23d%3Fe%5Bf%5Dg/x%2Fy"},
        // May not stand in a URL.
        {"10.0.0.1", "\"<>\\^`{}|", "", "vqip://10.0.0.1/%22%3C%3E%5C%5E%60%7B%7D%7C/"},
        {"10.0.0.1", "tab\there\x7f\x01", "", "vqip://10.0.0.1/tab%09here%7F%01/"},
        {"10.0.0.1", "Caf\xc3\xa9 \xe2\x82\xac", "", "vqip://10.0.0.1/Caf%C3%A9%20%E2%82%AC/"},
        // A ":" in the host would make the text read as the older form.
        {"a:b", "m:n", "1:2", "vqip://a%3Ab/m:n/1:2"},
        {"10.0.0.1", "", "", "vqip://10.0.0.1//"},
        {"", "", "", "vqip:////"},
    };
    for (const Case& c : cases) {
        const std::optional<std::string> uri = buildDeviceURI(c.address, c.model, c.params);
        ASSERT_TRUE(uri.has_value());
        EXPECT_EQ(*uri, c.uri) << c.model;
    }
}

TEST(DeviceURIBuild, TextThatIsNotUTF8GivesTheBarePrefix) {
    // In order: a byte UTF-8 never uses, a sequence cut short, an overlong zero, the surrogate
    // U+D800, U+110000 just past the last code point, and a continuation byte without a lead. Each
    // is tried in all three positions, since one bad component must drop the other two as well.
    const char* bad[] = {"\xff", "\xc3", "\xc0\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80", "a\x80z"};
    for (const char* text : bad) {
        EXPECT_EQ(buildDeviceURI("10.0.0.1", text, "1:2"), std::optional<std::string>("vqip://")) << text;
        EXPECT_EQ(buildDeviceURI(text, "M", "1:2"), std::optional<std::string>("vqip://")) << text;
        EXPECT_EQ(buildDeviceURI("10.0.0.1", "M", text), std::optional<std::string>("vqip://")) << text;
    }
}

TEST(DeviceURIRoundTrip, EveryComponentComesBackExactly) {
    // Text that looks like an escape is itself escaped: "%41" is written as "%2541" and decodes
    // once to "%41", not to "A". "host:name" becomes "host%3Aname", so the parser finds no colon
    // and stays with the current form.
    struct Case {
        std::string address, model, params;
    } cases[] = {
        {"192.168.1.20", "Writer 9000 (ABC)", "2:0.1e.b.2c.3d.4e"},
        {"10.0.0.1", "", "2:0.1e.b.2c.3d.4e"},
        {"10.0.0.1", "Writer", ""},
        {"10.0.0.1", "", ""},
        {"10.0.0.1", "a/b/c", "d/e/"},
        {"10.0.0.1", "/", "/"},
        {"10.0.0.1", "100% #1 [draft]?", "%41"},
        {"10.0.0.1", "MFG:VQ;MDL:X", "1:2:3"},
        {"host:name", "x", "y"},
        {"10.0.0.1", "Caf\xc3\xa9 \xf0\x9f\x96\xa8", "\"quoted\" <tag> {b} |p| \\ ^ `"},
        {"printer.example", std::string(1023, 'm'), std::string(1023, 'p')},
    };
    for (const Case& c : cases) {
        const std::optional<std::string> uri = buildDeviceURI(c.address, c.model, c.params);
        ASSERT_TRUE(uri.has_value());
        // The strings become engaged optionals, so an empty component must come back present and
        // empty.
        expectParse(*uri, {c.address, c.model, c.params});
    }
}

TEST(DeviceURIParse, RejectsTextsThatAreNotVqipURLs) {
    const std::string rejected[] = {
        "",
        "vqip:",
        "vqip:/10.0.0.1/M/P",
        "ipp://10.0.0.1/M/P",
        "VQIP://10.0.0.1/M/P",
        "Vqip://10.0.0.1:M/P",
        "vqip://10.0.0.1/Writer 9000/P",
        "vqip://10.0.0.1:Writer 9000/P",
        "vqip://10.0.0.1/M/P\n",
        "vqip://10.0.0.1/Caf\xc3\xa9/P",
        "vqip://10.0.0.1/\"M\"/P",
        "vqip://10.0.0.1/M|N/P",
        "vqip://10.0.0.1/M{1}/P",
        std::string("vqip://10.0.0.1/M\0/P", 20),
    };
    for (const std::string& text : rejected) EXPECT_FALSE(parseDeviceURI(text).has_value()) << text;
}

TEST(DeviceURIParse, HostThenModelSegmentThenParameterSegment) {
    const std::optional<std::string> none;
    // Splitting comes before decoding, so "M%2FN" is one segment and only then turns into "M/N".
    // In "/M/x/2:a" the segments are "M", "x" and "2:a", and the middle one is ignored.
    struct Case {
        std::string uri;
        Expected want;
    } cases[] = {
        {"vqip://10.77.0.11/Writer%209000%20(ABC)/2:2.56.51.0.0.b", {"10.77.0.11", "Writer 9000 (ABC)", "2:2.56.51.0.0.b"}},
        {"vqip://10.0.0.1//2:a", {"10.0.0.1", "", "2:a"}},
        {"vqip://10.0.0.1/M/", {"10.0.0.1", "M", ""}},
        {"vqip://10.0.0.1//", {"10.0.0.1", "", ""}},
        // One segment is the parameters alone.
        {"vqip://10.0.0.1/2:a", {"10.0.0.1", none, "2:a"}},
        {"vqip://10.0.0.1/", {"10.0.0.1", none, ""}},
        {"vqip://10.0.0.1", {"10.0.0.1", none, none}},
        // More segments: the first is the model and the last the parameters;
        // an empty last one is empty parameters.
        {"vqip://10.0.0.1/M/x/2:a", {"10.0.0.1", "M", "2:a"}},
        {"vqip://10.0.0.1/M/2:a/", {"10.0.0.1", "M", ""}},
        {"vqip://10.0.0.1/M%2FN/2:a", {"10.0.0.1", "M/N", "2:a"}},
        {"vqip://10.0.0.1/m%3an/p%3A", {"10.0.0.1", "m:n", "p:"}},
        // A query or fragment is not part of the path.
        {"vqip://10.0.0.1/M/2:a?x=1", {"10.0.0.1", "M", "2:a"}},
        {"vqip://10.0.0.1/M/2:a#frag", {"10.0.0.1", "M", "2:a"}},
        {"vqip://10.0.0.1?x/M/2:a", {"10.0.0.1", none, none}},
        // An encoded ":" leaves the host in this form.
        {"vqip://h%3A1/M/P", {"h:1", "M", "P"}},
    };
    for (const Case& c : cases) expectParse(c.uri, c.want);
}

TEST(DeviceURIParse, OlderFormSplitsTheHostAtItsFirstColon) {
    const std::optional<std::string> none;
    // One trailing slash is dropped in this form: "/x/2:a/" yields "2:a", where the current form
    // would read empty parameters. A path of just "/" is not shortened and yields an empty string.
    struct Case {
        std::string uri;
        Expected want;
    } cases[] = {
        {"vqip://192.168.1.20:Writer%209000%20(ABC)/2:0.1e.b.2c.3d.4e",
         {"192.168.1.20", "Writer 9000 (ABC)", "2:0.1e.b.2c.3d.4e"}},
        {"vqip://10.0.0.1:MDL:X:Y/2:a", {"10.0.0.1", "MDL:X:Y", "2:a"}},
        // A "/" in the model ends the host; the parameters are still the last segment.
        {"vqip://10.0.0.1:Writer/9000/2:a", {"10.0.0.1", "Writer", "2:a"}},
        {"vqip://10.0.0.1:M", {"10.0.0.1", "M", none}},
        {"vqip://10.0.0.1:M/", {"10.0.0.1", "M", ""}},
        {"vqip://10.0.0.1:M/x/2:a/", {"10.0.0.1", "M", "2:a"}},
        {"vqip://10.0.0.1:/2:a", {"10.0.0.1", "", "2:a"}},
        {"vqip://:M/2:a", {"", "M", "2:a"}},
    };
    for (const Case& c : cases) expectParse(c.uri, c.want);
}

TEST(DeviceURIParse, NoHostGivesAnEmptyDictionary) {
    for (const char* uri : {"vqip://", "vqip:///M/2:a", "vqip:////", "vqip://?x", "vqip://#M/2:a"}) {
        const std::optional<DeviceURIDict> dict = parseDeviceURI(uri);
        ASSERT_TRUE(dict.has_value()) << uri;
        EXPECT_TRUE(dict->empty()) << uri;
    }
}

TEST(DeviceURIParse, ComponentThatDoesNotDecodeIsLeftOutAndTheOthersStay) {
    const std::optional<std::string> none;
    // Each value is decoded on its own after the split, so a failure costs one key. In "M%4" only
    // two characters are left from the percent sign on, and an escape needs three.
    struct Case {
        std::string uri;
        Expected want;
    } cases[] = {
        // Not UTF-8: a lone byte, a truncated sequence, an overlong form, a
        // surrogate, beyond U+10FFFF.
        {"vqip://10.0.0.1/%FF/2:a", {"10.0.0.1", none, "2:a"}},
        {"vqip://10.0.0.1/M/%C3", {"10.0.0.1", "M", none}},
        {"vqip://10.0.0.1/%C0%80/2:a", {"10.0.0.1", none, "2:a"}},
        {"vqip://10.0.0.1/%ED%A0%80/2:a", {"10.0.0.1", none, "2:a"}},
        {"vqip://10.0.0.1/%F4%90%80%80/2:a", {"10.0.0.1", none, "2:a"}},
        {"vqip://%FF/M/2:a", {none, "M", "2:a"}},
        // Broken escapes.
        {"vqip://10.0.0.1/M%4/2:a", {"10.0.0.1", none, "2:a"}},
        {"vqip://10.0.0.1/M/2:a%", {"10.0.0.1", "M", none}},
        {"vqip://10.0.0.1/M%zz/2:a", {"10.0.0.1", none, "2:a"}},
        // Valid multi-byte text decodes.
        {"vqip://10.0.0.1/Caf%C3%A9/%F0%9F%96%A8", {"10.0.0.1", "Caf\xc3\xa9", "\xf0\x9f\x96\xa8"}},
        // The same rules in the older form.
        {"vqip://10.0.0.1:%FF/2:a", {"10.0.0.1", none, "2:a"}},
        {"vqip://%ZZ:M/%FF", {none, "M", none}},
    };
    for (const Case& c : cases) expectParse(c.uri, c.want);
}

// What a component that parseDeviceURI leaves out looked like: a caller can
// tell it from one that is not there at all.
TEST(DeviceURISplit, KeepsEveryComponentAsWrittenAndOnlyThose) {
    EXPECT_FALSE(splitDeviceURI("ipp://10.0.0.1/M/P").has_value());
    const DeviceURIDict both = *splitDeviceURI("vqip://10.0.0.1/M%20x/2:a%");
    EXPECT_EQ(both, (DeviceURIDict{{"Address", "10.0.0.1"}, {"Model", "M%20x"}, {"Params", "2:a%"}}));
    const DeviceURIDict older = *splitDeviceURI("vqip://10.0.0.1:M/x/%FF/");
    EXPECT_EQ(older, (DeviceURIDict{{"Address", "10.0.0.1"}, {"Model", "M"}, {"Params", "%FF"}}));
    EXPECT_EQ(*splitDeviceURI("vqip://10.0.0.1"), (DeviceURIDict{{"Address", "10.0.0.1"}}));
    // The slash after the model opens a second, empty segment, so the key exists; at() would throw
    // if it did not.
    EXPECT_EQ(splitDeviceURI("vqip://10.0.0.1/M/")->at("Params"), "");
}

TEST(DeviceURIGetDictString, CopiesUpTo1023BytesAndLeavesTheOutputAloneOtherwise) {
    const std::string at1023(1023, 'a');
    // One byte over the limit. parseDeviceURI sets no length limit, so the value does reach the
    // dictionary and getDictString is what refuses it.
    const std::string over(1024, 'b');
    std::string uri = *buildDeviceURI("10.0.0.1", at1023, over);
    std::optional<DeviceURIDict> dict = parseDeviceURI(uri);
    ASSERT_TRUE(dict.has_value());

    std::string out = "before";
    EXPECT_TRUE(getDictString(*dict, "Model", out));
    EXPECT_EQ(out, at1023);
    out = "before";
    EXPECT_FALSE(getDictString(*dict, "Params", out));
    EXPECT_EQ(out, "before");
    EXPECT_FALSE(getDictString(*dict, "Missing", out));
    EXPECT_EQ(out, "before");

    // The limit counts the decoded UTF-8 bytes, not the characters or the escapes.
    std::string twoByteChars;
    for (int i = 0; i < 512; ++i) twoByteChars += "\xc3\xa9";  // 1024 bytes, 512 characters
    std::string escapes;
    for (int i = 0; i < 341; ++i) escapes += "%41";  // 1023 bytes of text, 341 decoded
    // The built URI ends in "/" because its parameters are empty, so the appended escapes become
    // that segment. Passed to buildDeviceURI instead, their percent signs would be encoded.
    dict = parseDeviceURI(*buildDeviceURI("10.0.0.1", twoByteChars, "") + escapes);
    ASSERT_TRUE(dict.has_value());
    EXPECT_FALSE(getDictString(*dict, "Model", out));
    EXPECT_TRUE(getDictString(*dict, "Params", out));
    EXPECT_EQ(out, std::string(341, 'A'));
    EXPECT_TRUE(getDictString(*dict, "Address", out));
    EXPECT_EQ(out, "10.0.0.1");
}
