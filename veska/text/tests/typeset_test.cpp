// Rich typesetting over the engine's built-in faces: runs, paragraphs, greedy lines,
// alignment and the placed glyphs, and what the render step makes of the result.
#include <gtest/gtest.h>

#include <memory>

#include "ostel/parse/font.hpp"
#include "veska/testing/typeset_rig.hpp"
#include "veska/text/text_engine.hpp"
#include "veska/text/typeset.hpp"

using namespace veska;

namespace {

struct Typesetting : veska_test::Typeset_Rig {
    // The text of line l's glyphs that draw, in visual order.
    static std::string drawn(const Typeset& ts, std::size_t l) {
        std::string s;
        const auto [first, count] = ts.spans[l];
        for (auto i = first; i < first + count; ++i)
            if (!ts.glyphs[std::size_t(i)].blank)
                s += ts.text.substr(std::size_t(ts.glyphs[std::size_t(i)].start),
                                    std::size_t(ts.glyphs[std::size_t(i)].end - ts.glyphs[std::size_t(i)].start));
        return s;
    }
};

}  // namespace

TEST_F(Typesetting, SizesOutsideTheRangeAreRefused) {
    Typeset ts;
    for (float size : {0.0f, -1.0f, 20000.5f}) {
        EXPECT_FALSE(typeset(*t, "a", {.size = size}, std::pmr::get_default_resource(), ts)) << size;
        EXPECT_TRUE(ts.lines.empty());
    }
    EXPECT_TRUE(typeset(*t, "a", {.size = 20000}, std::pmr::get_default_resource(), ts));
    Tree bare;  // no text engine
    EXPECT_FALSE(typeset(bare, "a", {.size = 16}, std::pmr::get_default_resource(), ts));
    typeset_destroy(ts);
    typeset_destroy(ts);  // twice is harmless
}

TEST_F(Typesetting, RunsAreCutToTheTextAndTakeTheDefaults) {
    std::vector<Typeset_Run> runs(4);
    runs[0].end = 0;
    runs[1].end = 5;
    runs[1].underline = true;
    runs[2].end = 5;
    runs[3].end = 3;
    runs[3].size = 40;
    const Typeset ts = set("abcdefghij", {.size = 16, .weight = 0, .italic = true, .tracking = 25, .runs = runs});
    ASSERT_EQ(ts.runs.size(), 3u);  // the empty first run stays; 5 and 3 are dropped; a default run ends it
    EXPECT_EQ(ts.runs[0].end, 0);
    EXPECT_EQ(ts.runs[1].end, 5);
    EXPECT_TRUE(ts.runs[1].underline);
    EXPECT_FALSE(ts.runs[1].italic);  // a run's own slant is kept even when the options are italic
    EXPECT_EQ(ts.runs[1].tracking, 25);
    EXPECT_EQ(ts.runs[1].weight, 400);
    EXPECT_EQ(ts.runs[1].size, 16);
    EXPECT_EQ(ts.runs[2].end, 10);
    EXPECT_TRUE(ts.runs[2].italic);
    for (const Typeset_Glyph& g : ts.glyphs) EXPECT_EQ(g.run, g.start < 5 ? 1 : 2) << g.start;
    // Tracking of 25/1000 em widens every gap but the last.
    const Typeset plain = set("abcdefghij", {.size = 16});
    EXPECT_NEAR(ts.lines[0].rect.w - plain.lines[0].rect.w, 9 * 16 * 0.025f, 0.3f);
}

TEST_F(Typesetting, ParagraphsAndLines) {
    // a CR LF b: two paragraphs; the break draws nothing and belongs to no line's glyphs.
    const Typeset two = set("a\r\nb", {.size = 16});
    ASSERT_EQ(two.lines.size(), 2u);
    EXPECT_EQ(drawn(two, 0), "a");
    EXPECT_EQ(drawn(two, 1), "b");
    EXPECT_EQ(two.lines[1].start, 3);
    EXPECT_EQ(two.lines[1].rect.y, two.lines[0].rect.h);
    EXPECT_EQ(two.size[1], two.lines[0].rect.h + two.lines[1].rect.h);
    EXPECT_GT(two.lines[1].baseline, two.lines[0].baseline);

    // Empty text: one line of natural height, no glyphs, no width; the ink is empty.
    const Typeset none = set("", {.size = 16});
    ASSERT_EQ(none.lines.size(), 1u);
    EXPECT_TRUE(none.glyphs.empty());
    EXPECT_GT(none.lines[0].rect.h, 16);
    EXPECT_EQ(none.size[0], 0);
    EXPECT_EQ(none.ink, Rect{});
    EXPECT_GT(two.serial, 0u);
    EXPECT_GT(none.serial, two.serial);  // every result of a tree carries its own serial

    // A text ending in a break has a last, empty paragraph; a fixed line box is used as is.
    const Typeset tail = set("a\n", {.size = 16, .line = 30});
    ASSERT_EQ(tail.lines.size(), 2u);
    EXPECT_EQ(tail.spans[1][1], 0);
    EXPECT_EQ(tail.lines[1].rect.y, 30);
    EXPECT_EQ(tail.size[1], 60);
}

TEST_F(Typesetting, GreedyLinesBreakAtSpacesAndInsideLongWords) {
    const Typeset one = set("one two three", {.size = 16});
    ASSERT_EQ(one.lines.size(), 1u);
    const float full = one.lines[0].rect.w;
    const Typeset ts = set("one two three", {.size = 16, .width = full * 0.6f});
    ASSERT_EQ(ts.lines.size(), 2u);
    EXPECT_EQ(drawn(ts, 0), "one two ");  // the trailing space stays on its line
    EXPECT_EQ(drawn(ts, 1), "three");
    EXPECT_EQ(ts.lines[1].start, 8);
    EXPECT_LE(ts.lines[0].rect.w, full * 0.6f);
    EXPECT_EQ(ts.size[0], full * 0.6f);
    for (std::size_t l = 0; l < ts.lines.size(); ++l) {
        const auto [first, count] = ts.spans[l];
        for (auto i = first + 1; i < first + count; ++i) {
            const auto& a = ts.glyphs[std::size_t(i - 1)];
            const auto& b = ts.glyphs[std::size_t(i)];
            EXPECT_FLOAT_EQ(a.x1, b.x0);  // slots follow each other
            EXPECT_EQ(b.pos[1], ts.lines[l].baseline);
        }
    }
    // A word wider than the line is broken between clusters; nothing is lost.
    const Typeset word = set("abcdefghijkl", {.size = 16, .width = 30});
    ASSERT_GT(word.lines.size(), 2u);
    std::string all;
    for (std::size_t l = 0; l < word.lines.size(); ++l) {
        all += drawn(word, l);
        EXPECT_FALSE(drawn(word, l).empty());
    }
    EXPECT_EQ(all, "abcdefghijkl");
    // A single cluster wider than the line stays on its own line.
    EXPECT_EQ(set("W", {.size = 40, .width = 5}).lines.size(), 1u);
}

TEST_F(Typesetting, AlignmentFollowsTheParagraphDirection) {
    const Typeset start = set("ab", {.size = 16, .width = 200});
    const float v = start.lines[0].rect.w;
    EXPECT_EQ(start.lines[0].rect.x, 0);
    EXPECT_FLOAT_EQ(set("ab", {.size = 16, .align = Text_Align::End, .width = 200}).lines[0].rect.x, 200 - v);
    EXPECT_FLOAT_EQ(set("ab", {.size = 16, .align = Text_Align::Center, .width = 200}).lines[0].rect.x, (200 - v) / 2);
    // Right to left: Start is the right edge; trailing spaces sit past the left edge.
    const Typeset rtl = set("\u05D0\u05D1  ", {.size = 16, .width = 200});
    ASSERT_EQ(rtl.lines.size(), 1u);
    const Typeset_Line& l = rtl.lines[0];
    EXPECT_FLOAT_EQ(l.rect.x + l.rect.w, 200);
    ASSERT_EQ(rtl.spans[0][1], 4);
    EXPECT_LT(rtl.glyphs[0].x0, l.rect.x);  // a space, leftmost in visual order
    EXPECT_EQ(rtl.glyphs[0].start, 5);
    EXPECT_TRUE(rtl.glyphs[0].rtl);
    EXPECT_EQ(rtl.glyphs[3].start, 0);  // the first letter is drawn rightmost
}

TEST_F(Typesetting, ShiftTabsAndInk) {
    std::vector<Typeset_Run> runs(2);
    runs[0].end = 1;
    runs[1].end = 2;
    runs[1].shift = 5;
    const Typeset ts = set("xx", {.size = 16, .runs = runs});
    ASSERT_EQ(ts.glyphs.size(), 2u);
    EXPECT_FLOAT_EQ(ts.glyphs[1].pos[1], ts.glyphs[0].pos[1] - 5);  // raised by its shift
    const Typeset flat = set("xx", {.size = 16});
    EXPECT_FLOAT_EQ(ts.lines[0].baseline, flat.lines[0].baseline + 5);  // the line makes room above
    // Ink: the outlines' bounds, inside the glyph slots.
    EXPECT_GT(flat.ink.w, 0);
    EXPECT_GE(flat.ink.x, -1);
    EXPECT_LE(flat.ink.x + flat.ink.w, flat.glyphs[1].x1 + 1);
    EXPECT_LT(flat.ink.y, flat.lines[0].baseline);
    // A tab goes to the next stop of four zeros.
    const ostel::Font& f = *e.fonts[0];
    const float zero = float(ostel::parse::hmtx_glyph_metric(f._hmtx, ostel::font_glyph_index(f, '0')).advance) * 16 /
                       float(f.units_per_em);
    const Typeset tab = set("a\tb", {.size = 16});
    ASSERT_EQ(tab.glyphs.size(), 3u);
    EXPECT_TRUE(tab.glyphs[1].blank);
    EXPECT_NEAR(tab.glyphs[2].x0, 4 * zero, 0.01f);
}

TEST_F(Typesetting, SoftHyphensShowOnlyWhereALineBreaks) {
    const std::string text = "alpha\u00ADbeta";
    const Typeset one = set(text, {.size = 16});
    ASSERT_EQ(one.lines.size(), 1u);
    EXPECT_EQ(drawn(one, 0), "alphabeta");  // no room taken, nothing drawn
    const Typeset alpha = set("alpha", {.size = 16});
    const Typeset split = set(text, {.size = 16, .width = alpha.lines[0].rect.w + 12});
    ASSERT_EQ(split.lines.size(), 2u);
    EXPECT_TRUE(split.lines[0].hyphen);
    EXPECT_FALSE(split.lines[1].hyphen);
    EXPECT_EQ(drawn(split, 0), "alpha\u00AD");  // the hyphen glyph shows at the break
    EXPECT_EQ(drawn(split, 1), "beta");
    const auto [first, count] = split.spans[0];
    const Typeset_Glyph& h = split.glyphs[std::size_t(first + count - 1)];
    EXPECT_EQ(h.id, ostel::font_glyph_index(*h.font, '-'));
    EXPECT_GT(h.x1, h.x0);
    EXPECT_GT(split.lines[0].rect.w, alpha.lines[0].rect.w);
}

namespace {

// The last glyph of a line that is not a space, and the first.
const Typeset_Glyph& last_ink(const Typeset& ts, std::size_t l) {
    const auto [first, count] = ts.spans[l];
    auto i = first + count - 1;
    while (i > first && ts.text[std::size_t(ts.glyphs[std::size_t(i)].start)] == ' ') --i;
    return ts.glyphs[std::size_t(i)];
}
const Typeset_Glyph& first_glyph(const Typeset& ts, std::size_t l) {
    return ts.glyphs[std::size_t(ts.spans[l][0])];
}

const char* const prose = "The quick brown fox jumps over the lazy dog while the cat sleeps on the warm mat";

}  // namespace

TEST_F(Typesetting, IndentAndJustification) {
    const Typeset ts = set(prose, {.size = 16, .width = 200, .justify = true, .indent = 24});
    ASSERT_GT(ts.lines.size(), 2u);
    EXPECT_FLOAT_EQ(ts.lines[0].rect.x, 24);
    EXPECT_FLOAT_EQ(first_glyph(ts, 0).x0, 24);
    EXPECT_FLOAT_EQ(ts.lines[0].rect.w, 176);
    for (std::size_t l = 1; l + 1 < ts.lines.size(); ++l) {
        EXPECT_EQ(ts.lines[l].rect.x, 0) << l;
        EXPECT_FLOAT_EQ(ts.lines[l].rect.w, 200) << l;
        EXPECT_NEAR(last_ink(ts, l).x1, 200, 0.01) << l;  // the text reaches the right edge
    }
    // The paragraph's last line is not stretched.
    const Typeset_Line& last = ts.lines.back();
    EXPECT_LT(last.rect.w, 200);
    EXPECT_NEAR(last_ink(ts, ts.lines.size() - 1).x1, last.rect.w, 0.01);
    // Without a width only the indent and the widest line count.
    const Typeset one = set("ab", {.size = 16, .indent = 10});
    EXPECT_FLOAT_EQ(one.size[0], 10 + one.lines[0].rect.w);
    EXPECT_FLOAT_EQ(set("", {.size = 16, .indent = 10}).size[0], 10);

    // Characters without spaces share the extra room between them.
    const Typeset cjk = set("漢字漢字漢字漢字漢字漢字漢字漢字", {.size = 16, .width = 100, .justify = true});
    ASSERT_GT(cjk.lines.size(), 1u);
    const auto [first, count] = cjk.spans[0];
    ASSERT_GT(count, 2);
    EXPECT_NEAR(cjk.glyphs[std::size_t(first + count - 1)].x1, 100, 0.01);
    const float step = cjk.glyphs[std::size_t(first + 1)].x0 - cjk.glyphs[std::size_t(first)].x0;
    for (auto i = first + 1; i < first + count; ++i)
        EXPECT_NEAR(cjk.glyphs[std::size_t(i)].x0 - cjk.glyphs[std::size_t(i - 1)].x0, step, 0.01);
}

TEST_F(Typesetting, TotalFitBreaking) {
    const Typeset best = set(prose, {.size = 16, .width = 180, .mode = 1});
    std::string all;
    for (std::size_t l = 0; l < best.lines.size(); ++l) {
        all += drawn(best, l);
        EXPECT_LE(best.lines[l].rect.w, 180.01) << l;
    }
    EXPECT_EQ(all, prose);
    // A line 0.005 px too long with spaces is pressed together rather than broken.
    const Typeset natural = set("one two three", {.size = 16});
    const float w = natural.lines[0].rect.w - 0.005f;
    const Typeset tight = set("one two three", {.size = 16, .width = w, .justify = true, .mode = 1});
    ASSERT_EQ(tight.lines.size(), 1u);
    EXPECT_FLOAT_EQ(tight.lines[0].rect.w, w);
    EXPECT_NEAR(last_ink(tight, 0).x1, w, 0.01);
    EXPECT_EQ(set("one two three", {.size = 16, .width = w, .justify = true}).lines.size(), 2u);
    // A soft hyphen shows where total fit breaks.
    const Typeset split =
        set("alpha\u00ADbeta", {.size = 16, .width = set("alpha", {.size = 16}).lines[0].rect.w + 12, .mode = 1});
    ASSERT_EQ(split.lines.size(), 2u);
    EXPECT_TRUE(split.lines[0].hyphen);
    EXPECT_EQ(drawn(split, 0), "alpha\u00AD");
    // A paragraph with a tab is filled greedily, where tabs go to their stops.
    const Typeset tab = set("a\tb", {.size = 16, .width = 300, .mode = 1});
    EXPECT_NEAR(tab.glyphs[2].x0, set("a\tb", {.size = 16}).glyphs[2].x0, 0.01);
    EXPECT_GT(tab.glyphs[2].x0, tab.glyphs[0].x1 + 5);
}

TEST_F(Typesetting, HangingPunctuation) {
    const std::string text = "\u201CWords.\u201D";
    const Typeset off = set(text, {.size = 16, .width = 200});
    const auto& g = off.glyphs;
    ASSERT_EQ(g.size(), 8u);
    const float open = g[0].x1 - g[0].x0, close = g[7].x1 - g[7].x0;
    // The closing mark leaves 0.7 of itself out of the visible width and, on an
    // end-aligned line, protrudes by that past the edge.
    const Typeset on = set(text, {.size = 16, .width = 200, .hang = true});
    EXPECT_NEAR(on.lines[0].rect.w, off.lines[0].rect.w - 0.7f * close, 0.01);
    const Typeset end = set("Words.\u201D", {.size = 16, .align = Text_Align::End, .width = 200, .hang = true});
    ASSERT_EQ(end.glyphs.size(), 7u);
    EXPECT_NEAR(end.glyphs[6].x1, 200 + 0.7f * close, 0.01);
    // At the start an opening mark hangs 0.7 of itself left of the indent.
    const Typeset left = set(text, {.size = 16, .width = 200, .indent = 20, .hang = true});
    EXPECT_NEAR(left.glyphs[0].x0, 20 - 0.7f * open, 0.01);
    EXPECT_NEAR(left.lines[0].rect.x, 20 - 0.7f * open, 0.01);
    // A period ending a justified line protrudes by half of itself.
    const Typeset just = set("Some words. More words here", {.size = 16, .width = 110, .justify = true, .hang = true});
    ASSERT_GT(just.lines.size(), 1u);
    const Typeset_Glyph& dot = last_ink(just, 0);
    ASSERT_EQ(just.text[std::size_t(dot.start)], '.');
    EXPECT_NEAR(dot.x1, 110 + 0.5f * (dot.x1 - dot.x0), 0.01);
}

TEST_F(Typesetting, DropCap) {
    const std::string text = "\u201CLorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor";
    const Typeset ts = set(text, {.size = 16, .width = 220, .drop_lines = 3});
    ASSERT_GE(ts.lines.size(), 4u);
    ASSERT_GE(ts.drop_cap_run, 0);
    ASSERT_EQ(std::size_t(ts.drop_cap_run), ts.runs.size() - 1);
    const Typeset_Run& cap = ts.runs.back();
    EXPECT_EQ(cap.end, 4);  // the quotation mark and the letter
    // As tall as two line pitches and the first line's ascent.
    const ostel::Font& f = *ts.glyphs[0].font;
    const float pitch = ts.lines[1].rect.y - ts.lines[0].rect.y;
    const float ascent = ts.lines[0].baseline - ts.lines[0].rect.y;
    EXPECT_NEAR(cap.size * f.ascent / float(f.units_per_em), 2 * pitch + ascent, 0.05);
    // Its glyphs come first, sit on the third line's baseline and start line 0's span.
    EXPECT_EQ(ts.glyphs[0].start, 0);
    EXPECT_EQ(ts.glyphs[1].start, 3);
    EXPECT_EQ(ts.glyphs[1].run, ts.drop_cap_run);
    EXPECT_EQ(ts.glyphs[0].x0, 0);
    EXPECT_FLOAT_EQ(ts.glyphs[1].pos[1], ts.lines[2].baseline);
    EXPECT_EQ(ts.spans[0][0], 0);
    EXPECT_EQ(ts.lines[0].start, 0);
    EXPECT_EQ(drawn(ts, 0).substr(0, 7), "\u201CLore");
    // The first three lines stand beside it, narrowed by its width and the gap.
    const float width = ts.glyphs[1].x1 + 0.1f * cap.size;
    for (std::size_t l = 0; l < 3; ++l) {
        EXPECT_NEAR(first_glyph(ts, l).x0, l == 0 ? 0 : width, 0.01) << l;
        EXPECT_NEAR(ts.lines[l].rect.x, width, 0.01) << l;
        EXPECT_LE(ts.lines[l].rect.w, 220 - width + 0.01f) << l;
    }
    EXPECT_EQ(ts.lines[3].rect.x, 0);
    // One line of text: the cap sits on it. Too large a cap is left out.
    const Typeset short_one = set("Ab", {.size = 16, .drop_lines = 3});
    EXPECT_FLOAT_EQ(short_one.glyphs[0].pos[1], short_one.lines[0].baseline);
    EXPECT_EQ(set("Ab", {.size = 16000, .drop_lines = 3}).drop_cap_run, -1);
}

TEST_F(Typesetting, EmbeddedObjects) {
    const Typeset_Object objects[] = {{.at = 1, .width = 30, .height = 40, .descent = 10, .label = "pic"},
                                      {.at = 7, .width = 50, .height = 50, .label = "nowhere"}};
    const std::string text = "a\uFFFCb\uFFFC";  // the second U+FFFC has no object
    const Typeset ts = set(text, {.size = 16, .objects = objects});
    ASSERT_EQ(ts.glyphs.size(), 4u);
    ASSERT_EQ(ts.objects.size(), 1u);
    const Typeset_Object_At& o = ts.objects[0];
    EXPECT_EQ(o.index, 0);
    EXPECT_EQ(o.at, 1);
    EXPECT_EQ(o.line, 0);
    EXPECT_EQ(o.label, "pic");
    EXPECT_FLOAT_EQ(o.rect.x, ts.glyphs[0].x1);
    EXPECT_FLOAT_EQ(o.rect.y, ts.lines[0].baseline - 30);
    EXPECT_EQ(o.rect.w, 30);
    EXPECT_EQ(o.rect.h, 40);
    EXPECT_TRUE(ts.glyphs[1].blank);
    EXPECT_FLOAT_EQ(ts.glyphs[2].x0, ts.glyphs[0].x1 + 30);
    EXPECT_EQ(ts.glyphs[3].x1, ts.glyphs[3].x0);  // no object: no room
    // The line makes room for the object above and below the baseline.
    EXPECT_GE(ts.lines[0].baseline - ts.lines[0].rect.y, 30);
    EXPECT_GE(ts.lines[0].rect.y + ts.lines[0].rect.h - ts.lines[0].baseline, 10);
}
