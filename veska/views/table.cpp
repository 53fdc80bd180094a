// The table's builders: the look, the sharing out of column widths, the header, the rows
// on the virtualised list, and the cells.
#include "veska/views/table.hpp"

#include <algorithm>
#include <cmath>
#include <format>

#include "veska/tree/containers.hpp"
#include "veska/tree/measure.hpp"
#include "veska/views/grid_sel.hpp"
#include "veska/views/tree_view.hpp"
#include "veska/widgets/overlays.hpp"

namespace veska {

namespace {

float finite_or(float v, float dflt) { return std::isfinite(v) ? v : dflt; }

Text_Look text_look(const Theme& th, Text_Role role, const Text_Override& o) {
    const Text_Style& rs = role_style(th, role);
    return {role, o.size.value_or(0), o.weight.value_or(rs.weight), o.family.value_or(rs.family)};
}

float line_height(const Theme& th, const Text_Look& l) {
    const Text_Style& rs = role_style(th, l.role);
    return (l.size > 0 ? l.size : rs.size) * rs.line_height;
}

// A height adjusted for the theme's density: the larger of h + 4 × density and the
// smaller of h and what the content needs.
float dense_height(const Theme& th, float h, float content) {
    if (th.density == 0) return std::max(h, 0.0f);
    float need = std::max(content, th.min_target);
    // A lower density shrinks a row only as far as its content allows. With h 36, content 30 and
    // min_target 24, a density of -2 gives max(28, 30) = 30, and +1 gives 40. Where the content
    // needs more than h, h itself is the floor.
    float v = std::max(h + 4 * th.density, std::min(h, need));
    return v > 0 ? v : 0;  // NaN becomes 0 too
}

void set_a11y_state_bit(Tree& t, Node n, A11y_State s, bool on) {
    Node_Data* d = node_get(t, n);
    if (!d || ((d->access.states & a11y_state_bit(s)) != 0) == on) return;
    d->access.states = on ? d->access.states | a11y_state_bit(s) : d->access.states & ~a11y_state_bit(s);
    mark_paint_dirty(t, n);
}

// The table whose rows scope is open (the innermost scope is its list).
Table_State* rows_table(Ui& ui, Node* table = nullptr) {
    if (ui.scopes.empty()) return nullptr;
    const Node_Data* list = node_get(ui.tree, ui.scopes.back().node);
    if (!list) return nullptr;
    Table_State* s = ui.tree.tables.find(list->parent);
    // The header is a child of the table as well, so finding the table through the parent is not
    // enough; comparing with s->list rejects any scope but that of the rows.
    if (!s || s->list != ui.scopes.back().node) return nullptr;
    if (table) *table = list->parent;
    return s;
}

// The table of the row whose scope is open, with the row.
Table_State* row_table(Ui& ui, Node* row = nullptr) {
    // One level deeper than rows_table: the innermost scope must be a row, whose parent is the
    // table's list. Inside an open cell this returns null, so the row has to be looked up before a
    // cell is opened.
    if (ui.scopes.empty()) return nullptr;
    Tree& t = ui.tree;
    Node r = ui.scopes.back().node;
    const Node_Data* rd = node_get(t, r);
    const Node_Data* list = rd ? node_get(t, rd->parent) : nullptr;
    Table_State* s = list ? t.tables.find(list->parent) : nullptr;
    if (!s || s->list != rd->parent) return nullptr;
    if (row) *row = r;
    return s;
}

// Cells lie in a stack, so the column's shared offset and width place them whatever order the
// columns are shown in. A k past the last column gets offset and width 0.
Layout_Props cell_layout(const Table_State& s, const Table_Look& look, std::size_t k, float height) {
    bool numeric = k < s.cols.size() && s.cols[k].numeric;
    return {.axis = Axis::Row,
            .offset = {k < s.xs.size() ? s.xs[k] : 0.0f, 0},
            .width = k < s.ws.size() ? s.ws[k] : 0.0f,
            .height = height,
            .padding = look.cell_padding,
            .gap = look.cell_gap,
            .align = Align::Center,
            .justify = numeric ? Justify::End : Justify::Start};
}

// A text of a header or a cell: one line cut with an ellipsis, hidden from assistive
// technology (its cell carries the name) and from hit tests (presses belong to the cell).
Node cell_line(Ui& ui, std::string_view s, const Text_Look& look, Color ink, bool tabular, float max_w,
               std::source_location loc) {
    Tree& t = ui.tree;
    Node n = text(ui, s,
                  {.role = look.role,
                   .size = look.size,
                   .color = ink,
                   .nowrap = true,
                   .ellipsis = Ellipsis::End,
                   .weight = look.weight,
                   .family = look_family(t, look.family),
                   .tabular = tabular,
                   .max_width = std::max(max_w, 0.0f)},
                  loc);
    if (Node_Data* d = node_get(t, n)) {
        d->access.role = Role::None;
        d->set(Node_Flag::Hit_Transparent);
    }
    return n;
}

// The inner width of column k's cells.
float cell_inner(const Table_State& s, const Table_Look& look, std::size_t k) {
    // Entries 1 and 3 of the padding are the horizontal ones: a column 100 wide with the default
    // 12 on each side leaves 76. A very narrow column can give a negative result, which cell_line
    // raises to 0.
    float w = k < s.ws.size() ? s.ws[k] : 0.0f;
    return w - look.cell_padding[1] - look.cell_padding[3];
}

// Walks the whole subtree and leaves alone any control that already has a name or a label, so the
// column's header is only a substitute.
void label_unnamed(Tree& t, Node n, Node label) {
    Node_Data* d = node_get(t, n);
    if (!d) return;
    // The interactive roles, the same that take the control target size.
    if (role_is_control(d->access.role) && d->access.name.empty() && d->access.labelled_by == no_node)
        d->access.labelled_by = label;
    for (Node c = d->first; const Node_Data* cd = node_get(t, c); c = cd->next) label_unnamed(t, c, label);
}

// The first text in a subtree, depth first.
std::string_view first_text(const Tree& t, Node n) {
    const Node_Data* d = node_get(t, n);
    if (!d) return {};
    if (const Text_Kind* tk = std::get_if<Text_Kind>(&d->kind); tk && !tk->str.empty()) return tk->str;
    for (Node c = d->first; const Node_Data* cd = node_get(t, c); c = cd->next)
        if (std::string_view inner = first_text(t, c); !inner.empty()) return inner;
    return {};
}

// The texts a cell shows beside its controls (a name with its count), joined by spaces; the
// controls' own labels are theirs.
void cell_words(const Tree& t, Node n, std::string& out) {
    // Hidden subtrees are skipped, and so are child controls. The node passed in is not itself
    // tested for being a control, so the caller must do that.
    const Node_Data* d = node_get(t, n);
    if (!d || d->has(Node_Flag::Hidden)) return;
    if (const Text_Kind* tk = std::get_if<Text_Kind>(&d->kind); tk && !tk->str.empty()) {
        if (!out.empty()) out += ' ';
        out += tk->str;
        return;
    }
    for (Node c = d->first; const Node_Data* cd = node_get(t, c); c = cd->next)
        if (!role_is_control(cd->access.role)) cell_words(t, c, out);
}

// The header cell of column k.
Node header_cell(const Tree& t, const Table_State& s, std::int64_t k) {
    // Finds the cell by its tag, which table() sets to the column's index in `cols`, so the answer
    // does not depend on the order columns are shown in. Returns no_node if the header or the cell
    // is gone.
    const Node_Data* h = node_get(t, s.header);
    for (Node c = h ? h->first : no_node; const Node_Data* d = node_get(t, c); c = d->next)
        if (d->access.role == Role::Column_Header && d->tag == static_cast<std::uint64_t>(k)) return c;
    return no_node;
}

void install_hooks(Ui& ui) {
    Input_Hooks& hk = input_of(ui).hooks;
    hk.keys[static_cast<std::size_t>(Key_Stage::Table)] = table_key;
    hk.clicks[static_cast<std::size_t>(Click_Stage::Grid)] = grid_click;
    hk.type_ahead_source = grid_type_ahead;
    hk.context_press = grid_context_press;
    hk.defaults[static_cast<std::size_t>(Default_Key::Context)] = view_context_key;
}

}  // namespace

float table_header_width(Ui& ui, std::string_view title) {
    const Table_Look look = table_look(ui.tree.theme);
    const Text_Look& h = look.header_text;
    const float size = h.size > 0 ? h.size : role_style(ui.tree.theme, h.role).size;
    const float text_w =
        text_measure(ui, title, h.weight, false, look_family(ui.tree, h.family), false, size, 0).x;
    // Leaves room for the sort arrow even when the column is unsorted, so sorting does not cut the
    // title. Text 61.3, line height 18, gap 4 and padding 24 add up to 107.3 and round up to 108.
    return std::ceil(text_w + line_height(ui.tree.theme, h) + look.cell_gap + look.cell_padding[1] +
                     look.cell_padding[3]);
}

Table_Look table_look(const Theme& th) {
    const Table_Style& s = th.table;
    const Color_Roles& c = th.color;
    Table_Look l;
    l.cell_padding = s.cell_padding.value_or(std::array<float, 4>{0, 12, 0, 12});
    l.cell_gap = s.cell_gap.value_or(4);
    l.header_text = text_look(th, Text_Role::Label, s.header_text);
    l.cell_text = text_look(th, Text_Role::Body, s.cell_text);
    l.icon_size = s.icon_size.value_or(16);
    float pad_v = l.cell_padding[0] + l.cell_padding[2];
    float row_content = std::max(l.icon_size, line_height(th, l.cell_text)) + pad_v;
    // A given row height is only kept from going negative; the default of 36 follows the density.
    // A given header height follows it too, and without one the header is as high as a row.
    l.row_height = s.row_height ? std::max(*s.row_height, 0.0f) : dense_height(th, 36, row_content);
    l.header_height = s.header_height ? dense_height(th, *s.header_height,
                                                     std::max(l.icon_size, line_height(th, l.header_text)) + pad_v)
                                      : l.row_height;
    l.fill = s.fill.value_or(c.surface);
    l.border = s.border.value_or(c.outline);
    l.border_width = s.border_width.value_or(1);
    l.radius = s.radius.value_or(th.radius.md);
    l.header_fill = s.header_fill.value_or(c.surface_variant);
    l.header_ink = s.header_ink.value_or(c.on_surface_muted);
    l.ink = s.ink.value_or(c.on_surface);
    l.muted_ink = s.muted_ink.value_or(c.on_surface_muted);
    l.divider = s.divider.value_or(c.outline_variant);
    l.divider_width = s.divider_width.value_or(1);
    l.divider_inset = s.divider_inset.value_or(9);
    l.selected_fill = s.selected_fill.value_or(c.primary_container);
    // A row under the pointer is lit half as much as a control is.
    l.hover_fill =
        s.hover_fill.value_or(Color{c.on_surface[0], c.on_surface[1], c.on_surface[2], th.state.hover * 0.5f});
    l.selected_ink = s.selected_ink.value_or(l.ink);
    l.selected_muted_ink = l.muted_ink;
    l.row_radius = s.row_radius.value_or(0);
    l.cursor_border = s.cursor_border.value_or(c.primary);
    l.cursor_border_width = s.cursor_border_width.value_or(1);
    l.indicator = s.indicator.value_or(c.primary);
    l.marquee = s.marquee.value_or(c.primary);
    return l;
}

// Works in two passes, because flexible columns can be sized only once all fixed widths are known.
// For a width of 600, one column fixed at 200 and two with flex 1 and 3, 400 is free and they get
// 100 and 300.
void table_share_widths(Table_State& s, float w) {
    std::size_t n = s.cols.size();
    s.ws.assign(n, 0.0f);
    s.xs.assign(n, 0.0f);
    s.widths.resize(n, 0.0f);
    double fixed = 0, flex = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const Column& c = s.cols[k];
        // A width set by the user comes before the column's own, and both before flex. A value
        // that is NaN, infinite, zero or negative counts as not set.
        float user = finite_or(s.widths[k], 0), given = finite_or(c.width, 0);
        if (user > 0 || given > 0) {
            s.ws[k] = user > 0 ? user : given;
            fixed += s.ws[k];
        } else {
            flex += c.flex > 0 && std::isfinite(c.flex) ? c.flex : 1.0f;
        }
    }
    double free = std::max(static_cast<double>(finite_or(w, 0)) - fixed, 0.0);
    for (std::size_t k = 0; k < n; ++k) {
        const Column& c = s.cols[k];
        // This must be the same test as in the first pass: a column sized there is skipped, and
        // one that reaches the division has added to `flex`, so `flex` is above 0.
        if (finite_or(s.widths[k], 0) > 0 || finite_or(c.width, 0) > 0) continue;
        double f = c.flex > 0 && std::isfinite(c.flex) ? c.flex : 1.0;
        float floor = c.min_width > 0 && std::isfinite(c.min_width) ? c.min_width : table_min_column;
        // The minimum is applied after sharing and not taken back from other columns, so the total
        // can exceed w. In the example above, a minimum of 120 on the first flexible column gives
        // 200 + 120 + 300 = 620.
        s.ws[k] = std::max(static_cast<float>(free * f / flex), floor);
    }
    // Offsets run in display order but are stored by column index, which is how cells and headers
    // look them up. A column missing from `order` keeps offset 0 and adds nothing to the total.
    double x = 0;
    for (std::int64_t k : s.order) {
        if (k < 0 || static_cast<std::size_t>(k) >= n) continue;
        s.xs[static_cast<std::size_t>(k)] = static_cast<float>(x);
        x += s.ws[static_cast<std::size_t>(k)];
    }
    s.total_w = static_cast<float>(x);
    s.built_w = w;
}

// `from` is a place in the display order and `to` a gap between places, from 0 to n. This changes
// `order` alone; the offsets in `xs` are stale until table_share_widths runs again.
bool table_move_column(Table_State& s, std::int64_t from, std::int64_t to) {
    auto n = static_cast<std::int64_t>(s.order.size());
    if (from < 0 || from >= n) return false;
    to = std::clamp<std::int64_t>(to, 0, n);
    if (to == from || to == from + 1) return false;
    std::int64_t k = s.order[static_cast<std::size_t>(from)];
    s.order.erase(s.order.begin() + from);
    // Erasing shifts later gaps down by one: moving place 0 to gap 3 in A B C D first leaves B C
    // D, then inserts at 2 and gives B C A D.
    if (from < to) --to;
    s.order.insert(s.order.begin() + to, k);
    return true;
}

// Builds everything but the rows and returns with the list's scope open. The caller builds the
// rows of the returned range with table_row and then calls end once, which closes both the list
// and the table.
List_Range table(Ui& ui, const Table_Opts& o, std::uint64_t key, std::source_location loc) {
    Tree& t = ui.tree;
    Table_Look look = table_look(t.theme);
    if (o.row_height > 0 && std::isfinite(o.row_height)) look.row_height = look.header_height = o.row_height;

    Reconciled r = reconcile_child(ui, Kind_Tag::Custom, key, loc, "table");
    Node n = r.n;
    Node_Data* d = node_get(t, n);
    Table_State* sp = nullptr;
    if (d) {
        if (r.created) {
            d->access.role = Role::Table;
            d->set(Node_Flag::Clips);
            d->set(Node_Flag::Focusable);
            d->custom()->paint_over = paint_table_over;
        }
        sp = &t.tables.items.try_emplace(n, Table_State(t.allocator)).first->second;
        set_name(t, n, o.label);
        if (o.start_focus) focus_from_start(ui, n);
        // The negated test also catches a NaN height. With `rows` 5, both heights 36 and a border
        // of 1 this gives 36 + 180 + 2 = 218.
        float height = o.height;
        if (!(height > 0) && o.rows > 0)  // the header and that many rows, inside the border
            height = look.header_height + static_cast<float>(o.rows) * look.row_height + 2 * look.border_width;
        set_layout(t, n,
                   {.axis = Axis::Column,
                    .height = finite_or(height, 0),
                    .flex = finite_or(o.flex, 0),
                    .padding = sides(look.border_width),
                    .align = Align::Stretch});
        Style st = d->style;
        st.bg = look.fill;
        st.border = look.border;
        st.border_w = look.border_width;
        st.radius = look.radius;
        set_style(t, n, st);
    }
    scope_open(ui, n, loc);
    if (!sp) {  // an absent table: an absent list, so that the caller's rows and end still match
        List_Range none = list(ui, {}, 0, loc);
        ui.scopes.back().extra_ends = 1;
        return none;
    }
    Table_State& s = *sp;

    // Columns: a new count starts over; otherwise the user's widths and order stay.
    std::size_t cn = o.columns.size();
    // Only the count is compared, so replacing a column by another at the same index keeps the
    // user's width and place for it.
    if (cn != s.cols.size()) {
        s.cols.assign(o.columns.begin(), o.columns.end());
        s.widths.assign(cn, 0.0f);
        s.order.resize(cn);
        for (std::size_t k = 0; k < cn; ++k) s.order[k] = static_cast<std::int64_t>(k);
    } else {
        std::copy(o.columns.begin(), o.columns.end(), s.cols.begin());
    }
    for (Column& c : s.cols) c.title = {};  // the application's text lives only for this build

    s.count = std::max<std::int64_t>(o.count, 0);
    s.row_height = look.row_height;
    s.header_height = look.header_height;
    s.sel = o.selection;
    s.label_of = o.label_of;
    s.label_user = o.label_user;
    if (s.sel && !s.sel->_init) {
        s.sel->_init = true;
        s.sel->cursor = s.sel->anchor = -1;
    }
    // A reveal of a row by its index, asked for this table by its key.
    ui.grid_depth += 1;
    // Kept as index + 1, so a request for row 0 is stored as 1 and differs from a zero field.
    // Indexes outside the table are dropped.
    if (Reveal_Taken rt = reveal_taken(ui, key, true); rt.taken && rt.ask.index >= 0 && rt.ask.index < s.count)
        s.reveal_pending = rt.ask.index + 1;
    ui.grid_depth -= 1;

    // The width is the one from the last layout. Before the first there is none, so an estimate
    // from the viewport is used: 752 for a viewport 800 wide, and never below 200.
    float w = d->rect.w - 2 * look.border_width;
    if (!(w > 0)) w = std::max(t.viewport.x - 48, 200.0f);
    table_share_widths(s, w);

    // Handlers.
    Input_State& in = input_of(ui);
    if (o.on_select.empty())
        in.on_change_int.erase(n);
    else
        in.on_change_int[n] = o.on_select;
    s.on_click = o.on_click;
    s.on_activate = o.on_activate;
    s.on_context = o.on_context;
    s.on_edit = o.on_edit;
    grid_dnd_register(ui, n, o.dnd);
    if (o.on_zoom.empty())
        in.zoom_handlers.erase(n);
    else
        zoom_register(ui, n, o.on_zoom);
    install_hooks(ui);

    // Header: a stack of cells placed by their columns' offsets.
    float row_w = std::max(s.total_w, w);
    Reconciled h = reconcile_child(ui, Kind_Tag::Box, 0, loc, "table_header");
    if (Node_Data* hd = node_get(t, h.n)) {
        if (h.created) {
            hd->access.role = Role::Row;
            set_name(t, h.n, "Header");
        }
        set_layout(t, h.n, {.axis = Axis::Stack, .width = row_w, .height = look.header_height});
        Style st = hd->style;
        st.bg = look.header_fill;
        set_style(t, h.n, st);
    }
    s.header = h.n;
    scope_open(ui, h.n, loc);
    for (std::size_t k = 0; k < cn; ++k) {
        const Column& c = o.columns[k];
        // The key comes from the column's index, not its place, so a moved column keeps its node.
        Reconciled hc = reconcile_child(ui, Kind_Tag::Box, k + 1, loc, "table_header_cell");
        Node_Data* cd = node_get(t, hc.n);
        if (!cd) continue;
        if (hc.created) {
            cd->access.role = Role::Column_Header;
            cd->set(Node_Flag::Clips);
            // A click gives it the keys (resizing and moving its column); Tab goes on to the rows.
            cd->set(Node_Flag::Focusable);
            cd->set(Node_Flag::Pointer_Only_Focus);
        }
        cd->tag = k;
        set_name(t, hc.n, c.title);
        set_layout(t, hc.n, cell_layout(s, look, k, look.header_height));
        if (c.sortable && !o.on_sort.empty())
            in.on_change_int[hc.n] = o.on_sort;
        else
            in.on_change_int.erase(hc.n);
        bool sorted = o.sort.col == static_cast<std::int64_t>(k);
        set_a11y_state_bit(t, hc.n, A11y_State::Selected, sorted);
        // The arrow is drawn only: a reader hears the direction in the description.
        set_describe(t, hc.n, !sorted ? "" : o.sort.descending ? "Sorted descending" : "Sorted ascending");
        scope_open(ui, hc.n, loc);
        // The arrow's room is taken off the title's, so a long title is cut short and the arrow
        // stays visible.
        float arrow_w = sorted ? line_height(t.theme, look.header_text) : 0;
        cell_line(ui, c.title, look.header_text, look.header_ink, false,
                  cell_inner(s, look, k) - (sorted ? arrow_w + look.cell_gap : 0), loc);
        if (sorted) cell_line(ui, o.sort.descending ? "⌄" : "⌃", look.header_text, look.header_ink, false, arrow_w, loc);
        end(ui);
    }
    end(ui);

    // Rows: a virtualised list with a row's room after the last one.
    ui.grid_depth += 1;
    List_Range range = list(ui,
                            {.count = s.count,
                             .row_height = look.row_height,
                             .flex = 1,
                             .tail_pad = look.row_height,
                             .on_range = o.on_range,
                             .gutter = o.gutter},
                            0, loc);
    ui.grid_depth -= 1;
    Scope& rows = ui.scopes.back();
    rows.extra_ends = 1;  // one end closes the rows and the table
    rows.table_rows = true;
    // rows_table and row_table compare against this handle, so it has to be stored before the
    // caller builds the first row.
    s.list = rows.node;
    if (Node_Data* ld = node_get(t, s.list)) ld->access.role = Role::None;
    d->access.active = no_node;  // the cursor's row names itself when it is built
    return range;
}

Node table_row(Ui& ui, std::int64_t index, std::uint64_t key, std::source_location loc) {
    Tree& t = ui.tree;
    Node view{};
    Table_State* s = rows_table(ui, &view);
    // Without a key the node follows the index, as index + 1. A caller whose rows can change
    // places should pass a key of its own, so that a node stays with its data.
    Reconciled r =
        reconcile_child(ui, Kind_Tag::Box, key != 0 ? key : static_cast<std::uint64_t>(index + 1), loc, "table_row");
    Node_Data* d = node_get(t, r.n);
    if (!d || !s) {
        if (!s) diag(t, loc, "table_row outside the rows of a table");
        // The scope is opened even here, so that the caller's end still has one to close.
        scope_open(ui, r.n, loc);
        return r.n;
    }
    if (r.created) {
        d->access.role = Role::Row;
        d->set(Node_Flag::Clips);
    }
    d->tag = static_cast<std::uint64_t>(index);
    input_of(ui).row_refs[r.n] = {view, index};
    grid_row_dnd(ui, view, r.n, index, s->sel);
    // Starts the count that cell() advances; without the reset, this row's cells would carry on
    // from the last column of the previous row.
    s->cell_i = 0;
    Table_Look look = table_look(t.theme);
    set_layout(t, r.n, {.axis = Axis::Stack, .width = std::max(s->total_w, s->built_w), .height = s->row_height});

    bool selected = s->sel && selection_contains(*s->sel, index);
    bool cursor = s->sel && s->sel->cursor == index;
    set_a11y_state_bit(t, r.n, A11y_State::Selected, selected);
    Style st = d->style;
    st.bg = selected ? look.selected_fill : Color{};
    st.radius = look.row_radius;
    st.border_w = cursor ? look.cursor_border_width : 0;
    st.border = cursor ? look.cursor_border : Color{};
    set_style(t, r.n, st);
    // table() cleared `active` for this build, so when the cursor's row is outside the range being
    // built, the table has no active row.
    if (cursor)
        if (Node_Data* td = node_get(t, view)) td->access.active = r.n;
    if (d->access.name.empty()) set_name(t, r.n, std::format("Row {}", index + 1));  // until its first cell names it
    scope_open(ui, r.n, loc);
    return r.n;
}

Node cell(Ui& ui, std::source_location loc) {
    Tree& t = ui.tree;
    Table_State* s = row_table(ui);
    Reconciled r = reconcile_child(ui, Kind_Tag::Box, 0, loc, "cell");
    if (Node_Data* d = node_get(t, r.n)) {
        if (r.created) {
            d->access.role = Role::Cell;
            d->set(Node_Flag::Clips);
        }
        if (s) {
            // Cells take columns by the order of calls, which must follow `cols` and not the
            // display order; the offset moves them to their place. A cell past the last column is
            // built without a layout.
            auto k = static_cast<std::size_t>(s->cell_i++);
            if (k < s->cols.size()) set_layout(t, r.n, cell_layout(*s, table_look(t.theme), k, s->row_height));
        }
    }
    scope_open(ui, r.n, loc);
    return r.n;
}

Node cell_text(Ui& ui, std::string_view s, const Cell_Text_Opts& o, std::source_location loc) {
    Tree& t = ui.tree;
    Node row{};
    // Must come before cell(): its scope would hide the row from row_table, and it advances
    // cell_i, which is read below as this cell's column.
    Table_State* ts = row_table(ui, &row);
    Table_Look look = table_look(t.theme);
    std::int64_t position = ts ? ts->cell_i : 0;
    bool selected = false;
    if (const Node_Data* rd = node_get(t, row))
        selected = (rd->access.states & a11y_state_bit(A11y_State::Selected)) != 0;
    Color ink = selected ? (o.muted ? look.selected_muted_ink : look.selected_ink) : (o.muted ? look.muted_ink : look.ink);
    Node c = cell(ui, loc);
    float inner = ts ? cell_inner(*ts, look, static_cast<std::size_t>(position)) : 0;
    if (o.icon != Icon::None) {
        Node i = icon(ui, o.icon, {.size = look.icon_size, .color = ink}, loc);
        if (Node_Data* id = node_get(t, i)) id->set(Node_Flag::Hit_Transparent);
        // An icon uses up its size and the gap: of an inner width of 76, the default 16 and 4
        // leave 56 for the text.
        inner -= look.icon_size + look.cell_gap;
    }
    cell_line(ui, s, look.cell_text, ink, o.tabular, ts ? inner : 0, loc);
    end(ui);
    return c;
}

// Reads the texts already built, so it has to run once the rows hold their cells. It does nothing
// for a list that has no table.
void table_label_cells(Ui& ui, Node list) {
    Tree& t = ui.tree;
    const Node_Data* ld = node_get(t, list);
    const Table_State* s = ld ? t.tables.find(ld->parent) : nullptr;
    if (!s) return;
    for (Node r = ld->first; const Node_Data* rd = node_get(t, r); r = rd->next) {
        if (rd->access.role != Role::Row) continue;
        std::int64_t k = 0;
        for (Node c = rd->first; const Node_Data* cd = node_get(t, c); c = cd->next) {
            if (cd->access.role != Role::Cell) continue;
            // A cell says the texts in it beside its controls (a name and its count), else the
            // first text in it; its row the first cell's.
            std::string shown;
            for (Node x = cd->first; const Node_Data* xd = node_get(t, x); x = xd->next)
                if (!role_is_control(xd->access.role)) cell_words(t, x, shown);
            const std::string_view words = shown.empty() ? first_text(t, c) : std::string_view(shown);
            set_name(t, c, words);
            if (k == 0 && !words.empty()) set_name(t, r, words);
            // Readers find the column's header through the table; controls without a name are
            // labelled by it.
            Node h = header_cell(t, *s, k++);
            // k has already moved on, so a column without a header cell does not shift the labels
            // of later ones.
            if (!node_live(t, h)) continue;
            for (Node x = cd->first; const Node_Data* xd = node_get(t, x); x = xd->next) label_unnamed(t, x, h);
        }
    }
}

// ---- the "Sort by" menu ----
namespace {

// The message a handler makes of a value, for a menu row to send.
template <class T>
Msg_Box sort_menu_message(const Handler<T>& h, const T& value) {
    // Runs the handler at build time on a private queue and takes out its first message, so
    // nothing is sent until the item is chosen. A handler that yields none gives an empty message.
    Msg_Queue q;
    return handler_deliver(h, value, 0, q) && !q.empty() ? std::move(q.front()) : Msg_Box{};
}

}  // namespace

void sort_submenu(Ui& ui, const Sort_Menu_Opts& o, std::source_location loc) {
    if (!submenu(ui, "Sort by", {.icon = Icon::Arrow_Up_Down, .key = o.key}, loc)) return;
    std::uint64_t key = 1;
    // The key advances for skipped columns too, so a column's key does not change when another
    // becomes sortable. Three columns use 1 to 3, the separator 4 and the directions 5 and 6.
    for (std::size_t c = 0; c < o.columns.size(); ++c, ++key) {
        if (!o.columns[c].sortable) continue;
        menu_item(ui, o.columns[c].title, sort_menu_message(o.on_column, std::int64_t(c)),
                  {.checked = o.sort.col == std::int64_t(c), .radio = true, .key = key}, loc);
    }
    separator(ui, key++);
    // The flag doubles as the index: directions[0] is the ascending label and directions[1] the
    // descending one.
    for (bool descending : {false, true})
        menu_item(ui, o.directions[descending], sort_menu_message(o.on_descending, descending),
                  {.checked = o.sort.descending == descending, .radio = true, .key = key++}, loc);
    end(ui);
}

}  // namespace veska
