// Polylines and sparklines: strokes, dashes with a phase, halos and gap colours, the
// node's size, the kept copy; sparkline slots, ranges, dots, fills and descriptions.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "veska/testing/helpers.hpp"
#include "veska/tree/containers.hpp"
#include "veska/views/chart.hpp"
#include "veska/views/lines.hpp"

using namespace vt;

namespace {

// Gives pointers into l.cmds, in paint order, so they hold only as long as that layer is neither
// cleared nor assigned a new paint.
std::vector<const Draw_Line*> lines_of(const Layer& l) {
    std::vector<const Draw_Line*> out;
    for (const Draw_Cmd& c : l.cmds)
        if (const Draw_Line* x = std::get_if<Draw_Line>(&c)) out.push_back(x);
    return out;
}

// The dashes drawn along a straight run from x = 0, as [from, to) on x; dots left out.
std::vector<std::pair<float, float>> dashes_along(const Layer& l) {
    std::vector<std::pair<float, float>> out;
    // Compares from x = 0, so runs must be stroked with no shift. Zero-length segments are dots,
    // and counting them would add empty ranges such as {4, 4}.
    for (const Draw_Line* d : lines_of(l))
        if (d->a != d->b) out.push_back({d->a.x, d->b.x});
    return out;
}

TEST(Lines, DashPatternsAndPhases) {
    // Parity picks which half of the pattern is drawn: 0 the dashes, 1 the gaps between them.
    struct Case {
        std::vector<float> dashes;
        float offset;
        int parity;
        std::vector<std::pair<float, float>> want;
    };
    // The run is 14 long and {4, 2} repeats every 6, so the third dash, 12 to 16, is cut at 14. A
    // positive offset moves the pattern along the run. At −2 the run begins 2 into a dash, leaving
    // 0 to 2, then the next dash at 4. A pattern with no length draws nothing, whereas an empty
    // list means a solid stroke.
    const Case cases[] = {
        {{4, 2}, 0, 0, {{0, 4}, {6, 10}, {12, 14}}},
        {{4, 2}, 1, 0, {{1, 5}, {7, 11}, {13, 14}}},  // (−1) mod 6 = 5: one pixel of gap first
        {{4, 2}, 0, 1, {{4, 6}, {10, 12}}},           // the gaps
        {{4, 2}, -2, 0, {{0, 2}, {4, 8}, {10, 14}}},
        {{3, 3, 3, 3}, 0, 0, {{0, 3}, {6, 9}, {12, 14}}},  // an odd 3 acts as 3, 3
        {{0, 0}, 0, 0, {}},
        {{-4, 2}, 0, 0, {}},  // a negative length counts as 0: only gaps
        {{}, 0, 0, {{0, 14}}},
    };
    for (const Case& c : cases) {
        Layer out;
        std::vector<Vec2> run{{0, 0}, {14, 0}};
        lines_stroke(out, run, false, c.dashes, c.offset, 2, {1, 1, 1, 1}, false, c.parity, {});
        // Whole-number lengths are exact in float, so plain equality holds here. The pointer
        // difference prints the index of the failing case.
        EXPECT_EQ(dashes_along(out), c.want) << &c - cases;
    }
}

TEST(Lines, RunsSegmentsDotsAndCorners) {
    Layer out;
    std::vector<Vec2> two{{0, 0}, {10, 0}};
    // Closing a run of two would retrace its one segment. The last argument shifts the points, so
    // {0, 0} lands at {5, 5}.
    lines_stroke(out, two, true, {}, 0, 2, {1, 1, 1, 1}, true, 0, {5, 5});
    ASSERT_EQ(lines_of(out).size(), 1u) << "a closed run of two draws one segment";
    EXPECT_EQ(lines_of(out)[0]->a, (Vec2{5, 5}));
    EXPECT_TRUE(lines_of(out)[0]->snap);
    EXPECT_FALSE(lines_of(out)[0]->flat);

    layer_clear(out);
    std::vector<Vec2> one{{3, 4}};
    // A lone point has no length to dash, so the pattern is ignored. Snapping is asked for, yet
    // the dot comes out without it.
    lines_stroke(out, one, false, std::vector<float>{2, 2}, 0, 6, {1, 1, 1, 1}, true, 0, {});
    ASSERT_EQ(lines_of(out).size(), 1u);
    EXPECT_EQ(lines_of(out)[0]->a, lines_of(out)[0]->b) << "a dot of the stroke's width";
    EXPECT_EQ(lines_of(out)[0]->width, 6);
    EXPECT_FALSE(lines_of(out)[0]->snap);

    layer_clear(out);
    std::vector<Vec2> tri{{0, 0}, {10, 0}, {10, 10}};
    lines_stroke(out, tri, true, {}, 0, 1, {1, 1, 1, 1}, false, 0, {});
    // Two sides plus the closing one from {10, 10} back to {0, 0}.
    EXPECT_EQ(lines_of(out).size(), 3u);

    // A dash running round a corner fills the joint with a dot.
    layer_clear(out);
    std::vector<Vec2> corner{{0, 0}, {4, 0}, {4, 4}};
    // The 6 long dash spends 4 on the first leg and 2 past the corner; the gap of 2 then takes the
    // rest of the 8 long path. The joint dot is a segment whose ends are both {4, 0}.
    lines_stroke(out, corner, false, std::vector<float>{6, 2}, 0, 2, {1, 1, 1, 1}, false, 0, {});
    int dots = 0;
    for (const Draw_Line* l : lines_of(out)) dots += l->a == l->b && l->a == Vec2{4, 0};
    EXPECT_EQ(dots, 1);
}

// Every build runs a full frame on the same Ui, so a second build can be compared with the first.
// Build before painting: paint needs both the node and its laid-out position.
struct Lines_Fixture {
    Ui ui;
    Tree& t = ui.tree;
    Node n{};
    void build(std::span<const Polyline> runs, const Lines_Opts& o) {
        build_begin(ui);
        n = lines(ui, runs, o);
        build_finish(ui);
        layout(ui, {400, 400});
    }
    Layer paint() {
        Layer out(t.allocator);
        paint_lines(t, n, *node_get(t, n), out);
        return out;
    }
};

TEST(Lines, TheNodeKeepsItsRunsAndSizesItselfToThem) {
    Lines_Fixture f;
    std::vector<Vec2> a{{0, 0}, {100, 40}}, b{{5, 5}, {6, 6}, {7, 5}};
    std::vector<Polyline> runs{{a}, {}, {b, true}};
    f.build(runs, {.thickness = 4});
    const Lines_Kept& k = *view_maps(f.t).lines.find(f.n);
    // A kept run is a start index, a point count and whether it is closed. The points lie in one
    // sequence, so b's three start at 2, right after a's two.
    EXPECT_EQ(std::vector<Lines_Run>(k.runs.begin(), k.runs.end()),
              (std::vector<Lines_Run>{{0, 2, false}, {2, 3, true}}))
        << "the empty run takes no place";
    const Custom_Kind* ck = node_get(f.t, f.n)->custom();
    ASSERT_NE(ck, nullptr);
    // The furthest point, {100, 40}, plus half the thickness of 4.
    EXPECT_EQ(ck->size, (Vec2{102, 42}));
    EXPECT_EQ(ck->overhang, 4);
    EXPECT_EQ(node_get(f.t, f.n)->access.role, Role::None);

    // The layers are emitted between two equal builds, so a paint flag left by earlier ones can't
    // be taken for a change.
    f.build(runs, {.thickness = 4});
    emit_dirty_layers(f.t);
    f.build(runs, {.thickness = 4});
    EXPECT_FALSE(node_get(f.t, f.n)->has(Node_Flag::Dirty_Paint)) << "unchanged";
    // Editing b is enough because runs refers to its points. The node notices by comparing with
    // its own kept copy.
    b[1].y = 7;
    f.build(runs, {.thickness = 4});
    EXPECT_TRUE(node_get(f.t, f.n)->has(Node_Flag::Dirty_Paint));

    // A given width replaces the measured 102 while the height stays measured. The label turns a
    // node without a role into a named image.
    f.build(runs, {.thickness = 4, .width = 300, .label = "Route"});
    EXPECT_EQ(node_get(f.t, f.n)->custom()->size, (Vec2{300, 42}));
    EXPECT_EQ(node_get(f.t, f.n)->access.role, Role::Image);
    EXPECT_EQ(node_get(f.t, f.n)->access.name, "Route");
}

TEST(Lines, OutlinesAreHalosOrGapsAndFadeWithTheirSubtree) {
    Lines_Fixture f;
    std::vector<Vec2> a{{0, 0}, {12, 0}};
    std::vector<Polyline> runs{{a}};
    Color red{1, 0, 0, 1}, blue{0, 0, 1, 1};

    // Alpha alone decides: the blue channel is 1 here and still nothing is drawn.
    f.build(runs, {.thickness = 2, .color = red, .outline = {0, 0, 1, 0}});
    Layer out = f.paint();
    ASSERT_EQ(lines_of(out).size(), 1u) << "an outline of alpha 0 draws no halo";

    f.build(runs, {.thickness = 2, .color = red, .outline = blue});
    out = f.paint();
    ASSERT_EQ(lines_of(out).size(), 2u);
    EXPECT_EQ(lines_of(out)[0]->width, 4) << "a halo of one pixel each side, under the stroke";
    EXPECT_EQ(lines_of(out)[0]->color, blue);
    EXPECT_EQ(lines_of(out)[1]->color, red);

    std::vector<float> dash{4, 2};
    // Dashes turn the outline from a halo into a gap colour. Over 12 pixels {4, 2} leaves gaps at
    // 4 to 6 and 10 to 12, drawn at the stroke's own width instead of the halo's 4.
    f.build(runs, {.thickness = 2, .color = red, .dashes = dash, .outline = blue});
    out = f.paint();
    std::vector<std::pair<float, float>> gaps, on;
    // Painted points are absolute, so the node's left edge is taken off before comparing.
    float x0 = node_get(f.t, f.n)->abs.x;
    for (const Draw_Line* l : lines_of(out)) (l->color == blue ? gaps : on).push_back({l->a.x - x0, l->b.x - x0});
    EXPECT_EQ(gaps, (std::vector<std::pair<float, float>>{{4, 6}, {10, 12}})) << "the outline fills only the gaps";
    EXPECT_EQ(on, (std::vector<std::pair<float, float>>{{0, 4}, {6, 10}}));
    for (const Draw_Line* l : lines_of(out)) EXPECT_EQ(l->width, 2);

    f.build(runs, {.thickness = 2, .outline = blue});
    // Opacity is state on the tree, so it is set just for this paint and put back before an
    // assertion can leave the test.
    f.t.paint_opacity = 0.5f;
    out = f.paint();
    f.t.paint_opacity = 1;
    ASSERT_EQ(lines_of(out).size(), 2u);
    EXPECT_EQ(lines_of(out)[0]->color[3], 0.5f);
    Color ink = f.t.theme.color.on_surface;
    EXPECT_EQ(lines_of(out)[1]->color, (Color{ink[0], ink[1], ink[2], ink[3] * 0.5f})) << "no colour: on_surface";
}

struct Spark_Fixture {
    Ui ui;
    Tree& t = ui.tree;
    Node n{};
    bool disabled = false;
    void build(std::span<const float> v, const Sparkline_Opts& o) {
        build_begin(ui);
        Node box = container(ui, {});
        // The flag goes on the container, not on the sparkline, so any dimming has to come from
        // the parent. Set disabled before calling build.
        node_get(t, box)->put(Node_Flag::Disabled, disabled);
        n = sparkline(ui, v, o);
        end(ui);
        build_finish(ui);
        layout(ui, {400, 400});
    }
    Layer paint() {
        Layer out(t.allocator);
        paint_sparkline(t, n, *node_get(t, n), out);
        return out;
    }
};

TEST(Sparkline, DescriptionsAndRoles) {
    struct Case {
        std::vector<float> values;
        std::string want;
    };
    // "Now" is the last value, not the largest: {-2, 3, 1} ends on 1.
    const Case cases[] = {
        {{}, "no data"},
        {{5}, "1 values, 5 to 5, now 5"},
        {{0, 0.5f, 1}, "3 values, 0.0 to 1.0, now 1.0"},
        {{-2, 3, 1}, "3 values, -2 to 3, now 1"},
    };
    for (const Case& c : cases) {
        Spark_Fixture f;
        f.build(c.values, {.label = "CPU"});
        EXPECT_EQ(std::string_view(node_get(f.t, f.n)->access.describe), c.want);
        EXPECT_EQ(node_get(f.t, f.n)->access.role, Role::Image);
    }
    Spark_Fixture f;
    std::vector<float> v{1, 2};
    // Without a label there is neither role nor description, even though there are values to
    // describe.
    f.build(v, {});
    EXPECT_EQ(node_get(f.t, f.n)->access.role, Role::None);
    EXPECT_TRUE(node_get(f.t, f.n)->access.describe.empty());
    EXPECT_EQ(node_get(f.t, f.n)->custom()->size, (Vec2{56, 32}));
    f.build({}, {});
    EXPECT_TRUE(f.paint().cmds.empty());
}

TEST(Sparkline, SlotsRangesDotsAndFills) {
    // One value in a span of 10: a 3 × 3 dot in the last slot.
    Spark_Fixture f;
    std::vector<float> one{5};
    // The 1.5 wide stroke takes 0.75 off each side, leaving 100 by 20 to draw in. A lone value
    // sits in the last slot, 100 along, and adding 1.5 to the dot's corner gives its centre.
    f.build(one, {.width = 101.5f, .height = 21.5f, .span = 10});
    Layer out = f.paint();
    ASSERT_EQ(out.cmds.size(), 1u);
    const Rect& abs = node_get(f.t, f.n)->abs;
    const Draw_Rect& dot = std::get<Draw_Rect>(out.cmds[0]);
    EXPECT_FLOAT_EQ(dot.rect.x + 1.5f, abs.x + 0.75f + 100);
    EXPECT_FLOAT_EQ(dot.rect.y + 1.5f, abs.y + 0.75f) << "5 of 0…5: the top";
    EXPECT_EQ(dot.rect.w, 3);

    // 120 values with a span of 90: the last 90 drawn; the description counts all.
    std::vector<float> many;
    // The first 30 values are the ones a span of 90 drops, so 1,000 can reach the description only
    // if it reads all 120. The last is 119 % 10 = 9, and 90 points make 89 segments.
    for (int i = 0; i < 120; ++i) many.push_back(i < 30 ? 1000 : float(i % 10));
    f.build(many, {.span = 90, .label = "Net"});
    out = f.paint();
    EXPECT_EQ(lines_of(out).size(), 89u);
    EXPECT_EQ(node_get(f.t, f.n)->access.describe, "120 values, 0 to 1,000, now 9");
    EXPECT_FLOAT_EQ(lines_of(out)[0]->a.x, abs.x + 0.75f) << "a full span starts at the left";

    // Values below zero: the fill runs to the zero line from above and below; a disabled
    // parent dims line and fill.
    Spark_Fixture g;
    g.disabled = true;
    std::vector<float> mixed{-2, 3};
    g.build(mixed, {.width = 51.5f, .height = 51.5f, .color = {1, 0, 0, 1}, .fill = true});
    out = g.paint();
    // The range −2 to 3 covers 5 units over 50 pixels, so zero lies 3/5 of the way down: 30 below
    // the inset top.
    float zero = node_get(g.t, g.n)->abs.y + 0.75f + 50 * 3.0f / 5;
    float a = g.t.theme.state.disabled_alpha;
    bool above = false, below = false;
    for (const Draw_Cmd& c : out.cmds)
        if (const Draw_Rect* r = std::get_if<Draw_Rect>(&c)) {
            EXPECT_FLOAT_EQ(r->color[3], 0.2f * a);
            // Each fill rectangle has its top or its bottom on the zero line, depending on the
            // sign of the values it covers.
            EXPECT_TRUE(std::abs(r->rect.y - zero) < 1e-3f || std::abs(r->rect.y + r->rect.h - zero) < 1e-3f);
            // Half a pixel of slack keeps rounding at the zero line from counting as fill on the
            // other side.
            above |= r->rect.y < zero - 0.5f;
            below |= r->rect.y + r->rect.h > zero + 0.5f;
        }
    EXPECT_TRUE(above && below);
    ASSERT_EQ(lines_of(out).size(), 1u);
    EXPECT_FLOAT_EQ(lines_of(out)[0]->color[3], a);
    EXPECT_EQ(lines_of(out)[0]->width, 1.5f);

    // A value outside a given range is drawn at its edge.
    Spark_Fixture h;
    std::vector<float> out_of{50, -50};
    // Both sides leave 10 to draw in. 50 is held to 10 and lands at the top; −50 is held to 0 and
    // lands 10 lower.
    h.build(out_of, {.width = 11.5f, .height = 11.5f, .y_min = 0, .y_max = 10});
    out = h.paint();
    const Rect& hr = node_get(h.t, h.n)->abs;
    ASSERT_EQ(lines_of(out).size(), 1u);
    EXPECT_FLOAT_EQ(lines_of(out)[0]->a.y, hr.y + 0.75f);
    EXPECT_FLOAT_EQ(lines_of(out)[0]->b.y, hr.y + 0.75f + 10);
}

}  // namespace
