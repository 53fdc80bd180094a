// The main window on the run loop's view pass: the chords it binds reaching their handlers
// (brush size, adjustment layers, feather), the tool strip's colour swatches and the status
// line's selection size with its Deselect.
#include <gtest/gtest.h>

#include <algorithm>

#include "apps/veska_paint/core/state.hpp"
#include "apps/veska_paint/icons/icons.hpp"
#include "apps/veska_paint/view/tests/panel_rig.hpp"
#include "veska/testing/tree_texts.hpp"
#include "veska/tree/tree.hpp"

using namespace veska_paint;

namespace {

struct Window_Rig : Paint_View_Rig {
    Window_Rig() : Paint_View_Rig(32, 24) {
        build();
        build();
    }
    void chord(platform::Key k, platform::Mods mods = {}) {
        key(k, mods);
        deliver();
    }
};

// In the default 1280 × 820 window every tool, the colours and the zoom buttons show whole:
// none is cut by the tool strip's end or the status line.
TEST(Paint_Window, EveryControlOfTheStripFitsTheDefaultWindow) {
    Paint_View_Rig r(32, 24, {1280, 820});
    r.build();
    r.build();
    std::vector<std::string> names;
    for (std::size_t i = 0; i < tool_count; ++i)
        names.push_back(std::string(TOOL_NAMES[i]) + " (" + std::string(TOOL_KEYS[i]) + ")");
    for (const char* n : {"Foreground colour", "Background colour", "Swap colours (X)", "Zoom in", "Zoom out",
                          "Fit on screen", "100 %"})
        names.emplace_back(n);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const veska::Node n = veska_test::find_named(r.t(), name);
        ASSERT_NE(n, veska::Node{});
        const veska::Rect box = r.abs(n);
        EXPECT_GE(box.y, 0.0f);
        EXPECT_LE(box.y + box.h, 820.0f + 0.5f) << "inside the window";
        // Every ancestor that clips holds it whole.
        for (veska::Node p = veska::node_get(r.t(), n)->parent; const veska::Node_Data* d = veska::node_get(r.t(), p);
             p = d->parent) {
            if (!d->has(veska::Node_Flag::Clips)) continue;
            const veska::Rect clip = r.abs(p);
            EXPECT_LE(box.y + box.h, clip.y + clip.h + 0.5f) << "cut at the bottom by " << d->builder;
            EXPECT_GE(box.y + 0.5f, clip.y) << "cut at the top by " << d->builder;
        }
    }
}

TEST(Paint_Window, BracketsStepTheBrushSize) {
    Window_Rig r;
    const float before = r.s.brush_size;
    r.chord(platform::Key::Bracket_R);
    EXPECT_GT(r.s.brush_size, before);
    r.chord(platform::Key::Bracket_L);
    r.chord(platform::Key::Bracket_L);
    EXPECT_LT(r.s.brush_size, before);
}

TEST(Paint_Window, AdjustmentChordsMakeTheirLayers) {
    struct Case {
        platform::Key key;
        platform::Mods mods;
        imagecore::Adjust_Kind kind;
    };
    using M = platform::Mod;
    const Case cases[] = {{platform::Key::L, platform::Mods{M::Ctrl}, imagecore::Adjust_Kind::Levels},
                          {platform::Key::M, platform::Mods{M::Ctrl}, imagecore::Adjust_Kind::Curves},
                          {platform::Key::U, platform::Mods{M::Ctrl}, imagecore::Adjust_Kind::Hue_Saturation},
                          {platform::Key::B, platform::Mods{M::Ctrl}, imagecore::Adjust_Kind::Colour_Balance},
                          {platform::Key::B, platform::Mods{M::Ctrl, M::Alt, M::Shift},
                           imagecore::Adjust_Kind::Black_White},
                          {platform::Key::I, platform::Mods{M::Ctrl}, imagecore::Adjust_Kind::Invert}};
    for (const Case& c : cases) {
        Window_Rig r;
        r.chord(c.key, c.mods);
        const imagecore::Layer* a = imagecore::layer(*r.s.doc, r.s.doc->active);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->kind, imagecore::Layer_Kind::Adjustment) << imagecore::ADJUST_NAMES[std::size_t(c.kind)];
        EXPECT_EQ(a->props.adjust.kind, c.kind) << imagecore::ADJUST_NAMES[std::size_t(c.kind)];
    }
}

TEST(Paint_Window, TheStatusLineShowsTheSelectionAndLetsItGo) {
    Window_Rig r;
    EXPECT_FALSE(r.shows("Deselect"));
    update(r.s, msg::Select_All{});
    r.build();
    EXPECT_TRUE(r.shows("Selected 32 \u00d7 24"));
    // Shift+F6 asks for the feather radius of the selection there is.
    r.chord(platform::Key::F6, platform::Mods{platform::Mod::Shift});
    EXPECT_TRUE(r.s.feather_open);
    update(r.s, msg::Image{msg::Feather_Cancel{}});
    r.build();
    r.build();
    const veska::Node deselect = veska_test::find_named(r.t(), "Deselect");
    ASSERT_NE(deselect, veska::Node{});
    r.click(r.centre(deselect));
    r.deliver();
    EXPECT_FALSE(r.s.doc->sel_on);
    EXPECT_FALSE(r.shows("Selected 32 \u00d7 24"));
}

TEST(Paint_Window, TheStripsSwatchesChooseTheEditedColour) {
    Window_Rig r;
    r.click(r.centre(veska_test::find_named(r.t(), "Background colour")));
    r.deliver();
    EXPECT_TRUE(r.s.editing_bg);
    Window_Rig again;
    again.click(again.centre(veska_test::find_named(again.t(), "Swap colours (X)")));
    again.deliver();
    EXPECT_EQ(again.s.fg, (std::array<float, 4>{1, 1, 1, 1}));
    EXPECT_EQ(again.s.bg, (std::array<float, 4>{0, 0, 0, 1}));
}

}  // namespace

namespace {

// The pictures the views keep on the CPU (the transparency squares, the colour square, the
// hue strip, the drawn icons) are not drawn again in passes where nothing they show changed;
// a new hue draws the square again, and only it.
TEST(Paint_Window, KeptPicturesAreNotRedrawnWhenNothingChanged) {
    Window_Rig r;
    for (int i = 0; i < 20; ++i) update(r.s, msg::Layer_New{imagecore::Layer_Kind::Pixels});
    r.build();
    r.build();
    ASSERT_GT(r.s.checker.width, 0);
    ASSERT_GT(r.s.sv_picture.width, 0);
    const auto checker = r.s.checker.version, square = r.s.sv_picture.version, strip = r.s.hue_picture.version;
    veska::Image* icon = paint_icon(Icon_Kind::Pixels, 1, r.t().theme.color.on_surface_muted);
    const auto icon_version = icon->version;
    for (int i = 0; i < 5; ++i) r.build();
    EXPECT_EQ(r.s.checker.version, checker);
    EXPECT_EQ(r.s.sv_picture.version, square);
    EXPECT_EQ(r.s.hue_picture.version, strip);
    EXPECT_EQ(paint_icon(Icon_Kind::Pixels, 1, r.t().theme.color.on_surface_muted), icon);
    EXPECT_EQ(icon->version, icon_version);
    update(r.s, msg::Pick_Hue{100, 276});
    r.build();
    EXPECT_NE(r.s.sv_picture.version, square) << "a new hue, a new square";
    EXPECT_EQ(r.s.hue_picture.version, strip);
    EXPECT_EQ(r.s.checker.version, checker);
}

}  // namespace
