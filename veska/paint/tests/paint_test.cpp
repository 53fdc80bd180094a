// The paint list: what emit_node appends for a node, re-emission of dirty layers only,
// and lists that stay valid after the node's text changes.
#include <gtest/gtest.h>

#include <functional>
#include <span>

#include "veska/picture/image.hpp"
#include "veska/paint/paint.hpp"
#include "veska/testing/layout_helpers.hpp"

using namespace vt;

namespace {

// Builds small trees by hand, runs the paint emitter and compares the draw commands it leaves in
// each layer's list. Most tests go through Paint_Fixture: they change the child, call emit(),
// compare the order of command kinds, then unpack single commands for exact numbers. The constants
// here are the positions of the alternatives in the Draw_Cmd variant, as index() returns them, so
// reordering that variant means renumbering them. The later tests keep the tree between frames to
// check animation, layer reuse, damage and the lifetime of copied text.
constexpr std::size_t k_rect = 0, k_shadow = 1, k_backdrop = 2, k_text = 3, k_clip_push = 10, k_clip_pop = 11,
                      k_glow_push = 12, k_glow_pop = 13, k_layer = 14;

// Reduces a list to its variant positions, so one comparison checks both the number and the order
// of commands. Payloads are read with std::get after this comparison has passed, when the
// alternative is known.
std::vector<std::size_t> kinds(std::span<const Draw_Cmd> cmds) {
    std::vector<std::size_t> out;
    for (const Draw_Cmd& c : cmds) out.push_back(c.index());
    return out;
}

// A root of 200 × 100 with one child box at (10, 10, 50, 20).
struct Paint_Fixture : Layout_Fixture {
    Node child;
    // The rectangles are written straight into abs and no layout pass runs here, so the expected
    // coordinates below follow directly from these numbers.
    Paint_Fixture() {
        child = box(t.root);
        d(t.root).abs = {0, 0, 200, 100};
        d(child).abs = {10, 10, 50, 20};
    }
    // The root is marked first because emit_dirty_layers skips clean layers and would leave the
    // old list in place. The span views the list stored in the root's layer, so tests that emit
    // again take the new span instead of reading on through the old one.
    std::span<const Draw_Cmd> emit() {
        mark_paint_dirty(t, t.root);
        emit_dirty_layers(t);
        return t.layers.find(t.root)->cmds;
    }
};

// Fields other than bg keep their defaults. Assigning the result replaces a node's whole style, so
// it has to come before opacity, shadow or a transition is set.
Style filled(Color bg) {
    Style s;
    s.bg = bg;
    return s;
}

}  // namespace

TEST(Paint, EmitNodeCases) {
    // One row of the table: setup changes a fresh fixture, want is the exact sequence of kinds in
    // the root's list, and check looks at the payloads.
    struct Case {
        const char* name;
        std::function<void(Paint_Fixture&)> setup;
        std::vector<std::size_t> want;
        // Runs after want has matched, so it may index the list and call std::get without testing
        // first. It is null where the expected list is empty and there is nothing to unpack.
        std::function<void(Paint_Fixture&, std::span<const Draw_Cmd>)> check;
    };
    const Color red{1, 0, 0, 1};
    const Case cases[] = {
        {"opacity 0 means unset",
         [&](Paint_Fixture& f) {
             f.d(f.child).style = filled(red);
             // Zero reads as no opacity given, so the fill keeps alpha 1. A node is therefore
             // hidden by its flag or by a tiny non-zero opacity, not by 0.
             f.d(f.child).style.opacity = 0;
         },
         {k_rect},
         [](Paint_Fixture&, std::span<const Draw_Cmd> c) { EXPECT_EQ(std::get<Draw_Rect>(c[0]).color[3], 1); }},
        {"opacity multiplies the fill",
         [&](Paint_Fixture& f) {
             f.d(f.child).style = filled({1, 0, 0, 0.8f});
             // The node's opacity scales the alpha of the fill: 0.8 × 0.5 = 0.4.
             f.d(f.child).style.opacity = 0.5f;
         },
         {k_rect},
         [](Paint_Fixture&, std::span<const Draw_Cmd> c) {
             EXPECT_FLOAT_EQ(std::get<Draw_Rect>(c[0]).color[3], 0.4f);
         }},
        {"a dragged node paints at 0.35",
         [&](Paint_Fixture& f) {
             f.d(f.child).style = filled(red);
             f.t.drag_source = f.child;
         },
         {k_rect},
         [](Paint_Fixture&, std::span<const Draw_Cmd> c) {
             EXPECT_FLOAT_EQ(std::get<Draw_Rect>(c[0]).color[3], 0.35f);
         }},
        {"nearly transparent nodes are cut off",
         [&](Paint_Fixture& f) {
             f.d(f.child).style = filled(red);
             // Not zero, so it counts as a set opacity, but it is low enough that the node is
             // dropped and no invisible rectangle is left in the list.
             f.d(f.child).style.opacity = 0.001f;
         },
         {},
         nullptr},
        {"hidden nodes paint nothing",
         [&](Paint_Fixture& f) {
             f.d(f.child).style = filled(red);
             f.d(f.child).set(Node_Flag::Hidden);
         },
         {},
         nullptr},
        {"a glassy node with a shadow gets a backdrop and a shadow with a hole",
         [&](Paint_Fixture& f) {
             // The level has to be raised for a backdrop to appear; with the default theme a
             // material becomes an opaque rectangle, as a later case shows.
             f.t.theme.glass = Glass_Level::Frosted;
             Style& s = f.d(f.child).style;
             // Replaces the style through the reference, so the blur and the shadow must be set
             // after it. The alpha of 0.4 leaves the box see-through, which is why the shadow
             // needs a hole.
             s = filled({0.1f, 0.1f, 0.1f, 0.4f});
             s.material.blur = 20;
             s.shadow = {{0, 4}, 12, {0, 0, 0, 0.5f}};
         },
         {k_backdrop, k_shadow, k_rect},
         [](Paint_Fixture& f, std::span<const Draw_Cmd> c) {
             const auto& sh = std::get<Draw_Shadow>(c[1]);
             // The hole is the node's own rectangle, not the offset one, so the shadow does not
             // darken what shows through the box.
             EXPECT_EQ(sh.hole, f.d(f.child).abs);
             // The shadow's offset of (0, 4) moves the child's y from 10 to 14. The blur of 12 is
             // not added to the rectangle.
             EXPECT_EQ(sh.rect, (Rect{10, 14, 50, 20}));
             EXPECT_EQ(std::get<Draw_Backdrop>(c[0]).fade, 0);
         }},
        {"a shadow on a transparent box is not drawn",
         [&](Paint_Fixture& f) { f.d(f.child).style.shadow = {{0, 2}, 8, {0, 0, 0, 1}}; },
         {},
         nullptr},
        {"a plain shadow comes before the fill",
         [&](Paint_Fixture& f) {
             f.d(f.child).style = filled(red);
             f.d(f.child).style.shadow = {{0, 2}, 8, {0, 0, 0, 1}};
         },
         {k_shadow, k_rect},
         [](Paint_Fixture&, std::span<const Draw_Cmd> c) {
             // An opaque fill covers the shadow beneath it, so the hole stays the empty rectangle,
             // which stands for no hole.
             EXPECT_EQ(std::get<Draw_Shadow>(c[0]).hole, Rect{});
         }},
        {"under the Solid level a material paints an opaque tint",
         [&](Paint_Fixture& f) {
             f.d(f.child).style.material.blur = 20;
             // The tint gives the fill its red, green and blue, while its alpha of 0.1 is replaced
             // by 1. No bg is needed for the rectangle to appear.
             f.d(f.child).style.material.tint = {0.2f, 0.3f, 0.4f, 0.1f};
         },
         {k_rect},
         [](Paint_Fixture&, std::span<const Draw_Cmd> c) {
             EXPECT_EQ(std::get<Draw_Rect>(c[0]).color, (Color{0.2f, 0.3f, 0.4f, 1}));
         }},
        {"hover on a transparent button paints on_surface at the hover alpha",
         [&](Paint_Fixture& f) {
             f.d(f.child).access.role = Role::Button;
             f.d(f.child).set(Node_Flag::Hovered);
         },
         {k_rect},
         [](Paint_Fixture& f, std::span<const Draw_Cmd> c) {
             // With no fill to mix into, the state colour becomes the fill itself: the theme's
             // on_surface with its alpha replaced by the hover strength.
             Color want = f.t.theme.color.on_surface;
             want[3] = f.t.theme.state.hover;
             EXPECT_EQ(std::get<Draw_Rect>(c[0]).color, want);
         }},
        {"press on a filled button mixes towards on_surface",
         [&](Paint_Fixture& f) {
             f.d(f.child).access.role = Role::Button;
             // Starting from black makes the mix easy to check: 0 + (on_surface - 0) × k leaves
             // on_surface × k in the red channel.
             f.d(f.child).style = filled({0, 0, 0, 1});
             f.d(f.child).set(Node_Flag::Pressed);
         },
         {k_rect},
         [](Paint_Fixture& f, std::span<const Draw_Cmd> c) {
             float k = f.t.theme.state.press;
             EXPECT_FLOAT_EQ(std::get<Draw_Rect>(c[0]).color[0], f.t.theme.color.on_surface[0] * k);
         }},
        {"a disabled button is dimmed",
         [&](Paint_Fixture& f) {
             f.d(f.child).access.role = Role::Button;
             f.d(f.child).style = filled(red);
             f.d(f.child).set(Node_Flag::Disabled);
         },
         {k_rect},
         [](Paint_Fixture& f, std::span<const Draw_Cmd> c) {
             EXPECT_FLOAT_EQ(std::get<Draw_Rect>(c[0]).color[3], f.t.theme.state.disabled_alpha);
         }},
        {"an invalid field's border turns to danger",
         [&](Paint_Fixture& f) {
             // A border is enough to get a rectangle although the box has no fill.
             f.d(f.child).style.border_w = 1;
             f.d(f.child).style.border = {0, 1, 0, 1};
             // States are a bit mask indexed by the enum's value, hence the shift. The Invalid bit
             // makes danger replace the green border given above.
             f.d(f.child).access.states = 1u << unsigned(A11y_State::Invalid);
         },
         {k_rect},
         [](Paint_Fixture& f, std::span<const Draw_Cmd> c) {
             EXPECT_EQ(std::get<Draw_Rect>(c[0]).border, f.t.theme.color.danger);
         }},
        {"a keyboard-focused node gets a ring",
         [&](Paint_Fixture& f) {
             f.d(f.child).set(Node_Flag::Focusable);
             f.d(f.child).set(Node_Flag::Focused);
             f.t.focus_visible = f.t.keyboard_on = true;
         },
         {k_rect},
         [](Paint_Fixture&, std::span<const Draw_Cmd> c) {
             const auto& r = std::get<Draw_Rect>(c[0]);
             // The ring lies 3 units outside the child on each side: 10 - 3 = 7, 50 + 6 = 56 and
             // 20 + 6 = 26. Its fill has alpha 0, so the node stays visible inside it.
             EXPECT_EQ(r.rect, (Rect{7, 7, 56, 26}));
             EXPECT_EQ(r.border_w, 2);
             EXPECT_EQ(r.color[3], 0);
         }},
        {"a clipping node clips its children",
         [&](Paint_Fixture& f) {
             // The clipping node has no fill and adds no rectangle itself. What remains is the
             // push and pop pair around the child that lies inside the clip.
             f.d(f.child).set(Node_Flag::Clips);
             Node inner = f.box(f.child);
             f.d(inner).abs = {20, 15, 10, 10};
             f.d(inner).style = filled(red);
             Node outside = f.box(f.child);  // wholly outside the clip: cut off
             f.d(outside).abs = {150, 80, 10, 10};
             f.d(outside).style = filled(red);
         },
         {k_clip_push, k_rect, k_clip_pop},
         [](Paint_Fixture& f, std::span<const Draw_Cmd> c) {
             EXPECT_EQ(std::get<Draw_Clip_Push>(c[0]).rect, f.d(f.child).abs);
         }},
        {"a nested layer is only referenced",
         [&](Paint_Fixture& f) {
             // The child gets a list of its own and the root's list holds a reference to it. Both
             // lists are filled by the single emit() call, although that call marks the root
             // alone.
             set_layer(f.t, f.child, true);
             f.d(f.child).style = filled(red);
             f.d(f.child).style.opacity = 0.5f;
             f.t.drag_source = f.child;
         },
         {k_layer},
         [](Paint_Fixture& f, std::span<const Draw_Cmd> c) {
             const auto& l = std::get<Draw_Layer>(c[0]);
             EXPECT_EQ(l.node, f.child);
             // The drag factor of 0.35 goes on the reference and the style's 0.5 into the layer's
             // list. Drawn together they give 0.35 × 0.5 = 0.175; a factor put in both places
             // would count twice.
             EXPECT_FLOAT_EQ(l.opacity, 0.35f);  // its own opacity is applied in its list
             EXPECT_FALSE(l.at_rest);
             // The layer's own node is painted without the drag factor.
             const auto& own = f.t.layers.find(f.child)->cmds;
             ASSERT_EQ(kinds(own), (std::vector<std::size_t>{k_rect}));
             EXPECT_FLOAT_EQ(std::get<Draw_Rect>(own[0]).color[3], 0.5f);
         }},
        {"a spilling text is clipped to three times its height",
         [&](Paint_Fixture& f) {
             Node tx = f.text(f.child, "Label");
             f.d(tx).abs = {10, 40, 30, 10};
             f.text_kind(tx).spills = true;
             // The clip is measured from this drawn height of 12, not from the box height of 10.
             f.text_kind(tx).drawn_h = 12;
             f.d(tx).style.fg = {1, 1, 1, 1};
         },
         {k_clip_push, k_text, k_clip_pop},
         [](Paint_Fixture&, std::span<const Draw_Cmd> c) {
             // One drawn height is added above the text, 40 - 12 = 28, and the total is 3 × 12 =
             // 36. Left edge and width stay those of the box, so the text may spill up and down
             // but not sideways.
             EXPECT_EQ(std::get<Draw_Clip_Push>(c[0]).rect, (Rect{10, 28, 30, 36}));
             EXPECT_EQ(std::get<Draw_Text>(c[1]).str, "Label");
             EXPECT_EQ(std::get<Draw_Text>(c[1]).box_w, 30);
         }},
        {"a drop on a node rings it",
         [&](Paint_Fixture& f) {
             f.t.drag_over = f.child;
             f.t.drag_over_pos = Drop_Position::On;
             f.d(f.child).style.radius = 4;
         },
         {k_rect},
         [](Paint_Fixture& f, std::span<const Draw_Cmd> c) {
             const auto& r = std::get<Draw_Rect>(c[0]);
             // The ring is 2 units outside the node on each side, and the radius grows by the same
             // 2, from 4 to 6, so the corners stay parallel.
             EXPECT_EQ(r.rect, (Rect{8, 8, 54, 24}));
             EXPECT_EQ(r.radius, 6);
             EXPECT_EQ(r.border, f.t.theme.color.primary);
         }},
        {"a drop after a node in a row puts a bar at its right edge",
         [&](Paint_Fixture& f) {
             // The axis of the parent decides the direction of the bar: a row gives an upright bar
             // beside the node, a column a flat one above or below it.
             f.d(f.t.root).layout.axis = Axis::Row;
             f.t.drag_over = f.child;
             f.t.drag_over_pos = Drop_Position::After;
         },
         {k_rect},
         [](Paint_Fixture&, std::span<const Draw_Cmd> c) {
             // The bar is 3 wide and centred 1 unit beyond the right edge: 10 + 50 + 1 - 1.5 =
             // 59.5.
             EXPECT_EQ(std::get<Draw_Rect>(c[0]).rect, (Rect{59.5f, 10, 3, 20}));
         }},
        {"a drop before a node in a column puts a bar above it",
         [&](Paint_Fixture& f) {
             f.t.drag_over = f.child;
             f.t.drag_over_pos = Drop_Position::Before;
         },
         {k_rect},
         [](Paint_Fixture&, std::span<const Draw_Cmd> c) {
             // The same rule at the top edge: 10 - 1 - 1.5 = 7.5, so the bar's centre is at 9,
             // just above the node.
             EXPECT_EQ(std::get<Draw_Rect>(c[0]).rect, (Rect{10, 7.5f, 50, 3}));
         }},
        {"a theme area paints with its own theme and restores the tree's",
         [&](Paint_Fixture& f) {
             Theme area = f.t.theme;
             area.state.disabled_alpha = 0.5f;
             // The area's theme is stored by node, and the node carries the Theme_Area flag as
             // well. The copy differs from the tree's theme in disabled_alpha alone, so the alpha
             // checked below tells which theme was used.
             f.t.theme_areas[f.child] = area;
             f.d(f.child).set(Node_Flag::Theme_Area);
             f.d(f.child).access.role = Role::Button;
             f.d(f.child).style = filled(red);
             f.d(f.child).set(Node_Flag::Disabled);
         },
         {k_rect},
         [](Paint_Fixture& f, std::span<const Draw_Cmd> c) {
             EXPECT_FLOAT_EQ(std::get<Draw_Rect>(c[0]).color[3], 0.5f);
             // Painting swaps the tree's theme for the area's and has to put it back, or the nodes
             // painted afterwards would take the wrong colours. The fixture leaves the theme at
             // its defaults, so Theme{} is the value to expect; the empty save stack shows that
             // saves and restores balance.
             EXPECT_FLOAT_EQ(f.t.theme.state.disabled_alpha, Theme{}.state.disabled_alpha);
             EXPECT_TRUE(f.t.theme_saves.empty());
         }},
        {"an area over the backdrop takes the glass theme when its colours differ",
         [&](Paint_Fixture& f) {
             f.t.glass_theme = f.t.theme;
             // The glass theme starts as a copy, so this one colour makes the two differ. The
             // hover strength stays equal in both, which lets the check read it from the tree's
             // theme.
             f.t.glass_theme.color.on_surface = {0, 0, 0, 1};
             f.t.glass_theme_ok = true;
             f.d(f.child).set(Node_Flag::Backdrop_Area);
             f.d(f.child).access.role = Role::Button;
             f.d(f.child).set(Node_Flag::Hovered);
         },
         {k_rect},
         [](Paint_Fixture& f, std::span<const Draw_Cmd> c) {
             EXPECT_EQ(std::get<Draw_Rect>(c[0]).color, (Color{0, 0, 0, f.t.theme.state.hover}));
             EXPECT_EQ(f.t.theme.color.on_surface, Theme{}.color.on_surface);
         }},
        {"a node with a glow of its own pushes and pops it",
         [&](Paint_Fixture& f) {
             // The child has no fill, so its glow shows up as a push and pop pair enclosing the
             // text of its child node.
             f.d(f.child).style.glow = {{1, 1, 1, 0.5f}, 4, 2};
             Node tx = f.text(f.child, "Glow");
             f.d(tx).abs = {10, 10, 30, 10};
             f.d(tx).style.fg = {1, 1, 1, 1};
         },
         {k_glow_push, k_text, k_glow_pop},
         [](Paint_Fixture& f, std::span<const Draw_Cmd> c) {
             EXPECT_EQ(std::get<Draw_Glow_Push>(c[0]).glow.radius, 4);
             (void)f;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case, so flags, drag state and theme changes do not leak into the
        // next one.
        Paint_Fixture f;
        c.setup(f);
        const auto& cmds = f.emit();
        // A mismatch ends the whole test here, so the cases after it do not run; the trace above
        // names the one that failed.
        ASSERT_EQ(kinds(cmds), c.want);
        if (c.check) c.check(f, cmds);
    }
}

TEST(Paint, ExitFadesFromShownAndReducedMotionEndsAtOnce) {
    Paint_Fixture f;
    f.d(f.child).style = filled({1, 0, 0, 1});
    f.d(f.child).style.exit = {Transition_Kind::Fade_Up, 100};
    f.d(f.child).set(Node_Flag::Exiting);
    // The clock is set by hand. The first emission at 1000 starts the exit, so the 100 ms run
    // until 1100.
    f.t.now_ms = 1000;
    auto cmds = f.emit();
    ASSERT_EQ(kinds(cmds), std::vector<std::size_t>{k_rect});
    EXPECT_FLOAT_EQ(std::get<Draw_Rect>(cmds[0]).color[3], 1);  // starts fully shown
    EXPECT_TRUE(f.t.anim_active);
    // Halfway through: 50 of 100 ms. The checks below ask for a value strictly between shown and
    // gone, so they do not depend on the easing curve.
    f.t.now_ms = 1050;
    cmds = f.emit();
    ASSERT_EQ(cmds.size(), 1u);
    const auto& half = std::get<Draw_Rect>(cmds[0]);
    EXPECT_GT(half.color[3], 0);
    EXPECT_LT(half.color[3], 1);
    EXPECT_GT(half.rect.y, 10);  // moving down as it fades up and out

    Paint_Fixture g;
    // With reduced motion the exit is over in the first frame despite its 100 ms, so the node is
    // already missing from the list.
    g.t.theme.motion.reduce = true;
    g.d(g.child).style = filled({1, 0, 0, 1});
    g.d(g.child).style.exit = {Transition_Kind::Fade, 100};
    g.d(g.child).set(Node_Flag::Exiting);
    EXPECT_TRUE(g.emit().empty());
}

TEST(Paint, SlidesMoveWithoutFading) {
    Paint_Fixture f;
    f.d(f.child).style = filled({1, 0, 0, 1});
    f.d(f.child).style.enter = {Transition_Kind::Slide_Start, 100};
    // The first emission starts the enter transition at time 0. A node at the very start of its
    // slide is left out of the list, not painted at its offset.
    f.t.now_ms = 0;
    EXPECT_TRUE(f.emit().empty());  // v = 0: not shown yet
    f.t.now_ms = 50;
    auto cmds = f.emit();
    ASSERT_EQ(cmds.size(), 1u);
    const auto& r = std::get<Draw_Rect>(cmds[0]);
    EXPECT_EQ(r.color[3], 1);
    // Halfway in, the box is still left of its resting x of 10, while its alpha is already full.
    EXPECT_LT(r.rect.x, 10);
}

TEST(Paint, OnlyDirtyLayersAreEmittedAgain) {
    Paint_Fixture f;
    Node a = f.box(f.t.root), b = f.box(f.t.root);
    for (Node n : {a, b}) {
        // Together with the root this makes three layers, each with its own list and its own dirty
        // state.
        set_layer(f.t, n, true);
        f.d(n).abs = {0, 0, 20, 20};
        f.d(n).style = filled({0, 1, 0, 1});
    }
    Node in_a = f.box(a);
    f.d(in_a).abs = {2, 2, 5, 5};
    f.d(in_a).style = filled({0, 0, 1, 1});
    mark_paint_dirty(f.t, f.t.root);
    // This node is not a layer, so its mark makes layer a dirty, the one whose list it is painted
    // into.
    mark_paint_dirty(f.t, in_a);
    mark_paint_dirty(f.t, b);
    EXPECT_EQ(emit_dirty_layers(f.t), 3);
    EXPECT_EQ(f.t.stats.layers_rebuilt, 3);
    EXPECT_EQ(emit_dirty_layers(f.t), 0);  // all clean now

    // The counters in stats add up over frames, so the work of the next emission is measured as a
    // difference. The same holds for layers_rebuilt, which goes from 3 to 4.
    std::int64_t painted = f.t.stats.paint_nodes;
    mark_paint_dirty(f.t, in_a);
    EXPECT_EQ(emit_dirty_layers(f.t), 1);
    EXPECT_EQ(f.t.stats.layers_rebuilt, 4);
    EXPECT_EQ(f.t.stats.paint_nodes - painted, 2);  // a and in_a only
    EXPECT_EQ(f.t.layers.find(a)->cmds.size(), 2u);
    // The bounds enclose what was painted. The inner box at (2, 2, 5, 5) lies within a, so they
    // equal the rectangle of a.
    EXPECT_EQ(f.t.layers.find(a)->bounds, (Rect{0, 0, 20, 20}));  // what it painted
}

TEST(Paint, KeptListsOwnTheirStrings) {
    Paint_Fixture f;
    // 200 characters do not fit the small buffer inside a std::string, so the text has storage of
    // its own that really goes away when the node changes it.
    const std::string first(200, 'a');
    Node tx = f.text(f.child, first);
    f.d(tx).abs = {0, 0, 50, 10};
    f.d(tx).style.fg = {1, 1, 1, 1};
    const auto& cmds = f.emit();
    ASSERT_EQ(cmds.size(), 1u);
    // The node's text changes and is freed; the kept list still reads its own copy.
    set_text(f.t, tx, std::string(300, 'b'));
    node_detach(f.t, tx);
    node_free_rec(f.t, tx);
    // Nothing has been emitted since the text changed, so this reads the list from the earlier
    // frame. A command that merely pointed at the node's text would now refer to freed memory.
    EXPECT_EQ(std::get<Draw_Text>(f.t.layers.find(f.t.root)->cmds[0]).str, first);
}

TEST(Paint, PicturesAreFoundByIdUntilForgotten) {
    Tree t;
    Image img;
    // Registering the same image again gives the same id. Lookup returns the address of the
    // caller's own Image, not a copy, so the image has to stay alive while it is registered.
    std::uint64_t id = picture_register(t, img);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(picture_register(t, img), id);
    EXPECT_EQ(picture_find(t, id), &img);
    picture_forget(t, id);
    EXPECT_EQ(picture_find(t, id), nullptr);
    // Id 0 stands for no picture: registration does not return it here and looking it up gives
    // null.
    EXPECT_EQ(picture_find(t, 0), nullptr);
}

TEST(Paint, ShiftedMovesPositionsAndKeepsEmptyHoles) {
    Draw_Cmd s = shifted(Draw_Shadow{.rect = {1, 2, 3, 4}}, {10, 20});
    EXPECT_EQ(std::get<Draw_Shadow>(s).rect, (Rect{11, 22, 3, 4}));
    // An empty hole must not be moved. Shifted by (10, 20) it would become (10, 20, 0, 0), which
    // no longer equals the empty rectangle that means no hole.
    EXPECT_EQ(std::get<Draw_Shadow>(s).hole, Rect{});
    Draw_Cmd l = shifted(Draw_Line{.a = {0, 0}, .b = {5, 5}}, {1, 2});
    EXPECT_EQ(std::get<Draw_Line>(l).b, (Vec2{6, 7}));
    Draw_Cmd ly = shifted(Draw_Layer{.shift = {3, 3}}, {1, 1});
    // The shift stored in a layer reference is left at (3, 3); adding the offset would have given
    // (4, 4).
    EXPECT_EQ(std::get<Draw_Layer>(ly).shift, (Vec2{3, 3}));
    // Rectangles that do not meet give exactly Rect{}, not one with a negative size, so callers
    // can compare with the empty rectangle.
    EXPECT_EQ(rect_clip({0, 0, 10, 10}, {20, 20, 5, 5}), Rect{});
    EXPECT_EQ(rect_clip({0, 0, 10, 10}, {5, 5, 10, 10}), (Rect{5, 5, 5, 5}));
}

TEST(Paint, DirtyNodesDamageWhatTheyPaintAndWhatTheyLeftBehind) {
    Paint_Fixture f;
    f.d(f.child).style = filled({1, 0, 0, 1});
    f.d(f.child).access.role = Role::Button;  // has an animation entry, so it remembers what it painted
    Node cut = f.box(f.child);
    // Low enough to cut off this node and everything below it, so the next node is not reached by
    // painting although it is marked dirty.
    f.d(cut).style.opacity = 0.001f;
    Node under = f.box(cut);
    mark_paint_dirty(f.t, under);
    // Damage collected so far is dropped, so that back() below refers to the coming frame.
    f.t.damage.clear();
    mark_paint_dirty(f.t, f.child);
    f.emit();
    ASSERT_FALSE(f.t.damage.empty());
    EXPECT_EQ(f.t.damage.back(), (Rect{10, 10, 50, 20}));  // what it paints: no ring, no shadow
    EXPECT_FALSE(f.d(f.child).has(Node_Flag::Dirty_Paint));
    EXPECT_FALSE(f.d(under).has(Node_Flag::Dirty_Paint));  // cut off with its parent, still cleared

    // Moved without being dirty: the old area is damaged as left behind.
    f.emit();  // the animation entry made by the first frame now holds the painted area
    f.t.damage.clear();
    // The position is changed directly and the child is not marked, so the emitter has to notice
    // the move by comparing with the area it remembered.
    f.d(f.child).abs.x = 100;
    f.emit();
    bool old_area = false;
    // The frame may report several rectangles in an order of its own, so the old area is searched
    // for among all of them.
    for (Rect r : f.t.damage) old_area |= r == Rect{10, 10, 50, 20};
    EXPECT_TRUE(old_area);
}

TEST(Paint, KeptCopiesOfShownSecretsAreWipedWhenLetGo) {
    // Declared outside the block below so that it outlives the Ui using it and can still be asked
    // after the tree is destroyed.
    Counting_Resource res;
    res.secret = "correct horse battery staple";
    {
        Ui ui(&res);
        Tree& t = ui.tree;
        Node n = node_new(t, Kind_Tag::Text, std::source_location::current());
        node_insert_before(t, t.root, n, no_node);
        // Marked sensitive before the text is set, so the secret is at no time held by an ordinary
        // node.
        set_sensitive(t, n, true);
        set_text(t, n, res.secret);
        node_get(t, n)->abs = {0, 0, 100, 10};
        node_get(t, n)->style.fg = {1, 1, 1, 1};
        mark_paint_dirty(t, n);
        emit_dirty_layers(t);
        // The shown text is the secret itself, which proves that the list holds a readable copy to
        // be wiped later.
        ASSERT_EQ(std::get<Draw_Text>(t.layers.find(t.root)->cmds.at(0)).str, res.secret);
        mark_paint_dirty(t, n);
        emit_dirty_layers(t);  // the first copy is let go here, the second with the tree
    }
    // Guards the next check: if no memory had been returned through this resource, secret_freed
    // would be false without proving anything.
    EXPECT_GT(res.frees, 0);
    EXPECT_FALSE(res.secret_freed);
}

TEST(Paint, CustomPaintersSeeTheShiftedRectangleAndPaintAroundTheChildren) {
    Paint_Fixture f;
    Node c = f.fixed(f.child, 10, 10);
    Node_Data& d = f.d(c);
    d.abs = {20, 20, 10, 10};
    d.style.opacity = 0.5f;
    // The offset the node starts its move from. At a tween value of 1 it applies in full, so y is
    // painted at 20 + 10 = 30.
    d.move_from = {0, 10};
    f.t.anims[c].prop(Anim_Prop::Move).tween.value = 1;  // still at its old place, 10 below
    // The painter gets abs already shifted, but it has to apply paint_opacity to its own colours,
    // because it appends commands to the list directly.
    d.custom()->paint = [](Tree& t, Node, Node_Data& nd, Layer& out) {
        out.cmds.push_back(Draw_Icon{.pos = {nd.abs.x, nd.abs.y}, .size = 8, .color = {1, 1, 1, t.paint_opacity}});
    };
    // Runs after the children, so its line comes last in the list and lies on top of them.
    d.custom()->paint_over = [](Tree&, Node, Node_Data& nd, Layer& out) {
        out.cmds.push_back(Draw_Line{.a = {nd.abs.x, nd.abs.y}, .b = {nd.abs.x + nd.abs.w, nd.abs.y}, .width = 1});
    };
    Node inner = f.box(c);
    f.d(inner).abs = {21, 21, 2, 2};
    f.d(inner).style = filled({1, 0, 0, 1});
    auto cmds = f.emit();
    // The plain 4 and 6 are the variant positions of Draw_Icon and Draw_Line. The child's
    // rectangle between them shows the order: paint, children, paint_over.
    ASSERT_EQ(kinds(cmds), (std::vector<std::size_t>{4, k_rect, 6}));
    const auto& icon = std::get<Draw_Icon>(cmds[0]);
    EXPECT_EQ(icon.pos, (Vec2{20, 30}));
    EXPECT_EQ(icon.color[3], 0.5f);
    EXPECT_EQ(std::get<Draw_Rect>(cmds[1]).rect, (Rect{21, 31, 2, 2}));  // children move along
    EXPECT_FLOAT_EQ(std::get<Draw_Rect>(cmds[1]).color[3], 0.5f);
    EXPECT_EQ(std::get<Draw_Line>(cmds[2]).a, (Vec2{20, 30}));
    // The shift is written into abs just for the time of painting. If it stayed, the node would
    // move another 10 down with each frame.
    EXPECT_EQ(f.d(c).abs, (Rect{20, 20, 10, 10}));  // restored after painting

    Layer out;
    // The same slot with a generation one higher does not match the live node, so the slot number
    // alone must not be enough to find it.
    emit_node(f.t, make_node(node_slot(c), node_gen(c) + 1), out, true, false, {0, 0, 100, 100}, 1, {});
    EXPECT_TRUE(out.cmds.empty());  // a stale handle paints nothing
}
