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

namespace window_test {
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

// The tool strip in the default 1280 × 820 window: its scroll area ends where the status
// line begins, and the wheel over it brings every tool, the colours and the zoom buttons
// into sight whole.
TEST(Paint_Window, TheToolStripEndsAboveTheStatusLineAndScrollsToEveryControl) {
    Paint_View_Rig r(32, 24, {1280, 820});
    r.build();
    r.build();
    veska::Node strip{};
    for (veska::Node p = veska_test::find_named(r.t(), "Move (V)");
         const veska::Node_Data* d = veska::node_get(r.t(), p); p = d->parent)
        if (d->has(veska::Node_Flag::Scroll_V)) {
            strip = p;
            break;
        }
    ASSERT_NE(strip, veska::Node{}) << "the strip scrolls";
    // The strip's control of that name ("100 %" is also the options bar's opacity).
    const auto in_strip = [&](std::string_view name) {
        veska::Node hit{};
        auto walk = [&](auto& self, veska::Node n) -> void {
            for (const veska::Node_Data* d; hit == veska::Node{} && (d = veska::node_get(r.t(), n)); n = d->next) {
                if (d->access.name == name) hit = n;
                self(self, d->first);
            }
        };
        walk(walk, veska::node_get(r.t(), strip)->first);
        return hit;
    };
    std::vector<std::string> names;
    for (std::size_t i = 0; i < tool_count; ++i)
        names.push_back(std::string(TOOL_NAMES[i]) + " (" + std::string(TOOL_KEYS[i]) + ")");
    for (const char* n : {"Foreground colour", "Background colour", "Swap colours (X)", "Zoom in", "Zoom out",
                          "Fit on screen", "100 %"})
        names.emplace_back(n);
    const veska::Rect area = r.abs(strip);
    const float status_top = 820 - 28;
    EXPECT_TRUE(veska::node_has(r.t(), strip, veska::Node_Flag::Clips));
    EXPECT_NEAR(area.y + area.h, status_top, 0.5f) << "the strip ends where the status line begins";
    // Whole inside the strip's area, and so above the status line.
    const auto whole = [&](const std::string& name) {
        const veska::Rect box = r.abs(in_strip(name));
        return box.h > 0 && box.y + 0.5f >= area.y && box.y + box.h <= area.y + area.h + 0.5f;
    };
    std::vector<std::string> hidden;
    for (const std::string& name : names) {
        ASSERT_NE(in_strip(name), veska::Node{}) << name;
        if (!whole(name)) hidden.push_back(name);
    }
    ASSERT_TRUE(whole(names.front()));
    const veska::Vec2 over{area.x + area.w / 2, area.y + area.h / 2};
    r.move(over);
    for (int i = 0; i < 8; ++i) {
        dispatch_event(r.rt, platform::Ev_Scroll{platform::Surface(1), {0, 120}, {over.x, over.y}, false, {}});
        r.turn();
    }
    r.build();
    for (const std::string& name : hidden) EXPECT_TRUE(whole(name)) << name << " in sight at the strip's end";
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

}  // namespace window_test
