// Fuzzy scores and match positions for known query/path pairs, and line suffixes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/codecore/fuzzy.hpp"

namespace codecore {
namespace {

struct Scored {
    const char* query;
    const char* path;
    int score;
    std::vector<int> positions;
};

TEST(Codecore_Fuzzy, ScoresAndPositions) {
    const Scored cases[] = {
        {"ab", "ab", 154, {0, 1}},
        {"main", "src/main.js", 250, {4, 5, 6, 7}},
        {"main", "main/src/app.c", 165, {0, 1, 2, 3}},
        {"mc", "src/MainController.js", 148, {4, 8}},
        {"fs", "file_system.c", 151, {0, 5}},
        {"abc", "a/b/c", 152, {0, 2, 4}},
        {"abc", "x/abc", 202, {2, 3, 4}},
        {"Readme", "docs/README.md", 341, {5, 6, 7, 8, 9, 10}},
        {"srcmain", "src/main.c", 336, {0, 1, 2, 4, 5, 6, 7}},
        {"S M", "src/main.c", 105, {0, 4}},  // spaces dropped, case folded
    };
    for (const Scored& c : cases) {
        std::vector<int> at{99};
        Fuzzy_Score r = fuzzy_score(c.query, c.path, &at);
        ASSERT_TRUE(r.matched) << c.query << " / " << c.path;
        EXPECT_EQ(r.score, c.score) << c.query << " / " << c.path;
        EXPECT_EQ(at, c.positions) << c.query << " / " << c.path;
    }
}

TEST(Codecore_Fuzzy, LastComponentOutranksAnEarlierFolder) {
    EXPECT_GT(fuzzy_score("main", "src/main.js").score, fuzzy_score("main", "main/src/app.c").score);
}

TEST(Codecore_Fuzzy, EmptyAndMissingQueries) {
    std::vector<int> at{7};
    Fuzzy_Score spaces = fuzzy_score("  ", "anything", &at);
    EXPECT_TRUE(spaces.matched);
    EXPECT_EQ(spaces.score, 0);
    EXPECT_EQ(at, std::vector<int>{7});  // untouched
    EXPECT_FALSE(fuzzy_score("zz", "abc", &at).matched);
    EXPECT_EQ(at, std::vector<int>{7});
    EXPECT_FALSE(fuzzy_score("ba", "ab").matched);  // order matters
}

TEST(Codecore_Fuzzy, OnlyTheFirst64QueryBytesCount) {
    std::string path(64, 'a');
    std::string query = std::string(64, 'a') + "zzz";  // the z's are past the cut
    std::vector<int> at;
    Fuzzy_Score r = fuzzy_score(query, path, &at);
    EXPECT_TRUE(r.matched);
    EXPECT_EQ(at.size(), 64u);
    EXPECT_TRUE(fuzzy_score(std::string(65, 'a'), std::string(64, 'a')).matched);
}

TEST(Codecore_Fuzzy, LineSuffixes) {
    struct Case {
        const char* query;
        const char* name;
        int line;
    };
    const Case cases[] = {
        {"main.c:42", "main.c", 42},   {"a:1:2", "a:1", 2},
        {":5", "", 5},                 {"x:0", "x", 0},
        {"x:100000000", "x", 100000000},
        {"main.c:", "main.c:", 0},     {"a:b", "a:b", 0},
        {"x:-3", "x:-3", 0},           {"x: 5", "x: 5", 0},
        {"x:100000001", "x:100000001", 0},
        {"main.c:4x", "main.c:4x", 0}, {"plain", "plain", 0},
        {"x:99999999999999999999", "x:99999999999999999999", 0},
    };
    for (const Case& c : cases) {
        Line_Suffix s = split_line_suffix(c.query);
        EXPECT_EQ(s.name, c.name) << c.query;
        EXPECT_EQ(s.line, c.line) << c.query;
    }
}

}  // namespace
}  // namespace codecore
