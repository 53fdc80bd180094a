// The tree view: rows, depths and branches, keys equal labels fall back on, the key
// table, double clicks and slow-click renames on the clock, chevrons, context requests,
// and the guides, chevrons and focus ring it paints.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "veska/input/input.hpp"
#include "veska/testing/helpers.hpp"
#include "veska/testing/input_helpers.hpp"
#include "veska/theme/theme_seed.hpp"
#include "veska/tree/containers.hpp"
#include "veska/views/tree_view.hpp"
#include "veska/widgets/widgets.hpp"

using namespace vt;

namespace {

// Turns a state into its bit in the access.states mask, so states can be or-ed and tested
// together. The cast keeps 16 bits, so a state numbered 16 or above would give 0 and no check
// would match it.
constexpr std::uint16_t st(A11y_State s) {
    return static_cast<std::uint16_t>(1u << static_cast<unsigned>(s));
}

// Messages: what happened and to which row (by tag).
enum : int { clicked = 1000, activated = 2000, opened = 3000, closed = 4000, context = 5000, renamed = 6000 };
// The row's tag is added to the base, so one number says both what happened and where: activating
// A2 (tag 3) sends 2003. The bases lie 1000 apart, so tags must stay below 1000 to keep the kinds
// distinct.
it::Msg on_activate(const Ev<std::int64_t>& e) {
    return {activated + int(e.tag)};
}
// Here the value is the state asked for, and the tag names the row. Only a message is sent:
// Item::open stays as it was until a test changes it and builds again.
it::Msg open_changed(const Ev<bool>& e) {
    return {(e.value ? opened : closed) + int(e.tag)};
}
// Unlike on_activate, this reads the row's tag from the event's value.
it::Msg on_context(const Ev<std::int64_t>& e) {
    return {context + int(e.value)};
}
// This handler is set once on the tree view, not on each row, so the value must carry the tag of
// the row to rename.
it::Msg on_edit(const Ev<std::int64_t>& e) {
    return {renamed + int(e.value)};
}

// One row of a tree written as a flat list, parents before their children. The depth alone says
// who the parent is: the nearest earlier item one level up.
struct Item {
    std::string label;
    int tag = 0;
    int depth = 0;
    bool branch = false, open = false, activates = true;
};

// Holds one Ui across builds. A test changes the fields and calls build() again, so it sees how
// existing nodes take a change.
struct Tree_Fixture {
    Ui ui;
    Tree& t = ui.tree;
    Node view{};
    // A (open) > A1, A2 (open) > A2a, A3; B (closed) > B1; C.
    std::vector<Item> items{
        {"A", 1, 0, true, true},  {"A1", 2, 1}, {"A2", 3, 1, true, true},         {"A2a", 4, 2}, {"A3", 5, 1},
        {"B", 6, 0, true, false}, {"B1", 7, 1}, {"C", 8, 0, false, false, false},
    };
    // Item tags start at 1, so 0 selects no row.
    int selected = 0;  // tag of the selected row
    // Puts the tree in a scroll box of height scroll_h; otherwise scroll_h is not read.
    bool in_scroll = false;
    float scroll_h = 0;
    bool editing = true;
    bool enter_shortcut = false;  // the application binds plain Enter
    int select_msgs = 0;          // above 0: each row's select message, this plus its tag
    Tree_Fixture() { t.theme = theme_from_seed(rgb(0x3366cc), Theme_Mode::Dark, Theme_Contrast::Normal); }

    // Builds the run of siblings at this depth, starting at items[i]. The index is shared with the
    // recursive calls, so each level goes on where the deeper one stopped. With the default items,
    // A recurses to depth 1 for A1 and A2, A2 to depth 2 for A2a; A3 ends that run, and B, at
    // depth 0, ends A's.
    void rows(std::size_t& i, int depth) {
        while (i < items.size() && items[i].depth == depth) {
            const Item& it = items[i++];
            Tree_Item_Opts o{.on_click = it::m(clicked + it.tag),
                             .expanded = it.open,
                             .selected = it.tag == selected,
                             .icon = Icon::Folder,
                             .on_context = handler_fn(on_context),
                             .tag = std::uint64_t(it.tag)};
            // The open/close handler is what makes a row a branch. Without it the row is a leaf,
            // with no chevron and neither Expanded nor Collapsed.
            if (it.branch) o.on_change = handler_fn(open_changed);
            if (it.activates) o.on_activate = handler_fn(on_activate);
            if (select_msgs > 0) o.on_select = it::m(select_msgs + it.tag);
            // True means the row was opened as a parent and needs its own end(). After false there
            // must be no end(), or it would close the tree view or an outer container instead.
            bool open = tree_item(ui, it.label, o);
            if (open) {
                rows(i, depth + 1);
                end(ui);
            } else {
                while (i < items.size() && items[i].depth > depth) ++i;  // a closed branch builds none
            }
        }
    }
    // Runs a whole frame: declares the tree, then lays it out. The end() calls close from the
    // inside out: tree view, scroll box if there is one, container.
    void build() {
        build_begin(ui);
        if (enter_shortcut) shortcut(ui, "Enter", it::m(9));
        container(ui, {.align = Align::Stretch, .width = 300});
        if (in_scroll) scroll(ui, {.align = Align::Stretch, .height = scroll_h});
        // With editing off an empty handler is passed, which is how the view learns that rows
        // can't be renamed.
        view = tree_view(ui, {.label = "Folders", .on_edit = editing ? handler_fn(on_edit) : Handler<std::int64_t>{}});
        std::size_t i = 0;
        rows(i, 0);
        end(ui);
        if (in_scroll) end(ui);
        end(ui);
        build_finish(ui);
        // Pointer tests aim at the rectangles this computes, so a click is only meaningful after a
        // build.
        layout(ui, {400, 600});
        t.viewport = {400, 600};
    }
    // Dereferences the lookup unchecked, so build() must have run first.
    Tree_View_State& state() { return *view_maps(t).tree_views.find(view); }
    // Finds a built row by its label, the first in display order if several share it. Rows under a
    // closed branch aren't built, so asking for B1 gives no_node while B is closed.
    Node row(std::string_view label) {
        for (Node r : tree_rows_in_order(t, view))
            if (node_get(t, r)->access.name == label) return r;
        return no_node;
    }
    // The label of the cursor row, or an empty string while the cursor names no node; the key
    // tables use the empty string for "no cursor".
    std::string cursor() {
        const Node_Data* d = node_get(t, state().cursor);
        return d ? std::string(d->access.name) : "";
    }
    std::vector<std::string> labels() {
        std::vector<std::string> out;
        for (Node r : tree_rows_in_order(t, view)) out.emplace_back(node_get(t, r)->access.name);
        return out;
    }
    // Not checked for null: the node must be alive, so a mistyped label in row() fails here.
    Node_Data& d(Node n) { return *node_get(t, n); }
    // A point 20 in from the row's right edge, halfway down. It keeps clear of the chevron at the
    // left, so a click there counts as one on the row.
    Vec2 mid(Node n) {
        const Rect& r = d(n).abs;
        return {r.x + r.w - 20, r.y + r.h / 2};
    }
    // A click whose button events came at `at_ms`, handled then unless `handled_ms` says later.
    void click(Node n, double at_ms, double handled_ms = -1) {
        // Two clocks are set apart: now_ms is when the program handles the click, event_ms is when
        // the button moved. A negative handled_ms means both are the same.
        t.now_ms = handled_ms >= 0 ? handled_ms : at_ms;
        input_of(ui).event_ms = at_ms;
        Vec2 p = mid(n);
        pointer_move(ui, p, true);
        pointer_button(ui, Mouse_Button::Left, true, p);
        pointer_button(ui, Mouse_Button::Left, false, p);
    }
    // Moves the clock by hand and runs the view's timed work, so renames can be tested to the
    // millisecond without waiting.
    void tick(double at_ms) {
        t.now_ms = at_ms;
        tree_view_tick(ui);
    }
};

}  // namespace

TEST(Tree_View, RowsDepthsBranchesAndStates) {
    Tree_Fixture f;
    f.build();
    EXPECT_EQ(f.labels(), (std::vector<std::string>{"A", "A1", "A2", "A2a", "A3", "B", "C"}))
        << "a closed branch builds no rows";
    View_Maps& vm = view_maps(f.t);
    std::vector<std::int64_t> depths;
    for (Node r : tree_rows_in_order(f.t, f.view)) depths.push_back(vm.tree_rows.find(r)->depth);
    EXPECT_EQ(depths, (std::vector<std::int64_t>{0, 1, 1, 2, 1, 0, 0}));
    EXPECT_EQ(f.d(f.view).access.role, Role::Tree);
    EXPECT_EQ(f.d(f.view).access.name, "Folders");
    EXPECT_TRUE(f.d(f.row("A")).access.states & st(A11y_State::Expanded));
    EXPECT_TRUE(f.d(f.row("B")).access.states & st(A11y_State::Collapsed));
    // The two bits are or-ed, so this fails if either one is set: a leaf is neither open nor
    // closed.
    EXPECT_FALSE(f.d(f.row("C")).access.states & (st(A11y_State::Collapsed) | st(A11y_State::Expanded)));
    EXPECT_EQ(f.d(f.row("A1")).access.role, Role::Tree_Item);
    EXPECT_EQ(vm.tree_rows.find(f.row("C"))->chevron, no_node) << "a leaf has no chevron to click";

    // Leaves keep the chevron's room: labels line up with those of branches at one depth.
    auto label_x = [&](std::string_view row) {
        for (Node c : children(f.ui, f.row(row)))
            if (f.d(c).text()) return f.d(c).abs.x;
        return -1.0f;
    };
    // A1 is a leaf and A2 a branch, both at depth 1. The next line checks the same at depth 0 with
    // branch A and leaf C.
    EXPECT_EQ(label_x("A1"), label_x("A2"));
    EXPECT_EQ(label_x("A"), label_x("C"));
    // A2a is one level below A2, so the difference is a single indent step.
    EXPECT_EQ(label_x("A2a") - label_x("A2"), 16) << "the indent";

    // Tag 3 is A2. The same Ui is built again, so the selection has to reach a row that already
    // exists.
    f.selected = 3;
    f.build();
    Tree_Row_Look look = tree_row_look(f.t.theme);
    EXPECT_TRUE(f.d(f.row("A2")).access.states & st(A11y_State::Selected));
    EXPECT_EQ(f.d(f.row("A2")).style.bg, look.selected_fill);
}

TEST(Tree_View, ARowOutsideATreeViewIsNotBuilt) {
    Ui ui;
    build_begin(ui);
    Node box = group(ui);
    // The row asks to be expanded, yet the result is false, so a caller that follows the usual
    // pattern builds no children and calls no end().
    EXPECT_FALSE(tree_item(ui, "Lost", {.expanded = true, .on_change = handler_fn(open_changed)}));
    end(ui);
    build_finish(ui);
    EXPECT_TRUE(children(ui, box).empty());
    ASSERT_FALSE(ui.tree.diags.empty());
    EXPECT_EQ(ui.tree.diags.back().msg, "tree_item outside a tree_view");
}

// Without a key of its own a row is keyed by its label. The first "Same" keeps the plain label
// key, the second must get another, and both must come out the same in the next build or rows
// would lose their nodes.
TEST(Tree_View, RowsWithEqualLabelsAndNoKeyKeepNodesOfTheirOwn) {
    Tree_Fixture f;
    f.items = {{"Same", 1}, {"Same", 2}, {"Other", 3}};
    f.build();
    std::vector<Node> first = tree_rows_in_order(f.t, f.view);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_NE(first[0], first[1]);
    EXPECT_NE(f.d(first[0]).key, f.d(first[1]).key);
    EXPECT_EQ(f.d(first[0]).key, tree_item_key("Same"));
    std::size_t warned = 0;
    // Each comparison adds 0 or 1, so this counts the matching diagnostics.
    for (const Diag& g : f.t.diags) warned += g.msg.find("same label") != std::string::npos;
    EXPECT_EQ(warned, 1u);
    f.build();
    EXPECT_EQ(tree_rows_in_order(f.t, f.view), first) << "the same nodes in the next build";
    EXPECT_EQ(f.d(first[1]).tag, 2u);
    // The whole list is counted afresh, so a second warning from the second build would make this
    // 2.
    warned = 0;
    for (const Diag& g : f.t.diags) warned += g.msg.find("same label") != std::string::npos;
    EXPECT_EQ(warned, 1u) << "said once";

    EXPECT_EQ(tree_item_key(""), 0xcbf29ce484222325ull);
    // The lowest bit is set in the key: a value ending in 8c becomes one ending in 8d.
    EXPECT_EQ(tree_item_key("a"), 0xaf63dc4c8601ec8cull | 1);
}

TEST(Tree_View, KeyTable) {
    struct Case {
        std::string from;  // the cursor row; empty: none
        Key key;
        Mods mods;
        bool handled;
        std::string to;         // the cursor after it
        std::vector<int> msgs;  // what it sent
    };
    // With no select message set, moving onto a row sends its click. Up on the first row and Down
    // on the last stay put but send it again. Left closes an open branch, else goes to the parent,
    // and on a top-level leaf does nothing though the key counts as handled. Right opens a closed
    // branch or enters an open one. With no cursor, the arrows start at A, while Enter and F2 are
    // left unhandled. C has no on_activate, so Enter falls back to its click.
    const Case cases[] = {
        {"", Key::Down, {}, true, "A", {clicked + 1}},
        {"", Key::Up, {}, true, "A", {clicked + 1}},
        {"A", Key::Up, {}, true, "A", {clicked + 1}},
        {"C", Key::Down, {}, true, "C", {clicked + 8}},
        {"A", Key::Down, {}, true, "A1", {clicked + 2}},
        {"A3", Key::Up, {}, true, "A2a", {clicked + 4}},
        {"A1", Key::Left, {}, true, "A", {clicked + 1}},
        {"A2a", Key::Left, {}, true, "A2", {clicked + 3}},
        {"A", Key::Left, {}, true, "A", {closed + 1}},
        {"C", Key::Left, {}, true, "C", {}},
        {"", Key::Left, {}, true, "A", {clicked + 1}},
        {"B", Key::Right, {}, true, "B", {opened + 6}},
        {"A1", Key::Right, {}, true, "A1", {}},
        {"A", Key::Right, {}, true, "A1", {clicked + 2}},
        {"", Key::Right, {}, true, "A", {clicked + 1}},
        {"A3", Key::Home, {}, true, "A", {clicked + 1}},
        {"A", Key::End, {}, true, "C", {clicked + 8}},
        {"A", Key::Page_Down, {}, true, "C", {clicked + 8}},
        {"C", Key::Page_Up, {}, true, "A", {clicked + 1}},
        {"A2", Key::Enter, {}, true, "A2", {activated + 3}},
        {"C", Key::Enter, {}, true, "C", {clicked + 8}},
        {"", Key::Enter, {}, false, "", {}},
        {"A2", Key::Space, {}, true, "A2", {clicked + 3}},
        {"A2", Key::F2, {}, true, "A2", {renamed + 3}},
        {"", Key::F2, {}, false, "", {}},
        {"A", Key::X, {}, false, "A", {}},
    };
    // Each case gets a fixture of its own, so no cursor or message carries over from the one
    // before.
    for (const Case& c : cases) {
        Tree_Fixture f;
        f.build();
        set_focus(f.ui, f.view, true);
        if (!c.from.empty()) tree_set_cursor(f.ui, f.view, f.row(c.from));
        // Empties the message queue, so the check below sees only what the key sent.
        it::take(f.ui);
        EXPECT_EQ(tree_key(f.ui, c.key, c.mods), c.handled) << c.from << " " << int(c.key);
        EXPECT_EQ(f.cursor(), c.to) << c.from << " " << int(c.key);
        EXPECT_EQ(it::take(f.ui), c.msgs) << c.from << " " << int(c.key);
    }
}

// A branch whose click opens or closes it (a project's folders) gives the keys a message
// of its own: moving onto it selects it and nothing opens or closes but by Right and Left.
TEST(Tree_View, KeysMoveOntoARowWithItsSelectMessageAndClicksSendTheClick) {
    // A base outside the other message ranges, so a select message can't be mistaken for a click:
    // moving to A2 sends 7003, clicking it 1003.
    enum : int { chosen = 7000 };
    struct Case {
        std::string from;
        Key key;
        std::string to;
        std::vector<int> msgs;
    };
    // Moves send the select message. Space still sends the click, and Left on open A or Right on
    // closed B still asks to close or open without moving the cursor.
    const Case cases[] = {
        {"", Key::Down, "A", {chosen + 1}},
        {"A", Key::Down, "A1", {chosen + 2}},
        {"A1", Key::Down, "A2", {chosen + 3}},
        {"A2", Key::Up, "A1", {chosen + 2}},
        {"A3", Key::Home, "A", {chosen + 1}},
        {"A", Key::End, "C", {chosen + 8}},
        {"A", Key::Left, "A", {closed + 1}},
        {"B", Key::Right, "B", {opened + 6}},
        {"A", Key::Right, "A1", {chosen + 2}},
        {"A2", Key::Space, "A2", {clicked + 3}},
    };
    for (const Case& c : cases) {
        Tree_Fixture f;
        f.select_msgs = chosen;
        f.build();
        set_focus(f.ui, f.view, true);
        if (!c.from.empty()) tree_set_cursor(f.ui, f.view, f.row(c.from));
        it::take(f.ui);
        EXPECT_TRUE(tree_key(f.ui, c.key, {})) << c.from << " " << int(c.key);
        EXPECT_EQ(f.cursor(), c.to) << c.from << " " << int(c.key);
        EXPECT_EQ(it::take(f.ui), c.msgs) << c.from << " " << int(c.key);
        EXPECT_EQ(f.labels().size(), 7u) << "nothing opened or closed by a move";
    }
    Tree_Fixture f;
    f.select_msgs = chosen;
    f.build();
    it::take(f.ui);
    f.click(f.row("A2"), 1000);
    EXPECT_EQ(it::take(f.ui), (std::vector<int>{clicked + 3})) << "a click is the click";
}

TEST(Tree_View, EnterAndSpaceGoToTheApplicationsShortcutsAndLeftAloneWithoutHandlers) {
    Tree_Fixture f;
    f.enter_shortcut = true;
    f.build();
    set_focus(f.ui, f.view, true);
    tree_set_cursor(f.ui, f.view, f.row("A2"));
    // False hands the key on, so the application's own binding for plain Enter gets it.
    // Shift+Enter below isn't bound, so the tree takes it.
    EXPECT_FALSE(tree_key(f.ui, Key::Enter, {}));
    EXPECT_TRUE(tree_key(f.ui, Key::Enter, {Mod::Shift})) << "another chord";

    // A row with neither on_activate nor on_click does not take Enter; without on_edit F2 goes on.
    Tree_Fixture g;
    g.editing = false;
    // The last false drops on_activate; rows() still sets a click message, which is what Enter
    // falls back to.
    g.items = {{"Bare", 1, 0, false, false, false}};
    g.build();
    set_focus(g.ui, g.view, true);
    tree_set_cursor(g.ui, g.view, g.row("Bare"));
    EXPECT_TRUE(tree_key(g.ui, Key::Enter, {})) << "its click message";
    EXPECT_FALSE(tree_key(g.ui, Key::F2, {}));
    // Right on an open branch whose children are not built moves nothing.
    g.items = {{"Empty", 1, 0, true, true}};
    g.build();
    tree_set_cursor(g.ui, g.view, g.row("Empty"));
    it::take(g.ui);
    // The key is handled though there is no child to enter: the cursor stays and no message goes
    // out.
    EXPECT_TRUE(tree_key(g.ui, Key::Right, {}));
    EXPECT_EQ(g.cursor(), "Empty");
    EXPECT_TRUE(it::take(g.ui).empty());
}

TEST(Tree_View, PageKeysMoveByTheRowsTheViewportShowsLessOne) {
    struct Case {
        float rows_shown;
        std::int64_t moved;
    };
    // A part-shown row doesn't count: 10.5 rows give 10, less one is 9. The step never drops below
    // 1 in these cases, so with a single row shown the keys still move.
    const Case cases[] = {{10, 9}, {10.5f, 9}, {3, 2}, {2, 1}, {1, 1}};
    for (const Case& c : cases) {
        Tree_Fixture f;
        f.items.clear();
        for (int i = 0; i < 40; ++i) f.items.push_back({"row " + std::to_string(i), i + 1});
        f.in_scroll = true;
        // This first build is only there to measure a row; the height of the scroll box is then
        // set from it and the tree built again.
        f.build();
        float row_h = f.d(f.row("row 0")).rect.h;
        f.scroll_h = c.rows_shown * row_h;
        f.build();
        set_focus(f.ui, f.view, true);
        // Row 5 leaves room on both sides: the longest step reaches row 14 of 40, so no move is
        // cut short at an end and Page Up returns exactly to row 5.
        tree_set_cursor(f.ui, f.view, f.row("row 5"));
        EXPECT_TRUE(tree_key(f.ui, Key::Page_Down, {}));
        EXPECT_EQ(f.cursor(), "row " + std::to_string(5 + c.moved)) << c.rows_shown;
        EXPECT_TRUE(tree_key(f.ui, Key::Page_Up, {}));
        EXPECT_EQ(f.cursor(), "row 5") << c.rows_shown;
    }
}

TEST(Tree_View, DoubleClicksWithin400MsActivate) {
    struct Case {
        double gap_ms;
        std::vector<int> second;     // what the second click sends
        double handled_gap_ms = -1;  // how much later the program got to it, when not at once
    };
    // Timed by the button events: a second press handled late (a loaded machine) still
    // doubles the first, and two presses far apart handled in one turn do not.
    const Case cases[] = {{399, {activated + 2}},
                          {400, {clicked + 2}},
                          {1, {activated + 2}},
                          {150, {activated + 2}, 600},
                          {600, {clicked + 2}, 0}};
    for (const Case& c : cases) {
        Tree_Fixture f;
        f.build();
        f.click(f.row("A1"), 1000);
        EXPECT_EQ(f.t.focus, f.view);
        EXPECT_EQ(f.cursor(), "A1");
        // Also empties the queue, so the next check sees only the second click.
        EXPECT_EQ(it::take(f.ui), std::vector<int>{clicked + 2});
        // Turns the gap into an absolute time; -1 is passed on to mean "handled at once".
        f.click(f.row("A1"), 1000 + c.gap_ms, c.handled_gap_ms >= 0 ? 1000 + c.handled_gap_ms : -1);
        EXPECT_EQ(it::take(f.ui), c.second) << c.gap_ms << " " << c.handled_gap_ms;
    }
    // A double click on a row without on_activate still sends its click.
    Tree_Fixture f;
    f.build();
    f.click(f.row("C"), 1000);
    f.click(f.row("C"), 1100);
    EXPECT_EQ(it::take(f.ui), (std::vector<int>{clicked + 8, clicked + 8}));
    // Clicks on two rows are no double click.
    f.click(f.row("A1"), 2000);
    // The pair starts 900 ms after the last click on C, so only the change of row is being tested,
    // with 100 ms between the clicks.
    f.click(f.row("A3"), 2100);
    EXPECT_EQ(it::take(f.ui), (std::vector<int>{clicked + 2, clicked + 5}));
}

TEST(Tree_View, ASlowSecondClickOnTheSelectedCursorRowRenamesIt400MsLater) {
    Tree_Fixture f;
    // Tag 2 is A1. A rename needs the row to be selected and to be the cursor already, so the
    // first click below only meets half of that.
    f.selected = 2;
    f.build();
    f.click(f.row("A1"), 1000);  // not yet the cursor: no rename
    f.tick(1000 + 400);
    f.tick(1000 + 2000);
    EXPECT_EQ(it::take(f.ui), std::vector<int>{clicked + 2});
    f.click(f.row("A1"), 5000);  // the cursor, selected: a rename waits
    EXPECT_TRUE(f.state().rename_pending);
    bool woken = false;
    // The rename is due at 5400 and the wake-up is set 1 ms past it, so the tick it causes finds
    // the rename due.
    for (const Timer& tm : f.t.timers) woken |= tm.node == f.view && tm.at_ms == 5401;
    EXPECT_TRUE(woken) << "a wake-up 401 ms later";
    // One millisecond early: only the click itself has been sent.
    f.tick(5399);
    EXPECT_EQ(it::take(f.ui), std::vector<int>{clicked + 2});
    f.tick(5400);
    EXPECT_EQ(it::take(f.ui), std::vector<int>{renamed + 2});
    f.tick(6000);
    EXPECT_TRUE(it::take(f.ui).empty()) << "once";

    // A click within the wait makes it a double click: activation, no rename.
    f.click(f.row("A1"), 7000);
    f.click(f.row("A1"), 7300);
    // Later than 7400 and 7700, when a rename left over from either click would have been due.
    f.tick(7800);
    EXPECT_EQ(it::take(f.ui), (std::vector<int>{clicked + 2, activated + 2}));
    // A click on another row before the rename is due takes it away.
    f.click(f.row("A1"), 9000);
    f.click(f.row("A3"), 9100);
    // Past 9400, when A1's rename was due. A3 was neither selected nor the cursor, so it starts
    // none of its own.
    f.tick(9600);
    EXPECT_EQ(it::take(f.ui), (std::vector<int>{clicked + 2, clicked + 5}));
    // Without on_edit nothing waits.
    f.editing = false;
    f.build();
    f.click(f.row("A1"), 11000);
    // A full second after the first click on the selected cursor row, which would start a rename
    // if the view had an edit handler.
    f.click(f.row("A1"), 12000);
    f.tick(12500);
    EXPECT_FALSE(f.state().rename_pending);
    EXPECT_EQ(it::take(f.ui), (std::vector<int>{clicked + 2, clicked + 2}));
}

TEST(Tree_View, AChevronClickOpensAClosedRowAndClosesAnOpenOne) {
    Tree_Fixture f;
    f.build();
    View_Maps& vm = view_maps(f.t);
    // B starts closed and A open, so the expected messages are 3006 and 4001. Nothing is rebuilt
    // in between, since the handler only sends.
    for (auto [row, want] : {std::pair{"B", opened + 6}, std::pair{"A", closed + 1}}) {
        Node chev = vm.tree_rows.find(f.row(row))->chevron;
        const Rect& r = f.d(chev).abs;
        Vec2 p{r.x + r.w / 2, r.y + r.h / 2};
        pointer_move(f.ui, p, true);
        pointer_button(f.ui, Mouse_Button::Left, true, p);
        pointer_button(f.ui, Mouse_Button::Left, false, p);
        // Exactly one message: a click on the chevron must not send the row's click as well.
        EXPECT_EQ(it::take(f.ui), std::vector<int>{want}) << row;
    }
    // B is still closed here, as the earlier click only asked for it to open.
    EXPECT_TRUE(tree_toggle(f.ui, f.row("B"), true));
    EXPECT_EQ(it::take(f.ui), std::vector<int>{opened + 6});
    EXPECT_FALSE(tree_toggle(f.ui, f.row("C"), true)) << "a leaf";
}

TEST(Tree_View, ContextRequestsByPointerAndKey) {
    Tree_Fixture f;
    f.build();
    Vec2 p = f.mid(f.row("A3"));
    // Only the press is sent, with no release: the request goes out on button down. It also takes
    // the focus and moves the cursor, as checked below.
    EXPECT_TRUE(pointer_button(f.ui, Mouse_Button::Right, true, p));
    EXPECT_EQ(it::take(f.ui), std::vector<int>{context + 5});
    EXPECT_EQ(f.t.focus, f.view);
    EXPECT_EQ(f.cursor(), "A3");
    // For the pointer the spot is where it was pressed, the place a menu would open at.
    EXPECT_EQ(input_of(f.ui).action_at, p);
    EXPECT_EQ(f.d(f.view).access.active, f.row("A3"));

    tree_set_cursor(f.ui, f.view, f.row("A2a"));
    EXPECT_TRUE(focused_key(f.ui, Key::Menu, {}));
    EXPECT_EQ(it::take(f.ui), std::vector<int>{context + 4});
    const Rect& r = f.d(f.row("A2a")).abs;
    // From the keyboard there is no pointer spot, so it is derived from the cursor row: 24 in from
    // its left edge, halfway down.
    EXPECT_EQ(input_of(f.ui).action_at, (Vec2{r.x + 24, r.y + r.h / 2}));
}

TEST(Tree_View, GuidesChevronsAndTheFocusRingArePainted) {
    Tree_Fixture f;
    // With reduced motion the chevrons don't fade, so each paints a single glyph.
    f.t.theme.motion.reduce = true;
    f.build();
    Layer out(f.t.allocator);
    paint_tree_over(f.t, f.view, f.d(f.view), out);
    Tree_Row_Look look = tree_row_look(f.t.theme);
    const Rect& tv = f.d(f.view).abs;
    // The centre of a top-level chevron, less half the guide's width of 1, so that the guide is
    // centred on it.
    float x0 = tv.x + look.padding[3] + look.chevron_size / 2 - 0.5f;
    const Rect& deep = f.d(f.row("A2a")).abs;
    std::vector<float> at_deep;
    int guides = 0;
    for (const Draw_Cmd& c : out.cmds)
        if (const Draw_Rect* r = std::get_if<Draw_Rect>(&c)) {
            ++guides;
            EXPECT_EQ(r->rect.w, 1);
            // Guides are matched to a row by their top edge. Each one here is 1 taller than its
            // row.
            if (r->rect.y == deep.y) {
                at_deep.push_back(r->rect.x);
                EXPECT_EQ(r->rect.h, deep.h + 1);
            }
        }
    EXPECT_EQ(at_deep, (std::vector<float>{x0, x0 + 16})) << "two guides at the ancestors' chevron centres";
    // A row has one guide per ancestor, so the total is the sum of the depths: 0+1+1+2+1+0+0 = 5.
    EXPECT_EQ(guides, 1 + 1 + 2 + 1) << "A1, A2, A2a (two), A3";

    // The ring around the cursor row, only with a visible focus.
    tree_set_cursor(f.ui, f.view, f.row("A3"));
    set_focus(f.ui, f.view, true);
    // Drops the guides of the first paint, so the last command read below comes from the second
    // one. The ring is painted after the guides.
    layer_clear(out);
    paint_tree_over(f.t, f.view, f.d(f.view), out);
    const Draw_Rect* ring = std::get_if<Draw_Rect>(&out.cmds.back());
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->rect, f.d(f.row("A3")).abs);
    EXPECT_EQ(ring->border_w, 2);
    EXPECT_EQ(ring->color[3], 0) << "no fill";

    // Chevrons: only the glyph of the state under reduced motion; none for a leaf.
    View_Maps& vm = view_maps(f.t);
    // Paints one row's chevron alone and lists its glyphs. It takes the row's first child instead
    // of the recorded chevron, because a leaf records none but still has a first child there,
    // which must paint nothing.
    auto icons = [&](std::string_view row) {
        Node chev = children(f.ui, f.row(row)).at(0);
        layer_clear(out);
        paint_tree_chevron(f.t, chev, f.d(chev), out);
        std::vector<Icon> got;
        for (const Draw_Cmd& c : out.cmds) got.push_back(std::get<Draw_Icon>(c).icon);
        return got;
    };
    EXPECT_EQ(icons("A"), std::vector<Icon>{Icon::Chevron_Down});
    EXPECT_EQ(icons("B"), std::vector<Icon>{Icon::Chevron_Right});
    EXPECT_TRUE(icons("C").empty());
    f.items[5].open = true;  // B opens with motion: the chevron cross-fades
    f.t.theme.motion.reduce = false;
    f.build();
    EXPECT_EQ(icons("B"), std::vector<Icon>{Icon::Chevron_Right}) << "the fade starts where it was";
    // Halfway through the fade both glyphs are painted, the old one first. The tick further down
    // lies past its end, where only the new one is left.
    anim_tick(f.ui, f.t.now_ms + f.t.theme.motion.fast / 2);
    EXPECT_EQ(icons("B"), (std::vector<Icon>{Icon::Chevron_Right, Icon::Chevron_Down}));
    anim_tick(f.ui, f.t.now_ms + f.t.theme.motion.fast * 2);
    EXPECT_EQ(icons("B"), std::vector<Icon>{Icon::Chevron_Down});
    EXPECT_EQ(vm.tree_rows.find(f.row("B"))->expanded, true);
}

TEST(Tree_View, AnUnchangedRebuildTouchesNothing) {
    Tree_Fixture f;
    f.selected = 3;
    f.build();
    f.build();
    // The first builds leave nodes marked for layout or paint; this works the marks off, so any
    // found later come from the third build.
    emit_dirty_layers(f.t);
    f.build();
    int dirty = 0;
    // Slots are numbered from 1 here, and slots whose node is no longer alive are passed over.
    for (std::uint32_t i = 1; i < f.t.node_count; ++i) {
        Node_Data& d = f.t.slot(i);
        if (d.has(Node_Flag::Alive) && (d.has(Node_Flag::Dirty_Layout) || d.has(Node_Flag::Dirty_Paint))) ++dirty;
    }
    EXPECT_EQ(dirty, 0);
}

TEST(Tree_View, DragSourcesDropTargetsAndRestingPlaces) {
    Ui ui;
    auto drop = [](const Ev<Drop>&) { return it::Msg{1}; };
    auto rest = [](const Ev<Drag_Rest>&) { return it::Msg{2}; };
    Node branch{}, leaf{};
    // Builds the same two rows with or without the drag options, so the second call shows whether
    // registrations are taken back.
    auto build = [&](bool with) {
        build_begin(ui);
        tree_view(ui, {});
        Tree_Item_Opts o{.on_change = handler_fn(open_changed), .tag = 1};
        if (with) {
            o.drag = "folder";
            // The plus turns the captureless lambda into a plain function pointer, the same kind
            // of argument the named handlers give.
            o.on_drop = handler_fn(+drop);
            o.accepts = "file";
            o.on_rest = handler_fn(+rest);
        }
        tree_item(ui, "Branch", o);
        // The same options serve for the leaf: only the open/close handler and the tag change, so
        // it keeps the drag source, drop and rest settings.
        o.on_change = {};
        o.tag = 2;
        tree_item(ui, "Leaf", o);
        // Closes the tree view. The branch isn't expanded, so it opened no level that needs an
        // end().
        end(ui);
        build_finish(ui);
        std::vector<Node> rows = tree_rows_in_order(ui.tree, children(ui, ui.tree.root).at(0));
        branch = rows.at(0);
        leaf = rows.at(1);
    };
    build(true);
    Drag_Registry& r = input_of(ui).drag;
    ASSERT_NE(r.sources.find(branch), nullptr);
    EXPECT_EQ(r.sources.find(branch)->kind, "folder");
    EXPECT_EQ(r.sources.find(branch)->tag, 1u);
    // No positions are asked for, so they follow from the kind of row: a branch takes a drop onto
    // itself, a leaf only before or after it.
    EXPECT_EQ(r.drops.find(branch)->positions, drop_bit(Drop_Position::On));
    EXPECT_EQ(r.drops.find(leaf)->positions, drop_bit(Drop_Position::Before) | drop_bit(Drop_Position::After));
    EXPECT_EQ(r.drops.find(leaf)->accepts, "file");
    EXPECT_TRUE(r.rest_handlers.contains(leaf));
    // A row rebuilt without the options must lose its entries and its Drop_Target flag, or old
    // handlers would go on answering drags.
    build(false);
    EXPECT_FALSE(r.sources.contains(branch));
    EXPECT_FALSE(r.drops.contains(branch));
    EXPECT_FALSE(r.rest_handlers.contains(leaf));
    EXPECT_FALSE(node_get(ui.tree, branch)->has(Node_Flag::Drop_Target));
}
