// Free placement in the icon view: every item on a cell of its own, remembered by the
// application. The placement pass resolves collisions and gives new items the first
// free cells; dropped tiles land on free cells near where they were let go.
//
// Cells come from stored data, so a cell outside [0, cell_max] is treated as no cell,
// and a cell that finds no room in the rings around it takes the first free cell of the
// fill order: two items never share a cell. Tiles dragged within the view report
// their new cells through `on_place`.
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "veska/tree/containers.hpp"
#include "veska/views/grid_sel.hpp"
#include "veska/views/icon_view.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska {

namespace {

inline constexpr std::int64_t ring_limit = 63;

float pitch_y(const Icon_View_State& s) { return s.tile.y + s.gap; }

// The cell coordinate of a content offset, 0 for what lies before the first cell.
std::int64_t cell_at(float v, float pitch) {
    double q = std::trunc(static_cast<double>(v) / static_cast<double>(pitch > 0 ? pitch : 1.0f));
    if (!(q > 0)) return 0;
    return static_cast<std::int64_t>(std::min<double>(q, cell_max));
}

// The tiles a column holds and the rows of tiles to build: from the view's laid-out height
// (the surface's before the view is laid out) and the scroll offset of `list`.
struct Placed_Rows {
    std::int64_t per_col = 1;
    std::array<std::int64_t, 2> band{};
};
Placed_Rows placed_rows(Tree& t, Node view, const Icon_View_State& s, Node list) {
    const Node_Data* vd = node_get(t, view);
    float h = vd && vd->rect.h > 0 ? vd->rect.h - vd->layout.padding[0] - vd->layout.padding[2] : t.viewport.y;
    float pitch = pitch_y(s);
    double fit = pitch > 0 ? std::trunc(static_cast<double>(h) / pitch) : 1;
    Placed_Rows r;
    r.per_col = fit >= 1 ? static_cast<std::int64_t>(std::min<double>(fit, cell_max + 1.0)) : 1;
    const Scroll_State* ss = list != no_node ? t.scrolls.find(list) : nullptr;
    float y = ss ? ss->offset.y : 0;
    r.band = {std::max<std::int64_t>(cell_at(y, pitch) - 1, 0), cell_at(h + y, pitch) + 1};
    return r;
}

}  // namespace

bool icon_view_rows_moved(Tree& t, Node view, const Icon_View_State& s) {
    if (!s.placed || !node_live(t, s.list)) return false;
    Placed_Rows r = placed_rows(t, view, s, s.list);
    return r.per_col != s.per_col || r.band != s.band;
}

std::optional<Cell> icon_view_free_near(const Cell_Map& taken, Cell c) {
    for (std::int64_t d = 1; d <= ring_limit; ++d)
        for (std::int64_t dy = -d; dy <= d; ++dy) {
            bool edge_row = dy == -d || dy == d;
            for (std::int64_t dx = -d; dx <= d; dx += edge_row ? 1 : 2 * d) {
                Cell n{c[0] + dx, c[1] + dy};
                if (cell_usable(n) && !taken.contains(cell_key(n))) return n;
            }
        }
    return std::nullopt;
}

Cell icon_view_fill_next(const Cell_Map& taken, Cell& from, std::int64_t per_col) {
    per_col = std::max<std::int64_t>(per_col, 1);
    from[0] = std::max<std::int64_t>(from[0], 0);
    from[1] = std::clamp<std::int64_t>(from[1], 0, per_col - 1);
    while (taken.contains(cell_key(from))) {
        if (++from[1] >= per_col) {
            from[1] = 0;
            from[0] += 1;
        }
    }
    return from;
}

std::int64_t icon_view_end_placed(const Icon_View_State& s, bool last) {
    std::int64_t n = std::min<std::int64_t>(s.count, std::ssize(s.cells)), best = -1;
    Cell at{};
    for (std::int64_t i = 0; i < n; ++i) {
        Cell c = s.cells[static_cast<std::size_t>(i)];
        if (c[0] < 0 || c[1] < 0) continue;
        if (best < 0 || (last ? c >= at : c < at)) best = i, at = c;
    }
    return std::max<std::int64_t>(best, 0);
}

Node icon_view_of(Ui& ui, Node n) {
    Tree& t = ui.tree;
    for (const Node_Data* d = node_get(t, n); d; d = node_get(t, n = d->parent))
        if (const Icon_View_State* s = t.icon_views.find(n)) return s->placed ? n : no_node;
    return no_node;
}

std::vector<Cell> icon_view_drop_cells(const Icon_View_State& s, std::span<const std::int64_t> items,
                                       std::int64_t lead, Cell target) {
    std::int64_t n = std::min<std::int64_t>(s.count, std::ssize(s.cells));
    auto cell_of = [&](std::int64_t i) { return i >= 0 && i < n ? s.cells[static_cast<std::size_t>(i)] : target; };
    Cell from = cell_of(lead);
    Cell delta{target[0] - from[0], target[1] - from[1]};

    std::unordered_set<std::int64_t> dragged(items.begin(), items.end());
    Cell_Map scratch;
    for (std::int64_t i = 0; i < n; ++i)
        if (Cell c = s.cells[static_cast<std::size_t>(i)]; !dragged.contains(i) && cell_usable(c))
            scratch[cell_key(c)] = i;

    std::vector<Cell> out;
    out.reserve(items.size());
    Cell fill{0, 0};
    for (std::int64_t item : items) {
        Cell c = cell_of(item);
        c = {std::clamp<std::int64_t>(c[0] + delta[0], 0, cell_max), std::clamp<std::int64_t>(c[1] + delta[1], 0, cell_max)};
        if (scratch.contains(cell_key(c))) {
            std::optional<Cell> near = icon_view_free_near(scratch, c);
            c = near ? *near : icon_view_fill_next(scratch, fill, s.per_col);
        }
        scratch[cell_key(c)] = item;
        out.push_back(c);
    }
    return out;
}

bool icon_view_drop(Ui& ui, Node view, std::span<const std::int64_t> items, std::int64_t lead, Vec2 p) {
    Tree& t = ui.tree;
    Icon_View_State* s = t.icon_views.find(view);
    if (!s || !s->placed || s->on.on_place.empty()) return false;
    const Node_Data* stack = node_get(t, s->stack);
    if (!stack || lead < 0 || lead >= s->count) return false;
    Place_Drop drop;
    for (std::int64_t i : items)
        if (i >= 0 && i < s->count) drop.items.push_back(i);
    if (drop.items.empty()) return false;
    drop.cell = {cell_at(p.x - stack->abs.x, s->tile.x + s->gap), cell_at(p.y - stack->abs.y, pitch_y(*s))};
    drop.cells = icon_view_drop_cells(*s, drop.items, lead, drop.cell);
    drop.item = lead;
    return handler_send(ui, s->on.on_place, drop, view);
}

void icon_view_place(Ui& ui, Node view, Icon_View_State& s, std::source_location loc) {
    Tree& t = ui.tree;
    std::int64_t count = s.count;
    s.cells.assign(static_cast<std::size_t>(count), Cell{-1, -1});
    s.taken.clear();

    const float pitch = pitch_y(s);
    s.per_col = placed_rows(t, view, s, no_node).per_col;

    // Remembered cells first, in index order: on a collision the lower index keeps the cell.
    for (std::int64_t i = 0; i < count; ++i) {
        Cell c = s.place_of(s.place_user, i);
        if (!cell_usable(c)) continue;
        if (s.taken.contains(cell_key(c))) {
            std::optional<Cell> near = icon_view_free_near(s.taken, c);
            if (!near) continue;  // no room around it: the fill order places it below
            c = *near;
        }
        s.cells[static_cast<std::size_t>(i)] = c;
        s.taken[cell_key(c)] = i;
    }
    // Then the rest, down the columns from the top left, around the placed ones.
    Cell at{0, 0};
    std::int64_t rows_used = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        Cell& c = s.cells[static_cast<std::size_t>(i)];
        if (c[0] < 0) {
            c = icon_view_fill_next(s.taken, at, s.per_col);
            s.taken[cell_key(c)] = i;
        }
        rows_used = std::max(rows_used, c[1] + 1);
    }
    s.rows_used = rows_used;

    Node sc = scroll(ui, {.flex = 1}, 1, loc);
    if (ui.scopes.back().node != sc) return;
    ui.scopes.back().extra_ends = 1;
    s.list = sc;
    if (Node_Data* d = node_get(t, sc)) d->access.role = Role::None;

    Reconciled st = reconcile_child(ui, Kind_Tag::Box, 1, loc, "icon_view_stack");
    if (Node_Data* d = node_get(t, st.n)) {
        d->access.role = Role::None;
        Layout_Props lp = d->layout;
        lp.axis = Axis::Stack;
        lp.height = std::max(s.tile.y, static_cast<float>(rows_used) * pitch + s.tile.y / 2);
        set_layout(t, st.n, lp);
    }
    scope_open(ui, st.n, loc, {.extra_ends = 2});
    s.stack = st.n;

    s.band = placed_rows(t, view, s, sc).band;

    if (!s.on.on_range.empty() && (s.range_sent[0] != 0 || s.range_sent[1] != count)) {
        s.range_sent = {0, count};
        handler_send(ui, s.on.on_range, s.range_sent, view);
    }
}

// ---- dragging tiles to other cells ----

namespace {

Icon_View_State* dragging_view(Ui& ui, Node& view) {
    for (auto& [n, s] : ui.tree.icon_views)
        if (s.drag_lead >= 0) {
            view = n;
            return &s;
        }
    return nullptr;
}

void drag_clear(Ui& ui, Icon_View_State& s) {
    if (s.dragging) ui.tree.drag_source = ui.tree.drag_over = no_node;
    s.drag_lead = -1;
    s.dragging = false;
    s.drag_items.clear();
}

}  // namespace

bool icon_view_drag_press(Ui& ui, Node n, Vec2 p) {
    for (auto& [view, s] : ui.tree.icon_views)
        if (s.drag_lead >= 0) drag_clear(ui, s);  // a drag whose release never came
    const Row_Ref* r = input_of(ui).row_refs.find(n);
    Icon_View_State* s = r ? ui.tree.icon_views.find(r->view) : nullptr;
    if (!s || !s->placed || s->on.on_place.empty() || r->index < 0 || r->index >= s->count) return false;
    s->drag_lead = r->index;
    s->drag_press = p;
    s->dragging = false;
    return true;
}

int icon_view_drag_move(Ui& ui, Vec2 p) {
    Node view{};
    Icon_View_State* s = dragging_view(ui, view);
    if (!s) return -1;
    Tree& t = ui.tree;
    Input_State& in = input_of(ui);
    if (!in.buttons.has(Mouse_Button::Left)) {
        if (s->dragging) return 0;  // the move that comes with the release
        drag_clear(ui, *s);         // the press's release went elsewhere
        return -1;
    }
    if (!s->dragging) {
        if (std::abs(p.x - s->drag_press.x) < grid_band_threshold && std::abs(p.y - s->drag_press.y) < grid_band_threshold)
            return -1;
        // A selected tile drags the whole selection; any other tile drags itself.
        s->drag_items.clear();
        if (s->sel && selection_contains(*s->sel, s->drag_lead) && s->sel->rows.size() > 1) {
            for (std::int64_t i : s->sel->rows)
                if (i >= 0 && i < s->count) s->drag_items.push_back(i);
            std::ranges::sort(s->drag_items);
        } else {
            s->drag_items.push_back(s->drag_lead);
        }
        s->dragging = true;
        t.drag_source = in.pressed;
        if (Node_Data* d = node_get(t, in.pressed)) {
            d->clear(Node_Flag::Pressed);
            mark_paint_dirty(t, in.pressed);
        }
        in.pressed = no_node;  // the release is a drop, not a click
    }
    Node over = icon_view_of(ui, hit_test(ui, p)) == view ? view : no_node;
    if (over == t.drag_over) return 0;
    t.drag_over = over;
    mark_paint_dirty(t, view);
    return 1;
}

bool icon_view_drag_release(Ui& ui, Vec2 p) {
    Node view{};
    Icon_View_State* s = dragging_view(ui, view);
    if (!s) return false;
    bool dragged = s->dragging;
    std::vector<std::int64_t> items(s->drag_items.begin(), s->drag_items.end());
    std::int64_t lead = s->drag_lead;
    drag_clear(ui, *s);
    if (!dragged) return false;  // a press without a drag: the click goes on
    mark_paint_dirty(ui.tree, view);
    if (icon_view_of(ui, hit_test(ui, p)) == view) icon_view_drop(ui, view, items, lead, p);
    return true;
}

bool icon_view_drag_key(Ui& ui, Key key, Mods) {
    Node view{};
    Icon_View_State* s = dragging_view(ui, view);
    if (!s || !s->dragging || key != Key::Escape) return false;
    drag_clear(ui, *s);
    mark_paint_dirty(ui.tree, view);
    return true;
}

}  // namespace veska
