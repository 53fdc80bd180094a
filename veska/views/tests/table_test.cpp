// The table: sharing out column widths, column moves, the built header and rows, the
// selection through row clicks, keys and the marquee, column resizing and moving by
// pointer and keys, slow-click edits, and the overlay it paints.
#include <gtest/gtest.h>

#include <optional>

#include <cmath>
#include <format>
#include <set>
#include <string>
#include <vector>

#include "veska/tree/containers.hpp"
#include "veska/views/grid_sel.hpp"
#include "veska/views/icon_view.hpp"
#include "veska/tree/scroll.hpp"
#include "veska/views/table.hpp"
#include "veska/testing/helpers.hpp"

using namespace vt;

namespace {

// What the handlers sent: a kind and a value.
struct Sent {
    // The letters are s select, c click, a activate, x context, o sort, e edit, d drop, r rest and
    // k shortcut. The field a holds a row, or the column for a sort; b is used only for the column
    // of an edit.
    char kind;
    std::int64_t a = 0, b = 0;
    friend bool operator==(const Sent&, const Sent&) = default;
};
// The letter is a template argument, so one body serves five handlers and each still leaves its
// own mark in the message list.
template <char K>
Sent row_msg(const Ev<std::int64_t>& e) {
    return {K, e.value};
}
Sent edit_msg(const Ev<Cell_Ref>& e) { return {'e', e.value.row, e.value.col}; }

// Holds one table and the data an application would own: columns, selection, sort and labels.
// Tests change these fields, or the Table_State directly, and call view() to see the result. The
// table keeps a pointer to sel and labels only through the options passed in view(), so both live
// here, beside the Ui.
struct Table_Fixture {
    Ui ui;
    Tree& t = ui.tree;
    Node node{};
    // Name takes one flex share, Size is fixed at 120 and Kind takes two shares. At an inner width
    // of 418 that leaves 298 to share: about 99.33 for Name and 198.67 for Kind.
    std::vector<Column> cols{{.title = "Name", .sortable = true},
                             {.title = "Size", .width = 120, .numeric = true},
                             {.title = "Kind", .flex = 2}};
    std::int64_t count = 10'000;
    Selection sel{.multi = true};
    bool with_sel = true;
    Sort sort;
    float row_height = 28;
    float width = 420, height = 28 + 10 * 28 + 2;  // the header and ten rows inside the border
    List_Range built;
    // The value "control" leaves the first cell as text and instead puts two checkboxes, one
    // unnamed and one named, into the third.
    std::string first_cell;  // "plain": the first cell is a plain cell
    Vec2 viewport{600, 500};
    std::vector<std::string> labels;  // type-ahead's texts; empty: none
    bool icon_view_beside = false;    // an icon view built after the table
    std::string_view drag_kind;
    Handler<Drop> drop_handler;
    Handler<Drag_Rest> rest_handler;
    // The index is not checked, so a test that fills labels must supply one for every row it
    // counts.
    static std::string_view label_of(const void* u, std::int64_t i) {
        return (*static_cast<const std::vector<std::string>*>(u))[std::size_t(i)];
    }

    Table_Fixture() {
        view();
        view();  // the second build shares out the laid-out width
    }
    // Builds the table the way an application does: table() returns the range to fill, and rows
    // are added for that range only. Layout follows, because the helpers below work from laid-out
    // rectangles.
    void view() {
        build_begin(ui);
        container(ui, {.align = Align::Stretch, .width = width});
        built = table(ui,
                      {.columns = cols,
                       .count = count,
                       .selection = with_sel ? &sel : nullptr,
                       .on_select = handler_fn(row_msg<'s'>),
                       .on_click = handler_fn(row_msg<'c'>),
                       .on_activate = handler_fn(row_msg<'a'>),
                       .on_context = handler_fn(row_msg<'x'>),
                       .sort = sort,
                       .on_sort = handler_fn(row_msg<'o'>),
                       .dnd = {.drag = drag_kind, .on_drop = drop_handler, .accepts = drag_kind, .on_rest = rest_handler},
                       .on_edit = handler_fn(edit_msg),
                       .label_of = labels.empty() ? nullptr : label_of,
                       .label_user = &labels,
                       .row_height = row_height,
                       .height = height,
                       .label = "Files"},
                      5);
        // The fixture builds a single table, so the first entry is the right one. The icon view
        // beside it is another kind of view.
        node = t.tables.items.begin()->first;
        for (std::int64_t i = built.first; i < built.last; ++i) {
            table_row(ui, i);
            if (first_cell == "plain") {
                cell(ui);
                end(ui);
            } else {
                cell_text(ui, std::format("file {}", i));
            }
            cell_text(ui, std::format("{} kB", i), {.muted = true, .tabular = true});
            if (first_cell == "control") {
                cell(ui);
                checkbox(ui, false, "", {});
                checkbox(ui, true, "Hidden", {});
                end(ui);
            } else {
                cell_text(ui, "Text");
            }
            end(ui);
        }
        end(ui);
        if (icon_view_beside) {
            icon_view(ui, {.count = 0, .height = 40}, 6);
            end(ui);
        }
        end(ui);
        build_finish(ui);
        layout(ui, viewport);
        // The request for another build is cleared here, so a test that later finds view_dirty set
        // knows that it came from its own actions.
        if (ui.input) ui.input->view_dirty = false;
    }
    Table_State& s() { return *t.tables.find(node); }
    Node_Data& d(Node n) { return *node_get(t, n); }
    // Finds a row by the index in its tag. The role is compared as well because the list has
    // children that are not rows. Rows outside the built range give no_node.
    Node row(std::int64_t i) {
        for (Node c = d(s().list).first; Node_Data* cd = node_get(t, c); c = cd->next)
            if (cd->access.role == Role::Row && cd->tag == static_cast<std::uint64_t>(i)) return c;
        return no_node;
    }
    // The tag is the column's own index, not the slot where it shows, so a header is still found
    // by the same number after columns have moved.
    Node header_cell(std::int64_t k) {
        for (Node c = d(s().header).first; Node_Data* cd = node_get(t, c); c = cd->next)
            if (cd->tag == static_cast<std::uint64_t>(k)) return c;
        return no_node;
    }
    // The middle of row i's cell in column k, on the surface.
    Vec2 at_row(std::int64_t i, std::int64_t k = 0) {
        const Rect& r = d(row(i)).abs;
        return {r.x + s().xs[std::size_t(k)] + s().ws[std::size_t(k)] / 2, r.y + r.h / 2};
    }
    Vec2 at_header(std::int64_t k) {
        const Rect& r = d(header_cell(k)).abs;
        return {r.x + r.w / 2, r.y + r.h / 2};
    }
    // The header's y and the x of the divider after the column in a slot.
    Vec2 divider(std::int64_t slot) {
        const Rect& h = d(s().header).abs;
        std::size_t k = std::size_t(s().order[std::size_t(slot)]);
        return {h.x + s().xs[k] + s().ws[k], h.y + h.h / 2};
    }
    // pointer_button takes no modifiers, so they are put into the input state first. A press
    // without mods resets them, which keeps Shift or Ctrl from leaking into the next click.
    void press(Vec2 p, Mods mods = {}) {
        input_of(ui).key_mods = mods;
        pointer_button(ui, Mouse_Button::Left, true, p);
    }
    void release(Vec2 p) { pointer_button(ui, Mouse_Button::Left, false, p); }
    // The time given here is the event's, which separates a double click from a slow one. The
    // delay of a pending edit runs on the tree's now_ms, which the tests set apart from it.
    void click(Vec2 p, double at_ms, Mods mods = {}) {
        input_of(ui).event_ms = at_ms;
        press(p, mods);
        release(p);
    }
    bool key(Key k, Mods mods = {}) { return focused_key(ui, k, mods); }
    // Empties the whole message queue, including messages of other types, so each call reports
    // only what came since the last one. Some tests call it just to discard earlier messages.
    std::vector<Sent> sent() {
        std::vector<Sent> out;
        for (Msg_Box& m : ui.msgs)
            if (Sent* x = msg_get<Sent>(m)) out.push_back(*x);
        ui.msgs.clear();
        return out;
    }
    std::set<std::int64_t> rows() { return {sel.rows.begin(), sel.rows.end()}; }
};

// A bare state without a Ui, enough for the width and order functions. The order must be filled
// in, as it decides where each column is placed.
Table_State three_columns() {
    Table_State s;
    s.cols = {{.width = 120}, {.flex = 2}, {.flex = 1}};
    s.order = {0, 1, 2};
    return s;
}

}  // namespace

TEST(Table, WidthsAreSharedOutFromFixedWidthsAndFlex) {
    struct Case {
        float w;
        std::vector<float> ws, xs;
        float total;
    };
    // At 418, 298 remain after the fixed column: two thirds are 198.667 and one third is 99.333.
    // At 198 only 78 remain, and shares of 52 and 26 both rise to the floor of 60, so the total of
    // 240 exceeds the width asked for.
    const Case cases[] = {
        {418, {120, 198.667f, 99.333f}, {0, 120, 318.667f}, 418},
        {198, {120, 60, 60}, {0, 120, 180}, 240},  // the floors hold: wider than the table
        {0, {120, 60, 60}, {0, 120, 180}, 240},
    };
    for (const Case& c : cases) {
        Table_State s = three_columns();
        table_share_widths(s, c.w);
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_NEAR(s.ws[k], c.ws[k], 0.01) << c.w << " column " << k;
            EXPECT_NEAR(s.xs[k], c.xs[k], 0.01) << c.w << " column " << k;
        }
        EXPECT_NEAR(s.total_w, c.total, 0.01) << c.w;
        EXPECT_EQ(s.built_w, c.w);
    }
    Table_State s = three_columns();
    // A width of 0 means the user has set none. The 250 replaces column 2's flex, which leaves 418
    // - 120 - 250 = 48 for column 1, raised to its minimum of 100. Placed in the order 2, 0, 1,
    // the columns start at 0, 250 and 370.
    s.widths = {0, 0, 250};  // the user's width is fixed too, and order places the columns
    s.cols[1].min_width = 100;
    s.order = {2, 0, 1};
    table_share_widths(s, 418);
    EXPECT_EQ(s.ws, (std::pmr::vector<float>{120, 100, 250}));
    EXPECT_EQ(s.xs, (std::pmr::vector<float>{250, 370, 0}));
}

TEST(Table, ColumnMovesInsertBetweenSlots) {
    struct Case {
        std::int64_t from, to;
        bool moved;
        std::vector<std::int64_t> order;
    };
    // The target is a gap between slots, counted before the move: from 0 to 3 the column lands in
    // front of the old slot 3. Gaps 2 and 3 both border slot 2, so neither moves it. Targets out
    // of range are clamped, 99 to 4 and -5 to 0, while a source out of range is refused.
    const Case cases[] = {
        {0, 3, true, {1, 2, 0, 3}}, {0, 4, true, {1, 2, 3, 0}}, {3, 0, true, {3, 0, 1, 2}},
        {2, 2, false, {0, 1, 2, 3}}, {2, 3, false, {0, 1, 2, 3}}, {0, 99, true, {1, 2, 3, 0}},
        {1, -5, true, {1, 0, 2, 3}}, {4, 0, false, {0, 1, 2, 3}}, {-1, 2, false, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        Table_State s;
        s.order = {0, 1, 2, 3};
        EXPECT_EQ(table_move_column(s, c.from, c.to), c.moved) << c.from << " → " << c.to;
        // The order is compared for refused moves too, so a refusal that had already disturbed the
        // order would fail here.
        EXPECT_EQ(std::vector<std::int64_t>(s.order.begin(), s.order.end()), c.order) << c.from << " → " << c.to;
    }
}

TEST(Table, BuildsTheHeaderAndOnlyTheRowsInView) {
    Table_Fixture f;
    Table_State& s = f.s();
    EXPECT_EQ(f.d(f.node).access.role, Role::Table);
    EXPECT_EQ(f.d(f.node).access.name, "Files");
    EXPECT_EQ(s.row_height, 28);
    EXPECT_EQ(s.header_height, 28) << "a row height argument sets both";
    EXPECT_EQ(f.d(s.header).abs.h, 28);
    // The table is 420 wide with a border of 1 on each side, which leaves 418 for the columns.
    EXPECT_NEAR(s.built_w, 418, 0.01) << "the laid-out width less the border";
    EXPECT_NEAR(s.ws[0] + s.ws[2], 418 - 120, 0.01);
    EXPECT_NEAR(s.ws[2], 2 * s.ws[0], 0.01);

    // Ten rows show; three more are built below them, none above.
    EXPECT_EQ(f.built.first, 0);
    // The range is half-open, so rows 0 to 13 exist and row 14 does not.
    EXPECT_EQ(f.built.last, 14);
    std::int64_t rows = 0;
    // The list also holds children that are not rows, so the count goes by role.
    for (Node c = f.d(s.list).first; Node_Data* d = node_get(f.t, c); c = d->next) rows += d->access.role == Role::Row;
    EXPECT_EQ(rows, 14);
    EXPECT_EQ(f.d(f.row(3)).abs.h, 28);
    EXPECT_EQ(f.d(f.row(3)).abs.y - f.d(f.row(2)).abs.y, 28);
    EXPECT_EQ(f.d(f.row(3)).access.name, "file 3") << "named by its first cell's text";
    EXPECT_EQ(f.d(f.header_cell(1)).access.role, Role::Column_Header);
    EXPECT_EQ(f.d(f.header_cell(1)).access.name, "Size");
    EXPECT_EQ(f.d(f.header_cell(1)).layout.justify, Justify::End) << "numeric";
    EXPECT_NEAR(f.d(f.header_cell(2)).abs.x - f.d(s.header).abs.x, s.xs[2], 0.01);

    // Scrolled far down, the rows there are built instead.
    scroll_to(f.ui, s.list, {0, 5000 * 28});
    f.view();
    // Row 5000 is at the top of the viewport and three rows are kept ready above it, hence 4997.
    // The end lies 14 past the top row, just as it does at offset 0.
    EXPECT_EQ(f.built.first, 4997);
    EXPECT_EQ(f.built.last, 5014);
    EXPECT_NE(f.row(5005), no_node);
    EXPECT_EQ(f.row(3), no_node);
}

// Column widths are computed during a build from the width of the last layout, so a layout alone
// leaves them out of date. The tick compares the two and asks for a build when they differ.
TEST(Table, ANewWidthAsksForTheColumnsAgain) {
    Table_Fixture f;
    table_tick(f.ui);
    EXPECT_FALSE(input_of(f.ui).view_dirty) << "shared out for the width it has";
    // The parent's width is written straight into its layout data, because setting f.width and
    // calling view() would rebuild at the same time and hide the difference. The layout must be
    // marked dirty so that it takes in the new width.
    node_get(f.t, f.d(f.node).parent)->layout.width = 300;  // the window shrank: laid out, not rebuilt
    mark_layout_dirty(f.t, f.node);
    layout(f.ui, f.viewport);
    table_tick(f.ui);
    EXPECT_TRUE(input_of(f.ui).view_dirty);
    f.width = 300;
    // One build is enough here: the layout above already made the table 300 wide, so this build
    // shares out 300 - 2 = 298.
    f.view();
    EXPECT_NEAR(f.s().built_w, 298, 0.01);
    table_tick(f.ui);
    EXPECT_FALSE(input_of(f.ui).view_dirty);
}

TEST(Table, SortArrowAndPlainRowNames) {
    Table_Fixture f;
    f.sort = {.col = 2, .descending = true};
    f.first_cell = "plain";
    f.view();
    Node_Data& kind = f.d(f.header_cell(2));
    // The sorted column reports itself through the Selected state. The enumerator is a bit
    // position and has to be shifted before it can be tested.
    EXPECT_TRUE(kind.access.states & (1u << unsigned(A11y_State::Selected)));
    EXPECT_FALSE(f.d(f.header_cell(0)).access.states & (1u << unsigned(A11y_State::Selected)));
    std::vector<std::string> texts;
    // Only direct children are read, which gives the title first and the arrow after it.
    for (Node c = kind.first; Node_Data* d = node_get(f.t, c); c = d->next)
        if (const Text_Kind* tk = d->text()) texts.emplace_back(tk->str);
    EXPECT_EQ(texts, (std::vector<std::string>{"Kind", "⌄"}));
    EXPECT_EQ(kind.access.describe, "Sorted descending") << "what a reader hears of the arrow";
    EXPECT_EQ(f.d(f.header_cell(0)).access.describe, "");
    f.sort = {.col = 0, .descending = false};
    f.view();
    EXPECT_EQ(f.d(f.header_cell(0)).access.describe, "Sorted ascending");
    EXPECT_EQ(f.d(f.header_cell(2)).access.describe, "");

    Table_Fixture g;  // a fresh table whose rows start with a plain cell
    g.first_cell = "plain";
    // The constructor has already built rows whose first cell holds text. Emptying the table
    // removes them, so the rows built next start with a plain cell from the outset.
    g.count = 0;
    g.view();
    g.count = 10;
    g.view();
    // Without text in the first cell the name is made from the row's number counted from 1, so
    // index 4 reads "Row 5".
    EXPECT_EQ(g.d(g.row(4)).access.name, "Row 5");
}

TEST(Table, UnnamedControlsInCellsAreLabelledByTheirHeader) {
    Table_Fixture f;
    f.first_cell = "control";
    f.view();
    std::vector<const Node_Data*> boxes;
    // The walk goes two levels down, from the row to its cells and from the cells to their
    // controls. The checkboxes arrive in build order, the unnamed one first.
    for (Node c = f.d(f.row(3)).first; Node_Data* d = node_get(f.t, c); c = d->next)
        for (Node x = d->first; Node_Data* xd = node_get(f.t, x); x = xd->next)
            if (xd->access.role == Role::Checkbox) boxes.push_back(xd);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0]->access.labelled_by, f.header_cell(2));
    EXPECT_EQ(boxes[1]->access.labelled_by, no_node) << "a named control keeps its name";
}

TEST(Table, CursorRowHasTheBorderAndIsTheActiveDescendant) {
    Table_Fixture f;
    selection_set(f.sel, 2);
    // Toggling adds row 4 beside row 2 and moves the cursor to it, so the two rows differ only in
    // who has the cursor: both get the fill, one gets the border.
    selection_toggle(f.sel, 4);  // cursor 4, rows 2 and 4
    f.view();
    Table_Look look = table_look(f.t.theme);
    Node_Data& r4 = f.d(f.row(4));
    EXPECT_EQ(f.d(f.node).access.active, f.row(4));
    EXPECT_EQ(r4.style.border_w, look.cursor_border_width);
    EXPECT_EQ(r4.style.bg, look.selected_fill);
    EXPECT_TRUE(r4.access.states & (1u << unsigned(A11y_State::Selected)));
    EXPECT_EQ(f.d(f.row(2)).style.border_w, 0);
    EXPECT_EQ(f.d(f.row(2)).style.bg, look.selected_fill);
    EXPECT_EQ(f.d(f.row(3)).style.bg, Color{});
    // Row 4 falls outside the built range and its node goes away, so the table must drop its
    // reference to it. The selection itself is not changed by scrolling.
    scroll_to(f.ui, f.s().list, {0, 100 * 28});
    f.view();
    EXPECT_EQ(f.d(f.node).access.active, no_node) << "the cursor's row is not built";
}

// The user's widths and order are stored per column index. They stay valid while the number of
// columns is the same, and are reset together once it changes, as the old indexes need no longer
// mean the same columns.
TEST(Table, ANewColumnCountForgetsWidthsAndOrder) {
    Table_Fixture f;
    Table_State& s = f.s();
    s.widths[0] = 200;
    // Moving slot 0 to gap 3 puts column 0 last, so the order is now {1, 2, 0}.
    ASSERT_TRUE(table_move_column(s, 0, 3));
    f.cols[2].title = "Type";  // same count: titles follow, the user's choices stay
    f.view();
    EXPECT_EQ(s.ws[0], 200);
    EXPECT_EQ(s.order, (std::pmr::vector<std::int64_t>{1, 2, 0}));
    EXPECT_EQ(f.d(f.header_cell(2)).access.name, "Type");
    f.cols.push_back({.title = "Date", .width = 90});
    f.view();
    EXPECT_EQ(s.order, (std::pmr::vector<std::int64_t>{0, 1, 2, 3}));
    EXPECT_EQ(s.widths, (std::pmr::vector<float>{0, 0, 0, 0}));
}

TEST(Table, KeysMoveTheCursorAndExtendTheSelection) {
    Table_Fixture f;
    ASSERT_TRUE(set_focus(f.ui, f.node, true));
    EXPECT_TRUE(f.key(Key::Up));
    EXPECT_EQ(f.sel.cursor, 0) << "Up with no cursor selects row 0";
    // Clearing the selection directly sends no message, so the two messages expected below come
    // from the two key presses alone.
    selection_set(f.sel, -1);
    EXPECT_TRUE(f.key(Key::Down));
    EXPECT_EQ(f.sel.cursor, 0) << "Down with no cursor selects row 0";
    EXPECT_EQ(f.sent(), (std::vector<Sent>{{'s', 0}, {'s', 0}}));
    // Shift keeps the anchor at 0 and moves the cursor, so two presses select rows 0 to 2.
    EXPECT_TRUE(f.key(Key::Down, Mods{Mod::Shift}));
    EXPECT_TRUE(f.key(Key::Down, Mods{Mod::Shift}));
    EXPECT_EQ(f.rows(), (std::set<std::int64_t>{0, 1, 2}));
    EXPECT_EQ(f.sel.anchor, 0);
    // The cursor goes from 2 to 3 and the extended selection collapses to that row, as it would
    // without Ctrl.
    EXPECT_TRUE(f.key(Key::Down, Mods{Mod::Ctrl}));
    EXPECT_EQ(f.rows(), (std::set<std::int64_t>{3})) << "Ctrl does not change the move";

    // Page keys step by the rows that show less one: ten rows of 28 in 280 pixels.
    EXPECT_TRUE(f.key(Key::Page_Down));
    EXPECT_EQ(f.sel.cursor, 12);
    EXPECT_TRUE(f.key(Key::Page_Up));
    EXPECT_TRUE(f.key(Key::Page_Up));
    EXPECT_EQ(f.sel.cursor, 0) << "clamped";
    EXPECT_TRUE(f.key(Key::End));
    EXPECT_EQ(f.sel.cursor, 9999);
    // The move only changes the selection; the build that follows sees the new cursor and starts
    // the smooth scroll, so the scroll state is read after view().
    f.view();
    EXPECT_TRUE(f.t.scrolls.find(f.s().list)->smooth) << "the cursor's row is brought into view";
    EXPECT_TRUE(f.key(Key::Home));
    EXPECT_EQ(f.sel.cursor, 0);

    EXPECT_TRUE(f.key(Key::Space));
    EXPECT_TRUE(f.rows().empty()) << "Space toggles the cursor's row";
    EXPECT_EQ(f.sel.cursor, 0);
    f.sent();
    EXPECT_TRUE(f.key(Key::A, Mods{Mod::Ctrl}));
    EXPECT_EQ(f.sel.rows.size(), 10'000u);
    EXPECT_FALSE(f.key(Key::A)) << "a plain A is type-ahead's";
    EXPECT_TRUE(f.key(Key::Enter));
    EXPECT_TRUE(f.key(Key::F2));
    EXPECT_FALSE(table_key(f.ui, Key::Tab, {})) << "not the table's";
    // Selecting everything leaves the cursor at 0, and that is the row its message carries. Enter
    // and F2 follow, with F2 naming column 0 because no pointer position is involved.
    EXPECT_EQ(f.sent(), (std::vector<Sent>{{'s', 0}, {'a', 0}, {'e', 0, 0}}));

    // A shortcut the application has set for plain Enter goes before the table's own use of the
    // key. Shift+Enter is a different combination, so the table still takes it. The calls go to
    // table_key itself to see the table's answer alone.
    shortcut(f.ui, "Enter", box_msg(Sent{'k'}));
    EXPECT_FALSE(table_key(f.ui, Key::Enter, {})) << "left to the shortcut";
    EXPECT_TRUE(table_key(f.ui, Key::Enter, Mods{Mod::Shift}));

    // Two whole rows of 28 fit in 70 pixels. A page is the rows that show less one, so here it
    // moves by 1, from 5 to 6.
    Table_Fixture small;  // a 70-pixel viewport: one row at a time
    small.height = 28 + 70 + 2;
    small.view();
    ASSERT_TRUE(set_focus(small.ui, small.node, false));
    selection_set(small.sel, 5);
    EXPECT_TRUE(small.key(Key::Page_Down));
    EXPECT_EQ(small.sel.cursor, 6);
}

// The return value matters as much as the effect: a key the table cannot use must come back false
// so that others may handle it.
TEST(Table, KeysNeedASelectionAndRows) {
    Table_Fixture f;
    f.with_sel = false;
    f.view();
    ASSERT_TRUE(set_focus(f.ui, f.node, false));
    EXPECT_FALSE(f.key(Key::Down));
    f.with_sel = true;
    f.count = 0;
    f.view();
    EXPECT_FALSE(f.key(Key::Down));
    EXPECT_FALSE(f.key(Key::A, Mods{Mod::Ctrl}));
    f.count = 10;
    // Select-all is refused for a single selection, and Enter is refused because nothing has set a
    // cursor yet.
    f.sel.multi = false;
    f.view();
    EXPECT_FALSE(f.key(Key::A, Mods{Mod::Ctrl})) << "one row at most";
    EXPECT_FALSE(f.key(Key::Enter)) << "no cursor";

    // A cursor past the last row (the rows shrank) names no row to activate, toggle or edit.
    f.sel.multi = true;
    selection_set(f.sel, 8);
    f.count = 5;
    f.view();
    f.sent();
    EXPECT_FALSE(f.key(Key::Enter));
    EXPECT_FALSE(f.key(Key::Space));
    EXPECT_FALSE(f.key(Key::F2));
    EXPECT_TRUE(f.sent().empty());
    // Shrinking the list does not trim the selection: row 8 is still in it although only five rows
    // remain. What the keys guard against is acting on it.
    EXPECT_EQ(f.rows(), (std::set<std::int64_t>{8}));
    EXPECT_TRUE(f.key(Key::Up));
    // One step up from 8 would be 7, which is still past the end, so the cursor lands on the last
    // row, 4.
    EXPECT_EQ(f.sel.cursor, 4) << "moves clamp it back";
}

TEST(Table, TypedTextSelectsTheNextRowWithThatPrefix) {
  // The second round adds another view with its own handling after the table. Typed text has to
  // reach the focused table, not the view that was built last.
  for (bool beside : {false, true}) {
    SCOPED_TRACE(beside ? "with an icon view built after the table" : "alone");
    Table_Fixture f;
    f.icon_view_beside = beside;
    f.count = 40;
    for (int i = 0; i < 40; ++i) f.labels.push_back(i == 30 ? "Zebra" : i == 35 ? "zeta" : std::format("file {}", i));
    f.view();
    ASSERT_TRUE(set_focus(f.ui, f.node, false));
    // Case is ignored: "ze" finds "Zebra" at row 30, the first of the two labels that begin that
    // way.
    EXPECT_TRUE(type_ahead_text(f.ui, "ze"));
    EXPECT_EQ(f.rows(), (std::set<std::int64_t>{30}));
    EXPECT_EQ(f.sent(), (std::vector<Sent>{{'s', 30}}));
    f.t.now_ms += 1000;  // a pause starts a new prefix
    // Had the earlier text been kept, the prefix would now read "zezet", which matches no label.
    // Reaching row 35 shows that it was dropped.
    EXPECT_TRUE(type_ahead_text(f.ui, "zet"));
    EXPECT_EQ(f.sel.cursor, 35);
    EXPECT_TRUE(f.t.scrolls.find(f.s().list)->smooth) << "the row is brought into view";
  }
}

TEST(Table, ARevealByIndexScrollsOnceTheRowsAreLaidOut) {
    Table_Fixture f;
    // The fixture builds its table with key 5, so the ask with key 9 belongs to someone else and
    // must stay in the queue.
    f.ui.reveal_asks.push_back({.key = 9, .by_index = true, .for_grid = true, .index = 7});
    f.ui.reveal_asks.push_back({.key = 5, .by_index = true, .for_grid = true, .index = 500});
    f.view();
    ASSERT_EQ(f.ui.reveal_asks.size(), 1u) << "the table takes only the ask that names it";
    EXPECT_EQ(f.ui.reveal_asks[0].key, 9u);
    // The pending value is the index plus one, which leaves 0 free to mean that nothing waits. Row
    // 500 is stored as 501.
    EXPECT_EQ(f.s().reveal_pending, 501);
    // The build only records the request. The tick after the layout does the scrolling, since the
    // target depends on the laid-out viewport height, and it clears the pending value.
    table_tick(f.ui);
    EXPECT_EQ(f.s().reveal_pending, 0);
    const Scroll_State& ss = *f.t.scrolls.find(f.s().list);
    EXPECT_TRUE(ss.smooth);
    // Row 500 ends at 501 * 28 = 14028, and subtracting the viewport's height puts that edge at
    // the bottom.
    EXPECT_EQ(ss.target.y, 501 * 28 - ss.viewport.y) << "its bottom at the viewport's bottom";
}

TEST(Table, RowZeroCanBeRevealedByIndex) {
    Table_Fixture f;
    // The offset is moved away from the top first, so that revealing row 0 has something to do.
    // Row 0 is the case that a pending value without the added one would take for no request.
    f.t.scrolls.find(f.s().list)->offset.y = 400;
    f.ui.reveal_asks.push_back({.key = 5, .by_index = true, .for_grid = true, .index = 0});
    f.view();
    EXPECT_TRUE(f.ui.reveal_asks.empty());
    EXPECT_EQ(f.s().reveal_pending, 1);
    table_tick(f.ui);
    EXPECT_EQ(f.t.scrolls.find(f.s().list)->target.y, 0) << "back at the top";
}

// The column headers are no Tab stops: Tab goes from before the table to its rows.
TEST(Table, TabPassesTheColumnHeadersBy) {
    Table_Fixture f;
    std::vector<Node> order;
    // Collects the Tab order from the root down. Headers can still be focused directly, as the
    // next test does, but must not appear in this list.
    collect_focusable(f.ui, f.t.root, order);
    ASSERT_FALSE(order.empty());
    for (std::int64_t k = 0; k < 3; ++k)
        EXPECT_EQ(std::ranges::count(order, f.header_cell(k)), 0) << "header " << k << " is a Tab stop";
}

TEST(Table, HeaderKeysResizeAndMoveColumns) {
    Table_Fixture f;
    f.cols = {{.title = "A", .width = 64}, {.title = "B", .width = 100}, {.title = "C"}};
    f.view();
    // The second build shares out the columns for the laid-out width, as in the fixture's
    // constructor.
    f.view();
    ASSERT_TRUE(set_focus(f.ui, f.header_cell(0), true));
    // A press changes the width by 8: 64 - 8 = 56 is raised to the floor of 60. Going back right
    // from there gives 68, not the original 64.
    EXPECT_TRUE(f.key(Key::Left, Mods{Mod::Shift}));
    EXPECT_EQ(f.s().widths[0], 60);
    f.view();
    EXPECT_TRUE(f.key(Key::Left, Mods{Mod::Shift}));
    EXPECT_EQ(f.s().widths[0], 60) << "never below 60";
    EXPECT_TRUE(f.key(Key::Right, Mods{Mod::Shift}));
    EXPECT_EQ(f.s().widths[0], 68);

    EXPECT_TRUE(f.key(Key::Left, Mods{Mod::Ctrl})) << "the first slot: handled, nothing moves";
    EXPECT_EQ(f.s().order, (std::pmr::vector<std::int64_t>{0, 1, 2}));
    // Ctrl with an arrow moves the column by one slot. The focus stays on column 0's header
    // through all the moves, so the following presses continue with the same column.
    EXPECT_TRUE(f.key(Key::Right, Mods{Mod::Ctrl}));
    EXPECT_EQ(f.s().order, (std::pmr::vector<std::int64_t>{1, 0, 2}));
    EXPECT_TRUE(f.key(Key::Right, Mods{Mod::Ctrl}));
    EXPECT_TRUE(f.key(Key::Right, Mods{Mod::Ctrl})) << "the last slot: handled, nothing moves";
    EXPECT_EQ(f.s().order, (std::pmr::vector<std::int64_t>{1, 2, 0}));
    EXPECT_FALSE(f.key(Key::Left)) << "a plain arrow is not the header's";
    EXPECT_FALSE(f.key(Key::Down, Mods{Mod::Shift}));
}

TEST(Table, DividersResizeColumnsWithinFivePixels) {
    Table_Fixture f;
    f.cols = {{.title = "A", .width = 120}, {.title = "B"}, {.title = "C", .width = 100}};
    f.view();
    f.view();
    Vec2 d0 = f.divider(0);
    struct Case {
        float dx;
        bool grabs;
    };
    // Five pixels on either side still count and six do not. The lookup function and the hover
    // state set by the pointer move are compared separately, and must agree on both sides of the
    // limit.
    for (Case c : {Case{5, true}, Case{-5, true}, Case{6, false}, Case{-6, false}}) {
        Vec2 p{d0.x + c.dx, d0.y};
        pointer_move(f.ui, p, true);
        EXPECT_EQ(table_divider_at(f.ui, p).slot, c.grabs ? 0 : -1) << c.dx;
        EXPECT_EQ(f.s().hover_col, c.grabs ? 0 : -1) << c.dx;
    }
    Vec2 last = f.divider(2);
    EXPECT_EQ(table_divider_at(f.ui, {last.x - 2, last.y}).slot, -1) << "the last column's edge never resizes";

    // Dragging the first divider 100 pixels to the left leaves the column at its floor.
    f.press(d0);
    EXPECT_EQ(f.s().resize_col, 0);
    pointer_move(f.ui, {d0.x - 30, d0.y}, true);
    EXPECT_EQ(f.s().widths[0], 90);
    EXPECT_TRUE(input_of(f.ui).view_dirty);
    pointer_move(f.ui, {d0.x - 100, d0.y}, true);
    EXPECT_EQ(f.s().widths[0], 60);
    f.release({d0.x - 100, d0.y});
    EXPECT_EQ(f.s().resize_col, -1);
    // The release has to clear both records of the drag, the column in the table's state and the
    // table in the input state, or later pointer moves would go on resizing.
    EXPECT_EQ(input_of(f.ui).column_resize.table, no_node);
    EXPECT_TRUE(f.sent().empty()) << "a resize sorts nothing";

    // A flexible column left of the dragged divider keeps its width; the dragged one follows.
    Table_Fixture g;
    g.cols = {{.title = "A"}, {.title = "B"}, {.title = "C", .width = 100}};
    g.view();
    g.view();
    Vec2 d1 = g.divider(1);
    float a_w = g.s().ws[0], b_w = g.s().ws[1];
    g.press(d1);
    // Pressing the divider stores the laid-out width of the flexible column on its left. Otherwise
    // widening B would change what is left to share, A would shrink, and the divider would slip
    // away from the pointer. B has no width of its own until the pointer moves.
    EXPECT_EQ(g.s().widths[0], a_w);
    EXPECT_EQ(g.s().widths[1], 0);
    pointer_move(g.ui, {d1.x + 40, d1.y}, true);
    g.release({d1.x + 40, d1.y});
    EXPECT_EQ(g.s().widths[1], b_w + 40);
    g.view();
    EXPECT_EQ(g.s().ws[0], a_w);
}

TEST(Table, HeaderDragsMoveColumnsAndShortClicksSort) {
    Table_Fixture f;
    f.cols = {{.title = "A", .sortable = true}, {.title = "B"}, {.title = "C"}, {.title = "D"}};
    f.view();
    f.view();
    // A header press that moves 7 pixels is a click: it sorts.
    Vec2 a = f.at_header(0);
    pointer_move(f.ui, a, true);
    f.press(a);
    // Seven pixels stay below the limit of eight, so the press is still a click and the order must
    // be unchanged.
    pointer_move(f.ui, {a.x + 7, a.y}, true);
    f.release({a.x + 7, a.y});
    EXPECT_EQ(f.sent(), (std::vector<Sent>{{'o', 0}}));
    EXPECT_EQ(f.s().order, (std::pmr::vector<std::int64_t>{0, 1, 2, 3}));

    // At 8 pixels it is a move; dropped past the middle of the third column it lands before the fourth.
    f.press(a);
    pointer_move(f.ui, {a.x + 8, a.y}, true);
    EXPECT_EQ(f.s().drag_slot, 0);
    // Clearing Pressed is what turns the click into a move: without it the release would sort the
    // column as well.
    EXPECT_FALSE(f.d(f.header_cell(0)).has(Node_Flag::Pressed));
    Vec2 c = f.at_header(2);
    // Two pixels right of column 2's middle selects the gap behind it, gap 3. Column 0 is dropped
    // there and the order becomes {1, 2, 0, 3}.
    pointer_move(f.ui, {c.x + 2, c.y}, true);
    EXPECT_EQ(f.s().drop_slot, 3);
    f.release({c.x + 2, c.y});
    EXPECT_TRUE(f.sent().empty()) << "a move sorts nothing";
    EXPECT_EQ(f.s().order, (std::pmr::vector<std::int64_t>{1, 2, 0, 3}));
    EXPECT_EQ(f.s().drag_slot, -1);
    EXPECT_EQ(f.s().drop_slot, -1);
    f.view();
    // Moving changes the order only, and the build then recomputes the positions. Column 0 now
    // starts after columns 1 and 2.
    EXPECT_NEAR(f.s().xs[0], f.s().ws[1] + f.s().ws[2], 0.01) << "column 0 now shows third";

    // A click on a header that is not sortable sends nothing.
    f.click(f.at_header(1), 10);
    EXPECT_TRUE(f.sent().empty());
}

TEST(Table, RowClicksSelectActivateAndEditOnASlowSecondClick) {
    Table_Fixture f;
    f.click(f.at_row(2), 1000);
    // A row click gives the focus to the table and not to the row, so the table's keys work right
    // after it.
    EXPECT_EQ(f.t.focus, f.node);
    EXPECT_EQ(f.rows(), (std::set<std::int64_t>{2}));
    EXPECT_EQ(f.sent(), (std::vector<Sent>{{'s', 2}, {'c', 2}}));
    f.click(f.at_row(5), 2000, Mods{Mod::Shift});
    EXPECT_EQ(f.rows(), (std::set<std::int64_t>{2, 3, 4, 5}));
    // Ctrl takes row 3 out of the range that Shift selected. The message still names the clicked
    // row, so 's' does not mean that the row is now selected.
    f.click(f.at_row(3), 3000, Mods{Mod::Ctrl});
    EXPECT_EQ(f.rows(), (std::set<std::int64_t>{2, 4, 5}));
    EXPECT_EQ(f.sent(), (std::vector<Sent>{{'s', 5}, {'s', 3}})) << "modified clicks send no on_click";

    // A second click within 400 ms on the same row activates it.
    f.click(f.at_row(7), 4000);
    // 399 ms lie between the two clicks. The second one selects again and activates, and it sends
    // no 'c'.
    f.click(f.at_row(7), 4399);
    EXPECT_EQ(f.sent(), (std::vector<Sent>{{'s', 7}, {'c', 7}, {'s', 7}, {'a', 7}}));

    // A slower second click on the only selected row edits the cell under the pointer 401 ms later.
    f.t.now_ms = 10'000;
    // 601 ms after the previous click, this one is too late for a double click, and row 7 is the
    // only selected row, so an edit is scheduled. It is due at 10'000 + 401 on the tree's clock,
    // and the tick at 10'400 must not send it yet.
    f.click(f.at_row(7, 2), 5000);
    EXPECT_EQ(f.sent(), (std::vector<Sent>{{'s', 7}, {'c', 7}}));
    f.t.now_ms = 10'400;
    table_tick(f.ui);
    EXPECT_TRUE(f.sent().empty());
    f.t.now_ms = 10'401;
    table_tick(f.ui);
    EXPECT_EQ(f.sent(), (std::vector<Sent>{{'e', 7, 2}}));

    // An edit due for a row that is gone by then is not sent.
    f.t.now_ms = 11'000;
    f.click(f.at_row(7), 5600);
    f.sent();
    // The list shrinks while the edit for row 7 waits. The tick therefore has to compare the row
    // with the current count when the edit falls due, not when it was scheduled.
    f.count = 5;
    f.view();
    f.t.now_ms = 12'000;
    table_tick(f.ui);
    EXPECT_TRUE(f.sent().empty());
    f.count = 10'000;
    f.view();

    // A double click coming first cancels the edit.
    f.click(f.at_row(7), 6000);
    f.click(f.at_row(7), 6100);
    f.sent();
    // The clock is moved far past the delay, so a pending edit that had survived the double click
    // would be sent by this tick.
    f.t.now_ms = 20'000;
    table_tick(f.ui);
    EXPECT_TRUE(f.sent().empty());
}

TEST(Table, PressesOnTheTablesEmptySpaceSendNoRowChoice) {
    Table_Fixture f;
    // The two columns cover 200 of the 418 pixels, which leaves empty header space at x + 300 for
    // the first press.
    f.cols = {{.title = "A", .width = 100}, {.title = "B", .width = 100}};
    f.count = 3;
    f.view();
    const Rect& h = f.d(f.s().header).abs;
    f.click({h.x + 300, h.y + 5}, 100);  // the header's end, right of the last column
    EXPECT_EQ(f.t.focus, f.node);
    EXPECT_TRUE(f.sent().empty());
    f.with_sel = false;
    f.view();
    // The header and three rows end at 4 * 28 = 112 from the top, so 6 * 28 = 168 is below the
    // rows.
    f.click({h.x + 50, h.y + 28 * 6}, 900);  // below the rows, no Selection to band over
    EXPECT_TRUE(f.sent().empty());

    // With a Selection, a press below the rows starts a band there.
    f.with_sel = true;
    f.view();
    selection_set(f.sel, 0);
    Vec2 p{h.x + 50, h.y + 28 * 6};
    pointer_move(f.ui, p, true);
    f.press(p);
    EXPECT_EQ(input_of(f.ui).marquee_view, f.node);
    EXPECT_TRUE(f.sel.rows.empty()) << "a plain band clears the selection at once";
    // Measured from the header's top, the pointer is at 61. Row 0 covers 28 to 56 and row 1 covers
    // 56 to 84, so a band from 168 up to 61 touches rows 1 and 2 but not row 0.
    pointer_move(f.ui, {p.x + 20, h.y + 28 + 28 + 5}, true);
    f.release({p.x + 20, h.y + 28 + 28 + 5});
    EXPECT_EQ(f.rows(), (std::set<std::int64_t>{1, 2}));
}

TEST(Table, RowsDragTheSelectionTheyArePartOf) {
    Table_Fixture f;
    f.drag_kind = "file";
    f.drop_handler = handler_msg<Drop>(Sent{'d'});
    f.rest_handler = handler_msg<Drag_Rest>(Sent{'r'});
    selection_set(f.sel, 1);
    selection_range(f.sel, 3);  // rows 1, 2 and 3
    f.view();
    Drag_Registry& r = input_of(f.ui).drag;
    // Drag sources are registered per row during the build, with the selection as it stood then.
    // Their counts follow a changed selection only after another view().
    const Drag_Source* five = r.sources.find(f.row(5));
    const Drag_Source* two = r.sources.find(f.row(2));
    ASSERT_TRUE(five && two);
    EXPECT_EQ(five->count, 1) << "a row outside the selection drags itself";
    EXPECT_EQ(five->tag, 5u);
    EXPECT_EQ(two->count, 3) << "a selected row drags the selection";
    EXPECT_EQ(two->kind, "file");
    EXPECT_TRUE(f.d(f.row(2)).has(Node_Flag::Drop_Target));
    ASSERT_TRUE(r.drops.contains(f.row(2)));
    // A row accepts drops on itself only, not before or after it, so the set of positions holds
    // exactly the On bit.
    EXPECT_EQ(r.drops.find(f.row(2))->positions, drop_bit(Drop_Position::On));
    EXPECT_TRUE(r.drops.contains(f.node)) << "the table takes drops on its empty space";
    EXPECT_TRUE(r.rest_handlers.contains(f.row(2)));
    EXPECT_TRUE(r.rests.find(f.row(2))->repeat);

    // Without a kind and a drop handler the rows are neither sources nor targets any more.
    f.drag_kind = {};
    f.drop_handler = {};
    f.rest_handler = {};
    f.view();
    EXPECT_FALSE(r.sources.contains(f.row(2)));
    EXPECT_FALSE(r.drops.contains(f.row(2)));
    EXPECT_FALSE(f.d(f.row(2)).has(Node_Flag::Drop_Target));
    EXPECT_FALSE(r.rest_handlers.contains(f.row(2)));
    EXPECT_FALSE(r.drops.contains(f.node));
}

TEST(Table, ContextRequestsSelectAnUnselectedRowFirst) {
    Table_Fixture f;
    selection_set(f.sel, 1);
    selection_toggle(f.sel, 2);
    pointer_move(f.ui, f.at_row(2), true);
    EXPECT_TRUE(pointer_button(f.ui, Mouse_Button::Right, true, f.at_row(2)));
    EXPECT_EQ(f.rows(), (std::set<std::int64_t>{1, 2})) << "a selected row keeps the selection";
    EXPECT_EQ(f.sent(), (std::vector<Sent>{{'x', 2}}));
    EXPECT_TRUE(pointer_button(f.ui, Mouse_Button::Right, true, f.at_row(6)));
    EXPECT_EQ(f.rows(), (std::set<std::int64_t>{6}));
    // The selection message comes before the context message, so by the time the application opens
    // a menu it has already heard which row is selected.
    EXPECT_EQ(f.sent(), (std::vector<Sent>{{'s', 6}, {'x', 6}}));
}

TEST(Table, APressOnARowBecomesABandAfterEightPixels) {
    Table_Fixture f;
    Vec2 p = f.at_row(1);
    pointer_move(f.ui, p, true);
    f.press(p);
    // Seven pixels are not yet a band, and the row stays pressed: a release here would still count
    // as a click.
    pointer_move(f.ui, {p.x, p.y + 7}, true);
    EXPECT_EQ(input_of(f.ui).marquee_view, no_node);
    EXPECT_TRUE(f.d(f.row(1)).has(Node_Flag::Pressed));
    // Three rows further down, the pointer goes from the middle of row 1 to the middle of row 4,
    // so the band covers rows 1 to 4.
    pointer_move(f.ui, {p.x, p.y + 3 * 28}, true);
    EXPECT_EQ(input_of(f.ui).marquee_view, f.node);
    EXPECT_FALSE(f.d(f.row(1)).has(Node_Flag::Pressed));
    EXPECT_EQ(f.rows(), (std::set<std::int64_t>{1, 2, 3, 4}));
    f.release({p.x, p.y + 3 * 28});
    EXPECT_EQ(f.sel.cursor, *f.sel.rows.begin()) << "the release puts the cursor on a selected row";
    for (const Sent& s : f.sent()) EXPECT_NE(s.kind, 'c') << "the release is no click";
}

TEST(Table, OverlayPaintsDividersTheLitDividerAndTheMoveMarker) {
    Table_Fixture f;
    Table_State& s = f.s();
    Table_Look look = table_look(f.t.theme);
    // Paints the overlay into an empty layer and keeps its rectangles in paint order. The checks
    // below go by that order: the two column dividers come first, and whatever the state adds
    // follows from index 2.
    auto rects = [&] {
        Layer out(f.t.allocator);
        paint_table_over(f.t, f.node, f.d(f.node), out);
        std::vector<Draw_Rect> r;
        for (const Draw_Cmd& c : out.cmds)
            if (const Draw_Rect* d = std::get_if<Draw_Rect>(&c)) r.push_back(*d);
        return r;
    };
    std::vector<Draw_Rect> r = rects();
    ASSERT_EQ(r.size(), 2u) << "one divider between each two columns";
    const Rect& h = f.d(s.header).abs;
    EXPECT_NEAR(r[0].rect.x, h.x + s.ws[0] - look.divider_width / 2, 0.01);
    EXPECT_EQ(r[0].rect.y, h.y + look.divider_inset);
    EXPECT_EQ(r[0].rect.h, h.h - 2 * look.divider_inset);

    // The hover and drag fields are set directly, so the test covers the painting alone, without
    // the pointer handling that normally sets them.
    s.hover_col = 1;
    r = rects();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[2].rect.w, 2);
    EXPECT_EQ(r[2].rect.h, f.d(f.node).abs.h) << "the lit divider spans the table";

    s.hover_col = -1;
    s.drag_slot = 0;
    // Slot 3 is the gap after the last of three columns, so the marker belongs at the columns'
    // total width. It is centred there, hence the 1.5 to the left.
    s.drop_slot = 3;
    r = rects();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_NEAR(r[2].rect.x, h.x + s.total_w - 1.5f, 0.01) << "past the last column";
    EXPECT_EQ(r[2].radius, 1.5f);
    EXPECT_EQ(r[3].color[3], 0.35f);
    // The second added rectangle is a translucent copy of the dragged column's extent, so it takes
    // the width of column 0, which is the column in slot 0.
    EXPECT_EQ(r[3].rect.w, s.ws[0]);
}

// The context-menu key on a focused table: its context handler with the cursor row, the
// menu at that row while it is built, else near the table's corner.
TEST(Table, ContextKeySendsTheCursorRow) {
    Table_Fixture f;
    selection_set(f.sel, 3);
    f.view();
    set_focus(f.t, f.node, false);
    f.sent();
    ASSERT_TRUE(f.key(Key::Menu));
    EXPECT_EQ(f.sent(), (std::vector<Sent>{{'x', 3}}));
    const Node_Data& r = f.d(f.row(3));
    Input_State& in = input_of(f.ui);
    // The menu opens 24 pixels into the row, or at its middle when the row is narrower than 48, so
    // that the point never falls outside it.
    EXPECT_FLOAT_EQ(in.action_at.x, r.abs.x + std::min(r.abs.w / 2, 24.0f));
    EXPECT_FLOAT_EQ(in.action_at.y, r.abs.y + r.abs.h / 2);
    // Setting the selection directly does not scroll, so row 5000 has no node after the build. The
    // message still carries its index, and only the menu's position falls back to the table's
    // corner.
    selection_set(f.sel, 5000);
    f.view();
    ASSERT_TRUE(f.key(Key::F10, Mods{Mod::Shift}));
    EXPECT_EQ(f.sent(), (std::vector<Sent>{{'x', 5000}}));
    EXPECT_FLOAT_EQ(in.action_at.x, f.d(f.node).abs.x + 8);
    EXPECT_FLOAT_EQ(in.action_at.y, f.d(f.node).abs.y + 8);
}

// The row under the pointer is lit across the rows' list, follows the pointer and the
// scrolled rows, and is dark again when the pointer leaves.
TEST(Table, TheRowUnderThePointerIsLit) {
    Table_Fixture f;
    // Paints the overlay and returns the first rectangle in the theme's hover colour, or nothing
    // when no row is lit.
    auto lit = [&]() -> std::optional<Rect> {
        Layer out;
        paint_table_over(f.t, f.node, f.d(f.node), out);
        Color want = table_look(f.t.theme).hover_fill;
        for (const Draw_Cmd& c : out.cmds)
            if (const Draw_Rect* r = std::get_if<Draw_Rect>(&c); r && r->color == want) return r->rect;
        return std::nullopt;
    };
    EXPECT_FALSE(lit()) << "nothing lit before the pointer comes";
    for (std::int64_t row : {3, 5}) {
        // The pointer is over column 1, so a highlight limited to the cell would be narrower than
        // the list and fail the width check.
        pointer_move(f.ui, f.at_row(row, 1), true);
        auto r = lit();
        ASSERT_TRUE(r) << row;
        const Rect& want = f.d(f.row(row)).abs;
        EXPECT_EQ(r->y, want.y) << row;
        EXPECT_EQ(r->h, want.h) << row;
        EXPECT_EQ(r->w, f.d(f.s().list).abs.w) << "the whole width of the rows";
    }
    // Half a row scrolled: the lit row follows, and the one half under the header is cut.
    scroll_to(f.ui, f.s().list, {0, 14});
    f.view();
    pointer_move(f.ui, f.at_row(6), true);
    auto r = lit();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->y, f.d(f.row(6)).abs.y);
    // With 14 pixels scrolled away, a point 2 pixels below the top of the list still lies on row
    // 0. Of that row's 28 pixels only the lower 14 show, and the highlight must not reach up into
    // the header.
    pointer_move(f.ui, {f.at_row(0).x, f.d(f.s().list).abs.y + 2}, true);
    r = lit();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->y, f.d(f.s().list).abs.y) << "cut at the top of the rows";
    EXPECT_EQ(r->h, 14);
    pointer_leave(f.ui);
    EXPECT_FALSE(lit()) << "dark once the pointer left";
}
