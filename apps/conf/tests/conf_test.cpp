#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "apps/conf/conf.hpp"
#include "testkit/testkit.hpp"

namespace {

TEST(ConfLines, DialectsCutCommentsAndLongLines) {
    std::string_view text = "  a = 1  # one\r\n#b = 2\n\nc=x=y\nno equals\n= empty key\nlong = 123456789\n";
    auto plain = conf::lines(text);
    ASSERT_EQ(plain.size(), 5u);
    EXPECT_EQ(plain[0].key, "a");
    EXPECT_EQ(plain[0].value, "1  # one") << "without comments a # is part of the value";
    EXPECT_EQ(plain[1].key, "#b");
    EXPECT_EQ(plain[2].key, "c");
    EXPECT_EQ(plain[2].value, "x=y") << "split at the first =";
    EXPECT_EQ(plain[3].key, "");
    auto cut = conf::lines(text, {.max_line = 12, .comments = true});
    ASSERT_EQ(cut.size(), 4u);
    EXPECT_EQ(cut[0].value, "1");
    EXPECT_EQ(cut[1].key, "c");
    EXPECT_EQ(cut[3].key, "long");
    EXPECT_EQ(cut[3].value, "12345") << "the line is cut at the dialect's length";
    std::vector<std::string_view> seen;
    conf::each_line(" \t\n x \n# note\n", {.comments = true}, [&](std::string_view l) { seen.push_back(l); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "x");
}


}  // namespace

TEST(ConfBoolean, ReadsTheEightWordsAndNothingElse) {
    struct Case {
        const char* text;
        std::optional<bool> value;
    } cases[] = {
        {"true", true},     {" yes ", true},        {"on", true},        {"1", true},
        {"false", false},   {"no", false},          {"off\t", false},    {"0", false},
        {"", std::nullopt}, {"True", std::nullopt}, {"2", std::nullopt}, {"offish", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(conf::boolean(c.text), c.value) << c.text;
}

TEST(ConfWholeNumber, SignsBasePrefixesAndUnderscoresAndNothingElse) {
    struct Case {
        const char* text;
        std::optional<long long> value;
    } cases[] = {
        {"42", 42},           {"+7", 7},             {"-3", -3},           {"1_000", 1000},
        {"0b101", 5},         {"0o17", 15},          {"0d19", 19},         {"0x1F", 31},
        {"0z1B", 23},         {"-0zb", -11},         {"0zc", std::nullopt}, {"012", 12},
        {"", std::nullopt},   {"+", std::nullopt},   {"12ab", std::nullopt}, {"_1", std::nullopt},
        {"1_", std::nullopt}, {"1__0", std::nullopt}, {"0x", std::nullopt}, {"0q1", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(conf::whole_number(c.text), c.value) << c.text;
}
