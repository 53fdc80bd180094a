// Breaking typeset paragraphs over pieces of known widths: greedy filling with tab stops,
// soft hyphens and the hyphen limit, total fit with its fallbacks, and line widths
// beside an indent and a drop cap.
#include <gtest/gtest.h>

#include <string>

#include "ostel/ucd/ucd.hpp"
#include "veska/text/typeset_parts.hpp"

using namespace veska;

namespace {

// One piece per code point, 10 px wide (a soft hyphen 0, showing 5), spaces stretchy.
std::pmr::vector<Typeset_Piece> pieces_of(std::string_view text, float advance = 10) {
    std::pmr::vector<Typeset_Piece> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto d = ostel::ucd::decode_strict(text, i);
        Typeset_Piece q;
        q.start = std::int64_t(i);
        q.advance = advance;
        q.space = q.stretchy = d.cp == ' ';
        q.tab = d.cp == '\t';
        q.soft_hyphen = d.cp == 0xAD;
        q.hidden = q.soft_hyphen || q.tab;
        if (q.hidden) q.advance = 0;
        if (q.soft_hyphen) q.hyphen_width = 5;
        out.push_back(q);
        i += d.size;
    }
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i].end = i + 1 < out.size() ? out[i + 1].start : std::int64_t(text.size());
    return out;
}

// The text of each row, a shown hyphen as "-".
std::vector<std::string> rows_text(std::string_view text, std::span<const Typeset_Piece> pieces,
                                   std::span<const Typeset_Row> rows) {
    std::vector<std::string> out;
    for (const Typeset_Row& r : rows) {
        std::string s;
        for (std::size_t i = r.first; i < r.first + r.count; ++i) {
            const Typeset_Piece& q = pieces[i];
            if (q.soft_hyphen)
                s += q.hidden ? "" : "-";
            else
                s += text.substr(std::size_t(q.start), std::size_t(q.end - q.start));
        }
        out.push_back(s);
    }
    return out;
}

using Rows = std::vector<std::string>;

Rows fill(std::string_view text, Typeset_Shape shape, float tab_w = 40) {
    auto pieces = pieces_of(text);
    std::pmr::vector<Typeset_Row> rows;
    typeset_fill(text, 0, text.size(), 0, pieces, tab_w, rows, shape, false, std::pmr::get_default_resource());
    EXPECT_TRUE(!rows.empty() && rows.back().last);
    return rows_text(text, pieces, rows);
}

Rows optimal(std::string_view text, Typeset_Shape shape) {
    auto pieces = pieces_of(text);
    std::pmr::vector<Typeset_Row> rows;
    typeset_optimal(text, 0, text.size(), 0, pieces, rows, shape, false, std::pmr::get_default_resource());
    EXPECT_TRUE(!rows.empty() && rows.back().last);
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) EXPECT_FALSE(rows[i].last);
    return rows_text(text, pieces, rows);
}

}  // namespace

TEST(Typeset_Break, GreedyFillingWithSoftHyphensAndTheirLimit) {
    const std::string text = "aaaa\u00ADb cc\u00ADddd";
    // Two hyphenated lines in a row are allowed by default...
    EXPECT_EQ(fill(text, {.width = 45}), (Rows{"aaaa-", "b cc-", "ddd"}));
    // ...with a limit of one, the second ends at the space before instead.
    EXPECT_EQ(fill(text, {.width = 45, .hyphen_limit = 1}), (Rows{"aaaa-", "b ", "cc-", "ddd"}));
    EXPECT_EQ(fill(text, {.width = 45, .hyphen_limit = -1}), (Rows{"aaaa-", "b cc-", "ddd"}));
    // A hyphen that would not fit is not taken when a space is there before it.
    EXPECT_EQ(fill("aa bb\u00ADcc", {.width = 52}), (Rows{"aa ", "bbcc"}));
    EXPECT_EQ(fill("aa bb\u00ADcc", {.width = 56}), (Rows{"aa bb-", "cc"}));
    // No width: only hard breaks.
    EXPECT_EQ(fill("aaaa bbbb", {}), (Rows{"aaaa bbbb"}));
    // A word without a break opportunity breaks between clusters; a space never starts
    // an overflow.
    EXPECT_EQ(fill("abcdefg", {.width = 30}), (Rows{"abc", "def", "g"}));
    EXPECT_EQ(fill("ab     cd", {.width = 30}), (Rows{"ab     ", "cd"}));
}

TEST(Typeset_Break, TabStopsFromTheLineStart) {
    struct Case {
        float first;  // advance of the piece before the tab
        float want;   // the tab's advance
    };
    // Stops every 40: the next stop, a whole stop from one, and one more stop within 5%.
    for (const Case c : {Case{10, 30}, Case{40, 40}, Case{39, 41}, Case{38.1f, 41.9f}, Case{37.9f, 2.1f}}) {
        const std::string text = "a\tb";
        auto pieces = pieces_of(text);
        pieces[0].advance = c.first;
        std::pmr::vector<Typeset_Row> rows;
        typeset_fill(text, 0, text.size(), 0, pieces, 40, rows, {}, false, std::pmr::get_default_resource());
        EXPECT_NEAR(pieces[1].advance, c.want, 1e-3) << c.first;
    }
    // On a later line a tab is measured from that line's start.
    const std::string text = "aaaa b\tc";
    auto pieces = pieces_of(text);
    std::pmr::vector<Typeset_Row> rows;
    typeset_fill(text, 0, text.size(), 0, pieces, 40, rows, {.width = 50}, false, std::pmr::get_default_resource());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_NEAR(pieces[6].advance, 30, 1e-3);
}

TEST(Typeset_Break, LineWidthsBesideAnIndentAndADropCap) {
    const Typeset_Shape s{.width = 100, .indent = 15, .cap_width = 30, .cap_lines = 3};
    EXPECT_EQ(typeset_line_width(s, 0), 55);
    EXPECT_EQ(typeset_line_width(s, 1), 70);
    EXPECT_EQ(typeset_line_width(s, 2), 70);
    EXPECT_EQ(typeset_line_width(s, 3), 100);
    EXPECT_EQ(typeset_row_indent(s, 0), 45);
    EXPECT_EQ(typeset_row_indent(s, 2), 30);
    EXPECT_EQ(typeset_row_indent(s, 3), 0);
    const Typeset_Shape plain{.width = 100, .indent = 15};
    EXPECT_EQ(typeset_line_width(plain, 0), 85);
    EXPECT_EQ(typeset_line_width(plain, 1), 100);
    EXPECT_EQ(typeset_row_indent(plain, 1), 0);
    // Greedy lines follow those widths: 55, 70, 70, then 100.
    EXPECT_EQ(fill("aaaa bbbbbb cccccc dddddddd", s), (Rows{"aaaa ", "bbbbbb ", "cccccc ", "dddddddd"}));
}

TEST(Typeset_Break, TotalFit) {
    // Where first fit leaves a word over, total fit with justification shrinks the spaces.
    EXPECT_EQ(fill("a ab a a ab", {.width = 100}), (Rows{"a ab a a ", "ab"}));
    EXPECT_EQ(optimal("a ab a a ab", {.width = 100, .justify = true}), (Rows{"a ab a a ab"}));
    EXPECT_EQ(optimal("a ab a a ab", {.width = 100}), (Rows{"a ab a a ", "ab"}));
    // Spaces at the start and end are no places to break.
    EXPECT_EQ(optimal("  aa bb  ", {.width = 45}), (Rows{"  aa ", "bb  "}));
    // A soft hyphen is a flagged break that shows its hyphen.
    EXPECT_EQ(optimal("aaaa\u00ADbbbb", {.width = 50}), (Rows{"aaaa-", "bbbb"}));
    // Lines too loose for tolerance 2 are still found with the looser tolerance...
    EXPECT_EQ(optimal("aa bb cccccccc", {.width = 80, .justify = true}), (Rows{"aa bb ", "cccccccc"}));
    // ...and with no fit at any tolerance, first fit over the spaces.
    EXPECT_EQ(optimal("a bbbbbbbbbb c", {.width = 50, .justify = true}), (Rows{"a ", "bbbbbbbbbb ", "c"}));
    // The first lines are narrowed by the indent and the drop cap.
    EXPECT_EQ(optimal("aa bb cc dd", {.width = 60, .indent = 30}), (Rows{"aa ", "bb cc ", "dd"}));
}
