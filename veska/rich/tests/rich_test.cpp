// Rich layout and drawing: lines, advances, bidirectional segments, hit testing and the
// commands a laid-out paragraph paints.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "ostel/linebreak/linebreak.hpp"
#include "ostel/ucd/ucd.hpp"
#include "veska/rich/rich.hpp"
#include "veska/edit/text_moves.hpp"
#include "veska/paint/paint.hpp"
#include "veska/testing/engine_suite.hpp"

using namespace veska;

namespace {

// Each of these Arabic and Hebrew letters takes two bytes in UTF-8, so arabic.size() is 10 and
// hebrew.size() is 8. Offsets in the tests count bytes, not letters.
constexpr std::string_view arabic = "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7";  // five Arabic letters
constexpr std::string_view hebrew = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";          // four Hebrew letters
constexpr std::string_view thai =
    "\xE0\xB8\xA0\xE0\xB8\xB2\xE0\xB8\xA9\xE0\xB8\xB2\xE0\xB9\x84\xE0\xB8\x97\xE0\xB8\xA2"
    "\xE0\xB8\x87\xE0\xB9\x88\xE0\xB8\xB2\xE0\xB8\xA2";  // Thai words, no spaces

Rich_Style base16() {
    return Rich_Style{.size = 16};
}

// Byte offsets where UAX #14 (with Thai word breaks) allows a break.
std::vector<bool> allowed_breaks(std::string_view text) {
    // The break finder works on code points while the layout works on bytes, so at[i] keeps the
    // byte offset where cps[i] starts.
    std::vector<std::int32_t> cps;
    std::vector<std::size_t> at;
    for (std::size_t k = 0; k < text.size();) {
        auto d = ostel::ucd::decode_strict(text, k);
        cps.push_back(d.cp);
        at.push_back(k);
        // Advancing by at least one byte keeps the loop moving even if a decode reports size 0.
        k += std::max<std::size_t>(d.size, 1);
    }
    // The finder fills two arrays with one entry per code point, and a mark in either counts as
    // permission to break before that code point. In "ab cd" a mark on c would set out[3].
    std::vector<std::uint8_t> a(cps.size()), m(cps.size());
    ostel::linebreak::find_breaks(cps, a, m);
    std::vector<bool> out(text.size() + 1);
    for (std::size_t i = 0; i < cps.size(); ++i)
        if (a[i] || m[i]) out[at[i]] = true;
    // The end of the text always counts as a break, so the last line passes the check whatever the
    // finder says. The extra slot in out is for this offset.
    out[text.size()] = true;
    return out;
}

// Stepping one grapheme forward and one back returns to the same offset only if it lies between
// graphemes; from inside one, the step back lands on its start instead. Both ends of the text are
// accepted before any stepping.
bool is_boundary(std::string_view text, std::int64_t off) {
    return off == 0 || off == static_cast<std::int64_t>(text.size()) ||
           grapheme_prev(text, grapheme_next(text, off)) == off;
}

}  // namespace

TEST(Rich_Layout, WithoutAnEngineEveryCodePointIsHalfTheSize) {
    Tree t;
    std::string text = "a\xC3\xA9z";  // a, é in two bytes, z
    Rich_Layout lay = rich_layout(t, text, {}, 0, base16());
    ASSERT_EQ(lay.cum.size(), 5u);
    // cum has an entry for each byte offset plus one for the end. Offset 2 lies inside the
    // two-byte é and already holds the advance after it, 16, the same as offset 3 where z starts.
    EXPECT_EQ(lay.cum, (std::vector<float>{0, 8, 16, 16, 24}));
    EXPECT_FLOAT_EQ(lay.line_h, 20);
    EXPECT_FLOAT_EQ(lay.ascent, 16);
    ASSERT_EQ(lay.lines.size(), 1u);
    EXPECT_FLOAT_EQ(lay.lines[0].width, 24);
    EXPECT_FALSE(lay.lines[0].bidi);
}

TEST(Rich_Layout, LinesOfSmallParagraphs) {
    Tree t;
    // One paragraph with the byte range, visible width and segment count expected for each of its
    // lines. A width of 0 means no wrapping, so only newlines end lines there.
    struct Case {
        std::string_view text;
        float width;
        std::vector<std::array<std::int64_t, 2>> lines;
        std::vector<float> widths;
        std::vector<std::size_t> segs;
    };
    // A newline belongs to the line it ends but adds no width: "a\nb" gives 0 to 2 and 2 to 3,
    // both 8 wide. Empty text still makes one line, and a line without visible characters has no
    // segments.
    const Case cases[] = {
        {"", 0, {{0, 0}}, {0}, {0}},
        {"a\nb", 0, {{0, 2}, {2, 3}}, {8, 8}, {1, 1}},
        {"a\n\nb", 0, {{0, 2}, {2, 3}, {3, 4}}, {8, 0, 8}, {1, 0, 1}},
        {"   ", 0, {{0, 3}}, {0}, {0}},
        // Breaks after the spaces; the trailing spaces stay on the line but not in its width.
        {"aa bb cc", 32, {{0, 3}, {3, 6}, {6, 8}}, {16, 16, 16}, {1, 1, 1}},
        // A word wider than the line is cut between characters.
        {"abcdefghij", 32, {{0, 4}, {4, 8}, {8, 10}}, {32, 32, 16}, {1, 1, 1}},
        // Not even one character fits: each still gets a line.
        {"abc", 3, {{0, 1}, {1, 2}, {2, 3}}, {8, 8, 8}, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        Rich_Layout lay = rich_layout(t, c.text, {}, c.width, base16());
        // The count is asserted, not just expected, because the loop below indexes the expected
        // vectors by the layout's line number.
        ASSERT_EQ(lay.lines.size(), c.lines.size()) << c.text;
        for (std::size_t i = 0; i < lay.lines.size(); ++i) {
            EXPECT_EQ(lay.lines[i].start, c.lines[i][0]) << c.text << " line " << i;
            EXPECT_EQ(lay.lines[i].end, c.lines[i][1]) << c.text << " line " << i;
            EXPECT_FLOAT_EQ(lay.lines[i].width, c.widths[i]) << c.text << " line " << i;
            EXPECT_EQ(lay.lines[i].segs.size(), c.segs[i]) << c.text << " line " << i;
            EXPECT_FLOAT_EQ(lay.lines[i].y, 20.0f * static_cast<float>(i));
        }
        EXPECT_FLOAT_EQ(lay.height, 20.0f * static_cast<float>(c.lines.size())) << c.text;
    }
}

TEST(Rich_Layout, SegmentsFollowRunsAndCodeIsMonospaceUpright) {
    Tree t;
    std::string text = "plain code bold";
    // A run stores only its end and starts where the one before it stopped, so these cover 0 to 6,
    // 6 to 10 and 10 to 15.
    std::vector<veska::Run> runs{
        {.end = 6}, {.end = 10, .attrs = attr_bit(Attr::Code)}, {.end = 15, .attrs = attr_bit(Attr::Bold)}};
    Rich_Style base = base16();
    // The base is made italic with a family of its own to show that the code run drops both, while
    // the plain run keeps them.
    base.italic = true;
    base.family = 7;
    Rich_Layout lay = rich_layout(t, text, runs, 0, base);
    ASSERT_EQ(lay.styles.size(), 3u);
    EXPECT_TRUE(lay.styles[0].italic);
    EXPECT_EQ(lay.styles[0].family, 7);
    EXPECT_TRUE(lay.styles[1].mono);
    EXPECT_FALSE(lay.styles[1].italic);
    EXPECT_EQ(lay.styles[1].family, 0);
    EXPECT_TRUE(lay.styles[2].bold);
    ASSERT_EQ(lay.lines[0].segs.size(), 3u);
    const auto& s = lay.lines[0].segs;
    EXPECT_EQ(s[1].start, 6);
    EXPECT_EQ(s[1].end, 10);
    // Six characters of 8 come before the code run, hence 48, and ten before the bold one, hence
    // 80.
    EXPECT_FLOAT_EQ(s[1].x, 48);
    EXPECT_FLOAT_EQ(s[2].x, 80);
    EXPECT_EQ(s[2].run, 2);
}

TEST(Rich_Layout, RightToLeftWordInsideLeftToRightText) {
    Tree t;
    std::string text = "ab ";
    text += arabic;
    text += " cd";
    Rich_Layout lay = rich_layout(t, text, {}, 0, base16());
    ASSERT_EQ(lay.lines.size(), 1u);
    const Rich_Line& l = lay.lines[0];
    EXPECT_TRUE(l.bidi);
    // An odd embedding level means right to left. The pointer refers into lay's own segments, so
    // lay must stay alive and unchanged while it is used.
    const Rich_Seg* rtl = nullptr;
    for (const Rich_Seg& s : l.segs)
        if (s.level & 1) rtl = &s;
    ASSERT_NE(rtl, nullptr);
    EXPECT_EQ(rtl->start, 3);
    EXPECT_EQ(rtl->end, 3 + static_cast<std::int64_t>(arabic.size()));
    // Its first letter is drawn rightmost; the segments tile the line from 0.
    EXPECT_FLOAT_EQ(rich_x(lay, 0, 3), rtl->x + rtl->width);
    // Segments are stored in the order they appear on screen, not in text order, so adding up
    // widths from 0 must give each one's x.
    float x = 0;
    for (const Rich_Seg& s : l.segs) {
        EXPECT_FLOAT_EQ(s.x, x);
        x += s.width;
    }
    // A paragraph without right-to-left text resolves no levels.
    EXPECT_TRUE(rich_levels("plain words 123").empty());
    // Levels are held per byte with one more for the end of the text, the same indexing as cum.
    EXPECT_EQ(rich_levels(text).size(), text.size() + 1);
}

// A paragraph laid out in a base direction it is given (a piece of a longer one), not in
// its own first strong character's.
TEST(Rich_Layout, AGivenBaseDirectionOrdersTheLine) {
    Tree t;
    std::string text = "ab cd. ";
    text += arabic;
    // "ab cd. " is seven bytes, so offset 7 is where the Arabic starts. Comparing the two x
    // positions shows which script was put on the left.
    const auto latin_x = [&](ostel::Direction d) {
        Rich_Layout lay = rich_layout(t, text, {}, 0, base16(), d);
        return std::pair{rich_x(lay, 0, 0), rich_x(lay, 0, 7)};  // "a", and the Arabic's first letter
    };
    // Auto takes the direction from the first strong character, here the Latin a, so it must agree
    // with an explicit LTR.
    for (const ostel::Direction d : {ostel::Direction::Auto, ostel::Direction::LTR}) {
        const auto [a, ar] = latin_x(d);
        EXPECT_LT(a, ar) << "left to right: the Latin words first, on the left";
    }
    const auto [a, ar] = latin_x(ostel::Direction::RTL);
    EXPECT_GT(a, ar) << "right to left: the Latin words on the right";
    // Right to left, levels are resolved for text of no right-to-left letter too: its end
    // stop at the paragraph's level.
    const std::vector<std::uint8_t> levels = rich_levels("plain words.", ostel::Direction::RTL);
    // The text has 12 bytes, so there are 13 levels. Latin letters inside a right-to-left
    // paragraph rise to level 2, while the full stop at offset 11 stays at the paragraph's level
    // 1.
    ASSERT_EQ(levels.size(), 13u);
    EXPECT_EQ(levels[0], 2);
    EXPECT_EQ(levels[11], 1);
    // The first six bytes, "ab cd.", hold no Arabic, so with a left-to-right base there is nothing
    // to resolve.
    EXPECT_TRUE(rich_levels(text.substr(0, 6), ostel::Direction::LTR).empty());
}

TEST(Rich_Layout, LineUnderAPoint) {
    Tree t;
    Rich_Layout lay = rich_layout(t, "aa bb cc", {}, 32, base16());
    ASSERT_EQ(lay.lines.size(), 3u);
    EXPECT_EQ(rich_line_at(lay, {5, -30}), 0);
    EXPECT_EQ(rich_line_at(lay, {5, 25}), 1);
    EXPECT_EQ(rich_line_at(lay, {500, 45}), 2);
    EXPECT_EQ(rich_line_at(lay, {5, 900}), 2);
}

// Gives each test a fresh tree with a text engine attached, so advances no longer follow the
// half-size rule. Tests on this fixture therefore compare measurements with each other instead of
// with fixed numbers.
struct Rich_Engine : vt::Engine_Suite {
    std::unique_ptr<Tree> t = std::make_unique<Tree>();
    void SetUp() override { text_engine_attach(*t, *engine); }
};

TEST_F(Rich_Engine, MixedScriptsLayOutIntoCoveringLinesThatHitBack) {
    std::vector<std::string> texts;
    std::string mixed = "Shalom ";
    mixed += hebrew;
    mixed += " means peace, ";
    mixed += arabic;
    mixed += " (marhaba) 2024 and ";
    mixed += thai;
    // The first e with its combining accent and the flag's two code points each form one grapheme,
    // so no line end or run end may fall inside them.
    mixed += " e\xCC\x81t\xC3\xA9 \xF0\x9F\x87\xAF\xF0\x9F\x87\xB5 end";
    texts.push_back(mixed);
    texts.push_back(std::string(arabic) + " " + std::string(hebrew) + " abc " + std::string(arabic));
    texts.push_back(std::string(thai) + std::string(thai) + std::string(thai));
    texts.push_back("left to right only, with several words to wrap");
    for (const std::string& text : texts)
        for (float width : {0.0f, 37.0f, 90.0f, 160.0f}) {
            auto len = static_cast<std::int64_t>(text.size());
            // A third of the byte length can land inside a character, so the loop below moves the
            // first run's end back to a grapheme boundary. The second run covers the rest.
            std::vector<veska::Run> runs{{.end = len / 3, .attrs = attr_bit(Attr::Bold)}, {.end = len}};
            while (runs[0].end > 0 && !is_boundary(text, runs[0].end)) --runs[0].end;
            Rich_Layout lay = rich_layout(*t, text, runs, width, base16());
            std::vector<bool> breaks = allowed_breaks(text);
            ASSERT_FALSE(lay.lines.empty());
            if (width > 0 && width < 40) {
                EXPECT_GE(lay.lines.size(), 3u) << text;
            }
            EXPECT_EQ(lay.lines.front().start, 0);
            EXPECT_EQ(lay.lines.back().end, len);
            // Levels exist only when the paragraph has right-to-left text, and every line takes
            // its bidi flag from that, even a wrapped line holding Latin alone.
            bool rtl = !rich_levels(text).empty();
            for (std::size_t i = 0; i < lay.lines.size(); ++i) {
                const Rich_Line& l = lay.lines[i];
                SCOPED_TRACE(::testing::Message() << text << " width " << width << " line " << i);
                if (i > 0) {
                    EXPECT_EQ(l.start, lay.lines[i - 1].end);
                }
                // Each line must take some text, even when the width is too small for it.
                EXPECT_LT(l.start, l.end);
                EXPECT_EQ(l.bidi, rtl);
                ASSERT_TRUE(is_boundary(text, l.end));
                // A line ends at a break opportunity unless one word alone was too wide.
                if (!breaks[static_cast<std::size_t>(l.end)]) {
                    EXPECT_GT(width, 0);
                    // The end of the text is always marked as a break, so there is still a
                    // grapheme after l.end here. Adding it must overflow the width, which proves
                    // that the cut word was filled as far as it would go.
                    std::int64_t next = grapheme_next(text, l.end);
                    EXPECT_GT(lay.cum[static_cast<std::size_t>(next)] - lay.cum[static_cast<std::size_t>(l.start)],
                              width);
                }
                // A line holding a single grapheme may be wider than the limit, since it cannot be
                // cut further, so only longer lines are held to it.
                if (width > 0 && grapheme_next(text, l.start) < l.end) {
                    EXPECT_LE(l.width, width + 0.01f);
                }
                // Segments tile the visible part.
                float x = l.segs.empty() ? 0 : l.segs.front().x;
                // Counts the bytes covered by segments. Trailing spaces belong to the line but to
                // no segment, so this can be less than the line's length.
                std::int64_t bytes = 0;
                for (const Rich_Seg& s : l.segs) {
                    EXPECT_FLOAT_EQ(s.x, x);
                    x += s.width;
                    bytes += s.end - s.start;
                    EXPECT_GE(s.start, l.start);
                    EXPECT_LE(s.end, l.end);
                }
                EXPECT_NEAR(x - (l.segs.empty() ? 0 : l.segs.front().x), l.width, 0.01f);
                // Every boundary of the line is found again where it is drawn.
                for (std::int64_t o = l.start; o <= l.end; o = grapheme_next(text, o)) {
                    float at = rich_x(lay, static_cast<std::int64_t>(i), o);
                    Rich_Hit h = rich_hit(lay, text, static_cast<std::int64_t>(i), at);
                    // Positions are compared instead of offsets because in mixed-direction text
                    // two offsets can share one x, and the hit may return either.
                    EXPECT_NEAR(rich_x(lay, static_cast<std::int64_t>(i), h.off), at, 0.01f) << o;
                    // Without right-to-left text the offset itself must come back, but only up to
                    // the end of the visible part.
                    if (!rtl && o <= l.start + bytes) {
                        EXPECT_EQ(h.off, o);
                    }
                    // The loop includes l.end, so it has to leave here before stepping on; at the
                    // end of the text there is no further grapheme to reach.
                    if (o == l.end) break;
                }
            }
        }
}

// A flag takes the script of the word before it; after a Devanagari word it is still the one
// picture the emoji face makes of its pair of regional indicators, as wide as after a Latin one.
TEST_F(Rich_Engine, AFlagAfterADevanagariWordIsOnePicture) {
    const std::string flag = "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5";  // Japan's
    // Measures the flag as the difference between cum at its end and at its start, which leaves
    // out the words around it.
    auto width_of_flag = [&](const std::string& before) {
        const std::string text = before + flag + " end";
        const Rich_Layout lay = rich_layout(*t, text, {}, 0, base16());
        return lay.cum[before.size() + flag.size()] - lay.cum[before.size()];
    };
    const float after_latin = width_of_flag("word");
    // Without this check, a flag measured as 0 in every case would pass the comparison below.
    ASSERT_GT(after_latin, 0);
    // The same word is tried with the flag directly after it and with a space between them.
    for (const char* word : {"\u0928\u092E\u0938\u094D\u0924\u0947", "\u0928\u092E\u0938\u094D\u0924\u0947 "})
        EXPECT_FLOAT_EQ(width_of_flag(word), after_latin) << word;
}

TEST_F(Rich_Engine, RunsOfDifferentSizesShareTheTallestLine) {
    std::vector<veska::Run> runs{{.end = 3}, {.end = 6, .attrs = attr_bit(Attr::Code)}};
    Rich_Layout small = rich_layout(*t, "abcdef", runs, 0, Rich_Style{.size = 12});
    Rich_Layout large = rich_layout(*t, "abcdef", runs, 0, Rich_Style{.size = 24});
    EXPECT_GT(large.line_h, small.line_h);
    // The line takes the larger of the two heights, so the code run counts as well as the plain
    // one. The two calls differ only in the flag.
    EXPECT_FLOAT_EQ(small.line_h,
                    std::max(text_line_height(*engine, false, 0, 12), text_line_height(*engine, true, 0, 12)));
    EXPECT_FLOAT_EQ(small.height, small.line_h);
    // The monospace run measures every character alike.
    const auto& c = small.cum;
    // Offsets 3 to 6 are the code run, so this compares the advance of d with that of f.
    EXPECT_NEAR(c[4] - c[3], c[6] - c[5], 0.01f);
}

namespace {

// The drawing commands of one call, sorted by kind. The layer is held by pointer, so returning a
// Drawn by value moves the pointer and leaves the layer itself in place.
struct Drawn {
    std::unique_ptr<Layer> out = std::make_unique<Layer>();  // holds the texts
    std::vector<Draw_Rect> rects;
    std::vector<Draw_Text> texts;
};

// Draws at the origin (100, 50), so expected positions in the tests are 100 plus the layout's x
// and 50 plus its y. Commands that are neither rectangles nor text are dropped.
Drawn draw(Tree& t, const Rich_Layout& lay, std::string_view text, Block_Kind kind, float opacity = 1,
           std::span<const Rich_Colour> colours = {}) {
    Drawn d;
    Layer& out = *d.out;
    // Each ink has a different colour, so a command's colour tells which one was chosen.
    Rich_Inks inks{.ink = {1, 1, 1, 1}, .muted = {0.5f, 0.5f, 0.5f, 1}, .link = {0, 0, 1, 1}, .code_bg = {0, 1, 0, 1}};
    rich_draw_lines(t, out, lay, text, kind, {100, 50}, opacity, inks, colours);
    for (const Draw_Cmd& c : out.cmds) {
        if (auto* r = std::get_if<Draw_Rect>(&c)) d.rects.push_back(*r);
        if (auto* x = std::get_if<Draw_Text>(&c)) d.texts.push_back(*x);
    }
    return d;
}

}  // namespace

TEST(Rich_Draw, AttributesPaintTheirDecorations) {
    Tree t;
    t.theme.color.warning = {1, 1, 0, 1};
    std::string text = "abcd";
    // Lays out the four letters as a single run with the given attributes, 32 wide and 20 high,
    // and returns what it paints.
    auto one = [&](Attr_Set a, Block_Kind kind = Block_Kind::Paragraph, float opacity = 1) {
        std::vector<veska::Run> runs{{.end = 4, .attrs = a}};
        Rich_Layout lay = rich_layout(t, text, runs, 0, base16());
        return draw(t, lay, text, kind, opacity);
    };
    Drawn code_para = one(attr_bit(Attr::Code));
    ASSERT_EQ(code_para.rects.size(), 1u);
    // The code background reaches 2 past the text on both sides: 32 + 4 wide, starting at 100 - 2
    // = 98. In a code block the run paints no background of its own.
    EXPECT_FLOAT_EQ(code_para.rects[0].rect.w, 32 + 4);
    EXPECT_FLOAT_EQ(code_para.rects[0].rect.x, 98);
    EXPECT_EQ(code_para.rects[0].color, (Color{0, 1, 0, 1}));
    EXPECT_TRUE(one(attr_bit(Attr::Code), Block_Kind::Code).rects.empty());

    Drawn link = one(attr_bit(Attr::Link));
    ASSERT_EQ(link.texts.size(), 1u);
    EXPECT_EQ(link.texts[0].color, (Color{0, 0, 1, 1}));
    ASSERT_EQ(link.rects.size(), 1u);  // the underline
    // The underline sits 3 above the bottom of the line, at y 67.
    EXPECT_FLOAT_EQ(link.rects[0].rect.y, 50 + 20 - 3);
    // Mark wins over the other two attributes: the text is muted, and neither the link's underline
    // nor the highlight is painted.
    Drawn marked = one(attr_bit(Attr::Link) | attr_bit(Attr::Mark) | attr_bit(Attr::Highlight));
    EXPECT_EQ(marked.texts[0].color, (Color{0.5f, 0.5f, 0.5f, 1}));
    EXPECT_TRUE(marked.rects.empty());

    Drawn hl = one(attr_bit(Attr::Highlight) | attr_bit(Attr::Strike), Block_Kind::Paragraph, 0.5f);
    // The highlight comes first and the strike second. Opacity multiplies each alpha, so the
    // highlight's 0.28 becomes 0.14, and the strike lies 55% down the line, at y 61.
    ASSERT_EQ(hl.rects.size(), 2u);
    EXPECT_FLOAT_EQ(hl.rects[0].color[3], 0.28f * 0.5f);
    EXPECT_FLOAT_EQ(hl.rects[1].rect.y, 50 + 20 * 0.55f);
    EXPECT_FLOAT_EQ(hl.rects[1].color[3], 0.5f);
    EXPECT_FLOAT_EQ(hl.texts[0].color[3], 0.5f);

    // A quote mutes its text by block kind alone, with no attribute set.
    EXPECT_EQ(one(0, Block_Kind::Quote).texts[0].color, (Color{0.5f, 0.5f, 0.5f, 1}));
}

TEST(Rich_Draw, ColourRangesCutTheText) {
    Tree t;
    std::string text = "abcdef";
    Rich_Layout lay = rich_layout(t, text, {}, 0, base16());
    // The range takes in offset 2 but not 4, so it colours "cd" and splits one segment into three
    // text commands. The middle one starts two characters in, at 100 + 16.
    Rich_Colour red{.start = 2, .end = 4, .color = {1, 0, 0, 1}};
    Drawn d = draw(t, lay, text, Block_Kind::Paragraph, 1, std::span(&red, 1));
    ASSERT_EQ(d.texts.size(), 3u);
    EXPECT_EQ(d.texts[0].str, "ab");
    EXPECT_EQ(d.texts[1].str, "cd");
    EXPECT_EQ(d.texts[1].color, red.color);
    EXPECT_FLOAT_EQ(d.texts[1].pos.x, 100 + 16);
    EXPECT_EQ(d.texts[2].str, "ef");
}

TEST(Rich_Draw, SpansOfARangeOnALine) {
    Tree t;
    std::string text = "ab ";
    text += hebrew;
    Rich_Layout lay = rich_layout(t, text, {}, 0, base16());
    // The end of the left-to-right part and the start of the right-to-left part.
    auto spans = rich_spans(lay, 0, 1, 5);
    // Offsets 1 to 5 cover "b " and the first Hebrew letter. That letter is drawn at the far right
    // of its word, so the range is one piece of text but two separate spans on screen.
    ASSERT_EQ(spans.size(), 2u);
    // Each span runs from left to right, even the one taken from right-to-left text.
    for (auto [a, b] : spans) EXPECT_LE(a, b);
    // An empty range gives no spans, and neither does a line index past the end; this layout has
    // one line.
    EXPECT_TRUE(rich_spans(lay, 0, 3, 3).empty());
    EXPECT_TRUE(rich_spans(lay, 4, 0, 3).empty());
    Rich_Layout plain = rich_layout(t, "aa bb cc", {}, 32, base16());
    EXPECT_EQ(rich_spans(plain, 0, 1, 2), (std::vector<std::array<float, 2>>{{8, 16}}));
    // Trailing spaces of a wrapped bidirectional line belong to no segment.
    std::string wrapped = std::string(hebrew) + "   " + std::string(hebrew);
    // The first word is 32 wide and fits in 40, but the second does not, so the line breaks after
    // the spaces. They take up offsets 8 to 11, just past the word's eight bytes.
    Rich_Layout w = rich_layout(t, wrapped, {}, 40, base16());
    ASSERT_GE(w.lines.size(), 2u);
    EXPECT_TRUE(rich_spans(w, 0, 8, 11).empty());
}
