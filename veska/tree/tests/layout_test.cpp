// The layout pass: constraints, caching, relayout boundaries, placement and moves.
#include <gtest/gtest.h>

#include "veska/rich/document.hpp"
#include "veska/testing/layout_helpers.hpp"

using namespace vt;

// Checks the layout pass on small trees put together directly with Layout_Fixture, without the
// view builders. Many tests run layout once to settle the tree, change one thing, run again and
// compare rectangles, dirty roots, damage or the growth of layout_nodes. That counter is never
// reset here, so the cost of a run is a difference between two readings. set_text and set_hidden
// mark the layout themselves, but a field written straight into a node needs mark_layout_dirty
// before the next run. Text is half its size wide per character and 1.25 sizes high per line.
TEST(Layout, SecondPassMeasuresNothing) {
    Layout_Fixture f;
    Node r = f.row(f.t.root);
    f.text(r, "hello");
    f.fixed(r, 20, 20);
    f.run();
    std::int64_t n = f.t.stats.layout_nodes;
    EXPECT_GT(n, 0);
    f.run();
    EXPECT_EQ(f.t.stats.layout_nodes, n);
    EXPECT_EQ(f.rect(f.t.root), (Rect{0, 0, 200, 100}));
}

TEST(Layout, OwnSizeRequestsNarrowTheConstraints) {
    struct Case {
        Layout_Props lp;
        Vec2 want;
    };
    const Case cases[] = {
        {{.width = 300}, {200, 0}},               // width beyond the room takes the room
        {{.min_w = 300}, {200, 0}},               // so does a minimum
        {{.width = 50, .height = 30}, {50, 30}},  // fixed sizes
        {{.min_w = 40, .min_h = 10}, {40, 10}},
        {{.width = 90, .max_w = 60}, {60, 0}},  // a maximum wins over the width
    };
    for (const Case& c : cases) {
        Layout_Fixture f;
        Node r = f.row(f.t.root);  // a loose row: children take their own size
        Node n = f.box(r, c.lp);
        f.run({200, 100});
        EXPECT_EQ(f.rect(n).w, c.want.x);
        EXPECT_EQ(f.rect(n).h, c.want.y);
    }
}

TEST(Layout, TouchModeRaisesTargetHeightOnly) {
    Layout_Fixture f;
    f.t.theme.min_target = 32;
    f.t.touch = true;
    Node r = f.row(f.t.root);
    Node b = f.box(r);
    f.d(b).access.role = Role::Button;
    Node plain = f.box(r);
    f.run();
    EXPECT_EQ(f.rect(b).w, 32);
    // Touch lifts the button's height from the theme's 32 to 44 but leaves its width at 32. The
    // box without a role gets no minimum at all.
    EXPECT_EQ(f.rect(b).h, 44);
    EXPECT_EQ(f.rect(plain).w, 0);
}

TEST(Layout, FixedBoundaryRelaysOnlyItself) {
    Layout_Fixture f;
    Node col = f.box(f.t.root);
    Node sib = f.fixed(col, 10, 10);
    Node bound = f.box(col, {.width = 150, .height = 40});
    f.d(bound).set(Node_Flag::Relayout_Boundary);
    Node label = f.text(bound, "short");
    f.run();
    float sib_y = f.abs(sib).y;
    std::int64_t before = f.t.stats.layout_nodes;
    set_text(f.t, label, "a longer text");
    ASSERT_EQ(f.t.dirty_roots.size(), 1u);
    // The mark climbs from the label and stops at the boundary: its size is fixed at 150 by 40, so
    // nothing outside can depend on the text. The new label is 13 characters of 5, 65 wide.
    EXPECT_EQ(f.t.dirty_roots[0], bound);
    f.run();
    EXPECT_EQ(f.t.stats.layout_nodes - before, 2);  // the boundary and its label
    EXPECT_EQ(f.rect(label).w, 65);
    EXPECT_EQ(f.abs(sib).y, sib_y);
}

TEST(Layout, ContentSizedBoundaryClimbsInTheSamePass) {
    Layout_Fixture f;
    Node col = f.box(f.t.root);
    Node bound = f.row(col);
    // This boundary has no fixed size, so layout may start at it but can't stop there: once its
    // height changes, the parent has to be laid out too, within the same run.
    f.d(bound).set(Node_Flag::Relayout_Boundary);
    Node label = f.text(bound, "short");
    Node below = f.fixed(col, 10, 10);
    f.run();
    EXPECT_EQ(f.abs(below).y, 12.5f);
    std::int64_t before = f.t.stats.layout_nodes;
    set_text(f.t, label, "two\nlines");  // the estimate keeps one line per wrap only; force a height change:
    // Written directly, which is enough only because set_text has just marked the label. One line
    // goes from 12.5 to 25 high and pushes the box below down by as much.
    f.text_kind(label).size = 20;
    f.run();
    EXPECT_EQ(f.rect(bound).h, 25);
    EXPECT_EQ(f.abs(below).y, 25);
    EXPECT_TRUE(f.t.dirty_roots.empty());
    EXPECT_GE(f.t.stats.layout_nodes - before, 4);  // bound, label, then root and column
}

TEST(Layout, HiddenNodeTakesNoSpaceAndKeepsItsSubtree) {
    Layout_Fixture f;
    Node r = f.row(f.t.root, {.gap = 10});
    Node a = f.fixed(r, 50, 20);
    Node h = f.box(r);
    Node inner = f.fixed(h, 30, 30);
    Node b = f.fixed(r, 50, 20);
    f.run();
    // Layout doesn't go into a hidden box, so inner must still have this place afterwards, though
    // its parent has shrunk to nothing.
    Rect inner_abs = f.abs(inner);
    set_hidden(f.t, h, true);
    f.run();
    EXPECT_EQ(f.rect(h).w, 0);
    EXPECT_EQ(f.rect(h).h, 0);
    EXPECT_EQ(f.rect(a).x, 0);
    EXPECT_EQ(f.rect(b).x, 60);  // one gap only
    EXPECT_EQ(f.abs(inner), inner_abs);
}

TEST(Layout, StaleDirtyRootIsSkipped) {
    Layout_Fixture f;
    Node a = f.box(f.t.root);
    f.run();
    node_detach(f.t, a);
    node_free_rec(f.t, a);
    // The handle now names a freed node. Layout must see that it no longer resolves, skip it and
    // still empty the list.
    f.t.dirty_roots.push_back(a);
    f.run();
    EXPECT_TRUE(f.t.dirty_roots.empty());
}

TEST(Layout, MovesDamageTheOldAreaClippedByAncestors) {
    Layout_Fixture f;
    Node clip = f.box(f.t.root, {.width = 100, .height = 50});
    f.d(clip).set(Node_Flag::Clips);
    Node r = f.row(clip);
    Node spacer = f.fixed(r, 10, 10);
    Node n = f.fixed(r, 20, 20);
    f.d(n).set(Node_Flag::Focusable);
    f.run();
    EXPECT_EQ(f.abs(n), (Rect{10, 0, 20, 20}));
    // Only the damage of the coming move is left to look at. The old place {10, 0, 20, 20} grown
    // by 4 on each side is {6, -4, 28, 28}, and the clip, which starts at y 0, leaves {6, 0, 28,
    // 24}.
    f.t.damage.clear();
    f.custom_kind(spacer).size = {30, 10};
    mark_layout_dirty(f.t, spacer);
    f.run();
    EXPECT_EQ(f.abs(n), (Rect{30, 0, 20, 20}));
    // The old place with its focus ring's margin (2 + 1 + 1), cut to the clip.
    EXPECT_NE(std::find(f.t.damage.begin(), f.t.damage.end(), Rect{6, 0, 28, 24}), f.t.damage.end());
}

TEST(Layout, MoveAnimationRules) {
    struct Case {
        const char* name;
        bool animate_moves, animate_resize, reduce, resize_window, scroll;
        bool want;
    };
    const Case cases[] = {
        {"reorder under Animate_Moves", true, false, false, false, false, true},
        {"reorder without it", false, false, false, false, false, false},
        {"reduced motion", true, false, true, false, false, false},
        {"window resize", true, false, false, true, false, false},
        {"window resize with Animate_Resize", true, true, false, true, false, true},
        {"scrolled content", true, false, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layout_Fixture f;
        f.t.theme.motion.reduce = c.reduce;
        // Centring is what makes a window resize move the children. Their 120 of height overflow a
        // window of 100 and start at 0, while in a window of 200 they start at 40.
        Node parent = f.box(f.t.root, {.flex = 1, .justify = Justify::Center});
        f.d(parent).put(Node_Flag::Animate_Moves, c.animate_moves);
        f.d(parent).put(Node_Flag::Animate_Resize, c.animate_resize);
        if (c.scroll) f.d(parent).set(Node_Flag::Scroll_V);
        Node a = f.fixed(parent, 20, 60);
        Node b = f.fixed(parent, 20, 60);
        f.run({200, 100});
        EXPECT_FALSE(f.t.anims.contains(b)) << "a first placement never animates";
        if (c.resize_window) {
            f.run({200, 200});
        } else if (c.scroll) {
            Scroll_State& s = f.t.scrolls[parent];
            s.offset.y += 10;
            // The same 10 goes into offset and shift_since_layout. This lets layout put the new
            // positions down to scrolling, so nothing slides although Animate_Moves is on.
            s.shift_since_layout.y += 10;
            mark_layout_dirty(f.t, parent);
            f.run({200, 100});
        } else {
            // Putting b before a takes b from 60 to 0, so the reorder cases watch b. The resize
            // and scroll cases watch a.
            node_insert_before(f.t, parent, b, a);
            f.run({200, 100});
        }
        const Anim_State* an = f.t.anims.find(c.scroll || c.resize_window ? a : b);
        bool moving = an && an->prop(Anim_Prop::Move).tween.active;
        EXPECT_EQ(moving, c.want);
        if (c.want && !c.resize_window) {
            EXPECT_EQ(f.d(b).move_from.y, 60);  // drawn where it was, then slides up
        }
    }
}

TEST(Layout, RevealPositionIsClampedIntoTheDocument) {
    veska::Document doc;
    std::int64_t block = 3, off = 9;
    EXPECT_FALSE(reveal_clamp(doc, block, off));  // no blocks: nothing to reveal
    doc.blocks.resize(2);
    doc.blocks[1].text = "ae\xCC\x81z";  // "a", "e" with a combining acute, "z"
    struct Case {
        std::int64_t block, off, want_block, want_off;
    };
    // The bytes of the text are a at 0, e at 1, the accent at 2 and 3, z at 4 and the end at 5.
    // Offsets 2 and 3 fall inside the accented letter and go back to 1, while 99 is cut to 5.
    // Block -4 becomes 0, whose text is empty, so its offset becomes 0.
    const Case cases[] = {{-4, 2, 0, 0}, {7, 99, 1, 5}, {1, -1, 1, 0}, {1, 2, 1, 1}, {1, 3, 1, 1}, {1, 4, 1, 4}};
    for (const Case& c : cases) {
        block = c.block;
        off = c.off;
        ASSERT_TRUE(reveal_clamp(doc, block, off));
        EXPECT_EQ(block, c.want_block) << c.block << "," << c.off;
        EXPECT_EQ(off, c.want_off) << c.block << "," << c.off;
    }
}

// A popup's surface takes the size it asks for, but no more than its screen: a tooltip's card of
// a 60,000-letter word stays within a 1280 x 720 screen, its text cut with an ellipsis, while a
// popup that fits, one with a flexible child, keeps its own size.
TEST(Layout, APopupStaysWithinItsScreen) {
    Layout_Fixture f;
    // Static, so the lambda below can name it without a capture.
    static Node popup_nodes[2];
    Node card = f.row(f.t.overlay, {.max_w = 317, .padding = {8, 8, 8, 8}});
    // Inside the padding 301 is left, room for 46 letters of 6.5. Uncut, the word would take about
    // 1,300 lines and be some 21,000 high, far more than the screen.
    Node label = f.text(card, std::string(60'000, 'w'), 13);
    Node menu = f.row(f.t.overlay);
    f.fixed(menu, 100, 20);
    // A flexible child would take all the room offered, so a menu laid out at the full screen
    // width would fail the check for 100.
    f.box(menu, {.flex = 1});
    popup_nodes[0] = card;
    popup_nodes[1] = menu;
    f.t.popups_on = true;
    f.t.popup_shown =
        f.t.popup_candidate = [](const Tree&, Node n) { return n == popup_nodes[0] || n == popup_nodes[1]; };
    // The screen is larger than the 400 by 300 window, and it is the screen that limits a popup.
    f.t.screen = {1280, 720};
    f.run({400, 300});
    EXPECT_EQ(f.rect(menu).w, 100);
    EXPECT_EQ(f.rect(menu).h, 20);
    EXPECT_GT(f.rect(card).h, 100);
    EXPECT_LE(f.rect(card).h, 720);
    EXPECT_LE(f.rect(card).w, 317);
    EXPECT_TRUE(f.text_kind(label).display.ends_with(ellipsis_text)) << f.text_kind(label).display.size();
    EXPECT_LT(f.text_kind(label).display.size(), 60'000u);
}

TEST(Layout, PopupSurfacesKeepTheirDamageAndLayoutToThemselves) {
    Layout_Fixture f;
    static Node popup_node;
    Node pop = f.box(f.t.overlay);
    popup_node = pop;
    Node inner = f.fixed(pop, 300, 20);
    Node content = f.fixed(f.t.root, 30, 30);
    f.t.popups_on = true;
    f.t.popup_shown = f.t.popup_candidate = [](const Tree&, Node n) { return n == popup_node; };
    f.run({200, 100});
    EXPECT_EQ(f.rect(pop).w, 300);  // its own surface fits it, not the window
    // Reset after the first layout, so the checks below see only what the popup's own changes
    // cause.
    f.t.damage.clear();
    f.t.damage_elsewhere = false;
    f.t.layout_here = false;

    f.custom_kind(inner).size = {40, 25};
    mark_layout_dirty(f.t, inner);
    // A mark inside the popup must not ask for a layout of the window, and laying the popup out
    // must add nothing to the window's damage.
    EXPECT_FALSE(f.t.layout_here);
    f.run({200, 100});
    EXPECT_TRUE(f.t.damage.empty());
    node_detach(f.t, inner);
    EXPECT_TRUE(f.t.damage.empty());
    EXPECT_TRUE(f.t.damage_elsewhere);
    // Detaching reports its damage as being elsewhere and must not leave damage switched off
    // behind it.
    EXPECT_FALSE(f.t.damage_off);
    node_free_rec(f.t, inner);

    // The counterpart: content under the root belongs to the window, so the same call does set
    // layout_here.
    mark_layout_dirty(f.t, content);
    EXPECT_TRUE(f.t.layout_here);
}
