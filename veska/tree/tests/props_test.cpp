// Setters, dirty marking, damage, wake-ups and diagnostics texts.
#include <gtest/gtest.h>

#include "veska/testing/helpers.hpp"

using namespace vt;

namespace {

// `t` refers to the tree inside `ui`, so a change made through either name is seen through both.
struct Fixture {
    Ui ui;
    Tree& t = ui.tree;
    // Naming no_node as the node to insert before means no sibling is given as the place to insert
    // at.
    Node add(Node parent, Kind_Tag k = Kind_Tag::Box) {
        Node n = node_new(t, k, std::source_location::current());
        node_insert_before(t, parent, n, no_node);
        return n;
    }
    // Brings the tree to rest, so that a later expectation sees only marks made after this call.
    // Dirty_Layout and dirty_roots are left to layout() itself. The paint and layer marks, the
    // damage and layout_here are reset by hand, because nothing is painted in these tests.
    void settle() {
        layout(ui, {400, 300});
        // Slot 0 is left out: the node slots looked at here run from 1 to node_count - 1.
        for (std::uint32_t i = 1; i < t.node_count; ++i)
            t.slot(i).flags &= ~(bit(Node_Flag::Dirty_Paint) | bit(Node_Flag::Layer_Dirty));
        t.damage.clear();
        t.layout_here = false;
    }
};

}  // namespace

TEST(Dirt, LayoutDirtStopsAtTheNearestBoundary) {
    Fixture f;
    Node a = f.add(f.t.root);
    Node b = f.add(a);
    Node c = f.add(b);
    // The chain is root, a, b, c. With the boundary on `a`, dirt from `c` marks `b` on its way up,
    // queues `a` and leaves the root without layout dirt.
    at(f.ui, a).set(Node_Flag::Relayout_Boundary);
    f.settle();
    mark_layout_dirty(f.t, c);
    ASSERT_EQ(f.t.dirty_roots.size(), 1u);
    EXPECT_EQ(f.t.dirty_roots[0], a);
    EXPECT_TRUE(at(f.ui, b).has(Node_Flag::Dirty_Layout));
    EXPECT_FALSE(at(f.ui, f.t.root).has(Node_Flag::Dirty_Layout));
    EXPECT_TRUE(f.t.layout_here);
    // Layout dirt brings paint dirt with it. The boundary holds back only the layout part: the
    // layer mark still climbs past `a` to the root.
    EXPECT_TRUE(at(f.ui, c).has(Node_Flag::Dirty_Paint));
    EXPECT_TRUE(at(f.ui, f.t.root).has(Node_Flag::Layer_Dirty));  // nearest layer
    // `b` is dirty already, so a second mark below the same boundary must not queue `a` twice.
    mark_layout_dirty(f.t, b);
    EXPECT_EQ(f.t.dirty_roots.size(), 1u);
}

TEST(Dirt, WithoutBoundaryTheRootIsQueued) {
    Fixture f;
    Node a = f.add(f.t.root);
    Node b = f.add(a);
    f.settle();
    // No boundary lies between `b` and the top, so the climb ends at the root, which is queued in
    // place of a boundary.
    mark_layout_dirty(f.t, b);
    ASSERT_EQ(f.t.dirty_roots.size(), 1u);
    EXPECT_EQ(f.t.dirty_roots[0], f.t.root);
}

TEST(Dirt, StaleParentOnTheWayUpQueuesNothing) {
    Fixture f;
    Node a = f.add(f.t.root);
    f.settle();
    // The parent handle now names a slot 100 past the node's own, as if the parent had gone. The
    // climb can reach neither a boundary nor the root, so there is nothing it could queue.
    at(f.ui, a).parent = make_node(node_slot(a) + 100, 1);
    layout_dirty(f.t, a);
    EXPECT_TRUE(f.t.dirty_roots.empty());
}

TEST(Dirt, PaintMarkSetsTheNearestLayerOnly) {
    Fixture f;
    Node a = f.add(f.t.root);
    Node b = f.add(a);
    // Once `a` is a layer, a paint mark below it stops there, and the root's layer need not be
    // drawn again.
    set_layer(f.t, a, true);
    EXPECT_TRUE(f.t.layers.contains(a));
    f.settle();
    mark_paint_dirty(f.t, b);
    EXPECT_TRUE(at(f.ui, a).has(Node_Flag::Layer_Dirty));
    EXPECT_FALSE(at(f.ui, f.t.root).has(Node_Flag::Layer_Dirty));
    // Blink_Only must not outlive an ordinary paint mark, since the node then has more to repaint
    // than its blink.
    at(f.ui, b).set(Node_Flag::Blink_Only);
    mark_paint_dirty(f.t, b);
    EXPECT_FALSE(at(f.ui, b).has(Node_Flag::Blink_Only));
    // Without its own layer `a` is drawn by the root's again, so the root's layer has to be
    // marked. It was still unmarked a few lines above.
    set_layer(f.t, a, false);
    EXPECT_FALSE(f.t.layers.contains(a));
    EXPECT_TRUE(at(f.ui, f.t.root).has(Node_Flag::Layer_Dirty));
}

TEST(Props, SetTextOnlyOnAChange) {
    Fixture f;
    Node n = f.add(f.t.root, Kind_Tag::Text);
    set_text(f.t, n, "one");
    f.settle();
    // A marker written by hand. It survives the set_text with an equal string and is emptied by
    // the real change, so it shows whether the setter went past its comparison.
    at(f.ui, n).text()->display = "on…";
    set_text(f.t, n, "one");
    EXPECT_TRUE(f.t.dirty_roots.empty());
    EXPECT_FALSE(at(f.ui, n).has(Node_Flag::Dirty_Layout));
    EXPECT_EQ(at(f.ui, n).text()->display, "on…");
    set_text(f.t, n, "two");
    EXPECT_EQ(at(f.ui, n).text()->str, "two");
    EXPECT_TRUE(at(f.ui, n).text()->display.empty());
    EXPECT_TRUE(at(f.ui, n).has(Node_Flag::Dirty_Layout));
    Node box = f.add(f.t.root);
    set_text(f.t, box, "ignored");  // not a text node
    EXPECT_TRUE(std::holds_alternative<Box_Kind>(at(f.ui, box).kind));
}

TEST(Props, StyleLayoutAndNamesCompareFirst) {
    Fixture f;
    Node n = f.add(f.t.root);
    f.settle();
    Style s = at(f.ui, n).style;
    set_style(f.t, n, s);
    set_layout(f.t, n, at(f.ui, n).layout);
    EXPECT_FALSE(at(f.ui, n).has(Node_Flag::Dirty_Paint));
    EXPECT_TRUE(f.t.dirty_roots.empty());
    // A colour changes no sizes, so it asks for paint only, while the gap changed below moves
    // children and needs layout.
    s.bg = {1, 0, 0, 1};
    set_style(f.t, n, s);
    EXPECT_TRUE(at(f.ui, n).has(Node_Flag::Dirty_Paint));
    EXPECT_FALSE(at(f.ui, n).has(Node_Flag::Dirty_Layout));
    Layout_Props lp = at(f.ui, n).layout;
    lp.gap = 3;
    set_layout(f.t, n, lp);
    EXPECT_TRUE(at(f.ui, n).has(Node_Flag::Dirty_Layout));
    // Settling again removes the marks of the style and layout changes. Otherwise they would hide
    // whether the two name setters add any of their own.
    f.settle();
    set_name(f.t, n, "Save");
    set_describe(f.t, n, "Saves the file");
    EXPECT_EQ(at(f.ui, n).access.name, "Save");
    EXPECT_EQ(at(f.ui, n).access.describe, "Saves the file");
    EXPECT_FALSE(at(f.ui, n).has(Node_Flag::Dirty_Paint));
    EXPECT_TRUE(f.t.dirty_roots.empty());
}

// Bytes that differ where the values do not (a negative zero) are no change either.
TEST(Props, StyleAndLayoutEqualInValueButNotInBytesAreNoChange) {
    Fixture f;
    Node n = f.add(f.t.root);
    f.settle();
    Style s = at(f.ui, n).style;
    // This rests on the defaults being 0: -0.0f compares equal to 0 but differs in its sign bit,
    // so a comparison of raw memory would report a change.
    s.radius = -0.0f;
    s.material.shadow.blur = -0.0f;
    set_style(f.t, n, s);
    Layout_Props lp = at(f.ui, n).layout;
    lp.gap = -0.0f;
    lp.padding[2] = -0.0f;
    set_layout(f.t, n, lp);
    EXPECT_FALSE(at(f.ui, n).has(Node_Flag::Dirty_Paint));
    EXPECT_TRUE(f.t.dirty_roots.empty());
    // A real change two levels down must still be noticed, so the comparison has to reach into the
    // material and its shadow.
    s.material.shadow.blur = 2;
    set_style(f.t, n, s);
    EXPECT_TRUE(at(f.ui, n).has(Node_Flag::Dirty_Paint));
    EXPECT_EQ(at(f.ui, n).style.material.shadow.blur, 2);
}

TEST(Props, SetHiddenDamagesOnlyOnAChange) {
    Fixture f;
    Node a = f.add(f.t.root);
    // The size gives the node a rectangle with an area. Damage with a width or height of zero or
    // less is dropped, and hiding the node would then leave no entry to check.
    at(f.ui, a).layout.width = 50;
    at(f.ui, a).layout.height = 20;
    f.settle();
    set_hidden(f.t, a, false);
    EXPECT_TRUE(f.t.damage.empty());
    EXPECT_TRUE(f.t.dirty_roots.empty());
    set_hidden(f.t, a, true);
    ASSERT_EQ(f.t.damage.size(), 1u);
    // Hiding damages the rectangle from the last layout, which is the place where the node's
    // pixels still are.
    EXPECT_EQ(f.t.damage[0], at(f.ui, a).abs);
    EXPECT_TRUE(at(f.ui, f.t.root).has(Node_Flag::Dirty_Layout));

    // For a node with a layer of its own, both that layer and the one around it are marked when it
    // is hidden.
    Node layer = f.add(a);
    set_layer(f.t, layer, true);
    f.settle();
    set_hidden(f.t, layer, true);
    EXPECT_TRUE(at(f.ui, layer).has(Node_Flag::Layer_Dirty));
    EXPECT_TRUE(at(f.ui, f.t.root).has(Node_Flag::Layer_Dirty));
}

TEST(Props, DamageIsDroppedWhileOff) {
    Fixture f;
    damage_add(f.t, {0, 0, 0, 5});
    damage_add(f.t, {0, 0, -1, 5});
    EXPECT_TRUE(f.t.damage.empty());
    // While damage is off a rectangle is not stored, but damage_elsewhere remembers that there was
    // one.
    f.t.damage_off = true;
    damage_add(f.t, {0, 0, 5, 5});
    EXPECT_TRUE(f.t.damage.empty());
    EXPECT_TRUE(f.t.damage_elsewhere);
    f.t.damage_off = false;
    damage_add(f.t, {1, 2, 3, 4});
    ASSERT_EQ(f.t.damage.size(), 1u);
    EXPECT_EQ(f.t.damage[0], (Rect{1, 2, 3, 4}));
}

TEST(Props, InertMovesFocusToAnEligibleAncestor) {
    Fixture f;
    Node outer = f.add(f.t.root);
    Node mid = f.add(outer);
    Node inner = f.add(mid);
    Node field = f.add(inner);
    // The chain is outer, mid, inner, field. Going up from `field`, `inner` is not focusable and
    // `mid` is disabled, so `outer` is the first node that can take the focus.
    for (Node n : {outer, mid, field}) at(f.ui, n).set(Node_Flag::Focusable);
    at(f.ui, mid).set(Node_Flag::Disabled);
    set_focus(f.t, field, true);
    set_inert(f.t, inner);
    EXPECT_EQ(f.t.focus, outer);  // mid is disabled
    EXPECT_TRUE(f.t.focus_visible);
    EXPECT_TRUE(at(f.ui, outer).has(Node_Flag::Focused));
    EXPECT_FALSE(at(f.ui, field).has(Node_Flag::Focused));
    EXPECT_FALSE(focusable(f.t, field));

    // Nothing is above the root, so no node is left to take the focus and it is cleared.
    set_inert(f.t, f.t.root);
    EXPECT_EQ(f.t.focus, no_node);
    // Making a node inert also takes it out of roll_inert.
    f.t.roll_inert.push_back(mid);
    set_inert(f.t, mid);
    EXPECT_TRUE(f.t.roll_inert.empty());
}

TEST(Props, FocusableNeedsNoHiddenOrInertAncestor) {
    Fixture f;
    Node a = f.add(f.t.root);
    Node b = f.add(a);
    at(f.ui, b).set(Node_Flag::Focusable);
    EXPECT_TRUE(focusable(f.t, b));
    // The flags of `b` do not change here; the hidden ancestor alone rules it out.
    set_hidden(f.t, a, true);
    EXPECT_FALSE(focusable(f.t, b));
    // Showing `a` again first makes sure the last result can only come from Disabled.
    set_hidden(f.t, a, false);
    at(f.ui, b).set(Node_Flag::Disabled);
    EXPECT_FALSE(focusable(f.t, b));
}

TEST(Props, WakeAtKeepsOneTimerPerNode) {
    Fixture f;
    Node a = f.add(f.t.root);
    Node b = f.add(f.t.root);
    wake_at(f.t, a, 500, true);
    EXPECT_EQ(f.t.wake_at_ms, 500);
    // An earlier time replaces the node's timer together with its blink flag. The later time 900
    // below changes neither.
    wake_at(f.t, a, 300, false);
    ASSERT_EQ(f.t.timers.size(), 1u);
    EXPECT_EQ(f.t.timers[0].at_ms, 300);
    EXPECT_FALSE(f.t.timers[0].blink);
    EXPECT_EQ(f.t.wake_at_ms, 300);
    wake_at(f.t, a, 900, true);
    EXPECT_EQ(f.t.timers[0].at_ms, 300);
    // Another node gets its own entry, and wake_at_ms follows the earliest of all timers: 500,
    // then 300, then 100.
    wake_at(f.t, b, 100, true);
    EXPECT_EQ(f.t.timers.size(), 2u);
    EXPECT_TRUE(f.t.timers[1].blink);
    EXPECT_EQ(f.t.wake_at_ms, 100);
}

TEST(Props, LocText) {
    auto loc = std::source_location::current();
    std::string file = loc.file_name();
    // Only the part after the last slash is kept. For a name without a slash, rfind gives npos,
    // and npos + 1 wraps to 0, so the whole name is taken.
    EXPECT_EQ(loc_text(loc), file.substr(file.rfind('/') + 1) + ":" + std::to_string(loc.line()));
    EXPECT_EQ(loc_text(std::source_location{}), "");
    EXPECT_EQ(loc_text(loc), "props_test.cpp:" + std::to_string(loc.line()));
}

TEST(Props, UnchangedPassMarksNothingAndAllocatesNothing) {
    // Declared before the Ui that allocates from it, so it is destroyed after it.
    Counting_Resource mem;
    Ui ui(&mem);
    auto view = [&](std::string_view title) {
        build_begin(ui);
        group(ui);
        label(ui, title);
        for (std::uint64_t k = 1; k <= 20; ++k) {
            group(ui, k);
            // Storing a copy of this text takes heap memory, so a pass that wrote unchanged labels
            // again would show up in the count of allocations.
            label(ui, "row label that is longer than the inline buffer");
            leaf(ui);
            end(ui);
        }
        end(ui);
        build_finish(ui);
    };
    view("Title");
    layout(ui, {800, 600});
    for (std::uint32_t i = 1; i < ui.tree.node_count; ++i)
        ui.tree.slot(i).flags &= ~(bit(Node_Flag::Dirty_Paint) | bit(Node_Flag::Layer_Dirty));
    ui.tree.damage.clear();
    // Both counters are read after the first pass and its layout. The second pass with the same
    // title must leave them exactly here.
    long allocs = mem.allocs;
    std::int64_t measured = ui.tree.stats.layout_nodes;
    view("Title");
    layout(ui, {800, 600});
    EXPECT_EQ(mem.allocs, allocs);
    EXPECT_EQ(ui.tree.stats.layout_nodes, measured);
    EXPECT_TRUE(ui.tree.damage.empty());
    EXPECT_TRUE(ui.tree.dirty_roots.empty());
    for (std::uint32_t i = 1; i < ui.tree.node_count; ++i) {
        const Node_Data& d = ui.tree.slot(i);
        EXPECT_FALSE(d.has(Node_Flag::Dirty_Paint) || d.has(Node_Flag::Dirty_Layout) ||
                     d.has(Node_Flag::Layer_Dirty))
            << "slot " << i;
    }
    // The counter has to rise for a real change, otherwise the equal values above would prove
    // nothing.
    view("Changed title");
    layout(ui, {800, 600});
    EXPECT_GT(ui.tree.stats.layout_nodes, measured);
}
