// Corners, dimming and shadows from a window's state, as a table of cases.
#include "comp/effects/look.hpp"

#include <gtest/gtest.h>

using namespace comp;

namespace {

// The common starting point: 400 × 300 of content under a bar of 30. Fields not set here keep the
// defaults of Look_In. The dim strength alone does not dim the window; the cases also set dimmed
// for that.
Look_In floating_window() {
    Look_In in;
    in.width = 400;
    in.height = 300;
    in.titlebar_h = 30;
    in.dim_inactive = 0.4;
    return in;
}

}  // namespace

// Boxes are measured from the top left of the content, so a bar of 30 starts at y = -30 and a
// window with its bar is 330 tall. Each case changes the floating window by a flag or two and
// lists the full expected look.
TEST(CompLook, CornersShadowsAndDimmingFollowTheWindowsState) {
    struct Case {
        const char* what;
        Look_In in;
        int radius;
        // The top two corners come first, then the bottom two. Content under a bar is {0, 0, 10,
        // 10} and the bar {10, 10, 0, 0}, so the seam between them stays straight.
        Look_Corners content, bar;
        bool shadow;
        // The shadow reaches 22 out on both sides, 16 above and 28 below: 400 + 44 = 444 wide and
        // 330 + 44 = 374 tall, starting at y = -30 - 16 = -46. Rolled up, only the bar of 30
        // counts, giving 74.
        Box shadow_box;
        bool dim;
        // Filled in even for windows that are not dimmed, so the area is checked apart from the
        // flag. Without a bar, as in full screen, it is the content alone.
        Box dim_box;
    };
    // Works on its own copy of the floating window, so no case can leak a flag into the next.
    auto with = [](auto change) {
        Look_In in = floating_window();
        change(in);
        return in;
    };
    const Case cases[] = {
        {"a floating window: rounded below its bar, shadow around both",
         floating_window(),
         10,
         {0, 0, 10, 10},
         {10, 10, 0, 0},
         true,
         {-22, -46, 444, 374},
         false,
         {0, -30, 400, 330}},
        {"unfocused: dimmed over its bar and content",
         with([](Look_In& i) { i.dimmed = true; }),
         10,
         {0, 0, 10, 10},
         {10, 10, 0, 0},
         true,
         {-22, -46, 444, 374},
         true,
         {0, -30, 400, 330}},
        {"full screen: square, no shadow, never dimmed",
         with([](Look_In& i) { i.fullscreen = true, i.dimmed = true; }),
         0,
         {0, 0, 0, 0},
         {0, 0, 0, 0},
         false,
         {},
         false,
         {0, 0, 400, 300}},
        {"tiled: rounded, no shadow",
         with([](Look_In& i) { i.tiling_ws = true, i.floating = false; }),
         10,
         {0, 0, 10, 10},
         {10, 10, 0, 0},
         false,
         {},
         false,
         {0, -30, 400, 330}},
        {"floating on a tiling workspace keeps its shadow",
         with([](Look_In& i) { i.tiling_ws = true; }),
         10,
         {0, 0, 10, 10},
         {10, 10, 0, 0},
         true,
         {-22, -46, 444, 374},
         false,
         {0, -30, 400, 330}},
        {"rolled up: bar rounded all round, shadow only as tall as the bar",
         with([](Look_In& i) { i.shaded = true; }),
         10,
         {0, 0, 10, 10},
         {10, 10, 10, 10},
         true,
         {-22, -46, 444, 74},
         false,
         {0, -30, 400, 30}},
        {"minimized: not dimmed, no shadow",
         with([](Look_In& i) { i.minimized = true, i.dimmed = true; }),
         10,
         {0, 0, 10, 10},
         {10, 10, 0, 0},
         false,
         {},
         false,
         {0, -30, 400, 330}},
        {"snapped: no shadow",
         with([](Look_In& i) { i.snapped = true; }),
         10,
         {0, 0, 10, 10},
         {10, 10, 0, 0},
         false,
         {},
         false,
         {0, -30, 400, 330}},
        {"the noround and noshadow rules",
         with([](Look_In& i) { i.no_round = true, i.no_shadow = true; }),
         0,
         {0, 0, 0, 0},
         {0, 0, 0, 0},
         false,
         {},
         false,
         {0, -30, 400, 330}},
        {"client decorated: no corners set, no bar, no shadow",
         with([](Look_In& i) { i.ssd = false; }),
         10,
         {},
         {},
         false,
         {},
         false,
         {0, 0, 400, 300}},
        {"software rendering without force_effects: nothing",
         with([](Look_In& i) { i.effects = false, i.dimmed = true; }),
         0,
         {0, 0, 0, 0},
         {0, 0, 0, 0},
         false,
         {},
         false,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Look k = window_look(c.in);
        EXPECT_EQ(k.radius, c.radius);
        EXPECT_EQ(k.content, c.content);
        EXPECT_EQ(k.bar, c.bar);
        EXPECT_EQ(k.shadow, c.shadow);
        // Cases without a shadow leave their box empty, so there is nothing to compare.
        if (c.shadow) {
            EXPECT_EQ(k.shadow_box, c.shadow_box);
            // The clip is measured from the shadow's own corner. Adding it to the box gives -22 +
            // 22 = 0 and -46 + 16 = -30, the top left of the window with its bar.
            EXPECT_EQ(k.shadow_clip.x, shadow_side);
            EXPECT_EQ(k.shadow_clip.y, shadow_top);
        }
        EXPECT_EQ(k.dim, c.dim);
        // With effects off the case states no dim area, so only the flag is checked.
        if (c.in.effects) {
            EXPECT_EQ(k.dim_box, c.dim_box);
        }
    }
}

// A rolled-up floating window may stay so. Each of the states below contradicts being rolled up,
// and one alone is enough to ask for unrolling.
TEST(CompLook, ARolledUpWindowThatCannotBeIsUnrolled) {
    Look_In in = floating_window();
    in.shaded = true;
    EXPECT_FALSE(window_look(in).unroll);
    // The plus turns each lambda into a plain function pointer. Without it the lambdas would have
    // different types and could not share one list. The last one needs two flags, because a window
    // on a tiling workspace may still float.
    for (auto set : {+[](Look_In& i) { i.maximized = true; }, +[](Look_In& i) { i.fullscreen = true; },
                     +[](Look_In& i) { i.snapped = true; }, +[](Look_In& i) { i.stacked = true; },
                     +[](Look_In& i) { i.tiling_ws = true, i.floating = false; }}) {
        Look_In x = in;
        set(x);
        EXPECT_TRUE(window_look(x).unroll);
    }
}

TEST(CompLook, ASnapshotsShadowScalesWithItAndFadesWithIt) {
    Shadow_Look s;
    s.width = 444, s.height = 344, s.radius = 10, s.sigma = 22;
    s.colour[0] = 0, s.colour[1] = 0, s.colour[2] = 0, s.colour[3] = 0.55f;
    // The hole sits 22 in and 16 down, the size of an unscaled 400 × 300 window. The remaining 28
    // of the height 344 lie below it.
    s.clip = {22, 16, 400, 300};
    s.clip_corners = {10, 10, 10, 10};
    // Scales and opacity of 1 must change nothing.
    const Shadow_Look same = shadow_scaled(s, 1, 1, 1);
    EXPECT_EQ(same.width, 444);
    EXPECT_EQ(same.clip, s.clip);
    EXPECT_FLOAT_EQ(same.sigma, 22);

    // Positions and sizes follow their own axis: 444 × 0.5 = 222 and 344 × 0.25 = 86, with the
    // clip at 22 × 0.5 = 11 and 16 × 0.25 = 4. The blur has no axis and takes the smaller scale,
    // 22 × 0.25 = 5.5.
    const Shadow_Look half = shadow_scaled(s, 0.5, 0.25, 0.5);
    EXPECT_EQ(half.width, 222);
    EXPECT_EQ(half.height, 86);
    EXPECT_EQ(half.radius, 3) << "radii follow the smaller scale: 10 × 0.25, rounded";
    EXPECT_FLOAT_EQ(half.sigma, 5.5f);
    EXPECT_EQ(half.clip, (Box{11, 4, 200, 75}));
    EXPECT_EQ(half.clip_corners, (Look_Corners{3, 3, 3, 3}));
    EXPECT_FLOAT_EQ(half.colour[3], 0.275f) << "faded with the snapshot";

    // Sizes round to 4.44 → 4 and 3.44 → 3, while the blur would be 0.22 without its floor. An
    // opacity of 3 must not make the shadow darker than its own 0.55.
    const Shadow_Look tiny = shadow_scaled(s, 0.01, 0.01, 3);
    EXPECT_EQ(tiny.width, 4);
    EXPECT_EQ(tiny.height, 3);
    EXPECT_FLOAT_EQ(tiny.sigma, 1) << "the blur never goes below 1";
    EXPECT_GE(tiny.clip.width, 1);
    EXPECT_FLOAT_EQ(tiny.colour[3], 0.55f) << "opacity clamped to 1";
}
