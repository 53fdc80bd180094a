// The build pass: keyed and positional matching, scopes, unbuilt children, diagnostics.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "veska/testing/helpers.hpp"

using namespace vt;

namespace {

// Distinct build sites, one per line.
const std::source_location sites[] = {
    std::source_location::current(),
    std::source_location::current(),
    std::source_location::current(),
};

// One scripted call of the build pass. The tests fill it by position, as in {5, 0, Kind_Tag::Box,
// false, true}, so the order of the fields must not change.
struct Item {
    // 0 means unkeyed: the call is then matched by its site and its order among the siblings.
    std::uint64_t key = 0;
    // An index into sites, not a line number.
    int site = 0;
    Kind_Tag kind = Kind_Tag::Box;
    // When a pass leaves the node out, it is hidden and not removed.
    bool keep = false;
    bool exits = false;  // has an exit transition
};

// Matches or creates the node, then writes its Keep flag and exit transition again on each call. A
// reused node thus follows the item of the latest pass, and what happens when it is left out
// depends on the last item that built it.
Node build_item(Ui& ui, const Item& it) {
    Node n = reconcile_child(ui, it.kind, it.key, sites[it.site], "item").n;
    Node_Data& d = at(ui, n);
    d.put(Node_Flag::Keep, it.keep);
    Style s = d.style;
    s.exit.kind = it.exits ? Transition_Kind::Fade : Transition_Kind::None;
    set_style(ui.tree, n, s);
    return n;
}

// Runs one complete pass with the items as children of the root and returns their nodes in call
// order. Nodes that no item claimed are removed, hidden or set exiting by the time it returns.
std::vector<Node> pass(Ui& ui, const std::vector<Item>& items) {
    build_begin(ui);
    std::vector<Node> out;
    for (const Item& it : items) out.push_back(build_item(ui, it));
    build_finish(ui);
    return out;
}

// What became of each node of the first pass after the second.
enum Fate : char { Reused = 'r', Removed = 'x', Hidden = 'h', Exiting = 'e' };

// One row of the table: two passes over the same Ui and what they must do to the nodes. In "keyed
// inserted", reuse {0, -1, 1} means that the middle item is new and the others keep their nodes,
// and fates "rr" that both old nodes live on.
struct Case {
    const char* name;
    std::vector<Item> first, second;
    std::vector<int> reuse;  // per item of the second pass: index in the first, or -1 for a new node
    std::string fates;       // per item of the first pass
};

}  // namespace

TEST(Reconcile, Table) {
    const Item k1{1}, k2{2}, k3{3};
    // Unkeyed items that differ only by site, so the site alone tells them apart.
    const Item s0{0, 0}, s1{0, 1}, s2{0, 2};
    // Same key and site as s0 but another kind, which must rule out a match.
    const Item text0{0, 0, Kind_Tag::Text};
    const Item keep1{1, 0, Kind_Tag::Box, true}, exit1{1, 0, Kind_Tag::Box, false, true};
    const Item exit_s0{0, 0, Kind_Tag::Box, false, true};
    // A node can be claimed once per pass. With {k1, k1} the second call finds the first node
    // taken and makes its own; in the next pass the two calls take the two nodes in order.
    const std::vector<Case> cases = {
        {"keyed kept", {k1, k2, k3}, {k1, k2, k3}, {0, 1, 2}, "rrr"},
        {"keyed reversed", {k1, k2, k3}, {k3, k2, k1}, {2, 1, 0}, "rrr"},
        {"keyed rotated", {k1, k2, k3}, {k3, k1, k2}, {2, 0, 1}, "rrr"},
        {"keyed inserted", {k1, k3}, {k1, k2, k3}, {0, -1, 1}, "rr"},
        {"keyed removed", {k1, k2, k3}, {k1, k3}, {0, 2}, "rxr"},
        {"keyed all new", {k1}, {k2}, {-1}, "x"},
        {"duplicate key makes a second node", {k1, k1}, {k1, k1}, {0, 1}, "rr"},
        {"one site in a loop", {s0, s0, s0}, {s0, s0}, {0, 1}, "rrx"},
        {"sites swapped", {s0, s1}, {s1, s0}, {1, 0}, "rr"},
        {"site inserted in front", {s1, s2}, {s0, s1, s2}, {-1, 0, 1}, "rr"},
        {"kind changed at one site", {s0}, {text0}, {-1}, "x"},
        {"keyed and unkeyed mixed", {s0, k1, s1}, {k1, s1, s0}, {1, 2, 0}, "rrr"},
        {"kept node hides", {keep1, k2}, {k2}, {1}, "hr"},
        {"exit transition", {exit1, k2}, {k2}, {1}, "er"},
        {"unkeyed exit", {exit_s0, s1}, {s1}, {1}, "er"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ui ui;
        std::vector<Node> a = pass(ui, c.first);
        std::vector<Node> b = pass(ui, c.second);
        ASSERT_EQ(b.size(), c.reuse.size());
        // A set drops duplicates, so equal sizes mean that no node was handed to two calls.
        EXPECT_EQ(std::set<Node>(b.begin(), b.end()).size(), b.size()) << "one node per call";
        for (std::size_t i = 0; i < b.size(); ++i) {
            if (c.reuse[i] >= 0)
                EXPECT_EQ(b[i], a[static_cast<std::size_t>(c.reuse[i])]) << "item " << i;
            else
                EXPECT_TRUE(std::find(a.begin(), a.end(), b[i]) == a.end()) << "item " << i << " should be new";
        }
        // The order of the checks matters, since hidden and exiting nodes are live too. A live
        // node that is neither, and was not built, gets '?', which no row expects, so a leftover
        // node fails the test.
        for (std::size_t i = 0; i < a.size(); ++i) {
            char fate = Removed;
            if (std::find(b.begin(), b.end(), a[i]) != b.end())
                fate = Reused;
            else if (node_has(ui.tree, a[i], Node_Flag::Exiting))
                fate = Exiting;
            else if (node_has(ui.tree, a[i], Node_Flag::Hidden))
                fate = Hidden;
            else if (node_live(ui.tree, a[i]))
                fate = '?';
            EXPECT_EQ(fate, c.fates[i]) << "first-pass item " << i;
        }
        // The built nodes are the root's children in build order (exiting and hidden ones aside).
        std::vector<Node> shown;
        for (Node n : children(ui, ui.tree.root))
            if (!node_has(ui.tree, n, Node_Flag::Exiting) && !node_has(ui.tree, n, Node_Flag::Hidden))
                shown.push_back(n);
        EXPECT_EQ(shown, b);
        EXPECT_TRUE(ui.tree.diags.empty());
    }
}

TEST(Reconcile, KeyedSwapMovesNodesAndRelayoutsParent) {
    Ui ui;
    std::vector<Node> a = pass(ui, {{1}, {2}});
    // Layout runs between the passes so that the dirty flag checked at the end tells about the
    // swap and not about the first build.
    layout(ui, {200, 200});
    std::size_t slots = ui.tree.node_count;
    std::vector<Node> b = pass(ui, {{2}, {1}});
    EXPECT_EQ(b[0], a[1]);
    // An equal slot count shows that the swap moved the existing nodes and made none.
    EXPECT_EQ(ui.tree.node_count, slots);
    EXPECT_TRUE(node_has(ui.tree, ui.tree.root, Node_Flag::Dirty_Layout));
}

TEST(Reconcile, KeptNodeIsRevealedWithItsState) {
    Ui ui;
    // State kept outside the node, under its handle. It survives only if hiding does not free the
    // node, as a freed node would lose its entry.
    Node_Map<int> state(ui.tree);
    Item keep{7, 0, Kind_Tag::Box, true};
    Node n = pass(ui, {keep})[0];
    state[n] = 42;
    pass(ui, {});
    EXPECT_TRUE(node_has(ui.tree, n, Node_Flag::Hidden));
    // Revealed marks the pass that brings a hidden node back, so it must not be set while the node
    // is merely hidden.
    EXPECT_FALSE(node_has(ui.tree, n, Node_Flag::Revealed));
    EXPECT_EQ(pass(ui, {keep})[0], n);
    EXPECT_FALSE(node_has(ui.tree, n, Node_Flag::Hidden));
    EXPECT_TRUE(node_has(ui.tree, n, Node_Flag::Revealed));
    // An assertion that stops the test, because the next line dereferences the pointer.
    ASSERT_NE(state.find(n), nullptr);
    EXPECT_EQ(*state.find(n), 42);
}

TEST(Reconcile, ExitPlaysThenFreesAndKeyedRebuildRevives) {
    Ui ui;
    Tree& t = ui.tree;
    Item exiting{5, 0, Kind_Tag::Box, false, true};
    Node n = pass(ui, {exiting})[0];
    // The exit fades back from how far the node has entered. Without this there would be nothing
    // to fade, and the first exits_complete would free the node, as in
    // ExitWithoutEnterDisappearsAtOnce.
    t.anims[n].prop(Anim_Prop::Enter) = {true, {0, 1, 1, 0, 0, Easing::Ease_Out, false}};  // fully entered
    t.now_ms = 1000;
    pass(ui, {});
    ASSERT_TRUE(node_has(t, n, Node_Flag::Exiting));
    ASSERT_EQ(t.exiting.size(), 1u);
    EXPECT_EQ(t.exiting[0], n);
    EXPECT_TRUE(t.anim_active);
    // Rebuilt with its key during the exit: the same node, no longer exiting.
    EXPECT_EQ(pass(ui, {exiting})[0], n);
    EXPECT_FALSE(node_has(t, n, Node_Flag::Exiting));
    // Must pass over a node that was revived, even though it had been on the exiting list, and
    // leave that list empty.
    exits_complete(ui);
    EXPECT_TRUE(t.exiting.empty());
    EXPECT_TRUE(node_live(t, n));

    pass(ui, {});
    // This refers into the animation state of n, so it is not used after the exits_complete call
    // that frees n.
    Tween& tw = t.anims[n].prop(Anim_Prop::Enter).tween;
    ASSERT_TRUE(tw.active);
    // The exit began at now_ms, so half the duration leaves the tween active and the full duration
    // ends it. The clock itself stands still; the tween is stepped by hand.
    tween_step(tw, t.now_ms + tw.duration / 2);
    exits_complete(ui);
    EXPECT_TRUE(node_live(t, n));  // still painting while it fades
    tween_step(tw, t.now_ms + tw.duration);
    exits_complete(ui);
    EXPECT_FALSE(node_live(t, n));
    EXPECT_TRUE(t.exiting.empty());
}

TEST(Reconcile, ReducedMotionRemovesAtOnce) {
    Ui ui;
    // With reduced motion the exit transition is skipped: the node is freed within the pass and
    // never reaches the exiting list, so exits_complete is not needed.
    ui.tree.theme.motion.reduce = true;
    Node n = pass(ui, {{1, 0, Kind_Tag::Box, false, true}})[0];
    pass(ui, {});
    EXPECT_FALSE(node_live(ui.tree, n));
    EXPECT_TRUE(ui.tree.exiting.empty());
}

TEST(Reconcile, ExitWithoutEnterDisappearsAtOnce) {
    Ui ui;
    // The node has an exit transition but no enter progress. The pass still marks it exiting, and
    // the first exits_complete frees it without a single tween step.
    Node n = pass(ui, {{1, 0, Kind_Tag::Box, false, true}})[0];
    pass(ui, {});
    EXPECT_TRUE(node_has(ui.tree, n, Node_Flag::Exiting));
    exits_complete(ui);
    EXPECT_FALSE(node_live(ui.tree, n));
}

TEST(Reconcile, FocusedNodeLosesFocusWhenItExits) {
    Ui ui;
    Node n = pass(ui, {{1, 0, Kind_Tag::Box, false, true}})[0];
    // build_item does not make nodes focusable, so the flag is set here before the focus is given.
    at(ui, n).set(Node_Flag::Focusable);
    set_focus(ui.tree, n, true);
    pass(ui, {});
    // Focus is dropped when the exit starts, while the node may still be on screen, and not only
    // when it is freed.
    EXPECT_EQ(ui.tree.focus, no_node);
}

TEST(Reconcile, OverlayChildrenAreSkipped) {
    Ui ui;
    Tree& t = ui.tree;
    std::vector<Node> a = pass(ui, {{0, 0}, {0, 1}});
    // The overlay has the kind, the site and the zero key of the first item and stands in front of
    // it. Only its flag keeps the second pass from matching it.
    Node ov = node_new(t, Kind_Tag::Box, sites[0]);
    at(ui, ov).set(Node_Flag::Overlay);
    node_insert_before(t, t.root, ov, a[0]);
    std::vector<Node> b = pass(ui, {{0, 0}, {0, 1}});
    EXPECT_EQ(a, b);
    EXPECT_TRUE(node_live(t, ov));  // never removed by scope closing
}

TEST(Scopes, NestAndCloseWithTheirChildren) {
    Ui ui;
    Node outer{}, inner{}, deep{};
    // Both kinds of pass go through the same lambda, so the calls keep their source lines, by
    // which unkeyed nodes are matched.
    auto view = [&](bool with_inner) {
        build_begin(ui);
        outer = group(ui);
        label(ui, "a");
        if (with_inner) {
            inner = group(ui);
            deep = label(ui, "b");
            end(ui);
        }
        end(ui);
        build_finish(ui);
    };
    view(true);
    EXPECT_EQ(at(ui, inner).parent, outer);
    EXPECT_EQ(at(ui, deep).parent, inner);
    EXPECT_EQ(at(ui, outer).parent, ui.tree.root);
    // Copied because the next view overwrites both variables, and view(false) does not set them.
    Node old_inner = inner, old_deep = deep;
    view(true);
    EXPECT_EQ(inner, old_inner);
    EXPECT_EQ(deep, old_deep);
    view(false);
    // Leaving out the inner group frees it together with what was built inside it.
    EXPECT_FALSE(node_live(ui.tree, old_inner));
    EXPECT_FALSE(node_live(ui.tree, old_deep));
    EXPECT_TRUE(ui.tree.diags.empty());
}

TEST(Scopes, EndWithNoScopeHasTwoMessages) {
    Ui ui;
    build_begin(ui);
    // Nothing was closed before this in the pass, so the message has no earlier scope to name. The
    // mistake is recorded and the pass goes on.
    end(ui, sites[0]);
    ASSERT_EQ(ui.tree.diags.size(), 1u);
    EXPECT_EQ(ui.tree.diags[0].msg, "veska.end(ui) called with no open scope");
    // The three sites play different parts: this scope opens at 1 and closes at 2, and the surplus
    // end comes from 0. The second message has to name the first two, while its own location is
    // the third.
    group(ui, 0, sites[1]);
    end(ui, sites[2]);
    end(ui, sites[0]);
    build_finish(ui);
    ASSERT_EQ(ui.tree.diags.size(), 2u);
    std::string msg(ui.tree.diags[1].msg);
    EXPECT_NE(msg.find("the scope opened at " + std::string(sites[1].file_name()) + ":" +
                       std::to_string(sites[1].line()) + " was already closed by the end at " +
                       std::string(sites[2].file_name()) + ":" + std::to_string(sites[2].line())),
              std::string::npos)
        << msg;
    EXPECT_EQ(ui.tree.diags[1].loc.line(), sites[0].line());
}

TEST(Scopes, UnclosedScopeIsReportedAndClosed) {
    Ui ui;
    build_begin(ui);
    Node g = group(ui, 0, sites[1]);
    label(ui, "x");
    // The report is placed at the line that opened the scope, where the missing end is to be
    // looked for, and its text ends with the line of this build_finish.
    build_finish(ui, sites[2]);
    ASSERT_EQ(ui.tree.diags.size(), 1u);
    EXPECT_EQ(ui.tree.diags[0].loc.line(), sites[1].line());
    EXPECT_NE(std::string(ui.tree.diags[0].msg).find("scope opened here was never closed"), std::string::npos);
    EXPECT_NE(std::string(ui.tree.diags[0].msg).find(":" + std::to_string(sites[2].line()) + ")"), std::string::npos);
    // The scope was closed in spite of the report, so nothing of it carries over into the next
    // pass.
    EXPECT_TRUE(ui.scopes.empty());
    EXPECT_EQ(at(ui, g).parent, ui.tree.root);
}

TEST(Scopes, KeepRestScopeIsNotReportedAndKeepsChildren) {
    Ui ui;
    build_begin(ui);
    Node g = reconcile_child(ui, Kind_Tag::Box, 0, sites[0], "overlay").n;
    // keep_rest changes two things: children not built in this pass stay, and the scope may still
    // be open at build_finish without a report.
    scope_open(ui, g, sites[0], {.keep_rest = true});
    Node child = leaf(ui);
    end(ui);
    build_finish(ui);
    build_begin(ui);
    g = reconcile_child(ui, Kind_Tag::Box, 0, sites[0], "overlay").n;
    // Neither the child is built again nor end called. In an ordinary scope the first would remove
    // the child and the second would be reported.
    scope_open(ui, g, sites[0], {.keep_rest = true});
    build_finish(ui);
    EXPECT_TRUE(ui.tree.diags.empty());
    EXPECT_TRUE(node_live(ui.tree, child));
}

TEST(Scopes, ExtraEndsCloseTwoScopesAtOnce) {
    Ui ui;
    build_begin(ui);
    Node outer = reconcile_child(ui, Kind_Tag::Box, 0, sites[0], "pair").n;
    scope_open(ui, outer, sites[0], {.extra_ends = 1});
    Node inner = reconcile_child(ui, Kind_Tag::Box, 0, sites[1], "pair_inner").n;
    scope_open(ui, inner, sites[1]);
    // The inner scope is what the widget hands back; its end closes the outer one too.
    ui.scopes.back().extra_ends = 1;
    // The count is moved from the outer scope to the inner one, which is innermost and so the one
    // that end looks at first.
    ui.scopes[ui.scopes.size() - 2].extra_ends = 0;
    end(ui);
    // The scope left is the root's own, which build_begin opened; the next leaf therefore lands
    // under the root.
    EXPECT_EQ(ui.scopes.size(), 1u);
    Node after = leaf(ui);
    build_finish(ui);
    EXPECT_EQ(at(ui, after).parent, ui.tree.root);
    EXPECT_TRUE(ui.tree.diags.empty());
}

TEST(Scopes, UnkeyedListRowIsDiagnosedOncePerList) {
    Ui ui;
    auto view = [&] {
        build_begin(ui);
        Node list = reconcile_child(ui, Kind_Tag::Box, 0, sites[0], "list").n;
        // List_State is built with the tree's allocator, so it is emplaced and not default-made by
        // a lookup. The check keeps the state of the first view for the second, which the report
        // once per list depends on.
        if (!ui.lists.contains(list)) ui.lists.items.emplace(list, List_State(ui.tree.allocator));
        List_State& s = *ui.lists.find(list);
        // Three rows, of which 0 and 1 are built: last is one past the end. These fields are set
        // before the scope opens, and the row heights and the spacer follow from them.
        s.count = 3;
        s.row_height = 20;
        s.pitch = 20;
        s.first = 0;
        s.last = 2;
        scope_open(ui, list, sites[0], {.list = true});
        // Two rows without keys in each of two views make four such calls, and still one report is
        // expected.
        leaf(ui);
        leaf(ui);
        end(ui);
        build_finish(ui);
        return list;
    };
    Node list = view();
    view();
    ASSERT_EQ(ui.tree.diags.size(), 1u);
    EXPECT_NE(std::string(ui.tree.diags[0].msg).find("rows of a list must be keyed"), std::string::npos);
    // Two built rows of 20 and a spacer for the third (minus the gap, 0 here).
    std::vector<Node> kids = children(ui, list);
    ASSERT_EQ(kids.size(), 3u);
    // The leaf asks for no height; the list gives it that of its row and makes it clip.
    EXPECT_EQ(at(ui, kids[0]).layout.height, 20);
    EXPECT_TRUE(at(ui, kids[0]).has(Node_Flag::Clips));
    // The spacer is an ordinary child with a reserved key, added after the rows. It stands for (3
    // − 2) × 20 = 20, so the list is as high as if all its rows were built.
    EXPECT_EQ(at(ui, kids[2]).key, list_tail_key);
    EXPECT_EQ(at(ui, kids[2]).layout.height, 20);
    EXPECT_FALSE(at(ui, kids[2]).has(Node_Flag::Hidden));
}

TEST(Scopes, ListSpacerHidesWhenRowsReachTheEnd) {
    Ui ui;
    build_begin(ui);
    Node list = reconcile_child(ui, Kind_Tag::Box, 0, sites[0], "list").n;
    List_State& s = ui.lists.items.emplace(list, List_State(ui.tree.allocator)).first->second;
    s.count = 2;
    s.first = 0;
    s.last = 2;
    s.gap = 4;
    // Rows of different heights: the callback gives the height for an index, and no row_height is
    // set. The lambda captures nothing, so it can be stored as a plain function.
    s.height_of = [](void*, std::int64_t i) { return i == 0 ? 10.0f : 30.0f; };
    scope_open(ui, list, sites[0], {.list = true});
    Node r1 = leaf(ui, 1);
    Node r2 = leaf(ui, 2);
    end(ui);
    build_finish(ui);
    EXPECT_EQ(at(ui, r1).layout.height, 10);
    EXPECT_EQ(at(ui, r2).layout.height, 30);
    Node tail = children(ui, list).back();
    EXPECT_EQ(at(ui, tail).key, list_tail_key);
    // With all rows built the spacer stays in the list but hidden, so that it adds neither height
    // nor a gap.
    EXPECT_TRUE(at(ui, tail).has(Node_Flag::Hidden));
    // tops has one entry more than there are rows: row 1 starts at 10 + 4 = 14, and the content
    // ends at 14 + 30 = 44, with no gap after the last row.
    ASSERT_EQ(s.tops.size(), 3u);
    EXPECT_EQ(s.tops[1], 14);
    EXPECT_EQ(s.tops[2], 44);
}

TEST(Build, WidthClassFollowsTheViewport) {
    Ui ui;
    // Class 0 lies below 600, class 1 from 600 up to but not including 840, and class 2 from there
    // on. A width of zero or less counts as wide, not narrow.
    const std::pair<float, int> table[] = {{0, 2}, {-5, 2}, {599, 0}, {600, 1}, {839.5f, 1}, {840, 2}};
    for (auto [w, cls] : table) {
        ui.tree.viewport = {w, 100};
        build_begin(ui);
        build_finish(ui);
        EXPECT_EQ(ui.width_class, cls) << w;
    }
}

TEST(Build, WidgetOutsideAPassIsAbsent) {
    Ui ui;
    // Without build_begin there is no scope to put the widget in. The call returns no_node and
    // reports it, and creates nothing to hand back.
    EXPECT_EQ(leaf(ui), no_node);
    EXPECT_EQ(ui.tree.diags.size(), 1u);
}

// ---- randomised view scripts ----

namespace {

// A random view as data. kids is filled only when scope is set, and a node can be a scope without
// having any.
struct Script_Node {
    Item item;
    bool scope = false;
    std::vector<Script_Node> kids;
};

// Makes up to 8 items at the top and up to 4 in each scope. Scopes are allowed only above depth 3,
// which ends the recursion.
std::vector<Script_Node> random_script(std::mt19937& rng, int depth) {
    std::vector<Script_Node> out;
    int n = std::uniform_int_distribution<int>(0, depth == 0 ? 8 : 4)(rng);
    for (int i = 0; i < n; ++i) {
        Script_Node s;
        int keyed = std::uniform_int_distribution<int>(0, 2)(rng);
        // Two items in three are keyed, from just six keys, so the same key often comes up twice
        // among siblings and often returns in the next pass.
        s.item.key = keyed ? std::uniform_int_distribution<std::uint64_t>(1, 6)(rng) : 0;
        s.item.site = std::uniform_int_distribution<int>(0, 2)(rng);
        s.item.kind = std::uniform_int_distribution<int>(0, 4)(rng) == 0 ? Kind_Tag::Text : Kind_Tag::Box;
        s.item.keep = std::uniform_int_distribution<int>(0, 6)(rng) == 0;
        s.item.exits = std::uniform_int_distribution<int>(0, 4)(rng) == 0;
        s.scope = s.item.kind == Kind_Tag::Box && depth < 3 && std::uniform_int_distribution<int>(0, 2)(rng) == 0;
        if (s.scope) s.kids = random_script(rng, depth + 1);
        out.push_back(std::move(s));
    }
    return out;
}

// Builds the script and records each node with the parent it should have. A node is recorded
// before its children, an order the loop over top-level items in RandomScriptsKeepTheTreeSound
// relies on.
void run_script(Ui& ui, const std::vector<Script_Node>& s, std::vector<std::pair<Node, Node>>& built, Node parent) {
    for (const Script_Node& sn : s) {
        Node n = build_item(ui, sn.item);
        built.push_back({n, parent});
        if (sn.scope) {
            scope_open(ui, n, sites[sn.item.site]);
            run_script(ui, sn.kids, built, n);
            end(ui);
        }
    }
}

// Links are consistent, every live node hangs under a root, free slots are dead.
void check_tree(Ui& ui) {
    Tree& t = ui.tree;
    std::set<std::uint32_t> seen;
    // The overlay is a second root beside the main one; starting from both is what allows the
    // count of reached nodes to be compared with the live count.
    std::vector<Node> stack{t.root, t.overlay};
    while (!stack.empty()) {
        Node n = stack.back();
        stack.pop_back();
        const Node_Data* d = node_get(t, n);
        ASSERT_NE(d, nullptr);
        // Stops at a node reached by two paths, which also keeps a cycle in the links from running
        // forever.
        ASSERT_TRUE(seen.insert(node_slot(n)).second) << "node reached twice";
        Node prev{};
        // Walks the children forward and checks each link back to its parent and previous sibling,
        // so a node that was moved but only half relinked is found.
        for (Node c = d->first; c != no_node;) {
            const Node_Data* cd = node_get(t, c);
            ASSERT_NE(cd, nullptr) << "dead child linked";
            ASSERT_EQ(cd->parent, n);
            ASSERT_EQ(cd->prev, prev);
            stack.push_back(c);
            prev = c;
            c = cd->next;
        }
        ASSERT_EQ(d->last, prev);
    }
    std::size_t live = node_live_count(t);
    ASSERT_EQ(live, seen.size()) << "a live node is not in the tree";
    for (std::uint32_t s : t.free) ASSERT_FALSE(t.slot(s).has(Node_Flag::Alive));
    // The one slot more is neither live nor free; loops over the slots start at 1.
    ASSERT_EQ(live + t.free.size() + 1, t.node_count);
    for (auto& [n, _] : t.anims.items) ASSERT_TRUE(node_live(t, n)) << "state of a dead node";
}

}  // namespace

TEST(Reconcile, RandomScriptsKeepTheTreeSound) {
    // A fixed seed makes a failure repeatable. The distributions may differ between standard
    // libraries, so another one can produce other scripts.
    std::mt19937 rng(20261219);
    for (int round = 0; round < 60; ++round) {
        Ui ui;
        std::map<std::uint64_t, Node> last_keyed;  // unique keyed top-level boxes of the last pass
        for (int p = 0; p < 12; ++p) {
            std::vector<Script_Node> s = random_script(rng, 0);
            std::vector<std::pair<Node, Node>> built;
            ui.tree.now_ms += 100;
            build_begin(ui);
            run_script(ui, s, built, ui.tree.root);
            build_finish(ui);
            ASSERT_TRUE(ui.tree.diags.empty());
            for (auto [n, parent] : built) {
                ASSERT_TRUE(node_live(ui.tree, n));
                ASSERT_EQ(at(ui, n).parent, parent);
                // A node that was exiting or hidden after an earlier pass and is built again must
                // have lost both flags.
                ASSERT_FALSE(node_has(ui.tree, n, Node_Flag::Exiting));
                ASSERT_FALSE(node_has(ui.tree, n, Node_Flag::Hidden));
            }
            // A unique key at the top level keeps its node from pass to pass.
            std::map<std::uint64_t, int> uses;
            // Counts top-level items of both kinds, so a key shared by a box and a text is not
            // unique either.
            for (const Script_Node& sn : s) uses[sn.item.key]++;
            std::map<std::uint64_t, Node> keyed;
            // built also holds nested nodes, so b skips the entries whose parent is not the root.
            // If the first item has two children, the entries are item 0, child, child, item 1,
            // and b goes from 0 to 3.
            for (std::size_t i = 0, b = 0; i < s.size(); ++i) {
                const Script_Node& sn = s[i];
                while (built[b].second != ui.tree.root) ++b;
                Node n = built[b++].first;
                // With a repeated key, which node a call gets depends on the order of the calls,
                // and a change of kind makes a new node. Only keys used once, on a box, promise
                // the same node.
                if (sn.item.key == 0 || uses[sn.item.key] != 1 || sn.item.kind != Kind_Tag::Box) continue;
                keyed[sn.item.key] = n;
                if (auto it = last_keyed.find(sn.item.key); it != last_keyed.end()) {
                    ASSERT_EQ(it->second, n);
                }
            }
            // Replaced and not merged: a key missing from this pass may have had its node freed.
            last_keyed = keyed;
            check_tree(ui);
            // Advancing now_ms steps no tween, so exits pile up over three passes and can be
            // revived in between. Then all tweens are run to their end and the finished nodes
            // freed, and the tree is checked again.
            if (p % 3 == 2) {
                for (auto& [n, a] : ui.tree.anims.items) tween_step(a.prop(Anim_Prop::Enter).tween, 1e12);
                exits_complete(ui);
                check_tree(ui);
            }
        }
    }
}

TEST(Scopes, ThemeAreasNestAndRestore) {
    Ui ui;
    Tree& t = ui.tree;
    // All three start as copies of the current theme, so each variant differs from the outer theme
    // in one field only.
    Theme outer_theme = t.theme, light = t.theme, dense = t.theme;
    light.dark = false;
    dense.min_target = 24;
    Node a{}, b{}, inside{};
    auto view = [&](const Theme& first) {
        build_begin(ui);
        a = group(ui);
        theme_area(ui, a, first);
        theme_area(ui, a, dense);  // the scope already has its theme
        EXPECT_EQ(t.theme, first);
        b = group(ui);
        // Ignored because b is now the innermost scope; a theme may be set only for the node whose
        // scope was opened last.
        theme_area(ui, a, dense);  // not the innermost scope's node
        EXPECT_EQ(t.theme, first);
        theme_area(ui, b, dense);
        EXPECT_EQ(t.theme, dense);
        EXPECT_EQ(ui.theme_area_depth, 2);
        inside = leaf(ui);
        end(ui);
        // Closing b gives back the theme of a and not the outermost one; that returns only when a
        // closes.
        EXPECT_EQ(t.theme, first);
        end(ui);
        EXPECT_EQ(t.theme, outer_theme);
        EXPECT_EQ(ui.theme_area_depth, 0);
        EXPECT_EQ(ui.theme_area_base, outer_theme);
        build_finish(ui);
    };
    view(light);
    EXPECT_TRUE(node_has(t, a, Node_Flag::Theme_Area));
    EXPECT_EQ(*t.theme_areas.find(a), light);
    // Clears the paint flags left by the first view, so that a flag found later was set by the
    // view in between.
    for (std::uint32_t i = 1; i < t.node_count; ++i) t.slot(i).clear(Node_Flag::Dirty_Paint);
    view(light);
    EXPECT_FALSE(node_has(t, inside, Node_Flag::Dirty_Paint));  // same theme: nothing to repaint
    Theme other = light;
    other.motion.base = 90;
    view(other);
    // The area right around this leaf still has the dense theme. The change in the outer area
    // marks what lies below it, nested areas included.
    EXPECT_TRUE(node_has(t, inside, Node_Flag::Dirty_Paint));
    // An area left open by a view is closed with its theme restored.
    build_begin(ui);
    Node g = group(ui);
    theme_area(ui, g, light);
    build_finish(ui);
    EXPECT_EQ(t.theme, outer_theme);
    EXPECT_EQ(ui.theme_area_depth, 0);
}

TEST(Reconcile, KeyIndexFindsWhatTheScanFinds) {
    // The same random keyed views built with a plain scan and with the key index from the
    // second sibling on: the same nodes, in the same order, with the same fates.
    {
        // An exiting node that an unkeyed call skipped lies behind the cursor: a later
        // keyed call with its key must not find it.
        Ui scan, indexed;
        // 0 turns the key index off, and 1 makes it take over from the second sibling on.
        scan.key_scan_limit = 0;
        indexed.key_scan_limit = 1;
        const Item x{5, 0, Kind_Tag::Box, false, true}, kept{0, 0, Kind_Tag::Box, true}, k7{7}, k8{8}, k9{9},
            other{0, 1};
        // The second pass leaves x exiting and kept hidden, both still linked. In the third, the
        // unkeyed call for other moves past x before x is asked for by its key.
        const std::vector<std::vector<Item>> script = {{x, kept, k7, k8}, {k7, k8}, {k7, k8, k9, other, x}};
        for (const auto& items : script) {
            std::vector<Node> a = pass(scan, items);
            // Handles from two different trees can be compared because both start empty and must
            // create and free nodes in the same order. A single different match would make the
            // later handles differ too.
            ASSERT_EQ(a, pass(indexed, items));
        }
        EXPECT_EQ(children(scan, scan.tree.root), children(indexed, indexed.tree.root));
    }
    std::mt19937 rng(99);
    for (int round = 0; round < 40; ++round) {
        Ui scan, indexed;
        scan.key_scan_limit = 0;  // never index
        indexed.key_scan_limit = 1;
        for (int p = 0; p < 8; ++p) {
            std::vector<Item> items;
            int n = std::uniform_int_distribution<int>(0, 120)(rng);
            // Up to 120 items over 90 keys, so long sibling lists, repeated keys and new keys all
            // occur in one pass.
            for (int i = 0; i < n; ++i) {
                Item it;
                it.key = std::uniform_int_distribution<int>(0, 5)(rng) == 0
                             ? 0
                             : std::uniform_int_distribution<std::uint64_t>(1, 90)(rng);
                it.site = std::uniform_int_distribution<int>(0, 2)(rng);
                it.kind = std::uniform_int_distribution<int>(0, 6)(rng) == 0 ? Kind_Tag::Text : Kind_Tag::Box;
                it.exits = std::uniform_int_distribution<int>(0, 8)(rng) == 0;
                it.keep = std::uniform_int_distribution<int>(0, 10)(rng) == 0;
                items.push_back(it);
            }
            std::vector<Node> a = pass(scan, items);
            std::vector<Node> b = pass(indexed, items);
            ASSERT_EQ(a, b) << "round " << round << " pass " << p;
            ASSERT_EQ(children(scan, scan.tree.root), children(indexed, indexed.tree.root));
            for (Node c : children(scan, scan.tree.root))
                ASSERT_EQ(at(scan, c).flags, at(indexed, c).flags);
            // Both trees finish their exits at the same point, otherwise freed slots would be
            // reused at different times and equal builds would give unequal handles.
            if (p % 2) {
                for (Ui* ui : {&scan, &indexed}) {
                    for (auto& [node, st] : ui->tree.anims.items) tween_step(st.prop(Anim_Prop::Enter).tween, 1e12);
                    exits_complete(*ui);
                }
            }
        }
    }
}

TEST(Reconcile, ReversingALongKeyedListCreatesNothing) {
    Ui ui;
    std::vector<Item> items;
    // Keys start at 1, since 0 would make the item unkeyed.
    for (std::uint64_t k = 1; k <= 2000; ++k) items.push_back({k});
    std::vector<Node> a = pass(ui, items);
    std::reverse(items.begin(), items.end());
    std::uint32_t slots = ui.tree.node_count;
    std::vector<Node> b = pass(ui, items);
    // Turned back into the order of the first pass, so that equal vectors mean each key kept its
    // own node.
    std::reverse(b.begin(), b.end());
    EXPECT_EQ(a, b);
    EXPECT_EQ(ui.tree.node_count, slots);
}

TEST(Scopes, ChildrenOfAnAbsentNodeAreAbsent) {
    Ui ui;
    std::uint32_t slots = 0;
    for (int p = 0; p < 3; ++p) {
        build_begin(ui);
        // A scope on an absent node still takes its place on the stack, so the matching end closes
        // it and not the scope around it.
        scope_open(ui, no_node, sites[0]);
        EXPECT_EQ(leaf(ui), no_node);
        end(ui);
        build_finish(ui);
        // The count is taken after the first pass and compared after the third, so nodes created
        // in each pass and never linked would show up.
        if (p == 0) slots = ui.tree.node_count;
    }
    EXPECT_EQ(ui.tree.node_count, slots);
    // The two live nodes are the root and the overlay.
    EXPECT_EQ(node_live_count(ui.tree), 2u);
}
