// The overview's grid, the arrow keys' scores and the workspace strip.
#include "comp/wm/overview_plan.hpp"

#include <gtest/gtest.h>

using namespace comp;

namespace comp {
// Defined inside namespace comp so that argument-dependent lookup finds it when googletest prints
// a Box in a failed check.
std::ostream& operator<<(std::ostream& o, const Box& b) {
    return o << b.x << "," << b.y << " " << b.width << "x" << b.height;
}
}  // namespace comp

namespace {
const Box screen = {0, 0, 1920, 1080};
}  // namespace

TEST(CompOverviewPlan, OneWindowKeepsItsSizeAndNeverExceedsTwoThirdsOfTheOutput) {
    const auto small = overview_grid({{300, 200}}, screen, screen, true);
    ASSERT_EQ(small.size(), 1u);
    EXPECT_EQ(small[0].width, 300) << "a window smaller than its cell keeps its size";
    EXPECT_EQ(small[0].height, 200);
    const auto big = overview_grid({{3000, 1000}}, screen, screen, true);
    ASSERT_EQ(big.size(), 1u);
    // The limits come out as whole numbers: 1920 * 68 / 100 is 1305 and 1080 * 68 / 100 is 734, so
    // a 3000x1000 window has to be scaled down.
    EXPECT_LE(big[0].width, 1920 * 68 / 100) << big[0];
    EXPECT_LE(big[0].height, 1080 * 68 / 100) << big[0];
    // The strip takes 240 pixels on the left and a margin of 48 lies on each side of the rest, so
    // the cell is 1584 wide and its middle is 288 + 792 = 1080. One pixel of slack covers the
    // halving of odd widths.
    EXPECT_NEAR(big[0].x + big[0].width / 2, 240 + 48 + (1920 - 240 - 96) / 2, 1) << "centred in its cell";
}

TEST(CompOverviewPlan, FiveWindowsMakeThreeColumnsWithTheShortRowCentred) {
    const std::vector<Overview_Window> five(5, {800, 600});
    const auto r = overview_grid(five, screen, screen, true);
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0].y, r[1].y);
    EXPECT_EQ(r[1].y, r[2].y);
    EXPECT_GT(r[3].y, r[0].y) << "two rows";
    EXPECT_EQ(r[3].y, r[4].y);
    // Each row's middle is measured from its first box's left edge to its last box's right edge,
    // so rows of different length can be compared.
    const int first_row_mid = (r[0].x + r[2].x + r[2].width) / 2;
    const int second_row_mid = (r[3].x + r[4].x + r[4].width) / 2;
    EXPECT_NEAR(second_row_mid, first_row_mid, 1) << "the short row is centred under the first";
    EXPECT_GE(r[0].x, 240 + 48) << "the strip's column is left free";
}

TEST(CompOverviewPlan, SixtyFiveWindowsShowTheFirstSixtyFour) {
    const std::vector<Overview_Window> many(65, {400, 300});
    // Windows past the limit are dropped from the end, so the result can be shorter than the input
    // and callers must not index it by window count.
    const auto r = overview_grid(many, screen, screen, true);
    EXPECT_EQ(r.size(), 64u);
    for (const Box& b : r) {
        EXPECT_GE(b.width, 1);
        EXPECT_GE(b.height, 1);
    }
}

TEST(CompOverviewPlan, ArrowKeysScoreAlongPlusTwiceAcross) {
    // A row of three over a row of two (as five windows lie).
    const std::vector<Box> items = {
        {0, 0, 100, 100}, {200, 0, 100, 100}, {400, 0, 100, 100}, {100, 200, 100, 100}, {300, 200, 100, 100}};
    // Distances run between centres. Item 1 scores 200 + 0; item 3 is nearer along x but scores
    // 100 + 2 * 200 = 500, so the same row wins.
    EXPECT_EQ(overview_move(items, 0, 1, 0), 1);
    EXPECT_EQ(overview_move(items, 2, 1, 0), 2) << "right at a row's end stays";
    EXPECT_EQ(overview_move(items, 0, -1, 0), 0);
    // Item 3 scores 200 + 2 * 100 = 400 and item 4 scores 200 + 2 * 300 = 800.
    EXPECT_EQ(overview_move(items, 0, 0, 1), 3) << "down from the left: the nearer one below";
    EXPECT_EQ(overview_move(items, 2, 0, 1), 4);
    EXPECT_EQ(overview_move(items, 1, 0, 1), 3) << "a tie goes to the earlier item";
    EXPECT_EQ(overview_move(items, 3, 0, -1), 0) << "up from 3: 0 and 1 tie, the earlier wins";
    EXPECT_EQ(overview_move(items, 4, 0, 1), 4) << "nothing below";
    // Down prefers the item most directly below over a nearer one off to the side:
    // (dy 300, dx 0) scores 300; (dy 150, dx 100) scores 350.
    const std::vector<Box> col = {{0, 0, 10, 10}, {100, 150, 10, 10}, {0, 300, 10, 10}};
    EXPECT_EQ(overview_move(col, 0, 0, 1), 2);
    EXPECT_EQ(overview_move(col, -1, 1, 0), -1) << "without a selection nothing moves here";
}

TEST(CompOverviewPlan, TheStripShrinksToFitAndNamedWorkspacesGetLabelRows) {
    const Box usable = {0, 0, 1920, 1080};
    const Strip_Layout two = overview_strip({{1, true, false}, {2, false, false}}, usable, 1920, 1080);
    ASSERT_EQ(two.pictures.size(), 2u);
    EXPECT_EQ(two.label, 0);
    EXPECT_EQ(two.pictures[0].width, 204);
    // 204 / 1.777 is 114.75 and the cast cuts it to 114, so the pictures lie 114 + 16 = 130 apart,
    // or 150 with a label row.
    EXPECT_EQ(two.pictures[0].height, static_cast<int>(204 / (1920.0 / 1080)));
    EXPECT_EQ(two.pictures[1].y - two.pictures[0].y, two.pictures[0].height + 16);
    const Strip_Layout named = overview_strip({{1, true, true}, {2, false, false}}, usable, 1920, 1080);
    EXPECT_EQ(named.label, 20);
    EXPECT_EQ(named.pictures[1].y - named.pictures[0].y, named.pictures[0].height + 20 + 16);
    std::vector<Strip_Entry> nine;
    for (int i = 1; i <= 9; ++i) nine.push_back({i, i == 1, false});
    const Strip_Layout tall = overview_strip(nine, usable, 1920, 1080);
    ASSERT_EQ(tall.pictures.size(), 9u);
    // At full size nine pictures need 9 * 114 + 8 * 16 = 1154 pixels, more than the 1080 there
    // are.
    EXPECT_LT(tall.pictures[0].width, 204) << "nine pictures shrink";
    EXPECT_LE(tall.pictures[8].y + tall.pictures[8].height, 1080);
}
