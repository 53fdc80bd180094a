// Chart interaction: the point nearest the pointer, hover and its readout, presses that
// pick a point, and the keyboard cursor that walks points and series.
#include <algorithm>
#include <cmath>
#include <format>

#include "veska/input/input.hpp"
#include "veska/views/chart.hpp"

namespace veska {

namespace {

constexpr float hit_radius = 24;

bool inside(const Rect& r, Vec2 p) {
    return p.x >= r.x && p.y >= r.y && p.x <= r.x + r.w && p.y <= r.y + r.h;
}

// A disabled chart can still be hovered and read; it refuses presses alone.
bool reachable(const Node_Data& d, bool pressed) {
    return !d.has(Node_Flag::Inert) && !d.has(Node_Flag::Hidden) && !(pressed && d.has(Node_Flag::Disabled));
}

void describe(Tree& t, Node n, const Chart_State& s) {
    set_describe(t, n, chart_summary(t, n, s.note));
}

}  // namespace

// Distance depends on the kind: lines and areas count only the horizontal gap, scatter markers the
// straight line, bars the horizontal gap to the bar's edges, which is 0 inside it. Positions are
// taken within s.plot, the rectangle paint_chart stored when it last ran.
Chart_Point_At chart_at(const Tree& t, Node plot, Vec2 pos) {
    const View_Maps* vm = view_maps_find(t);
    const Chart_State* sp = vm ? vm->charts.find(plot) : nullptr;
    if (!sp || sp->series.empty()) return {};
    const Chart_State& s = *sp;
    const Chart_Bounds& b = s.bounds;
    Rect plot_r = s.plot;
    std::int64_t bars = 0;
    for (const Chart_Kept_Series& k : s.series) bars += k.kind.value_or(s.kind) == Chart_Kind::Bar;
    // This must stay the same arithmetic as bar_geometry in the painter, or presses pick a
    // different bar than the one drawn. With a 40 pixel slot and 2 bar series the group is 18 and
    // the bar 16, so around x = 100 the bars cover 82 to 98 and 100 to 116.
    float slot_px = b.x_hi - b.x_lo > 0 ? static_cast<float>(b.slot / (b.x_hi - b.x_lo)) * plot_r.w : 0;
    float group = std::max((slot_px - 4) / static_cast<float>(std::max<std::int64_t>(bars, 1)), 1.0f);
    float bar = std::max(group - 2, 1.0f);
    Chart_Point_At best;
    float best_d = 0;
    std::int64_t k_bar = 0;
    for (std::size_t si = 0; si < s.series.size(); ++si) {
        const Chart_Kept_Series& k = s.series[si];
        Chart_Kind kind = k.kind.value_or(s.kind);
        bool as_bar = kind == Chart_Kind::Bar && b.slot > 0;
        for (std::size_t i = 0; i < k.points.size(); ++i) {
            const Chart_Point& p = k.points[i];
            float px = chart_px(b, plot_r, p.x), d;
            if (as_bar) {
                float left = px - slot_px / 2 + 2 + static_cast<float>(k_bar) * group;
                d = std::max({left - pos.x, pos.x - (left + bar), 0.0f});
            } else if (kind == Chart_Kind::Scatter) {
                d = std::hypot(pos.x - px, pos.y - chart_py(b, plot_r, p.y));
            } else {
                d = std::abs(pos.x - px);
            }
            // The strict comparison lets the earlier series and point win a tie: in the example
            // above, a pointer at 99 is 1 pixel from both bars and picks the first.
            if (best.index < 0 || d < best_d) {
                best = {std::int64_t(i), std::int64_t(si)};
                best_d = d;
            }
        }
        // Counted for bar series without points too, as bar_geometry does, so the later bars keep
        // their places.
        if (kind == Chart_Kind::Bar) ++k_bar;
    }
    return best.index >= 0 && best_d <= hit_radius ? best : Chart_Point_At{};
}

// The hovered point goes before the cursor's, the same choice shown_point makes for the marker.
// One series gives "x  y", several give "x · name y", and an index outside the kept data gives an
// empty text.
void chart_readout_set(Tree& t, Node plot, Chart_State& s) {
    std::int64_t i = s.hover >= 0 ? s.hover : s.cursor, si = s.hover >= 0 ? s.hover_s : s.cursor_s;
    std::string text;
    if (i >= 0 && si >= 0 && si < std::ssize(s.series) && i < std::ssize(s.series[std::size_t(si)].points)) {
        const Chart_Kept_Series& k = s.series[std::size_t(si)];
        const Chart_Point& p = k.points[std::size_t(i)];
        std::string x = chart_x_text(t, plot, i, p.x), y = chart_tick_text(t, p.y, s.bounds.step);
        text = s.series.size() < 2 ? std::format("{}  {}", x, y) : std::format("{} \xC2\xB7 {} {}", x, k.name, y);
    }
    if (std::string_view(s.readout) == text) return;
    s.readout = text;
    if (node_live(t, plot)) mark_paint_dirty(t, plot);
}

void chart_pointer_leave(Tree& t, Node plot) {
    View_Maps* vm = view_maps_find(t);
    Chart_State* s = vm ? vm->charts.find(plot) : nullptr;
    if (!s || s->hover < 0) return;
    s->hover = s->hover_s = -1;
    chart_readout_set(t, plot, *s);
    // Marked here even though chart_readout_set may have done so: two points can have the same
    // text, and the marker still has to move back to the cursor or vanish.
    mark_paint_dirty(t, plot);
}

bool chart_hover(Ui& ui, Vec2 pos) {
    Tree& t = ui.tree;
    View_Maps* vm = view_maps_find(t);
    if (!vm) return false;
    bool changed = false;
    // Goes through all charts, not just the one under the pointer, so that a chart the pointer has
    // left drops its hover. Inside a chart but too far from a point, chart_at gives -1 for both
    // indexes, which clears the hover the same way.
    for (auto& [n, s] : vm->charts) {
        const Node_Data* d = node_get(t, n);
        if (d && reachable(*d, false) && inside(d->abs, pos)) {
            Chart_Point_At at = chart_at(t, n, pos);
            if (at == Chart_Point_At{s.hover, s.hover_s}) continue;
            s.hover = at.index;
            s.hover_s = at.series;
            chart_readout_set(t, n, s);
            describe(t, n, s);
            mark_paint_dirty(t, n);
            changed = true;
        } else if (s.hover >= 0) {
            chart_pointer_leave(t, n);
            changed = true;
        }
    }
    return changed;
}

// Indexes are checked against the kept copy, as a cursor may point into an empty series. False
// means that nothing was sent, also when the chart has no handler.
bool chart_send(Ui& ui, Node plot, std::int64_t series, std::int64_t index) {
    View_Maps* vm = view_maps_find(ui.tree);
    Chart_State* s = vm ? vm->charts.find(plot) : nullptr;
    if (!s || series < 0 || index < 0 || series >= std::ssize(s->series)) return false;
    const Chart_Kept_Series& k = s->series[std::size_t(series)];
    if (index >= std::ssize(k.points) || s->on_hit.empty()) return false;
    return handler_send(ui, s->on_hit, Chart_Hit{series, index, k.points[std::size_t(index)], k.name}, plot);
}

bool chart_press_at(Ui& ui, Vec2 pos) {
    Tree& t = ui.tree;
    View_Maps* vm = view_maps_find(t);
    if (!vm) return false;
    // The nodes are listed first and each state is looked up again in the loop, so no map iterator
    // is held while set_focus and the handler run.
    std::vector<Node> plots;
    for (const auto& [n, s] : vm->charts.items) plots.push_back(n);
    for (Node n : plots) {
        const Node_Data* d = node_get(t, n);
        Chart_State* s = vm->charts.find(n);
        if (!d || !s || !reachable(*d, true) || !inside(d->abs, pos)) continue;
        Chart_Point_At at = chart_at(t, n, pos);
        if (at.index < 0) continue;
        // The cursor moves to the pressed point and the chart takes focus before sending, so both
        // happen even when there is no handler; the press then counts as unused and the loop goes
        // on.
        s->cursor_s = at.series;
        s->cursor = at.index;
        chart_readout_set(t, n, *s);
        set_focus(ui, n, false);
        if (chart_send(ui, n, at.series, at.index)) return true;
    }
    return false;
}

bool chart_key(Ui& ui, Key key, Mods mods) {
    Tree& t = ui.tree;
    Node n = t.focus;
    View_Maps* vm = view_maps_find(t);
    Chart_State* sp = vm ? vm->charts.find(n) : nullptr;
    const Node_Data* d = node_get(t, n);
    if (!sp || !d || d->has(Node_Flag::Disabled) || sp->series.empty()) return false;
    Chart_State& s = *sp;
    std::int64_t count = std::ssize(s.series);
    auto points = [&](std::int64_t si) { return std::ssize(s.series[std::size_t(si)].points); };
    std::int64_t cs = std::clamp<std::int64_t>(s.cursor_s, 0, count - 1);
    std::int64_t last = std::max<std::int64_t>(points(cs) - 1, 0);
    std::int64_t step = mods.has(Mod::Shift) ? 10 : 1;
    switch (key) {
        case Key::Enter:
        case Key::Space:
            return s.cursor >= 0 && chart_send(ui, n, s.cursor_s, s.cursor);
        case Key::Left:
            s.cursor = std::max<std::int64_t>(std::max<std::int64_t>(s.cursor, 0) - step, 0);
            break;
        case Key::Right:
            // With no cursor yet, Right counts from before the first point: a plain press lands on
            // 0 and Shift on 9, or on the last point if there are fewer. Left starts at 0 in
            // either case.
            s.cursor = s.cursor < 0 ? std::min(step - 1, last) : std::min(s.cursor + step, last);
            break;
        case Key::Up:
            // Adding count before the remainder keeps it from going negative: with 3 series, Up
            // from series 0 gives 2 and Down from 2 gives 0.
            s.cursor_s = (cs + count - 1) % count;
            s.cursor = std::max<std::int64_t>(s.cursor, 0);
            break;
        case Key::Down:
            s.cursor_s = (cs + 1) % count;
            s.cursor = std::max<std::int64_t>(s.cursor, 0);
            break;
        case Key::Home:
            s.cursor = 0;
            break;
        case Key::End:
            s.cursor = last;
            break;
        default:
            return false;
    }
    s.cursor_s = std::clamp<std::int64_t>(s.cursor_s, 0, count - 1);
    // The new series may be shorter than the old one: from point 7 into a series of 5 points the
    // cursor lands on 4. An empty series leaves it at 0, where the range checks of the readout and
    // of sending find no point.
    s.cursor = std::clamp<std::int64_t>(s.cursor, 0, std::max<std::int64_t>(points(s.cursor_s) - 1, 0));
    // Hover takes precedence in the readout, so it is cleared here; otherwise the cursor would
    // move without its point being shown.
    s.hover = s.hover_s = -1;
    chart_readout_set(t, n, s);
    describe(t, n, s);
    mark_paint_dirty(t, n);
    return true;
}

}  // namespace veska
