// Positions, URIs and text edits between the editor and the language server; completion ranking.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/codecore/lsp.hpp"

namespace codecore {
namespace {

// Checks the conversions between the editor's terms and those of the language server. Paths become
// file URIs and back, byte offsets become UTF-16 columns and back, and server ranges become byte
// ranges to mark. apply_edits then takes positions in the server's terms and rewrites a text, and
// lsp_rank filters and orders completion items for a typed prefix.
TEST(Codecore_Lsp_Pos, UrisOfPathsAndPathsOfUris) {
    EXPECT_EQ(lsp_uri("/home/a b/x.c"), "file:///home/a%20b/x.c");
    EXPECT_EQ(lsp_uri("/tmp/\xC3\xA4"), "file:///tmp/%C3%A4");
    // The percent sign is escaped too. Without that, a path that really contains "%41" would come
    // back with an "A" in its place.
    EXPECT_EQ(lsp_uri("/t/100%.odin"), "file:///t/100%25.odin");
    EXPECT_EQ(lsp_uri("/a-b._~/c"), "file:///a-b._~/c");
    struct Case {
        const char* uri;
        const char* path;
    };
    // The host may be empty or "localhost". Another host, another scheme or a missing path gives
    // an empty string.
    const Case cases[] = {
        {"file:///tmp/%C3%A4", "/tmp/\xC3\xA4"},
        {"file:///home/a%20b/x.c", "/home/a b/x.c"},
        {"file:///t/100%25.odin", "/t/100%.odin"},
        {"file://localhost/tmp/x", "/tmp/x"},
        {"file:///a%2", "/a%2"},  // an incomplete escape is copied
        {"file:///a%zz", "/a%zz"},
        {"file://host/tmp/x", ""},
        {"untitled:1", ""},
        {"file:", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(lsp_path(c.uri), c.path) << c.uri;
    // Every path comes back through its URI.
    for (std::string p : {"/tmp/\xC3\xA4 \xF0\x9F\x98\x80/#?&=.odin", "/x/%41"}) EXPECT_EQ(lsp_path(lsp_uri(p)), p);
}

TEST(Codecore_Lsp_Pos, Utf16ColumnsAroundAstralCharactersAndCombiningMarks) {
    // The literal is split before "b" because a hex escape takes all the hex digits that follow,
    // and "b" is one.
    const std::string emoji = "a\xF0\x9F\x98\x80" "b";  // bytes 1-4: U+1F600, two units
    const std::string mark = "e\xCC\x81x";               // e, U+0301 (bytes 1-2), x
    struct Case {
        std::string line;
        std::size_t off;
        int col;
    };
    // An offset inside a character counts the whole character: byte 3 lies within the emoji, and
    // the column is 1 + 2 = 3, the same as at its end. An offset past the end gives the column of
    // the end. A combining mark is a unit of its own, so the "x" after it starts at column 2.
    const Case cases[] = {
        {emoji, 0, 0}, {emoji, 1, 1}, {emoji, 3, 3}, {emoji, 5, 3}, {emoji, 6, 4}, {emoji, 99, 4},
        {mark, 1, 1},  {mark, 3, 2},  {mark, 4, 3},
        {"", 0, 0},
        {"\x80\x80z", 2, 2},                  // stray continuation bytes count one each
        {"\xF0\x9F\x98z", 4, 4},              // a truncated sequence: each byte one
        {"\xC0\xAFz", 2, 2},                  // an overlong form: each byte one
        {"\xED\xA0\x80z", 3, 3},              // an encoded surrogate: each byte one
    };
    for (const Case& c : cases) EXPECT_EQ(lsp_col_utf16(c.line, c.off), c.col) << c.line << " @" << c.off;
    // Columns back to bytes: the middle of a two-unit character resolves past it.
    EXPECT_EQ(lsp_byte_of(emoji, 1), 1u);
    // Column 2 falls between the two units of the emoji. The answer is byte 5, where "b" starts,
    // so an offset never splits the character's bytes.
    EXPECT_EQ(lsp_byte_of(emoji, 2), 5u);
    EXPECT_EQ(lsp_byte_of(emoji, 3), 5u);
    EXPECT_EQ(lsp_byte_of(emoji, 4), 6u);
    // A column past the end gives the length of the line.
    EXPECT_EQ(lsp_byte_of(emoji, 40), 6u);
    EXPECT_EQ(lsp_byte_of(mark, 2), 3u);
}

TEST(Codecore_Lsp_Pos, PositionParams) {
    // Line and character go into the JSON as given; only the path is changed, by being escaped as
    // a URI.
    EXPECT_EQ(lsp_at("/p/a b.odin", 3, 7),
              "{\"textDocument\":{\"uri\":\"file:///p/a%20b.odin\"},\"position\":{\"line\":3,\"character\":7}}");
}

TEST(Codecore_Lsp_Pos, MarkRangesAreClampedAndEmptyOnesWidened) {
    const std::vector<std::string_view> lines = {"  x := foo_bar(1)", "", "a\xF0\x9F\x98\x80" "b"};
    struct Case {
        // The range is in UTF-16 columns, while the expected ends below are in bytes. On the emoji
        // line, columns 2 to 4 become bytes 5 to 6.
        Lsp_Range r;
        Doc_Pos from, to;
    };
    // An empty range on an identifier grows to the end of it, so 7 becomes 7 to 14 for foo_bar.
    // Elsewhere it grows by one byte, and at the end of a line, where nothing follows, it grows
    // backwards.
    const Case cases[] = {
        {{{0, 4}, {0, 4}}, {0, 4}, {0, 5}},      // the colon: one byte
        {{{0, 7}, {0, 7}}, {0, 7}, {0, 14}},     // foo_bar whole
        {{{0, 17}, {0, 17}}, {0, 16}, {0, 17}},  // the line's end: the byte before
        {{{0, 2}, {0, 3}}, {0, 2}, {0, 3}},      // a real range stays
        {{{1, 0}, {1, 0}}, {1, 0}, {1, 0}},      // an empty line stays empty
        {{{9, 1}, {9, 1}}, {2, 1}, {2, 6}},      // past the last line: the last line; the emoji is an identifier byte run
        {{{-3, 0}, {0, 1}}, {0, 0}, {0, 1}},     // a negative line is the first
        {{{2, 2}, {2, 4}}, {2, 5}, {2, 6}},      // inside the emoji: after it
    };
    for (const Case& c : cases) {
        auto [from, to] = lsp_mark_range(lines, c.r);
        EXPECT_EQ(from, c.from) << c.r.from.line << ":" << c.r.from.ch;
        EXPECT_EQ(to, c.to) << c.r.from.line << ":" << c.r.from.ch;
    }
    // With no lines there is nothing to clamp to, and both ends come back as default positions.
    EXPECT_EQ(lsp_mark_range({}, {{1, 1}, {1, 1}}), (std::pair<Doc_Pos, Doc_Pos>{}));
}

// Takes start line and column, then end line and column, with the end exclusive. Equal start and
// end make an insertion.
Lsp_Edit edit(int l0, int c0, int l1, int c1, std::string text) { return {{{l0, c0}, {l1, c1}}, std::move(text)}; }

TEST(Codecore_Lsp_Pos, EditsApplied) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<Lsp_Edit> edits;
        std::string want;
    };
    // Positions refer to the text before any edit, whatever the order of the list. Of two
    // overlapping edits the one that starts first is kept: X replaces bytes 0 to 4, Y starts at 2
    // and is dropped, and "ef" stays. The row of 18 inserts is long on purpose: libstdc++'s
    // std::sort handles up to 16 elements by insertion, which keeps equal ones in order, so a
    // shorter row could pass with an unstable sort.
    const Case cases[] = {
        {"two inserts at one place keep their order", "ab\n", {edit(0, 1, 0, 1, "1"), edit(0, 1, 0, 1, "2")}, "a12b\n"},
        {"many inserts at one place", "x", {edit(0, 0, 0, 0, "a"), edit(0, 0, 0, 0, "b"), edit(0, 0, 0, 0, "c"),
                                            edit(0, 0, 0, 0, "d"), edit(0, 0, 0, 0, "e"), edit(0, 0, 0, 0, "f"),
                                            edit(0, 0, 0, 0, "g"), edit(0, 0, 0, 0, "h"), edit(0, 0, 0, 0, "i"),
                                            edit(0, 0, 0, 0, "j"), edit(0, 0, 0, 0, "k"), edit(0, 0, 0, 0, "l"),
                                            edit(0, 0, 0, 0, "m"), edit(0, 0, 0, 0, "n"), edit(0, 0, 0, 0, "o"),
                                            edit(0, 0, 0, 0, "p"), edit(0, 0, 0, 0, "q"), edit(0, 0, 0, 0, "r")},
         "abcdefghijklmnopqrx"},
        {"given out of order", "one\ntwo\n", {edit(1, 0, 1, 3, "TWO"), edit(0, 0, 0, 3, "ONE")}, "ONE\nTWO\n"},
        {"overlapping: the first only", "abcdef", {edit(0, 0, 0, 4, "X"), edit(0, 2, 0, 6, "Y")}, "Xef"},
        {"ends before it starts: left out", "abc", {edit(0, 2, 0, 1, "X")}, "abc"},
        {"past the end inserts at the end", "a\nb", {edit(7, 0, 7, 0, "!")}, "a\nb!"},
        {"last line without a line feed", "a\nbc", {edit(1, 1, 1, 2, "Z")}, "a\nbZ"},
        {"a column past the line stops at its line feed", "ab\ncd\n", {edit(0, 9, 0, 9, "+")}, "ab+\ncd\n"},
        {"UTF-16 columns", "\xF0\x9F\x98\x80x\n", {edit(0, 2, 0, 3, "y")}, "\xF0\x9F\x98\x80y\n"},
        {"a carriage return is part of its line", "ab\r\nc", {edit(0, 2, 0, 3, "")}, "ab\nc"},
        {"a whole-text replacement", "a\nb\n", {edit(0, 0, 99, 0, "z\n")}, "z\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(apply_edits(c.text, c.edits), c.want) << c.name;
}

std::vector<std::string> labels(const std::vector<Lsp_Item>& items) {
    std::vector<std::string> out;
    for (const Lsp_Item& it : items) out.push_back(it.label);
    return out;
}

// Gives each item an insert text that differs from its label, and a detail, so a test can see
// whether ranking keeps the fields together.
std::vector<Lsp_Item> items(std::initializer_list<const char*> names) {
    std::vector<Lsp_Item> out;
    for (const char* n : names) out.push_back({.label = n, .insert = std::string(n) + "()", .detail = "d"});
    return out;
}

TEST(Codecore_Lsp_Rank, BandsThenUnderscoresThenTheGivenOrder) {
    struct Case {
        const char* prefix;
        std::vector<Lsp_Item> in;
        std::vector<std::string> want;
    };
    // For "Str" the bands show in order: the same letters at the start, the start in another case,
    // the text further in, then letters scattered in order; "Int" has no match and goes. Within a
    // band a leading underscore comes last, so "axe" precedes "_xc". Otherwise the given order
    // stands, and "ab2" stays before "ab1".
    const Case cases[] = {
        {"Str", items({"Int", "s_t_r", "to_string", "strings", "String"}), {"String", "strings", "to_string", "s_t_r"}},
        {"x", items({"_xc", "axe", "Xb", "xa"}), {"xa", "Xb", "axe", "_xc"}},
        {"_priv", items({"private", "_private"}), {"_private"}},
        {"", items({"_b", "b", "_a", "a"}), {"b", "a", "_b", "_a"}},
        {"ab", items({"ab2", "_ab", "ab1"}), {"ab2", "ab1", "_ab"}},
        {"\xC3\x84p", items({"\xC3\xA4pfel", "Apfel"}), {"\xC3\xA4pfel"}},  // lower case beyond ASCII
        {"zz", items({"a", "b"}), {}},
    };
    for (const Case& c : cases) {
        // lsp_rank removes and reorders items in the list it is given, so it works on a copy of
        // the constant row.
        std::vector<Lsp_Item> list = c.in;
        lsp_rank(list, c.prefix);
        EXPECT_EQ(labels(list), c.want) << c.prefix;
    }
    std::vector<Lsp_Item> list = items({"Int", "String"});
    lsp_rank(list, "Str");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].insert, "String()");  // items come through whole
    EXPECT_EQ(list[0].detail, "d");
}

}  // namespace
}  // namespace codecore
