// What a table does after it is built: column resizing and moving by pointer and keys,
// divider hover, row keys and clicks, context requests, pending reveals and edits, and
// the overlay painted over its content.
#include <algorithm>
#include <cmath>

#include "veska/views/grid_sel.hpp"
#include "veska/tree/scroll.hpp"
#include "veska/views/table.hpp"

namespace veska {

namespace {

// A column divider is grabbed within this many pixels of it.
constexpr float divider_grab = 5;
// Keyboard resizing steps by this many pixels.
constexpr float resize_step = 8;
// Double clicks and the slow second click that edits a cell.
constexpr double edit_delay_ms = 401;

// True when n is a itself or lies under it. The walk reuses n as its cursor up the parents and
// gives false once a node is no longer found, so a dead n is within nothing.
bool within(const Tree& t, Node n, Node a) {
    for (const Node_Data* d = node_get(t, n); d; d = node_get(t, n = d->parent))
        if (n == a) return true;
    return false;
}

// Slots count display positions, while columns keep their index in `cols`. `order` maps the first
// to the second.
std::int64_t slots(const Table_State& s) { return std::ssize(s.order); }

// The column index shown in a slot, or -1.
std::int64_t column_at(const Table_State& s, std::int64_t slot) {
    if (slot < 0 || slot >= slots(s)) return -1;
    std::int64_t k = s.order[static_cast<std::size_t>(slot)];
    return k >= 0 && k < std::ssize(s.ws) ? k : -1;
}

// The right edge of the column in a slot, relative to the header's left.
float divider_x(const Table_State& s, std::int64_t slot) {
    std::int64_t k = column_at(s, slot);
    if (k < 0) return 0;
    return s.xs[static_cast<std::size_t>(k)] + s.ws[static_cast<std::size_t>(k)];
}

// Records a width chosen by the user. The list grows to one entry per column, filled with 0, which
// stands for no chosen width: table_resize_press tests for values above 0.
void set_user_width(Table_State& s, std::int64_t k, float w) {
    if (k < 0) return;
    if (s.widths.size() < s.cols.size()) s.widths.resize(s.cols.size(), 0.0f);
    if (static_cast<std::size_t>(k) < s.widths.size()) s.widths[static_cast<std::size_t>(k)] = w;
}

// The finite test has to come first, because std::max(NaN, 60) returns the NaN. A width that is
// not finite becomes the minimum.
float floor_width(float w) { return std::isfinite(w) ? std::max(w, table_min_column) : table_min_column; }

void changed(Ui& ui, Node table) { grid_selection_changed(ui, table); }

// Moves the cursor to a row: clamped, extended with Shift, shown, reported.
bool move_to(Ui& ui, Node table, Table_State& s, std::int64_t target, Mods mods) {
    target = std::clamp<std::int64_t>(target, 0, s.count - 1);
    if (mods.has(Mod::Shift))
        selection_range(*s.sel, target);
    else
        selection_set(*s.sel, target);
    table_reveal(ui, table, target);
    changed(ui, table);
    return true;
}

// Keys on a focused header cell: Ctrl with an arrow moves the column, Shift with an arrow resizes
// it. Ctrl is tested first, so it wins when both are held. A plain arrow is left unhandled.
bool header_key(Ui& ui, Table_Slot h, Key key, Mods mods) {
    Table_State* s = ui.tree.tables.find(h.table);
    if (!s || (key != Key::Left && key != Key::Right)) return false;
    if (mods.has(Mod::Ctrl)) {
        // The target is an insertion point between columns, not a slot. For the column in slot 1,
        // point 2 is its own right edge, so passing the right neighbour takes point 3, while point
        // 0 passes the left one.
        if (table_move_column(*s, h.slot, key == Key::Left ? h.slot - 1 : h.slot + 2)) view_dirty(ui);
        return true;
    }
    if (!mods.has(Mod::Shift)) return false;
    std::int64_t k = column_at(*s, h.slot);
    if (k < 0) return true;
    // Steps from the width as laid out, not from the stored user width, so a flexible column
    // starts from what is on screen and has a user width from then on.
    float w = s->ws[static_cast<std::size_t>(k)] + (key == Key::Left ? -resize_step : resize_step);
    set_user_width(*s, k, floor_width(w));
    view_dirty(ui);
    return true;
}

// Returns whether the key was used. Without a selection or rows nothing is handled, which also
// gives move_to the preconditions it needs.
bool rows_key(Ui& ui, Node table, Table_State& s, Key key, Mods mods) {
    if (!s.sel || s.count < 1) return false;
    std::int64_t cursor = s.sel->cursor;
    // A cursor left past the rows (the rows shrank, or select-all kept it) names no row to
    // activate, toggle or edit; the moves clamp it back.
    bool on_row = cursor >= 0 && cursor < s.count;
    switch (key) {
        case Key::Enter:
            // A shortcut registered for the same key and modifiers goes first: the key is reported
            // as unused here. Space does the same below.
            if (!on_row || shortcut_registered(ui, key, mods)) return false;
            return handler_send(ui, s.on_activate, cursor, table);
        case Key::Space:
            if (!on_row || shortcut_registered(ui, key, mods)) return false;
            selection_toggle(*s.sel, cursor);
            changed(ui, table);
            return true;
        // Raising the cursor to 1 before subtracting sends both 0 and -1 (no cursor yet) to row 0,
        // and 5 to 4.
        case Key::Up: return move_to(ui, table, s, std::max<std::int64_t>(cursor, 1) - 1, mods);
        case Key::Down: return move_to(ui, table, s, cursor + 1, mods);
        case Key::Home: return move_to(ui, table, s, 0, mods);
        case Key::End: return move_to(ui, table, s, s.count - 1, mods);
        case Key::Page_Up:
        case Key::Page_Down: {
            const Scroll_State* ss = ui.tree.scrolls.find(s.list);
            if (!ss) return false;
            // Counts the whole rows that fit. A height of 250 with rows of 24 gives 10, so the
            // step is 9 and one row of the old page stays in view. Pages under 3 rows step by 1,
            // so the cursor still moves when no whole row fits. The max with 1 prevents division
            // by zero.
            float rows = std::trunc(ss->viewport.y / std::max(s.row_height, 1.0f));
            std::int64_t page = std::isfinite(rows) ? static_cast<std::int64_t>(std::max(rows, 0.0f)) : 0;
            std::int64_t step = page >= 3 ? page - 1 : 1;
            return move_to(ui, table, s, key == Key::Page_Up ? cursor - step : cursor + step, mods);
        }
        case Key::A:
            if (!mods.has(Mod::Ctrl) || !s.sel->multi) return false;
            selection_all(*s.sel, s.count);
            changed(ui, table);
            return true;
        case Key::F2:
            if (s.on_edit.empty() || !on_row) return false;
            // The keyboard has no cell cursor, so F2 names column 0 of the cursor's row. The
            // pointer path in table_row_click finds the column from x instead.
            return handler_send(ui, s.on_edit, Cell_Ref{cursor, 0}, table);
        default: return false;
    }
}

// The table row at or above n: its node, view and index.
struct Row_Hit {
    Node row{};
    Row_Ref ref;
};
// Climbs from n to the nearest row whose view is a table; rows belonging to other views are passed
// over. An empty result has a view that finds no table, which is how table_context_press notices a
// miss.
Row_Hit table_row_of(Ui& ui, Node n) {
    Input_State& in = input_of(ui);
    for (Node up = n; const Node_Data* d = node_get(ui.tree, up); up = d->parent)
        if (const Row_Ref* r = in.row_refs.find(up); r && ui.tree.tables.contains(r->view)) return {up, *r};
    return {};
}

}  // namespace

// Accepts a node only if its role is column header and its parent is the very header its table
// recorded. The cell's `tag` holds the column index, and its position in `order` is the slot.
Table_Slot table_of_header(Ui& ui, Node n) {
    Tree& t = ui.tree;
    const Node_Data* d = node_get(t, n);
    if (!d || d->access.role != Role::Column_Header) return {};
    const Node_Data* header = node_get(t, d->parent);
    if (!header) return {};
    const Table_State* s = t.tables.find(header->parent);
    if (!s || s->header != d->parent) return {};
    auto it = std::find(s->order.begin(), s->order.end(), static_cast<std::int64_t>(d->tag));
    if (it == s->order.end()) return {};
    return {it - s->order.begin(), header->parent};
}

Table_Slot table_divider_at(Ui& ui, Vec2 p) {
    Tree& t = ui.tree;
    Node hit = hit_test(ui, p);
    // A hit inside the overlay layer covers the table, so a divider beneath it must not react.
    if (!node_live(t, hit) || within(t, hit, t.overlay)) return {};
    for (Node up = hit; const Node_Data* d = node_get(t, up); up = d->parent) {
        const Table_State* s = t.tables.find(d->parent);
        // Goes on climbing until the node is some table's header. Anywhere else in the table, such
        // as over its rows, no divider is found, although the lit line is painted down the full
        // height.
        if (!s || s->header != up) continue;
        // The last slot is left out. With columns 100, 80 and 50 wide, the dividers are at 100 and
        // 180, and the first is grabbed from 95 to 105.
        for (std::int64_t slot = 0; slot + 1 < slots(*s); ++slot)
            if (std::abs(p.x - (d->abs.x + divider_x(*s, slot))) <= divider_grab) return {slot, d->parent};
        return {};
    }
    return {};
}

bool table_hover_update(Ui& ui, Vec2 p) {
    Tree& t = ui.tree;
    Input_State& in = input_of(ui);
    // While a resize is under way no divider counts as hovered: the line then follows
    // `resize_col`, and the pointer may stray far from the divider.
    Table_Slot at = in.column_resize.table != no_node ? Table_Slot{} : table_divider_at(ui, p);
    Column_Hover now{at.table, at.slot};
    if (now == in.column_hover) return false;
    // The old and new hover may be in different tables, so each one's state is updated and
    // repainted separately. The result tells whether anything changed.
    if (Table_State* old = t.tables.find(in.column_hover.table)) {
        old->hover_col = -1;
        mark_paint_dirty(t, in.column_hover.table);
    }
    in.column_hover = now;
    if (Table_State* s = t.tables.find(now.table)) {
        s->hover_col = now.slot;
        mark_paint_dirty(t, now.table);
    }
    return true;
}

bool table_row_hover(Ui& ui, Node hit) {
    Tree& t = ui.tree;
    Input_State& in = input_of(ui);
    Node table{};
    std::int64_t row = -1;
    for (Node n = hit; const Node_Data* d = node_get(t, n); n = d->parent)
        if (const Row_Ref* r = in.row_refs.find(n); r && t.tables.find(r->view)) {
            table = r->view;
            row = r->index;
            break;
        }
    bool changed = false;
    // Visits every table, not just the one hit, so that a table the pointer has left drops its lit
    // row. Only tables whose row changed are repainted.
    for (auto& [n, s] : t.tables)
        if (std::int64_t now = n == table ? row : -1; s.hover_row != now) {
            s.hover_row = now;
            mark_paint_dirty(t, n);
            changed = true;
        }
    return changed;
}

// Forgets the divider hover alone; the lit row is kept in `hover_row` and is cleared by
// table_row_hover with a hit outside any row.
void table_hover_clear(Ui& ui) {
    Input_State& in = input_of(ui);
    if (Table_State* old = ui.tree.tables.find(in.column_hover.table)) {
        old->hover_col = -1;
        mark_paint_dirty(ui.tree, in.column_hover.table);
    }
    in.column_hover = {};
}

bool table_resize_press(Ui& ui, Vec2 p) {
    Tree& t = ui.tree;
    Table_Slot at = table_divider_at(ui, p);
    Table_State* s = t.tables.find(at.table);
    std::int64_t k = s ? column_at(*s, at.slot) : -1;
    if (k < 0) return false;
    // The flexible columns to its left keep their widths while the divider moves.
    for (std::int64_t slot = 0; slot < at.slot; ++slot) {
        std::int64_t c = column_at(*s, slot);
        auto i = static_cast<std::size_t>(c);
        if (c >= 0 && !(s->widths[i] > 0) && !(s->cols[i].width > 0)) s->widths[i] = s->ws[i];
    }
    // Keeps the pointer's x and the column's width at the press, from which table_resize_drag
    // works out each new width.
    input_of(ui).column_resize = {at.table, at.slot, p.x, s->ws[static_cast<std::size_t>(k)]};
    s->resize_col = at.slot;
    mark_paint_dirty(t, at.table);
    return true;
}

bool table_resize_drag(Ui& ui, Vec2 p) {
    Input_State& in = input_of(ui);
    Column_Resize& r = in.column_resize;
    if (r.table == no_node) return false;
    Table_State* s = ui.tree.tables.find(r.table);
    std::int64_t k = s ? column_at(*s, r.slot) : -1;
    if (k < 0) {
        r = {};
        return false;
    }
    // Measured from the press rather than from the last move, so rounding and clamping never add
    // up. A column 120 wide pressed at x 300 and dragged to 220 would be 40, so it is held at 60;
    // it grows again once the pointer passes 240.
    float w = floor_width(r.width + (p.x - r.press_x));
    if (s->widths[static_cast<std::size_t>(k)] != w) {
        set_user_width(*s, k, w);
        view_dirty(ui);
    }
    return true;
}

void table_resize_release(Ui& ui, Vec2 p) {
    Input_State& in = input_of(ui);
    Node table = in.column_resize.table;
    // Cleared before the hover update at the end, which ignores dividers as long as a resize is
    // recorded.
    in.column_resize = {};
    if (Table_State* s = ui.tree.tables.find(table)) {
        s->resize_col = -1;
        mark_paint_dirty(ui.tree, table);
    }
    table_hover_update(ui, p);
}

void table_header_press(Ui& ui, Vec2 p) {
    Input_State& in = input_of(ui);
    Table_Slot h = table_of_header(ui, in.hot);
    // Only notes a possible move. It stays an ordinary press until table_move_drag sees the
    // pointer travel far enough.
    if (h.table != no_node) in.column_move = {h.table, h.slot, p.x, false};
}

bool table_move_drag(Ui& ui, Vec2 p) {
    Tree& t = ui.tree;
    Input_State& in = input_of(ui);
    Column_Move& m = in.column_move;
    if (m.table == no_node) return false;
    Table_State* s = t.tables.find(m.table);
    if (!s) {
        m = {};
        return false;
    }
    if (!m.started) {
        if (std::abs(p.x - m.press_x) < grid_band_threshold) return false;
        m.started = true;
        // The press is no longer a click on the header: it sorts nothing.
        if (Node_Data* d = node_get(t, in.pressed)) {
            d->clear(Node_Flag::Pressed);
            mark_paint_dirty(t, in.pressed);
        }
        in.pressed = no_node;
        s->drag_slot = m.slot;
    }
    const Node_Data* header = node_get(t, s->header);
    float x = p.x - (header ? header->abs.x : 0.0f);
    // The drop point is in front of the first column whose middle lies right of the pointer, or
    // after the last one. With three columns 100 wide the middles are 50, 150 and 250: x 160 gives
    // 2, x 260 gives 3.
    std::int64_t drop = slots(*s);
    for (std::int64_t l = 0; l < slots(*s); ++l) {
        std::int64_t k = column_at(*s, l);
        if (k >= 0 && s->xs[static_cast<std::size_t>(k)] + s->ws[static_cast<std::size_t>(k)] / 2 > x) {
            drop = l;
            break;
        }
    }
    if (drop != s->drop_slot) {
        s->drop_slot = drop;
        mark_paint_dirty(t, m.table);
    }
    return true;
}

bool table_move_release(Ui& ui) {
    Input_State& in = input_of(ui);
    Column_Move m = in.column_move;
    // The move is copied and then cleared first, so it ends on every path. False means that no
    // drag had started and the release may still be a click.
    in.column_move = {};
    Table_State* s = ui.tree.tables.find(m.table);
    if (!s || !m.started) return false;
    if (table_move_column(*s, m.slot, s->drop_slot)) view_dirty(ui);
    s->drag_slot = s->drop_slot = -1;
    mark_paint_dirty(ui.tree, m.table);
    return true;
}

bool table_key(Ui& ui, Key key, Mods mods) {
    Tree& t = ui.tree;
    // A focused header cell takes the key for itself: what header_key leaves unused is not offered
    // to the rows.
    if (Table_Slot h = table_of_header(ui, t.focus); h.table != no_node) return header_key(ui, h, key, mods);
    Table_State* s = t.tables.find(t.focus);
    return s && rows_key(ui, t.focus, *s, key, mods);
}

void table_row_click(Ui& ui, Node row, Node view, std::int64_t index) {
    Tree& t = ui.tree;
    Input_State& in = input_of(ui);
    Table_State* s = t.tables.find(view);
    if (!s) return;
    set_focus(ui, view, false);
    double now = in.event_ms;
    // Needs the same row twice within the double-click time. A time of 0 never counts as a double
    // click.
    bool twice = now > 0 && s->last_row == index && now - s->last_click < row_double_click_ms;
    s->last_click = now;
    s->last_row = index;
    Selection* sel = s->sel;
    // Must be read before the selection changes below, since a plain click makes any row the only
    // selected one. It tells whether the row was already alone before this click.
    bool only = sel && sel->rows.size() == 1 && selection_contains(*sel, index) && sel->cursor == index;
    Mods mods = in.key_mods;
    bool plain = !mods.has(Mod::Shift) && !mods.has(Mod::Ctrl);
    if (sel) {
        if (mods.has(Mod::Shift))
            selection_range(*sel, index);
        else if (mods.has(Mod::Ctrl))
            selection_toggle(*sel, index);
        else
            selection_set(*sel, index);
        changed(ui, view);
    }
    // Any new click on a row cancels a waiting edit, so a double click on the only selected row
    // activates it instead of editing it.
    s->edit_at = 0;
    if (twice) {
        handler_send(ui, s->on_activate, index, view);
        return;
    }
    if (!plain) return;
    handler_send(ui, s->on_click, index, view);
    if (!only || s->on_edit.empty()) return;
    // A slow second click on the only selected row edits the cell under the pointer.
    std::int64_t col = 0;
    if (const Node_Data* rd = node_get(t, row)) {
        float x = in.pointer_pos.x - rd->abs.x;
        for (std::size_t k = 0; k < s->xs.size() && k < s->ws.size(); ++k)
            if (x >= s->xs[k] && x < s->xs[k] + s->ws[k]) col = static_cast<std::int64_t>(k);
    }
    // The edit is only scheduled here. The wake-up makes sure a tick comes when it is due, and
    // table_tick then sends it.
    s->edit_at = t.now_ms + edit_delay_ms;
    s->edit_cell = {index, col};
    wake_at(t, view, s->edit_at, false);
}

void table_select_one(Ui& ui, Node table, std::int64_t i) {
    Table_State* s = ui.tree.tables.find(table);
    // Passing no modifiers makes move_to replace the selection rather than extend it.
    if (s && s->sel && s->count > 0) move_to(ui, table, *s, i, {});
}

bool table_context_press(Ui& ui, Vec2 p) {
    Row_Hit h = table_row_of(ui, hit_test(ui, p));
    Table_State* s = ui.tree.tables.find(h.ref.view);
    if (!s) return false;
    set_focus(ui, h.ref.view, false);
    // A row already in the selection leaves it untouched, so a context menu can act on several
    // rows.
    if (s->sel && !selection_contains(*s->sel, h.ref.index)) {
        selection_set(*s->sel, h.ref.index);
        changed(ui, h.ref.view);
    }
    handler_send(ui, s->on_context, h.ref.index, h.ref.view);
    return true;
}

void table_tick(Ui& ui) {
    Tree& t = ui.tree;
    for (auto& [n, s] : t.tables) {
        const Node_Data* d = node_get(t, n);
        if (!d) continue;
        // Laid out at another width than the columns were shared for (the window was
        // resized, or this is the first layout): share them out again. A table as wide as
        // its columns, which are wider than they were shared for, sizes to them: left alone.
        float w = d->rect.w - d->layout.padding[1] - d->layout.padding[3];
        // With columns shared for 400 that came out 500 wide, a table laid out at 500 is left
        // alone, while one at 450 is rebuilt. The half pixel absorbs rounding.
        bool sized_by_columns = s.total_w > s.built_w && std::abs(w - s.total_w) <= 0.5f;
        if (w > 0 && std::abs(w - s.built_w) > 0.5f && !sized_by_columns) view_dirty(ui);
        // Holds the row plus one, so that 0 can mean none. The request waits until the list has a
        // viewport with some height.
        if (s.reveal_pending > 0) {
            const Scroll_State* ss = t.scrolls.find(s.list);
            if (ss && ss->viewport.y > 0) {
                table_reveal(ui, n, s.reveal_pending - 1);
                s.reveal_pending = 0;
            }
        }
        if (s.edit_at > 0 && t.now_ms >= s.edit_at) {
            // Reset before the handler runs, so one slow click sends at most one edit.
            s.edit_at = 0;
            if (s.edit_cell.row < s.count) handler_send(ui, s.on_edit, s.edit_cell, n);  // still a row
        }
    }
}

void paint_table_over(Tree& t, Node n, Node_Data& nd, Layer& out) {
    const Table_State* s = t.tables.find(n);
    if (!s) return;
    Table_Look look = table_look(t.theme);
    float op = t.paint_opacity;
    auto times = [op](Color c) {
        c[3] *= op;
        return c;
    };
    // The row under the pointer, where the rows' list shows it.
    if (const Node_Data* list = node_get(t, s->list); list && s->hover_row >= 0 && s->hover_row < s->count) {
        Vec2 off{};
        if (const Scroll_State* sc = t.scrolls.find(s->list)) off = sc->offset;
        // Computed from the index, as rows share one height: row 10 at height 24, scrolled by 100,
        // starts 140 below the list's padded top. The strip is then cut to the list's box, and a
        // row scrolled out of it draws nothing.
        float top = list->abs.y + list->layout.padding[0] - off.y + static_cast<float>(s->hover_row) * s->row_height;
        float y0 = std::max(top, list->abs.y), y1 = std::min(top + s->row_height, list->abs.y + list->abs.h);
        if (y1 > y0)
            out.cmds.push_back(
                Draw_Rect{.rect = {list->abs.x, y0, list->abs.w, y1 - y0}, .color = times(look.hover_fill)});
    }
    paint_marquee(t, s->list, &s->grid, out, look.marquee);
    const Node_Data* header = node_get(t, s->header);
    if (!header) return;
    // The header as painted: the table's painted place and the header's place in it.
    float hx = nd.abs.x + header->rect.x, hy = nd.abs.y + header->rect.y, hh = header->rect.h;
    std::int64_t n_slots = slots(*s);
    for (std::int64_t slot = 0; slot + 1 < n_slots; ++slot)
        out.cmds.push_back(Draw_Rect{.rect = {hx + divider_x(*s, slot) - look.divider_width / 2, hy + look.divider_inset,
                                              look.divider_width, hh - 2 * look.divider_inset},
                                     .color = times(look.divider)});
    // A resize in progress takes precedence over the hover. The bound below also drops a slot that
    // no longer has a divider because there are fewer columns.
    std::int64_t lit = s->resize_col >= 0 ? s->resize_col : s->hover_col;
    if (lit >= 0 && lit + 1 < n_slots)
        out.cmds.push_back(
            Draw_Rect{.rect = {hx + divider_x(*s, lit) - 1, nd.abs.y, 2, nd.abs.h}, .color = times(look.indicator)});
    if (s->drag_slot >= 0 && s->drop_slot >= 0) {
        std::int64_t k = column_at(*s, s->drop_slot);
        // A drop after the last column has no column to take its left edge from, so the marker
        // stands at the total width.
        float x = s->drop_slot >= n_slots || k < 0 ? s->total_w : s->xs[static_cast<std::size_t>(k)];
        out.cmds.push_back(Draw_Rect{
            .rect = {hx + x - 1.5f, nd.abs.y, 3, nd.abs.h}, .color = times(look.indicator), .radius = 1.5f});
        // Fades the header cell being moved by laying the table's fill over it at 35 per cent,
        // scaled by the paint opacity.
        if (std::int64_t d = column_at(*s, s->drag_slot); d >= 0)
            out.cmds.push_back(Draw_Rect{.rect = {hx + s->xs[static_cast<std::size_t>(d)], hy,
                                                  s->ws[static_cast<std::size_t>(d)], hh},
                                         .color = {look.fill[0], look.fill[1], look.fill[2], 0.35f * op}});
    }
}

}  // namespace veska
