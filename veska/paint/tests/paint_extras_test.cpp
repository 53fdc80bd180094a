// What scroll areas and selections add to the paint list: scrollbars that show while an
// area is scrolled or hovered and fade after, the edge fades of sideways strips, and the
// selection's colours and its overpaint, and the edge marks and badges of buttons.
#include <gtest/gtest.h>

#include <vector>

#include "veska/paint/button_paint.hpp"
#include "veska/paint/paint.hpp"
#include "veska/testing/layout_helpers.hpp"
#include "veska/theme/theme_seed.hpp"
#include "veska/tree/anim.hpp"
#include "veska/tree/scroll.hpp"
#include "veska/widgets/widgets.hpp"

using namespace vt;

namespace {

// Returns copies in paint order, so they stay valid after the layer they came from is gone.
std::vector<Draw_Rect> rects_of(std::span<const Draw_Cmd> cmds) {
    std::vector<Draw_Rect> out;
    for (const Draw_Cmd& c : cmds)
        if (const auto* r = std::get_if<Draw_Rect>(&c)) out.push_back(*r);
    return out;
}
Color rgb_alpha(Color c, float a) {
    return {c[0], c[1], c[2], a};
}

// A 200 × 100 area scrolling ten 50-pixel rows, at rest for a long while.
struct Bar_Fixture : Layout_Fixture {
    Node area;
    // The rows add up to 500 pixels in a viewport of 100, so there is a bar to show. At 10000 ms,
    // an area without recent activity is far past the 900 ms for which a scroll keeps its bar.
    Bar_Fixture() {
        area = box(t.root, {.width = 200, .height = 100});
        d(area).set(Node_Flag::Scroll_V);
        d(area).set(Node_Flag::Clips);
        for (int i = 0; i < 10; ++i) fixed(area, 200, 50);
        t.now_ms = 10000;
        run({400, 300});
    }
    // Usable after run() in the constructor; the lookup is dereferenced unchecked.
    Scroll_State& s() { return *t.scrolls.find(area); }
    // The scrollbar's track and thumb as the area paints them now.
    std::vector<Draw_Rect> bar() {
        Layer out;
        // The bar's geometry is read from abs, so the area is put at the origin. With the opacity
        // at 1 as well, the colours are the theme's own.
        d(area).abs = {0, 0, 200, 100};
        t.paint_opacity = 1;
        emit_scrollbar(t, area, out, true);
        return rects_of(out.cmds);
    }
};

}  // namespace

// Each way of showing the bar is tried alone on a new area, together with whether the thumb lights
// up.
TEST(Scrollbar_Paint, ShownWhileScrolledDraggedOrHoveredAndHiddenAtRest) {
    struct Case {
        const char* what;
        // A plain function pointer is enough, because the lambdas capture nothing and get the
        // fixture as their argument.
        void (*set)(Bar_Fixture&);
        float shown;  // 0: nothing drawn
        bool lit;     // the thumb takes the hover colour
    };
    // A scroll 100 ms ago falls inside the 900 ms window and one 1000 ms ago does not. The thumb
    // lights when the hovered or dragged axis is the painted one, here 1; hovering the bar of axis
    // 0 shows this bar unlit.
    const Case cases[] = {
        {"at rest", [](Bar_Fixture&) {}, 0, false},
        {"just scrolled", [](Bar_Fixture& f) { f.s().last_activity_ms = f.t.now_ms - 100; }, 1, false},
        {"scrolled a second ago", [](Bar_Fixture& f) { f.s().last_activity_ms = f.t.now_ms - 1000; }, 0, false},
        {"pointer over the area", [](Bar_Fixture& f) { f.t.scroll_hover = f.area; }, 1, false},
        {"pointer over the bar", [](Bar_Fixture& f) { f.t.bar_hover = f.area, f.t.bar_hover_axis = 1; }, 1, true},
        {"pointer over the other axis' bar", [](Bar_Fixture& f) { f.t.bar_hover = f.area, f.t.bar_hover_axis = 0; }, 1,
         false},
        {"thumb dragged", [](Bar_Fixture& f) { f.s().thumb_drag = true, f.s().thumb_axis = 1; }, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first paint takes its target at once, so a new fixture per case needs no tick and
        // carries no fade over from the case before.
        Bar_Fixture f;
        c.set(f);
        std::vector<Draw_Rect> r = f.bar();
        if (c.shown == 0) {
            EXPECT_TRUE(r.empty());
            continue;
        }
        ASSERT_EQ(r.size(), 2u);
        const Theme& th = f.t.theme;
        Scrollbar_Geometry g = scrollbar_geometry(f.t, f.area, 1);
        // The track is pushed before the thumb, so the thumb lies on top; the indices here depend
        // on that order.
        EXPECT_EQ(r[0].rect, g.track);
        EXPECT_EQ(r[1].rect, g.thumb);
        EXPECT_EQ(r[0].color, rgb_alpha(th.color.on_surface, 0.06f * c.shown));
        EXPECT_EQ(r[1].color, c.lit ? th.color.on_surface : rgb_alpha(th.color.on_surface_muted, c.shown));
        // Without a radius in the theme the limit is far larger than half the bar's thickness, so
        // the half wins.
        EXPECT_EQ(r[1].radius, g.track.w / 2) << "fully round";
        EXPECT_EQ(r[1].border_w, 0);
    }
}

// Follows one bar through its whole life: shown by a scroll, kept for the window, then faded out
// by ticks over the base duration.
TEST(Scrollbar_Paint, AScrollWakesTheLoopToFadeTheBarOutOverTheLongerTime) {
    Bar_Fixture f;
    // A half-transparent track from the theme gives a known starting alpha of 0.5 to measure the
    // fade against.
    f.t.theme.scrollbar.track = Color{0.2f, 0.2f, 0.2f, 0.5f};
    f.t.theme.scrollbar.radius = 2;
    f.s().last_activity_ms = f.t.now_ms;
    std::vector<Draw_Rect> shown = f.bar();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].color, (Color{0.2f, 0.2f, 0.2f, 0.5f})) << "the theme's own track";
    EXPECT_EQ(shown[0].radius, 2) << "the theme's radius limit";
    // The window is open while less than 900 ms have passed, so a wake at 901 is sure to find it
    // closed.
    EXPECT_EQ(f.t.wake_at_ms, f.t.now_ms + 901);

    // Woken: the bar fades from full over the base duration, not the fast one.
    const float base = f.t.theme.motion.base;
    // Both clocks have to move: now_ms decides whether the scroll is still recent, and the tick
    // advances the fade.
    f.t.now_ms += 901;
    anim_tick(f.ui, f.t.now_ms);
    // This paint is the one that turns the target to 0 and so starts the fade, which is why the
    // bar is still drawn here.
    EXPECT_EQ(f.bar().size(), 2u);
    // Ten milliseconds past the fast duration: a fade of that length would be over by now.
    anim_tick(f.ui, f.t.now_ms + f.t.theme.motion.fast + 10);
    f.t.now_ms += f.t.theme.motion.fast + 10;
    std::vector<Draw_Rect> fading = f.bar();
    ASSERT_EQ(fading.size(), 2u) << "still fading after the fast duration";
    EXPECT_LT(fading[0].color[3], 0.5f);
    // Added to the time already spent, this goes past the base duration counted from the start of
    // the fade.
    f.t.now_ms += base;
    anim_tick(f.ui, f.t.now_ms);
    EXPECT_TRUE(f.bar().empty());

    // Reduced motion: gone at once.
    Bar_Fixture r;
    r.t.theme.motion.reduce = true;
    r.s().last_activity_ms = r.t.now_ms;
    EXPECT_EQ(r.bar().size(), 2u);
    r.t.now_ms += 901;
    // No tick lies between the two paints, so the value must have jumped to 0 within the paint
    // itself.
    EXPECT_TRUE(r.bar().empty());
}

// A strip of 1200 pixels is scrolled to its ends and between them; a fade belongs to each end
// beyond which content is hidden.
TEST(Scroll_Fades, TheEndsWithHiddenContentFadeIntoWhatTheStripStandsOn) {
    struct Case {
        const char* what;
        float width, scroll;
        bool left, right;
        // A quarter of the strip's width, but at most 28: a width of 400 gives 28, a width of 60
        // gives 15.
        float fade_w;
    };
    // With 1200 pixels of content in a view of 400, the furthest offset is 800, where nothing is
    // left on the right. Half a pixel of slack in the painter keeps rounding from showing a fade
    // at either end.
    const Case cases[] = {
        {"at the left end", 400, 0, false, true, 28},
        {"in the middle", 400, 300, true, true, 28},
        {"at the right end", 400, 800, true, false, 28},
        {"narrow strip", 60, 10, true, true, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Layout_Fixture f;
        // The alpha of 0.9 has to reach the solid end of the fade unchanged while the paint
        // opacity is 1.
        Color panel{0.1f, 0.3f, 0.2f, 0.9f};
        Node holder = f.box(f.t.root, {.width = c.width, .height = 40});
        // The fill is on the parent and not on the strip, so the painter must climb the tree to
        // find it.
        f.d(holder).style.bg = panel;
        Node strip = f.box(holder, {.width = c.width, .height = 40, .content_w = 1200});
        f.d(strip).set(Node_Flag::Scroll_H);
        f.d(strip).set(Node_Flag::Clips);
        f.fixed(strip, 1200, 40);
        f.run({800, 300});
        // Comes after the layout run, which establishes how far the strip can scroll.
        scroll_to(f.ui, strip, {c.scroll, 0});
        f.d(strip).abs = {0, 0, c.width, 40};
        f.t.paint_opacity = 1;
        Layer out;
        emit_scroll_fades(f.t, strip, out);
        std::vector<Draw_Rect> r = rects_of(out.cmds);
        ASSERT_EQ(r.size(), std::size_t(c.left) + std::size_t(c.right));
        // The left fade is pushed first, so the index moves on only if there is one.
        std::size_t i = 0;
        Color solid = panel, clear = rgb_alpha(panel, 0);
        if (c.left) {
            EXPECT_EQ(r[i].rect, (Rect{0, 0, c.fade_w, 40}));
            EXPECT_EQ(r[i].color, solid);
            EXPECT_EQ(r[i].color2, clear);
            EXPECT_TRUE(r[i].horizontal);
            ++i;
        }
        if (c.right) {
            EXPECT_EQ(r[i].rect, (Rect{c.width - c.fade_w, 0, c.fade_w, 40}));
            // The right fade runs the other way, from clear to solid, so that the solid colour is
            // at the strip's outer edge.
            EXPECT_EQ(r[i].color, clear);
            EXPECT_EQ(r[i].color2, solid);
        }
    }
}

// Covers the search for a colour when an ancestor has blur instead of a fill, and the early return
// when no content is hidden.
TEST(Scroll_Fades, OnGlassTheyFadeIntoTheRaisedSurfaceAndAStripThatFitsHasNone) {
    Layout_Fixture f;
    f.t.theme.color.surface_high = {0.8f, 0.8f, 0.9f, 1};
    Node glass = f.box(f.t.root, {.width = 200, .height = 40});
    f.d(glass).style.material.blur = 20;
    // Without a fill or blur of its own, so the search passes through it to the glass.
    Node row = f.box(glass, {.width = 200, .height = 40});  // transparent
    Node strip = f.box(row, {.width = 200, .height = 40, .content_w = 600});
    f.d(strip).set(Node_Flag::Scroll_H);
    f.d(strip).set(Node_Flag::Clips);
    f.fixed(strip, 600, 40);
    // Its content is exactly as wide as its viewport, which leaves nothing to scroll to.
    Node fits = f.box(row, {.width = 200, .height = 40, .content_w = 200});
    f.d(fits).set(Node_Flag::Scroll_H);
    f.d(fits).set(Node_Flag::Clips);
    f.fixed(fits, 200, 40);
    f.run({400, 300});
    f.t.paint_opacity = 1;
    Layer out;
    emit_scroll_fades(f.t, strip, out);
    std::vector<Draw_Rect> r = rects_of(out.cmds);
    ASSERT_EQ(r.size(), 1u) << "only the right end hides content";
    EXPECT_EQ(r[0].color2, f.t.theme.color.surface_high);
    Layer none;
    emit_scroll_fades(f.t, fits, none);
    EXPECT_TRUE(none.cmds.empty());
}

// Goes through the full emission rather than calling the painters, to check which indicator each
// kind of area gets.
TEST(Scroll_Paint, AVerticalListShowsItsBarAndASidewaysStripOnlyItsFades) {
    Layout_Fixture f;
    f.t.theme.color.bg = {1, 1, 1, 1};  // what the strip fades into
    Node list = f.box(f.t.root, {.width = 100, .height = 50});
    f.d(list).set(Node_Flag::Scroll_V);
    f.d(list).set(Node_Flag::Clips);
    f.fixed(list, 100, 200);
    Node strip = f.box(f.t.root, {.width = 100, .height = 30, .content_w = 400});
    f.d(strip).set(Node_Flag::Scroll_H);
    f.d(strip).set(Node_Flag::Clips);
    f.fixed(strip, 400, 30);
    f.run({200, 200});
    f.t.now_ms = 5000;
    f.t.scrolls.find(list)->last_activity_ms = 5000;
    // The strip is as recently scrolled as the list, so a missing bar cannot be put down to the
    // strip being at rest.
    f.t.scrolls.find(strip)->last_activity_ms = 5000;
    mark_paint_dirty(f.t, f.t.root);
    emit_dirty_layers(f.t);
    std::vector<Draw_Rect> r = rects_of(f.t.layers.find(f.t.root)->cmds);
    int bars = 0, fades = 0;
    // The fades are told by their horizontal gradient, and the bar by its place at the right edge
    // of the 100 × 50 list.
    for (const Draw_Rect& x : r) {
        if (x.horizontal)
            ++fades;
        else if (x.rect.x >= 90 && x.rect.y < 50)
            ++bars;
    }
    EXPECT_EQ(bars, 2) << "the list's track and thumb";
    EXPECT_EQ(fades, 1) << "the strip's right end; no bar of its own";
}

// Takes each branch of selection_pair and checks, besides the exact colours, that text and
// highlight keep a contrast of at least 4.5.
TEST(Selection_Pair, ColoursStayLegibleWhateverTheFieldsOwnAre) {
    Theme th;
    th.color.primary = {0.02f, 0.06f, 0.5f, 1};
    // The alpha of 0.8 must not come through: the expected text colours are built from the same
    // ink at alpha 1.
    th.color.on_primary = {0.9f, 0.9f, 0.95f, 0.8f};
    const Color white{1, 1, 1, 1}, black{0, 0, 0, 1};
    const Color pale{0.75f, 0.8f, 0.95f, 1};
    struct Case {
        const char* what;
        std::optional<Color> bg, ink;
        Color accent, highlight, text;
    };
    // A field filled with the accent has a contrast of 1 with it, below the 3 required, so the
    // white ink becomes the highlight and the background becomes the text. The pale accent fails
    // on white as well; with no ink given, black is taken as the highlight and white as the text.
    // An ink alone is made opaque and used as the highlight, with white over blue and black over
    // yellow.
    const Case cases[] = {
        {"no field colours", std::nullopt, std::nullopt, th.color.primary, th.color.primary,
         ensure_contrast({0.9f, 0.9f, 0.95f, 1}, th.color.primary, 4.5f)},
        {"a white field: the accent reads on it", white, black, th.color.primary, th.color.primary,
         ensure_contrast({0.9f, 0.9f, 0.95f, 1}, th.color.primary, 4.5f)},
        {"a field filled with the accent: inverted", th.color.primary, white, th.color.primary, white,
         th.color.primary},
        {"a white field with a pale accent and no ink", white, std::nullopt, pale, black, white},
        {"only an ink: blue", std::nullopt, Color{0, 0, 1, 0.5f}, th.color.primary, Color{0, 0, 1, 1}, white},
        {"only an ink: yellow", std::nullopt, Color{1, 1, 0, 1}, th.color.primary, Color{1, 1, 0, 1}, black},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy for each case, so that one case's accent does not carry into the next.
        Theme t = th;
        t.color.primary = c.accent;
        Color highlight{};
        Color text = selection_pair(t, c.bg, c.ink, highlight);
        EXPECT_EQ(highlight, c.highlight);
        EXPECT_EQ(text, c.text);
        EXPECT_GE(contrast_ratio(text, highlight), 4.5f);
    }
}

// The range holds one text and one rule that qualify, and three commands that must be left out for
// different reasons.
TEST(Selection_Overpaint, TextAndThinRulesAreDrawnAgainInsideEachRectangle) {
    Layout_Fixture f;
    f.t.paint_opacity = 0.5f;
    Layer out;
    out.cmds.push_back(Draw_Icon{.pos = {0, 0}, .size = 10, .color = {1, 0, 0, 1}});  // before the range
    // The range starts after the icon, which therefore must not be considered for repainting.
    std::size_t first = out.cmds.size();
    out.cmds.push_back(Draw_Text{.pos = {10, 10}, .str = "ab", .size = 12, .color = {0.2f, 0.2f, 0.2f, 1}});
    out.cmds.push_back(Draw_Rect{.rect = {10, 24, 40, 2}, .color = {0.2f, 0.2f, 0.2f, 0.5f}});  // underline
    out.cmds.push_back(Draw_Rect{.rect = {10, 20, 40, 3}, .color = {0, 1, 0, 1}});              // a thick rule
    // Thin enough to pass as an underline, but its border rules it out.
    out.cmds.push_back(Draw_Rect{.rect = {10, 20, 40, 1}, .border_w = 1, .border = {0, 0, 1, 1}});
    out.cmds.push_back(Draw_Text{.pos = {10, 200}, .str = "far", .size = 12, .color = {0, 0, 0, 1}});
    // Taken before the call, which appends to the same list; it also marks where the added
    // commands begin.
    std::size_t last = out.cmds.size();
    // The first rectangle has no width. The second spans y 10 to 26, so the text at 200 is out of
    // reach and the underline at 24 is within it.
    const Rect rects[] = {{30, 10, 0, 16}, {20, 10, 15, 16}};
    Color highlight{0, 0, 1, 1}, text{1, 1, 1, 1};
    selection_overpaint(f.t, out, first, last, rects, highlight, text);

    std::span<const Draw_Cmd> added = std::span<const Draw_Cmd>(out.cmds).subspan(last);
    // The five are the clip, the highlight band, the text, the underline and the pop. The band
    // comes before the text so that it lies behind it.
    ASSERT_EQ(added.size(), 5u) << "the empty rectangle adds nothing";
    EXPECT_EQ(std::get<Draw_Clip_Push>(added[0]).rect, rects[1]);
    const auto& band = std::get<Draw_Rect>(added[1]);
    EXPECT_EQ(band.rect, rects[1]);
    EXPECT_EQ(band.color, (Color{0, 0, 1, 0.5f}));
    EXPECT_EQ(band.radius, 2);
    const auto& again = std::get<Draw_Text>(added[2]);
    EXPECT_EQ(again.str, "ab");
    EXPECT_EQ(again.color, (Color{1, 1, 1, 0.5f}));
    const auto& rule = std::get<Draw_Rect>(added[3]);
    EXPECT_EQ(rule.rect, (Rect{10, 24, 40, 2}));
    // The rule keeps its own alpha of 0.5, multiplied by the text colour's 1 and the paint opacity
    // of 0.5.
    EXPECT_EQ(rule.color, (Color{1, 1, 1, 0.25f}));
    EXPECT_TRUE(std::holds_alternative<Draw_Clip_Pop>(added[4]));
}

namespace {

// A 40 × 10 button with a mark; its marks as painted now.
struct Mark_Fixture : Layout_Fixture {
    Node button;
    // The rectangle is set by hand and no layout runs. The options are stored per node in the
    // tree, so a test can change the mark between two paints.
    explicit Mark_Fixture(Button_Mark m) {
        button = box(t.root);
        d(button).abs = {100, 50, 40, 10};
        d(button).style.fg = {0.9f, 0.1f, 0.1f, 1};
        t.button_opts[button] = Button_Opts{.mark = m};
        t.now_ms = 1000;
    }
    std::vector<Draw_Rect> marks(float opacity = 1) {
        Layer out;
        paint_button_mark(t, button, d(button), out, opacity, false);
        return rects_of(out.cmds);
    }
};

}  // namespace

// Checks the places of one or more marks on each of the four edges, with a length that is shared
// out between them.
TEST(Button_Marks, MarksShareTheEdgeCentredAndNeverShorterThanThick) {
    struct Case {
        const char* what;
        Button_Mark mark;
        std::vector<Rect> want;
    };
    // One bar of 16 on the 40-pixel edge starts at 100 + (40 − 16) / 2 = 112. Two marks share a
    // length of 20 as 9 + 2 + 9, the gap being as wide as the mark is thick. Three marks on a
    // 10-pixel edge would become shorter than their thickness of 3, so they stay 3 long with gaps
    // of 3; they then need 15 pixels, start at the edge's beginning and run past its end.
    const Case cases[] = {
        {"one bar under the button",
         {.side = platform::Edge::Bottom, .length = 16, .thickness = 2},
         {{112, 58, 16, 2}}},
        {"longer than its edge: cut to it",
         {.side = platform::Edge::Left, .length = 30, .thickness = 3},
         {{100, 50, 3, 10}}},
        {"three dots on a 10-pixel edge",
         {.side = platform::Edge::Right, .length = 30, .thickness = 3, .count = 3},
         {{137, 50, 3, 3}, {137, 56, 3, 3}, {137, 62, 3, 3}}},
        {"two on top",
         {.side = platform::Edge::Top, .length = 20, .thickness = 2, .count = 2},
         {{110, 50, 9, 2}, {121, 50, 9, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mark_Fixture f(c.mark);
        std::vector<Draw_Rect> r = f.marks();
        ASSERT_EQ(r.size(), c.want.size());
        for (std::size_t i = 0; i < r.size(); ++i) {
            EXPECT_EQ(r[i].rect, c.want[i]) << i;
            EXPECT_EQ(r[i].radius, c.mark.thickness / 2);
            EXPECT_EQ(r[i].color, f.d(f.button).style.fg) << "no colour of its own: the ink";
        }
    }
}

// The mark's colour and length are animated separately: the first paint takes both at once, and
// later changes are followed over the fast duration.
TEST(Button_Marks, ANewColourCrossFadesAndALengthOfNothingShrinksAway) {
    Mark_Fixture f({.side = platform::Edge::Bottom, .length = 20, .thickness = 2, .color = {0, 0, 1, 1}});
    std::vector<Draw_Rect> r = f.marks(0.5f);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].rect.w, 20) << "the first paint is at full length at once";
    EXPECT_EQ(r[0].color, (Color{0, 0, 1, 0.5f}));

    f.t.button_opts[f.button].mark.color = {0, 1, 0, 1};
    // A change is noticed when the mark is painted, so this paint starts the fade and still shows
    // the old blue.
    r = f.marks();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].color, (Color{0, 0, 1, 1})) << "the fade starts from the colour shown";
    anim_tick(f.ui, f.t.now_ms + f.t.theme.motion.fast + 1);
    r = f.marks();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].color, (Color{0, 1, 0, 1}));

    // Moves the tree's clock past the colour fade before the length is changed, so the shrinking
    // starts from a later time.
    f.t.now_ms += f.t.theme.motion.fast + 1;
    f.t.button_opts[f.button].mark.length = 0;
    EXPECT_EQ(f.marks().size(), 1u) << "still shrinking";
    anim_tick(f.ui, f.t.now_ms + f.t.theme.motion.fast + 1);
    EXPECT_TRUE(f.marks().empty());
}

namespace {

// An 80 × 32 button at (100, 50), with or without a 16-pixel icon (child key 3) at (108, 58).
struct Badge_Fixture : Layout_Fixture {
    Node button, icon = no_node;
    // Badge and shown start out equal, so there is no change to animate, and reduced motion makes
    // later changes take effect at once.
    explicit Badge_Fixture(Button_Badge b, bool with_icon = false) {
        button = box(t.root);
        d(button).abs = {100, 50, 80, 32};
        if (with_icon) {
            box(button);  // a first child that carries no picture
            icon = box(button);
            // The painter has to find the picture by this key, since the button's first child is a
            // plain box.
            d(icon).key = button_key_icon;
            d(icon).abs = {108, 58, 16, 16};
        }
        t.button_badges[button] = {b, b};
        t.theme.motion.reduce = true;
        t.now_ms = 1000;
    }
    // The shift is how far the button has been moved from its place; the fixture does not move abs
    // itself, so a test that passes a shift does that too.
    Layer paint(float opacity = 1, bool dim = false, Vec2 shift = {}) {
        Layer out;
        paint_button_badge(t, button, d(button), out, opacity, dim, shift);
        return out;
    }
    Button_Look look() { return button_look(t.theme); }
};

Vec2 centre(Rect r) {
    return {r.x + r.w / 2, r.y + r.h / 2};
}

}  // namespace

// Checks the pill's centre against the picture's top-right corner, or the button's own, after it
// has been pulled in to fit.
TEST(Button_Badge, ABadgeSitsOnItsPicturesCornerPulledInsideTheButton) {
    struct Case {
        const char* what;
        bool icon;
        Vec2 shift;
        bool dot;
        Vec2 want;  // the pill's centre, with half its size for where it is pulled in
    };
    // Made just to read the sizes of the look, so the expectations follow the theme instead of
    // fixed numbers.
    Badge_Fixture probe({.dot = true});
    const float dot = probe.look().badge_dot, h = probe.look().badge_height;
    // The icon covers x 108 to 124 from y 58, so its corner is (124, 58). On the button's own
    // corner (180, 50), half the dot would hang out, so its centre moves in by half its size both
    // ways. A text badge may be tall enough to pass the top edge, and its centre is then held at
    // 50 + h / 2.
    const Case cases[] = {
        {"a dot on the icon's top-right corner", true, {}, true, {124, 58}},
        {"moved with the button", true, {5, -3}, true, {129, 55}},
        {"no picture: the button's own corner, pulled inside", false, {}, true, {180 - dot / 2, 50 + dot / 2}},
        {"a text badge, kept inside the button", true, {}, false, {124, std::max(58.0f, 50 + h / 2)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Badge_Fixture f(c.dot ? Button_Badge{.dot = true} : Button_Badge{.text = "3"}, c.icon);
        // The icon's abs stays as it was, so the badge reaches (129, 55) only if the painter adds
        // the shift to the icon's corner.
        if (c.shift != Vec2{}) f.d(f.button).abs = {100 + c.shift.x, 50 + c.shift.y, 80, 32};  // as emit_node moves it
        Layer out = f.paint(1, false, c.shift);
        ASSERT_FALSE(out.cmds.empty());
        const Draw_Rect& pill = std::get<Draw_Rect>(out.cmds[0]);
        EXPECT_FLOAT_EQ(centre(pill.rect).x, c.want.x);
        EXPECT_FLOAT_EQ(centre(pill.rect).y, c.want.y);
        EXPECT_FLOAT_EQ(pill.radius, pill.rect.h / 2);
        if (c.dot) {
            EXPECT_EQ(out.cmds.size(), 1u);
            EXPECT_FLOAT_EQ(pill.rect.w, dot);
        } else {
            ASSERT_EQ(out.cmds.size(), 2u);
            const Draw_Text& text = std::get<Draw_Text>(out.cmds[1]);
            EXPECT_EQ(text.str, "3");
            EXPECT_FLOAT_EQ(pill.rect.h, h);
            EXPECT_GE(pill.rect.w, h) << "never narrower than high";
        }
    }
}

// A fill without alpha stands for no colour, and the look then supplies both fill and ink.
// Otherwise the ink is the one of white and black that stands out more.
TEST(Button_Badge, AColourOfItsOwnGetsWhiteOrBlackText) {
    struct Case {
        const char* what;
        Color color;
        bool look;  // the look's own fill and ink
        Color ink;
    };
    const Case cases[] = {
        {"no colour: the look's", {}, true, {}},
        {"pure blue: white", {0, 0, 1, 1}, false, {1, 1, 1, 1}},
        {"yellow: black", {1, 1, 0, 1}, false, {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Badge_Fixture f({.text = "12", .color = c.color});
        Layer out = f.paint();
        ASSERT_EQ(out.cmds.size(), 2u);
        // The pill comes first and its text second, so the text is drawn on top.
        const Color fill = std::get<Draw_Rect>(out.cmds[0]).color, ink = std::get<Draw_Text>(out.cmds[1]).color;
        EXPECT_EQ(fill, c.look ? f.look().badge_fill : c.color);
        EXPECT_EQ(ink, c.look ? f.look().badge_ink : c.ink);
    }
}

// Follows a cleared badge as it shrinks, then brings it back on a disabled button.
TEST(Button_Badge, TheTextGrowsAndFadesWithTheBadgeAndDimsWhenDisabled) {
    Badge_Fixture f({.text = "7", .color = {0, 0, 1, 1}});
    // The fixture reduces motion; here the steps between have to be seen.
    f.t.theme.motion.reduce = false;
    Layer first = f.paint();
    ASSERT_EQ(first.cmds.size(), 2u) << "the first paint shows it whole at once";
    const Rect whole = std::get<Draw_Rect>(first.cmds[0]).rect;
    const Vec2 text_at = std::get<Draw_Text>(first.cmds[1]).pos;

    // The text now comes from the shown copy, because the badge itself no longer has one.
    f.t.button_badges[f.button].badge = {};  // cleared: it shrinks away showing what it showed
    // This paint notices the change and starts the shrinking; the tick after it then has something
    // to advance.
    f.paint();
    anim_tick(f.ui, f.t.now_ms + f.t.theme.motion.fast / 2);
    Layer half = f.paint(0.8f);
    ASSERT_EQ(half.cmds.size(), 2u);
    const Draw_Rect& pill = std::get<Draw_Rect>(half.cmds[0]);
    const Draw_Text& text = std::get<Draw_Text>(half.cmds[1]);
    // The animation's progress, read off the pill's height, as the easing makes it differ from the
    // plain share of the time.
    float g = pill.rect.h / whole.h;
    EXPECT_GT(g, 0.01f);
    EXPECT_LT(g, 1);
    EXPECT_FLOAT_EQ(centre(pill.rect).x, centre(whole).x) << "it shrinks about its centre";
    EXPECT_FLOAT_EQ(pill.rect.w / whole.w, g);
    EXPECT_EQ(text.str, "7");
    EXPECT_EQ(text.pos, text_at) << "the text stays where it was, at its own size";
    EXPECT_NEAR(text.color[3], g * 0.8f, 1e-5f) << "and fades with the badge";
    // The pill shrinks but does not fade, so its alpha is the paint opacity alone, whereas the
    // text's is multiplied by the progress too.
    EXPECT_NEAR(pill.color[3], 0.8f, 1e-5f);

    anim_tick(f.ui, f.t.now_ms + 2 * f.t.theme.motion.fast);
    EXPECT_TRUE(f.paint().cmds.empty()) << "gone";

    // The shown copy still holds the 7 after the badge has gone, so it can be used to restore it.
    f.t.button_badges[f.button].badge = f.t.button_badges[f.button].shown;
    // Makes the badge return at full size in a single paint, so the alphas below hold nothing but
    // the dimming.
    f.t.theme.motion.reduce = true;
    Layer dim = f.paint(1, true);
    ASSERT_EQ(dim.cmds.size(), 2u);
    const float k = f.t.theme.state.disabled_alpha;
    EXPECT_FLOAT_EQ(std::get<Draw_Rect>(dim.cmds[0]).color[3], k);
    EXPECT_FLOAT_EQ(std::get<Draw_Text>(dim.cmds[1]).color[3], k);
}
