// Finding text in the lines of a terminal: case folding beyond ASCII, matches that do not
// overlap or cross lines, the cap, and matches in the scrollback.
#include <gtest/gtest.h>

#include <format>

#include "apps/termcore/tests/run.hpp"

using namespace termcore;
using termcore_test::fed;

namespace {

// Searches every line, scrollback first and then the screen, so a Pos counts lines from the oldest
// one kept. The matches are appended to out, and cap bounds how many there are.
std::vector<Pos> find(const Term& t, std::string_view query, std::size_t cap = 2000) {
    std::vector<Pos> out;
    find_lines(t, find_query(query), 0, term_lines(t), out, cap);
    return out;
}

}  // namespace

TEST(Find, Matches) {
    struct Case {
        const char* name;
        std::string screen, query;
        std::vector<Pos> want;
    } cases[] = {
        {"ascii case", "Hello hello HELLO", "hello", {{0, 0}, {0, 6}, {0, 12}}},
        {"folding beyond ascii", "Straße ÄRGER ärger", "är", {{0, 7}, {0, 13}}},
        {"greek query in capitals", "ΣΟΦΙΑ σοφια", "ΣΟΦ", {{0, 0}, {0, 6}}},
        {"no overlap", "aaaa", "aa", {{0, 0}, {0, 2}}},
        {"a word the width broke", "xxxxxxxxxxxxxxxxxxwo" "rd word", "word", {{1, 3}}},
        {"on later rows", "one\r\ntwo one\r\n\r\none", "one", {{0, 0}, {1, 4}, {3, 0}}},
        {"blank cells as spaces", "a\x1b[5Cb", "a     b", {{0, 0}}},
        {"empty query", "anything", "", {}},
        {"an invalid byte in the query", "ab", "a\xff", {}},
    };
    // fed gives 6 rows of 20 columns. In the width case 18 x's and "wo" fill row 0, so "rd word"
    // starts row 1 and its whole word begins at column 3; the broken one must not match.
    for (const Case& c : cases) {
        auto t = fed(c.screen);
        ASSERT_TRUE(t);
        EXPECT_EQ(find(*t, c.query), c.want) << c.name;
    }
}

TEST(Find, StopsAtTheCapAndReadsTheScrollback) {
    std::string lines;
    for (int i = 0; i < 1200; ++i) lines += std::format("ab ab {}\r\n", i);
    auto t = fed(lines, 6, 20, 2000);
    ASSERT_TRUE(t);
    EXPECT_GT(t->scrollback.size(), 1000u);
    std::vector<Pos> all = find(*t, "AB");
    ASSERT_EQ(all.size(), 2000u);
    EXPECT_EQ(all.front(), (Pos{0, 0}));
    EXPECT_EQ(all[1], (Pos{0, 3}));
    EXPECT_EQ(all.back(), (Pos{999, 3}));
    // A search from a later line appends only what lies there.
    std::vector<Pos> tail;
    find_lines(*t, find_query("ab"), term_lines(*t) - 3, term_lines(*t), tail, 2000);
    // The last "\r\n" leaves the cursor on an empty row, so the text ends one above it: 1195 + 5 -
    // 1 = 1199.
    long long last_text_line = static_cast<long long>(t->scrollback.size()) + t->cursor_row - 1;
    ASSERT_FALSE(tail.empty());
    EXPECT_EQ(tail.back(), (Pos{last_text_line, 3}));
}
