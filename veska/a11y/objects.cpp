/*
 * Presents the widget trees of the program's windows as the objects that an AT-SPI reader asks
 * about, and carries the reader's requests back to the widgets. The windows sit in a set of books
 * kept per thread, and an object's id packs its window, generation and slot, so each provider
 * procedure near the end can unpack an id, look at the tree as it stands now and refuse a node
 * that has gone. Parents, children and indices all rest on the same two tests, whether a node is
 * shown and whether it is transparent, so that the walks agree. Requests that act on a widget end
 * in `a11y_act`, which hands them to the window's own callback. Describing an object also records
 * what was told, for the comparison made in later turns. `a11y_provide` hooks the procedures into
 * the bridge.
 */
#include "veska/a11y/objects.hpp"

#include <algorithm>
#include <cmath>
#include <format>

#include "sys/atspi/atspi.hpp"
#include "veska/a11y/seen.hpp"
#include "veska/draw/terminal.hpp"
#include "veska/edit/text_area.hpp"
#include "veska/edit/text_moves.hpp"
#include "veska/input/input.hpp"
#include "veska/text/fonts/builtin_faces.hpp"
#include "veska/text/text_engine.hpp"
#include "veska/theme/theme_seed.hpp"
#include "veska/tree/view_states.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/fields.hpp"
#include "veska/widgets/terminal.hpp"
#include "veska/widgets/widget_text_input.hpp"

namespace veska {

namespace {

// One set of books for each thread: a call made on another thread finds that thread's own books,
// without these windows.
thread_local A11y_Books books;

// An id holds the window's number plus one in its top 8 bits, the node's generation in the next 32
// and its slot in the low 24. Window 0, generation 3, slot 5 gives 0x0100000003000005.
constexpr std::uint64_t window_shift = 56;
constexpr std::uint64_t slot_mask = (std::uint64_t{1} << 24) - 1;
// The window's number plus one has to fit the 8 bits above the shift, so the usable numbers are 0
// to 254.
constexpr int max_windows = 255;

// A handle whose slot holds its generation, alive or not.
const Node_Data* slot_of(const Tree& t, Node n) {
    // Slot 0 stands for no node, and the bound is tested before the slot is read. A slot taken
    // over by a newer node holds another generation, so an old handle gets null and not the
    // newcomer. Whether the node is alive is left to `shown`.
    std::uint32_t s = node_slot(n);
    if (s == 0 || s >= t.node_count) return nullptr;
    const Node_Data& d = t.slot(s);
    return d.gen == node_gen(n) ? &d : nullptr;
}

// Looks at this node alone; one inside a hidden parent still passes. Use `ancestors_shown` too
// where the start was not reached from the top of the tree.
bool shown(const Node_Data& d) {
    return d.has(Node_Flag::Alive) && !d.has(Node_Flag::Inert) && !d.has(Node_Flag::Hidden);
}

// Every ancestor live and neither inert nor hidden.
bool ancestors_shown(const Tree& t, const Node_Data& d) {
    // A parent link that leads to no matching slot counts as not shown, so a node cut off from its
    // tree is refused. The walk succeeds when it runs out of parents.
    for (Node p = d.parent; p != no_node;) {
        const Node_Data* pd = slot_of(t, p);
        if (!pd || !shown(*pd)) return false;
        p = pd->parent;
    }
    return true;
}

bool has_action_role(Role r);

// Whether `part` stands in `whole` as whole words.
bool says_part(std::string_view whole, std::string_view part) {
    // A space or an end of the string must stand on both sides of the match. "Inbox" is found in
    // "Inbox 12" but not in "Inboxes", nor in "Inbox, 12", since a comma is no space. After a
    // failed match the search goes on one byte further, so a later whole word is still found.
    for (std::size_t at = whole.find(part); at != std::string_view::npos; at = whole.find(part, at + 1)) {
        const std::size_t end = at + part.size();
        if ((at == 0 || whole[at - 1] == ' ') && (end == whole.size() || whole[end] == ' ')) return true;
    }
    return false;
}

// A plain text that only repeats the name of the control it lies in, or a part of it (a box
// built as a button around its label, a cell that says its name and count), is that control's
// name to readers, not a child read a second time.
bool repeats_its_control(const Tree& t, const Node_Data& d) {
    // The nearest ancestor with a role decides, and the loop returns there. A text in a button is
    // judged by the button's name; with a group between the two, the group decides, has no action,
    // and the text stays an object.
    if ((d.access.role != Role::Text && d.access.role != Role::Label) || d.access.name.empty()) return false;
    for (const Node_Data* up = slot_of(t, d.parent); up; up = slot_of(t, up->parent))
        if (up->access.role != Role::None)
            return has_action_role(up->access.role) && says_part(up->access.name, d.access.name);
    return false;
}

// A grouping with no name, nothing else to say of itself and no focus of its own (a split's
// two panes, a card, a popover's box) only lays its children out: readers get them without
// an unnamed grouping around them.
bool bare_grouping(const Node_Data& d) {
    // A grouping with just one of these becomes an object again, and its children then hang from
    // it and not from its parent. A live region has to stay an object because its announcements
    // are sent in its name.
    const Access& a = d.access;
    return a.role == Role::Group && a.name.empty() && a.describe.empty() && a.live == Live::Off &&
           a.active == no_node && a.labelled_by == no_node && !d.has(Node_Flag::Focusable) &&
           !has_state(d, A11y_State::Focusable);
}

// A transparent node is passed over but its children are kept, taken up by the nearest object
// above. That differs from a node that is not shown, whose whole branch is left out. The root and
// the overlay are transparent because the window, with an id of its own, stands for both.
bool transparent(const Tree& t, Node n, const Node_Data& d) {
    return n == t.root || n == t.overlay || d.access.role == Role::None || bare_grouping(d) ||
           repeats_its_control(t, d);
}

// Null both for a number outside the list and for a place in the list that has no `ui`, so callers
// need a single test before they use the tree.
const A11y_Window* window_at(int w) {
    if (w < 0 || std::size_t(w) >= books.windows.size()) return nullptr;
    const A11y_Window& win = books.windows[std::size_t(w)];
    return win.ui ? &win : nullptr;
}

Ui* ui_of(const A11y_Target& at) {
    const A11y_Window* w = window_at(at.window);
    return w ? w->ui : nullptr;
}

// Indexed by `Role`, so the numbers must stand in the order of that enumeration. The assertion
// below compares the lengths alone: two numbers swapped would still build and give readers wrong
// roles.
constexpr std::uint32_t role_numbers[] = {
    0,  23, 39, 99, 39, 116, 83, 29, 27, 43, 62, 88, 7,  44, 99,  62, 51, 52, 79, 79, 11, 31,
    32, 55, 90, 56, 57, 65,  91, 38, 37, 39, 34, 33, 35, 16, 101, 54, 42, 64, 50, 49, 63, 60, 84, 6,
};
static_assert(std::size(role_numbers) == std::size_t(Role::Canvas) + 1);

// Entry i is the state for bit i of a node's flags, in the order of `A11y_Flag`. `a11y_states_of`
// relies on that order, and the length check does not notice a swap.
constexpr atspi::State flag_states[] = {
    atspi::State::Active,        atspi::State::Busy,          atspi::State::Checkable,       atspi::State::Checked,
    atspi::State::Collapsed,     atspi::State::Defunct,       atspi::State::Editable,        atspi::State::Enabled,
    atspi::State::Expandable,    atspi::State::Expanded,      atspi::State::Focusable,       atspi::State::Focused,
    atspi::State::Indeterminate, atspi::State::Invalid_Entry, atspi::State::Is_Default,      atspi::State::Modal,
    atspi::State::Multi_Line,    atspi::State::Has_Popup,     atspi::State::Pressed,         atspi::State::Read_Only,
    atspi::State::Required,      atspi::State::Resizable,     atspi::State::Selectable_Text, atspi::State::Selected,
    atspi::State::Sensitive,     atspi::State::Showing,       atspi::State::Single_Line,     atspi::State::Visible,
    atspi::State::Selectable,
};
static_assert(std::size(flag_states) == a11y_flag_count);

// These strings go out as the detail of the state change signals, so their spelling is part of
// what readers match on. They follow the same order as the states above.
constexpr std::string_view flag_names[] = {
    "active",        "busy",          "checkable",   "checked",   "collapsed",       "defunct",
    "editable",      "enabled",       "expandable",  "expanded",  "focusable",       "focused",
    "indeterminate", "invalid-entry", "is-default",  "modal",     "multi-line",      "has-popup",
    "pressed",       "read-only",     "required",    "resizable", "selectable-text", "selected",
    "sensitive",     "showing",       "single-line", "visible",   "selectable",
};
static_assert(std::size(flag_names) == a11y_flag_count);

bool is_text_entry(Role r) {
    return r == Role::Text_Input || r == Role::Search_Box;
}

// This list serves two ends: it decides which objects offer an action, and which controls swallow
// a text that repeats their name. A role added here gains a click and also loses such child texts.
bool has_action_role(Role r) {
    switch (r) {
        case Role::Button:
        case Role::Toggle_Button:
        case Role::Link:
        case Role::Checkbox:
        case Role::Radio:
        case Role::Switch:
        case Role::List_Item:
        case Role::Row:
        case Role::Cell:
        case Role::Column_Header:
        case Role::Tree_Item:
        case Role::Tab:
        case Role::Menu_Item:
        case Role::Combo_Box:  // opens its list
            return true;
        default:
            return false;
    }
}

// A table's rows are no items: readers move through their cells.
bool item_role(Role r) {
    switch (r) {
        case Role::List_Item:
        case Role::Cell:
        case Role::Tree_Item:
        case Role::Tab:
        case Role::Menu_Item:
            return true;
        default:
            return false;
    }
}

// Containers listed here offer the selection interface, and `a11y_flags` marks the items found
// inside them as selectable. The two must stay together, or a reader would see selectable items in
// a container without a selection.
bool has_selection_role(Role r) {
    switch (r) {
        case Role::Combo_Box:
        case Role::List:
        case Role::Table:
        case Role::Tree:
        case Role::Tab_List:
        case Role::Menu:
            return true;
        default:
            return false;
    }
}

Text_Area_State* area_of(Tree& t, Node n) {
    return area_state(t, n);
}

// The shown node's rectangle cut by every clipping ancestor still has an area.
bool showing(const Tree& t, const Node_Data& d) {
    // Written as a negated comparison so that a size that is not a number is refused along with
    // zero and negative ones.
    if (!(d.abs.w > 0) || !(d.abs.h > 0)) return false;
    float x0 = d.abs.x, y0 = d.abs.y, x1 = d.abs.x + d.abs.w, y1 = d.abs.y + d.abs.h;
    // Cuts the rectangle by each clipping ancestor in turn. A node from x 90 to 110 inside a clip
    // that ends at 100 keeps 10 and is showing; moved to x 100 it keeps 0 and is not. Ancestors
    // without the clip flag do not count, even if the node lies outside them.
    for (Node p = d.parent; const Node_Data* pd = slot_of(t, p); p = pd->parent) {
        if (!pd->has(Node_Flag::Clips)) continue;
        x0 = std::max(x0, pd->abs.x);
        y0 = std::max(y0, pd->abs.y);
        x1 = std::min(x1, pd->abs.x + pd->abs.w);
        y1 = std::min(y1, pd->abs.y + pd->abs.h);
    }
    return x1 - x0 > 0 && y1 - y0 > 0;
}

// Converting a float that does not fit an integer is undefined in C++, so the value is first held
// within two thousand million either way, and infinities and non-numbers become 0. The fraction is
// dropped: 12.7 gives 12.
std::int32_t whole(float v) {
    return std::isfinite(v) ? std::int32_t(std::clamp(v, -2e9f, 2e9f)) : 0;
}

// Grapheme clusters of `text` before byte `off`.
std::int64_t clusters_before(std::string_view text, std::int64_t off) {
    // Steps back one cluster at a time from the offset, held to the text's end, and counts the
    // steps. An offset of zero or less gives 0.
    std::int64_t n = 0;
    for (off = std::min<std::int64_t>(off, std::int64_t(text.size())); off > 0; ++n) off = grapheme_prev(text, off);
    return n;
}

// A caret offset of a single-line field's text as an offset of what it shows.
std::int64_t shown_offset(const Text_Input_State& s, std::int64_t off) {
    // A password shows three bytes for each cluster of its value: with "añb" and the caret after
    // the "ñ" (byte 3), two clusters lie before it and the shown offset is 6. Other fields keep
    // the offset as it is.
    std::string_view text = s.value ? text_view(*s.value) : std::string_view();
    std::int64_t out = s.password ? 3 * clusters_before(text, off) : off;
    // The text in `pre` is shown inside the value at `pre_at`, which is compared with the shown
    // offset and not the stored one. With 4 bytes inserted at 5, offset 7 becomes 11, while 5
    // itself stays before the insertion.
    if (!s.pre.empty() && s.pre_at < out) out += std::int64_t(s.pre.size());
    return out;
}

// Keeps −1, which stands for no caret, and holds larger values to 2^30 so that they fit an int.
int clamp_int(std::int64_t v) {
    return int(std::clamp<std::int64_t>(v, -1, std::int64_t(1) << 30));
}

// The character of a drawn text that holds byte `off`: the last that starts at or before it.
std::size_t read_char_index(const Read_Text& rt, std::int64_t off) {
    // The starts in `at` must be in rising order for the binary search. With starts 0, 1 and 3,
    // offset 2 gives index 1. An offset before the first start, or a list without entries, gives
    // 0, so check for an empty list before using the index.
    auto it = std::upper_bound(rt.at.begin(), rt.at.end(), off);
    return it == rt.at.begin() ? 0 : std::size_t(it - rt.at.begin() - 1);
}

// A byte offset of a drawn text moved to the start of its character; the text's end stays.
std::int64_t read_char_start(const Read_Text& rt, std::int64_t off) {
    // With starts 0, 1 and 3 in a text of 4 bytes, offset 2 goes back to 1, and 9 is first held to
    // 4, the end, and stays there. The last clamp guards against a declared start that lies past
    // the text.
    off = std::clamp<std::int64_t>(off, 0, std::int64_t(rt.text.size()));
    if (off == std::int64_t(rt.text.size()) || rt.at.empty()) return off;
    return std::clamp<std::int64_t>(rt.at[read_char_index(rt, off)], 0, std::int64_t(rt.text.size()));
}

// The box of the character at a byte of a drawn text, in window coordinates; at the end of
// the text, where the caret stands after the last character.
Rect read_char_rect(const Node_Data& d, const Read_Text& rt, std::int64_t off) {
    // The starts and the boxes are declared as separate lists and may differ in length, so no
    // index goes beyond the shorter one.
    std::size_t n = std::min(rt.at.size(), rt.boxes.size());
    if (n == 0) return {d.abs.x, d.abs.y, 0, 0};
    // Two cases take the place after the last box: an offset at the end of the text, and a
    // character that has a start but no box of its own.
    bool after = off >= std::int64_t(rt.text.size()) || (n < rt.at.size() && read_char_index(rt, off) >= n);
    const std::array<float, 4>& b = rt.boxes[after ? n - 1 : std::min(read_char_index(rt, off), n - 1)];
    // The two corners of a box may come in either order, so each edge is picked by size. The scale
    // applies to the box alone; the node's position is already in window coordinates.
    float x0 = std::min(b[0], b[2]) * rt.scale, x1 = std::max(b[0], b[2]) * rt.scale;
    float y0 = std::min(b[1], b[3]) * rt.scale, y1 = std::max(b[1], b[3]) * rt.scale;
    // A rectangle without width at the right edge of the last box, as high as that box: where a
    // caret would stand.
    if (after) return {d.abs.x + x1, d.abs.y + y0, 0, y1 - y0};
    return {d.abs.x + x0, d.abs.y + y0, x1 - x0, y1 - y0};
}

// The exposed parent of a node when it has the role; none otherwise.
Node parent_with_role(const Tree& t, Node n, Role role) {
    // Goes through `a11y_parent_of`, so plain wrappers between a cell and its row, or a row and
    // its table, do not matter.
    Node p = a11y_parent_of(t, n);
    const Node_Data* pd = node_get(t, p);
    return pd && pd->access.role == role ? p : no_node;
}

// A table as readers count it: its header row (of column headers), its rows of cells with
// their indices, the number of rows (a table view's whole count, built or not) and columns.
struct Table_Shape {
    Node header{};
    std::vector<std::pair<std::int64_t, Node>> rows;
    std::int64_t row_count = 0;
    int columns = 0;
};

// Worked out afresh at each call from the nodes that exist now, with the cells of each row
// gathered too. The cost grows with the rows built, not with the whole count of a long table.
Table_Shape table_shape(const Tree& t, Node table) {
    Table_Shape out;
    const Table_State* view = t.tables.find(table);
    std::vector<Node> kids, cells;
    a11y_kids(t, table, kids);
    for (Node r : kids) {
        const Node_Data* rd = node_get(t, r);
        if (!rd || rd->access.role != Role::Row) continue;
        // `a11y_kids` appends, so without this the cells of earlier rows would be counted into
        // this one and its first cell would be the wrong one.
        cells.clear();
        a11y_kids(t, r, cells);
        const Node_Data* first = cells.empty() ? nullptr : node_get(t, cells[0]);
        if (first && first->access.role == Role::Column_Header) {
            // The first cell tells a header row from a row of data. A second header row is neither
            // kept nor counted as data, though it can still widen the column count.
            if (out.header == no_node) out.header = r;
        } else {
            // A table view's rows carry their index in `tag`, because the first row built may be
            // row 500 of the table. Without a view the index is the row's place among the data
            // rows, from 0.
            out.rows.emplace_back(view ? std::int64_t(rd->tag) : std::int64_t(out.rows.size()), r);
        }
        out.columns = std::max(out.columns, int(cells.size()));
    }
    out.row_count = view ? view->count : std::int64_t(out.rows.size());
    // The view's own column count replaces the one measured from the cells, so it holds even when
    // no row is built.
    if (view) out.columns = int(view->cols.size());
    return out;
}

int int_of(std::int64_t v) {
    return int(std::clamp<std::int64_t>(v, 0, INT32_MAX));
}

}  // namespace

// Rows are not items to readers, so an active row is answered as its first cell. A row whose first
// child is not a cell, such as a header row, is answered itself. A handle that leads to no node is
// returned as it stands, so callers must test the result.
Node a11y_active_item(const Tree& t, const Node_Data& d) {
    Node item = d.access.active;
    const Node_Data* id = node_get(t, item);
    if (!id || id->access.role != Role::Row) return item;
    std::vector<Node> cells;
    a11y_kids(t, item, cells);
    const Node_Data* first = cells.empty() ? nullptr : node_get(t, cells[0]);
    return first && first->access.role == Role::Cell ? cells[0] : item;
}

std::string_view a11y_flag_name(A11y_Flag f) {
    std::size_t i = std::size_t(f);
    return i < std::size(flag_names) ? flag_names[i] : std::string_view();
}

// Turns bit i of the flags into the state at place i: bits 0 and 7 give active and enabled.
std::uint64_t a11y_states_of(std::uint32_t flags) {
    std::uint64_t out = 0;
    for (int i = 0; i < a11y_flag_count; ++i)
        if (flags & (std::uint32_t{1} << i)) out |= atspi::bit(flag_states[i]);
    return out;
}

A11y_Books& a11y_books() {
    return books;
}

// Whatever the books held is dropped, the window list and the bridge with it, so those have to be
// put in after this call.
void a11y_books_open(std::string_view app_name) {
    books = {};
    books.app_name = app_name;
}

void a11y_books_close() {
    books = {};
}

// A window's place in this list is its number in the ids. A window that moves to another place
// changes the ids of all its objects, and a reader holding the old ones would reach a different
// window. A place with a null `ui` can stand empty and keep the later numbers steady.
void a11y_windows(std::vector<A11y_Window> list) {
    books.windows = std::move(list);
}

// The way by which requests reach a window. It answers false when the number is out of range, the
// window takes no acts or its callback refuses, and the provider procedures pass that answer on to
// the reader. The wake follows only an act that was taken.
bool a11y_act(int window, Node n, A11y_Act kind) {
    if (window < 0 || std::size_t(window) >= books.windows.size()) return false;
    const A11y_Window& w = books.windows[std::size_t(window)];
    if (!w.act) return false;
    // The record may be replaced while `act` runs; keep what is needed after it.
    void (*wake)(void*) = w.wake;
    void* wake_data = w.wake_data;
    bool ok = w.act(w.act_data, n, kind);
    if (ok && wake) wake(wake_data);
    return ok;
}

// ---- ids ----

std::uint64_t a11y_window_id(int window) {
    // The number goes in plus one so that no window gets id 0, which names the application. An id
    // with just the top byte set is the window itself.
    if (window < 0 || window >= max_windows) return 0;
    return std::uint64_t(window + 1) << window_shift;
}

// Answers 0 when no id can be made: a window number out of range, no node, or a slot that needs
// more than 24 bits and would run into the generation. Callers have to treat 0 as none, since as
// an id it would name the application.
std::uint64_t a11y_node_id(int window, Node n) {
    std::uint64_t w = a11y_window_id(window);
    if (!w || node_slot(n) > slot_mask || n == no_node) return 0;
    return w | (std::uint64_t(node_gen(n)) << 24) | node_slot(n);
}

// The reverse of the two functions above. It unpacks the id without asking whether the window or
// the node still exists; callers find that out from `window_at` and the tree.
A11y_Target a11y_target(std::uint64_t id) {
    std::uint64_t top = id >> window_shift;
    if (top == 0) return {};
    A11y_Target out{.window = int(top) - 1};
    // A generation of 0 means that the id names a window, and the target is left without a node.
    // This holds only as long as no node is given generation 0.
    std::uint32_t gen = std::uint32_t((id >> 24) & 0xFFFF'FFFFu);
    if (gen != 0) out.node = make_node(std::uint32_t(id & slot_mask), gen);
    return out;
}

// ---- the model ----

bool a11y_exposed(const Tree& t, Node n) {
    // The gate for most provider procedures: the node is live and shown, is an object in its own
    // right, and has nothing hidden or inert above it. Transparent ancestors do no harm here, as
    // they merely pass their children up.
    const Node_Data* d = node_get(t, n);
    return d && shown(*d) && !transparent(t, n, *d) && ancestors_shown(t, *d);
}

// Appends to `out` and does not clear it. An unnamed group with two buttons adds the two buttons
// in the group's place, in tree order, however deep such groups are nested. Whether `n` itself is
// shown is not asked.
void a11y_kids(const Tree& t, Node n, std::vector<Node>& out) {
    const Node_Data* d = node_get(t, n);
    if (!d) return;
    for (Node c = d->first; c != no_node;) {
        const Node_Data* cd = slot_of(t, c);
        if (!cd) break;  // a broken link: nothing after it can be reached
        Node next = cd->next;
        if (shown(*cd)) {
            if (transparent(t, c, *cd))
                a11y_kids(t, c, out);
            else
                out.push_back(c);
        }
        c = next;
    }
}

// The main content comes first and the overlay's objects after it. `a11y_index` and `atspi_child`
// both count in this order, so a change here moves the indices of all that lies in the overlay.
void a11y_window_kids(const Tree& t, std::vector<Node>& out) {
    a11y_kids(t, t.root, out);
    a11y_kids(t, t.overlay, out);
}

// The counterpart of `a11y_kids`: climbs until it meets a node that is shown and not transparent.
// No node means that the object stands directly in its window, and callers then use the window's
// id.
Node a11y_parent_of(const Tree& t, Node n) {
    const Node_Data* d = node_get(t, n);
    while (d) {
        Node p = d->parent;
        const Node_Data* pd = node_get(t, p);
        if (!pd) return no_node;
        if (shown(*pd) && !transparent(t, p, *pd)) return p;
        d = pd;
    }
    return no_node;
}

// Gathers the siblings with the same walk as `atspi_child`, so that asking the parent for the
// child at this index leads back here. A node that is not among them gives −1. The cost grows with
// the number of siblings.
int a11y_index(const Tree& t, Node n) {
    std::vector<Node> siblings;
    Node p = a11y_parent_of(t, n);
    if (p == no_node)
        a11y_window_kids(t, siblings);
    else
        a11y_kids(t, p, siblings);
    auto it = std::ranges::find(siblings, n);
    return it == siblings.end() ? -1 : int(it - siblings.begin());
}

// The node's active item when it is exposed and lies inside the node; none otherwise.
Node active_inside(const Tree& t, Node n, const Node_Data& d) {
    // Compares the parent at each step up from the item, so an item at any depth below the node
    // counts, while one in another branch (a search box's result list) does not.
    Node item = a11y_active_item(t, d);
    if (item == no_node || item == n || !a11y_exposed(t, item)) return no_node;
    for (const Node_Data* up = node_get(t, item); up; up = node_get(t, up->parent))
        if (up->parent == n) return item;
    return no_node;
}

// Answers the menu when the focus rests inside it on a row that is neither drawn as focused nor
// selected. A reader would otherwise read out a row that nobody sees picked. `a11y_focus_of` and
// `a11y_flags` both ask this, so the focus signal and the focused state name the same object. A
// menu that holds the focus itself takes the ordinary path.
Node unlit_menu_of(const Tree& t) {
    const Node_Data* f = node_get(t, t.focus);
    if (t.focus_visible || !f || has_state(*f, A11y_State::Selected)) return no_node;
    const Node top = overlay_of(t, t.focus);
    const Node_Data* d = node_get(t, top);
    return top != t.focus && d && d->access.role == Role::Menu && a11y_exposed(t, top) ? top : no_node;
}

// Tries three answers in order: the menu around an unlit row, the active item inside the focused
// widget, then the widget. The last may be a handle without a node or one that is no object, so
// the caller has to test it with `a11y_exposed`.
Node a11y_focus_of(const Tree& t) {
    if (const Node menu = unlit_menu_of(t); menu != no_node) return menu;
    const Node_Data* d = node_get(t, t.focus);
    if (!d) return t.focus;
    Node item = active_inside(t, t.focus, *d);
    return item != no_node ? item : t.focus;
}

// Gathers what a node is from its accessibility record, its node flags, its role and the objects
// around it. Whether the window is active plays no part; `atspi_node` takes the focused flag away
// for an inactive one.
std::uint32_t a11y_flags(Ui& ui, Node n, const Node_Data& d) {
    Tree& t = ui.tree;
    using F = A11y_Flag;
    // Set without a test, as callers are expected to ask about nodes that are shown. Showing is
    // the narrower claim: part of the node is left after clipping.
    std::uint32_t f = flag_bit(F::Visible);
    if (showing(t, d)) f |= flag_bit(F::Showing);
    // Disabled in its record or by its node's flag: either way a reader cannot use it.
    if (!has_state(d, A11y_State::Disabled) && !d.has(Node_Flag::Disabled))
        f |= flag_bit(F::Enabled) | flag_bit(F::Sensitive);
    if (has_state(d, A11y_State::Focusable) || d.has(Node_Flag::Focusable)) f |= flag_bit(F::Focusable);
    // The focused widget's active item shares its focus when it lies inside the widget (a
    // list's row); an item it only points at (a search box's highlighted result) is selected.
    // A menu's row the focus rests on unlit leaves the focus to the menu.
    const Node unlit = unlit_menu_of(t);
    bool focused = unlit == no_node && has_state(d, A11y_State::Focused);
    if (unlit == n) f |= flag_bit(F::Focused);
    if (unlit == no_node && !focused && t.focus != n && n != no_node)
        if (const Node_Data* fd = node_get(t, t.focus); fd && a11y_active_item(t, *fd) == n) {
            bool inside = false;
            // Climbs from this node to see whether the focused widget is above it. For a row of a
            // focused list it is, and the row is focused; for a result that a search box points at
            // it is not, and the row is selected.
            for (Node up = d.parent; !inside && up != no_node;) {
                inside = up == t.focus;
                const Node_Data* ud = slot_of(t, up);
                up = ud ? ud->parent : no_node;
            }
            f |= inside ? flag_bit(F::Focused) : flag_bit(F::Selected);
        }
    // A node whose active item inside it takes the focus is that item's parent, not a second focus.
    if (focused && active_inside(t, n, d) == no_node) f |= flag_bit(F::Focused);
    struct Pair {
        A11y_State from;
        std::uint32_t to;
    };
    // One state may raise two flags: an expanded or a collapsed node is also said to be
    // expandable, as a reader needs to know that it opens at all. Several states can hold at once,
    // so the flags add up.
    static constexpr Pair pairs[] = {
        {A11y_State::Checked, flag_bit(F::Checked)},
        {A11y_State::Mixed, flag_bit(F::Indeterminate)},
        {A11y_State::Selected, flag_bit(F::Selected)},
        {A11y_State::Expanded, flag_bit(F::Expandable) | flag_bit(F::Expanded)},
        {A11y_State::Collapsed, flag_bit(F::Expandable) | flag_bit(F::Collapsed)},
        {A11y_State::Required, flag_bit(F::Required)},
        {A11y_State::Invalid, flag_bit(F::Invalid_Entry)},
        {A11y_State::Busy, flag_bit(F::Busy)},
        {A11y_State::Readonly, flag_bit(F::Read_Only)},
        {A11y_State::Pressed, flag_bit(F::Pressed)},
        {A11y_State::Modal, flag_bit(F::Modal)},
        {A11y_State::Default, flag_bit(F::Is_Default)},
        {A11y_State::Has_Popup, flag_bit(F::Has_Popup)},
    };
    for (const Pair& p : pairs)
        if (has_state(d, p.from)) f |= p.to;
    Role r = d.access.role;
    if (r == Role::Toggle_Button || r == Role::Checkbox || r == Role::Radio || r == Role::Switch)
        f |= flag_bit(F::Checkable);
    if (r == Role::Menu_Item && (d.has(Node_Flag::Check_Item) || d.has(Node_Flag::Radio_Item)))
        f |= flag_bit(F::Checkable);
    // An item of a selection container (a list's, a table's row or its cells) can be selected;
    // where the container takes the keyboard, the focus follows its items.
    if (item_role(r)) {
        Node up = n;
        // Two steps are enough for a cell, whose table lies above its row; a list's item finds its
        // list in the first. Unnamed wrappers take up no step, because `a11y_parent_of` passes
        // over them.
        for (int step = 0; step < 2; ++step) {
            up = a11y_parent_of(t, up);
            const Node_Data* ud = node_get(t, up);
            if (!ud) break;
            if (!has_selection_role(ud->access.role)) continue;
            f |= flag_bit(F::Selectable);
            if (ud->has(Node_Flag::Focusable)) f |= flag_bit(F::Focusable);
            break;
        }
    }
    // The cells of a selected row are selected.
    if (r == Role::Cell)
        if (const Node_Data* row = node_get(t, parent_with_role(t, n, Role::Row));
            row && has_state(*row, A11y_State::Selected))
            f |= flag_bit(F::Selected);
    // Whatever a widget calls it, a checkable control that is on is checked.
    if ((f & flag_bit(F::Checkable)) && (f & flag_bit(F::Pressed)))
        f = (f & ~flag_bit(F::Pressed)) | flag_bit(F::Checked);
    // Read-only text can still be selected but is not editable. The presence of a text area's
    // state, not the role, tells a field of several lines from one of a single line.
    if (is_text_entry(r)) {
        f |= flag_bit(F::Selectable_Text);
        if (!has_state(d, A11y_State::Readonly)) f |= flag_bit(F::Editable);
        f |= area_of(t, n) ? flag_bit(F::Multi_Line) : flag_bit(F::Single_Line);
    }
    return f;
}

// Some nodes share a `Role` but not a number: fields of several lines, password fields, and
// checkable or radio menu items. These are settled first; the rest are looked up in the table, and
// a role beyond it gives 0.
std::uint32_t a11y_role_number(Ui& ui, Node n, const Node_Data& d) {
    Role r = d.access.role;
    if (is_text_entry(r)) {
        if (area_of(ui.tree, n)) return 61;
        if (const Text_Input_State* s = ui.tree.inputs.find(n); s && s->password) return 40;
    }
    if (r == Role::Menu_Item) {
        if (d.has(Node_Flag::Radio_Item)) return 45;
        if (d.has(Node_Flag::Check_Item)) return 8;
    }
    std::size_t i = std::size_t(r);
    return i < std::size(role_numbers) ? role_numbers[i] : 0;
}

// Tells whether the text interface is offered, which is not the same as having text now: a combo
// box offers it by its role, while `a11y_obj_text` may still answer false for one that is empty. A
// plain text node needs a value text or a declared drawn text.
bool a11y_has_text(Ui& ui, Node n, const Node_Data& d) {
    Role r = d.access.role;
    if (is_text_entry(r) || r == Role::Combo_Box || r == Role::Terminal) return true;
    if (r == Role::Text && !d.access.value_text.empty()) return true;
    return area_of(ui.tree, n) != nullptr || ui.tree.terminals.find(n) != nullptr || ui.tree.read_texts.contains(n);
}

// An object offers a value or a text, not both; where it has text, the value is left out.
bool a11y_has_value(Ui& ui, Node n, const Node_Data& d) {
    return d.access.has_value && !a11y_has_text(ui, n, d);
}

// Finds the text and the caret in the store that belongs to the widget, trying a field, a drawn
// text, a terminal and a document in that order. All offsets are bytes of the text returned. Text
// that lies in none of these comes without a caret.
bool a11y_obj_text(std::uint64_t id, atspi::Text_Info& out) {
    out = {};
    A11y_Target at = a11y_target(id);
    Ui* ui = ui_of(at);
    if (!ui || at.node == no_node) return false;
    Tree& t = ui->tree;
    const Node_Data* d = node_get(t, at.node);
    if (!d || !shown(*d) || transparent(t, at.node, *d)) return false;
    // The record's value text stands for fields and terminals, where just the caret is added
    // below. A drawn text and a document replace it with their own.
    out.text.assign(d->access.value_text);
    if (const Text_Input_State* s = t.inputs.find(at.node)) {
        // The caret is kept as an offset in the stored value, but the text told is the one shown,
        // so it is translated first. Without that, a password's caret would fall inside one of its
        // marks.
        out.caret = clamp_int(shown_offset(*s, s->caret));
        // The anchor may lie before or after the caret, so the ends are put in order. Equal ends
        // mean that nothing is selected.
        out.sel_start = clamp_int(shown_offset(*s, std::min(s->caret, s->anchor)));
        out.sel_end = clamp_int(shown_offset(*s, std::max(s->caret, s->anchor)));
        return true;
    }
    if (const Read_Text* rt = t.read_texts.find(at.node)) {
        out.text = rt->text;
        out.caret = clamp_int(rt->caret);
        out.sel_start = clamp_int(std::min(rt->caret, rt->anchor));
        out.sel_end = clamp_int(std::max(rt->caret, rt->anchor));
        return true;
    }
    if (const Term_State* term = t.terminals.find(at.node)) {
        out.caret = out.sel_start = out.sel_end = clamp_int(term->caret);
        return true;
    }
    if (const Text_Area_State* a = area_of(t, at.node); a && a->doc) {
        out.text = document_text(*a->doc);  // made when a reader asks, not at every edit
        out.caret = clamp_int(document_flat_off(*a->doc, a->caret.block, a->caret.off));
        Pos lo = std::min(a->caret, a->anchor), hi = std::max(a->caret, a->anchor);
        out.sel_start = clamp_int(document_flat_off(*a->doc, lo.block, lo.off));
        out.sel_end = clamp_int(document_flat_off(*a->doc, hi.block, hi.off));
        return true;
    }
    // No caret is told as −1. An empty text counts as none here, unlike an empty field above,
    // which still answers true because a caret stands in it.
    out.caret = -1;
    return !out.text.empty();
}

namespace {

// The look of a stretch of text, as readers are told it.
struct Text_Look_At {
    std::string family;
    float size = 0;  // logical pixels
    int weight = 400;
    bool italic = false, underline = false, strike = false;
    Color fg{}, bg{};
};

// Lays a partly clear colour over one taken to be opaque: white at alpha 0.25 over black gives
// 0.25 in each channel. The result is opaque, so it can serve as the next `under`.
Color colour_over(Color top, Color under) {
    const float a = std::clamp(top[3], 0.0f, 1.0f);
    return {top[0] * a + under[0] * (1 - a), top[1] * a + under[1] * (1 - a), top[2] * a + under[2] * (1 - a), 1};
}

// sRGB at 16 bits a channel, as GTK gives a colour; each channel rounded to 8 bits first, so
// that no colour reads as one of 8 bits (every channel under 256) but black.
std::string rgb_attr(Color c) {
    unsigned v[3];
    // A step of 8 bits times 257 fills 16 bits exactly: 255 gives 65535 and 128 gives 32896.
    for (int i = 0; i < 3; ++i)
        v[i] = unsigned(std::lround(std::clamp(srgb_encode(c[std::size_t(i)]), 0.0f, 1.0f) * 255)) * 257;
    return std::format("{},{},{}", v[0], v[1], v[2]);
}

// What shows behind a node: the fills of it and its ancestors down to the first opaque one,
// over the theme's background.
Color seen_background(const Tree& t, Node n) {
    // Fills are collected from the node outwards and then laid over each other in the opposite
    // order, so the node's own ends on top. Half-clear red on an opaque white panel gives two
    // layers: white first, then the red over it. Past 32 fills the outer ones are left out.
    Color layers[32];
    std::size_t count = 0;
    for (const Node_Data* d = node_get(t, n); d && count < std::size(layers); d = node_get(t, d->parent)) {
        if (d->style.bg[3] <= 0) continue;
        layers[count++] = d->style.bg;
        if (d->style.bg[3] >= 0.999f) break;
    }
    // Forced opaque, as the blending below relies on having a solid colour at the bottom.
    Color out = t.theme.color.bg;
    out[3] = 1;
    while (count > 0) out = colour_over(layers[--count], out);
    return out;
}

// The family text of this id is drawn in: the loaded family's name, else the built-in face's.
std::string family_attr(const Tree& t, Family_Id family, bool mono) {
    if (const Text_Engine* e = t.text) {
        // An id in the role range stands for whatever family the engine has set for that text
        // role. The result may itself be 0, the default, so this has to come before the next step.
        if (family >= role_family_base && family < role_family_base + text_role_count)
            family = e->role_family[family - role_family_base];
        if (family == 0) family = mono ? e->mono_family : e->ui_family;
        // Family ids count from 1, so id 1 is the first entry. An id out of range, or a family
        // that did not load, falls through to the built-in face.
        if (family > 0 && family <= e->families.size() && e->families[family - 1].ok)
            return std::string(e->families[family - 1].name);
    }
    return std::string(builtin_family_name(mono));
}

int weight_number(Font_Weight w) {
    return w == Font_Weight::Semibold ? 600 : w == Font_Weight::Medium ? 500 : 400;
}

// A size of 16 gives 12 points and one of 14 gives 11, from 10.5 rounded. The attributes have no
// place for alpha, so the ink is told as it looks laid over the background.
std::vector<std::pair<std::string, std::string>> text_attrs_of(const Text_Look_At& l) {
    // Points at 96 logical pixels to the inch, in whole points as GTK gives them.
    return {{"family-name", l.family},
            {"size", std::format("{}", std::lround(l.size * 0.75f))},
            {"weight", std::format("{}", l.weight)},
            {"style", l.italic ? "italic" : "normal"},
            {"underline", l.underline ? "single" : "none"},
            {"strikethrough", l.strike ? "true" : "false"},
            {"fg-color", rgb_attr(colour_over(l.fg, l.bg))},
            {"bg-color", rgb_attr(l.bg)}};
}

// The stretch of a text area's document around a byte offset of its flat text, with the same
// look: a rich run's marks and a code token's colour; a block's end (its line feed) is a
// stretch of its own in the area's look.
void area_stretch(const Tree& t, const Text_Area_State& a, std::int64_t flat, Text_Look_At& look, std::int64_t& start,
                  std::int64_t& end) {
    // The caller must have made sure of a document and filled `look`, `start` and `end` with the
    // area's defaults, since a position outside the blocks returns with all three untouched.
    const Document& doc = *a.doc;
    const Pos p = document_pos_at(doc, flat);
    if (p.block < 0 || p.block >= std::int64_t(doc.blocks.size())) return;
    const Block& b = doc.blocks[std::size_t(p.block)];
    const std::int64_t len = std::int64_t(b.text.size());
    const std::int64_t base = document_flat_off(doc, p.block, 0);
    // With blocks "ab" and "cd", byte 2 is the line feed and gives the stretch 2 to 3. Byte 5 is
    // the end of the last block, which has no line feed, and gives the empty stretch 5 to 5.
    if (p.off >= len) {
        start = base + len;
        end = start + (p.block + 1 < std::int64_t(doc.blocks.size()) ? 1 : 0);
        return;
    }
    std::int64_t lo = 0, hi = len;
    std::int64_t run_start = 0;
    // A run stores just its end and begins where the one before it ended, so the runs must be in
    // order. With ends 3 and 8, offset 5 lies in the second, from 3 to 8.
    for (const Run& r : b.runs) {
        if (p.off < r.end) {
            lo = run_start;
            hi = std::min(r.end, len);
            if (has_attr(r.attrs, Attr::Bold)) look.weight = 700;
            look.italic = has_attr(r.attrs, Attr::Italic);
            // A link is told as underlined even when the underline mark is not set.
            look.underline = has_attr(r.attrs, Attr::Underline) || has_attr(r.attrs, Attr::Link);
            look.strike = has_attr(r.attrs, Attr::Strike);
            if (has_attr(r.attrs, Attr::Code)) look.family = family_attr(t, 0, true);
            break;
        }
        run_start = r.end;
    }
    const Code_State& code = a.code;
    // What a line's tokens are can depend on the lines before it, so it is coloured only where the
    // state at its start is known. Otherwise the stretch keeps the look and the bounds of its run.
    if (code.on && code.states_valid && p.block < code.states_known && std::size_t(p.block) < code.states.size()) {
        std::vector<Token> tokens;
        tokenize_line(code.lang, b.text, code.states[std::size_t(p.block)], tokens);
        // Narrows the run's bounds to the token around the offset. Tokens that end before it raise
        // the lower bound, and the first that starts after it lowers the upper one, so a gap
        // between two tokens becomes a stretch in the area's ink.
        for (const Token& k : tokens) {
            if (k.end <= p.off) {
                lo = std::max(lo, k.end);
            } else if (k.start > p.off) {
                hi = std::min(hi, k.start);
                break;
            } else {
                lo = std::max(lo, k.start);
                hi = std::min(hi, k.end);
                if (k.kind != Token_Kind::Plain) look.fg = token_color(t.theme, k.kind);
            }
        }
    }
    start = base + lo;
    // The stretch covers at least one byte, so a reader that goes on from its end moves forward.
    end = base + std::max(hi, lo + 1);
}

}  // namespace

// Tells the look of the whole object and that of the stretch around the offset. The offset matters
// in a text area with a document; elsewhere the two looks are the same and the stretch is the
// entire text.
bool a11y_obj_text_attrs(std::uint64_t id, int byte_offset, atspi::Text_Attrs& out) {
    out = {};
    A11y_Target at = a11y_target(id);
    Ui* ui = ui_of(at);
    if (!ui || at.node == no_node) return false;
    Tree& t = ui->tree;
    const Node_Data* d = node_get(t, at.node);
    if (!d || !shown(*d) || transparent(t, at.node, *d)) return false;
    atspi::Text_Info text;
    if (!a11y_obj_text(id, text)) return false;
    Text_Look_At look{.fg = t.theme.color.on_surface, .bg = seen_background(t, at.node)};
    std::int64_t start = 0, end = std::int64_t(text.text.size());
    const Text_Area_State* area = area_of(t, at.node);
    if (const Text_Input_State* s = t.inputs.find(at.node)) {
        look.family = family_attr(t, s->family, false);
        look.size = s->size;
        look.weight = weight_number(s->weight);
        look.fg = d->style.fg;
    } else if (area && area->doc) {
        look.family = family_attr(t, area->family, area->mono);
        look.size = area->size;
        // An ink without alpha means that none was set, and the theme's colour stays.
        if (area->ink[3] > 0) look.fg = area->ink;
    } else {
        // A text of its own, or the first text inside the node.
        const Node_Data* shown_text = nullptr;
        // Goes down through first children alone, so a label that comes second in its box is not
        // found, and the answer is then false.
        for (const Node_Data* k = d; k && !shown_text; k = node_get(t, k->first))
            if (std::holds_alternative<Text_Kind>(k->kind)) shown_text = k;
        if (!shown_text) return false;
        const Text_Kind& tk = std::get<Text_Kind>(shown_text->kind);
        look.family = family_attr(t, tk.family, tk.mono);
        look.size = tk.size;
        look.weight = weight_number(tk.weight);
        look.italic = tk.italic;
        look.fg = shown_text->style.fg;
    }
    if (!(look.size > 0)) look.size = t.theme.type.body.size;
    // Taken before `area_stretch` changes `look`: the defaults must describe the area itself, and
    // the run below just the stretch.
    out.defaults = text_attrs_of(look);
    if (area && area->doc) area_stretch(t, *area, byte_offset, look, start, end);
    out.run = text_attrs_of(look);
    out.start = int(std::clamp<std::int64_t>(start, 0, INT32_MAX));
    out.end = int(std::clamp<std::int64_t>(end, start, INT32_MAX));
    return true;
}

// Whether a request may reach this node now. While a modal is open, nodes outside the overlay are
// refused, as a user could not reach them either. Being anywhere under the overlay is enough.
bool a11y_actable(Ui& ui, Node n) {
    Tree& t = ui.tree;
    if (!a11y_exposed(t, n)) return false;
    Node modal = ui.input ? ui.input->modal : no_node;
    if (!node_live(t, modal)) return true;
    for (const Node_Data* d = node_get(t, n); d; d = node_get(t, d->parent))
        if (d->parent == t.overlay) return true;
    return false;
}

// Blocks are joined by one line feed each. With "ab" and "cde", block 1 and offset 2 give 3 + 2 =
// 5. A block outside the document, negative ones included, gives the end of the text, here 6. The
// sum runs over the earlier blocks, so the cost grows with the document.
std::int64_t document_flat_off(const Document& doc, std::int64_t block, std::int64_t off) {
    std::int64_t sum = 0;
    std::int64_t count = std::int64_t(doc.blocks.size());
    if (block < 0 || block >= count) {
        for (const Block& b : doc.blocks) sum += std::int64_t(b.text.size()) + 1;
        return sum > 0 ? sum - 1 : 0;
    }
    for (std::int64_t i = 0; i < block; ++i) sum += std::int64_t(doc.blocks[std::size_t(i)].text.size()) + 1;
    return sum + std::clamp<std::int64_t>(off, 0, std::int64_t(doc.blocks[std::size_t(block)].text.size()));
}

Pos document_pos_at(const Document& doc, std::int64_t flat) {
    if (doc.blocks.empty()) return {};
    std::int64_t rest = std::max<std::int64_t>(flat, 0);
    for (std::size_t i = 0; i < doc.blocks.size(); ++i) {
        std::int64_t len = std::int64_t(doc.blocks[i].text.size());
        // The offset of a line feed belongs to the end of its block: with "ab" and "cde", 2 is the
        // end of block 0 and 3 the start of block 1. An offset past the text ends up at the end of
        // the last block.
        if (rest <= len) return {std::int64_t(i), rest};
        rest -= len + 1;
    }
    return {std::int64_t(doc.blocks.size()) - 1, std::int64_t(doc.blocks.back().text.size())};
}

// Writes a shortcut as AT-SPI expects it, in three fields parted by semicolons; the first two stay
// empty and the last holds the shortcut. Ctrl, Shift and Enter together give
// ";;<Shift><Control>Return", with the modifiers in the order of the table below, however the
// shortcut was written.
std::string a11y_key_binding(std::string_view shortcut) {
    // A menu may draw the minus key as the minus sign (U+2212).
    std::string drawn(shortcut);
    // The minus sign takes three bytes in UTF-8, hence the 3. The hyphen put in its place cannot
    // match again, so the loop ends.
    for (std::size_t at; (at = drawn.find("\u2212")) != std::string::npos;) drawn.replace(at, 3, "-");
    Key_Combo c = shortcut_parse(drawn);
    if (!c.ok || shortcut.find_first_not_of(' ') == std::string_view::npos) return {};
    struct Named {
        Key key;
        std::string_view name;
    };
    static constexpr Named keysyms[] = {
        {Key::Enter, "Return"},         {Key::Backspace, "BackSpace"},     {Key::Space, "space"},
        {Key::Minus, "minus"},          {Key::Equal, "equal"},             {Key::Bracket_L, "bracketleft"},
        {Key::Bracket_R, "bracketright"}, {Key::Backslash, "backslash"},   {Key::Semicolon, "semicolon"},
        {Key::Apostrophe, "apostrophe"}, {Key::Grave, "grave"},            {Key::Comma, "comma"},
        {Key::Period, "period"},        {Key::Slash, "slash"},
    };
    std::string out = ";;";
    static constexpr std::pair<Mod, std::string_view> mods[] = {
        {Mod::Shift, "<Shift>"}, {Mod::Ctrl, "<Control>"}, {Mod::Alt, "<Alt>"}, {Mod::Super, "<Super>"}};
    for (const auto& [m, name] : mods)
        if (c.mods.has(m)) out += name;
    // A key that has a character is written as that character; the table of names and `key_name`
    // are for the others.
    if (char32_t ch = key_char(c.key); ch != 0) {
        out += char(ch);
        return out;
    }
    for (const Named& k : keysyms)
        if (k.key == c.key) return out += k.name;
    return out += key_name(c.key);
}

// A widget calls this to declare the text it draws, so that a reader can go through it. The lists
// and the text are taken into the tree's own record, made at the first call, so the caller's need
// not outlive it.
void read_text(Tree& t, Node n, const Read_Text_Decl& d) {
    if (!node_live(t, n)) return;
    Read_Text& rt = t.read_texts[n];
    // The starts, boxes and scale are compared along with the text, as the same words may have
    // been laid out anew. When nothing differs the copying is spared.
    bool same = rt.text == d.text && rt.scale == d.scale && std::ranges::equal(rt.at, d.at) &&
                std::ranges::equal(rt.boxes, d.boxes);
    if (!same) {
        rt.text.assign(d.text);
        rt.at.assign(d.at.begin(), d.at.end());
        rt.boxes.assign(d.boxes.begin(), d.boxes.end());
        rt.scale = d.scale;
    }
    // A caret of zero or more replaces the one kept; without an anchor both fall on the same place
    // and nothing is selected.
    if (d.caret >= 0) {
        rt.caret = read_char_start(rt, d.caret);
        rt.anchor = read_char_start(rt, d.anchor >= 0 ? d.anchor : d.caret);
    } else {
        // No caret declared: the one a reader has set stays. It is fitted to the text as it now
        // is, so a caret at 9 in a text cut to 4 bytes moves to 4. This has to follow the copying
        // above.
        rt.caret = read_char_start(rt, rt.caret);
        rt.anchor = read_char_start(rt, rt.anchor);
    }
}

// ---- provider procedures ----

bool atspi_node(void*, std::uint64_t id, atspi::Node_Info& out) {
    // Describes one object: id 0 is the application, an id without a node is a window, and the
    // rest are nodes. Everything is read from the tree at the moment of asking.
    out = {};
    using S = atspi::State;
    if (id == 0) {
        out = {.id = 0,
               .index = -1,
               .child_count = int(std::min<std::size_t>(books.windows.size(), max_windows)),
               .role = 75,
               .name = books.app_name,
               .states = atspi::bit(S::Enabled) | atspi::bit(S::Sensitive)};
        return true;
    }
    A11y_Target at = a11y_target(id);
    const A11y_Window* w = window_at(at.window);
    // An object gone is defunct, and tells where it stood, as a reader last heard.
    const auto gone = [&] {
        std::optional<std::uint64_t> parent = a11y_gone_parent(id);
        if (!parent) return false;
        out = {.id = id, .parent = *parent, .states = atspi::bit(S::Defunct)};
        return true;
    };
    if (!w) return gone();
    Tree& t = w->ui->tree;
    // A window takes its children from both the root and the overlay, and its number in the books
    // as its index.
    if (at.node == no_node) {
        std::vector<Node> kids;
        a11y_window_kids(t, kids);
        out.id = id;
        out.index = at.window;
        out.child_count = int(kids.size());
        out.role = 23;
        out.name = w->title;
        out.states = atspi::bit(S::Enabled) | atspi::bit(S::Resizable) | atspi::bit(S::Sensitive) |
                     atspi::bit(S::Showing) | atspi::bit(S::Visible);
        if (w->active) out.states |= atspi::bit(S::Active);
        out.extents[2] = whole(t.viewport.x);
        out.extents[3] = whole(t.viewport.y);
        out.origin[0] = w->origin[0];
        out.origin[1] = w->origin[1];
        out.has_origin = w->has_origin;
        using F = A11y_Flag;
        // The same states as above in the form the books compare. A state added to one list
        // belongs in the other as well, or the record would not match what the reader was told.
        std::uint32_t flags = flag_bit(F::Enabled) | flag_bit(F::Resizable) | flag_bit(F::Sensitive) |
                              flag_bit(F::Showing) | flag_bit(F::Visible) | (w->active ? flag_bit(F::Active) : 0);
        // Notes what has just been told, so that a later check has something to compare the title
        // and flags with.
        a11y_seen_record(id, *w->ui, no_node, {.name = w->title, .flags = flags});
        return true;
    }
    if (!a11y_exposed(t, at.node)) return gone();
    Ui& ui = *w->ui;
    const Node_Data& d = *node_get(t, at.node);
    Node p = a11y_parent_of(t, at.node);
    std::vector<Node> kids;
    a11y_kids(t, at.node, kids);
    out.id = id;
    out.parent = p == no_node ? a11y_window_id(at.window) : a11y_node_id(at.window, p);
    out.index = a11y_index(t, at.node);
    out.child_count = int(kids.size());
    out.role = a11y_role_number(ui, at.node, d);
    out.name = d.access.name;
    out.description = d.access.describe;
    std::uint32_t flags = a11y_flags(ui, at.node, d);
    // Only the window that holds the desktop's keyboard has a focused object.
    if (!w->active) flags &= ~flag_bit(A11y_Flag::Focused);
    // The states and the record further down are both made from `flags`, so the focused bit had to
    // be taken out before either.
    out.states = a11y_states_of(flags);
    out.extents[0] = whole(d.abs.x);
    out.extents[1] = whole(d.abs.y);
    out.extents[2] = whole(d.abs.w);
    out.extents[3] = whole(d.abs.h);
    out.origin[0] = w->origin[0];
    out.origin[1] = w->origin[1];
    out.has_origin = w->has_origin;
    out.has_text = a11y_has_text(ui, at.node, d);
    // Whether it is enabled or not, a control keeps its action: a reader reads an object's
    // interfaces once and keeps them, so one that appeared on enabling would never be heard.
    // A disabled control refuses the action (`atspi_do_action`) and says it is not enabled.
    out.has_action = has_action_role(d.access.role);
    if (const std::string* keys = t.key_bindings.find(at.node)) out.key_binding = a11y_key_binding(*keys);
    out.has_selection = has_selection_role(d.access.role);
    // A table of rows (a grid of controls without rows is none).
    if (d.access.role == Role::Table)
        if (const Table_Shape shape = table_shape(t, at.node);
            t.tables.contains(at.node) || shape.header != no_node || !shape.rows.empty()) {
            out.has_table = true;
            out.table_rows = int_of(shape.row_count);
            out.table_columns = shape.columns;
        }
    if (d.access.role == Role::Cell)
        if (const Node row = parent_with_role(t, at.node, Role::Row); row != no_node)
            if (const Node table = parent_with_role(t, row, Role::Table); table != no_node) {
                const Table_Shape shape = table_shape(t, table);
                // The header row is not among the data rows, so a cell standing in one is given no
                // place in the table. The column is the cell's index within its row.
                auto in = std::ranges::find(shape.rows, row, &std::pair<std::int64_t, Node>::second);
                if (in != shape.rows.end()) {
                    out.has_table_cell = true;
                    out.cell_table = a11y_node_id(at.window, table);
                    out.cell_row = int_of(in->first);
                    out.cell_column = out.index;
                }
            }
    if (a11y_has_value(ui, at.node, d)) {
        out.has_value = true;
        out.value = d.access.value;
        out.value_min = d.access.value_min;
        out.value_max = d.access.value_max;
        double step = 0;
        // Looks for the step in turn at a slider on this node, at a spin box whose inner field is
        // this node, and at the range. The spins are stored by their outer node, so they have to
        // be searched one by one.
        if (Sliders* sl = family_find<Sliders>(t, Family::Sliders))
            if (const Slider_State* s = sl->states.find(at.node); s && s->step > 0) step = s->step;
        if (!(step > 0))
            if (Spins* sp = family_find<Spins>(t, Family::Spins))
                for (auto& [outer, s] : sp->states)
                    if (s.field == at.node && s.step > 0) step = s.step;
        // With no step of its own, the control gets a hundredth of its range: 0 to 50 gives 0.5. A
        // range without extent leaves the step at 0.
        if (!(step > 0) && out.value_max - out.value_min > 0) step = (out.value_max - out.value_min) / 100;
        out.value_step = step > 0 ? step : 0;
        out.value_text = d.access.value_text;
    }
    // Done last, so that the record holds exactly what goes to the reader, the parent with it.
    a11y_seen_record(id, ui, at.node,
                     {.name = out.name,
                      .describe = out.description,
                      .flags = flags,
                      .value = d.access.value,
                      .has_value = out.has_value,
                      .parent = out.parent});
    return true;
}

// Counts children by the same walks as the child count and `a11y_index`, so the three agree as
// long as the tree does not change between the questions. An index past the end answers false with
// `out` at 0.
bool atspi_child(void*, std::uint64_t id, int index, std::uint64_t& out) {
    out = 0;
    if (index < 0) return false;
    if (id == 0) {
        if (std::size_t(index) >= books.windows.size() || index >= max_windows) return false;
        out = a11y_window_id(index);
        return true;
    }
    A11y_Target at = a11y_target(id);
    const A11y_Window* w = window_at(at.window);
    if (!w) return false;
    std::vector<Node> kids;
    if (at.node == no_node)
        a11y_window_kids(w->ui->tree, kids);
    else
        a11y_kids(w->ui->tree, at.node, kids);
    if (std::size_t(index) >= kids.size()) return false;
    out = a11y_node_id(at.window, kids[std::size_t(index)]);
    return out != 0;
}

// Clicks the node through its window. The disabled flag is looked at here, at the time of the
// request, because a disabled control still offers its action.
bool atspi_do_action(void*, std::uint64_t id) {
    A11y_Target at = a11y_target(id);
    Ui* ui = ui_of(at);
    if (!ui || at.node == no_node || !a11y_actable(*ui, at.node)) return false;
    if (node_has(ui->tree, at.node, Node_Flag::Disabled)) return false;
    return a11y_act(at.window, at.node, A11y_Act::Click);
}

// Asks for a node that is shown and takes the keyboard, but does not refuse a transparent one as
// `a11y_exposed` would.
bool atspi_grab_focus(void*, std::uint64_t id) {
    A11y_Target at = a11y_target(id);
    Ui* ui = ui_of(at);
    if (!ui || at.node == no_node) return false;
    const Node_Data* d = node_get(ui->tree, at.node);
    if (!d || !shown(*d) || !ancestors_shown(ui->tree, *d)) return false;
    if (!d->has(Node_Flag::Focusable) || d->has(Node_Flag::Disabled)) return false;
    return a11y_act(at.window, at.node, A11y_Act::Focus);
}

bool atspi_set_caret(void*, std::uint64_t id, int byte_offset) {
    A11y_Target at = a11y_target(id);
    const A11y_Window* w = window_at(at.window);
    if (!w || !w->act || at.node == no_node || !a11y_actable(*w->ui, at.node)) return false;
    Tree& t = w->ui->tree;
    if (Text_Input_State* s = t.inputs.find(at.node)) {
        std::string_view text = s->value ? text_view(*s->value) : std::string_view();
        std::int64_t len = std::int64_t(text.size());
        // The reader counts in the text as shown, so its offset is first turned back into one of
        // the stored value, the reverse of `shown_offset`, and then held to the value's length.
        std::int64_t off = std::clamp<std::int64_t>(input_src_off(*s, byte_offset), 0, len);
        // Moves an offset inside a cluster to its start: for a cluster at bytes 3 to 6, offset 4
        // looks back from 5 and lands on 3. Adding one keeps an offset that is already a start,
        // here 3, from slipping to the cluster before. The end of the text is left alone.
        if (off < len) off = grapheme_prev(text, off + 1);
        // The anchor goes along with the caret, which drops any selection. The window is told
        // afterwards, so it finds the new place already set.
        s->caret = s->anchor = off;
        return a11y_act(at.window, at.node, A11y_Act::Caret_Moved);
    }
    if (Text_Area_State* a = area_of(t, at.node); a && a->doc) {
        a->caret = a->anchor = document_pos_at(*a->doc, byte_offset);
        return a11y_act(at.window, at.node, A11y_Act::Caret_Moved);
    }
    if (Read_Text* rt = t.read_texts.find(at.node)) {
        rt->caret = rt->anchor = read_char_start(*rt, byte_offset);
        return a11y_act(at.window, at.node, A11y_Act::Caret_Moved);
    }
    return false;
}

// Answers in window coordinates. A node with none of these text stores, a drawn text without
// boxes, or a terminal without a screen gives false.
bool atspi_char_box(void*, std::uint64_t id, int byte_offset, std::int32_t (&out)[4]) {
    A11y_Target at = a11y_target(id);
    const A11y_Window* w = window_at(at.window);
    if (!w || at.node == no_node || !a11y_exposed(w->ui->tree, at.node)) return false;
    Tree& t = w->ui->tree;
    Node_Data& d = *node_get(t, at.node);
    Rect r;
    if (const Text_Input_State* s = t.inputs.find(at.node))
        r = input_char_rect(t, d, *s, byte_offset);
    else if (Text_Area_State* a = area_of(t, at.node); a && a->doc)
        r = area_char_rect(t, at.node, d, *a, document_pos_at(*a->doc, byte_offset));
    else if (const Read_Text* rt = t.read_texts.find(at.node); rt && !rt->boxes.empty())
        r = read_char_rect(d, *rt, byte_offset);
    else if (const Term_State* term = t.terminals.find(at.node); term && term->screen)
        r = term_char_rect(t, d, *term, byte_offset);
    else
        return false;
    out[0] = whole(r.x);
    out[1] = whole(r.y);
    // The width is the distance between two whole edges and not the width rounded by itself, so
    // neighbours meet without a gap: 10.6 with width 5.6 covers 10 to 16, and the next box starts
    // at 16.
    out[2] = whole(r.x + r.w) - out[0];
    out[3] = whole(r.y + r.h) - out[1];
    return true;
}

namespace {

// The right and lower edges are left out, so a point on the border of two boxes belongs to one of
// them.
bool under(const Rect& r, Vec2 p) {
    return p.x >= r.x && p.y >= r.y && p.x < r.x + r.w && p.y < r.y + r.h;
}

// Of the character that starts at a boundary a hit test chose and the one before it, the one
// whose box holds the point (a hit test answers the boundary nearest the point, which is after
// a character for a point on its right half); −1 for neither.
template <class Box_Of>
std::int64_t char_under(std::int64_t hit, std::int64_t before, std::int64_t len, Vec2 p, Box_Of box_of) {
    // With characters 10 wide, a point at 7 is nearest to boundary 1, after the first character.
    // The box before that boundary, 0 to 10, holds the point, so the answer is 0 and not 1. A
    // negative `before` means that there is none.
    if (before >= 0 && before < hit && under(box_of(before), p)) return before;
    if (hit < len && under(box_of(hit), p)) return hit;
    return -1;
}

}  // namespace

// The reverse of `atspi_char_box`: takes a point in window coordinates and finds the character
// drawn there. Empty space inside the node, such as beyond the end of a line, answers false.
bool atspi_offset_at(void*, std::uint64_t id, std::int32_t x, std::int32_t y, int& out) {
    out = -1;
    A11y_Target at = a11y_target(id);
    const A11y_Window* w = window_at(at.window);
    if (!w || at.node == no_node || !a11y_exposed(w->ui->tree, at.node)) return false;
    Tree& t = w->ui->tree;
    Node_Data& d = *node_get(t, at.node);
    const Vec2 p{float(x) + 0.5f, float(y) + 0.5f};  // the middle of the pixel asked
    if (!under(d.abs, p)) return false;
    std::int64_t off = -1;
    if (const Text_Input_State* s = t.inputs.find(at.node)) {
        const std::string_view shown = s->display;
        // The hit test answers in the stored value, while the boxes are asked for by shown offset,
        // so the result is translated before the two are compared.
        const std::int64_t hit =
            std::clamp<std::int64_t>(shown_offset(*s, input_hit_src(t, d, *s, p.x)), 0, std::int64_t(shown.size()));
        off = char_under(hit, hit > 0 ? grapheme_prev(shown, hit) : -1, std::int64_t(shown.size()), p,
                         [&](std::int64_t o) { return input_char_rect(t, d, *s, o); });
    } else if (Text_Area_State* a = area_of(t, at.node); a && a->doc) {
        const Pos hit = area_pos_at(t, at.node, d, *a, p);
        const std::int64_t flat = document_flat_off(*a->doc, hit.block, hit.off);
        std::int64_t before = -1;
        if (hit.off > 0 && hit.block >= 0 && std::size_t(hit.block) < a->doc->blocks.size())
            before = document_flat_off(*a->doc, hit.block,
                                       grapheme_prev(a->doc->blocks[std::size_t(hit.block)].text, hit.off));
        // The end of a block (its line break) is no character under the point.
        const std::int64_t block_end =
            hit.block >= 0 && std::size_t(hit.block) < a->doc->blocks.size()
                ? document_flat_off(*a->doc, hit.block,
                                    std::int64_t(a->doc->blocks[std::size_t(hit.block)].text.size()))
                : flat;
        off = char_under(flat, before, block_end, p, [&](std::int64_t o) {
            return area_char_rect(t, at.node, d, *a, document_pos_at(*a->doc, o));
        });
    } else if (const Read_Text* rt = t.read_texts.find(at.node); rt && !rt->boxes.empty()) {
        // Goes through the boxes in order and takes the first that holds the point; characters
        // without a box cannot be found.
        for (std::size_t i = 0; i < std::min(rt->at.size(), rt->boxes.size()); ++i)
            if (under(read_char_rect(d, *rt, rt->at[i]), p)) {
                off = rt->at[i];
                break;
            }
    } else if (const Term_State* term = t.terminals.find(at.node); term && term->screen) {
        off = term_offset_at(t, d, *term, p);
    }
    if (off < 0) return false;
    out = clamp_int(off);
    return true;
}

// Sets a slider or the spin box whose field this is. Any other node with a value answers false, as
// does a disabled one or a value that is not finite.
bool atspi_set_value(void*, std::uint64_t id, double value) {
    A11y_Target at = a11y_target(id);
    Ui* ui = ui_of(at);
    if (!ui || at.node == no_node || !a11y_actable(*ui, at.node)) return false;
    Tree& t = ui->tree;
    if (node_has(t, at.node, Node_Flag::Disabled) || !std::isfinite(value)) return false;
    // A value outside the range is held to it, as the widget's own keys and GTK's do.
    if (const Node_Data* d = node_get(t, at.node); d && d->access.value_max > d->access.value_min)
        value = std::clamp(value, double(d->access.value_min), double(d->access.value_max));
    // Held inside the range of a float first, since a double beyond it has no defined conversion.
    float v = float(std::clamp(value, -3.0e38, 3.0e38));
    bool taken = false;
    if (Sliders* sl = family_find<Sliders>(t, Family::Sliders); sl && sl->states.find(at.node))
        taken = slider_take(*ui, at.node, v);
    else if (Spins* sp = family_find<Spins>(t, Family::Spins))
        if (const Node* outer = sp->outer_of.find(at.node)) taken = number_commit(*ui, *outer, v);
    // The window hears of a change only when the widget took the value.
    return taken && a11y_act(at.window, at.node, A11y_Act::Changed);
}

namespace {

// The table an id names, exposed, with its window.
const Node_Data* table_target(std::uint64_t id, A11y_Target& at, Tree*& tree) {
    // Shared by the table procedures. `at` is filled in any case, but `tree` is set only once the
    // object is known to be exposed, so use it after a result that is not null.
    at = a11y_target(id);
    Ui* ui = ui_of(at);
    if (!ui || !a11y_exposed(ui->tree, at.node)) return nullptr;
    tree = &ui->tree;
    const Node_Data* d = node_get(*tree, at.node);
    return d && d->access.role == Role::Table ? d : nullptr;
}

}  // namespace

bool atspi_cell_at(void*, std::uint64_t table, int row, int column, std::uint64_t& out) {
    out = 0;
    A11y_Target at;
    Tree* t = nullptr;
    if (!table_target(table, at, t) || column < 0) return false;
    const Table_Shape shape = table_shape(*t, at.node);
    // Looks the row up by its index and not by its place among the built rows. In a table view
    // with rows 500 to 520 built, row 505 is found and row 3 answers false, though the table
    // counts it.
    auto in = std::ranges::find(shape.rows, std::int64_t{row}, &std::pair<std::int64_t, Node>::first);
    if (in == shape.rows.end()) return false;
    std::vector<Node> cells;
    a11y_kids(*t, in->second, cells);
    if (std::size_t(column) >= cells.size()) return false;
    out = a11y_node_id(at.window, cells[std::size_t(column)]);
    return out != 0;
}

bool atspi_column_header(void*, std::uint64_t table, int column, std::uint64_t& out) {
    out = 0;
    A11y_Target at;
    Tree* t = nullptr;
    if (!table_target(table, at, t) || column < 0) return false;
    std::vector<Node> headers;
    // A table without a header row passes on no node, which yields no children, so the answer is
    // false for any column.
    a11y_kids(*t, table_shape(*t, at.node).header, headers);
    if (std::size_t(column) >= headers.size()) return false;
    out = a11y_node_id(at.window, headers[std::size_t(column)]);
    return out != 0;
}

// Reports the selected rows among those built now; a selected row that a table view has not built
// is not in the list.
std::vector<int> atspi_selected_rows(void*, std::uint64_t table) {
    std::vector<int> out;
    A11y_Target at;
    Tree* t = nullptr;
    if (!table_target(table, at, t)) return out;
    for (const auto& [index, row] : table_shape(*t, at.node).rows)
        if (const Node_Data* rd = node_get(*t, row); rd && has_state(*rd, A11y_State::Selected))
            out.push_back(int_of(index));
    // The rows come in tree order, which need not be the order of their indices.
    std::ranges::sort(out);
    return out;
}

bool atspi_text(void*, std::uint64_t id, atspi::Text_Info& out) {
    if (a11y_obj_text(id, out)) return true;
    out = {};
    return false;
}

bool atspi_text_attrs(void*, std::uint64_t id, int byte_offset, atspi::Text_Attrs& out) {
    return a11y_obj_text_attrs(id, byte_offset, out);
}

// Fills in the bridge's table of procedures. They ignore the user data and work on the calling
// thread's books, so the bridge has to call them on the thread that keeps those books.
void a11y_provide(atspi::Bridge& b) {
    b.user_data = nullptr;
    b.node = atspi_node;
    b.child = atspi_child;
    b.do_action = atspi_do_action;
    b.grab_focus = atspi_grab_focus;
    b.set_caret = atspi_set_caret;
    b.text = atspi_text;
    b.text_attrs = atspi_text_attrs;
    b.char_box = atspi_char_box;
    b.offset_at = atspi_offset_at;
    b.set_value = atspi_set_value;
    b.cell_at = atspi_cell_at;
    b.column_header = atspi_column_header;
    b.selected_rows = atspi_selected_rows;
    // Reads the name when asked, so it follows the books even if they are opened after this call.
    b.app_name = [] { return books.app_name; };
    b.toolkit_name = [] { return std::string("Veska"); };
    b.toolkit_version = [] { return std::string("0.0.1-dev"); };
}

}  // namespace veska
