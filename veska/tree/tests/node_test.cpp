// The node store: handles, generations, links and disposal.
#include <gtest/gtest.h>

#include "veska/testing/helpers.hpp"

using namespace vt;

namespace {

// The default argument is evaluated where here() is called, so each node made below carries the
// location of its own call in the test and not the location of this helper.
std::source_location here(std::source_location l = std::source_location::current()) { return l; }

}  // namespace

TEST(Node_Store, InitHasSentinelAndTwoRoots) {
    Ui ui;
    Tree& t = ui.tree;
    // Slot 0 is taken by the sentinel, so a new tree counts three slots: the sentinel, the root
    // and the overlay root. Both roots start at generation 1.
    EXPECT_EQ(t.node_count, 3u);
    EXPECT_EQ(node_gen(t.root), 1u);
    EXPECT_EQ(node_gen(t.overlay), 1u);
    EXPECT_TRUE(node_has(t, t.root, Node_Flag::Relayout_Boundary));
    EXPECT_TRUE(node_has(t, t.root, Node_Flag::Layer));
    EXPECT_TRUE(node_has(t, t.overlay, Node_Flag::Overlay));
    EXPECT_EQ(at(ui, t.overlay).layout.axis, Axis::Stack);
    EXPECT_EQ(at(ui, t.root).parent, no_node);
    EXPECT_EQ(at(ui, t.overlay).parent, no_node);
    EXPECT_TRUE(t.layers.contains(t.root));
    EXPECT_TRUE(t.layers.contains(t.overlay));
}

TEST(Node_Store, NullAndSlotZeroAreAbsent) {
    Ui ui;
    EXPECT_EQ(node_get(ui.tree, no_node), nullptr);
    // Slot 0 is refused whatever generation the handle carries, so 0 and 1 are both tried.
    EXPECT_EQ(node_get(ui.tree, make_node(0, 0)), nullptr);
    EXPECT_EQ(node_get(ui.tree, make_node(0, 1)), nullptr);
    EXPECT_EQ(node_get(ui.tree, make_node(999, 1)), nullptr);  // beyond the slots
}

TEST(Node_Store, StaleHandleStaysAbsentAfterReuse) {
    Ui ui;
    Tree& t = ui.tree;
    Node a = node_new(t, Kind_Tag::Box, here());
    node_insert_before(t, t.root, a, no_node);
    node_detach(t, a);
    // The subtree is unlinked first and freed second; the handle in a keeps its old slot and
    // generation and can no longer match the slot once that is reused.
    node_free_rec(t, a);
    Node b = node_new(t, Kind_Tag::Box, here());
    EXPECT_EQ(node_slot(a), node_slot(b));  // last freed, first reused
    EXPECT_EQ(node_gen(b), node_gen(a) + 1);
    EXPECT_EQ(node_get(t, a), nullptr);
    // Every operation takes the stale handle as absent.
    set_text(t, a, "x");
    set_hidden(t, a, true);
    mark_layout_dirty(t, a);
    // This call would link b under the root if the handle were resolved by slot alone, because a
    // and b share the slot. The checks on b below would show any of these writes getting through.
    node_insert_before(t, t.root, a, no_node);
    EXPECT_FALSE(focusable(t, a));
    EXPECT_FALSE(at(ui, b).has(Node_Flag::Hidden));
    EXPECT_EQ(at(ui, b).parent, no_node);
}

TEST(Node_Store, GenerationWrapsToOneNeverZero) {
    Ui ui;
    Tree& t = ui.tree;
    Node a = node_new(t, Kind_Tag::Box, here());
    node_free_rec(t, a);
    // The slot is free at this point, so its generation can be set to the largest value. Taking
    // the slot again adds one, which overflows to 0; that value is skipped and the new node gets
    // 1.
    t.slot(node_slot(a)).gen = 0xFFFFFFFFu;
    Node b = node_new(t, Kind_Tag::Box, here());
    EXPECT_EQ(node_gen(b), 1u);
    EXPECT_NE(b, no_node);
    EXPECT_NE(node_get(t, b), nullptr);
}

TEST(Node_Store, TextNodeCopiesItsString) {
    Ui ui;
    std::string s = "hello";
    Node n = node_new(ui.tree, Kind_Tag::Text, here(), s, 12);
    // The caller's string changes after the node was made, so the node has to own a copy to still
    // read "hello".
    s[0] = 'j';
    EXPECT_EQ(at(ui, n).text()->str, "hello");
    EXPECT_EQ(at(ui, n).text()->size, 12);
    EXPECT_EQ(at(ui, n).access.role, Role::Text);
    // The whole flag word is compared, so a new node must be alive and dirty for layout and paint,
    // with no other flag set.
    EXPECT_EQ(at(ui, n).flags,
              bit(Node_Flag::Alive) | bit(Node_Flag::Dirty_Layout) | bit(Node_Flag::Dirty_Paint));
    EXPECT_EQ(at(ui, n).style.opacity, 1.0f);
}

TEST(Node_Store, InsertRefusesSelfStaleParentAndCycles) {
    Ui ui;
    Tree& t = ui.tree;
    Node a = node_new(t, Kind_Tag::Box, here());
    Node b = node_new(t, Kind_Tag::Box, here());
    node_insert_before(t, t.root, a, no_node);
    node_insert_before(t, a, b, no_node);
    node_insert_before(t, a, a, no_node);  // under itself
    // A refused insert leaves the old links alone. The check therefore has to come before the
    // detach, or a would already have lost its place under the root.
    EXPECT_EQ(at(ui, a).parent, t.root);
    node_insert_before(t, t.root, a, a);  // before itself
    EXPECT_EQ(children(ui, t.root), std::vector<Node>{a});
    // Since b hangs under a, this link would close a loop and cut both nodes off from the root.
    node_insert_before(t, b, a, no_node);  // under its own child
    EXPECT_EQ(at(ui, a).parent, t.root);
    EXPECT_EQ(at(ui, b).parent, a);
    // The slot is in use but this generation was never handed out for it, so the handle names no
    // node and c stays without a parent.
    Node stale = make_node(node_slot(b), node_gen(b) + 5);
    Node c = node_new(t, Kind_Tag::Box, here());
    node_insert_before(t, stale, c, no_node);
    EXPECT_EQ(at(ui, c).parent, no_node);
    node_free_rec(t, c);
}

TEST(Node_Store, InsertMovesDetachingFirst) {
    Ui ui;
    Tree& t = ui.tree;
    Node p1 = node_new(t, Kind_Tag::Box, here());
    Node p2 = node_new(t, Kind_Tag::Box, here());
    Node c = node_new(t, Kind_Tag::Box, here());
    node_insert_before(t, t.root, p1, no_node);
    node_insert_before(t, t.root, p2, no_node);
    node_insert_before(t, p1, c, no_node);
    at(ui, c).layout = {.width = 10, .height = 10};
    layout(ui, {100, 100});
    // Layout has to clear the flag here; otherwise the dirty checks after the move would pass
    // without the move having marked anything.
    ASSERT_FALSE(at(ui, p1).has(Node_Flag::Dirty_Layout));
    t.damage.clear();
    // There is no explicit detach: the insert unlinks c from p1 itself. Both parents need a new
    // layout, one for losing a child and one for gaining it.
    node_insert_before(t, p2, c, no_node);
    EXPECT_EQ(children(ui, p1), std::vector<Node>{});
    EXPECT_EQ(children(ui, p2), std::vector<Node>{c});
    EXPECT_TRUE(at(ui, p1).has(Node_Flag::Dirty_Layout));
    EXPECT_TRUE(at(ui, p2).has(Node_Flag::Dirty_Layout));
    EXPECT_FALSE(t.damage.empty());
}

TEST(Node_Store, InsertBeforeForeignNodeAppends) {
    Ui ui;
    Tree& t = ui.tree;
    Node a = node_new(t, Kind_Tag::Box, here());
    Node b = node_new(t, Kind_Tag::Box, here());
    Node other = node_new(t, Kind_Tag::Box, here());
    node_insert_before(t, t.root, a, no_node);
    node_insert_before(t, t.overlay, other, no_node);
    // The reference node is a child of the overlay root, not of the root, so it gives no position
    // among the root's children and b goes to the end.
    node_insert_before(t, t.root, b, other);
    EXPECT_EQ(children(ui, t.root), (std::vector<Node>{a, b}));
    Node c = node_new(t, Kind_Tag::Box, here());
    node_insert_before(t, t.root, c, a);
    EXPECT_EQ(children(ui, t.root), (std::vector<Node>{c, a, b}));
    // Inserting at the front has to give a, until now the first child, a prev link to c, while b
    // keeps pointing back to a.
    EXPECT_EQ(at(ui, a).prev, c);
    EXPECT_EQ(at(ui, b).prev, a);
}

TEST(Node_Store, DetachOnlyChildKeepsGrandchildren) {
    Ui ui;
    Tree& t = ui.tree;
    Node a = node_new(t, Kind_Tag::Box, here());
    Node g = node_new(t, Kind_Tag::Box, here());
    node_insert_before(t, t.root, a, no_node);
    node_insert_before(t, a, g, no_node);
    // Only the link between a and its parent is cut. As a was the only child, both ends of the
    // root's child list must become empty.
    node_detach(t, a);
    EXPECT_EQ(at(ui, t.root).first, no_node);
    EXPECT_EQ(at(ui, t.root).last, no_node);
    EXPECT_EQ(at(ui, a).parent, no_node);
    EXPECT_EQ(children(ui, a), std::vector<Node>{g});
    node_free_rec(t, a);
    // Freeing a reaches g as well, so a handle to a descendant goes stale without being passed to
    // node_free_rec.
    EXPECT_EQ(node_get(t, g), nullptr);
}

TEST(Node_Store, FreeingSubtreeReturnsSlotsAndEmptiesEveryMap) {
    Ui ui;
    Tree& t = ui.tree;
    Node_Map<std::string> notes(t);
    // The two maps differ in when they drop entries: this one at forget_subtree, the one above
    // when the nodes are freed.
    Node_Map<int> forgotten(t, Map_Phase::Forget);
    Node a = node_new(t, Kind_Tag::Box, here());
    Node b = node_new(t, Kind_Tag::Box, here());
    Node c = node_new(t, Kind_Tag::Text, here(), "c");
    node_insert_before(t, t.root, a, no_node);
    node_insert_before(t, a, b, no_node);
    node_insert_before(t, b, c, no_node);
    for (Node n : {a, b, c}) {
        notes[n] = "state";
        forgotten[n] = 1;
        t.anims[n] = {};
        t.scrolls[n] = {};
    }
    set_layer(t, b, true);
    // Focus is put on the deepest node to show that freeing an ancestor clears it too.
    t.focus = c;
    forget_subtree(ui, a);
    EXPECT_TRUE(forgotten.empty());
    EXPECT_EQ(notes.size(), 3u);  // tree state lives until the nodes are freed
    node_detach(t, a);
    node_free_rec(t, a);
    EXPECT_TRUE(notes.empty());
    EXPECT_TRUE(t.anims.empty());
    EXPECT_TRUE(t.scrolls.empty());
    EXPECT_FALSE(t.layers.contains(b));
    EXPECT_EQ(t.focus, no_node);
    EXPECT_EQ(t.free.size(), 3u);
    // The live count leaves out the sentinel, so only the root and the overlay root remain.
    EXPECT_EQ(node_live_count(t), 2u);
    // Slots come back last-freed first: a was freed after its children.
    EXPECT_EQ(node_slot(node_new(t, Kind_Tag::Box, here())), node_slot(a));
}

TEST(Node_Store, SecretTextIsWipedBeforeItsMemoryIsFreed) {
    Counting_Resource mem;
    mem.secret = "hunter2";
    const std::string_view long_secret = "hunter2-hunter2-hunter2-hunter2";  // longer than the inline buffer
    {
        // The tree lives in an inner block, so it is destroyed before mem and before the last
        // check, which covers the memory released by the destruction itself.
        Ui ui(&mem);
        Tree& t = ui.tree;
        Node n = node_new(t, Kind_Tag::Text, here());
        node_insert_before(t, t.root, n, no_node);
        // The node is marked sensitive before it gets the secret, so the mark is in place for each
        // later change of the text.
        set_sensitive(t, n, true);
        set_text(t, n, long_secret);
        set_text(t, n, "changed");  // the old secret is released here
        EXPECT_FALSE(mem.secret_freed);
        set_text(t, n, long_secret);
        node_detach(t, n);
        node_free_rec(t, n);
        // The first check covered replacing the text; this one covers freeing a node that still
        // holds the secret.
        EXPECT_FALSE(mem.secret_freed);
        Node m = node_new(t, Kind_Tag::Text, here());
        node_insert_before(t, t.root, m, no_node);
        set_sensitive(t, m, true);
        set_text(t, m, "hunter2");  // inline in the node record; the tree wipes it when it goes
    }
    EXPECT_FALSE(mem.secret_freed);
}

TEST(Node_Store, OutOfMemoryGivesAbsentNodes) {
    struct Failing : Counting_Resource {
        bool fail = false;
        void* do_allocate(std::size_t n, std::size_t a) override {
            // The throw comes before the base class is reached, so a failed request never gets to
            // the counting resource.
            if (fail) throw std::bad_alloc();
            return Counting_Resource::do_allocate(n, a);
        }
    } mem;
    Ui ui(&mem);
    Tree& t = ui.tree;
    build_begin(ui);  // the scope stack has room from here on
    build_finish(ui);
    while (t.node_count < node_page_size) node_free_owned(t, at(ui, node_new(t, Kind_Tag::Box, here())));
    // The loop has used up the first page, so the next node needs a new page and with it an
    // allocation, which now fails.
    mem.fail = true;
    EXPECT_EQ(node_new(t, Kind_Tag::Box, here()), no_node);
    build_begin(ui);
    EXPECT_EQ(leaf(ui), no_node);
    build_finish(ui);
    // A relayout root that could not be queued is queued by the next mark.
    Node_Data& root = at(ui, t.root);
    root.clear(Node_Flag::Dirty_Root);
    t.dirty_roots.clear();
    // Clearing keeps the capacity, so the memory is handed back as well; queuing the root then has
    // to allocate, and fails.
    t.dirty_roots.shrink_to_fit();
    mark_layout_dirty(t, t.root);
    // The flag may be set only once the root is really in the queue. If it were set after a failed
    // push, the next mark would take the root as queued and it would never be laid out.
    EXPECT_FALSE(root.has(Node_Flag::Dirty_Root));
    mem.fail = false;
    mark_layout_dirty(t, t.root);
    EXPECT_TRUE(root.has(Node_Flag::Dirty_Root));
    EXPECT_NE(node_new(t, Kind_Tag::Box, here()), no_node);
}

TEST(Node_Store, StateHoldingItsOwnMapIsFreedCleanly) {
    Ui ui;
    Tree& t = ui.tree;
    struct Nested {
        std::unique_ptr<Node_Map<int>> inner;
    };
    // The tree registers maps of its own, so the count is compared with this starting value.
    std::size_t base = t.maps.size();
    Node_Map<int> before(t);
    auto inner = std::make_unique<Node_Map<int>>(t);  // registered ahead of the map that owns it
    Node_Map<Nested> outer(t);
    Node_Map<int> after(t);
    Node n = node_new(t, Kind_Tag::Box, here());
    before[n] = 1;
    after[n] = 2;
    // Moving the unique_ptr leaves the map at the same address, so its registration with the tree
    // stays valid.
    outer[n].inner = std::move(inner);
    (*outer[n].inner)[n] = 3;
    // Dropping the entry in outer destroys the inner map, which leaves t.maps while the maps are
    // being emptied. The maps before and after show that no neighbour is passed over when the list
    // shrinks.
    node_free_rec(t, n);
    EXPECT_TRUE(before.empty());
    EXPECT_TRUE(outer.empty());
    EXPECT_TRUE(after.empty());
    // Four maps were registered after base was read and one has been destroyed, which leaves
    // three.
    EXPECT_EQ(t.maps.size(), base + 3);  // the inner map went with its state
}
