/*
 * Turns a press, drag and release on a table or icon view into a band selection, and passes
 * clicks, type-ahead and context presses to the code of the view concerned. A press on empty space
 * starts the band at once; one on a table row waits in Input_State until the pointer has moved far
 * enough. The band itself is kept in the view's Grid_Sel in content coordinates, so it scrolls
 * with the cells. Each drag step rebuilds the selection from the rows saved at the start, and
 * release reports the result. The steps look the view up again through grid_of, so one that
 * vanished meanwhile ends the band.
 */
#include "veska/views/grid_sel.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "veska/views/icon_view.hpp"
#include "veska/input/input.hpp"
#include "veska/views/table.hpp"
#include "veska/views/tree_view.hpp"
#include "veska/tree/tree.hpp"

namespace veska {

namespace {

// n is a or lies inside a.
bool within(const Tree& t, Node n, Node a) {
    // Climbs the parent links, moving n along with d; a dead n, or running out of parents, gives
    // false.
    for (const Node_Data* d = node_get(t, n); d; d = node_get(t, n = d->parent))
        if (n == a) return true;
    return false;
}

// The cell coordinate that holds v, clamped so that far points and odd pitches stay countable.
std::int64_t cell_floor(float v, float pitch) {
    // A pitch of zero or less counts as 1, so nothing divides by zero. With a pitch of 90, v = 200
    // gives 2 and v = -5 gives -1.
    double q = std::floor(static_cast<double>(v) / static_cast<double>(pitch > 0 ? pitch : 1.0f));
    // Must come before the clamp, which lets NaN through; casting NaN to an integer is undefined.
    if (std::isnan(q)) return 0;
    return static_cast<std::int64_t>(std::clamp(q, -1.0, 2147483647.0));
}

// The band's top left corner, whichever way the pointer was dragged. An axis whose start is NaN
// takes the current point here and in band_hi, so the band has no extent along it.
Vec2 band_lo(const Grid_Sel& g) {
    return {std::isnan(g.m_start.x) ? g.m_cur.x : std::min(g.m_start.x, g.m_cur.x),
            std::isnan(g.m_start.y) ? g.m_cur.y : std::min(g.m_start.y, g.m_cur.y)};
}
Vec2 band_hi(const Grid_Sel& g) {
    return {std::isnan(g.m_start.x) ? g.m_cur.x : std::max(g.m_start.x, g.m_cur.x),
            std::isnan(g.m_start.y) ? g.m_cur.y : std::max(g.m_start.y, g.m_cur.y)};
}

// Selects the cells the band touches, on top of `base`.
void band_select(const Grid_Info& g) {
    Selection& sel = *g.sel;
    Grid_Sel& gs = *g.grid;
    // Starting again from the saved rows lets cells drop out when the band shrinks back.
    sel.rows.clear();
    sel.rows.insert(gs.base.begin(), gs.base.end());
    Vec2 lo = band_lo(gs), hi = band_hi(gs);
    // A band wholly left of or above the first cell touches nothing, so only the saved rows stay
    // selected.
    if (hi.x < 0 || hi.y < 0) return;
    Vec2 pitch{g.cell.x + g.gap, g.cell.y + g.gap};
    // With cells 80 wide and a gap of 10 the pitch is 90: a band from x = 85 to 200 spans columns
    // 0 to 2. Column 0 ends at 80, before the band starts, so the gap test in the loop drops it.
    std::int64_t k0 = std::max<std::int64_t>(0, cell_floor(lo.x, pitch.x)), k1 = cell_floor(hi.x, pitch.x);
    std::int64_t r0 = std::max<std::int64_t>(0, cell_floor(lo.y, pitch.y)), r1 = cell_floor(hi.y, pitch.y);

    // Items by cell of a freely placed view; the band never reaches past the last one.
    std::unordered_map<std::uint64_t, std::int64_t> at;
    if (g.placed) {
        std::int64_t kmax = -1, rmax = -1;
        // The smaller of the two sizes keeps the index inside `cells` when it holds fewer entries
        // than the view has items.
        std::int64_t n = std::min<std::int64_t>(g.count, std::ssize(g.placed->cells));
        for (std::int64_t i = 0; i < n; ++i) {
            Cell c = g.placed->cells[static_cast<std::size_t>(i)];
            if (!cell_usable(c)) continue;
            // If two items name one cell, the lower index keeps it.
            at.try_emplace(cell_key(c), i);
            auto [k, r] = c;
            kmax = std::max<std::int64_t>(kmax, k);
            rmax = std::max<std::int64_t>(rmax, r);
        }
        // Without these limits a band dragged far out would walk up to two billion empty columns
        // or rows.
        k1 = std::min(k1, kmax);
        r1 = std::min(r1, rmax);
    } else {
        std::int64_t cols = std::max<std::int64_t>(g.cols, 1);
        k1 = std::min(k1, cols - 1);
        // Ten items in four columns end in row (10 - 1) / 4 = 2; with no items the limit is -1 and
        // the loop never runs.
        r1 = std::min(r1, g.count > 0 ? (g.count - 1) / cols : -1);  // rows past the items hold nothing
    }
    for (std::int64_t r = r0; r <= r1; ++r) {
        if (static_cast<float>(r) * pitch.y + g.cell.y < lo.y) continue;  // the band starts in the gap below
        for (std::int64_t k = k0; k <= k1; ++k) {
            if (lo.x > static_cast<float>(k) * pitch.x + g.cell.x) continue;  // starts in the gap to the right
            if (g.placed) {
                auto it = at.find(cell_key({k, r}));
                if (it != at.end()) sel.rows.insert(it->second);
            } else if (std::int64_t index = r * g.cols + k; index < g.count) {
                // The last row can be partly filled: in the case of ten items, its third and
                // fourth columns would be items 10 and 11, which the test above rejects.
                sel.rows.insert(index);
            }
        }
    }
}

}  // namespace

std::optional<Grid_Info> grid_of(Ui& ui, Node view) {
    Tree& t = ui.tree;
    if (Table_State* s = t.tables.find(view)) {
        const Node_Data* list = node_get(t, s->list);
        // The row is as wide as the wider of its columns and the list, so a band to the right of
        // the last column still touches it.
        float w = std::max(s->total_w, list ? list->rect.w : 0.0f);
        return Grid_Info{.list = s->list,
                         .cols = 1,
                         .cell = {w, s->row_height},
                         .gap = 0,
                         .count = s->count,
                         .sel = s->sel,
                         .grid = &s->grid};
    }
    if (Icon_View_State* s = t.icon_views.find(view))
        return Grid_Info{.list = s->list,
                         .cols = s->cols,
                         .cell = s->tile,
                         .gap = s->gap,
                         .count = s->count,
                         .sel = s->sel,
                         .grid = &s->grid,
                         .placed = s->placed ? s : nullptr};
    return std::nullopt;
}

// Takes off the list's origin and its left and top padding, then adds the scroll offset: a list at
// y = 100 with padding 4, scrolled by 60, maps y = 130 to 86. paint_marquee does the reverse.
Vec2 grid_content(const Ui& ui, const Grid_Info& g, Vec2 p) {
    const Node_Data* d = node_get(ui.tree, g.list);
    if (!d) return p;
    Vec2 off{};
    if (const Scroll_State* s = ui.tree.scrolls.find(g.list)) off = s->offset;
    return {p.x - (d->abs.x + d->layout.padding[3]) + off.x, p.y - (d->abs.y + d->layout.padding[0]) + off.y};
}

void grid_selection_changed(Ui& ui, Node view) {
    std::optional<Grid_Info> g = grid_of(ui, view);
    if (!g) return;
    view_dirty(ui);
    Input_State& in = input_of(ui);
    if (const Handler<std::int64_t>* h = in.on_change_int.find(view))
        handler_send(ui, *h, g->sel ? g->sel->cursor : std::int64_t{-1}, view);
}

bool grid_press(Ui& ui, Vec2 p) {
    Tree& t = ui.tree;
    Node hit = hit_test(ui, p);
    // Presses inside the overlay are left alone, even where a view lies beneath it.
    if (!node_live(t, hit) || within(t, hit, t.overlay)) return false;
    Input_State& in = input_of(ui);
    if (const Row_Ref* r = in.row_refs.find(in.hot)) {
        const Node_Data* d = node_get(t, hit);
        // Only the row or its cells may turn into a band; a press on some other control in the row
        // stays with that control. Either way the result is false, so the press goes on as a
        // normal click.
        if (t.tables.contains(r->view) && (d->access.role == Role::Row || d->access.role == Role::Cell))
            grid_band_pending(ui, r->view, p);
        return false;
    }
    for (auto& [view, s] : t.tables)
        if (grid_press_in(ui, view, hit, p)) return true;
    for (auto& [view, s] : t.icon_views)
        if (grid_press_in(ui, view, hit, p)) return true;
    return false;
}

bool grid_press_in(Ui& ui, Node view, Node hit, Vec2 p) {
    std::optional<Grid_Info> g = grid_of(ui, view);
    if (!g || !g->sel || !node_live(ui.tree, g->list) || !within(ui.tree, hit, g->list)) return false;
    // A press on a row, a tile or a control inside one is theirs.
    Node hot = input_of(ui).hot;
    // The list or the view itself being hot still counts as empty space; anything deeper in the
    // list does not.
    if (hot != g->list && hot != view && within(ui.tree, hot, g->list)) return false;
    return grid_start_band(ui, view, p);
}

bool grid_start_band(Ui& ui, Node view, Vec2 p) {
    std::optional<Grid_Info> g = grid_of(ui, view);
    if (!g || !g->sel) return false;
    Input_State& in = input_of(ui);
    set_focus(ui, view, false);
    Grid_Sel& gs = *g->grid;
    Selection& sel = *g->sel;
    gs.marquee = true;
    gs.m_start = gs.m_cur = grid_content(ui, *g, p);
    // Ctrl extends the selection only where it allows several rows; otherwise the band replaces
    // it.
    gs.m_add = in.key_mods.has(Mod::Ctrl) && sel.multi;
    gs.base.clear();
    if (gs.m_add) {
        gs.base.insert(sel.rows.begin(), sel.rows.end());
    } else if (!sel.rows.empty()) {
        // The old rows go at once and the handler hears of it, so a press on empty space without a
        // drag deselects.
        sel.rows.clear();
        sel.version += 1;
        grid_selection_changed(ui, view);
    }
    in.marquee_view = view;
    mark_paint_dirty(ui.tree, view);
    return true;
}

void grid_band_pending(Ui& ui, Node view, Vec2 p) {
    Input_State& in = input_of(ui);
    in.marquee_pending = view;
    in.marquee_press = p;
}

bool grid_band_pending_move(Ui& ui, Vec2 p) {
    Input_State& in = input_of(ui);
    if (in.marquee_pending == no_node) return false;
    // From a press at (100, 100), moving to (107, 107) is still a click, while (108, 100) starts a
    // band.
    if (std::abs(p.x - in.marquee_press.x) < grid_band_threshold &&
        std::abs(p.y - in.marquee_press.y) < grid_band_threshold)
        return false;
    Node view = in.marquee_pending;
    // Cleared first, so the takeover happens once per press.
    in.marquee_pending = no_node;
    // The press is no longer a click on the row.
    if (Node_Data* d = node_get(ui.tree, in.pressed)) {
        d->clear(Node_Flag::Pressed);
        mark_paint_dirty(ui.tree, in.pressed);
    }
    in.pressed = no_node;
    // The band starts where the button went down, not at p, so the distance moved before the
    // threshold is covered too.
    if (grid_start_band(ui, view, in.marquee_press)) grid_marquee_drag(ui, p);
    return true;
}

bool grid_marquee_drag(Ui& ui, Vec2 p) {
    Input_State& in = input_of(ui);
    std::optional<Grid_Info> g = grid_of(ui, in.marquee_view);
    if (!g) {
        in.marquee_view = no_node;
        return false;
    }
    g->grid->m_cur = grid_content(ui, *g, p);
    // Only the rows change during the drag; the view's handler is not called until release.
    if (g->sel) band_select(*g);
    mark_paint_dirty(ui.tree, in.marquee_view);
    view_dirty(ui);
    return true;
}

void grid_marquee_release(Ui& ui) {
    Input_State& in = input_of(ui);
    Node view = in.marquee_view;
    in.marquee_view = no_node;
    std::optional<Grid_Info> g = grid_of(ui, view);
    if (!g) return;
    g->grid->marquee = false;
    mark_paint_dirty(ui.tree, view);
    if (!g->sel) return;
    Selection& sel = *g->sel;
    // A selection made by a band alone has no cursor yet, so one of its rows becomes both cursor
    // and anchor.
    if (!sel.rows.empty() && sel.cursor < 0) sel.cursor = sel.anchor = *sel.rows.begin();
    grid_selection_changed(ui, view);
}

Click_Claim grid_click(Ui& ui, Node n) {
    // A click on the table itself (its header's empty end, the space below the rows) is no
    // choice of a row: its integer handler is `on_select`, which only selection changes send.
    if (ui.tree.tables.contains(n)) return Click_Claim::Taken;
    const Row_Ref* r = input_of(ui).row_refs.find(n);
    if (!r) return Click_Claim::Pass;
    if (ui.tree.tables.contains(r->view)) {
        table_row_click(ui, n, r->view, r->index);
        return Click_Claim::Taken;
    }
    if (ui.tree.icon_views.contains(r->view)) return icon_view_click(ui, n);
    return Click_Claim::Pass;
}

bool grid_type_ahead(Ui& ui, Node view, Type_Ahead_Source& out) {
    // A table without a selection or a label procedure falls through to the icon view's lookup.
    if (const Table_State* s = ui.tree.tables.find(view); s && s->sel && s->label_of) {
        out = {.count = s->count, .label = s->label_of, .user = s->label_user, .cursor = s->sel->cursor,
               .select = table_select_one};
        return true;
    }
    return icon_view_type_ahead(ui, view, out);
}

bool grid_context_press(Ui& ui, Vec2 p) {
    return table_context_press(ui, p) || icon_view_context_press(ui, p) || tree_context_press(ui, p);
}

void paint_marquee(Tree& t, Node list, const Grid_Sel* grid, Layer& out, Color color) {
    const Node_Data* d = node_get(t, list);
    if (!grid || !grid->marquee || !d) return;
    Vec2 off{};
    if (const Scroll_State* s = t.scrolls.find(list)) off = s->offset;
    Vec2 origin{d->abs.x + d->layout.padding[3] - off.x, d->abs.y + d->layout.padding[0] - off.y};
    Vec2 lo = band_lo(*grid), hi = band_hi(*grid);
    Color fill = color, edge = color;
    // The fill ignores the alpha of `color`, while the edge keeps it; both fade with the opacity
    // being painted.
    fill[3] = 0.15f * t.paint_opacity;
    edge[3] = color[3] * t.paint_opacity;
    out.cmds.push_back(Draw_Rect{.rect = {origin.x + lo.x, origin.y + lo.y, hi.x - lo.x, hi.y - lo.y},
                                 .color = fill,
                                 .radius = 2,
                                 .border_w = 1,
                                 .border = edge});
}

}  // namespace veska
