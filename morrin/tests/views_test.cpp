// Drawing view records into the draw list: the looks of pressed and hovered controls,
// sliders, progress chips, scroll offsets, spinners, and where layers are queued.
#include <gtest/gtest.h>

#include "morrin/layout.hpp"
#include "morrin/testing/cpu_text.hpp"
#include "morrin/view.hpp"

using namespace morrin;
using testing_text::Cpu_Text;

namespace {

// The quads of the draw list as their boxes and colours.
struct Quad {
    Rect box;
    Color color;
    float radius;
};
std::vector<Quad> quads(const Batch& b) {
    std::vector<Quad> out;
    for (std::size_t i = 0; i + 3 < b.vertices.size(); i += 4) {
        const Vertex& v = b.vertices[i];
        const Vertex& w = b.vertices[i + 2];
        out.push_back({{v.pos[0], v.pos[1], w.pos[0] - v.pos[0], w.pos[1] - v.pos[1]}, v.color, v.radius});
    }
    return out;
}

void expect_color(Color got, Color want, const char* what) {
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1e-3) << what << " component " << i;
}

TEST(Morrin_Views, ButtonLooks) {
    Cpu_Text c;
    render_view(c.r, View{View_Button{.color = {0.9f, 0.9f, 0.9f, 1}, .pressed = true}}, {0, 0, 100, 40});
    expect_color(quads(c.t.batch).at(0).color, {0.765f, 0.765f, 0.765f, 1}, "pressed light");
    c.clear();
    render_view(c.r, View{View_Button{.color = {0.1f, 0.1f, 0.1f, 1}, .hover = true}}, {0, 0, 100, 40});
    expect_color(quads(c.t.batch).at(0).color, {0.172f, 0.172f, 0.172f, 1}, "hovered dark");
    c.clear();
    render_view(
        c.r,
        View{View_Button{.color = {0.5f, 0.5f, 0.5f, 1}, .color_focus = {0, 0, 1, 1}, .radius = 1, .focused = true}},
        {0, 0, 100, 40});
    auto q = quads(c.t.batch);
    ASSERT_GE(q.size(), 3u);
    expect_color(q[1].color, {0, 0, 1, 1}, "ring");
    EXPECT_EQ(q[2].radius, 0) << "the inner fill of radius 1 - 2";
    EXPECT_EQ(q[2].box.x, 2);
    EXPECT_EQ(q[2].box.w, 96);
}

TEST(Morrin_Views, SliderProgressAndSpinner) {
    Cpu_Text c;
    render_view(c.r, View{View_Slider{.value = 5, .min_value = 3, .max_value = 3, .thumb_r = 8}}, {0, 0, 200, 20});
    auto q = quads(c.t.batch);
    ASSERT_EQ(q.size(), 3u) << "track and two thumb discs, no fill";
    EXPECT_EQ(q[1].box.x + q[1].box.w / 2, 8) << "the thumb at the track's left end";
    c.clear();
    View_Progress chip{.color_fill = {1, 0, 0, 1}, .width = 100, .height = 4, .chip = 0.3f, .chip_pos = 0.9f};
    render_view(c.r, View{chip}, {0, 0, 100, 4});
    q = quads(c.t.batch);
    ASSERT_EQ(q.size(), 2u);
    EXPECT_NEAR(q[1].box.x, 90, 1e-3);
    EXPECT_NEAR(q[1].box.w, 10, 1e-3);
    c.clear();
    chip.chip_pos = 1.2f;
    render_view(c.r, View{chip}, {0, 0, 100, 4});
    EXPECT_EQ(quads(c.t.batch).size(), 1u) << "only the background";
    c.clear();
    render_view(c.r, View{View_Spinner{.size = 20, .color = {1, 1, 1, 1}}}, {0, 0, 20, 20});
    q = quads(c.t.batch);
    ASSERT_EQ(q.size(), 8u);
    EXPECT_NEAR(q[0].color[3], 1, 1e-5);
    EXPECT_NEAR(q[7].color[3], 1.0f / 64, 1e-5);
}

TEST(Morrin_Views, ScrollOffsetIsClampedAndSnapped) {
    Cpu_Text c;
    auto content = view_ref(View{View_Rect{.size = {0, 1000}, .color = {1, 1, 1, 1}}});
    render_view(c.r, View{View_Scroll{.id = 4, .size = {100, 200}, .content = content, .offset_y = 5000}},
                {0, 0, 100, 200});
    EXPECT_EQ(c.store.states[4].scroll_y, 800);
    EXPECT_EQ(c.store.states[4].content_h, 1000);
    auto q = quads(c.t.batch);
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[0].box.y, -800);
    EXPECT_EQ(q[0].box.w, 90) << "room for the bar";
    EXPECT_FLOAT_EQ(q[2].box.y + q[2].box.h, 198) << "the thumb at the bottom of the track";
    Cpu_Text hi(1.5f);
    render_view(hi.r, View{View_Scroll{.id = 4, .size = {100, 200}, .content = content, .offset_y = 10.5f}},
                {0, 0, 100, 200});
    EXPECT_FLOAT_EQ(hi.store.states[4].scroll_y, 10.0f);
}

TEST(Morrin_Views, LayersArePlacedAboveTheTree) {
    Cpu_Text c(1, {800, 600});
    auto box = [](float w, float h) { return view_ref(View{View_Rect{.size = {w, h}}}); };
    render_view(c.r, View{View_Overlay{.anchor = {10, 550, 50, 20}, .offset = {0, 4}, .child = box(80, 100)}},
                {0, 0, 800, 600});
    ASSERT_EQ(c.t.overlays.size(), 1u);
    EXPECT_EQ(c.t.overlays[0].origin[1], 446) << "flipped above the anchor";
    EXPECT_EQ(c.t.overlays[0].shadow_radius, 8);
    c.clear();
    render_view(c.r, View{View_Overlay{.anchor = {10, 80, 50, 20}, .child = box(80, 560)}}, {0, 0, 800, 600});
    EXPECT_EQ(c.t.overlays[0].origin[1], 40) << "no room above: moved up";
    c.clear();
    render_view(c.r, View{View_Overlay{.anchor = {-20, 10, 0, 0}, .child = box(10, 10), .pin = true}},
                {0, 0, 800, 600});
    EXPECT_EQ(c.t.overlays[0].origin, (std::array<float, 2>{-20, 10}));
    c.clear();
    render_view(c.r, View{View_Toast{.visible = true, .child = box(200, 50)}}, {0, 0, 800, 600});
    EXPECT_EQ(c.t.overlays[0].origin, (std::array<float, 2>{584, 534}));
    // A dialog drops layers queued before it; its panel is capped by the window.
    Cpu_Text wide(1, {1280, 800});
    View_Stack tree{.children = {View{View_Toast{.visible = true, .child = box(10, 10)}},
                                 View{View_Dialog{.open = true, .child = box(2000, 100)}}}};
    render_view(wide.r, View{tree}, {0, 0, 1280, 800});
    ASSERT_EQ(wide.t.overlays.size(), 2u) << "scrim and panel only";
    EXPECT_EQ(wide.t.overlays[1].size[0], 1264);
    EXPECT_EQ(wide.store.modal_rect.w, 1264);
}

TEST(Morrin_Views, TooltipsKeepInsideTheWindow) {
    Cpu_Text c(1, {400, 300});
    View_Tooltip tip{.child = view_ref(View{View_Rect{.size = {40, 20}}}),
                     .text = "a\n",
                     .show = true,
                     .padding = {6, 4},
                     .font_size = 13};
    render_view(c.r, View{tip}, {396, 270, 4, 20});
    ASSERT_EQ(c.t.overlays.size(), 1u);
    const Overlay_Entry& e = c.t.overlays[0];
    float lh = line_height(c.r, 0, 13);
    EXPECT_FLOAT_EQ(e.size[1], 2 * lh + 8) << "a final line feed keeps an empty line";
    EXPECT_FLOAT_EQ(e.origin[1], 270 - e.size[1] - 4) << "above the control";
    EXPECT_FLOAT_EQ(e.origin[0] + e.size[0], 400) << "ends at the window's edge";
    c.clear();
    tip.show = false;
    render_view(c.r, View{tip}, {10, 10, 20, 20});
    EXPECT_TRUE(c.t.overlays.empty());
}

TEST(Morrin_Views, SelectionsOfWrappedTextFallOnTheirLine) {
    Cpu_Text c;
    // Four equal words, one a line: a selection in the third word lights the third line.
    std::string text = "same same same same";
    float word = measure_text(c.r, "same", 0, 14).w;
    render_view(c.r,
                View{View_Text{.str = text, .max_width = word + 2, .selectable = true, .sel_start = 10, .sel_end = 14,
                               .color_selection = {0, 0, 1, 1}}},
                {0, 0, 400, 300});
    std::vector<Quad> lit;
    for (const Quad& q : quads(c.t.batch))
        if (q.color == Color{0, 0, 1, 1}) lit.push_back(q);
    ASSERT_EQ(lit.size(), 1u);
    EXPECT_FLOAT_EQ(lit[0].box.y, 2 * line_height(c.r, 0, 14));
    EXPECT_NEAR(lit[0].box.w, word, 0.01);
}

TEST(Morrin_Views, TextIsElidedAndAligned) {
    Cpu_Text c;
    std::string text = "A rather long label for a small box";
    std::string cut = elide_to_width(c.r, text, 0, 80, 14);
    EXPECT_TRUE(cut.ends_with("\xE2\x80\xA6"));
    EXPECT_LE(measure_text(c.r, cut, 0, 14).w, 80.01f);
    EXPECT_EQ(elide_to_width(c.r, "fits", 0, 200, 14), "fits");
    EXPECT_EQ(elide_to_width(c.r, text, 0, 2, 14), "\xE2\x80\xA6");
    // Never cut inside a character.
    std::string accents = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
    for (float w = 10; w < 40; w += 3) {
        std::string e = elide_to_width(c.r, accents, 0, w, 14);
        ASSERT_NE(e, accents) << w;
        EXPECT_EQ((e.size() - 3) % 2, 0u) << w;
    }
    // A centred line wider than its box starts at the box's left.
    render_view(c.r, View{View_Text{.str = text, .color = {1, 1, 1, 1}, .align = Cross_Align::Center}},
                {50, 0, 20, 20});
    ASSERT_FALSE(c.t.batch.vertices.empty());
    EXPECT_NEAR(c.t.batch.vertices[0].pos[0], 50, 2);
}

}  // namespace
