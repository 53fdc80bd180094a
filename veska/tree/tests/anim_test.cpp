// Property animation on an injected clock: easing, targets, restarts, the tick's timers,
// tweens and animated pictures, and the paint bounds of what a node draws.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>

#include "veska/tree/anim.hpp"
#include "veska/testing/layout_helpers.hpp"

using namespace vt;

TEST(Anim, EasingTable) {
    struct Case {
        Easing e;
        float t, want;
    };
    // The easing wants follow cubic curves: Ease_Out at 0.5 is 1 - 0.5^3 = 0.875, and Ease_In_Out
    // is 4 * 0.25^3 = 0.0625 at 0.25 and 1 - 0.0625 = 0.9375 at 0.75.
    const Case cases[] = {
        {Easing::Linear, 0.25f, 0.25f},     {Easing::Ease_Out, 0.5f, 0.875f},
        {Easing::Ease_Out, 0, 0},           {Easing::Ease_In_Out, 0.25f, 0.0625f},
        {Easing::Ease_In_Out, 0.75f, 0.9375f},
        {Easing::Spring, 0.5f, 1 - std::exp(-3.0f) * std::cos(3.7699113f)},
        {Easing::Linear, -2, 0},  // before the start
    };
    for (const Case& c : cases) EXPECT_NEAR(ease(c.e, c.t), c.want, 1e-5f) << int(c.e) << " at " << c.t;
    // Sampling the whole curve checks the overshoot without fixing the moment at which it peaks.
    float peak = 0;
    for (int i = 0; i < 100; ++i) peak = std::max(peak, ease(Easing::Spring, i / 100.0f));
    EXPECT_GT(peak, 1.0f) << "a spring overshoots";
}

TEST(Anim, FirstTargetIsTakenAtOnceThenTweens) {
    Layout_Fixture f;
    Node n = f.box(f.t.root);
    f.t.now_ms = 1000;
    EXPECT_EQ(anim_value(f.t, n, Anim_Prop::Hover), 0);
    EXPECT_FALSE(f.t.anims.contains(n)) << "reading a value makes no state";
    EXPECT_EQ(anim_target(f.t, n, Anim_Prop::Hover, Easing::Linear, 1, 100), 1);
    EXPECT_FALSE(anim_running(f.t, n, Anim_Prop::Hover));
    EXPECT_EQ(anim_value(f.t, n, Anim_Prop::Opacity), 1) << "opacity starts at 1";

    // Cleared by hand, so that finding it set below proves that starting a tween sets it.
    f.t.anim_active = false;
    // The result is the value at this moment, not the new target: the tween towards 0 has only
    // just started and still stands at 1.
    EXPECT_EQ(anim_target(f.t, n, Anim_Prop::Hover, Easing::Linear, 0, 100), 1);
    EXPECT_TRUE(anim_running(f.t, n, Anim_Prop::Hover));
    EXPECT_TRUE(f.t.anim_active);
    // 40 of 100 ms have passed, so the linear way from 1 to 0 has reached 0.6.
    EXPECT_TRUE(anim_tick(f.ui, 1040));
    EXPECT_NEAR(anim_value(f.t, n, Anim_Prop::Hover), 0.6f, 1e-5f);

    // The same target again does not restart; a new one starts from where it is.
    anim_target(f.t, n, Anim_Prop::Hover, Easing::Linear, 0, 100);
    EXPECT_EQ(f.t.anims[n].prop(Anim_Prop::Hover).tween.start_ms, 1000);
    anim_target(f.t, n, Anim_Prop::Hover, Easing::Linear, 1, 100);
    const Tween& tw = f.t.anims[n].prop(Anim_Prop::Hover).tween;
    EXPECT_EQ(tw.start_ms, 1040);
    EXPECT_NEAR(tw.from, 0.6f, 1e-5f);

    // The second tween began at 1040 and lasts 100 ms. Reaching exactly 1140 counts as finished,
    // so the tick reports nothing left running and clears anim_active.
    EXPECT_FALSE(anim_tick(f.ui, 1140)) << "the last step ends the tween";
    EXPECT_EQ(anim_value(f.t, n, Anim_Prop::Hover), 1);
    EXPECT_FALSE(f.t.anim_active);
}

// Both ways of starting an animation must land on the end value at once, although each asks for
// 300 ms. The repaint has to be asked for there as well, since no running tween is left to bring
// one about.
TEST(Anim, ReducedMotionJumps) {
    Layout_Fixture f;
    Node n = f.box(f.t.root);
    f.t.theme.motion.reduce = true;
    f.run();
    anim_restart(f.t, n, Anim_Prop::Progress, Easing::Ease_Out, 0, 5, 300);
    EXPECT_EQ(anim_value(f.t, n, Anim_Prop::Progress), 5);
    EXPECT_FALSE(anim_running(f.t, n, Anim_Prop::Progress));
    EXPECT_FALSE(f.t.anim_active);
    EXPECT_TRUE(f.d(n).has(Node_Flag::Dirty_Paint));
    anim_target(f.t, n, Anim_Prop::Progress, Easing::Ease_Out, 2, 300);
    EXPECT_EQ(anim_value(f.t, n, Anim_Prop::Progress), 2);
}

TEST(Anim, TickEndsGlidesAndRelaysHeight) {
    Layout_Fixture f;
    Node n = f.box(f.t.root);
    f.run();
    f.t.now_ms = 500;
    f.d(n).move_from = {0, 30};
    // Move lasts from 500 to 700 and Height from 500 to 600, so the tick at 550 falls inside both
    // and the one at 600 ends Height alone.
    anim_restart(f.t, n, Anim_Prop::Move, Easing::Ease_Out, 1, 0, 200);
    anim_restart(f.t, n, Anim_Prop::Height, Easing::Linear, 0, 40, 100);
    EXPECT_TRUE(f.t.anim_active);
    // Laying out before each tick means that the Dirty_Layout seen afterwards comes from that
    // tick.
    f.run();
    EXPECT_TRUE(anim_tick(f.ui, 550));
    EXPECT_TRUE(f.d(n).has(Node_Flag::Dirty_Layout)) << "every step of Height relayouts";
    EXPECT_NEAR(anim_value(f.t, n, Anim_Prop::Height), 20, 1e-4f);
    f.run();
    EXPECT_TRUE(anim_tick(f.ui, 600));  // Height ends here, Move goes on
    EXPECT_TRUE(f.d(n).has(Node_Flag::Dirty_Layout)) << "its last step too";
    // The starting displacement stays whole for as long as Move runs; the tick that ends Move sets
    // it to zero.
    EXPECT_EQ(f.d(n).move_from, (Vec2{0, 30}));
    // A two-second gap: tweens jump to where the clock says.
    EXPECT_FALSE(anim_tick(f.ui, 2600));
    EXPECT_EQ(anim_value(f.t, n, Anim_Prop::Move), 0);
    EXPECT_EQ(f.d(n).move_from, Vec2{}) << "a finished glide rests";
}

TEST(Anim, DeadNodesLoseTheirState) {
    Layout_Fixture f;
    Node n = f.box(f.t.root);
    node_detach(f.t, n);
    node_free_rec(f.t, n);
    f.t.anims[n];  // a state made after the node died
    // The entry was made after the node was freed, so freeing could not remove it and the tick has
    // to. It must therefore cope with entries whose node is gone.
    anim_tick(f.ui, 10);
    EXPECT_FALSE(f.t.anims.contains(n));
}

TEST(Anim, TimersFireOnceDueAndBlinkRepaintsOnlyTheCaret) {
    Layout_Fixture f;
    Node caret = f.box(f.t.root), label = f.box(f.t.root), later = f.box(f.t.root);
    f.run();
    // Start without paint flags, so that those checked below come from the timers or from the
    // explicit mark on `label`.
    for (Node n : {caret, label, later}) f.d(n).clear(Node_Flag::Dirty_Paint);
    wake_at(f.t, caret, 100, true);
    wake_at(f.t, label, 100, true);
    wake_at(f.t, later, 300, false);
    mark_paint_dirty(f.t, label);  // already has a full repaint pending
    // Nothing is due at 50: all three timers stay, and the next wake is the earliest of them, 100.
    anim_tick(f.ui, 50);
    EXPECT_EQ(f.t.timers.size(), 3u);
    EXPECT_EQ(f.t.wake_at_ms, 100);
    // A timer due exactly now fires. The two at 100 are used up, which leaves the one at 300 as
    // the next wake.
    anim_tick(f.ui, 100);
    EXPECT_EQ(f.t.timers.size(), 1u);
    EXPECT_EQ(f.t.wake_at_ms, 300);
    EXPECT_TRUE(f.d(caret).has(Node_Flag::Dirty_Paint));
    EXPECT_TRUE(f.d(caret).has(Node_Flag::Blink_Only));
    EXPECT_TRUE(f.d(label).has(Node_Flag::Dirty_Paint));
    // A blink must not narrow a full repaint that is already pending, or the rest of the node
    // would keep its old picture.
    EXPECT_FALSE(f.d(label).has(Node_Flag::Blink_Only));
    EXPECT_FALSE(f.d(later).has(Node_Flag::Dirty_Paint));
    anim_tick(f.ui, 301);
    EXPECT_TRUE(f.t.timers.empty());
    // With no timers left the wake time goes back to 0.
    EXPECT_EQ(f.t.wake_at_ms, 0);
}

TEST(Anim, AnimatedPicturesFollowTheClockWhileInView) {
    // One round takes 250 ms: frame 0 shows until 100, frame 1 until 150 and frame 2 until 250.
    // The clock counts from started_ms, so 1120 is 120 ms in and gives frame 1, while 410 ms wraps
    // to 160 and gives frame 2.
    static const std::array<std::uint16_t, 3> delays{100, 50, 100};
    struct Case {
        const char* name;
        Rect at;
        bool reduce;
        double now;
        int want_frame;
        bool want_running;
    };
    const Case cases[] = {
        {"first frame", {10, 10, 50, 50}, false, 1050, 0, true},
        {"second frame", {10, 10, 50, 50}, false, 1120, 1, true},
        {"wraps around", {10, 10, 50, 50}, false, 1000 + 250 + 160, 2, true},
        {"out of view", {300, 10, 50, 50}, false, 1120, 0, false},
        {"reduced motion", {10, 10, 50, 50}, true, 1120, 0, false},
    };
    for (const Case& c : cases) {
        Layout_Fixture f;
        // The surface is 200 wide, so the box at x 300 is out of view. The node is added after
        // this layout and placed by hand, which keeps the position given by the case.
        f.run({200, 100});
        Node n = f.box(f.t.root);
        f.d(n).abs = c.at;
        f.t.theme.motion.reduce = c.reduce;
        Picture& p = f.t.picture_slots[n];
        p.size = {300, 100};
        p.frames = 3;
        p.cols = 3;
        p.delays = delays;
        p.started_ms = 1000;
        EXPECT_EQ(anim_tick(f.ui, c.now), c.want_running) << c.name;
        EXPECT_EQ(p.frame, c.want_frame) << c.name;
        if (c.want_frame > 0) {
            // Three columns share a width of 300, so each frame is 100 wide and frame 2 starts at
            // x 200.
            EXPECT_EQ(p.source, (Rect{100.0f * c.want_frame, 0, 100, 100})) << c.name;
        }
    }
}

TEST(Anim, PaintBoundsCoverEverythingANodeDraws) {
    struct Case {
        const char* name;
        std::function<void(Node_Data&)> setup;
        Rect want;
    };
    // The box spans x 10 to 30 and y 10 to 20. The ring adds 4 on each side and the drop indicator
    // 3. A shadow of 2 reaches 4 on each side, so moved down by 4 it covers y 10 to 28; around a
    // ring it starts at the ring's edge, 4 + 4 = 8 in all. A glide joins the box with its place 30
    // higher, y -20 to 20.
    const Case cases[] = {
        {"plain", [](Node_Data&) {}, {10, 10, 20, 10}},
        {"focus ring", [](Node_Data& d) { d.set(Node_Flag::Focusable); }, {6, 6, 28, 18}},
        {"drop indicator", [](Node_Data& d) { d.set(Node_Flag::Drop_Target); }, {7, 7, 26, 16}},
        {"shadow below", [](Node_Data& d) { d.style.shadow = {{0, 4}, 2, {0, 0, 0, 0.3f}}; }, {6, 10, 28, 18}},
        {"invisible shadow", [](Node_Data& d) { d.style.shadow = {{0, 4}, 2, {0, 0, 0, 0}}; }, {10, 10, 20, 10}},
        {"shadow around the ring",
         [](Node_Data& d) {
             d.set(Node_Flag::Focusable);
             d.style.shadow = {{0, 0}, 2, {0, 0, 0, 1}};
         },
         {2, 2, 36, 26}},
        {"glide", [](Node_Data& d) { d.move_from = {0, -30}; }, {10, -20, 20, 40}},
        {"glows", [](Node_Data& d) { d.set(Node_Flag::Glows); }, {1, 1, 38, 28}},
    };
    for (const Case& c : cases) {
        Layout_Fixture f;
        Node n = f.box(f.t.root);
        f.d(n).abs = {10, 10, 20, 10};
        c.setup(f.d(n));
        EXPECT_EQ(paint_bounds(f.t, n, 4), c.want) << c.name;
    }
    Layout_Fixture f;
    Node tx = f.text(f.t.root, "x");
    f.d(tx).abs = {0, 0, 20, 10};
    // Drawn 30 high from 5 above the box, the text covers y -5 to 25, which takes in the box's own
    // 0 to 10.
    f.text_kind(tx).drawn_h = 30;
    f.text_kind(tx).inset_y = -5;
    EXPECT_EQ(paint_bounds(f.t, tx, 4), (Rect{0, -5, 20, 30})) << "text drawn taller than its box";
    Node ck = f.fixed(f.t.root, 10, 10);
    f.d(ck).abs = {50, 50, 10, 10};
    // The overhang counts on every side, so 10 becomes 10 + 2 * 2 = 14 and the corner moves from
    // 50 to 48.
    f.custom_kind(ck).overhang = 2;
    EXPECT_EQ(paint_bounds(f.t, ck, 4), (Rect{48, 48, 14, 14}));
    // A handle without a node gives an empty rectangle, so callers need not check it first.
    EXPECT_EQ(paint_bounds(f.t, no_node, 4), Rect{});
}
