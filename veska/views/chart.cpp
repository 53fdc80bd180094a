// Charts: the builder, the bounds and the round tick step, the copy of the caller's
// data, and the texts (ticks, x texts, the description and the legend's names).
#include "veska/views/chart.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <format>

#include "veska/input/input.hpp"
#include "veska/theme/theme_seed.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska {

namespace {

// Both tables are indexed by the same slot, so a series keeps its place in the palette when the
// theme turns dark; change the two together and keep eight entries in each, as chart_series_color
// wraps at 8.
constexpr std::string_view palette_light[8] = {"#2a78d6", "#eb6834", "#1baf7a", "#eda100",
                                               "#e87ba4", "#008300", "#4a3aa7", "#e34948"};
constexpr std::string_view palette_dark[8] = {"#3987e5", "#d95926", "#199e70", "#c98500",
                                              "#d55181", "#008300", "#9085e9", "#e66767"};

std::string_view kind_text(Chart_Kind k) {
    switch (k) {
        case Chart_Kind::Area:
            return "Area chart";
        case Chart_Kind::Bar:
            return "Bar chart";
        case Chart_Kind::Scatter:
            return "Scatter chart";
        case Chart_Kind::Line:
            break;
    }
    return "Line chart";
}

// The sizes are compared first because this form of std::equal reads as many points from b as a
// holds.
bool same_points(std::span<const Chart_Point> a, std::span<const Chart_Point> b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// The kept copy stays while every series and x label is equal; true when it was replaced.
bool keep(Chart_State& s, std::span<const Chart_Series> series, std::span<const std::string_view> x_labels) {
    // Equal sizes are what make the indexing in the two loops below valid; `same` is also their
    // loop condition, so the first difference ends the comparison.
    bool same = s.series.size() == series.size() && s.x_labels.size() == x_labels.size();
    for (std::size_t i = 0; same && i < x_labels.size(); ++i) same = s.x_labels[i] == x_labels[i];
    for (std::size_t i = 0; same && i < series.size(); ++i) {
        const Chart_Kept_Series& k = s.series[i];
        const Chart_Series& c = series[i];
        same = k.name == c.name && k.kind == c.kind && k.color == c.color && same_points(k.points, c.points);
    }
    if (same) return false;
    // The caller's spans and string views are borrowed, so names, points and labels are copied
    // into the state, where painting and input can read them after the build has returned.
    s.series.clear();
    s.x_labels.clear();
    for (const Chart_Series& c : series) {
        Chart_Kept_Series& k = s.series.emplace_back();
        k.name = c.name;
        k.points.assign(c.points.begin(), c.points.end());
        k.kind = c.kind;
        k.color = c.color;
    }
    for (std::string_view l : x_labels) s.x_labels.emplace_back(l);
    return true;
}

// The slot of a bar group: the smallest positive gap between the x values of all bars.
double bar_slot(std::span<const Chart_Series> series, Chart_Kind kind) {
    // Bars at x = 0, 1, 3 give gaps 1 and 2, so the slot is 1. Bars at a single x give 1, and no
    // bars at all give 0, which bar_geometry takes as nothing to lay out.
    std::vector<double> xs;
    for (const Chart_Series& c : series)
        if (c.kind.value_or(kind) == Chart_Kind::Bar)
            for (const Chart_Point& p : c.points)
                if (std::isfinite(p.x)) xs.push_back(p.x);
    if (xs.empty()) return 0;
    // Values that are not finite were left out above: a NaN has no place in an order, and
    // std::sort needs a consistent one.
    std::sort(xs.begin(), xs.end());
    double slot = 0;
    // Several bar series usually share their x values, which puts zero gaps between neighbours
    // here; those are skipped, or the slot would shrink to nothing.
    for (std::size_t i = 1; i < xs.size(); ++i)
        if (double d = xs[i] - xs[i - 1]; d > 0 && (slot == 0 || d < slot)) slot = d;
    return slot > 0 ? slot : 1;
}

// Reads the kept copy and s.bounds, so chart() calls it after both are up to date. The row shows
// just the series name; its accessible name also carries the point count, the y range and the last
// value.
void legend(Ui& ui, const Chart_State& s, std::source_location loc) {
    Tree& t = ui.tree;
    Node wrap = container(ui, {.axis = Axis::Wrap, .gap = Space_Token::md}, 2, loc);
    (void)wrap;
    for (std::size_t i = 0; i < s.series.size(); ++i) {
        const Chart_Kept_Series& k = s.series[i];
        Node row = container(ui, {.axis = Axis::Row, .gap = Space_Token::xs, .align = Align::Center}, i + 1, loc);
        if (Node_Data* d = node_get(t, row)) {
            d->clear(Node_Flag::Animate_Moves);
            d->access.role = Role::List_Item;
        }
        std::string name;
        if (k.points.empty()) {
            name = std::format("{}, no data", k.name);
        } else {
            // The empty case is handled above because minmax needs at least one element. Points
            // are compared by y, and the bounds' step gives these numbers the same decimals as the
            // tick labels.
            auto [lo, hi] = std::ranges::minmax(k.points, {}, &Chart_Point::y);
            double step = s.bounds.step;
            name = std::format("{}, {} points, {} to {}, ending {}", k.name, k.points.size(),
                               chart_tick_text(t, lo.y, step), chart_tick_text(t, hi.y, step),
                               chart_tick_text(t, k.points.back().y, step));
        }
        set_name(t, row, name);
        // The swatch takes its colour from the same index and own colour that paint_chart uses, so
        // legend and plot agree.
        box(ui,
            {.width = 10,
             .height = 10,
             .bg = chart_series_color(t.theme, std::int64_t(i), k.color),
             .radius = 3,
             .key = 1},
            loc);
        text(ui, k.name, {.role = Text_Role::Caption, .key = 2}, loc);
        end(ui, loc);
    }
    end(ui, loc);
}

// Runs at the end of each successful chart build and stores the same three functions again, so
// repeating it changes nothing. Without it key, press and move events would not reach the chart
// code through these slots.
void install_hooks(Ui& ui) {
    Input_Hooks& hk = input_of(ui).hooks;
    hk.keys[static_cast<std::size_t>(Key_Stage::Chart)] = chart_key;
    hk.view_press[static_cast<std::size_t>(Pointer_View::Chart)] = chart_press_at;
    hk.view_move[static_cast<std::size_t>(Pointer_View::Chart)] = chart_hover;
}

}  // namespace

// Splits raw into a power of ten and a factor from 1 up to 10, then rounds the factor up to 1, 2,
// 5 or 10. For raw = 24 the power is 10 and the factor 2.4, so the step is 50. The negated test
// also turns away NaN.
double chart_step(double raw) {
    if (!(raw > 0) || !std::isfinite(raw)) return 1;
    double d = std::pow(10.0, std::floor(std::log10(raw)));
    double r = raw / d;
    if (r <= 1) return d;
    if (r <= 2) return 2 * d;
    if (r <= 5) return 5 * d;
    return 10 * d;
}

std::string chart_tick_text(const Tree& t, double value, double step) {
    int decimals = 6;
    // Looks for the fewest decimals that lift the step to 1 or more: a step of 20 needs 0, a step
    // of 0.05 needs 2. Steps below a millionth stay at 6.
    for (int n = 0; n <= 6; ++n)
        if (step * std::pow(10.0, n) >= 1) {
            decimals = n;
            break;
        }
    std::string s = number_format(t, decimals, value);
    const std::string& sep = t.locale.thousands;
    if (sep.empty()) return s;
    std::string_view point = t.locale.decimal.empty() ? std::string_view(".") : std::string_view(t.locale.decimal);
    std::size_t sign = !s.empty() && s[0] == '-' ? 1 : 0;
    std::size_t end = std::min(s.find(point, sign), s.size());
    std::size_t digits = end - sign;
    // Grouping needs at least four plain digits before the decimal point. Text with anything else
    // there, such as "inf", goes back as it was formatted.
    if (digits < 4 || !std::all_of(
                          s.begin() + std::ptrdiff_t(sign), s.begin() + std::ptrdiff_t(end),
                          [](char c) { return c >= '0' && c <= '9'; }))
        return s;
    std::string out = s.substr(0, sign);
    // The leading group takes what is left over from threes: 1234567 has 7 digits, so it starts
    // with "1" and continues "234", "567". With 6 digits the remainder is 0 and the first group is
    // a full three.
    std::size_t first = digits % 3 == 0 ? 3 : digits % 3;
    out.append(s, sign, first);
    for (std::size_t i = sign + first; i < end; i += 3) {
        out += sep;
        out.append(s, i, 3);
    }
    out.append(s, end);
    return out;
}

Color chart_series_color(const Theme& th, std::int64_t i, Color own) {
    if (own != Color{}) return own;
    // The double remainder keeps the slot within 0 to 7 for negative indexes too: -1 becomes 7,
    // and the ninth series (index 8) takes slot 0 again.
    auto k = static_cast<std::size_t>(((i % 8) + 8) % 8);
    return color_parse_hex(th.dark ? palette_dark[k] : palette_light[k]).value_or(th.color.primary);
}

std::string chart_x_text(const Tree& t, Node plot, std::int64_t index, double x) {
    const View_Maps* vm = view_maps_find(t);
    const Chart_State* s = vm ? vm->charts.find(plot) : nullptr;
    // Labels are looked up by the point's index, not by its x value; an index past the last label
    // falls through to the number.
    if (s && index >= 0 && index < std::ssize(s->x_labels)) return std::string(s->x_labels[std::size_t(index)]);
    return chart_tick_text(t, x, 1);
}

// With a note this reads like "Load. Line chart, 2 series, values 0 to 100. CPU, 3: 42". The last
// sentence follows the keyboard cursor and not the hover, and is left out when the cursor points
// at no kept point.
std::string chart_summary(const Tree& t, Node plot, std::string_view note) {
    const View_Maps* vm = view_maps_find(t);
    const Chart_State* s = vm ? vm->charts.find(plot) : nullptr;
    if (!s) return std::string(note);
    std::string out;
    if (!note.empty()) out = std::format("{}. ", note);
    const Chart_Bounds& b = s->bounds;
    out += std::format("{}, {} series, values {} to {}", kind_text(s->kind), s->series.size(),
                       chart_tick_text(t, b.y_lo, b.step), chart_tick_text(t, b.y_hi, b.step));
    if (s->cursor >= 0 && s->cursor_s >= 0 && s->cursor_s < std::ssize(s->series)) {
        const Chart_Kept_Series& k = s->series[std::size_t(s->cursor_s)];
        if (s->cursor < std::ssize(k.points)) {
            const Chart_Point& p = k.points[std::size_t(s->cursor)];
            out += std::format(". {}, {}: {}", k.name, chart_x_text(t, plot, s->cursor, p.x),
                               chart_tick_text(t, p.y, b.step));
        }
    }
    return out;
}

// When y_max is absent the top is rounded up to a whole step: a highest value of 87 gives a raw
// step of 17.4, a step of 20 and y_hi = 100. A given finite y_max is kept exactly, and only its
// step is rounded.
Chart_Bounds chart_bounds(std::span<const Chart_Series> series, Chart_Kind kind, double x_lo, double x_hi,
                          std::optional<double> y_max) {
    Chart_Bounds b;
    b.x_lo = x_lo;
    b.x_hi = x_hi > x_lo ? x_hi : x_lo + 1;  // also for a range that is not a number
    b.y_lo = 0;
    bool given = y_max && std::isfinite(*y_max);
    double top = 0;
    if (given) {
        top = *y_max;
    } else {
        bool any = false;
        for (const Chart_Series& c : series)
            for (const Chart_Point& p : c.points)
                if (std::isfinite(p.y) && (!any || p.y > top)) {
                    top = p.y;
                    any = true;
                }
        if (!any) top = 1;
    }
    // Data with no value above zero still gets an axis from 0 to 1, so y_hi stays above y_lo and
    // chart_py has a span to divide by.
    if (!(top > 0)) top = 1;
    b.step = chart_step(top / 5);
    b.y_hi = given ? top : std::ceil(top / b.step) * b.step;
    b.slot = bar_slot(series, kind);
    return b;
}

// The order matters: bounds come before the tick texts, and keep() runs before the description and
// the legend, which read the kept series. Each change is compared with the old state before it is
// overwritten, so that only a real difference marks the plot for repaint.
Node chart(Ui& ui, const Chart_Opts& o, std::uint64_t key, std::source_location loc) {
    Tree& t = ui.tree;
    View_Maps& vm = view_maps(t);
    Node outer = container(ui, {.axis = Axis::Column, .gap = Space_Token::sm, .align = Align::Stretch}, key, loc);
    if (Node_Data* od = node_get(t, outer)) od->clear(Node_Flag::Animate_Moves);
    Reconciled r = reconcile_child(ui, Kind_Tag::Custom, 1, loc, "chart");
    Node_Data* d = node_get(t, r.n);
    if (!d) {
        // The outer container is already open here, so this early way out must close it as well.
        end(ui, loc);
        return outer;
    }
    if (r.created) {
        // A newly created node must not inherit state left under the same handle. On later builds
        // try_emplace finds the existing entry, which is how the cursor and hover outlive a
        // rebuild.
        vm.charts.erase(r.n);
        d->set(Node_Flag::Focusable);
    }
    Chart_State& s = vm.charts.items.try_emplace(r.n, Chart_State(t.allocator)).first->second;
    if (s.kind != o.kind) mark_paint_dirty(t, r.n);
    s.kind = o.kind;
    s.count = std::ssize(o.series);
    s.longest = 0;
    for (const Chart_Series& c : o.series) s.longest = std::max(s.longest, std::ssize(c.points));
    // A cursor of -1 means none and is left alone. Otherwise it is pulled back into the new data:
    // a cursor at 9 in a series that now has 5 points moves to 4.
    if (s.cursor >= 0) {
        s.cursor_s = std::clamp<std::int64_t>(s.cursor_s, 0, std::max<std::int64_t>(s.count, 1) - 1);
        if (s.cursor_s < s.count) {
            std::int64_t points = std::ssize(o.series[std::size_t(s.cursor_s)].points);
            s.cursor = std::min(s.cursor, std::max<std::int64_t>(points - 1, 0));
        }
    }
    Chart_Bounds b = chart_bounds(o.series, o.kind, o.x_lo, o.x_hi, o.y_max);
    if (!(b == s.bounds) || s.x_grid != o.x_grid) mark_paint_dirty(t, r.n);
    s.bounds = b;
    s.x_grid = o.x_grid;
    for (std::size_t i = 0; i < s.ticks.size(); ++i) {
        std::string tick = chart_tick_text(t, b.y_lo + double(i) * (b.y_hi - b.y_lo) / 5, b.step);
        if (std::string_view(s.ticks[i]) == tick) continue;
        s.ticks[i] = tick;
        mark_paint_dirty(t, r.n);
    }
    if (keep(s, o.series, o.x_labels)) mark_paint_dirty(t, r.n);

    Custom_Kind* ck = d->custom();
    if (!ck || ck->paint != paint_chart || ck->measure != measure_chart || ck->paint_over || ck->size != Vec2{}) {
        // Replaced only when it differs from what the chart needs, because replacing it asks for a
        // new layout.
        d->kind = Custom_Kind{.paint = paint_chart, .measure = measure_chart};
        mark_layout_dirty(t, r.n);
    }
    set_layout(t, r.n, {.width = o.width, .height = o.height});
    d->access.role = Role::Group;
    set_name(t, r.n, o.label);
    // The note is kept because the input code rebuilds the description later, when the caller's
    // options are gone.
    if (s.note != o.note) s.note = o.note;
    set_describe(t, r.n, chart_summary(t, r.n, s.note));
    s.on_hit = o.on_hit;
    install_hooks(ui);

    if (s.series.size() >= 2) legend(ui, s, loc);
    end(ui, loc);
    return outer;
}

}  // namespace veska
