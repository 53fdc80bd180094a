// A button's badge and progress indicator: the records button_options keeps, what the
// button announces, and what is painted over it.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "veska/paint/button_paint.hpp"
#include "veska/testing/view_rig.hpp"
#include "veska/theme/theme_seed.hpp"
#include "veska/widgets/widgets.hpp"

using namespace it;

namespace {

// One button in a view rig, with extras applied on request. The view captures `this`, so a scene
// has to stay where it was made, and `b` is taken afresh from each build.
struct Extras_Scene {
    vr::View_Rig r;
    Button_Extras extras;
    bool with_extras = false;
    Icon ic = Icon::None;
    Button_Variant variant = Button_Variant::Secondary;
    Node b{};
    Extras_Scene() {
        r.view = [this](Ui& ui) {
            b = button(ui, "Sync", m(1), {.variant = variant, .icon = ic});
            if (with_extras) button_options(ui, b, extras);
        };
        r.build();
    }
    // The flag is up for this one build; a later plain build does not call button_options again.
    void set(const Button_Extras& e) {
        extras = e;
        with_extras = true;
        r.build();
        with_extras = false;
    }
    const Node_Data& d() { return *node_get(r.t(), b); }
    // Calls the progress painter directly into an empty layer, so the commands counted in the
    // tests are the indicator's alone.
    Layer paint() {
        Layer out;
        paint_button_progress(r.t(), b, *node_get(r.t(), b), out, false, 1);
        return out;
    }
};

// Keeps paint order, which lets the tests take index 0 as the track and index 1 as the fill above
// it.
std::vector<Draw_Rect> rects(const Layer& l) {
    std::vector<Draw_Rect> out;
    for (const Draw_Cmd& c : l.cmds)
        if (auto* r = std::get_if<Draw_Rect>(&c)) out.push_back(*r);
    return out;
}

}  // namespace

TEST(Button_Progress, DeterminateBusyAndOff) {
    Extras_Scene s;
    s.set({.progress = 0.5f});
    ASSERT_NE(s.r.t().button_progress.find(s.b), nullptr);
    EXPECT_TRUE(s.d().access.has_value);
    EXPECT_EQ(s.d().access.value, 0.5f);
    EXPECT_FALSE(has_state(s.d(), A11y_State::Busy));
    EXPECT_TRUE(anim_state(s.r.t(), s.b).prop(Anim_Prop::Progress_On).engaged) << "it grows in from 0";
    // Motion is not reduced here and no time has been advanced, so the animation is engaged but
    // still at its start.
    EXPECT_EQ(anim_value(s.r.t(), s.b, Anim_Prop::Progress_On), 0);

    // Busy takes the place of a value: what the button announces switches from one to the other on
    // the same node.
    s.set({.indeterminate = true});
    EXPECT_TRUE(has_state(s.d(), A11y_State::Busy));
    EXPECT_FALSE(s.d().access.has_value);

    s.set({.progress = -1});
    // A negative progress turns the indicator off but keeps its record, which is why the lookup
    // can be dereferenced. The last check looks it up again after another build.
    const Button_Progress_Use& p = *s.r.t().button_progress.find(s.b);
    EXPECT_FALSE(p.on);
    EXPECT_FALSE(p.busy);
    EXPECT_FALSE(s.d().access.has_value);
    EXPECT_FALSE(has_state(s.d(), A11y_State::Busy));
    s.set({.progress = 1.7f});
    // Progress above 1 is cut to 1, so 1.7 is stored as a full bar.
    EXPECT_EQ(s.r.t().button_progress.find(s.b)->value, 1);
}

TEST(Button_Progress, TheBarRunsAlongTheBottom) {
    Extras_Scene s;
    s.r.t().theme.motion.reduce = true;  // tracks jump to their targets
    s.set({.progress = 0.5f});
    auto rs = rects(s.paint());
    ASSERT_EQ(rs.size(), 2u) << "track and fill";
    Rect a = s.d().abs;
    EXPECT_FLOAT_EQ(rs[0].rect.y + rs[0].rect.h, a.y + a.h);
    EXPECT_FLOAT_EQ(rs[0].rect.w, a.w);
    EXPECT_FLOAT_EQ(rs[1].rect.w, a.w / 2);
    s.set({.indeterminate = true});
    rs = rects(s.paint());
    ASSERT_EQ(rs.size(), 2u);
    // The segment covers 0.35 of the width and is centred: on a button 100 wide it is 35 wide and
    // starts 32.5 from the left.
    EXPECT_FLOAT_EQ(rs[1].rect.x, a.x + (a.w - 0.35f * a.w) / 2) << "reduced motion: a still segment in the middle";
}

TEST(Button_Progress, TheRingCentresOnThePictureAndTurnsContrasting) {
    Extras_Scene s;
    s.r.t().theme.motion.reduce = true;
    s.ic = Icon::Download;
    s.variant = Button_Variant::Primary;
    Theme& th = s.r.t().theme;
    // Giving the progress the button's own fill colour would make the ring invisible, which forces
    // the contrasting colour checked below.
    th.button.progress_fill = th.color.primary;  // the same as the primary fill
    s.r.build();
    s.set({.progress = 0.25f, .progress_style = Progress_Style::Ring});
    Layer l = s.paint();
    auto rs = rects(l);
    ASSERT_EQ(rs.size(), 1u) << "the track circle";
    const Node_Data& d = s.d();
    const Node_Data* icon_child = nullptr;
    // The icon is found by its key, since its place among the button's children is not fixed by
    // this test.
    for (Node c = d.first; const Node_Data* cd = node_get(s.r.t(), c); c = cd->next)
        if (cd->key == button_key_icon) icon_child = cd;
    ASSERT_NE(icon_child, nullptr);
    // The child's `rect` is added to the button's window position to get the picture's centre in
    // the coordinates the ring is painted in.
    float cx = d.abs.x + icon_child->rect.x + icon_child->rect.w / 2;
    EXPECT_NEAR(rs[0].rect.x + rs[0].rect.w / 2, cx, 0.01);
    std::vector<Draw_Line> lines;
    for (const Draw_Cmd& c : l.cmds)
        if (auto* ln = std::get_if<Draw_Line>(&c)) lines.push_back(*ln);
    // The arc is drawn as straight pieces, 64 to the full circle, so 0.25 gives 0.25 * 64 = 16.
    EXPECT_EQ(lines.size(), 16u) << "a quarter turn in 16 of the 64 segments";
    float lum = relative_luminance(lines[0].color);
    EXPECT_TRUE(lum == 0 || lum == 1) << "white or black over a fill of the progress colour";
    EXPECT_FLOAT_EQ(rs[0].border[3], 0.25f);
}

// The steps depend on their order: an empty badge makes no record at first, but after "3" it
// leaves the record in place, with `badge` empty and `shown` still holding "3".
TEST(Button_Badge, ShownKeepsTheLastVisibleBadge) {
    Extras_Scene s;
    s.set({.badge = Button_Badge{.text = ""}});
    EXPECT_EQ(s.r.t().button_badges.find(s.b), nullptr) << "an empty badge makes no record";
    s.set({.badge = Button_Badge{.text = "3"}});
    ASSERT_NE(s.r.t().button_badges.find(s.b), nullptr);
    s.set({.badge = Button_Badge{}});
    const Button_Badge_Use& u = *s.r.t().button_badges.find(s.b);
    EXPECT_TRUE(u.badge.text.empty());
    EXPECT_EQ(u.shown.text, "3");

    // Set before painting so that the badge is drawn in its final state rather than part-way
    // through an animation.
    s.r.t().theme.motion.reduce = true;
    s.set({.badge = Button_Badge{.text = "12"}});
    Layer out;
    paint_button_badge(s.r.t(), s.b, *node_get(s.r.t(), s.b), out, 1);
    ASSERT_EQ(out.cmds.size(), 2u) << "the pill and its text";
    EXPECT_EQ(std::get<Draw_Text>(out.cmds[1]).str, "12");
    s.set({.badge = Button_Badge{.dot = true}});
    Layer dot;
    paint_button_badge(s.r.t(), s.b, *node_get(s.r.t(), s.b), dot, 1);
    // A dot has no text command, just one rectangle as wide as the theme's look says.
    ASSERT_EQ(dot.cmds.size(), 1u);
    EXPECT_EQ(std::get<Draw_Rect>(dot.cmds[0]).rect.w, button_look(s.r.t().theme).badge_dot);
}
