// The grid's lines: spacing from the zoom, lines never closer than 16 pixels, and offsets
// far out that end at once with no lines instead of stepping for ever.
#include <gtest/gtest.h>

#include "apps/veska_sketch/core/state.hpp"

using namespace veska_sketch;

TEST(Sketch_Grid, SpacingFollowsTheZoomAndFarOffsetsEnd) {
    struct Case {
        float zoom, offset, gap;
        std::size_t lines;
    } cases[] = {
        {1, 0, 64, 16},          // 0, 64 … 960 over 1000 pixels
        {0.25f, 0, 16, 63},      // still 64 units: 16 pixels apart
        {0.1f, 0, 25.6f, 40},    // 256 units
        {0.01f, 0, 40.96f, 25},  // 4,096 units
        {1000, 0, 64000, 1},     // 64 units even zoomed far in
        {1, 32.5f, 64, 16},      // shifted: 32, 96 …
    };
    for (const Case& c : cases) {
        std::vector<float> at = grid_lines(c.offset, c.zoom, 1000);
        ASSERT_EQ(at.size(), c.lines) << c.zoom;
        if (at.size() >= 3) EXPECT_NEAR(at[2] - at[1], c.gap, 1) << c.zoom;
        for (float x : at) EXPECT_EQ(x, std::floor(x)) << "pixel-aligned";
    }
    EXPECT_EQ(grid_lines(32.5f, 1, 1000).at(0), 32);
    for (float far : {1e30f, -1e30f, 3e38f}) EXPECT_TRUE(grid_lines(far, 0.01f, 1000).empty()) << far;
    EXPECT_TRUE(grid_lines(NAN, 1, 1000).empty());
    EXPECT_TRUE(grid_lines(0, 0, 1000).empty());
}

TEST(Sketch_Toasts, DoneRemovesOnlyItsOwn) {
    State s;
    adopt(s, doc_new(), default_brush(), "");
    for (std::string_view t : {"one", "two", "three"}) toast(s, t, false);
    update(s, msg::Toast_Done{2});
    ASSERT_EQ(s.toasts.size(), 2u);
    EXPECT_EQ(s.toasts[0].text, "one");
    EXPECT_EQ(s.toasts[1].text, "three");
    update(s, msg::Toast_Done{2});
    EXPECT_EQ(s.toasts.size(), 2u) << "an id already gone changes nothing";
    toast(s, "four", true);
    EXPECT_EQ(s.toasts.back().id, 4) << "ids are not reused";
}
