// Measuring and layout: natural sizes of stacks, wrap rows and text, flex sharing with its
// minimum sizes, main-axis alignment, wrap breaks and split panes.
#include <gtest/gtest.h>

#include "morrin/layout.hpp"
#include "morrin/testing/cpu_text.hpp"

using namespace morrin;
using testing_text::Cpu_Text;

namespace {

// Checks sizes and positions by calling the measuring and layout functions directly, with no
// drawing, and comparing the results with numbers worked out by hand. Each test makes its own
// Cpu_Text and passes its renderer, c.r, to the calls that measure views. The small builders here
// supply leaves of known size, so most expected values are plain sums of sizes, spacing and
// padding. Where a font decides the result, the expectation is built from line_height or
// measure_text instead of a fixed number.
View rect(float w, float h) {
    return View{View_Rect{.size = {w, h}}};
}
// The child is 0 wide and 10 high, so in a row the width comes from weight and min_main alone.
View flex(float weight, float min_main = 0) {
    return View{View_Flex{.weight = weight, .min_main = min_main, .child = view_ref(rect(0, 10))}};
}

TEST(Morrin_Layout, NaturalSizes) {
    Cpu_Text c;
    // Two rows worked out: three rects of 10 with two gaps of 8 and padding 4 on both sides give
    // 30 + 16 + 8 = 54, and the wrap row gives 10 + 5 + 20 + 4 = 39. The canvas takes the larger
    // of size and min for each component.
    struct Case {
        const char* what;
        View view;
        Size size;
    } cases[] = {
        {"row of three",
         View{View_Stack{.direction = Stack_Direction::Row,
                         .spacing = 8,
                         .padding = 4,
                         .children = {rect(10, 20), rect(10, 20), rect(10, 20)}}},
         {54, 28}},
        {"a spacer adds height but no width",
         View{View_Stack{.direction = Stack_Direction::Column, .children = {View{View_Spacer{30}}, rect(100, 10)}}},
         {100, 40}},
        {"a fixed width", View{View_Stack{.width = 200, .children = {rect(50, 30)}}}, {200, 30}},
        {"both fixed", View{View_Stack{.width = 20, .height = 30, .children = {rect(500, 500)}}}, {20, 30}},
        {"one-line wrap row",
         View{View_Wrap_Row{.spacing = 5, .padding = 2, .children = {rect(10, 4), rect(20, 8)}}},
         {39, 12}},
        {"empty", View{}, {0, 0}},
        {"flex counts its child", View{View_Flex{.weight = 3, .child = view_ref(rect(7, 9))}}, {7, 9}},
        {"canvas minimum", View{View_Canvas{.size = {40, 0}, .min = {5, 6}}}, {40, 6}},
        {"layers take no room", View{View_Toast{.visible = true, .child = view_ref(rect(10, 10))}}, {0, 0}},
        {"text wrapped to a width", View{View_Text{.str = "Hi", .max_width = 300}}, {300, 0}},
    };
    for (auto& k : cases) {
        Size got = view_size(c.r, k.view);
        // This row is picked by its label, so the two strings must stay equal. Its height depends
        // on the font and is only required to be positive; the 0 in the table is not compared.
        if (std::string_view(k.what) == "text wrapped to a width") {
            EXPECT_EQ(got[0], 300) << k.what;
            EXPECT_GT(got[1], 0) << k.what;
            continue;
        }
        EXPECT_EQ(got, k.size) << k.what;
    }
}

TEST(Morrin_Layout, TextHeightsFollowLines) {
    Cpu_Text c;
    float lh = line_height(c.r, 0, 14);
    // CR LF counts as one break, so the string has three lines, not four.
    EXPECT_EQ(view_size(c.r, View{View_Text{.str = "a\nb\r\nc"}})[1], 3 * lh);
    View plain{View_Text{.str = "some words that would wrap"}};
    EXPECT_EQ(view_height_for_width(c.r, plain, 10), lh) << "text without max_width does not rewrap";
    View button{View_Button{.label = "OK", .padding = {10, 4}, .font_size = 14}};
    Size b = view_size(c.r, button);
    // Padding counts on both sides: 2 × 10 across and 2 × 4 down.
    EXPECT_NEAR(b[0], 20 + measure_text(c.r, "OK", 0, 14).w, 1e-4);
    EXPECT_NEAR(b[1], 8 + lh, 1e-4);
}

// The row is 400 wide. Weights 1 and 3 split it into 100 and 300. A minimum of 300 beats the even
// share of 200 and leaves 100 for the other child. A minimum of 500 overflows the row, and the
// other child gets 0 rather than a negative width.
TEST(Morrin_Layout, FlexSharesFreeSpaceHonouringMinimums) {
    Cpu_Text c;
    struct Case {
        std::vector<View> children;
        std::vector<float> widths;
    } cases[] = {
        {{flex(1), flex(3)}, {100, 300}},
        {{flex(1, 300), flex(1)}, {300, 100}},
        {{flex(1), rect(100, 10), flex(1)}, {150, 100, 150}},
        {{flex(0), flex(2)}, {0, 400}},
        {{flex(1, 500), flex(1)}, {500, 0}},
    };
    for (auto& k : cases) {
        View_Stack row{.direction = Stack_Direction::Row, .children = k.children};
        auto boxes = stack_layout(c.r, row, {0, 0, 400, 50});
        // Stops the test before the loop could index widths past its end.
        ASSERT_EQ(boxes.size(), k.widths.size());
        for (std::size_t i = 0; i < boxes.size(); ++i) EXPECT_FLOAT_EQ(boxes[i].w, k.widths[i]) << i;
    }
}

TEST(Morrin_Layout, MainAndCrossAlignment) {
    Cpu_Text c;
    auto xs = [&](Main_Align a, std::vector<View> kids, float width) {
        View_Stack row{.direction = Stack_Direction::Row, .main_align = a, .children = std::move(kids)};
        std::vector<float> out;
        for (const Rect& b : stack_layout(c.r, row, {0, 0, width, 20})) out.push_back(b.x);
        return out;
    };
    EXPECT_EQ(xs(Main_Align::Space_Between, {rect(20, 5)}, 120), std::vector<float>{50}) << "one child is centred";
    // 130 - 30 leaves 100 free, so each of the two gaps is 50.
    EXPECT_EQ(xs(Main_Align::Space_Between, {rect(10, 5), rect(10, 5), rect(10, 5)}, 130),
              (std::vector<float>{0, 60, 120}));
    EXPECT_EQ(xs(Main_Align::End, {rect(10, 5)}, 100), std::vector<float>{90});
    // The free 80 gives each child 40, half on either side: the first starts at 20, the second at
    // 20 + 10 + 40 = 70.
    EXPECT_EQ(xs(Main_Align::Space_Around, {rect(10, 5), rect(10, 5)}, 100), (std::vector<float>{20, 70}));
    // Cross alignment in a column; a child larger than the space gets a negative offset.
    View_Stack col{.direction = Stack_Direction::Column,
                   .padding = 5,
                   .cross_align = Cross_Align::Center,
                   .children = {rect(20, 10), rect(200, 10)}};
    // Padding leaves 100 of the 110 across. Centring gives 5 + (100 - 20) / 2 = 45 and 5 + (100 -
    // 200) / 2 = -45.
    auto boxes = stack_layout(c.r, col, {0, 0, 110, 100});
    EXPECT_EQ(boxes[0].x, 45);
    EXPECT_EQ(boxes[1].x, -45);
    col.cross_align = Cross_Align::Stretch;
    boxes = stack_layout(c.r, col, {0, 0, 110, 100});
    EXPECT_EQ(boxes[0].w, 100);
    // Padding 5 plus the first child's height 10.
    EXPECT_EQ(boxes[1].y, 15);
}

TEST(Morrin_Layout, WrapRowsBreakAndSplitsShare) {
    Cpu_Text c;
    View_Wrap_Row row{.spacing = 10, .line_spacing = 3, .children = {rect(40, 10), rect(40, 20), rect(40, 15)}};
    // 40 + 10 + 40 = 90 fits in 100, while a third item would need 140. A line is as high as its
    // tallest item, here 20.
    EXPECT_EQ(wrap_row_measure_height(c.r, row, 100), 20 + 15 + 3) << "two items on the first line";
    auto boxes = wrap_row_layout(c.r, row, {0, 0, 100, 100});
    EXPECT_EQ(boxes[1].x, 50);
    EXPECT_EQ(boxes[2].x, 0);
    EXPECT_EQ(boxes[2].y, 23);
    // An item wider than the row sits alone on its line, with no empty line before it.
    View_Wrap_Row wide{.children = {rect(300, 10), rect(10, 10)}};
    EXPECT_EQ(wrap_row_measure_height(c.r, wide, 100), 20);
    // A row without children still has its padding, 6 above and 6 below.
    EXPECT_EQ(wrap_row_measure_height(c.r, View_Wrap_Row{.padding = 6}, 100), 12);
    // The first pane asks for 120 of 100. It is cut to 96 so that the divider of 4 still fits, and
    // the second pane starts at the far edge with no height.
    View_Split split{.direction = Stack_Direction::Column, .first_size = 120, .divider_thickness = 4};
    auto panes = split_panes(split, {0, 0, 50, 100});
    EXPECT_EQ(panes[0].h, 96);
    EXPECT_EQ(panes[1].h, 0);
    EXPECT_EQ(panes[1].y, 100);
}

TEST(Morrin_Layout, NestedStacksMeasureEachViewOnce) {
    Cpu_Text c;
    // Three levels of columns, each with two children: 1 + 2 + 4 + 8 views.
    View leaf = rect(5, 5);
    View level = leaf;
    for (int depth = 0; depth < 3; ++depth) level = View{View_Stack{.spacing = 1, .children = {level, level}}};
    // Reset so that the count covers only the call below.
    c.r.views_measured = 0;
    Size s = view_size(c.r, level);
    EXPECT_EQ(c.r.views_measured, 15u);
    // Each level turns a height h into 2h + 1: 5, 11, 23, 47. That is eight leaves of 5 and seven
    // gaps of 1.
    EXPECT_EQ(s, (Size{5, 8 * 5 + 7}));
}

}  // namespace
