// Flattening kept layer lists into one frame list: opacity, shift, scale, popups, at rest.
#include <gtest/gtest.h>

#include "veska/paint/paint.hpp"
#include "veska/testing/layout_helpers.hpp"

using namespace vt;

namespace {

struct Flatten_Fixture : Layout_Fixture {
    // The node gets a kept list of its own, which the tests then fill by hand; nothing is emitted,
    // so flattening sees exactly those commands.
    Node layer_node(Node parent, Rect abs) {
        Node n = box(parent);
        set_layer(t, n, true);
        d(n).abs = abs;
        return n;
    }
    // The node must have a layer, since the result of the lookup is dereferenced unchecked.
    std::pmr::vector<Draw_Cmd>& list(Node n) { return t.layers.find(n)->cmds; }
    // Starts from neutral values, so any opacity, shift or scale in the result comes from the
    // layers and their animations.
    std::vector<Draw_Cmd> flat(Node n) {
        std::vector<Draw_Cmd> out;
        flatten_layer(t, n, out, false, 1, {}, 1, {});
        return out;
    }
    // Freezes the entrance at progress v on its way to 1 without ticking the clock; flattening
    // reads the value as it stands.
    void set_enter(Node n, Transition_Kind k, float v) {
        d(n).style.enter.kind = k;
        Anim_Prop_State& e = t.anims[n].prop(Anim_Prop::Enter);
        e.engaged = true;
        e.tween.value = v;
        e.tween.to = 1;
    }
};

}  // namespace

// Two nested references of opacity 0.5 must give 0.25 to plain commands, while backdrop and
// typeset commands come through with their own alpha.
TEST(Flatten, OpacitiesMultiplyButGlassAndTypesetKeepTheirs) {
    Flatten_Fixture f;
    Node a = f.layer_node(f.t.root, {}), b = f.layer_node(a, {});
    f.list(f.t.root) = {Draw_Layer{a, 0.5f, {1, 0}}};
    f.list(a) = {Draw_Layer{b, 0.5f, {2, 0}}};
    Material m;
    // An alpha other than 1 shows that the tint is carried over rather than reset.
    m.tint = {1, 1, 1, 0.8f};
    f.list(b) = {Draw_Rect{.rect = {0, 0, 4, 4}, .color = {1, 0, 0, 1}, .color2 = {0, 1, 0, 1}, .border = {0, 0, 1, 1}},
                 Draw_Backdrop{.rect = {0, 0, 4, 4}, .material = m},
                 Draw_Typeset{.pos = {0, 0}, .color = {1, 1, 1, 1}},
                 Draw_Cells{.alpha = 1},
                 Draw_Text{.pos = {0, 0}, .color = {1, 1, 1, 1}}};
    auto out = f.flat(f.t.root);
    ASSERT_EQ(out.size(), 5u);
    const auto& r = std::get<Draw_Rect>(out[0]);
    // Exact comparison is fine here: 0.5 × 0.5 has no rounding in binary floats.
    EXPECT_EQ(r.color[3], 0.25f);
    EXPECT_EQ(r.color2[3], 0.25f);
    EXPECT_EQ(r.border[3], 0.25f);
    EXPECT_EQ(r.rect.x, 3);  // shifts add up
    EXPECT_EQ(std::get<Draw_Backdrop>(out[1]).material.tint[3], 0.8f);
    EXPECT_EQ(std::get<Draw_Typeset>(out[2]).color[3], 1);
    EXPECT_EQ(std::get<Draw_Cells>(out[3]).alpha, 0.25f);
    EXPECT_EQ(std::get<Draw_Text>(out[4]).color[3], 0.25f);
    // The kept lists are not changed.
    EXPECT_EQ(std::get<Draw_Rect>(f.list(b)[0]).color[3], 1);
}

// At the start of the entrance the popover is drawn at 0.96 of its size about a fixed point, which
// is taken from its anchor.
TEST(Flatten, FadeScaleGrowsFromTheAnchorSide) {
    Flatten_Fixture f;
    Node anchor = f.box(f.t.root);
    f.d(anchor).abs = {0, 0, 10, 10};  // left of and above the popover
    Node pop = f.layer_node(f.t.overlay, {100, 100, 100, 50});
    f.t.overlay_rules[pop].anchor = anchor;
    // Progress 0 is the smallest size. The text at (200, 150) then moves to x = 100 + 100 × 0.96 =
    // 196, and its box of 50 shrinks to 48.
    f.set_enter(pop, Transition_Kind::Fade_Scale, 0);
    f.list(f.t.overlay) = {Draw_Layer{pop, 1, {}}};
    f.list(pop) = {Draw_Rect{.rect = {100, 100, 100, 50}, .radius = 10},
                   Draw_Text{.pos = {200, 150}, .size = 14, .box_w = 50},
                   Draw_Typeset{.pos = {100, 100}}};
    auto out = f.flat(f.t.overlay);
    ASSERT_EQ(out.size(), 3u);
    const auto& r = std::get<Draw_Rect>(out[0]);
    // The anchor's centre clamped into the rectangle is its top-left corner, which stays put.
    EXPECT_FLOAT_EQ(r.rect.x, 100);
    EXPECT_FLOAT_EQ(r.rect.y, 100);
    EXPECT_FLOAT_EQ(r.rect.w, 96);
    EXPECT_FLOAT_EQ(r.radius, 9.6f);
    const auto& tx = std::get<Draw_Text>(out[1]);
    EXPECT_EQ(tx.size, 14);  // font size is not scaled
    EXPECT_FLOAT_EQ(tx.box_w, 48);
    EXPECT_FLOAT_EQ(tx.pos.x, 196);
    EXPECT_FLOAT_EQ(std::get<Draw_Typeset>(out[2]).scale, 0.96f);

    f.t.anims[pop].prop(Anim_Prop::Enter).tween.value = 1;  // at the end: exactly full size
    out = f.flat(f.t.overlay);
    // Compared exactly, not approximately: a finished entrance must leave no rounding in the
    // coordinates.
    EXPECT_EQ(std::get<Draw_Rect>(out[0]).rect, (Rect{100, 100, 100, 50}));
}

// A frame leaves out a popup's layer and the layer nested in it, but keeps the sibling that
// follows.
TEST(Flatten, PopupsAreSkippedWithEverythingBelowThem) {
    Flatten_Fixture f;
    Node pop = f.layer_node(f.t.overlay, {}), inner = f.layer_node(pop, {}), other = f.layer_node(f.t.overlay, {});
    f.list(f.t.root) = {Draw_Rect{.rect = {0, 0, 1, 1}}};
    f.list(f.t.overlay) = {Draw_Layer{pop}, Draw_Layer{other}};
    f.list(pop) = {Draw_Rect{.rect = {1, 0, 1, 1}}, Draw_Layer{inner}};
    f.list(inner) = {Draw_Rect{.rect = {2, 0, 1, 1}}};
    f.list(other) = {Draw_Rect{.rect = {3, 0, 1, 1}}};
    // A static can be read by the lambda below without a capture. It is assigned separately so
    // that a repeated run of the test takes the new node.
    static Node popup;
    popup = pop;
    f.t.popup_candidate = [](const Tree&, Node n) { return n == popup; };
    std::vector<Draw_Cmd> out;
    flatten_frame(f.t, out);
    // What remains is the root's rectangle at x 0 and then the sibling's at x 3, so the root's
    // list comes before the overlay's.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(std::get<Draw_Rect>(out[0]).rect.x, 0);
    EXPECT_EQ(std::get<Draw_Rect>(out[1]).rect.x, 3);
    // The popup's own surface flattens its layer alone.
    EXPECT_EQ(f.flat(pop).size(), 2u);
}

// Two references to one layer carry the same shift of (−20, 4); the one marked at rest must come
// out unshifted.
TEST(Flatten, AtRestReferencesCancelTheNodesOwnOffsets) {
    Flatten_Fixture f;
    Node slide = f.layer_node(f.t.root, {0, 0, 40, 10});
    // Half way through the slide, the 40-pixel-wide node is off by half its width.
    f.set_enter(slide, Transition_Kind::Slide_Start, 0.5f);  // emission moved it by −20
    // Half of the 8 pixels is left at progress 0.5, which gives the 4 in the shift below.
    f.d(slide).move_from = {0, 8};
    f.t.anims[slide].prop(Anim_Prop::Move).tween.value = 0.5f;  // and by +4 down
    f.list(f.t.root) = {Draw_Layer{slide, 1, {-20, 4}, true}, Draw_Layer{slide, 1, {-20, 4}, false}};
    f.list(slide) = {Draw_Rect{.rect = {0, 0, 40, 10}}};
    auto out = f.flat(f.t.root);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(std::get<Draw_Rect>(out[0]).rect, (Rect{0, 0, 40, 10}));
    EXPECT_EQ(std::get<Draw_Rect>(out[1]).rect, (Rect{-20, 4, 40, 10}));
}

// A reference can outlive its node, so flattening has to pass over handles that no longer lead to
// a layer.
TEST(Flatten, MissingAndDeadLayersAppendNothing) {
    Flatten_Fixture f;
    Node gone = f.layer_node(f.t.root, {});
    f.list(gone) = {Draw_Rect{.rect = {0, 0, 1, 1}}};
    // One reference leads to a node that is freed below, the other to a handle this test did not
    // create.
    f.list(f.t.root) = {Draw_Layer{gone, 0.5f}, Draw_Layer{make_node(999, 1)}};
    // The node is taken out of its parent before it is freed; the root's list keeps its stale
    // reference on purpose.
    node_detach(f.t, gone);
    node_free_rec(f.t, gone);  // its list goes with it
    EXPECT_TRUE(f.flat(f.t.root).empty());
    // The same holds when the dead handle is the layer asked for, not one met inside a list.
    EXPECT_TRUE(f.flat(make_node(12345, 7)).empty());
}
