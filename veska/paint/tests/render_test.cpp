// The render step: paint commands to renderer commands in device pixels, and a laid-out
// tree drawn by the real renderer on the software driver.
#include <gtest/gtest.h>

#include <cmath>

#include "gpu/renderer.hpp"
#include "veska/paint/render.hpp"
#include "veska/testing/layout_helpers.hpp"
#include "veska/widgets/widgets.hpp"

using namespace vt;

namespace {

// Runs a command list through a fresh tree that has no text engine set, so it suits the kinds that
// need none. Scale and offset default to values that leave coordinates unmoved apart from
// snapping.
std::vector<gpu::Cmd> draw(std::vector<Draw_Cmd> cmds, float scale = 1, Vec2 offset = {}) {
    Tree t;
    std::vector<gpu::Cmd> out;
    render_draw(t, cmds, nullptr, out, offset, scale);
    return out;
}

}  // namespace

TEST(Render, EdgesSnapSoTouchingRectanglesStayTouching) {
    struct Case {
        Rect r;
        float scale;
        gpu::Vec4 want;
    };
    // Each edge is scaled and rounded on its own, and the size is the difference between the
    // rounded edges. At 1.5, x from 1 to 2 becomes 1.5 to 3, rounded to 2 and 3, a width of 1; x
    // from 2 to 3 becomes 3 to 4.5, rounded to 3 and 5, a width of 2. Rounding the width itself
    // could open a gap or an overlap between neighbours.
    const Case cases[] = {
        {{0.25f, 0, 10, 5}, 1, {0, 0, 10, 5}},
        {{1, 1, 1, 1}, 1.5f, {2, 2, 1, 1}},         // round(1.5) = 2, round(3) = 3
        {{2, 0, 1, 1}, 1.5f, {3, 0, 2, 2}},         // touches the one before
        {{0.5f, 0.5f, 2, 2}, 1.5f, {1, 1, 3, 3}},
        {{1, 2, 3, 4}, 0, {1, 2, 3, 4}},            // a scale of 0 acts as 1
        {{1, 2, 3, 4}, -2, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        auto out = draw({Draw_Rect{.rect = c.r, .color = {1, 0, 0, 1}, .radius = 2, .border_w = 1}}, c.scale);
        ASSERT_EQ(out.size(), 1u);
        const auto& q = std::get<gpu::Quad>(out[0]);
        EXPECT_EQ(q.rect, c.want) << c.r.x << " at " << c.scale;
        // The same fallback the renderer applies to a scale that isn't positive. Radius and border
        // width are scaled but not rounded, so a border of 1 at 1.5 stays 1.5.
        float s = c.scale > 0 ? c.scale : 1;
        EXPECT_EQ(q.radius, 2 * s);
        EXPECT_EQ(q.border_w, s);
    }
}

TEST(Render, OffsetMovesEveryCommand) {
    // The offset is subtracted before scaling: (10 − 5) × 2 = 10 for the box, and (0 − 5) × 2 =
    // −10 for the line, which is kept although it lies above the top edge.
    auto out = draw({Draw_Rect{.rect = {10, 10, 5, 5}}, Draw_Line{.a = {10, 0}, .b = {20, 0}, .width = 1}}, 2, {5, 5});
    EXPECT_EQ(std::get<gpu::Quad>(out[0]).rect, (gpu::Vec4{10, 10, 10, 10}));
    EXPECT_EQ(std::get<gpu::Line>(out[1]).a, (gpu::Vec2{10, -10}));
}

TEST(Render, ShadowsBackdropsAndLines) {
    // A hole with a height but no width encloses nothing, so it must come out as all zeros rather
    // than as a degenerate rectangle.
    auto out = draw({Draw_Shadow{.rect = {0, 0, 10, 10}, .blur = 4, .hole = {0, 0, 0, 5}}}, 2);
    EXPECT_EQ(std::get<gpu::Shadow>(out[0]).hole, gpu::Vec4{});
    EXPECT_EQ(std::get<gpu::Shadow>(out[0]).blur, 8);

    Material m;
    m.blur = 10;
    m.edge = {1, 1, 1, 0.5f};
    m.highlight = {1, 1, 1, 0.4f};
    // The expectations fit edge and highlight alphas multiplied by 1 − fade, with fade held at 0
    // or above. At 1 nothing of them is left and just the backdrop is emitted; at −1 they keep
    // their full alpha; at 0.5 the edge's 0.5 becomes 0.25.
    EXPECT_EQ(draw({Draw_Backdrop{.rect = {0, 0, 10, 10}, .material = m, .fade = 1}}).size(), 1u);
    out = draw({Draw_Backdrop{.rect = {0, 0, 10, 10}, .material = m, .fade = -1}}, 1.25f);
    ASSERT_EQ(out.size(), 3u);
    // Blur is scaled without rounding, 10 × 1.25 = 12.5, while the hairline below lands on whole
    // device pixels.
    EXPECT_EQ(std::get<gpu::Backdrop>(out[0]).blur, 12.5f);
    EXPECT_EQ(std::get<gpu::Quad>(out[1]).border[3], 0.5f);
    EXPECT_EQ(std::get<gpu::Quad>(out[1]).border_w, 1);  // hairline at 1.25
    EXPECT_EQ(std::get<gpu::Highlight>(out[2]).color[3], 0.4f);
    out = draw({Draw_Backdrop{.rect = {0, 0, 10, 10}, .material = m, .fade = 0.5f}}, 2);
    EXPECT_EQ(std::get<gpu::Quad>(out[1]).border[3], 0.25f);
    EXPECT_EQ(std::get<gpu::Highlight>(out[2]).width, 2);  // hairline at 2

    // A snapped line one pixel wide needs its centre on a half pixel, or it would smear over two
    // rows. So 3.2 moves to 3.5 and the stroke spans 3 to 4. The second line is widened from 0.2
    // to 1 and its x goes from 5.3 to 5.5 by the same rule.
    out = draw({Draw_Line{.a = {0, 3.2f}, .b = {10, 3.2f}, .width = 1, .snap = true},
                Draw_Line{.a = {5.3f, 0}, .b = {5.3f, 9}, .width = 0.2f, .snap = true}});
    EXPECT_EQ(std::get<gpu::Line>(out[0]).a[1], 3.5f);  // covers the whole row 3
    EXPECT_EQ(std::get<gpu::Line>(out[1]).width, 1);
    EXPECT_EQ(std::get<gpu::Line>(out[1]).b[0], 5.5f);
}

TEST(Render, ClipAndGlowStacks) {
    // The list opens with pops that have no push. The clip pop passes straight through, while the
    // glow pop must neither emit anything nor upset an empty stack. Glow and layer commands leave
    // no output, so seven commands become three.
    auto out = draw({Draw_Clip_Pop{}, Draw_Glow_Pop{}, Draw_Clip_Push{{1, 1, 4, 4}}, Draw_Glow_Push{{{1, 1, 1, 1}, 2, 1}},
                     Draw_Layer{}, Draw_Glow_Pop{}, Draw_Clip_Pop{}});
    ASSERT_EQ(out.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<gpu::Clip_Pop>(out[0]));
    EXPECT_EQ(std::get<gpu::Clip_Push>(out[1]).rect, (gpu::Vec4{1, 1, 4, 4}));
    EXPECT_TRUE(std::holds_alternative<gpu::Clip_Pop>(out[2]));
}

TEST(Render, CanvasFits) {
    struct Case {
        Image_Fit fit;
        Rect dest, source;
        gpu::Vec4 rect, uv;
    };
    // A 200 × 100 canvas.
    const Case cases[] = {
        {Image_Fit::Stretch, {0, 0, 100, 100}, {}, {0, 0, 100, 100}, {0, 0, 1, 1}},
        {Image_Fit::Contain, {0, 0, 100, 100}, {}, {0, 25, 100, 50}, {0, 0, 1, 1}},
        {Image_Fit::Contain, {0, 0, 400, 100}, {}, {100, 0, 200, 100}, {0, 0, 1, 1}},
        {Image_Fit::Cover, {0, 0, 100, 100}, {}, {0, 0, 100, 100}, {0.25f, 0, 0.75f, 1}},
        {Image_Fit::Cover, {0, 0, 400, 100}, {}, {0, 0, 400, 100}, {0, 0.25f, 1, 0.75f}},
        {Image_Fit::Stretch, {0, 0, 10, 10}, {-50, 50, 100, 100}, {0, 0, 10, 10}, {0, 0.5f, 0.25f, 1}},  // clamped
    };
    // Contain takes the smaller of the two scales and centres the result: in 100 × 100 that is
    // 0.5, giving 100 × 50 at y 25. Cover takes the larger, 1, and crops through uv instead,
    // showing the middle 100 of 200 columns, u 0.25 to 0.75. An empty source means the whole
    // canvas. A source from −50 to 50 is cut to 0 to 50, so u ends at 50 / 200 = 0.25.
    for (const Case& c : cases) {
        auto out = draw({Draw_Canvas{.rect = c.dest, .page = 7, .size = {200, 100}, .fit = c.fit, .source = c.source}});
        ASSERT_EQ(out.size(), 1u);
        const auto& im = std::get<gpu::Image>(out[0]);
        EXPECT_EQ(im.rect, c.rect);
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(im.uv[i], c.uv[i]);
        EXPECT_EQ(im.page, gpu::Page{7});
    }
    // Nothing for a source wholly outside, no page, a clear tint or no size.
    EXPECT_TRUE(draw({Draw_Canvas{.rect = {0, 0, 9, 9}, .page = 7, .size = {200, 100}, .source = {300, 0, 5, 5}}})
                    .empty());
    EXPECT_TRUE(draw({Draw_Canvas{.rect = {0, 0, 9, 9}, .page = 0, .size = {200, 100}}}).empty());
    EXPECT_TRUE(draw({Draw_Canvas{.rect = {0, 0, 9, 9}, .page = 7, .size = {200, 100}, .color = {1, 1, 1, 0}}}).empty());
    EXPECT_TRUE(draw({Draw_Canvas{.rect = {0, 0, 9, 9}, .page = 7, .size = {0, 100}}}).empty());
}

namespace {

// Stands in for a Text_Engine behind a cast pointer. This works as long as the pointer is only
// passed along: the functions in fake_ops cast it back before touching a field.
struct Fake_Engine {
    bool ready = true;
    int begins = 0, ends = 0;
    std::vector<std::size_t> drawn;
};
Fake_Engine* fake(Text_Engine* e) { return reinterpret_cast<Fake_Engine*>(e); }
const Text_Engine_Ops fake_ops{
    .ready = [](const Text_Engine* e) { return reinterpret_cast<const Fake_Engine*>(e)->ready; },
    .draw = [](Text_Engine* e, Render_State& st, const Draw_Cmd& c) {
        // The index is recorded first, then std::get throws if the command isn't a Draw_Text, so
        // another kind routed here would fail the test.
        fake(e)->drawn.push_back(c.index());
        st.out->push_back(gpu::Glyph{.rect = {std::get<Draw_Text>(c).pos.x * st.scale, 0, 1, 1}});
    },
    .frame_begin = [](Text_Engine* e, Render_State&) { fake(e)->begins++; },
    .frame_end = [](Text_Engine* e, Render_State&) { fake(e)->ends++; },
};

}  // namespace

TEST(Render, EngineKindsGoThroughTheEngineOnlyWhenItIsReady) {
    Tree t;
    Fake_Engine e;
    t.text = reinterpret_cast<Text_Engine*>(&e);
    t.text_ops = &fake_ops;
    std::vector<gpu::Cmd> out;
    render_draw(t, {}, nullptr, out, {}, 1);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(e.begins, 1);  // page work still runs for an empty list
    EXPECT_EQ(e.ends, 1);

    std::vector<Draw_Cmd> cmds{Draw_Rect{.rect = {0, 0, 1, 1}}, Draw_Text{.pos = {3, 0}, .str = "x"}};
    render_draw(t, cmds, nullptr, out, {1, 0}, 2);
    ASSERT_EQ(out.size(), 2u);
    // (3 − 1) × 2 = 4. The fake only multiplies by the scale, so the offset must already be
    // applied to the command it receives.
    EXPECT_EQ(std::get<gpu::Glyph>(out[1]).rect[0], 4);  // moved by −offset before the engine sees it
    e.ready = false;
    // The two commands from the previous call are still in the vector and would spoil the count
    // below.
    out.clear();
    render_draw(t, cmds, nullptr, out, {}, 1);
    EXPECT_EQ(out.size(), 1u);  // the box still draws
    // Still 2 after three calls: an engine that isn't ready gets no frame_begin, and its text is
    // dropped.
    EXPECT_EQ(e.begins, 2);
}

namespace {

// Reads one RGBA pixel from tightly packed rows. `w` is the row width in pixels, and x and y must
// lie inside the image since nothing checks them.
std::array<int, 4> probe(const std::vector<std::uint8_t>& px, std::uint32_t w, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

}  // namespace

// A small laid-out tree, emitted, flattened and drawn by the renderer on lavapipe.
TEST(Render, LaidOutTreeReachesTheScreen) {
    Layout_Fixture f;
    Node r = f.row(f.t.root, {.padding = {4, 4, 4, 4}, .gap = 2});
    Node red = f.fixed(r, 10, 10);
    Node green = f.fixed(r, 10, 10);
    Node blue = f.fixed(r, 10, 10);
    f.d(red).style.bg = {1, 0, 0, 1};
    f.d(green).style.bg = {0, 1, 0, 1};
    f.d(blue).style.bg = {0, 0, 1, 1};
    set_layer(f.t, blue, true);  // drawn through its own layer
    f.d(blue).style.opacity = 0.5f;
    f.run({40, 20});
    // The order matters: layout fixes the boxes, emitting fills the dirty layers from them, and
    // flattening joins the layers into the one list that render_draw takes.
    emit_dirty_layers(f.t);
    std::vector<Draw_Cmd> frame;
    flatten_frame(f.t, frame);
    std::vector<gpu::Cmd> cmds;
    render_draw(f.t, frame, nullptr, cmds, {}, 2);
    // One command for each coloured box; blue's separate layer adds none of its own.
    ASSERT_EQ(cmds.size(), 3u);

    auto owner = std::make_unique<gpu::Renderer>();
    gpu::Renderer& g = *owner;
    auto ok = gpu::init(g, {});
    ASSERT_TRUE(ok) << ok.error();
    // The layout size times the scale, 40 × 20 at 2, so the probes below can use device pixels
    // directly.
    auto target = gpu::target_add_offscreen(g, {80, 40}, false);
    ASSERT_TRUE(target) << g.last_error;
    ASSERT_EQ(gpu::render(g, *target, cmds, {0, 0, 0, 1}, {}), gpu::Render_Result::OK) << g.last_error;
    auto px = gpu::target_read(g, *target);
    ASSERT_TRUE(px) << px.error();
    // Device pixels at scale 2: red at 8..28, green at 32..52, blue at 56..76.
    EXPECT_EQ(probe(*px, 80, 18, 18), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(probe(*px, 80, 42, 18), (std::array<int, 4>{0, 255, 0, 255}));
    auto b = probe(*px, 80, 66, 18);
    EXPECT_EQ(b[0], 0);
    // Blending happens in linear light: 0.5 encodes to about 0.735 in sRGB, and 0.735 × 255 is
    // about 188. Blending the encoded values would give about 128.
    EXPECT_NEAR(b[2], 188, 3);  // half-alpha blue over black, encoded as sRGB
    EXPECT_EQ(probe(*px, 80, 30, 18), (std::array<int, 4>{0, 0, 0, 255}));  // the gap
    EXPECT_EQ(probe(*px, 80, 18, 4), (std::array<int, 4>{0, 0, 0, 255}));   // the padding
    gpu::destroy(g);
}

// A button's badge drawn with its tree: a dot of its own colour on its icon's top-right
// corner, not on the button's.
TEST(Render, AButtonsBadgeShowsOnTheCornerOfItsPicture) {
    Layout_Fixture f;
    Node r = f.row(f.t.root, {.padding = {8, 8, 8, 8}});
    // Padding runs top, right, bottom, left: 4 + 16 + 24 = 44 wide and 12 + 16 + 4 = 32 high. The
    // uneven sides keep the icon's top-right corner, (28, 20), well away from the button's, (52,
    // 8).
    Node button = f.row(r, {.padding = {12, 24, 4, 4}});  // 44 × 32 at (8, 8)
    Node icon = f.fixed(button, 16, 16);                  // at (12, 20)
    f.d(icon).key = button_key_icon;
    f.d(icon).style.bg = {0, 1, 0, 1};
    const Button_Badge dot{.dot = true, .color = {1, 0, 0, 1}};
    f.t.button_badges[button] = {dot, dot};
    f.run({60, 48});
    // The probe positions are worked out from this rectangle, so a layout change stops the test
    // here instead of failing on a puzzling colour.
    ASSERT_EQ(f.d(icon).abs, (Rect{12, 20, 16, 16}));
    emit_dirty_layers(f.t);
    std::vector<Draw_Cmd> frame;
    flatten_frame(f.t, frame);
    std::vector<gpu::Cmd> cmds;
    render_draw(f.t, frame, nullptr, cmds, {}, 2);

    auto owner = std::make_unique<gpu::Renderer>();
    gpu::Renderer& g = *owner;
    auto ok = gpu::init(g, {});
    ASSERT_TRUE(ok) << ok.error();
    auto target = gpu::target_add_offscreen(g, {120, 96}, false);
    ASSERT_TRUE(target) << g.last_error;
    ASSERT_EQ(gpu::render(g, *target, cmds, {0, 0, 0, 1}, {}), gpu::Render_Result::OK) << g.last_error;
    auto px = gpu::target_read(g, *target);
    ASSERT_TRUE(px) << px.error();
    const float d = button_look(f.t.theme).badge_dot;
    // The dot's size comes from the theme. At 4 or more it covers at least 8 device pixels, enough
    // for a single probe at its middle to be clear of the soft rim.
    ASSERT_GE(d, 4);
    // The icon's corner (12 + 16, 20) at scale 2.
    EXPECT_EQ(probe(*px, 120, 56, 40), (std::array<int, 4>{255, 0, 0, 255})) << "on the icon's corner";
    EXPECT_EQ(probe(*px, 120, 40, 56), (std::array<int, 4>{0, 255, 0, 255})) << "the icon itself";
    // The middle of a dot tucked inside the button's own corner. With a dot of 8 that is (2 × 48,
    // 2 × 12) = (96, 24).
    auto own = probe(*px, 120, std::uint32_t(2 * (52 - d / 2)), std::uint32_t(2 * (8 + d / 2)));
    EXPECT_EQ(own, (std::array<int, 4>{0, 0, 0, 255})) << "nothing on the button's own corner";
    gpu::destroy(g);
}
