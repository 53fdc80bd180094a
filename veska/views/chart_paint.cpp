// Chart painting: the plot's place, the grid and tick labels, the series as lines,
// areas, bars and markers, the readout, the x labels and the focus ring; the area fill
// shared with sparklines.
#include <algorithm>
#include <cmath>

#include "veska/tree/measure.hpp"
#include "veska/views/chart.hpp"

namespace veska {

namespace {

// Replaces the alpha instead of scaling it, so callers multiply the paint opacity into `a`
// themselves.
Color alpha_set(Color c, float a) {
    return {c[0], c[1], c[2], a};
}

// The bars of one series: the group each point's bars share, this series' place in it.
struct Bar_Geometry {
    // Pixels: the slot shared by the bars at one x, the share of it each bar series gets, and the
    // width actually drawn, 2 less than that share.
    float slot_px = 0, group = 0, bar = 0;
    std::int64_t k = 0;  // bar series before this one
    bool ok = false;
};
// A slot of 1 on an x range of 0 to 10 in a plot 400 wide is 40 pixels; taking off 4 between
// groups and dividing by 2 bar series leaves 18 each, drawn 16 wide. The lower limit of 1 pixel
// keeps crowded bars visible. chart_at repeats this arithmetic, so change both together.
Bar_Geometry bar_geometry(const Chart_State& s, std::size_t series, Rect plot) {
    Bar_Geometry g;
    const Chart_Bounds& b = s.bounds;
    if (!(b.slot > 0) || !(b.x_hi - b.x_lo > 0)) return g;
    std::int64_t n = 0;
    for (std::size_t i = 0; i < s.series.size(); ++i)
        if (s.series[i].kind.value_or(s.kind) == Chart_Kind::Bar) {
            if (i < series) ++g.k;
            ++n;
        }
    g.slot_px = static_cast<float>(b.slot / (b.x_hi - b.x_lo)) * plot.w;
    g.group = std::max((g.slot_px - 4) / static_cast<float>(std::max<std::int64_t>(n, 1)), 1.0f);
    g.bar = std::max(g.group - 2, 1.0f);
    g.ok = true;
    return g;
}
// Centres the slot on the point's x and starts 2 pixels in: for px = 100 and a slot of 40, the
// first series starts at 82 and the second, with a group of 18, at 100.
float bar_left(const Bar_Geometry& g, float px) {
    return px - g.slot_px / 2 + 2 + static_cast<float>(g.k) * g.group;
}

Vec2 text_size(Tree& t, std::string_view s, float size) {
    return tree_text_measure(t, s, Font_Weight::Regular, 0, size);
}

void text_at(Layer& out, Vec2 pos, std::string_view s, float size, Color color, Text_Align align = Text_Align::Start,
             float box_w = 0) {
    out.cmds.push_back(
        Draw_Text{.pos = pos, .str = layer_keep(out, s), .size = size, .color = color, .align = align, .box_w = box_w});
}

// The box is always 8 by 8 and centred on p; a radius of 4 makes it a circle, a radius of 1 a
// square with slightly softened corners.
void dot(Layer& out, Vec2 p, float radius, Color c) {
    out.cmds.push_back(Draw_Rect{.rect = {p.x - 4, p.y - 4, 8, 8}, .color = c, .radius = radius});
}

void paint_line(Layer& out, const Chart_State& s, const Chart_Kept_Series& k, Chart_Kind kind, Rect plot, Color c) {
    const Chart_Bounds& b = s.bounds;
    if (k.points.empty()) return;
    std::vector<Vec2> px;
    px.reserve(k.points.size());
    for (const Chart_Point& p : k.points) px.push_back({chart_px(b, plot, p.x), chart_py(b, plot, p.y)});
    // A single point has no segment to draw, so it becomes a dot; otherwise the series would be
    // invisible.
    if (px.size() == 1) {
        dot(out, px[0], 4, c);
        return;
    }
    // The fill goes in before the segments so that the line lies on top of it, and it reaches down
    // to y = 0 at 18 per cent of the series' alpha.
    if (kind == Chart_Kind::Area)
        fill_under(out, px, chart_py(b, plot, std::max(b.y_lo, 0.0)), alpha_set(c, c[3] * 0.18f), plot.x,
                   plot.x + plot.w);
    for (std::size_t i = 0; i + 1 < px.size(); ++i)
        out.cmds.push_back(Draw_Line{.a = px[i], .b = px[i + 1], .width = 2, .color = c});
}

void paint_points(Layer& out, const Chart_State& s, const Chart_Kept_Series& k, std::size_t index, Rect plot, Color c) {
    for (const Chart_Point& p : k.points) {
        Vec2 at{chart_px(s.bounds, plot, p.x), chart_py(s.bounds, plot, p.y)};
        float x = at.x, y = at.y;
        // The marker's shape follows the series index: circle, square, triangle, plus, then the
        // circle again for the fifth series. This tells series apart beyond their colour.
        switch (index % 4) {
            case 0:
                dot(out, at, 4, c);
                break;
            case 1:
                dot(out, at, 1, c);
                break;
            case 2:
                out.cmds.push_back(
                    Draw_Line{.a = {x - 4, y + 4}, .b = {x + 4, y + 4}, .width = 2, .color = c, .flat = true});
                out.cmds.push_back(Draw_Line{.a = {x - 4, y + 4}, .b = {x, y - 4}, .width = 2, .color = c});
                out.cmds.push_back(Draw_Line{.a = {x + 4, y + 4}, .b = {x, y - 4}, .width = 2, .color = c});
                break;
            default:
                out.cmds.push_back(Draw_Line{.a = {x - 4, y}, .b = {x + 4, y}, .width = 4, .color = c});
                out.cmds.push_back(Draw_Line{.a = {x, y - 4}, .b = {x, y + 4}, .width = 4, .color = c});
                break;
        }
    }
}

void paint_bars(Layer& out, const Chart_State& s, const Chart_Kept_Series& k, std::size_t index, Rect plot, Color c) {
    Bar_Geometry g = bar_geometry(s, index, plot);
    if (k.points.empty() || !g.ok) return;
    const Chart_Bounds& b = s.bounds;
    // The base line is y = 0 held within the axis range, so bars always start somewhere on the
    // plot.
    float zero = chart_py(b, plot, std::clamp(0.0, std::min(b.y_lo, b.y_hi), std::max(b.y_lo, b.y_hi)));
    // The end of a bar that rests on the base line stays square and the far end is rounded, so
    // positive bars use the bottom pair and negative bars the top pair.
    constexpr std::uint8_t bottom = gpu::Corners{gpu::Corner::Bottom_Right, gpu::Corner::Bottom_Left}.bits;
    constexpr std::uint8_t top = gpu::Corners{gpu::Corner::Top_Left, gpu::Corner::Top_Right}.bits;
    for (const Chart_Point& p : k.points) {
        float px = chart_px(b, plot, p.x), py = chart_py(b, plot, p.y);
        // Screen y grows downwards, so the smaller of the two y values is the rectangle's top
        // whichever side of the base the bar is on. A value of 0 still gets a bar 1 pixel high.
        out.cmds.push_back(
            Draw_Rect{.rect = {bar_left(g, px), std::min(py, zero), g.bar, std::max(std::abs(zero - py), 1.0f)},
                      .color = c,
                      .radius = 4,
                      .square = p.y >= 0 ? bottom : top});
    }
}

// The point the readout shows: the hovered one, else the cursor's.
struct Shown {
    const Chart_Kept_Series* series = nullptr;
    std::size_t s = 0, i = 0;
};
// Checks the indexes against the kept series and returns a null series when they do not fit. The
// pointer refers into the state, so it must not be held across a call to keep().
Shown shown_point(const Chart_State& st) {
    std::int64_t i = st.hover >= 0 ? st.hover : st.cursor, s = st.hover >= 0 ? st.hover_s : st.cursor_s;
    if (i < 0 || s < 0 || s >= std::ssize(st.series)) return {};
    const Chart_Kept_Series& k = st.series[std::size_t(s)];
    if (i >= std::ssize(k.points)) return {};
    return {&k, std::size_t(s), std::size_t(i)};
}

void paint_readout(Tree& t, Layer& out, const Chart_State& s, Rect plot, float op) {
    Shown sh = shown_point(s);
    if (!sh.series) return;
    const Theme& th = t.theme;
    const Chart_Point& p = sh.series->points[sh.i];
    float px = chart_px(s.bounds, plot, p.x), py = chart_py(s.bounds, plot, p.y);
    // A bar stands beside its point's x when several series share the slot, so the marker moves to
    // the bar's centre: with a left edge of 82 and a width of 16, to 90 instead of 100.
    if (sh.series->kind.value_or(s.kind) == Chart_Kind::Bar)
        if (Bar_Geometry g = bar_geometry(s, sh.s, plot); g.ok) px = bar_left(g, px) + g.bar / 2;
    float bottom = plot.y + plot.h, right = plot.x + plot.w;
    out.cmds.push_back(Draw_Line{
        .a = {px, plot.y}, .b = {px, bottom}, .width = 1, .color = alpha_set(th.color.on_surface, 0.35f * op)});
    Color c = times_alpha(chart_series_color(th, std::int64_t(sh.s), sh.series->color), op);
    out.cmds.push_back(Draw_Rect{.rect = {px - 5, py - 5, 10, 10},
                                 .color = times_alpha(th.color.surface, op),
                                 .radius = 5,
                                 .border_w = 2,
                                 .border = c});
    if (s.readout.empty()) return;
    float size = th.type.caption.size;
    Vec2 ts = text_size(t, s.readout, size);
    float w = ts.x + 12;
    // The box sits 8 right of the point and 28 above it, then is pushed back into the plot. With
    // right = 400, w = 80 and px = 360 it would start at 368 and is moved to 320. The right limit
    // is applied last, so a text wider than the plot sticks out on the left.
    float x = std::min(std::max(px + 8, plot.x), right - w), y = std::min(std::max(py - 28, plot.y), bottom - 22);
    out.cmds.push_back(Draw_Rect{.rect = {x, y, w, 20},
                                 .color = times_alpha(th.color.surface_high, op),
                                 .radius = th.radius.sm,
                                 .border_w = 1,
                                 .border = times_alpha(th.color.outline, op)});
    text_at(out, {x + 6, y + 3}, s.readout, size, times_alpha(th.color.on_surface, op));
}

void paint_x_labels(Tree& t, Layer& out, const Chart_State& s, Rect plot, float op) {
    if (s.x_labels.empty()) return;
    float size = t.theme.type.caption.size;
    float widest = 0;
    for (const std::pmr::string& l : s.x_labels) widest = std::max(widest, text_size(t, l, size).x);
    // Counts how many labels fit at the widest one's width plus 12 pixels, then skips evenly: in
    // 400 pixels with a widest label of 38, 8 fit, so 20 labels are shown in steps of 3, at 0, 3,
    // 6 and on.
    double fit = std::floor(plot.w / (widest + 12));
    auto count = static_cast<double>(s.x_labels.size());
    std::int64_t every = fit > 0 ? std::max<std::int64_t>(static_cast<std::int64_t>(std::ceil(count / fit)), 1) : 1;
    Color ink = times_alpha(t.theme.color.on_surface_muted, op);
    for (std::size_t i = 0; i < s.x_labels.size(); i += std::size_t(every)) {
        // Label i belongs to x = i on the axis, whatever x values the points have. Centring in a
        // box of the widest width puts its middle at px.
        float px = chart_px(s.bounds, plot, double(i));
        text_at(out, {px - widest / 2, plot.y + plot.h + 6}, s.x_labels[i], size, ink, Text_Align::Center, widest);
    }
}

}  // namespace

// Leaves 52 pixels on the left, 12 on the right, 10 above and 28 below, so a chart of 400 by 240
// has a plot of 336 by 202. The 44 pixel tick texts need the left margin and the x labels the
// lower one. Tiny rectangles still give a plot of at least 1 by 1.
Rect chart_plot(Rect r) {
    return {r.x + 52, r.y + 10, std::max(r.w - 64, 1.0f), std::max(r.h - 38, 1.0f)};
}

// Values outside the range are not clamped and land outside the plot, where the clip in
// paint_chart cuts them off. An empty range puts x on the left edge instead of dividing by zero.
float chart_px(const Chart_Bounds& b, Rect plot, double x) {
    double span = b.x_hi - b.x_lo;
    if (!(span > 0)) return plot.x;
    return plot.x + static_cast<float>((x - b.x_lo) / span) * plot.w;
}

// Flips the axis, as screen y grows downwards: with a range of 0 to 100 and a plot from y = 10
// with height 202, the value 50 lands at 111.
float chart_py(const Chart_Bounds& b, Rect plot, double y) {
    double span = b.y_hi - b.y_lo;
    if (!(span > 0)) return plot.y + plot.h;
    return plot.y + plot.h - static_cast<float>((y - b.y_lo) / span) * plot.h;
}

void fill_under(Layer& out, std::span<const Vec2> pts, float base, Color color, float x0, float x1) {
    if (pts.size() < 2) return;
    float first = pts.front().x, last = pts.back().x;
    float lo = std::max(first, x0), hi = std::min(last, x1);
    if (!(hi > lo)) return;  // outside the clip, or not a number
    std::size_t seg = 0;
    // Columns lie on whole pixels and only the outer two may be partial: from 10.4 to 13.2 there
    // are four, 10.4 to 11, 11 to 12, 12 to 13 and 13 to 13.2. Counting them as integers makes
    // sure the loop ends.
    double start = std::floor(lo);
    auto columns = static_cast<std::int64_t>(std::ceil(double(hi) - start));
    for (std::int64_t k = 0; k < columns; ++k) {
        auto c = static_cast<float>(start + double(k));
        float left = std::max(lo, c), right = std::min(hi, c + 1);
        if (left >= right) continue;
        // The height is sampled at the column's middle. As x increases, the segment index only
        // moves forward, so the whole fill takes one pass over the points.
        float m = (left + right) / 2;
        while (seg + 2 < pts.size() && m > pts[seg + 1].x) ++seg;
        Vec2 a = pts[seg], b = pts[seg + 1];
        // Two points at the same x have no slope to divide by; the first one's y is used.
        float u = b.x > a.x ? std::clamp((m - a.x) / (b.x - a.x), 0.0f, 1.0f) : 0.0f;
        float y = a.y + (b.y - a.y) * u;
        out.cmds.push_back(
            Draw_Rect{.rect = {left, std::min(base, y), right - left, std::abs(base - y)}, .color = color});
    }
}

Vec2 measure_chart(Ui& ui, Node n, Constraints c) {
    const Node_Data* d = node_get(ui.tree, n);
    // A layout size of 0 means not set: the width then takes what is offered, or 320 if that is
    // unbounded, and the height 240. The result still has to fit the constraints.
    float w = d && d->layout.width > 0 ? d->layout.width : c.max.x;
    float h = d && d->layout.height > 0 ? d->layout.height : 240;
    if (!std::isfinite(w)) w = 320;  // offered no bound
    return clamp_size({w, h}, c.min, c.max);
}

void paint_chart(Tree& t, Node n, Node_Data& nd, Layer& out) {
    View_Maps* vm = view_maps_find(t);
    Chart_State* sp = vm ? vm->charts.find(n) : nullptr;
    if (!sp) return;
    Chart_State& s = *sp;
    const Theme& th = t.theme;
    const Chart_Bounds& b = s.bounds;
    float op = t.paint_opacity;
    Rect plot = chart_plot(nd.abs);
    // Stored for chart_at, which must measure against the rectangle that was really drawn.
    s.plot = plot;
    float caption = th.type.caption.size;
    float bottom = plot.y + plot.h;

    for (int i = 0; i <= 5; ++i) {
        // The six lines run from the bottom up at fifths of the range, the same values chart()
        // made the tick texts from, so line i and ticks[i] belong together.
        float y = chart_py(b, plot, b.y_lo + double(i) * (b.y_hi - b.y_lo) / 5);
        out.cmds.push_back(Draw_Line{.a = {plot.x, y},
                                     .b = {plot.x + plot.w, y},
                                     .width = 1,
                                     .color = alpha_set(th.color.outline_variant, (i == 0 ? 1.0f : 0.9f) * op)});
        text_at(out, {nd.abs.x, y - 0.7f * caption}, s.ticks[std::size_t(i)], caption,
                times_alpha(th.color.on_surface_muted, op), Text_Align::End, 44);
    }
    // Vertical grid lines, by an index so that a step too small to move x still ends.
    if (s.x_grid > 0 && b.x_lo < b.x_hi && (b.x_hi - b.x_lo) / s.x_grid <= 200) {
        // The first line is the first multiple of the spacing at or after x_lo: with x_lo = 7 and
        // a spacing of 5 it is 10. Later ones are multiplied out from there, so rounding errors do
        // not add up.
        double start = std::ceil(b.x_lo / s.x_grid) * s.x_grid;
        for (int k = 0; k <= 201; ++k) {
            double x = start + double(k) * s.x_grid;
            if (!(x <= b.x_hi)) break;
            float px = chart_px(b, plot, x);
            out.cmds.push_back(Draw_Line{.a = {px, plot.y},
                                         .b = {px, bottom},
                                         .width = 1,
                                         .color = alpha_set(th.color.outline_variant, 0.9f * op)});
        }
    }

    // The clip is 2 pixels taller at the top and bottom so that a 2 pixel line along the edge of
    // the range is not cut in half.
    out.cmds.push_back(Draw_Clip_Push{{plot.x, plot.y - 2, plot.w, plot.h + 4}});
    for (std::size_t i = 0; i < s.series.size(); ++i) {
        const Chart_Kept_Series& k = s.series[i];
        Chart_Kind kind = k.kind.value_or(s.kind);
        Color c = times_alpha(chart_series_color(th, std::int64_t(i), k.color), op);
        switch (kind) {
            case Chart_Kind::Line:
            case Chart_Kind::Area:
                paint_line(out, s, k, kind, plot, c);
                break;
            case Chart_Kind::Scatter:
                paint_points(out, s, k, i, plot, c);
                break;
            case Chart_Kind::Bar:
                paint_bars(out, s, k, i, plot, c);
                break;
        }
    }
    // The clip has to end before the readout and the x labels, since the labels lie below the plot
    // and would be cut away.
    out.cmds.push_back(Draw_Clip_Pop{});

    paint_readout(t, out, s, plot, op);
    paint_x_labels(t, out, s, plot, op);

    // The ring needs keyboard use as well as focus, so a press that focuses the chart does not by
    // itself draw it. It lies outside the chart's rectangle by its own width.
    if (t.focus == n && t.focus_visible && t.keyboard_on) {
        float r = th.focus_ring.width.value_or(2);
        Color ring = th.focus_ring.color.value_or(th.color.focus_ring);
        out.cmds.push_back(Draw_Rect{
            .rect = rect_grow(nd.abs, r), .radius = th.radius.sm + r, .border_w = r, .border = times_alpha(ring, op)});
    }
}

}  // namespace veska
