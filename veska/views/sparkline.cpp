// Sparklines: a copy of recent values, drawn right-aligned in a fixed number of slots as
// a line, optionally filled down to zero, and described by count, range and latest value.
#include <algorithm>
#include <cmath>
#include <format>

#include "veska/views/chart.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska {

namespace {

// A series holding a NaN counts as changed at every build, so it is copied and repainted each
// time.
bool same_values(std::span<const float> a, std::span<const float> b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i])) return false;  // a NaN is never equal
    return true;
}

std::string description(const Tree& t, std::span<const float> v) {
    if (v.empty()) return "no data";
    auto [lo, hi] = std::ranges::minmax(v);
    // Equal values use a step of 1, so chart_step is never asked about an empty range; the doubles
    // keep the difference of two large floats from overflowing.
    double step = lo < hi ? chart_step((double(hi) - double(lo)) / 5) : 1;
    return std::format("{} values, {} to {}, now {}", v.size(), chart_tick_text(t, lo, step),
                       chart_tick_text(t, hi, step), chart_tick_text(t, v.back(), step));
}

bool disabled_above(const Tree& t, const Node_Data& nd) {
    for (const Node_Data* a = &nd; a; a = node_get(t, a->parent))
        if (a->has(Node_Flag::Disabled)) return true;
    return false;
}

}  // namespace

Node sparkline(Ui& ui, std::span<const float> values, const Sparkline_Opts& o, std::uint64_t key,
               std::source_location loc) {
    Tree& t = ui.tree;
    Reconciled r = reconcile_child(ui, Kind_Tag::Custom, key, loc, "sparkline");
    Node_Data* d = node_get(t, r.n);
    if (!d) return r.n;
    View_Maps& vm = view_maps(t);
    // A new node must not inherit values kept under the same handle.
    if (r.created) vm.sparklines.erase(r.n);
    Sparkline_Kept& k = vm.sparklines.items.try_emplace(r.n, Sparkline_Kept(t.allocator)).first->second;
    if (!(k.span == o.span && k.y_min == o.y_min && k.y_max == o.y_max && k.color == o.color && k.fill == o.fill &&
          same_values(k.values, values))) {
        // The span belongs to the caller and painting happens later, so the values are copied.
        // They do not affect the size, so a repaint is enough.
        k.values.assign(values.begin(), values.end());
        k.span = o.span;
        k.y_min = o.y_min;
        k.y_max = o.y_max;
        k.color = o.color;
        k.fill = o.fill;
        mark_paint_dirty(t, r.n);
    }
    Vec2 size{o.width, o.height};
    const Custom_Kind* ck = d->custom();
    if (!ck || ck->size != size || ck->paint != paint_sparkline) {
        d->kind = Custom_Kind{.size = size, .paint = paint_sparkline};
        mark_layout_dirty(t, r.n);
    }
    // Without a label the role, name and description are all cleared, so nothing from an earlier
    // labelled build remains.
    if (o.label.empty()) {
        d->access.role = Role::None;
        set_name(t, r.n, {});
        set_describe(t, r.n, {});
    } else {
        d->access.role = Role::Image;
        set_name(t, r.n, o.label);
        set_describe(t, r.n, description(t, k.values));
    }
    return r.n;
}

void paint_sparkline(Tree& t, Node n, Node_Data& nd, Layer& out) {
    const View_Maps* vm = view_maps_find(t);
    const Sparkline_Kept* k = vm ? vm->sparklines.find(n) : nullptr;
    if (!k || k->values.empty()) return;
    std::span<const float> v = k->values;
    if (k->span >= 1 && std::ssize(v) > k->span) v = v.last(std::size_t(k->span));
    auto count = std::ssize(v);
    // Starting both ends at 0 keeps zero in the range unless y_min or y_max replaces an end; a NaN
    // fails both tests and is passed over.
    float lo = 0, hi = 0;
    for (float x : v) {
        if (x < lo) lo = x;
        if (x > hi) hi = x;
    }
    if (k->y_min) lo = *k->y_min;
    if (k->y_max) hi = *k->y_max;
    // A flat or reversed range becomes 1 high, which keeps y_of from dividing by 0.
    if (!(hi > lo)) hi = lo + 1;
    // The last value sits in the last slot: with a span of 10 and 4 values, they take slots 6 to
    // 9.
    std::int64_t slots = std::max(k->span, count);
    const Rect& r = nd.abs;
    // Half the line width, 0.75, is kept free on each side so that strokes stay inside. A width of
    // 101.5 with 11 slots gives a step of 10.
    float step = std::max(r.w - 1.5f, 1.0f) / static_cast<float>(std::max<std::int64_t>(slots - 1, 1));
    float usable = std::max(r.h - 1.5f, 1.0f), bottom = r.y + 0.75f + usable;
    auto y_of = [&](float value) { return bottom - std::clamp((value - lo) / (hi - lo), 0.0f, 1.0f) * usable; };
    std::vector<Vec2> pts;
    pts.reserve(v.size());
    for (std::int64_t i = 0; i < count; ++i)
        pts.push_back({r.x + 0.75f + static_cast<float>(slots - count + i) * step, y_of(v[std::size_t(i)])});
    Color c = color_given(k->color) ? k->color : t.theme.color.primary;
    c[3] *= t.paint_opacity * (disabled_above(t, nd) ? t.theme.state.disabled_alpha : 1.0f);
    // The fill ends at zero, or at the nearer end of the range where fixed limits leave zero
    // outside.
    if (k->fill && count >= 2)
        fill_under(out, pts, y_of(std::clamp(0.0f, lo, hi)), {c[0], c[1], c[2], 0.2f * c[3]}, r.x, r.x + r.w);
    // One value makes no line, so it is drawn as a dot 3 across.
    if (count == 1) {
        out.cmds.push_back(Draw_Rect{.rect = {pts[0].x - 1.5f, pts[0].y - 1.5f, 3, 3}, .color = c, .radius = 1.5f});
        return;
    }
    for (std::size_t i = 0; i + 1 < pts.size(); ++i)
        out.cmds.push_back(Draw_Line{.a = pts[i], .b = pts[i + 1], .width = 1.5f, .color = c});
}

}  // namespace veska
