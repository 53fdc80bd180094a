// Painting a text area: placeholder, selection bands and colours, marks, caret, frame and scrollbar.
#include <gtest/gtest.h>

#include "veska/paint/paint.hpp"
#include "veska/testing/text_area_helpers.hpp"
#include "veska/theme/theme_seed.hpp"

using namespace vt;

namespace {

// The commands of one paint, copied out of the layer by type. Each list keeps the order of
// drawing, so texts.back() is the text drawn last, on top of the others.
struct Painted {
    Layer layer;
    std::vector<Draw_Rect> rects;
    std::vector<Draw_Text> texts;
    std::vector<Draw_Wave> waves;
};

// Paints into a fresh layer without building or laying out first. A test that changes options or
// the document calls build() itself, while changes to the state, the focus or the clock show at
// the next paint.
Painted paint(Area_Fixture& f) {
    Painted p;
    Node_Data& d = *node_get(f.ui.tree, f.n);
    paint_text_area(f.ui.tree, f.n, d, p.layer);
    for (const Draw_Cmd& c : p.layer.cmds) {
        if (auto* r = std::get_if<Draw_Rect>(&c)) p.rects.push_back(*r);
        if (auto* t = std::get_if<Draw_Text>(&c)) p.texts.push_back(*t);
        if (auto* w = std::get_if<Draw_Wave>(&c)) p.waves.push_back(*w);
    }
    return p;
}

// Compares colours exactly, with no tolerance, so callers pass the very value the painter is
// expected to use, not one computed along another path.
std::vector<Draw_Rect> with_colour(const Painted& p, Color c) {
    std::vector<Draw_Rect> out;
    for (const Draw_Rect& r : p.rects)
        if (r.color == c) out.push_back(r);
    return out;
}

}  // namespace

TEST(Text_Area_Paint, PlaceholderOnlyOnAnEmptyDocument) {
    Area_Fixture f("");
    f.opt.placeholder = "Write here";
    f.build();
    Painted p = paint(f);
    ASSERT_EQ(p.texts.size(), 1u);
    EXPECT_EQ(p.texts[0].str, "Write here");
    EXPECT_EQ(p.texts[0].color, f.ui.tree.theme.color.on_surface_muted);
    // One space is already text: it is painted as such and the placeholder goes away.
    document_set_text(&f.doc, " ");
    f.build();
    p = paint(f);
    ASSERT_EQ(p.texts.size(), 1u);
    EXPECT_EQ(p.texts[0].str, " ");
}

TEST(Text_Area_Paint, SelectionMarksLineBreaksOfContinuingBlocks) {
    Area_Fixture f(lines_of(7, "abcd"));
    f.focus();
    // The caret stands before the anchor, so this selection runs backwards. It starts at the end
    // of block 3 and ends at the start of block 5, so block 3 adds nothing but its line break.
    f.s().caret = {3, 4};
    f.s().anchor = {5, 0};
    Painted p = paint(f);
    std::vector<Draw_Rect> band = with_colour(p, f.ui.tree.theme.color.primary);
    ASSERT_EQ(band.size(), 2u);  // blocks 3 and 4; block 5 gets none
    float y0 = band[0].rect.y;
    // A selected line break is shown as 0.3 of the 16 pixel font size, 4.8 pixels. Block 4 adds
    // its four characters of 8 pixels each, which makes 36.8.
    EXPECT_FLOAT_EQ(band[0].rect.w, 16 * 0.3f);
    EXPECT_FLOAT_EQ(band[1].rect.w, 4 * 8 + 16 * 0.3f);
    EXPECT_FLOAT_EQ(band[1].rect.y - y0, 20);
    // The selected text is drawn again over the band in the selected-text colour.
    EXPECT_GE(p.texts.size(), 7u + 2u);
}

TEST(Text_Area_Paint, InkSelectsTextInContrastingColour) {
    Area_Fixture f("abcdef");
    f.focus();
    f.s().ink = {0.02f, 0.02f, 0.3f, 1};
    f.s().anchor = {0, 1};
    f.s().caret = {0, 3};
    Painted p = paint(f);
    std::vector<Draw_Rect> band = with_colour(p, f.s().ink);  // the band, then the caret
    // The caret is drawn in the ink as well, so the colour alone finds two rectangles, and their
    // order tells them apart.
    ASSERT_EQ(band.size(), 2u);
    EXPECT_FLOAT_EQ(band[0].rect.w, 16);
    // The selected part is drawn after the plain text, so it is the last text. On this dark ink it
    // has to turn white to stay readable.
    EXPECT_EQ(p.texts.back().color, (Color{1, 1, 1, 1}));
}

TEST(Text_Area_Paint, CaretOnlyWhenActive) {
    Area_Fixture f("abc");
    // Tells a caret by its shape: one pixel wide and without a border, which leaves out a bordered
    // frame.
    auto carets = [](const Painted& p) {
        int n = 0;
        for (const Draw_Rect& r : p.rects)
            if (r.rect.w == 1 && r.border_w == 0) ++n;
        return n;
    };
    EXPECT_EQ(carets(paint(f)), 0);
    f.focus();
    // The clock is set before the paint because painting itself notices the new focus and starts
    // the blink at the current time. The next step, at 1600, is therefore 600 ms into the blink.
    f.ui.tree.now_ms = 1000;
    Painted p = paint(f);
    EXPECT_EQ(carets(p), 1);
    EXPECT_EQ(f.s().blink_start, 1000);  // focus just arrived
    EXPECT_TRUE(f.s().was_focused);
    f.ui.tree.now_ms = 1600;  // in the hidden half of the first period
    EXPECT_EQ(carets(paint(f)), 0);
    f.opt.disabled = true;
    f.build();
    f.ui.tree.now_ms = 5000;
    p = paint(f);
    EXPECT_EQ(carets(p), 0);
    // A disabled area fades by multiplying the alpha of its text colour, so a theme colour that is
    // already translucent gets fainter still.
    float alpha = f.ui.tree.theme.state.disabled_alpha;
    EXPECT_FLOAT_EQ(p.texts[0].color[3], f.ui.tree.theme.color.on_surface[3] * alpha);
}

TEST(Text_Area_Paint, MarksPaintByKind) {
    Area_Fixture f("0123456789\n0123456789\n0123456789");
    Text_Area_State& s = f.s();
    // The marks are deliberately out of document order and include an empty one, from {0, 3} to
    // {0, 3}. They are written straight into the state, so marks_rev is raised along with them.
    s.marks = {{{2, 9}, {2, 5}, Mark_Kind::Warning, "", {}}, {{1, 2}, {1, 4}, Mark_Kind::Highlight, "", {}},
               {{0, 3}, {0, 3}, Mark_Kind::Error, "", {}}};
    ++s.marks_rev;
    Painted p = paint(f);
    ASSERT_EQ(p.waves.size(), 1u);  // the empty Error mark paints nothing
    const Draw_Text& third = p.texts[2];
    // Offsets 5 to 9 of the third block, at 8 pixels a character, give a wave that starts 40
    // pixels into the text and is 32 wide. It lies 3 pixels above the bottom of the 20 pixel line.
    EXPECT_FLOAT_EQ(p.waves[0].pos.x, third.pos.x + 5 * 8);
    EXPECT_FLOAT_EQ(p.waves[0].width, 4 * 8);
    EXPECT_FLOAT_EQ(p.waves[0].pos.y, third.pos.y + 20 - 3);
    // The highlight lies under the text of its block.
    std::size_t hl = 0, text1 = 0;
    // Commands are drawn in list order, so a smaller index means further below. Index 0 doubles as
    // "not found", which is why hl must be greater than 0 before the two are compared.
    for (std::size_t i = 0; i < p.layer.cmds.size(); ++i) {
        if (auto* r = std::get_if<Draw_Rect>(&p.layer.cmds[i]); r && r->radius == 2) hl = i;
        if (auto* t = std::get_if<Draw_Text>(&p.layer.cmds[i]); t && t->pos.y == p.texts[1].pos.y) text1 = i;
    }
    EXPECT_GT(hl, 0u);
    EXPECT_LT(hl, text1);
}

TEST(Text_Area_Paint, TintsSplitTheTextAndCappedNoticesAreMuted) {
    Area_Fixture f("abcdef");
    Text_Area_State& s = f.s();
    const Color red{1, 0, 0, 1};
    s.marks = {{{0, 2}, {0, 4}, Mark_Kind::Tint, "", red}};
    ++s.marks_rev;
    Painted p = paint(f);
    // The tint over offsets 2 to 4 cuts "abcdef" into "ab", "cd" and "ef". The middle piece starts
    // two characters, 16 pixels, after the first, and the outer pieces keep the same alpha.
    ASSERT_EQ(p.texts.size(), 3u);
    EXPECT_EQ(p.texts[1].str, "cd");
    EXPECT_EQ(p.texts[1].color, red);
    EXPECT_FLOAT_EQ(p.texts[1].pos.x - p.texts[0].pos.x, 16);
    EXPECT_EQ(p.texts[0].color[3], p.texts[2].color[3]);
    s.marks.clear();
    ++s.marks_rev;
    s.line_limit = 3;
    p = paint(f);
    // With a limit of three characters the line is cut to "abc", and a second text, the muted
    // notice, follows it.
    ASSERT_EQ(p.texts.size(), 2u);
    EXPECT_EQ(p.texts[0].str, "abc");
    EXPECT_EQ(p.texts[1].color, f.ui.tree.theme.color.on_surface_muted);
}

TEST(Text_Area_Paint, PreeditIsUnderlinedWithItsClause) {
    Area_Fixture f("ab");
    Text_Area_State& s = f.s();
    // The composition is written into the state by hand, with no input method involved. Putting
    // "xyz" at offset 1 of "ab" gives the displayed line "axyzb", and these fields have to agree
    // with each other.
    s.pre = "xyz";
    s.pre_block = 0;
    s.pre_off = 1;
    s.pre_line = "axyzb";
    s.pre_lo = 1;
    s.pre_hi = 2;
    Painted p = paint(f);
    std::vector<Draw_Rect> lines;
    for (const Draw_Rect& r : p.rects)
        if (r.rect.h == 1 || r.rect.h == 2) lines.push_back(r);
    ASSERT_EQ(lines.size(), 2u);
    // The thin line runs under the three composed characters, 24 pixels, and the 2 pixel one under
    // the single character of the clause, 8 pixels.
    EXPECT_FLOAT_EQ(lines[0].rect.w, 24);
    EXPECT_FLOAT_EQ(lines[1].rect.w, 8);
    EXPECT_FLOAT_EQ(lines[1].rect.h, 2);
}

TEST(Text_Area_Paint, SelectionTakesTheLegiblePairOfTheFieldsOwnColours) {
    auto opaque = [](Color c) { return Color{c[0], c[1], c[2], 1}; };
    const Color white{1, 1, 1, 1}, black{0, 0, 0, 1}, navy{0.02f, 0.02f, 0.3f, 1};
    const Color accent{0.05f, 0.1f, 0.6f, 1}, pale{0.9f, 0.9f, 1, 1};
    const Theme light = theme_from_seed({0.2f, 0.4f, 0.9f, 1}, Theme_Mode::Light, Theme_Contrast::Normal);
    const Theme dark = Ui{}.tree.theme;  // light text
    // Worked out with the same ensure_contrast call and the same 4.5 ratio that the expected
    // result relies on, since the colours are compared exactly.
    const Color on_accent = ensure_contrast(opaque(light.color.on_primary), accent, 4.5f);
    const Color dark_text = opaque(light.color.on_surface);
    struct Case {
        const char* what;
        const Theme* theme;
        Color primary, bg, ink;  // a zero bg or ink: none of its own
        Color band, on;
    };
    const Case cases[] = {
        {"the theme's colours", &light, accent, {}, {}, accent, on_accent},
        {"an ink of its own on no background", &light, accent, {}, navy, navy, white},
        {"a background of the accent: the ink bands, the background writes", &light, accent, accent, white, white,
         accent},
        {"a white field with a pale accent: its dark text bands", &light, pale, white, {}, dark_text, white},
        {"light text on a white field with a pale accent: black bands", &dark, pale, white, {}, black, white},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Area_Fixture f("abcdef");
        f.ui.tree.theme = *c.theme;
        f.ui.tree.theme.color.primary = c.primary;
        // An alpha of 0 stands for "not set", so the node's own background stays untouched in
        // those cases.
        if (c.bg[3] > 0) node_get(f.ui.tree, f.n)->style.bg = c.bg;
        f.s().ink = c.ink;
        f.focus();
        f.s().anchor = {0, 1};
        f.s().caret = {0, 3};
        Painted p = paint(f);
        std::vector<Draw_Rect> bands;
        // The radius keeps out the caret, which can have the same colour as the band.
        for (const Draw_Rect& r : p.rects)
            if (r.radius == 2 && r.color == c.band) bands.push_back(r);
        ASSERT_EQ(bands.size(), 1u);
        EXPECT_FLOAT_EQ(bands[0].rect.w, 16) << "two characters";
        EXPECT_EQ(p.texts.back().color, c.on);
        // Checks the table itself too: whichever pair a case expects must be legible, with a
        // contrast of at least 3.
        EXPECT_GE(contrast_ratio(c.on, c.band), 3.0f);
    }
}

TEST(Text_Area_Paint, AnInkOfItsOwnTintsTheScrollbar) {
    for (bool inked : {false, true}) {
        SCOPED_TRACE(inked ? "inked" : "theme colours");
        Area_Fixture f(lines_of(50, "x"));
        f.size = {400, 116};
        // Five visible lines out of 50 leave something to scroll, so there is a bar to draw.
        f.opt.max_lines = 5;
        f.build();
        f.lay();
        const Color ink{0.7f, 0.1f, 0.2f, 1};
        if (inked) f.s().ink = ink;
        Tree& t = f.ui.tree;
        t.now_ms = 10000;
        f.scroll().last_activity_ms = t.now_ms - 100;  // just scrolled: fully shown
        // The bar is emitted directly, not through a paint of the whole tree, so the opacity is
        // set here. The colours are compared exactly, and a partial opacity would change their
        // alpha.
        t.paint_opacity = 1;
        Layer out;
        emit_scrollbar(t, f.n, out, true);
        // The track comes first and the thumb over it.
        ASSERT_EQ(out.cmds.size(), 2u);
        const Color on = t.theme.color.on_surface, muted = t.theme.color.on_surface_muted;
        const Color track = inked ? ink : on, thumb = inked ? ink : muted;
        EXPECT_EQ(std::get<Draw_Rect>(out.cmds[0]).color, (Color{track[0], track[1], track[2], 0.06f}));
        // The theme's thumb is opaque to stand out from its track; an area's own ink keeps its tint.
        EXPECT_EQ(std::get<Draw_Rect>(out.cmds[1]).color, (Color{thumb[0], thumb[1], thumb[2], inked ? 0.85f : 1.0f}));
        t.bar_hover = f.n;
        t.bar_hover_axis = 1;
        Layer lit;
        emit_scrollbar(t, f.n, lit, true);
        ASSERT_EQ(lit.cmds.size(), 2u);
        EXPECT_EQ(std::get<Draw_Rect>(lit.cmds[1]).color, inked ? ink : on) << "the hovered thumb";
    }
}
