// Tiling boxes, the default floating box, floating rescue and tab hits as plain data.
#include "comp/wm/layout.hpp"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdint>
#include <vector>

using namespace comp;

namespace {

// Checks the layout arithmetic on plain boxes: tiling, the size and place of floating windows, tab
// hits and the choice of stack cells. Most tests are tables of inputs and exact results, and this
// helper runs tile_boxes with the usual area, gap and ratio for them. Two tests check rules
// instead: tiles must stay inside the area without overlapping, and float_place must agree with a
// slow search written out here. Client boxes leave the title bar out while frames include it, so
// many expected values differ by its height.
std::vector<Box> tile(int mode, int n, Box usable = {0, 0, 1920, 1080}, int gap = 8, double ratio = 0.55,
                      std::vector<Tile_Cell> cells = {}) {
    // `n` counts only when no cells are given; otherwise there is one box per cell.
    if (cells.empty()) cells.assign(n, Tile_Cell{});
    std::vector<Box> out(cells.size());
    tile_boxes({usable, gap, mode, ratio}, cells, out);
    return out;
}

}  // namespace

TEST(CompLayout, ModesTable) {
    struct Case {
        const char* what;
        std::vector<Box> got, want;
    };
    // The gap comes off first: 1920 - 16 = 1904 wide. Master takes 55 % of 1904 - 8, that is
    // 1042.8, rounded to 1043; the stack starts at 8 + 1043 + 8 = 1059 and gets the remaining 853.
    // Weights 3 and 1 share 1064 - 8 = 1056 as 792 and 264. A weight of 0 or below counts as 1, so
    // columns of 2, 0 and -1 share 1888 as 944, 472 and 472.
    const Case cases[] = {
        {"one window fills the area", tile(TM_MASTER, 1), {{8, 8, 1904, 1064}}},
        {"master and stack", tile(TM_MASTER, 2), {{8, 8, 1043, 1064}, {1059, 8, 853, 1064}}},
        {"master with a stack of two",
         tile(TM_MASTER, 3),
         {{8, 8, 1043, 1064}, {1059, 8, 853, 528}, {1059, 544, 853, 528}}},
        {"stack heights follow weights",
         tile(TM_MASTER, 3, {0, 0, 1920, 1080}, 8, 0.55, {{}, {3.0, 0}, {1.0, 0}}),
         {{8, 8, 1043, 1064}, {1059, 8, 853, 792}, {1059, 808, 853, 264}}},
        {"grid of five: three columns, two rows",
         tile(TM_GRID, 5),
         {{8, 8, 629, 528},
          {645, 8, 629, 528},
          {1282, 8, 630, 528},
          {8, 544, 948, 528},
          {964, 544, 948, 528}}},
        {"grid row heights follow the largest row share",
         tile(TM_GRID, 4, {0, 0, 1920, 1080}, 8, 0.55, {{0, 3.0}, {}, {}, {}}),
         {{8, 8, 948, 792}, {964, 8, 948, 792}, {8, 808, 948, 264}, {964, 808, 948, 264}}},
        {"columns by weight",
         tile(TM_COLUMNS, 3, {0, 0, 1920, 1080}, 8, 0.55, {{2.0, 0}, {}, {-1, 0}}),
         {{8, 8, 944, 1064}, {960, 8, 472, 1064}, {1440, 8, 472, 1064}}},
        {"monocle gives everyone the area", tile(TM_MONOCLE, 2), {{8, 8, 1904, 1064}, {8, 8, 1904, 1064}}},
        {"an unknown mode is master", tile(7, 2), {{8, 8, 1043, 1064}, {1059, 8, 853, 1064}}},
        {"usable area offset by a panel",
         tile(TM_MASTER, 1, {100, 40, 800, 600}, 10),
         {{110, 50, 780, 580}}},
        {"a gap larger than the area keeps widths at one",
         tile(TM_COLUMNS, 3, {0, 0, 20, 20}, 30),
         {{30, 30, 1, 1}, {41, 30, 1, 1}, {52, 30, 1, 1}}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(CompLayout, EveryCellIsLaidOutInsideTheAreaWithoutOverlap) {
    struct Case {
        const char* what;
        int mode;
        int cells;
        Box usable = {0, 0, 1920, 1080};
    } cases[] = {
        {"100 columns", TM_COLUMNS, 100},
        {"100 in master and stack", TM_MASTER, 100},
        {"100 in the grid", TM_GRID, 100},
        {"300 in the grid: 17 rows", TM_GRID, 300},
        // 99 stack cells and their gaps need more than 704 pixels: the gaps give way.
        {"100 in master and stack on a small screen", TM_MASTER, 100, {0, 0, 1280, 720}},
        {"300 columns on a small screen", TM_COLUMNS, 300, {0, 0, 1280, 720}},
        {"300 in the grid on a small screen", TM_GRID, 300, {0, 0, 1280, 720}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The gap of 8 is kept on all four sides, so the tiles have 16 pixels less each way.
        const Box area = {c.usable.x + 8, c.usable.y + 8, c.usable.width - 16, c.usable.height - 16};
        std::vector<Tile_Cell> cells(static_cast<std::size_t>(c.cells));
        // Starts with impossible boxes, so a cell that tile_boxes leaves unwritten fails the size
        // check.
        std::vector<Box> out(cells.size(), Box{-5, -5, -5, -5});
        tile_boxes({c.usable, 8, c.mode, 0.55}, cells, out);
        int right = 0, bottom = 0;
        for (std::size_t i = 0; i < out.size(); ++i) {
            const Box& b = out[i];
            ASSERT_GE(b.width, 1) << i;
            ASSERT_GE(b.height, 1) << i;
            ASSERT_TRUE(b.x >= area.x && b.y >= area.y && b.x + b.width <= area.x + area.width &&
                        b.y + b.height <= area.y + area.height)
                << "cell " << i << " at " << b.x << "," << b.y << " " << b.width << "x" << b.height;
            right = std::max(right, b.x + b.width);
            bottom = std::max(bottom, b.y + b.height);
            // Each pair is compared once. Cells that only share an edge do not overlap, which
            // matters where the gaps have shrunk to nothing.
            for (std::size_t j = 0; j < i; ++j) {
                const Box& o = out[j];
                ASSERT_FALSE(b.x < o.x + o.width && o.x < b.x + b.width && b.y < o.y + o.height && o.y < b.y + b.height)
                    << "cells " << j << " and " << i << " overlap";
            }
        }
        // Rounding must not leave a strip free: some cell has to end exactly at the area's right
        // edge and some cell at its bottom.
        EXPECT_EQ(right, area.x + area.width);
        EXPECT_EQ(bottom, area.y + area.height);
    }
}

TEST(CompLayout, DecoratedAndStackedClientAreas) {
    const Box master = tile(TM_MASTER, 2)[0];
    // The bar is taken out of the cell: 8 + 30 = 38 down, 1064 - 30 = 1034 high.
    EXPECT_EQ(cell_client_box(master, 30), (Box{8, 38, 1043, 1034})) << "title bar above the client area";
    EXPECT_EQ(cell_client_box(master, tab_strip_h), (Box{8, 34, 1043, 1038})) << "tab strip above";
    EXPECT_EQ(cell_client_box({0, 0, 10, 20}, 30), (Box{0, 30, 10, 1})) << "never below one pixel";
}

TEST(CompLayout, DefaultFloatBox) {
    // 60 % of the area, centred: 1920 gives 1152 and a left edge of (1920 - 1152) / 2 = 384.
    EXPECT_EQ(default_float_box({0, 0, 1920, 1080}, 0), (Box{384, 216, 1152, 648}));
    // The frame is what gets centred: (1080 - 678) / 2 = 201, and the client area starts 30 below
    // that.
    EXPECT_EQ(default_float_box({0, 0, 1920, 1080}, 30), (Box{384, 231, 1152, 648}));
    EXPECT_EQ(default_float_box({0, 0, 3840, 2160}, 0), (Box{1320, 655, 1200, 850})) << "clamped to 1200x850";
    EXPECT_EQ(default_float_box({10, 0, 640, 480}, 0), (Box{90, 80, 480, 320})) << "at least 480x320";
    // An empty area is replaced by 1280x720, of which 768x432 is 60 %.
    EXPECT_EQ(default_float_box({}, 0), (Box{256, 144, 768, 432})) << "no usable area";
}

TEST(CompLayout, FloatingWindowsFitTheUsableArea) {
    // 1280 × 720 with a 44-pixel bar at the bottom; title bars 30 high.
    const Box u = {0, 0, 1280, 676};
    // Boxes are client areas, so the 30 pixels above them have to fit as well. In the second case
    // the bottom is at 60 + 640 = 700, 24 past 676, so the window rises to 36. A full 676 of
    // height leaves no room for the title bar and shrinks to 646.
    const struct {
        const char* what;
        Box win, want;
    } cases[] = {
        {"inside stays", {100, 100, 800, 500}, {100, 100, 800, 500}},
        {"its bottom under the bar comes up", {140, 60, 1000, 640}, {140, 36, 1000, 640}},
        {"taller than the room is made shorter", {140, 30, 1000, 676}, {140, 30, 1000, 646}},
        {"its title bar above the top comes down", {200, 10, 600, 400}, {200, 30, 600, 400}},
        {"off the right edge comes back", {900, 100, 600, 400}, {680, 100, 600, 400}},
        {"wider than the output is made narrower", {-50, 100, 1500, 400}, {0, 100, 1280, 400}},
    };
    for (const auto& c : cases) EXPECT_EQ(float_fit(u, c.win, 30), c.want) << c.what;
    // A bar at the top: the title bar stays below it.
    EXPECT_EQ(float_fit({0, 44, 1280, 676}, {100, 40, 800, 500}, 30), (Box{100, 74, 800, 500}));
    // At 125 % the output is 1024 wide: a window at its old place comes inside.
    EXPECT_EQ(float_fit({0, 0, 1024, 532}, {300, 80, 900, 400}, 30), (Box{124, 80, 900, 400}));
    EXPECT_EQ(float_fit({0, 0, 1280, 676}, {0, 0, 0, 0}, 30), (Box{0, 0, 0, 0})) << "nothing to fit";
    EXPECT_EQ(float_fit({}, {5, 5, 10, 10}, 30), (Box{5, 5, 10, 10})) << "no usable area";
    // The title bar alone is higher than the area, so the height stops at 1 instead of going
    // negative.
    EXPECT_EQ(float_fit({0, 0, 100, 20}, {0, 0, 50, 50}, 30), (Box{0, 30, 50, 1})) << "never below one pixel";
}

TEST(CompLayout, NewFloatingWindowsCoverTheLeast) {
    // 1280 × 720, title bars 30 high; `others` are frames, the most recently raised first.
    const Box u = {0, 0, 1280, 720};
    // The frame of a centred 600x400 window: 30 more in height gives 430, and (720 - 430) / 2 =
    // 145.
    const Box centred = {340, 145, 600, 430};
    // `win` and `want` are client areas while `others` are frames. Beside the centred frame, x =
    // 40 and x = 940 are both 450 from the middle position 490, and the right one wins the tie.
    // With nothing free, the frame goes 30 right of and below the first of `others`: 340,145 gives
    // 370,175, so the client area starts at 205.
    const struct {
        const char* what;
        Box win;
        std::vector<Box> others;
        Box want;
    } cases[] = {
        {"alone it is centred", {0, 0, 600, 400}, {}, {340, 175, 600, 400}},
        {"beside a centred one where it is free, nearest the centre",
         {0, 0, 300, 200},
         {centred},
         {940, 275, 300, 200}},
        {"nowhere free: a title bar down and right of the top one", {0, 0, 600, 400}, {centred}, {370, 205, 600, 400}},
        {"the cascade off the area starts at its top-left corner",
         {0, 0, 600, 400},
         {{680, 290, 600, 430}, {0, 0, 1280, 720}},
         {0, 30, 600, 400}},
        {"a free corner left by two windows",
         {0, 0, 400, 300},
         {{0, 0, 880, 720}, {880, 0, 400, 360}},
         {880, 390, 400, 300}},
        {"larger than the area is fitted into it", {0, 0, 2000, 1000}, {}, {0, 30, 1280, 690}},
        // Windows as high as the area: the second steps right of the first, the third of the second.
        {"as high as the area, nowhere free: a step right of the top one",
         {0, 0, 1000, 690},
         {{140, 0, 1000, 720}},
         {170, 30, 1000, 690}},
        {"as high as the area, a step right again",
         {0, 0, 1000, 690},
         {{170, 0, 1000, 720}, {140, 0, 1000, 720}},
         {200, 30, 1000, 690}},
        {"as wide as the area: a step down", {0, 0, 1280, 300}, {{0, 100, 1280, 330}}, {0, 160, 1280, 300}},
    };
    for (const auto& c : cases) EXPECT_EQ(float_place(u, c.win, 30, c.others), c.want) << c.what;
    EXPECT_EQ(float_place({}, {1, 2, 30, 40}, 30, {}), (Box{1, 2, 30, 40})) << "no usable area";
}

namespace {

// Placement by trying every pair of spots against every window, as plainly as it can be
// said: what `float_place` must give for any layout.
Box place_by_trying_all(Box u, Box win, int tb, const std::vector<Box>& others) {
    if (u.width <= 0 || u.height <= 0 || win.width <= 0 || win.height <= 0) return win;
    const int w = std::min(win.width, u.width), fh = std::min(win.height, std::max(1, u.height - tb)) + tb;
    const int right = u.x + u.width - w, bottom = u.y + u.height - fh;
    // The order matters: of equally near spots the first one tried wins.
    std::vector<int> xs{u.x, right, u.x + (u.width - w) / 2}, ys{u.y, bottom, u.y + (u.height - fh) / 2};
    for (const Box& o : others) {
        // A free frame slid towards the centre stops at the centre line or against a window, so
        // the spots touching a window's sides, together with the centre, include the nearest free
        // one.
        xs.insert(xs.end(), {o.x, o.x + o.width, o.x - w});
        ys.insert(ys.end(), {o.y, o.y + o.height, o.y - fh});
    }
    // Touching edges give 0 and do not count. A window of no width or height therefore blocks
    // nothing.
    auto covers = [](const Box& a, const Box& b) {
        const long long cw = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
        const long long ch = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
        return cw > 0 && ch > 0;
    };
    // Twice the centred position, which avoids halves: for 600 in 1280 it is 680, meaning 340. The
    // distances below are doubled in the same way.
    const long long cx = 2LL * u.x + u.width - w, cy = 2LL * u.y + u.height - fh;
    bool found = false;
    Box best{};
    long long best_far = 0;
    for (int x0 : xs)
        for (int y0 : ys) {
            // An area lower than the title bar puts `bottom` above u.y; the max keeps the clamp's
            // limits in order.
            const Box f{std::clamp(x0, u.x, right), std::clamp(y0, u.y, std::max(u.y, bottom)), w, fh};
            bool free = true;
            for (const Box& o : others) free = free && !covers(f, o);
            if (!free) continue;
            const long long dx = 2LL * f.x - cx, dy = 2LL * f.y - cy;
            // Strictly nearer only, so a tie keeps the earlier spot.
            if (!found || dx * dx + dy * dy < best_far) best = f, best_far = dx * dx + dy * dy, found = true;
        }
    // Without other windows every spot is free, so front() is reached only when there is one.
    if (!found) {
        // At least 24, so windows without a title bar still step apart.
        const int step = std::max(tb, 24);
        const Box& top = others.front();
        const int y_low = u.y, y_high = std::max(u.y, bottom);
        const bool across = top.x + step >= u.x && top.x + step <= right;
        const bool down = top.y + step >= y_low && top.y + step <= y_high;
        // A step that would leave the area in one direction is dropped for that direction alone;
        // if both would, the cascade starts again at the top-left corner.
        if (!across && !down)
            best = {u.x, u.y, w, fh};
        else
            best = {across ? top.x + step : std::clamp(top.x, u.x, right),
                    down ? top.y + step : std::clamp(top.y, y_low, y_high), w, fh};
    }
    return {best.x, best.y + tb, w, fh - tb};
}

}  // namespace

TEST(CompLayout, FloatingPlacementIsThatOfTryingEverySpot) {
    // Layouts of every kind: few and many windows, overlapping, off the area, empty, on a
    // grid (many equally near spots), and windows larger than the area.
    const struct {
        Box usable;
        int tb;
    } areas[] = {
        {{0, 0, 1280, 720}, 30}, {{0, 44, 1920, 1036}, 30}, {{-1920, 0, 1920, 1080}, 0}, {{10, 10, 300, 200}, 24}};
    // A fixed seed gives the same layouts on each run, so a failure can be repeated.
    std::uint32_t seed = 1;
    auto next = [&](int below) {
        // Unsigned overflow wraps by definition. The low bits of such a generator repeat quickly,
        // so they are shifted out.
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(below));
    };
    // 4 areas, 9 window counts and 6 rounds make 216 layouts.
    for (const auto& a : areas)
        for (int count : {0, 1, 2, 3, 5, 8, 13, 30, 60})
            for (int round = 0; round < 6; ++round) {
                const Box u = a.usable;
                std::vector<Box> others;
                for (int i = 0; i < count; ++i) {
                    if (round == 0) {
                        // A grid of equal windows, symmetric about the centre.
                        const int cols = 4, cw = u.width / cols, ch = u.height / 3;
                        // The grid has 12 places; from the 13th window on they repeat, which gives
                        // exact duplicates.
                        others.push_back({u.x + (i % cols) * cw, u.y + (i / cols % 3) * ch, cw - 8, ch - 8});
                    } else if (round == 1 && i % 4 == 3) {
                        // Sides of 0 to 2 pixels, so some of these windows are empty.
                        others.push_back({u.x + next(u.width), u.y + next(u.height), next(3), next(3)});
                    } else {
                        // Positions reach up to 100 pixels outside the area on each side.
                        others.push_back({u.x - 100 + next(u.width + 200), u.y - 100 + next(u.height + 200),
                                          1 + next(u.width * 2 / 3), 1 + next(u.height * 2 / 3)});
                    }
                }
                // The last round asks for a window 50 pixels larger than the area both ways, which
                // has to be shrunk first.
                const Box win = round == 5 ? Box{0, 0, u.width + 50, u.height + 50}
                                           : Box{0, 0, 20 + next(u.width / 2), 20 + next(u.height / 2)};
                EXPECT_EQ(float_place(u, win, a.tb, others), place_by_trying_all(u, win, a.tb, others))
                    << count << " windows, round " << round << " on " << u.width << "x" << u.height;
            }
}

TEST(CompLayout, FloatingRescue) {
    const Box ob = {0, 0, 1920, 1080};
    Box m{};
    EXPECT_TRUE(float_rescue(ob, {1920, 100, 400, 300}, &m)) << "wholly right of the output";
    // A rescued window is centred: (1920 - 400) / 2 = 760 and (1080 - 300) / 2 = 390.
    EXPECT_EQ(m, (Box{760, 390, 400, 300}));
    EXPECT_TRUE(float_rescue(ob, {100, -300, 400, 300}, &m)) << "wholly above";
    EXPECT_FALSE(float_rescue(ob, {1919, 100, 400, 300}, &m)) << "one pixel still on the output";
    // -399 + 400 = 1, so a single column and a single row are left on the output, and that is
    // enough to leave the window alone.
    EXPECT_FALSE(float_rescue(ob, {-399, -299, 400, 300}, &m)) << "one corner pixel on the output";
    EXPECT_TRUE(float_rescue(ob, {5000, 5000, 4000, 3000}, &m));
    EXPECT_EQ(m, (Box{0, 0, 4000, 3000})) << "a window bigger than the output starts at its origin";
    EXPECT_FALSE(float_rescue({}, {5000, 0, 10, 10}, &m)) << "no output area";
}

TEST(CompLayout, TabUnderPointer) {
    // The arguments are the pointer, the strip's left edge, its width and the number of tabs. Two
    // tabs in 400 are 200 wide each, so 300 in is the second.
    EXPECT_EQ(tab_index_at(100 + 300, 100, 400, 2), 1) << "right half of two tabs";
    EXPECT_EQ(tab_index_at(100 + 199, 100, 400, 2), 0);
    EXPECT_EQ(tab_index_at(100 + 400, 100, 400, 2), 1) << "clamped at the right end";
    EXPECT_EQ(tab_index_at(50, 100, 400, 3), 0) << "clamped at the left end";
    // A third of 400 is 133.3, so 150 in is past the first tab.
    EXPECT_EQ(tab_index_at(100 + 150, 100, 400, 3), 1);
}

TEST(CompLayout, WeightAndRatioSteps) {
    // A weight of 0 stands for the default of 1, which a step changes by 0.15.
    EXPECT_DOUBLE_EQ(weight_step(0, 1), 1.15);
    EXPECT_DOUBLE_EQ(weight_step(0, -1), 0.85);
    // Weights stop at 5 and at 0.3: 4.95 + 0.15 would be 5.1.
    EXPECT_DOUBLE_EQ(weight_step(4.95, 1), 5.0);
    EXPECT_DOUBLE_EQ(weight_step(0.35, -1), 0.3);
    EXPECT_NEAR(ratio_step(0.55, 1), 0.6, 1e-12);
    // The ratio moves by 0.05 and stays between 0.2 and 0.8.
    EXPECT_DOUBLE_EQ(ratio_step(0.79, 1), 0.8);
    EXPECT_DOUBLE_EQ(ratio_step(0.21, -1), 0.2);
}

TEST(CompLayout, StackCells) {
    struct Case {
        const char* what;
        // Each member is its stack id, 0 for none, and its raise order, where a lower number is
        // more recent. `want` lists member indices: in {5, 3}, {5, 1}, {5, 2} the one with order 1
        // is shown, which is index 2 of the whole list.
        std::vector<Tile_Member> members;
        std::vector<int> want;
    };
    const Case cases[] = {
        {"plain windows are one cell each", {{0, 2}, {0, 0}, {0, 1}}, {0, 1, 2}},
        {"a stack of three shows its most recently raised member",
         {{0, 0}, {5, 3}, {5, 1}, {5, 2}},
         {0, 2}},
        {"the stack's cell sits where its first member is",
         {{7, 4}, {0, 0}, {7, 2}, {0, 1}},
         {2, 1, 3}},
        {"two stacks", {{1, 0}, {2, 3}, {1, 5}, {2, 1}}, {0, 3}},
    };
    for (const Case& c : cases) {
        // Room for the indices; the returned count then cuts it to those written.
        std::vector<int> got(64);
        got.resize(collect_cells(c.members, got));
        EXPECT_EQ(got, c.want) << c.what;
    }
    // 100 windows in 100 stacks of their own, and 100 plain ones: a cell each.
    std::vector<Tile_Member> many(200);
    // Ids start at 1 because 0 means no stack; the other 100 members keep theirs unset.
    for (int i = 0; i < 100; ++i) many[static_cast<std::size_t>(i)].stack_id = i + 1;
    std::vector<int> got(200);
    ASSERT_EQ(collect_cells(many, got), 200);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(got[static_cast<std::size_t>(i)], i);
}
