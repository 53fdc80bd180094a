/*
 * Runs the document wrapper, the field reads and the nesting check on literal texts. Fields are
 * read as matching, mismatched and absent types, then come texts that the strict reader refuses
 * and that extra flags let through. A table of depths around the limit ends the file.
 */
#include <gtest/gtest.h>

#include <limits>

#include "apps/json/json.hpp"

namespace {

TEST(Json, FieldsReadAsTheirTypeOrNothing) {
    // "big" is 2^64 - 1, past the signed range, and the two 1e300 values overflow each end. "nr"
    // tells cutting from rounding down: -2.9 gives -2, not -3.
    json::Doc d(R"({"i": -42, "big": 18446744073709551615, "r": 2.9, "nr": -2.9, "huge": 1e300, "tiny": -1e300,
                    "s": "a\u0000b", "n": "7", "t": true, "f": false, "one": 1,
                    "list": ["x", 3, null, "y"], "notlist": "x"})");
    yyjson_val* o = d.root();
    // Stops the test here, since a null root would make the reads below return empty values and
    // hide the cause.
    ASSERT_TRUE(o);
    constexpr auto most = std::numeric_limits<std::int64_t>::max(), least = std::numeric_limits<std::int64_t>::min();
    const std::pair<const char*, std::int64_t> ints[] = {
        {"i", -42}, {"big", most}, {"r", 2}, {"nr", -2}, {"huge", most}, {"tiny", least}, {"n", 0}, {"none", 0},
    };
    for (auto [key, want] : ints) EXPECT_EQ(json::integer(o, key), want) << key;
    // The length 3 is given because a bare literal would end at the NUL.
    EXPECT_EQ(json::str(o, "s"), std::string("a\0b", 3)) << "the whole string, past a NUL";
    EXPECT_EQ(json::str(o, "i"), "");
    EXPECT_TRUE(json::boolean(o, "t"));
    EXPECT_FALSE(json::boolean(o, "f"));
    EXPECT_FALSE(json::boolean(o, "one")) << "a number is not a boolean";
    EXPECT_EQ(json::strs(o, "list"), (std::vector<std::string>{"x", "y"}));
    EXPECT_TRUE(json::strs(o, "notlist").empty());
}

TEST(Json, TextThatIsNotJsonHasNoRoot) {
    // The last two texts are fine under json5_flags, so they also show that the default flags are
    // strict.
    for (const char* text : {"", "{", "{'a': 1}", "[1,]"}) {
        json::Doc d(text);
        EXPECT_EQ(d.root(), nullptr) << text;
        EXPECT_EQ(json::str(d.root(), "a"), "");
        EXPECT_EQ(json::integer(d.root(), "a"), 0);
    }
    // The byte 0xff occurs in no UTF-8 text, so only the flag makes the difference between the two
    // documents.
    json::Doc bad("\"\xff\"");
    EXPECT_EQ(bad.root(), nullptr);
    json::Doc allowed("\"\xff\"", YYJSON_READ_ALLOW_INVALID_UNICODE);
    EXPECT_NE(allowed.root(), nullptr) << "flags reach the reader";
}

TEST(Json, Json5ReadsCommentsAndBareKeysButNoNonFiniteNumbers) {
    json::Doc d("// a file a person wrote\n{zoom: 2.5, /* here */ 'name': 'x', list: [1, 0x10,],}", json::json5_flags);
    ASSERT_NE(d.root(), nullptr);
    EXPECT_EQ(json::integer(d.root(), "zoom"), 2);
    EXPECT_EQ(json::str(d.root(), "name"), "x");
    // 1e999 is too large for a double and would become infinity, so it is refused like the
    // spelled-out names.
    for (const char* text : {"{a: NaN}", "{a: Infinity}", "{a: -Infinity}", "{a: 1e999}"}) {
        json::Doc bad(text, json::json5_flags);
        EXPECT_EQ(bad.root(), nullptr) << text;
    }
}

}  // namespace

namespace {

TEST(Json, NestingIsCountedOutsideStrings) {
    struct Case {
        std::string text;
        std::size_t max;
        bool within;
    };
    // Several texts are not valid JSON, as the scan runs before any parsing. "[[{}]]" is three
    // deep: it passes at 3 and fails at 2.
    const Case cases[] = {
        {"[[{}]]", 3, true},
        {"[[{}]]", 2, false},
        {"{\"a\":[1],\"b\":[[2]]}", 3, true},  // depth goes back down between members
        {"\"[[[[[[\"", 1, true},
        {"[\"\\\"[[[[\"]", 1, true},  // an escaped quote does not end the string
        {"[\"\\\\\",[[", 2, false},  // an escaped backslash does
        {std::string(1 << 20, '['), 512, false},
        {"]]]][", 1, true},  // closers at the top do not make room for more
        {"", 0, true},
    };
    // The message is cut to 40 bytes because one case is a megabyte of brackets.
    for (const Case& c : cases) EXPECT_EQ(json::nesting_within(c.text, c.max), c.within) << c.text.substr(0, 40);
}

}  // namespace
