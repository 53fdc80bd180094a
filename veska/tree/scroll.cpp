/*
 * Moves the offsets held in Tree::scrolls and works out where the scrollbars lie. Keys, drags,
 * reveals and wheel steps end in scroll_to, which changes the offset at once and asks for a
 * layout, or in scroll_to_smooth, which stores a target and sets anim_active for a glide. Both
 * clamp the wanted offset to the range left by content and viewport, so callers may overshoot.
 * Hover, press and drag share scrollbar_geometry, and scrollbar_drag relies on the axis and
 * starting point that scrollbar_press stored.
 */
#include "veska/tree/scroll.hpp"
#include "veska/tree/scroll_key.hpp"

#include <algorithm>
#include <cmath>

#include "veska/tree/tree.hpp"

namespace veska {

namespace {

float& on(Vec2& v, int axis) { return axis != 0 ? v.y : v.x; }
float on(const Vec2& v, int axis) { return axis != 0 ? v.y : v.x; }

Node_Flag axis_flag(int axis) { return axis != 0 ? Node_Flag::Scroll_V : Node_Flag::Scroll_H; }
bool scrolls(const Node_Data& d) { return d.has(Node_Flag::Scroll_V) || d.has(Node_Flag::Scroll_H); }
// The axis `at_end` looks at: vertical when the area scrolls vertically.
int main_axis(const Node_Data& d) { return d.has(Node_Flag::Scroll_V) ? 1 : 0; }
// The largest offset on the axis: content 500 in a viewport of 200 gives 300, and content that
// fits gives 0.
float room(const Scroll_State& s, int axis) { return std::max(on(s.content, axis) - on(s.viewport, axis), 0.0f); }
bool overflows(const Scroll_State& s, int axis) { return on(s.content, axis) - on(s.viewport, axis) > 0.5f; }

// The offset clamped into the scroll range on the axes the area scrolls; kept on the others.
Vec2 clamped(const Node_Data& d, const Scroll_State& s, Vec2 want) {
    Vec2 out = s.offset;
    for (int a = 0; a < 2; ++a) {
        if (!d.has(axis_flag(a))) continue;
        float v = on(want, a);
        // NaN is caught before std::clamp, whose comparisons it would fail, passing through into
        // the offset.
        on(out, a) = std::isnan(v) ? 0 : std::clamp(v, 0.0f, room(s, a));
    }
    return out;
}

bool at_end_of(const Node_Data& d, const Scroll_State& s, Vec2 offset) {
    int a = main_axis(d);
    // The last 2 pixels count as the end: with a range of 300, an offset of 298 is enough. Content
    // that fits has a range of 0 and is at its end from the start.
    return on(offset, a) >= room(s, a) - 2;
}

struct Bar_Style {
    float width, hover_width, margin, min_thumb;
};
Bar_Style bar_style(const Theme& th) {
    const Scrollbar_Style& b = th.scrollbar;
    return {b.width.value_or(6), b.hover_width.value_or(10), b.margin.value_or(3), b.min_thumb.value_or(24)};
}

bool inside(Rect r, Vec2 p) { return p.x >= r.x && p.x < r.x + r.w && p.y >= r.y && p.y < r.y + r.h; }

// Node of a live scrolling area with its state.
struct Area {
    Node_Data* d = nullptr;
    // Null while the area has no scroll state, so a set `d` alone says that the node scrolls.
    Scroll_State* s = nullptr;
};
Area area_of(Tree& t, Node n) {
    Node_Data* d = node_get(t, n);
    if (!d || !scrolls(*d)) return {};
    return {d, t.scrolls.find(n)};
}

// Smoothly brings the span [top, top + h) of a list's content into its viewport.
bool reveal_span(Ui& ui, Node list, float top, float h) {
    Tree& t = ui.tree;
    Scroll_State* s = t.scrolls.find(list);
    if (!s) return false;
    float oy = s->offset.y, vh = s->viewport.y;
    // The top edge is tested first, so a span taller than the viewport can align by its top. With
    // offset 100 and viewport 200, a span from 350 to 380 gives 180, and one from 150 to 180
    // leaves 100.
    float target = oy > top ? top : top + h > oy + vh ? top + h - vh : oy;
    return scroll_to_smooth(ui, list, {s->offset.x, target});
}

}  // namespace

bool scroll_to(Ui& ui, Node n, Vec2 offset) {
    Tree& t = ui.tree;
    Node_Data* d = node_get(t, n);
    if (!d || !scrolls(*d)) return false;
    Scroll_State& s = t.scrolls[n];
    Vec2 now = clamped(*d, s, offset);
    if (now == s.offset) return false;
    s.at_end = at_end_of(*d, s, now);
    // Adds up the moves since the last layout, which scroll_rect_into_view subtracts again. From a
    // sum of 0, moving from 100 to 130 to 150 leaves 50, and 150 - 50 gives back the laid-out 100.
    s.shift_since_layout.x += now.x - s.offset.x;
    s.shift_since_layout.y += now.y - s.offset.y;
    s.offset = now;
    // A jump ends the glide; otherwise scroll_key would go on counting from the old target.
    s.smooth = false;
    s.last_activity_ms = t.now_ms;
    // Scrollbars show for 900 ms after the last activity; wake to hide them.
    wake_at(t, n, t.now_ms + 901, false);
    mark_layout_dirty(t, n);
    return true;
}

bool scroll_to_smooth(Ui& ui, Node n, Vec2 target) {
    Tree& t = ui.tree;
    Area a = area_of(t, n);
    if (!a.d) return false;
    if (!a.s || t.theme.motion.reduce) return scroll_to(ui, n, target);
    Scroll_State& s = *a.s;
    Vec2 to = clamped(*a.d, s, target);
    if (to == s.offset) return false;
    // Judged from the target, so the flag already tells where the glide will rest while the offset
    // is still on its way.
    s.at_end = at_end_of(*a.d, s, to);
    s.target = to;
    s.smooth = true;
    s.fling = false;
    s.last_activity_ms = t.now_ms;
    t.anim_active = true;
    mark_paint_dirty(t, n);
    return true;
}

void scroll_fling(Ui& ui, Node n, Vec2 velocity) {
    Tree& t = ui.tree;
    Area a = area_of(t, n);
    if (!a.s || t.theme.motion.reduce) return;
    // The negated test also turns away a NaN speed, which `< 40` would let through. The axes are
    // summed: 25 and 20 start a fling, 25 and 10 do not.
    if (!(std::abs(velocity.x) + std::abs(velocity.y) >= 40)) return;
    a.s->velocity = velocity;
    a.s->fling = true;
    t.anim_active = true;
}

bool scroll_by(Ui& ui, Node n, Vec2 delta) {
    const Scroll_State* s = ui.tree.scrolls.find(n);
    Vec2 from = s ? s->offset : Vec2{};
    return scroll_to(ui, n, {from.x + delta.x, from.y + delta.y});
}

bool scroll_key(Ui& ui, Key key, bool fall_back, Mods mods) {
    Tree& t = ui.tree;
    Node n = scroll_ancestor(t, keys_focus(t));
    if (n == no_node && fall_back) n = t.scroll_hover;
    Area a = area_of(t, n);
    if (!a.s) return false;
    bool both = a.d->has(Node_Flag::Scroll_V) && a.d->has(Node_Flag::Scroll_H);
    int axis = a.d->has(Node_Flag::Scroll_V) && !(both && mods.has(Mod::Shift)) ? 1 : 0;
    // During a glide the count starts at its target, so quick presses add up: with a viewport of
    // 200 and enough content, two Page_Down presses from 0 head for 180 and then 360.
    Vec2 to = a.s->smooth ? a.s->target : a.s->offset;
    float& v = on(to, axis);
    switch (key) {
        case Key::Home: v = 0; break;
        // The content length lies beyond the largest offset; the clamp in scroll_to_smooth brings
        // it back, as it does a Page_Up that goes below 0.
        case Key::End: v = on(a.s->content, axis); break;
        case Key::Page_Up: v -= 0.9f * on(a.s->viewport, axis); break;
        case Key::Page_Down: v += 0.9f * on(a.s->viewport, axis); break;
        default: return false;
    }
    return scroll_to_smooth(ui, n, to);
}

bool scroll_rect_into_view(Ui& ui, Node n, bool instant, Rect rect) {
    Tree& t = ui.tree;
    const Node_Data* start = node_get(t, n);
    if (!start) return false;
    float m = std::max(focus_ring_margin(t.theme), 4.0f);
    bool any = false;
    // The walk starts at the parent, so n does not scroll itself for its own rectangle.
    for (Node up = start->parent; Node_Data* d = node_get(t, up); up = d->parent) {
        Scroll_State* s = scrolls(*d) ? t.scrolls.find(up) : nullptr;
        if (!s) continue;
        Vec2 top{d->abs.x + d->layout.padding[3], d->abs.y + d->layout.padding[0]};
        // The signed distance to scroll on one axis, 0 when the rectangle already fits with its
        // margin. With a margin of 4 and a view from 100 to 300, a rectangle from 290 to 320 needs
        // 24, and one starting at 90 needs -14.
        auto need = [&](float lo, float len, float start, float view) {
            if (lo - m < start) return (lo - m) - start;
            if (lo + len + m > start + view) return (lo + len + m) - (start + view);
            return 0.0f;
        };
        Vec2 by{d->has(Node_Flag::Scroll_H) ? need(rect.x, rect.w, top.x, s->viewport.x) : 0.0f,
                d->has(Node_Flag::Scroll_V) ? need(rect.y, rect.h, top.y, s->viewport.y) : 0.0f};
        if (by == Vec2{}) continue;
        // The rectangle is where the last layout put it: measure from the offset of that
        // layout, so asking again before the next one (a glide step or a jump between)
        // heads for the same place instead of going further.
        Vec2 laid{s->offset.x - s->shift_since_layout.x, s->offset.y - s->shift_since_layout.y};
        Vec2 to{laid.x + by.x, laid.y + by.y};
        any |= instant ? scroll_to(ui, up, to) : scroll_to_smooth(ui, up, to);
    }
    return any;
}

Node scroll_ancestor(const Tree& t, Node n) {
    for (Node up = n; const Node_Data* d = node_get(t, up); up = d->parent)
        if (scrolls(*d)) return up;
    return no_node;
}

Node scroll_ancestor_axis(const Tree& t, Node n, int axis) {
    for (Node up = n; const Node_Data* d = node_get(t, up); up = d->parent)
        if (d->has(axis_flag(axis))) return up;
    return no_node;
}

Scrollbar_Geometry scrollbar_geometry(const Tree& t, Node n, int axis) {
    const Node_Data* d = node_get(t, n);
    const Scroll_State* s = d ? t.scrolls.find(n) : nullptr;
    if (!s || !d->has(axis_flag(axis)) || !overflows(*s, axis)) return {};
    Bar_Style b = bar_style(t.theme);
    bool wide = (s->thumb_drag && (s->thumb_axis != 0) == (axis != 0)) ||
                (t.bar_hover == n && (t.bar_hover_axis != 0) == (axis != 0));
    float th = wide ? b.hover_width : b.width, e = b.margin;
    int other = axis != 0 ? 0 : 1;
    // Space left free at the far end when the other axis has a bar too, so the tracks do not
    // cross. It uses the hover width, 10 + 2 * 3 = 16 by default, so this track keeps its length
    // when the other bar widens.
    float corner = d->has(axis_flag(other)) && overflows(*s, other) ? b.hover_width + 2 * e : 0;
    const Rect& r = d->abs;
    Scrollbar_Geometry g;
    g.track = axis != 0 ? Rect{r.x + r.w - th - e, r.y + e, th, r.h - 2 * e - corner}
                        : Rect{r.x + e, r.y + r.h - th - e, r.w - 2 * e - corner, th};
    float len = axis != 0 ? g.track.h : g.track.w;
    // Without any track length the result goes back with `ok` still false, and callers ignore its
    // rectangles.
    if (!(len > 0)) return g;
    float content = on(s->content, axis), view = on(s->viewport, axis);
    // The thumb takes the viewport's share of the track, but no less than the minimum unless the
    // track is shorter. Content 1000, viewport 200 and track 100 give 20, raised to 24; offset
    // 400, half the range of 800, then puts it at 38 of the 76 free pixels.
    float thumb = std::max(view / content * len, std::min(b.min_thumb, len));
    float at = on(s->offset, axis) / std::max(content - view, 1.0f) * (len - thumb);
    g.thumb = axis != 0 ? Rect{g.track.x, g.track.y + at, th, thumb} : Rect{g.track.x + at, g.track.y, thumb, th};
    g.ok = true;
    return g;
}

std::optional<Rect> scrollbar_zone(const Tree& t, Node n, int axis) {
    Scrollbar_Geometry g = scrollbar_geometry(t, n, axis);
    if (!g.ok) return std::nullopt;
    const Rect& r = node_get(t, n)->abs;
    Bar_Style b = bar_style(t.theme);
    float reach = b.hover_width + b.margin;
    // At least 18 wide, but at most a third of the area. The default reach is 13, so an area 60
    // wide gets 18 and one 45 wide gets 15; one 36 wide would get 12, less than the widened bar
    // takes, and has no zone.
    float z = std::min((axis != 0 ? r.w : r.h) / 3, std::max(reach, 18.0f));
    if (z < reach) return std::nullopt;
    return axis != 0 ? Rect{r.x + r.w - z, g.track.y, z, g.track.h} : Rect{g.track.x, r.y + r.h - z, g.track.w, z};
}

bool scroll_hover_update(Ui& ui, Node under, Vec2 pointer) {
    Tree& t = ui.tree;
    Node s = scroll_ancestor(t, under);
    Node bar{};
    std::int64_t axis = 1;
    if (s != no_node) {
        // Vertical goes first and wins where the two zones overlap. scrollbar_press tries them in
        // the same order, so the bar that is hovered is the one that gets pressed.
        for (int a : {1, 0}) {
            std::optional<Rect> z = scrollbar_zone(t, s, a);
            if (z && inside(*z, pointer)) {
                bar = s;
                axis = a;
                break;
            }
        }
    }
    bool changed = false;
    if (s != t.scroll_hover) {
        mark_paint_dirty(t, t.scroll_hover);
        mark_paint_dirty(t, s);
        t.scroll_hover = s;
        changed = true;
    }
    // scrollbar_geometry widens the bar named by these two fields, so both the node losing the
    // hover and the one gaining it are repainted, also when only the axis differs.
    if (bar != t.bar_hover || (bar != no_node && axis != t.bar_hover_axis)) {
        mark_paint_dirty(t, t.bar_hover);
        mark_paint_dirty(t, bar);
        t.bar_hover = bar;
        t.bar_hover_axis = axis;
        changed = true;
    }
    return changed;
}

bool scrollbar_press(Ui& ui, Node n, Vec2 pointer) {
    Tree& t = ui.tree;
    int axis = -1;
    Scrollbar_Geometry g;
    for (int a : {1, 0}) {
        g = scrollbar_geometry(t, n, a);
        std::optional<Rect> z = g.ok ? scrollbar_zone(t, n, a) : std::nullopt;
        if (z && inside(*z, pointer)) {
            axis = a;
            break;
        }
    }
    if (axis < 0) return false;
    Scroll_State& s = *t.scrolls.find(n);
    float p = on(pointer, axis);
    float track_at = axis != 0 ? g.track.y : g.track.x, track_len = axis != 0 ? g.track.h : g.track.w;
    float thumb_at = axis != 0 ? g.thumb.y : g.thumb.x, thumb_len = axis != 0 ? g.thumb.h : g.thumb.w;
    if (p < thumb_at || p >= thumb_at + thumb_len) {
        // On the track: the thumb's centre jumps under the pointer.
        float f = std::clamp((p - track_at - thumb_len / 2) / std::max(track_len - thumb_len, 1.0f), 0.0f, 1.0f);
        Vec2 to = s.offset;
        on(to, axis) = room(s, axis) * f;
        scroll_to(ui, n, to);
    }
    s.thumb_drag = true;
    s.thumb_axis = axis;
    // Read after the jump above, so the drag counts from where the thumb now stands.
    s.drag_start_off = on(s.offset, axis);
    s.drag_start_pos = p;
    s.last_activity_ms = t.now_ms;
    mark_paint_dirty(t, n);
    return true;
}

bool scrollbar_drag(Ui& ui, Node n, Vec2 pointer) {
    Tree& t = ui.tree;
    Scroll_State* s = t.scrolls.find(n);
    if (!s || !s->thumb_drag) return false;
    int axis = s->thumb_axis != 0 ? 1 : 0;
    Scrollbar_Geometry g = scrollbar_geometry(t, n, axis);
    if (!g.ok) return false;
    float free = axis != 0 ? g.track.h - g.thumb.h : g.track.w - g.thumb.w;
    float content = on(s->content, axis) - on(s->viewport, axis);
    Vec2 to = s->offset;
    // Measured from the press rather than the previous move, so pulling past an end adds no drift
    // and returning the pointer restores the offset. A range of 800 over 76 free pixels scrolls
    // about 10.5 for each pixel of travel.
    on(to, axis) = s->drag_start_off + content / std::max(free, 1.0f) * (on(pointer, axis) - s->drag_start_pos);
    return scroll_to(ui, n, to);
}

bool table_reveal(Ui& ui, Node table, std::int64_t index) {
    Tree& t = ui.tree;
    const Table_State* st = t.tables.find(table);
    const Node_Data* list = st ? node_get(t, st->list) : nullptr;
    if (!list) return false;
    // Each row starts one height plus one gap after the last: height 20 and gap 4 put row 3 at 72.
    float step = st->row_height + list->layout.gap;
    return reveal_span(ui, st->list, static_cast<float>(index) * step, st->row_height);
}

bool icon_view_reveal(Ui& ui, Node view, std::int64_t index) {
    Tree& t = ui.tree;
    const Icon_View_State* st = t.icon_views.find(view);
    if (!st) return false;
    // Items fill the rows in order, so with 4 columns item 9 is in row 2; a column count of 0 is
    // raised to 1 before dividing. Placed items take the row from their cell instead, and an index
    // without a cell falls back to row 0.
    std::int64_t row = index / std::max<std::int64_t>(st->cols, 1);
    if (st->placed)
        row = index >= 0 && static_cast<std::size_t>(index) < st->cells.size()
                  ? st->cells[static_cast<std::size_t>(index)][1]
                  : 0;
    return reveal_span(ui, st->list, (st->tile.y + st->gap) * static_cast<float>(row), st->tile.y);
}

}  // namespace veska
