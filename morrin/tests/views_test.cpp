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
    // Left, top, width and height in the coordinates of the vertices.
    Rect box;
    Color color;
    // Corner radius; half the side makes a square box a disc.
    float radius;
    // Copied from the vertex: 0 marks a plain rectangle, and the helpers below count anything else
    // as a glyph.
    float kind;
};
// Reads four vertices as one quad, in drawing order, so an index into the result tells what was
// drawn before what. Vertices 0 and 2 are opposite corners; colour, radius and kind are taken from
// vertex 0 alone.
std::vector<Quad> quads(const Batch& b) {
    std::vector<Quad> out;
    // Writing the bound as i + 3 avoids unsigned wrap-around on an empty batch and skips an
    // incomplete last group.
    for (std::size_t i = 0; i + 3 < b.vertices.size(); i += 4) {
        const Vertex& v = b.vertices[i];
        const Vertex& w = b.vertices[i + 2];
        out.push_back({{v.pos[0], v.pos[1], w.pos[0] - v.pos[0], w.pos[1] - v.pos[1]}, v.color, v.radius, v.kind});
    }
    return out;
}

// Only the plain rectangles, not glyphs.
std::vector<Quad> boxes(const Batch& b) {
    std::vector<Quad> out = quads(b);
    std::erase_if(out, [](const Quad& q) { return q.kind != 0; });
    return out;
}
// Derived by subtraction, so it follows the rule for plain rectangles in boxes.
std::size_t glyphs(const Batch& b) {
    return quads(b).size() - boxes(b).size();
}

// Compares with a tolerance because tinted colours are computed in floats; what names the case in
// a failure.
void expect_color(Color got, Color want, const char* what) {
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1e-3) << what << " component " << i;
}

TEST(Morrin_Views, ButtonLooks) {
    Cpu_Text c;
    render_view(c.r, View{View_Button{.color = {0.9f, 0.9f, 0.9f, 1}, .pressed = true}}, {0, 0, 100, 40});
    // A light colour darkens when pressed: 0.9 × 0.85 = 0.765.
    expect_color(quads(c.t.batch).at(0).color, {0.765f, 0.765f, 0.765f, 1}, "pressed light");
    // Empties the draw list, so that index 0 again means the first quad of the next drawing.
    c.clear();
    render_view(c.r, View{View_Button{.color = {0.1f, 0.1f, 0.1f, 1}, .hover = true}}, {0, 0, 100, 40});
    // A dark colour lightens instead, by 8 per cent of the way to white: 0.1 + 0.08 × 0.9 = 0.172.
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
    // The ring is 2 wide, so the inner fill starts at 2 and is 100 - 4 = 96 across. Its radius
    // would be -1 and is held at 0.
    EXPECT_EQ(q[2].box.x, 2);
    EXPECT_EQ(q[2].box.w, 96);
}

TEST(Morrin_Views, SliderProgressAndSpinner) {
    Cpu_Text c;
    // Minimum and maximum are equal, so the value has no position in the range and a plain
    // division would be by zero. The thumb must still land at its radius, 8, from the left.
    render_view(c.r, View{View_Slider{.value = 5, .min_value = 3, .max_value = 3, .thumb_r = 8}}, {0, 0, 200, 20});
    auto q = quads(c.t.batch);
    ASSERT_EQ(q.size(), 3u) << "track and two thumb discs, no fill";
    EXPECT_EQ(q[1].box.x + q[1].box.w / 2, 8) << "the thumb at the track's left end";
    c.clear();
    // The chip starts at 0.9 × 100 = 90 and would reach 120 at its full width of 30. It is cut at
    // the bar's end, which leaves 10.
    View_Progress chip{.color_fill = {1, 0, 0, 1}, .width = 100, .height = 4, .chip = 0.3f, .chip_pos = 0.9f};
    render_view(c.r, View{chip}, {0, 0, 100, 4});
    q = quads(c.t.batch);
    ASSERT_EQ(q.size(), 2u);
    EXPECT_NEAR(q[1].box.x, 90, 1e-3);
    EXPECT_NEAR(q[1].box.w, 10, 1e-3);
    c.clear();
    // A start at 120 lies past the bar, so the chip is left out rather than drawn with a negative
    // width.
    chip.chip_pos = 1.2f;
    render_view(c.r, View{chip}, {0, 0, 100, 4});
    EXPECT_EQ(quads(c.t.batch).size(), 1u) << "only the background";
    c.clear();
    render_view(c.r, View{View_Spinner{.size = 20, .color = {1, 1, 1, 1}}}, {0, 0, 20, 20});
    q = quads(c.t.batch);
    ASSERT_EQ(q.size(), 8u);
    EXPECT_NEAR(q[0].color[3], 1, 1e-5);
    // The dots fade from full alpha to (1 / 8) squared.
    EXPECT_NEAR(q[7].color[3], 1.0f / 64, 1e-5);
}

TEST(Morrin_Views, ScrollOffsetIsClampedAndSnapped) {
    Cpu_Text c;
    // A width of 0 leaves the rectangle to take the width it is given, which is how the check for
    // 90 below sees the room kept for the bar.
    auto content = view_ref(View{View_Rect{.size = {0, 1000}, .color = {1, 1, 1, 1}}});
    render_view(c.r, View{View_Scroll{.id = 4, .size = {100, 200}, .content = content, .offset_y = 5000}},
                {0, 0, 100, 200});
    // Content of 1000 in a view of 200 can scroll by 800 at most. The clamped value, not the 5000
    // asked for, is stored under the view's id.
    EXPECT_EQ(c.store.states[4].scroll_y, 800);
    EXPECT_EQ(c.store.states[4].content_h, 1000);
    auto q = quads(c.t.batch);
    // Content, track and thumb, in that order.
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[0].box.y, -800);
    EXPECT_EQ(q[0].box.w, 90) << "room for the bar";
    EXPECT_FLOAT_EQ(q[2].box.y + q[2].box.h, 198) << "the thumb at the bottom of the track";
    Cpu_Text hi(1.5f);
    render_view(hi.r, View{View_Scroll{.id = 4, .size = {100, 200}, .content = content, .offset_y = 10.5f}},
                {0, 0, 100, 200});
    // At scale 1.5 the offset is 15.75 physical pixels. It snaps down to 15, which is 10 logical;
    // rounding to 16 would give about 10.67.
    EXPECT_FLOAT_EQ(hi.store.states[4].scroll_y, 10.0f);
}

TEST(Morrin_Views, LayersArePlacedAboveTheTree) {
    Cpu_Text c(1, {800, 600});
    auto box = [](float w, float h) { return view_ref(View{View_Rect{.size = {w, h}}}); };
    render_view(c.r, View{View_Overlay{.anchor = {10, 550, 50, 20}, .offset = {0, 4}, .child = box(80, 100)}},
                {0, 0, 800, 600});
    ASSERT_EQ(c.t.overlays.size(), 1u);
    // Below the anchor the child would run from 574 to 674, past the window's 600. Above it, 550 -
    // 4 - 100 = 446.
    EXPECT_EQ(c.t.overlays[0].origin[1], 446) << "flipped above the anchor";
    EXPECT_EQ(c.t.overlays[0].shadow_radius, 8);
    c.clear();
    render_view(c.r, View{View_Overlay{.anchor = {10, 80, 50, 20}, .child = box(80, 560)}}, {0, 0, 800, 600});
    // Below, the child would end at 660, and above it would start at -480. It is therefore moved
    // up until it ends at the window's edge: 600 - 560 = 40.
    EXPECT_EQ(c.t.overlays[0].origin[1], 40) << "no room above: moved up";
    c.clear();
    render_view(c.r, View{View_Overlay{.anchor = {-20, 10, 0, 0}, .child = box(10, 10), .pin = true}},
                {0, 0, 800, 600});
    // A pinned overlay keeps its place even when part of it lies outside the window.
    EXPECT_EQ(c.t.overlays[0].origin, (std::array<float, 2>{-20, 10}));
    c.clear();
    render_view(c.r, View{View_Toast{.visible = true, .child = box(200, 50)}}, {0, 0, 800, 600});
    // The toast keeps 16 from the right and bottom edges: 800 - 200 - 16 = 584 and 600 - 50 - 16 =
    // 534.
    EXPECT_EQ(c.t.overlays[0].origin, (std::array<float, 2>{584, 534}));
    // A dialog drops layers queued before it; its panel is capped by the window.
    Cpu_Text wide(1, {1280, 800});
    // The toast comes first in the tree, so it is already queued when the dialog is reached.
    View_Stack tree{.children = {View{View_Toast{.visible = true, .child = box(10, 10)}},
                                 View{View_Dialog{.open = true, .child = box(2000, 100)}}}};
    render_view(wide.r, View{tree}, {0, 0, 1280, 800});
    ASSERT_EQ(wide.t.overlays.size(), 2u) << "scrim and panel only";
    // The child asks for 2000; the panel gets the window's 1280 less 16.
    EXPECT_EQ(wide.t.overlays[1].size[0], 1264);
    // The store must hold the capped width, the same as the panel drawn, not the one asked for.
    EXPECT_EQ(wide.store.modal_rect.w, 1264);
}

TEST(Morrin_Views, TooltipsKeepInsideTheWindow) {
    Cpu_Text c(1, {400, 300});
    View_Tooltip tip{.child = view_ref(View{View_Rect{.size = {40, 20}}}),
                     .text = "a\n",
                     .show = true,
                     .padding = {6, 4},
                     .font_size = 13};
    // The control ends exactly at the window's right edge, 396 + 4 = 400, so a tip wider than the
    // control has to start to the left of it.
    render_view(c.r, View{tip}, {396, 270, 4, 20});
    ASSERT_EQ(c.t.overlays.size(), 1u);
    const Overlay_Entry& e = c.t.overlays[0];
    float lh = line_height(c.r, 0, 13);
    // Two lines plus the vertical padding of 4 above and below.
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
    // With only 2 to spare, no second word fits on a line. The words start at offsets 0, 5, 10 and
    // 15, so the selection from 10 to 14 is exactly the third.
    float word = measure_text(c.r, "same", 0, 14).w;
    render_view(c.r,
                View{View_Text{.str = text,
                               .max_width = word + 2,
                               .selectable = true,
                               .sel_start = 10,
                               .sel_end = 14,
                               .color_selection = {0, 0, 1, 1}}},
                {0, 0, 400, 300});
    std::vector<Quad> lit;
    for (const Quad& q : quads(c.t.batch))
        if (q.color == Color{0, 0, 1, 1}) lit.push_back(q);
    // One quad and no more: the selection must not spill onto the lines next to it.
    ASSERT_EQ(lit.size(), 1u);
    // The third line starts two line heights down.
    EXPECT_FLOAT_EQ(lit[0].box.y, 2 * line_height(c.r, 0, 14));
    EXPECT_NEAR(lit[0].box.w, word, 0.01);
}

TEST(Morrin_Views, TextIsElidedAndAligned) {
    Cpu_Text c;
    std::string text = "A rather long label for a small box";
    std::string cut = elide_to_width(c.r, text, 0, 80, 14);
    // These three bytes are the UTF-8 form of the ellipsis character.
    EXPECT_TRUE(cut.ends_with("\xE2\x80\xA6"));
    EXPECT_LE(measure_text(c.r, cut, 0, 14).w, 80.01f);
    EXPECT_EQ(elide_to_width(c.r, "fits", 0, 200, 14), "fits");
    // Where not even the ellipsis fits, it is returned alone, so the result can be wider than the
    // limit.
    EXPECT_EQ(elide_to_width(c.r, text, 0, 2, 14), "\xE2\x80\xA6");
    // Never cut inside a character.
    std::string accents = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
    for (float w = 10; w < 40; w += 3) {
        std::string e = elide_to_width(c.r, accents, 0, w, 14);
        // Makes sure the text really was cut, since the check below is only meant for a string
        // ending in the ellipsis.
        ASSERT_NE(e, accents) << w;
        // Without the three bytes of the ellipsis, what is left must be whole characters of two
        // bytes each; an odd count would mean one was split.
        EXPECT_EQ((e.size() - 3) % 2, 0u) << w;
    }
    // A centred line wider than its box starts at the box's left.
    render_view(c.r, View{View_Text{.str = text, .color = {1, 1, 1, 1}, .align = Cross_Align::Center}},
                {50, 0, 20, 20});
    ASSERT_FALSE(c.t.batch.vertices.empty());
    // Plain centring would start the long line far to the left of 50. The tolerance of 2 leaves
    // room for the glyph's own side bearing.
    EXPECT_NEAR(c.t.batch.vertices[0].pos[0], 50, 2);
}

TEST(Morrin_Views, ControlsWithLabelsMeasureAndDraw) {
    Cpu_Text c;
    float label_w = measure_text(c.r, "Wi-Fi", 0, 14).w, label_h = line_height(c.r, 0, 14);
    struct Case {
        View view;
        std::array<float, 2> size;
    };
    // The gap counts only when there is a label: 18 alone, but 18 + 8 = 26 plus the text with one.
    // The height is the larger of control and label. A select is 14 + 2 × 8 = 30 high and, without
    // a width, 160 wide. The deferred view has no build function and reports its minimum.
    const Case cases[] = {
        {View{View_Checkbox{.box_size = 18, .gap = 8}}, {18, 18}},
        {View{View_Checkbox{.label = "Wi-Fi", .box_size = 18, .gap = 8}}, {26 + label_w, std::max(18.0f, label_h)}},
        {View{View_Radio{.label = "Wi-Fi", .box_size = 30, .gap = 4}}, {34 + label_w, std::max(30.0f, label_h)}},
        {View{View_Toggle{.track_w = 36, .track_h = 20}}, {36, 20}},
        {View{View_Toggle{.label = "Wi-Fi", .track_w = 36, .track_h = 20, .gap = 8}},
         {44 + label_w, std::max(20.0f, label_h)}},
        {View{View_Select{.padding = {12, 8}, .font_size = 14}}, {160, 30}},
        {View{View_Select{.padding = {12, 8}, .font_size = 14, .width = 90}}, {90, 30}},
        {View{View_Link{.label = "Wi-Fi", .font_size = 14}}, {label_w, label_h}},
        {View{View_Deferred{.min = {7, 9}}}, {7, 9}},
    };
    for (const Case& k : cases) {
        auto got = view_size(c.r, k.view);
        // The variant index in the message tells which kind of record failed.
        EXPECT_NEAR(got[0], k.size[0], 1e-3) << k.view.v.index();
        EXPECT_NEAR(got[1], k.size[1], 1e-3) << k.view.v.index();
    }
    // Pins two positions in the variant, so a record inserted, removed or moved ahead of them
    // shows up here.
    EXPECT_EQ(View{View_Checkbox{}}.v.index(), 11u) << "the records keep their order";
    EXPECT_EQ(View{View_Rich_Text{}}.v.index(), 29u);
}

TEST(Morrin_Views, CheckboxRadioAndToggleLooks) {
    Cpu_Text c;
    const Color fill{0.9f, 0.9f, 0.9f, 1}, box{0.1f, 0.1f, 0.1f, 1}, border{1, 0, 0, 1};
    // The same record is drawn twice. Hover stays set for the second drawing, which is what lets
    // it show that pressed takes precedence.
    View_Checkbox cb{.id = 3,
                     .color_box = box,
                     .color_fill = fill,
                     .color_check = {0, 1, 0, 1},
                     .color_border = border,
                     .box_size = 20,
                     .hover = true};
    render_view(c.r, View{cb}, {10, 0, 100, 40});
    auto q = boxes(c.t.batch);
    ASSERT_EQ(q.size(), 5u) << "the box and its four sides";
    // (40 - 20) / 2 = 10.
    EXPECT_FLOAT_EQ(q[0].box.y, 10) << "centred in the height";
    EXPECT_EQ(q[0].radius, 5);
    expect_color(q[0].color, color_tint(box, 0.06f), "hovered box");
    expect_color(q[3].color, border, "outline");
    // 20 less 1 at each end, so the corners are not painted twice.
    EXPECT_EQ(q[3].box.h, 18) << "the sides run between top and bottom";
    EXPECT_EQ(glyphs(c.t.batch), 0u) << "no tick, no label";
    // The stored rectangle is the whole area given to the control, 100 wide, not just the box of
    // 20.
    EXPECT_EQ(c.store.states[3].last_rect.w, 100) << "its rectangle recorded";
    c.clear();
    cb.checked = true;
    cb.pressed = true;
    render_view(c.r, View{cb}, {10, 0, 100, 40});
    q = boxes(c.t.batch);
    ASSERT_EQ(q.size(), 1u) << "no outline once checked";
    expect_color(q[0].color, color_tint(fill, 0.12f), "pressed wins over hovered");
    EXPECT_EQ(glyphs(c.t.batch), 1u) << "the tick";

    c.clear();
    render_view(c.r, View{View_Radio{.selected = true, .color_dot = {0, 0, 1, 1}, .box_size = 16}}, {0, 0, 16, 16});
    q = boxes(c.t.batch);
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].radius, 8) << "a disc";
    // The dot is half the disc's 16 and centred in it: (16 - 8) / 2 = 4.
    EXPECT_EQ(q[1].box.x, 4);
    EXPECT_EQ(q[1].box.w, 8);
    EXPECT_EQ(q[1].radius, 4);

    View_Toggle t{.color_knob = {1, 1, 1, 1}, .track_w = 40, .track_h = 20, .knob_pad = 3, .focused = true};
    // Both states are drawn because only the knob's x may differ between them.
    for (bool on : {false, true}) {
        c.clear();
        t.on = on;
        render_view(c.r, View{t}, {0, 0, 40, 30});
        q = boxes(c.t.batch);
        // The focus ring adds two quads before the knob, which puts the knob at index 3.
        ASSERT_EQ(q.size(), 4u) << "track, ring, track again inside it, knob";
        // The knob is 20 - 2 × 3 = 14 wide. Off, it starts at the pad of 3; on, at 40 - 14 - 3 =
        // 23.
        EXPECT_FLOAT_EQ(q[3].box.x, on ? 23 : 3);
        // The track is centred in the 30 given, so it starts at 5, and the pad adds 3.
        EXPECT_FLOAT_EQ(q[3].box.y, 8);
        EXPECT_FLOAT_EQ(q[3].box.w, 14);
        EXPECT_FLOAT_EQ(q[3].radius, 7);
    }
}

TEST(Morrin_Views, SelectAndLinkLooks) {
    Cpu_Text c;
    View_Select s{
        .placeholder = "Pick one", .color_border = {1, 0, 0, 1}, .color_caret = {0, 1, 0, 1}, .padding = {12, 8}};
    render_view(c.r, View{s}, {0, 0, 160, 30});
    auto q = boxes(c.t.batch);
    ASSERT_EQ(q.size(), 9u) << "fill, four sides, four chevron rows";
    // The chevron is a stack of rows one unit high, each one unit further in on both sides: widths
    // 8, 6, 4 and 2. The top row ends at 148, which is 160 less the padding of 12, and the four
    // rows are centred in the height: (30 - 4) / 2 = 13.
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(q[5 + i].box.x, 140 + i) << i;
        EXPECT_FLOAT_EQ(q[5 + i].box.y, 13 + i) << i;
        EXPECT_FLOAT_EQ(q[5 + i].box.w, 8 - 2 * i) << i;
    }
    EXPECT_GT(glyphs(c.t.batch), 0u) << "the placeholder when there is no value";
    c.clear();
    s.open = true;
    render_view(c.r, View{s}, {0, 0, 160, 30});
    // The four sides go and two quads come, as with the focused toggle: 9 - 4 + 2 = 7.
    EXPECT_EQ(boxes(c.t.batch).size(), 7u) << "open: a focus ring instead of the outline";

    c.clear();
    const Color plain{0, 0, 1, 1}, hot{1, 1, 0, 1};
    View_Link l{.label = "more", .color = plain, .color_hover = hot, .color_focus = {1, 0, 0, 1}, .underline = true};
    render_view(c.r, View{l}, {20, 20, 200, 30});
    q = boxes(c.t.batch);
    ASSERT_EQ(q.size(), 1u);
    Text_Extent e = measure_text(c.r, "more", 0, 14);
    // The underline sits 2 below the baseline, but no lower than 1 above the bottom of the text,
    // so it stays within the text's height.
    EXPECT_FLOAT_EQ(q[0].box.y, std::min(20 + text_ascent(c.r, 0, 14) + 2, 20 + e.h - 1));
    // As wide as the text, not the 200 the link was given.
    EXPECT_FLOAT_EQ(q[0].box.w, e.w);
    expect_color(q[0].color, plain, "underline in the text colour");
    c.clear();
    l.focused = true;
    render_view(c.r, View{l}, {20, 20, 200, 30});
    q = boxes(c.t.batch);
    ASSERT_EQ(q.size(), 5u) << "four sides of the focus frame and the underline";
    // The frame stands 2 outside the text on each side, so it starts at 18 and is 4 wider.
    EXPECT_FLOAT_EQ(q[0].box.x, 18);
    EXPECT_FLOAT_EQ(q[0].box.w, e.w + 4);
    // The frame is drawn first, which leaves the underline at index 4.
    expect_color(q[4].color, hot, "focused: the hover colour");
}

TEST(Morrin_Views, DeferredViewsAreBuiltFromTheAllottedSize) {
    Cpu_Text c;
    // Records each call of build with the size it received. The lambda holds it by reference, so
    // it must outlive the view.
    std::vector<std::array<float, 2>> asked;
    View d{View_Deferred{.build =
                             [&](std::array<float, 2> size) {
                                 asked.push_back(size);
                                 return View{View_Rect{.size = {size[0] / 2, 0}, .color = {1, 1, 1, 1}}};
                             },
                         .min = {10, 10}}};
    View_Stack row{.direction = Stack_Direction::Row,
                   .cross_align = Cross_Align::Stretch,
                   .children = {View{View_Spacer{.size = 20}}, View{View_Flex{.child = view_ref(d)}}}};
    render_view(c.r, View{row}, {0, 0, 300, 50});
    // Measuring the row must not call build; it has the minimum of 10 by 10 to go by.
    ASSERT_EQ(asked.size(), 1u) << "built once, when drawn";
    // The spacer takes 20 of the 300, the flex gets the remaining 280, and stretching gives it the
    // full height of 50.
    EXPECT_EQ(asked[0], (std::array<float, 2>{280, 50}));
    auto q = boxes(c.t.batch);
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].box.x, 20);
    // Half of the 280 passed to build, so the drawn view really depends on that size.
    EXPECT_EQ(q[0].box.w, 140);
    c.clear();
    render_view(c.r, View{View_Deferred{.min = {5, 5}}}, {0, 0, 50, 50});
    EXPECT_TRUE(c.t.batch.vertices.empty()) << "nothing to build: nothing drawn";
}

TEST(Morrin_Views, RichTextSpansSelectionAndLinks) {
    Cpu_Text c;
    const Color base{0.5f, 0.5f, 0.5f, 1}, sel{0, 0, 1, 1}, mark{1, 0, 0, 1};
    // The span lengths are 5, 9 and 4, so over the whole text the spans cover 0..5, 5..14 and
    // 14..18. Selection offsets count in this joined text, while segment offsets count within
    // their own span.
    View_Rich_Text t{.spans = {Text_Span{.str = "Read "},
                               Text_Span{.str = "the notes",
                                         .color = {0, 1, 0, 1},
                                         .underline = true,
                                         .link = "https://example.org/notes"},
                               Text_Span{.str = " now", .bg = mark}},
                     .base = base,
                     .id = 12,
                     .selectable = true,
                     .sel_start = 3,
                     .sel_end = 7,
                     .color_selection = sel};
    float w0 = measure_text(c.r, "Read ", 0, 14).w;
    float w2 = measure_text(c.r, " now", 0, 14).w, lh = line_height(c.r, 0, 14), asc = text_ascent(c.r, 0, 14);
    // "Read the " on the first line, "notes now" on the second.
    float the_w = measure_text(c.r, "the ", 0, 14).w, notes_w = measure_text(c.r, "notes", 0, 14).w;
    // The lines are filled in by hand, so the break inside the link is fixed and does not depend
    // on wrapping. Each segment gives its span, start and end within it, x on the line and width:
    // {1, 4, 9, 0, notes_w} is "notes" from the second span.
    t.lines = {
        Rich_Line{
            .segments = {{0, 0, 5, 0, w0}, {1, 0, 4, w0, the_w}}, .width = w0 + the_w, .ascent = asc, .height = lh},
        Rich_Line{.segments = {{1, 4, 9, 0, notes_w}, {2, 0, 4, notes_w, w2}},
                  .width = notes_w + w2,
                  .ascent = asc,
                  .height = lh}};
    auto size = view_size(c.r, View{t});
    // The widest line decides the width.
    EXPECT_NEAR(size[0], std::max(w0 + the_w, notes_w + w2), 1e-3);
    EXPECT_NEAR(size[1], 2 * lh, 1e-3);
    t.max_width = 500;
    EXPECT_EQ(view_size(c.r, View{t})[0], 500) << "raised to max_width";

    render_view(c.r, View{t}, {10, 100, 300, 2 * lh});
    std::vector<Quad> lit, under, backs;
    for (const Quad& q : boxes(c.t.batch)) {
        // Quads are sorted by exact colour, so selection, link and background must keep three
        // different colours.
        if (q.color == sel) lit.push_back(q);
        if (q.color == Color{0, 1, 0, 1}) under.push_back(q);
        if (q.color == mark) backs.push_back(q);
    }
    ASSERT_EQ(lit.size(), 2u) << "offsets 3..7 meet the first two segments";
    // The selection begins at offset 3, after "Rea".
    EXPECT_NEAR(lit[0].box.x, 10 + measure_text(c.r, "Rea", 0, 14).w, 1e-3);
    EXPECT_NEAR(lit[1].box.x, 10 + w0, 1e-3);
    // The second segment covers 5..9 of the joined text, so a selection ending at 7 takes its
    // first two characters.
    EXPECT_NEAR(lit[1].box.w, measure_text(c.r, "th", 0, 14).w, 1e-3);
    ASSERT_EQ(under.size(), 2u) << "the link underlined on both its lines";
    // Second line: the top at 100, one line height, the ascent down to the baseline, then 2 more.
    EXPECT_NEAR(under[1].box.y, 100 + lh + asc + 2, 1e-3);
    ASSERT_EQ(backs.size(), 1u);
    // The background is 6 wider than the text it lies behind.
    EXPECT_NEAR(backs[0].box.w, w2 + 6, 1e-3);
    bool base_glyph = false;
    for (const Quad& q : quads(c.t.batch))
        if (q.kind != 0 && q.color == base) base_glyph = true;
    EXPECT_TRUE(base_glyph) << "a span without colour takes the base";

    const Widget_State& st = c.store.states[12];
    ASSERT_TRUE(st.link_rects);
    // One rectangle for each line the link touches, so both parts lead to the same target.
    ASSERT_EQ(st.link_rects->size(), 2u);
    EXPECT_EQ((*st.link_rects)[1].link, "https://example.org/notes");
    EXPECT_NEAR((*st.link_rects)[1].rect.y, 100 + lh, 1e-3);
    // The width given for drawing, not the 500 of max_width.
    EXPECT_EQ(st.last_rect.w, 300);
    c.clear();
    // The id stays 12, so the second drawing meets the rectangles stored by the first and has to
    // replace them.
    t.spans[1].link.clear();
    render_view(c.r, View{t}, {10, 100, 300, 2 * lh});
    EXPECT_TRUE(c.store.states[12].link_rects->empty()) << "the links of the last drawing only";
}

TEST(Morrin_Views, RichTextWithoutSizesDrawsAt14) {
    // Separate contexts keep the two drawings in separate batches, which can then be compared
    // vertex by vertex.
    Cpu_Text a, b;
    View_Rich_Text t{.spans = {Text_Span{.str = "Ag"}}, .lines = {Rich_Line{.segments = {{0, 0, 2, 0, 20}}}}};
    render_view(a.r, View{t}, {0, 0, 100, 40});
    t.size = 14;
    render_view(b.r, View{t}, {0, 0, 100, 40});
    // An empty batch on both sides would make the loop below pass without checking a thing.
    ASSERT_FALSE(a.t.batch.vertices.empty());
    ASSERT_EQ(a.t.batch.vertices.size(), b.t.batch.vertices.size());
    for (std::size_t i = 0; i < a.t.batch.vertices.size(); ++i)
        EXPECT_EQ(a.t.batch.vertices[i].pos, b.t.batch.vertices[i].pos) << i;
    Cpu_Text big;
    t.size = 28;
    render_view(big.r, View{t}, {0, 0, 100, 40});
    // Vertex 2 is the corner opposite the first. It must move at size 28, which shows that the
    // size has an effect and that the equality above means something.
    EXPECT_NE(big.t.batch.vertices[2].pos, a.t.batch.vertices[2].pos);
}

}  // namespace
