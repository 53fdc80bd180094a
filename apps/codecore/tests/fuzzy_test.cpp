// Fuzzy scores and match positions for known query/path pairs, and line suffixes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/codecore/fuzzy.hpp"

namespace codecore {
namespace {

// Pins the scores and match positions of fuzzy_score, the splitting of a ":line" suffix, and the
// ranking built on them. A row here holds a query, a path, the exact score and the byte offsets in
// the path that the query's characters matched. The later tests run rank_files, which returns
// indexes into the caller's file list, adds weight for recent and open files, and passes on the
// line number. note_recent keeps the recent list, newest first.
struct Scored {
    const char* query;
    const char* path;
    int score;
    std::vector<int> positions;
};

TEST(Codecore_Fuzzy, ScoresAndPositions) {
    // The numbers are exact, so a change to any weight these rows touch shows up here. Positions
    // prefer word starts: "mc" takes the capitals at 4 and 8 in "src/MainController.js", and "fs"
    // takes the "s" after the underscore. "srcmain" skips the slash at 3.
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
        // The 99 must be gone after a match, which shows that positions replace the old contents
        // instead of being appended.
        std::vector<int> at{99};
        Fuzzy_Score r = fuzzy_score(c.query, c.path, &at);
        ASSERT_TRUE(r.matched) << c.query << " / " << c.path;
        EXPECT_EQ(r.score, c.score) << c.query << " / " << c.path;
        EXPECT_EQ(at, c.positions) << c.query << " / " << c.path;
    }
}

TEST(Codecore_Fuzzy, LastComponentOutranksAnEarlierFolder) {
    // Both paths hold "main" as an unbroken run at the start of a component. It scores 250 in the
    // file name and 165 in the leading folder.
    EXPECT_GT(fuzzy_score("main", "src/main.js").score, fuzzy_score("main", "main/src/app.c").score);
}

TEST(Codecore_Fuzzy, EmptyAndMissingQueries) {
    std::vector<int> at{7};
    // With the spaces dropped nothing is left to match, which counts as a match with score 0. The
    // position list is written only for a match with characters in it, so the 7 survives this call
    // and the failed one below.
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
    // The path has no "z", so the query could not match if the bytes after the 64th were looked
    // at.
    std::string query = std::string(64, 'a') + "zzz";  // the z's are past the cut
    std::vector<int> at;
    Fuzzy_Score r = fuzzy_score(query, path, &at);
    EXPECT_TRUE(r.matched);
    EXPECT_EQ(at.size(), 64u);
    // 65 letters cannot be found in 64, so this matches only because the last one is dropped.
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

namespace codecore {
namespace {

// Turns a ranking back into paths. The list must be the same one that was given to rank_files,
// because a match holds only an index into it.
std::vector<std::string> ranked_paths(const Ranking& r, const std::vector<std::string>& files) {
    std::vector<std::string> out;
    for (const Ranked& m : r.matches) out.push_back(files[static_cast<std::size_t>(m.file)]);
    return out;
}

TEST(Codecore_Go_To_File, RecentAndOpenFilesGainAtMost40) {
    // Equal fuzzy scores for all three: only the weights part them.
    const std::vector<std::string> files = {"a/main.c", "b/main.c", "c/main.c"};
    Ranking plain = rank_files("main", files, {}, {});
    ASSERT_EQ(plain.matches.size(), 3u);
    EXPECT_EQ(ranked_paths(plain, files), files);  // ties by index
    std::vector<std::string> recent;
    for (int i = 0; i < 30; ++i) recent.push_back("x" + std::to_string(i));
    recent.insert(recent.begin(), "c/main.c");  // weight 31, capped at 20
    // The front of the recent list gains 40, an open file that is not recent gains 21, and
    // a/main.c gains nothing. That reverses the order the index alone would give.
    Ranking r = rank_files("main", files, recent, {"b/main.c"});
    EXPECT_EQ(ranked_paths(r, files), (std::vector<std::string>{"c/main.c", "b/main.c", "a/main.c"}));
    // The three plain scores are equal, so the first one serves as the base for both files.
    EXPECT_EQ(r.matches[0].score, plain.matches[0].score + 40);
    EXPECT_EQ(r.matches[1].score, plain.matches[0].score + 21);
}

TEST(Codecore_Go_To_File, LineSuffixesAndTheEmptyList) {
    const std::vector<std::string> files = {"main.c", "util.c", "open.c", "notes.md"};
    Ranking r = rank_files("main.c:42", files, {}, {});
    EXPECT_EQ(r.line, 42);
    ASSERT_FALSE(r.matches.empty());
    EXPECT_EQ(files[static_cast<std::size_t>(r.matches[0].file)], "main.c");
    EXPECT_EQ(rank_files("main.c:", files, {}, {}).line, 0);
    EXPECT_EQ(rank_files("main.c:4x", files, {}, {}).line, 0);
    // No path here contains a colon, so keeping ":4x" as part of the query leaves nothing to
    // match.
    EXPECT_TRUE(rank_files("main.c:4x", files, {}, {}).matches.empty());  // matched as typed
    EXPECT_EQ(rank_files("main.c:100000001", files, {}, {}).line, 0);
    // ":42" alone: the empty-query list, recent files first, open ones left out.
    Ranking empty = rank_files(":42", files, {"notes.md", "gone.c"}, {"open.c"});
    // The line number comes through even though no name was typed.
    EXPECT_EQ(empty.line, 42);
    // gone.c is in the recent list but not among the files, so it is left out. After the recent
    // notes.md the remaining files follow in list order.
    EXPECT_EQ(ranked_paths(empty, files), (std::vector<std::string>{"notes.md", "main.c", "util.c"}));
}

TEST(Codecore_Go_To_File, KeepsTheBest200) {
    std::vector<std::string> files;
    for (int i = 0; i < 50000; ++i) files.push_back("src/f" + std::to_string(i) + ".c");
    files.push_back("main.c");
    Ranking r = rank_files("mai", files, {}, {});
    // None of the numbered paths contains an "m", so only main.c can match.
    ASSERT_EQ(r.matches.size(), 1u);
    r = rank_files("f1", files, {}, {});
    ASSERT_EQ(r.matches.size(), rank_keep);
    // Checking neighbours is enough to prove the whole order: score falling, and the lower index
    // first among equal scores.
    for (std::size_t i = 1; i < r.matches.size(); ++i) {
        const Ranked &a = r.matches[i - 1], &b = r.matches[i];
        EXPECT_TRUE(a.score > b.score || (a.score == b.score && a.file < b.file));
    }
    EXPECT_EQ(files[static_cast<std::size_t>(r.matches[0].file)], "src/f1.c");  // the shortest path wins
    EXPECT_EQ(rank_files("", files, {}, {}).matches.size(), rank_keep);
}

TEST(Codecore_Go_To_File, RecentListMovesToTheFrontAndKeeps50) {
    std::vector<std::string> recent;
    // Each call puts its file at the front, so the list runs from f49 down to f0.
    for (int i = 0; i < 50; ++i) note_recent(recent, "f" + std::to_string(i));
    note_recent(recent, "f10");
    EXPECT_EQ(recent.size(), 50u);
    EXPECT_EQ(recent[0], "f10");
    // A repeated file is moved, not added again, so the length stays 50 and f0 is still the
    // oldest.
    EXPECT_EQ(std::count(recent.begin(), recent.end(), "f10"), 1);
    note_recent(recent, "new");  // the 51st distinct file pushes out the oldest
    EXPECT_EQ(recent.size(), 50u);
    EXPECT_EQ(recent[0], "new");
    EXPECT_EQ(std::find(recent.begin(), recent.end(), "f0"), recent.end());
}

}  // namespace
}  // namespace codecore
