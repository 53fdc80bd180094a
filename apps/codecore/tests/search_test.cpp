// Line and text matching in every mode, checked against ripgrep over a real header tree,
// the replacement forms, and an expression that backtracks without end.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "apps/codecore/files.hpp"
#include "apps/codecore/search.hpp"
#include "apps/textfile/textfile.hpp"
#include "testkit/testkit.hpp"

namespace codecore {
namespace {

// Finds literal, whole-word and regular-expression matches and checks their byte ranges and
// replacements. Each test builds a Searcher from a query and options, collects hits as a line with
// a half-open range of bytes, and then compares them or passes them on for replacement along with
// the same text. Expected values come from tables or from `sed` and `rg` run through the shell, so
// those two tests need the programs installed, and the second also needs the headers under
// /usr/include/linux.
struct Line_Case {
    const char* query;
    Search_Options options;
    const char* line;
    std::vector<std::pair<int, int>> hits;
};

// The three flags are, in order, match case, whole word and regular expression; with none set, the
// query is literal text in either case.
constexpr Search_Options plain{}, exact{true, false, false}, word{false, true, false}, regex{false, false, true};

TEST(Codecore_Search, LineMatchesInEveryMode) {
    // Ranges count bytes, not characters: in "die Straße hier" the match starts at 4 and ß takes
    // bytes 8 and 9, so it ends at 11. Ignoring case doesn't turn ß into "ss", hence no hit for
    // STRASSE.
    const Line_Case cases[] = {
        {"$", {true, true, false}, "$", {{0, 1}}},
        {"$", {true, true, false}, "a$b", {}},
        {"STRAßE", plain, "die Straße hier", {{4, 11}}},
        {"STRASSE", plain, "die Straße hier", {}},
        {"Ab", exact, "ab Ab aB", {{3, 5}}},
        {"ab", plain, "ab Ab aB", {{0, 2}, {3, 5}, {6, 8}}},
        {"aa", plain, "aaaa", {{0, 2}, {2, 4}}},  // matches never overlap
        {"int", word, "int x; print(int_t); (int)", {{0, 3}, {22, 25}}},
        {"x", word, "éx x", {{4, 5}}},  // bytes from 0x80 are word characters
        {"x*", regex, "abxxcx", {{2, 4}, {5, 6}}},  // empty matches record nothing
        {"^a", regex, "aaa", {{0, 1}, {1, 2}, {2, 3}}},  // each rest is a new subject
        {"foo", {false, true, true}, "foo foobar foo", {{0, 3}, {11, 14}}},
        {"FOO", regex, "foo", {{0, 3}}},
        {"FOO", {true, false, true}, "foo", {}},
        {"é+", regex, "aééb", {{1, 5}}},
    };
    for (const Line_Case& c : cases) {
        Searcher s;
        ASSERT_TRUE(searcher_make(c.query, c.options, s)) << c.query;
        std::vector<Hit> hits;
        // The 3 is only the line number to stamp on the hits, and 100 is the most that may be
        // collected.
        ASSERT_TRUE(find_in_line(s, c.line, 3, hits, 100));
        std::vector<std::pair<int, int>> got;
        for (const Hit& h : hits) {
            EXPECT_EQ(h.line, 3);
            got.emplace_back(h.from, h.to);
        }
        EXPECT_EQ(got, c.hits) << c.query << " in " << c.line;
    }
}

TEST(Codecore_Search, BadQueriesAndTheCap) {
    Searcher s;
    EXPECT_FALSE(searcher_make("", plain, s));
    EXPECT_FALSE(searcher_make("(", regex, s));
    // A failed build must leave no compiled expression behind in the searcher.
    EXPECT_FALSE(s.regex);
    EXPECT_TRUE(searcher_make("(", plain, s));  // the same text searched as itself
    std::vector<Hit> hits;
    ASSERT_TRUE(find_in_text(s, "((\n(\n\n(", hits, 3));
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[2].line, 1);
    hits.clear();
    ASSERT_TRUE(find_in_text(s, "((\n(\n\n(", hits, 100));
    ASSERT_EQ(hits.size(), 4u);
    EXPECT_EQ(hits[3].line, 3);  // the part after the last line feed is a line
}

TEST(Codecore_Search, RunawayBacktrackingEndsTheLineNotTheThread) {
    Searcher s;
    ASSERT_TRUE(searcher_make("(a|aa)*(a|aa)*(a|aa)*c", regex, s));
    std::vector<Hit> hits;
    // The run of a's can be split among the three groups in a huge number of ways, and each fails
    // at the b. The lone c at the end would match, but the search gives up before reaching it and
    // returns false.
    EXPECT_FALSE(find_in_line(s, std::string(4000, 'a') + "bc", 0, hits, 100));
    EXPECT_TRUE(find_in_line(s, "aac", 0, hits, 100));  // the searcher still works
    EXPECT_EQ(hits.size(), 1u);
}

TEST(Codecore_Search, Replacements) {
    struct Case {
        const char* query;
        Search_Options options;
        const char* line;
        const char* with;
        const char* out;
    };
    // `$1` to `$9` style references insert a group, `$0` the whole match and `$$` one dollar. A
    // group that doesn't exist inserts nothing, while a dollar at the end or before a letter stays
    // as it is.
    const Case cases[] = {
        {"(\\w+)=(\\w+)", regex, "x a=b", "$2=$1", "b=a"},
        {"(\\w+)=(\\w+)", regex, "a=b", "$$", "$"},
        {"(\\w+)=(\\w+)", regex, "a=b", "<$7>", "<>"},
        {"(\\w+)=(\\w+)", regex, "a=b", "[$0]", "[a=b]"},
        {"(\\w+)=(\\w+)", regex, "a=b", "cost$", "cost$"},
        {"(\\w+)=(\\w+)", regex, "a=b", "$x$1", "$xa"},
        {"(a)|(b)", regex, "b", "<$1|$2>", "<|b>"},  // a group that took no part
        {"a=b", plain, "a=b", "$2=$1 $$", "$2=$1 $$"},
    };
    for (const Case& c : cases) {
        Searcher s;
        ASSERT_TRUE(searcher_make(c.query, c.options, s));
        std::vector<Hit> hits;
        ASSERT_TRUE(find_in_line(s, c.line, 0, hits, 10));
        ASSERT_FALSE(hits.empty()) << c.query;
        // The line is passed again along with the hit, since a hit is only positions; it must be
        // the line that was searched.
        EXPECT_EQ(replacement(s, c.line, hits.back(), c.with), c.out) << c.with;
    }
}

// A whole text replaced hit by hit equals GNU sed's global substitution of the same
// expression, over many lines with several hits on some, none on others and no final line feed.
TEST(Codecore_Search, ReplacedTextEqualsSed) {
    testkit::Temp_Dir dir{"codecore-sed"};
    std::string text;
    // Of the 400 lines, 134 have no match and 266 have two, which with the last line makes 533
    // hits, above the 500 required below.
    for (int i = 0; i < 400; ++i)
        text += i % 3 == 0 ? "nothing here\n" : "k" + std::to_string(i) + "=v" + std::to_string(i * 7) + " x=y  tail\n";
    text += "last=line";
    const std::string path = (dir.path / "in.txt").string();
    std::ofstream(path, std::ios::binary) << text;
    Searcher s;
    ASSERT_TRUE(searcher_make("(\\w+)=(\\w+)", regex, s));
    std::vector<Hit> hits;
    // The largest `std::size_t` serves as no cap at all; a capped list would leave later matches
    // unreplaced.
    ASSERT_TRUE(find_in_text(s, text, hits, std::size_t(-1)));
    ASSERT_GT(hits.size(), 500u);
    std::string want;
    // The bracket class spells out `\w`, and the shell hands sed `\2=\1`, the counterpart of
    // "$2=$1".
    FILE* sed = popen(("sed -E 's/([[:alnum:]_]+)=([[:alnum:]_]+)/\\2=\\1/g' '" + path + "'").c_str(), "r");
    ASSERT_TRUE(sed);
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, sed)) > 0;) want.append(buf, n);
    // A non-zero status means that sed failed, in which case its output would be no standard to
    // compare with.
    ASSERT_EQ(pclose(sed), 0);
    EXPECT_EQ(replaced_text(s, text, hits, "$2=$1"), want);
    // Plain mode copies the replacement as it stands, dollars and all.
    Searcher p;
    ASSERT_TRUE(searcher_make("=", plain, p));
    hits.clear();
    ASSERT_TRUE(find_in_text(p, "a=b=c\nd", hits, 10));
    EXPECT_EQ(replaced_text(p, "a=b=c\nd", hits, "$1"), "a$1b$1c\nd");
    EXPECT_EQ(replaced_text(p, "none", {}, "x"), "none");
}

// ripgrep's matches over a header tree: file → (line, from, to) with 0-based lines and
// byte columns, from its --vimgrep --only-matching output.
using Hit_Set = std::map<std::string, std::set<std::tuple<int, int, int>>>;

// Ignore rules and hidden-file filtering are turned off so that rg doesn't leave out headers on
// those grounds. The query goes into single quotes, so it must not contain one itself.
Hit_Set rg_hits(const std::string& root, const std::string& flags, const std::string& query) {
    std::string cmd = "cd '" + root + "' && rg --no-config --no-ignore --hidden --vimgrep --only-matching " +
                      flags + " -e '" + query + "' . 2>/dev/null";
    Hit_Set out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    std::string line;
    char buf[65536];
    while (fgets(buf, sizeof buf, p)) {
        line = buf;
        if (!line.empty() && line.back() == '\n') line.pop_back();
        std::size_t a = line.find(':'), b = line.find(':', a + 1), c = line.find(':', b + 1);
        if (c == std::string::npos) continue;
        std::string file = line.substr(2, a - 2);  // "./" dropped
        int ln = std::stoi(line.substr(a + 1, b - a - 1)) - 1;
        int col = std::stoi(line.substr(b + 1, c - b - 1)) - 1;
        int len = static_cast<int>(line.size() - c - 1);
        out[file].insert({ln, col, col + len});
    }
    pclose(p);
    return out;
}

Hit_Set our_hits(const std::string& root, const std::string& query, Search_Options options) {
    Searcher s;
    EXPECT_TRUE(searcher_make(query, options, s));
    Hit_Set out;
    for (const std::string& rel : walk(root).files) {
        textfile::Loaded t = textfile::load(join(root, rel), false);
        // Files that can't be loaded as text add no hits, so the comparison fails if rg finds
        // matches in one of them.
        if (t.problem != textfile::Problem::None) continue;
        std::vector<Hit> hits;
        EXPECT_TRUE(find_in_text(s, t.text, hits, 1u << 30));
        // An entry is created only when there is a hit, so the map's size counts files with
        // matches, just as rg's does.
        for (const Hit& h : hits) out[rel].insert({h.line, h.from, h.to});
    }
    return out;
}

TEST(Codecore_Search, HitsEqualRipgrepsOverHeaders) {
    const std::string root = "/usr/include/linux";
    struct Case {
        const char* query;
        Search_Options options;
        const char* rg_flags;
    };
    // The flags must mirror the options: `-F` for literal text, `-i` or `-s` for case and `-w` for
    // whole words.
    const Case cases[] = {
        {"define", plain, "-F -i"},
        {"Struct", exact, "-F -s"},
        {"int", word, "-F -i -w"},
        {"__u(8|16|32)\\b", {true, false, true}, "-s"},
        {"[a-z]+_ioctl", regex, "-i"},
    };
    for (const Case& c : cases) {
        Hit_Set rg = rg_hits(root, c.rg_flags, c.query);
        ASSERT_FALSE(rg.empty()) << "rg found nothing for " << c.query;
        Hit_Set ours = our_hits(root, c.query, c.options);
        // The loop below visits only files that rg reported; comparing the sizes catches files
        // that only our search matched.
        EXPECT_EQ(ours.size(), rg.size()) << c.query;
        std::size_t differ = 0;
        for (const auto& [file, hits] : rg) {
            auto it = ours.find(file);
            if (it == ours.end() || it->second != hits) {
                // Only the first three differing files of a query are named, but `differ` goes on
                // counting the rest.
                if (++differ <= 3) ADD_FAILURE() << c.query << ": " << file << " differs";
            }
        }
        EXPECT_EQ(differ, 0u) << c.query;
    }
}

}  // namespace
}  // namespace codecore
