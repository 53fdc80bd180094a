/*
 * Tests the Markdown reader in its three steps. A line is first classified, which gives its block
 * kind and the byte where its content begins. The content is then scanned into pieces of text and
 * marker characters, handed one by one to a callback. At the end markdown_block puts both results
 * together as a block of a Document, with the markers gone and the attributes kept as runs. Many
 * inputs have near misses beside them that must stay plain text, since a reader that accepts too
 * much would swallow what the user wrote.
 */
#include <gtest/gtest.h>

#include <string>

#include "veska/rich/markdown.hpp"

namespace markdown_test {

using namespace veska;

namespace {

constexpr Attr_Set B = attr_bit(Attr::Bold);
constexpr Attr_Set I = attr_bit(Attr::Italic);
constexpr Attr_Set C = attr_bit(Attr::Code);
constexpr Attr_Set L = attr_bit(Attr::Link);
constexpr Attr_Set S = attr_bit(Attr::Strike);
constexpr Attr_Set H = attr_bit(Attr::Highlight);
constexpr Attr_Set U = attr_bit(Attr::Underline);

// An owning copy of one scanned piece, so results can be compared after the scan is over. The
// printing operator serves failed expectations; the cast to int makes attrs print as a number
// whatever its type.
struct Piece {
    std::string text;
    Attr_Set attrs;
    bool marker;
    std::string href;
    friend bool operator==(const Piece&, const Piece&) = default;
    friend std::ostream& operator<<(std::ostream& o, const Piece& p) {
        return o << (p.marker ? "M'" : "'") << p.text << "'/" << int(p.attrs) << (p.href.empty() ? "" : " ->" + p.href);
    }
};

std::vector<Piece> pieces(std::string_view text) {
    std::vector<Piece> out;
    Md_Sink sink{.state = &out, .piece = [](void* state, const Md_Piece& p) {
                     static_cast<std::vector<Piece>*>(state)->push_back(
                         Piece{std::string(p.text), p.attrs, p.marker, std::string(p.href)});
                 }};
    markdown_scan(text, 0, {}, sink);
    return out;
}

// The visible text and which visible bytes carry an attribute.
std::string visible(std::string_view text) {
    // Joins the pieces that are not markers, in scan order: "\*not\*" gives "*not*", as its
    // backslashes are no part of the visible text.
    std::string s;
    for (auto& p : pieces(text))
        if (!p.marker) s += p.text;
    return s;
}

}  // namespace

TEST(MarkdownLine, Classification) {
    // body is the byte offset where the content starts, and depth is half the leading spaces,
    // rounded down: three spaces before "- item" give body 5 and depth 1, four give 6 and 2. A
    // table row keeps body 0, so the whole row stays available for cutting into cells. A rule,
    // separator or picture has no text left, and its body is the line's length, 17 for
    // "![alt](pic.png)" with two spaces after it.
    struct Case {
        std::string_view line;
        Block_Kind kind;
        std::int64_t body;
        std::uint8_t level = 0;
        std::uint8_t depth = 0;
        bool checked = false;
    } cases[] = {
        {"   - item", Block_Kind::Bullet, 5, 0, 1},
        {"    - item", Block_Kind::Bullet, 6, 0, 2},
        {"\t- item", Block_Kind::Paragraph, 0},
        {"#Title", Block_Kind::Paragraph, 0},
        {"####### x", Block_Kind::Paragraph, 0},
        {"###### x", Block_Kind::Heading, 7, 6},
        {"# a", Block_Kind::Heading, 2, 1},
        {"---", Block_Kind::Rule, 3},
        {"--- ", Block_Kind::Paragraph, 0},
        {"----", Block_Kind::Paragraph, 0},
        {" ***", Block_Kind::Rule, 4},
        {"-- [ ] x", Block_Kind::Paragraph, 0},
        {"- [ ]x", Block_Kind::Bullet, 2},
        {"- [y] x", Block_Kind::Bullet, 2},
        {"- [x] done", Block_Kind::Task, 6, 0, 0, true},
        {"  - [ ] todo", Block_Kind::Task, 8, 0, 1, false},
        {"1. a", Block_Kind::Numbered, 3},
        {"12. a", Block_Kind::Numbered, 4},
        {"1.", Block_Kind::Paragraph, 0},
        {"1) a", Block_Kind::Paragraph, 0},
        {">", Block_Kind::Quote, 1},
        {"> ", Block_Kind::Quote, 2},
        {">text", Block_Kind::Paragraph, 0},
        {"![alt](pic.png)  ", Block_Kind::Image, 17},
        {"![alt](pic.png) text", Block_Kind::Paragraph, 0},
        {"![](x)", Block_Kind::Image, 6},
        {"| a | b |", Block_Kind::Table, 0},
        {"|---|:--:|", Block_Kind::Table_Sep, 10},
        {"---|---", Block_Kind::Table_Sep, 7},
        {"* star", Block_Kind::Bullet, 2},
        {"plain text", Block_Kind::Paragraph, 0},
    };
    for (const auto& c : cases) {
        Md_Line r = markdown_line(c.line);
        EXPECT_EQ(r.meta.kind, c.kind) << c.line;
        EXPECT_EQ(r.body, c.body) << c.line;
        EXPECT_EQ(r.meta.level, c.level) << c.line;
        EXPECT_EQ(r.meta.depth, c.depth) << c.line;
        EXPECT_EQ(r.meta.checked, c.checked) << c.line;
        EXPECT_FALSE(r.fence) << c.line;
    }
    EXPECT_TRUE(markdown_line("---").rule);
    Md_Line img = markdown_line("![a cat](cat.png) \xE3\x80\x80");  // ideographic space counts as white space
    EXPECT_EQ(img.meta.kind, Block_Kind::Image);
    EXPECT_EQ(img.meta.src, "cat.png");
    EXPECT_EQ(img.alt, "a cat");
}

// A fence line reports its kind as Paragraph, so a caller has to look at fence before it uses the
// kind. What follows the three backticks is the language, less the space at its end; a fourth
// backtick is therefore taken as the language itself. body covers the whole line, 7 bytes for
// "```ini ".
TEST(MarkdownLine, Fences) {
    Md_Line f = markdown_line("```ini ");
    EXPECT_TRUE(f.fence);
    EXPECT_EQ(f.lang, "ini");
    EXPECT_EQ(f.meta.kind, Block_Kind::Paragraph);
    EXPECT_EQ(f.body, 7);
    EXPECT_TRUE(markdown_line("   ```").fence);
    EXPECT_EQ(markdown_line("````").lang, "`");
}

TEST(MarkdownLine, TableSeparatorsAndCells) {
    // The codes follow the colons: 1 for one on the left, 2 for both sides, 3 for the right and 0
    // for none. A row that is no separator gives an empty list.
    EXPECT_EQ(table_sep_align("| :-- | :-: | --: | --- |"), (std::vector<std::uint8_t>{1, 2, 3, 0}));
    EXPECT_TRUE(table_sep_align("| a |").empty());
    // A lone colon is both the first and the last character of its cell, so it gives the same code
    // as ":-:".
    EXPECT_EQ(table_sep_align("|:|-|"), (std::vector<std::uint8_t>{2, 0}));
    auto cells = [](std::string_view row) {
        std::vector<std::string> out;
        for (auto [a, b] : table_cells(row)) out.emplace_back(row.substr(a, b - a));
        return out;
    };
    EXPECT_EQ(cells("| a | b |"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(cells("a|b"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(cells("|  |  |"), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(cells("   "), (std::vector<std::string>{""}));
    EXPECT_EQ(cells(""), (std::vector<std::string>{""}));
}

TEST(MarkdownScan, Emphasis) {
    // A marker carries the attributes in force after it: the opening stars already have B, the
    // closing ones are back to 0. Code and link markers differ, as both of their ends keep the
    // attribute.
    EXPECT_EQ(pieces("a **b** c"), (std::vector<Piece>{{"a ", 0, false, ""},
                                                      {"**", B, true, ""},
                                                      {"b", B, false, ""},
                                                      {"**", 0, true, ""},
                                                      {" c", 0, false, ""}}));
    // Before a space the two stars do not open bold. They are read singly, the first opening
    // italics and the second closing them with nothing between, so both end up as markers.
    EXPECT_EQ(pieces("a ** b"), (std::vector<Piece>{{"a ", 0, false, ""},
                                                   {"*", I, true, ""},
                                                   {"*", 0, true, ""},
                                                   {" b", 0, false, ""}}));
    EXPECT_EQ(pieces("snake_case_name"), (std::vector<Piece>{{"snake_case_name", 0, false, ""}}));
    EXPECT_EQ(pieces("_it_"), (std::vector<Piece>{{"_", I, true, ""}, {"it", I, false, ""}, {"_", 0, true, ""}}));
    EXPECT_EQ(pieces("x*y*"), (std::vector<Piece>{{"x", 0, false, ""}, {"*", I, true, ""}, {"y", I, false, ""},
                                                 {"*", 0, true, ""}}));
    EXPECT_EQ(visible("\\*not\\*"), "*not*");
    EXPECT_EQ(pieces("`a **b**`"), (std::vector<Piece>{{"`", C, true, ""}, {"a **b**", C, false, ""},
                                                      {"`", C, true, ""}}));
    EXPECT_EQ(pieces("==hi==")[1], (Piece{"hi", H, false, ""}));
    EXPECT_EQ(pieces("~~x~~")[1], (Piece{"x", S, false, ""}));
    EXPECT_EQ(pieces("<u>u</u>"), (std::vector<Piece>{{"<u>", U, true, ""}, {"u", U, false, ""}, {"</u>", 0, true, ""}}));
    // An empty code span still yields a piece with no text, so a sink must accept length zero.
    EXPECT_EQ(pieces("``"), (std::vector<Piece>{{"`", C, true, ""}, {"", C, false, ""}, {"`", C, true, ""}}));
}

TEST(MarkdownScan, Links) {
    EXPECT_EQ(pieces("[site](https://a.org)"),
              (std::vector<Piece>{{"[", L, true, "https://a.org"},
                                  {"site", L, false, "https://a.org"},
                                  {"](https://a.org)", L, true, "https://a.org"}}));
    EXPECT_EQ(visible("[a] (b)"), "[a] (b)");
    EXPECT_EQ(pieces("<https://x.io/p>")[1], (Piece{"https://x.io/p", L, false, "https://x.io/p"}));
    EXPECT_EQ(pieces("<me@host.org>")[1], (Piece{"me@host.org", L, false, "mailto:me@host.org"}));
    EXPECT_EQ(pieces("<a b>"), (std::vector<Piece>{{"<a b>", 0, false, ""}}));
    EXPECT_EQ(pieces("<x>"), (std::vector<Piece>{{"<x>", 0, false, ""}}));

    auto linked = [](std::string_view text) {
        std::vector<std::pair<std::string, std::string>> out;
        for (auto& p : pieces(text))
            if (p.attrs & L) out.emplace_back(p.text, p.href);
        return out;
    };
    using Links = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(linked("go to www.a.org."), (Links{{"www.a.org", "https://www.a.org"}}));
    EXPECT_EQ(linked("xhttps://a.org"), Links{});
    EXPECT_EQ(linked("(see https://a.org/x)"), (Links{{"https://a.org/x", "https://a.org/x"}}));
    EXPECT_EQ(linked("https://en.wiki.org/A_(b)"), (Links{{"https://en.wiki.org/A_(b)", "https://en.wiki.org/A_(b)"}}));
    EXPECT_EQ(linked("http://localhost/x"), Links{});
    EXPECT_EQ(linked("mail a@b.c!"), (Links{{"a@b.c", "mailto:a@b.c"}}));
    EXPECT_EQ(linked("a@bc"), Links{});
    EXPECT_EQ(linked("a@b.!"), Links{});
    EXPECT_EQ(linked(".x@host.org"), Links{});
    EXPECT_EQ(visible("note[^1]"), "note[1]");
    EXPECT_EQ(pieces("note[^1]")[2], (Piece{"^", 0, true, ""}));
    EXPECT_EQ(visible("[^a b]"), "[^a b]");
}

TEST(MarkdownScan, LinkTextIsScannedInside) {
    auto ps = pieces("[**b**](u) after");
    bool bold_link = false;
    for (auto& p : ps) {
        if (!p.marker && p.text == "b") bold_link = p.attrs == (B | L) && p.href == "u";
        if (p.text == " after") {
            EXPECT_EQ(p.attrs, 0);
        }
    }
    EXPECT_TRUE(bold_link);
    for (auto& p : pieces("[**open](u) rest")) {
        if (p.text == " rest") {
            EXPECT_EQ(p.attrs, 0) << "attributes do not leak out of a link";
        }
    }
}

TEST(MarkdownBlock, ToDocument) {
    Document d;
    Md_Line h = markdown_line("## Heading *one*");
    markdown_block(&d, std::string_view("## Heading *one*").substr(static_cast<std::size_t>(h.body)), h.meta);
    ASSERT_EQ(d.blocks.size(), 1u);
    EXPECT_EQ(d.blocks[0].kind, Block_Kind::Heading);
    EXPECT_EQ(d.blocks[0].level, 2);
    EXPECT_EQ(d.blocks[0].text, "Heading one");
    // Each run holds its end offset in the display text, not its length: "Heading " ends at 8 and
    // "one" at 11. The stars are not counted.
    EXPECT_EQ(d.blocks[0].runs, (std::vector<veska::Run>{{8, 0, ""}, {11, I, ""}}));

    Document e;
    markdown_block(&e, "a **b** c", {});
    EXPECT_EQ(e.blocks[0].text, "a b c");
    EXPECT_EQ(e.blocks[0].runs, (std::vector<veska::Run>{{2, 0, ""}, {3, B, ""}, {5, 0, ""}}));
    markdown_block(&e, "see [docs](u) now", {});
    EXPECT_EQ(e.blocks[1].text, "see docs now");
    EXPECT_EQ(href_at(e, 1, 5), "u");
    EXPECT_EQ(href_at(e, 1, 1), "");
    markdown_block(&e, "plain", Block_Meta{.align = 3});
    // Text without any formatting gets no runs at all, so an empty list stands for plain text.
    EXPECT_TRUE(e.blocks[2].runs.empty());
    EXPECT_EQ(e.blocks[2].align, 0u);
    markdown_block(&e, "", {});
    EXPECT_EQ(e.blocks[3].text, "");
    EXPECT_TRUE(e.blocks[3].runs.empty());
    // A block index past the end gives an empty target instead of failing; only four blocks exist
    // here.
    EXPECT_EQ(href_at(e, 9, 0), "");
}

}  // namespace markdown_test
