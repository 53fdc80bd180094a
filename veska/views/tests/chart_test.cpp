// Charts: the round step, tick texts in the locale, bounds and bar slots, the copy of the
// data and its texts; the grid, bars, area fill, readout and x labels they paint; hover,
// presses and the keyboard cursor.
#include <gtest/gtest.h>

#include <cmath>
#include <format>
#include <string>
#include <vector>

#include "veska/input/input.hpp"
#include "veska/testing/helpers.hpp"
#include "veska/testing/input_helpers.hpp"
#include "veska/tree/containers.hpp"
#include "veska/views/chart.hpp"

using namespace vt;

namespace {

// Packs series and index into one int, so a hit on series 1, index 2 is sent as 102. The tests
// that check sent hits stay below a hundred points per series, which keeps the two parts apart.
it::Msg on_hit(const Ev<Chart_Hit>& e) {
    return {int(e.value.series) * 100 + int(e.value.index)};
}

// The pointers aim into `l.cmds`, so they are valid while the layer lives and its commands stay
// unchanged; copy what you need before a layer_clear. The order is the paint order, which the bar
// tests rely on when they index the result.
template <class T>
std::vector<const T*> cmds_of(const Layer& l) {
    std::vector<const T*> out;
    for (const Draw_Cmd& c : l.cmds)
        if (const T* x = std::get_if<T>(&c)) out.push_back(x);
    return out;
}

// A chart alone in a window, its node `size` px; the data lives here.
struct Chart_Fixture {
    Ui ui;
    Tree& t = ui.tree;
    // `data`, `names` and `kinds` run in parallel, one entry per series. build() counts by `data`,
    // so a test that shrinks or grows one must do the same to the others.
    std::vector<std::vector<Chart_Point>> data;
    std::vector<std::string> names;
    std::vector<std::optional<Chart_Kind>> kinds;
    Chart_Opts o;
    // The plot is the node less 52 px on the left, 12 on the right, 10 above and 28 below: 464 −
    // 64 = 400 and 238 − 38 = 200.
    Vec2 size{464, 238};  // a plot of 400 × 200 at (52, 10)
    Node plot{};
    bool handler = true;
    // An empty `kind` lets the series follow the chart's own kind.
    void series(std::string name, std::vector<Chart_Point> pts, std::optional<Chart_Kind> kind = {}) {
        names.push_back(std::move(name));
        data.push_back(std::move(pts));
        kinds.push_back(kind);
    }
    // Gathers the series afresh from `data`, so a test may change points, options or locale and
    // call it again on the same tree. The plot is the first child of the node chart() returns; a
    // legend, if there is one, comes second.
    void build() {
        std::vector<Chart_Series> ss;
        for (std::size_t i = 0; i < data.size(); ++i) ss.push_back({names[i], data[i], kinds[i]});
        o.series = ss;
        o.width = size.x;
        o.height = size.y;
        o.on_hit = handler ? handler_fn(on_hit) : Handler<Chart_Hit>{};
        build_begin(ui);
        Node outer = chart(ui, o);
        build_finish(ui);
        layout(ui, {800, 600});
        plot = children(ui, outer).at(0);
    }
    // Needs a build() first, since the state is looked up by the plot node and dereferenced
    // unchecked.
    Chart_State& s() { return *view_maps(t).charts.find(plot); }
    // Besides returning the commands, painting leaves the plot rectangle in the chart's state.
    // Tests that turn values into pixels through `s().plot`, or send a pointer there, therefore
    // paint once beforehand.
    Layer paint() {
        Layer out(t.allocator);
        paint_chart(t, plot, *node_get(t, plot), out);
        return out;
    }
    Node_Data& d() { return *node_get(t, plot); }
};

// The step is the next 1, 2 or 5 times a power of ten at or above the raw value: 0.3 gives 0.5, 7
// gives 10, and a value already round, such as 0.02, stays. Zero, negative, NaN and infinite input
// all give 1, so callers get a usable positive step.
TEST(Chart, TheRoundStep) {
    const std::pair<double, double> cases[] = {{0.3, 0.5},    {1, 1},   {1.5, 2},     {3, 5},    {7, 10},
                                               {10, 10},      {0, 1},   {-4, 1},      {1.46, 2}, {0.02, 0.02},
                                               {0.021, 0.05}, {NAN, 1}, {INFINITY, 1}};
    for (auto [raw, want] : cases) EXPECT_DOUBLE_EQ(chart_step(raw), want) << raw;
}

TEST(Chart, TickTextsTakeTheStepsDecimalsAndTheLocalesSeparators) {
    struct Case {
        double value, step;
        std::string decimal, thousands, want;
    };
    const Case cases[] = {
        {1234567.5, 0.5, ".", ",", "1,234,567.5"},
        {-1234, 1, ".", ",", "-1,234"},
        {-123, 1, ".", ",", "-123"},
        {1234567.5, 0.5, ".", "", "1234567.5"},
        {123456, 1, ",", ".", "123.456"},
        {0.25, 0.05, ",", " ", "0,25"},
        {1.6, 2, ".", ",", "2"},
        {0, 0.2, ".", ",", "0.0"},
        {1, 0.0000001, ".", ",", "1.000000"},
        {1e300, 1, ".", ",", ""},  // only checked not to break below
    };
    for (const Case& c : cases) {
        Tree t;
        t.locale = {c.decimal, c.thousands};
        std::string got = chart_tick_text(t, c.value, c.step);
        // An empty `want` marks the row whose text is not compared: 1e300 has 301 digits before
        // any separators, and the test asks just for some text.
        if (c.want.empty())
            EXPECT_FALSE(got.empty());
        else
            EXPECT_EQ(got, c.want) << c.value << " step " << c.step;
    }
}

// The expected values are x from and to, y from and to, the y step and the bar slot. For a peak of
// 7.3, a fifth is 1.46, which rounds to a step of 2, and the top is the next multiple, 8. Without
// positive data y runs 0 to 1; an empty x range 5…5 is widened to 5…6. The slot is the smallest
// gap between different x of the bars, in any order: 0, 5, 2 gives 2. A single x gives 1, no bars
// give 0.
TEST(Chart, Bounds) {
    struct Case {
        std::vector<std::vector<Chart_Point>> series;
        std::vector<std::optional<Chart_Kind>> kinds;
        Chart_Kind kind;
        double x_lo, x_hi;
        std::optional<double> y_max;
        Chart_Bounds want;
    };
    const Case cases[] = {
        {{}, {}, Chart_Kind::Line, 0, 10, {}, {0, 10, 0, 1, 0.2, 0}},
        {{{{0, 3}}}, {{}}, Chart_Kind::Line, 0, 10, 100, {0, 10, 0, 100, 20, 0}},
        {{{{0, 7.3}, {1, 2}}}, {{}}, Chart_Kind::Line, 0, 10, {}, {0, 10, 0, 8, 2, 0}},
        {{{{0, -3}, {1, -2}}}, {{}}, Chart_Kind::Line, 0, 10, {}, {0, 10, 0, 1, 0.2, 0}},
        {{}, {}, Chart_Kind::Line, 5, 5, {}, {5, 6, 0, 1, 0.2, 0}},
        {{{{0, 1}, {5, 1}, {2, 1}}}, {{}}, Chart_Kind::Bar, 0, 10, 5, {0, 10, 0, 5, 1, 2}},
        {{{{4, 1}}}, {{}}, Chart_Kind::Bar, 0, 10, 5, {0, 10, 0, 5, 1, 1}},
        {{{{4, 1}, {4, 2}, {4, 3}}}, {{}}, Chart_Kind::Bar, 0, 10, 5, {0, 10, 0, 5, 1, 1}},
        // Only the bars count for the slot: a line's points between them do not.
        {{{{0, 1}, {4, 1}}, {{1, 1}, {2, 1}}}, {Chart_Kind::Bar, {}}, Chart_Kind::Line, 0, 10, 5, {0, 10, 0, 5, 1, 4}},
    };
    // Iterate by reference: the failure message gets the row number from the element's address,
    // `&c - cases`.
    for (const Case& c : cases) {
        std::vector<Chart_Series> ss;
        for (std::size_t i = 0; i < c.series.size(); ++i) ss.push_back({"s", c.series[i], c.kinds[i]});
        EXPECT_EQ(chart_bounds(ss, c.kind, c.x_lo, c.x_hi, c.y_max), c.want) << &c - cases;
    }
}

// With no data the y axis is 0 to 1 with a step of 0.2, so its six tick texts carry one decimal.
TEST(Chart, AnEmptyChartAndItsTexts) {
    Chart_Fixture f;
    f.build();
    EXPECT_EQ(f.s().count, 0);
    EXPECT_EQ(f.s().longest, 0);
    EXPECT_EQ(std::string(f.s().ticks[0]), "0.0");
    EXPECT_EQ(std::string(f.s().ticks[5]), "1.0");
    EXPECT_EQ(f.d().access.describe, "Line chart, 0 series, values 0.0 to 1.0");
    EXPECT_EQ(f.d().access.role, Role::Group);
    EXPECT_TRUE(f.d().has(Node_Flag::Focusable));

    // With a top of 100 the step is 20, so the texts lose their decimals and the new decimal sign
    // does not appear in them. The note goes in front of the generated description, closed by a
    // full stop.
    f.t.locale = {",", "."};
    f.o.note = "The last three minutes; per cent";
    f.o.y_max = 100;
    f.build();
    EXPECT_EQ(f.d().access.describe, "The last three minutes; per cent. Line chart, 0 series, values 0 to 100");
}

TEST(Chart, TicksLegendAndTheSpokenCursor) {
    Chart_Fixture f;
    f.o.x_lo = 0;
    f.o.x_hi = 2;
    f.series("CPU", {{0, 1}, {1, 7.3}, {2, 4}});
    f.build();
    // Six ticks split 0 to 8 evenly at 0, 1.6, 3.2, 4.8, 6.4 and 8. The step of 2 allows no
    // decimals, so the texts round to 2, 3, 5 and 6 and look unevenly spaced.
    std::vector<std::string> ticks(f.s().ticks.begin(), f.s().ticks.end());
    EXPECT_EQ(ticks, (std::vector<std::string>{"0", "2", "3", "5", "6", "8"}));
    Node outer = node_get(f.t, f.plot)->parent;
    EXPECT_EQ(children(f.ui, outer).size(), 1u) << "one series: no legend";

    // A second series brings the legend, even though it has no points. `outer` from the first
    // build is used again, so this also relies on the node surviving a rebuild. The maximum 7.3 is
    // read as "7" because legend values are rounded like the ticks.
    f.series("Disk", {});
    f.build();
    std::vector<Node> kids = children(f.ui, outer);
    ASSERT_EQ(kids.size(), 2u);
    std::vector<std::string> rows;
    for (Node r : children(f.ui, kids[1])) rows.emplace_back(node_get(f.t, r)->access.name);
    EXPECT_EQ(rows, (std::vector<std::string>{"CPU, 3 points, 1 to 7, ending 4", "Disk, no data"}));

    f.o.x_labels = {};
    std::vector<std::string_view> xl{"Mon", "Tue", "Wed"};
    f.o.x_labels = xl;
    f.build();
    // End puts the cursor on the last CPU point, where x and index are both 2, so the third label
    // is spoken in place of the number. The description changes with the key press, without
    // another build.
    set_focus(f.ui, f.plot, true);
    EXPECT_TRUE(chart_key(f.ui, Key::End, {}));
    EXPECT_EQ(f.d().access.describe, "Line chart, 2 series, values 0 to 8. CPU, Wed: 4");
}

TEST(Chart, AnUnchangedChartIsNotRepaintedAndTheCursorFollowsShrinkingData) {
    Chart_Fixture f;
    std::vector<Chart_Point> many;
    for (int i = 0; i < 60; ++i) many.push_back({double(i), double(i % 7)});
    for (int k = 0; k < 4; ++k) f.series("s" + std::to_string(k), many);
    f.o.x_hi = 60;
    f.build();
    f.build();
    // Clears the paint flag left by the builds so far; if it is set after the next build, that
    // build set it.
    emit_dirty_layers(f.t);
    f.build();
    EXPECT_FALSE(f.d().has(Node_Flag::Dirty_Paint));
    // The point goes from 3 to 6.5, above the former peak of 6, so the scale changes along with
    // the data.
    f.data[1][3].y = 6.5;  // a point changes
    f.build();
    EXPECT_TRUE(f.d().has(Node_Flag::Dirty_Paint));

    // The cursor sits on series 3, point 50, and both vanish. The rebuild pulls it back to the
    // last remaining series, 1, and then to that series' last point, 19.
    f.s().cursor = 50;
    f.s().cursor_s = 3;
    f.data.resize(2);
    f.data[1].resize(20);
    f.names.resize(2);
    f.kinds.resize(2);
    f.build();
    EXPECT_EQ(f.s().cursor_s, 1);
    EXPECT_EQ(f.s().cursor, 19);
}

// Lines stand on multiples of the grid step, not on offsets from `x_lo`: from 7 with a step of 15
// the first is at 15. A step that would need more than 200 lines draws none at all. Near 1e17
// doubles are 16 apart, so adding 1 leaves x where it was, and a loop that waits for x to pass the
// end would not finish; 32 works, giving 4096 / 32 + 1 = 129 lines.
TEST(Chart, TheGridStopsAtTwoHundredLinesAndEndsWhereItsStepCannotMove) {
    struct Case {
        double x_lo, x_hi, x_grid;
        std::size_t vertical;
    };
    const Case cases[] = {
        {0, 89, 15, 6},                                          // 0, 15 … 75
        {7, 89, 15, 5},                                          // 15 … 75
        {0, 100, 0.1, 0},                                        // a thousand would be too many
        {0, 100, 0, 0},           {1e17, 1e17 + 4096, 32, 129},  // x + 32 is exact; the lines still end
        {1e17, 1e17 + 200, 1, 0},  // the step is below the doubles' spacing there: bounded, never hung
    };
    for (const Case& c : cases) {
        Chart_Fixture f;
        f.o.x_lo = c.x_lo;
        f.o.x_hi = c.x_hi;
        f.o.x_grid = c.x_grid;
        f.build();
        Layer out = f.paint();
        std::size_t vertical = 0;
        // Equal x at both ends marks a vertical line; the horizontal grid lines add nothing to the
        // count.
        for (const Draw_Line* l : cmds_of<Draw_Line>(out)) vertical += l->a.x == l->b.x;
        // Here the count depends on how positions round to the few doubles in range, so the test
        // sets just an upper bound.
        if (c.x_lo == 1e17 && c.x_grid == 1)
            EXPECT_LE(vertical, 202u);
        else
            EXPECT_EQ(vertical, c.vertical) << c.x_lo << " " << c.x_grid;
    }
}

TEST(Chart, ThePlotAndTheMapping) {
    // The margins take 64 × 38 px, more than the 60 × 30 given, so width and height stop at 1
    // instead of turning negative.
    EXPECT_EQ(chart_plot({10, 20, 60, 30}), (Rect{62, 30, 1, 1}));
    // Equal limits would mean a division by zero in the mapping, so each axis has a fixed answer
    // for that case.
    Chart_Bounds flat{0, 10, 5, 5, 1, 0};
    Rect plot{0, 0, 100, 50};
    EXPECT_EQ(chart_py(flat, plot, 3), 50) << "no y range: the bottom";
    Chart_Bounds narrow{4, 4, 0, 10, 2, 0};
    EXPECT_EQ(chart_px(narrow, plot, 9), 0) << "no x range: the left edge";
}

TEST(Chart, TheAreaFillHasOneRectanglePerColumnWithinThePlot) {
    // Columns are cut at whole pixels, so the first and last may be narrower than 1 px: 10.5 to
    // 12.25 gives widths of 0.5, 1 and 0.25.
    Layer out;
    std::vector<Vec2> pts{{10.5f, 0}, {12.25f, 10}};
    fill_under(out, pts, 20, {1, 1, 1, 1}, 0, 100);
    std::vector<std::pair<float, float>> cols;
    for (const Draw_Rect* r : cmds_of<Draw_Rect>(out)) cols.push_back({r->rect.x, r->rect.x + r->rect.w});
    EXPECT_EQ(cols, (std::vector<std::pair<float, float>>{{10.5f, 11}, {11, 12}, {12, 12.25f}}));

    // A series far wider than the plot costs only the plot's columns.
    layer_clear(out);
    // The line is twenty million pixels long, but the limits 50 and 150 leave 100 columns. Each
    // reaches from the line at y 5 down to the base at 20, hence the height of 15.
    std::vector<Vec2> wide{{-1e7f, 5}, {1e7f, 5}};
    fill_under(out, wide, 20, {1, 1, 1, 1}, 50, 150);
    ASSERT_EQ(out.cmds.size(), 100u);
    EXPECT_EQ(std::get<Draw_Rect>(out.cmds.front()).rect, (Rect{50, 5, 1, 15}));
    layer_clear(out);
    // A point with NaN as its x must yield no rectangles, rather than a loop over columns without
    // an end.
    fill_under(out, std::vector<Vec2>{{0, 0}, {NAN, 0}}, 20, {1, 1, 1, 1}, 0, 100);
    EXPECT_TRUE(out.cmds.empty());
}

TEST(Chart, BarsShareASlotAndStandOnTheZeroLine) {
    Chart_Fixture f;  // plot 400 wide over x 0…10 with slot 1: 40 px a slot
    f.o.x_hi = 10;
    f.o.y_max = 10;
    f.o.kind = Chart_Kind::Bar;
    f.series("a", {{2, 5}, {3, 5}});
    f.series("b", {{2, 5}});
    f.build();
    ASSERT_EQ(f.s().bounds.slot, 1);
    Layer out = f.paint();
    // The centre of the slot at x = 2. The first series' bar covers −18 to −2 around it and the
    // second's 0 to 16, which leaves 2 px between them within the 40 px slot.
    float px = 52 + 400 * 0.2f + f.d().abs.x;
    std::vector<Rect> bars;
    // The corner radius of 4 tells bars from the other rectangles painted. Series are painted one
    // after another, so index 2 is the first bar of "b", after both bars of "a".
    for (const Draw_Rect* r : cmds_of<Draw_Rect>(out))
        if (r->radius == 4) bars.push_back(r->rect);
    ASSERT_EQ(bars.size(), 3u);
    EXPECT_FLOAT_EQ(bars[0].x, px - 18);
    EXPECT_FLOAT_EQ(bars[0].w, 16);
    EXPECT_FLOAT_EQ(bars[2].x, px) << "the second series' bar";

    // A negative value hangs from the zero line, its square corners at the top.
    Chart_Fixture g;
    g.o.x_hi = 10;
    g.o.y_max = 10;
    g.o.kind = Chart_Kind::Bar;
    g.series("a", {{2, -3}, {3, 4}});
    g.build();
    // Must come after build(), which would set the bounds again, and before paint(), which reads
    // them. The range is now −5 to 10, so the zero line lies a third of the way up and the bar for
    // −3 is 40 px high.
    g.s().bounds.y_lo = -5;  // the builder starts at 0; the painter takes any range
    Layer o2 = g.paint();
    std::vector<const Draw_Rect*> rs;
    for (const Draw_Rect* r : cmds_of<Draw_Rect>(o2))
        if (r->radius == 4) rs.push_back(r);
    ASSERT_EQ(rs.size(), 2u);
    float zero = chart_py(g.s().bounds, g.s().plot, 0);
    EXPECT_FLOAT_EQ(rs[0]->rect.y, zero);
    EXPECT_EQ(rs[0]->square, (gpu::Corners{gpu::Corner::Top_Left, gpu::Corner::Top_Right}.bits));
    EXPECT_FLOAT_EQ(rs[1]->rect.y + rs[1]->rect.h, zero);
    EXPECT_EQ(rs[1]->square, (gpu::Corners{gpu::Corner::Bottom_Right, gpu::Corner::Bottom_Left}.bits));
}

TEST(Chart, TheReadoutStaysInThePlotAndXLabelsThin) {
    Chart_Fixture f;
    f.o.x_hi = 10;
    f.series("a", {{0, 0}, {10, 10}});
    f.build();
    f.paint();  // the plot rectangle
    // The point (10, 10) lies in the plot's top right corner, so an unshifted box would stick out
    // both ways. The hover must be set before chart_readout_set, which makes the text, and that
    // before the next paint.
    f.s().hover = 1;
    f.s().hover_s = 0;
    chart_readout_set(f.t, f.plot, f.s());
    EXPECT_EQ(std::string(f.s().readout), "10  10");
    Layer out = f.paint();
    Rect plot = f.s().plot;
    const Draw_Rect* box = nullptr;
    // The readout box is recognised by its height of 20.
    for (const Draw_Rect* r : cmds_of<Draw_Rect>(out))
        if (r->rect.h == 20) box = r;
    ASSERT_NE(box, nullptr);
    EXPECT_FLOAT_EQ(box->rect.x + box->rect.w, plot.x + plot.w) << "moved left to end at the plot's edge";
    EXPECT_FLOAT_EQ(box->rect.y, plot.y) << "kept below the plot's top";

    // Twenty labels 30 px wide (five caption characters) on a 200 px plot: every fifth.
    Chart_Fixture g;
    // 264 − 64 leaves the 200 px plot. Twenty labels over x 0…19 are about 10.5 px apart, so
    // neighbours 30 px wide would overlap; five steps give about 53 px.
    g.size = {264, 238};
    std::vector<std::string> names;
    for (int i = 0; i < 20; ++i) names.push_back(std::format("lab{:02}", i));
    std::vector<std::string_view> views(names.begin(), names.end());
    g.o.x_labels = views;
    g.o.x_hi = 19;
    g.build();
    Layer o2 = g.paint();
    std::vector<std::string> drawn;
    for (const Draw_Text* tx : cmds_of<Draw_Text>(o2))
        if (tx->str.starts_with("lab")) drawn.emplace_back(tx->str);
    EXPECT_EQ(drawn, (std::vector<std::string>{"lab00", "lab05", "lab10", "lab15"}));
}

// Lines measure the horizontal distance alone, so (−20, −20) counts as 20 px; scatter points
// measure the straight one, so (−10, −10) is 14.1 away and hits. Exactly 24 still counts. Series
// "b" lies 60 px above "a", out of reach for the scatter rows.
TEST(Chart, HoverFindsTheNearestPointWithin24Pixels) {
    struct Case {
        Chart_Kind kind;
        Vec2 from_point;  // the pointer, relative to the first series' only point
        Chart_Point_At want;
    };
    const Case cases[] = {
        {Chart_Kind::Line, {30, 0}, {}},           {Chart_Kind::Line, {24, 0}, {0, 0}},
        {Chart_Kind::Line, {-20, -20}, {0, 0}},  // a line ignores the height
        {Chart_Kind::Scatter, {-20, -20}, {}},   // 28.3 away
        {Chart_Kind::Scatter, {-10, -10}, {0, 0}},
    };
    for (const Case& c : cases) {
        Chart_Fixture f;
        f.o.kind = c.kind;
        f.o.x_hi = 10;
        f.o.y_max = 10;
        f.series("a", {{5, 5}});
        f.series("b", {{5, 8}});  // the same x: the first series wins for lines
        f.build();
        f.paint();
        Vec2 p{chart_px(f.s().bounds, f.s().plot, 5) + c.from_point.x,
               chart_py(f.s().bounds, f.s().plot, 5) + c.from_point.y};
        EXPECT_EQ(chart_at(f.t, f.plot, p), c.want) << int(c.kind) << " " << c.from_point.x;
    }
}

TEST(Chart, PointerAndPresses) {
    Chart_Fixture f;
    f.o.x_hi = 10;
    f.series("CPU", {{2, 12}, {8, 34}});
    f.series("Disk", {{2, 5}, {8, 6}});
    f.build();
    f.paint();
    Rect plot = f.s().plot;
    Vec2 on{chart_px(f.s().bounds, plot, 8), plot.y + 10};
    // The result says whether the hovered point changed, so moving 1 px beside the same point
    // returns false, while leaving the chart returns true once more and clears the readout. With
    // two series the readout names the one it shows.
    EXPECT_TRUE(chart_hover(f.ui, on));
    EXPECT_EQ(f.s().hover, 1);
    EXPECT_EQ(std::string(f.s().readout), "8 \xC2\xB7 CPU 34");
    EXPECT_FALSE(chart_hover(f.ui, {on.x + 1, on.y})) << "the same point";
    EXPECT_TRUE(chart_hover(f.ui, {f.d().abs.x + f.d().abs.w + 50, on.y})) << "left the chart";
    EXPECT_EQ(f.s().hover, -1);
    EXPECT_TRUE(f.s().readout.empty());

    EXPECT_TRUE(chart_press_at(f.ui, on));
    EXPECT_EQ(it::take(f.ui), std::vector<int>{1});
    EXPECT_EQ(f.t.focus, f.plot);

    // Without a handler the press is reported as unused, yet it still moves the cursor and takes
    // the focus, without the visible focus mark.
    Chart_Fixture g;
    g.handler = false;
    g.o.x_hi = 10;
    g.series("CPU", {{2, 12}, {8, 34}});
    g.build();
    g.paint();
    Vec2 p{chart_px(g.s().bounds, g.s().plot, 2), g.s().plot.y + 5};
    EXPECT_FALSE(chart_press_at(g.ui, p)) << "no handler: left to others";
    EXPECT_EQ(g.s().cursor, 0);
    EXPECT_EQ(g.t.focus, g.plot);
    EXPECT_FALSE(g.t.focus_visible);
    // With no hover the readout falls back to the cursor, which the press left on point 0.
    g.s().hover = -1;
    chart_readout_set(g.t, g.plot, g.s());
    EXPECT_EQ(std::string(g.s().readout), "2  12") << "one series: two spaces";
}

// Shift moves by ten, counted from −1 when there is no cursor: −1 + 10 = 9, while 5 + 10 stops at
// 11. Left without a cursor starts at 0. Up and Down wrap around the three series and cut the
// index to the new series' length, 12, 3 or 6 points. Enter and Space need a cursor to send
// anything; without one the key is left unused.
TEST(Chart, KeysWalkPointsAndSeries) {
    struct Case {
        std::int64_t cursor, series;  // before; cursor −1 none
        Key key;
        Mods mods;
        bool used;
        std::int64_t cursor_after, series_after;
        std::vector<int> sent;
    };
    const Case cases[] = {
        {-1, 0, Key::Right, {}, true, 0, 0, {}},
        {-1, 0, Key::Right, {Mod::Shift}, true, 9, 0, {}},
        {5, 0, Key::Right, {Mod::Shift}, true, 11, 0, {}},  // the last point
        {3, 0, Key::Left, {Mod::Shift}, true, 0, 0, {}},
        {-1, 0, Key::Left, {}, true, 0, 0, {}},
        {4, 0, Key::Up, {}, true, 4, 2, {}},
        {4, 2, Key::Down, {}, true, 4, 0, {}},
        {11, 0, Key::Down, {}, true, 2, 1, {}},  // the next series is shorter
        {4, 1, Key::Home, {}, true, 0, 1, {}},
        {0, 2, Key::End, {}, true, 5, 2, {}},
        {-1, 0, Key::Enter, {}, false, -1, 0, {}},
        {2, 1, Key::Enter, {}, true, 2, 1, {102}},
        {2, 1, Key::Space, {}, true, 2, 1, {102}},
        {2, 1, Key::X, {}, false, 2, 1, {}},
    };
    for (const Case& c : cases) {
        Chart_Fixture f;
        f.o.x_hi = 12;
        std::vector<Chart_Point> a, b, c3;
        for (int i = 0; i < 12; ++i) a.push_back({double(i), double(i)});
        for (int i = 0; i < 3; ++i) b.push_back({double(i), 1});
        for (int i = 0; i < 6; ++i) c3.push_back({double(i), 2});
        f.series("a", a);
        f.series("b", b);
        f.series("c", c3);
        f.build();
        set_focus(f.ui, f.plot, true);
        // Set after the build, since a rebuild pulls an out-of-range cursor back into the data.
        // The hover is set too, so that a key clearing it can be seen.
        f.s().cursor = c.cursor;
        f.s().cursor_s = c.series;
        f.s().hover = 1;
        f.s().hover_s = 0;
        EXPECT_EQ(chart_key(f.ui, c.key, c.mods), c.used) << &c - cases;
        EXPECT_EQ(f.s().cursor, c.cursor_after) << &c - cases;
        EXPECT_EQ(f.s().cursor_s, c.series_after) << &c - cases;
        EXPECT_EQ(it::take(f.ui), c.sent) << &c - cases;
        // Rows that send a hit are left out: Enter and Space do not move the cursor, and nothing
        // is asserted about the hover there.
        if (c.used && c.sent.empty()) {
            EXPECT_EQ(f.s().hover, -1) << "the readout follows the keys";
        }
    }
}

}  // namespace
