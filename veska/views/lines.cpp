// Polylines: the kept copy and the node's size, and the strokes: solid, dashed with a
// phase, with a halo or gap colour.
#include "veska/views/lines.hpp"

#include <algorithm>
#include <cmath>

#include "veska/widgets/widgets.hpp"

namespace veska {

namespace {

// The pattern as it is drawn: lengths below 0 (or not numbers) as 0, an odd pattern
// twice over, at most `lines_dash_max` lengths.
void prepare_dashes(std::span<const float> in, std::pmr::vector<float>& out) {
    out.clear();
    if (in.empty()) return;
    std::size_t rounds = in.size() % 2 ? 2 : 1;
    for (std::size_t r = 0; r < rounds; ++r)
        for (float len : in) {
            if (out.size() == lines_dash_max) return;
            out.push_back(len > 0 ? len : 0);
        }
}

bool same_run(const Lines_Kept& k, const Lines_Run& kept, const Polyline& in, std::int64_t from) {
    if (kept.closed != in.closed || kept.from != from || kept.count != std::ssize(in.points)) return false;
    auto a = std::span(k.points).subspan(std::size_t(kept.from), std::size_t(kept.count));
    return std::equal(a.begin(), a.end(), in.points.begin());
}

bool unchanged(const Lines_Kept& k, std::span<const Polyline> runs, const Lines_Opts& o,
               std::span<const float> dashes) {
    if (k.thickness != o.thickness || k.color != o.color || k.outline != o.outline || k.crisp != o.crisp ||
        k.dash_offset != o.dash_offset || !std::ranges::equal(k.dashes, dashes))
        return false;
    std::size_t r = 0;
    std::int64_t from = 0;
    for (const Polyline& in : runs) {
        if (in.points.empty()) continue;
        if (r == k.runs.size() || !same_run(k, k.runs[r], in, from)) return false;
        ++r;
        from += std::ssize(in.points);
    }
    return r == k.runs.size();
}

Vec2 at(Vec2 p, Vec2 origin) {
    return {p.x + origin.x, p.y + origin.y};
}

// A zero-length line: a dot of the stroke's width.
void dot(Layer& out, Vec2 p, float width, Color color) {
    out.cmds.push_back(Draw_Line{.a = p, .b = p, .width = width, .color = color});
}

}  // namespace

Node lines(Ui& ui, std::span<const Polyline> runs, const Lines_Opts& o, std::uint64_t key, std::source_location loc) {
    Tree& t = ui.tree;
    Reconciled r = reconcile_child(ui, Kind_Tag::Custom, key, loc, "lines");
    Node_Data* d = node_get(t, r.n);
    if (!d) return r.n;
    View_Maps& vm = view_maps(t);
    if (r.created) vm.lines.erase(r.n);
    Lines_Kept& k = vm.lines.items.try_emplace(r.n, Lines_Kept(t.allocator)).first->second;
    std::pmr::vector<float> dashes(t.allocator);
    prepare_dashes(o.dashes, dashes);
    if (!unchanged(k, runs, o, dashes)) {
        k.points.clear();
        k.runs.clear();
        for (const Polyline& in : runs) {
            if (in.points.empty()) continue;
            k.runs.push_back({std::ssize(k.points), std::ssize(in.points), in.closed});
            k.points.insert(k.points.end(), in.points.begin(), in.points.end());
        }
        k.dashes = std::move(dashes);
        k.thickness = o.thickness;
        k.dash_offset = o.dash_offset;
        k.color = o.color;
        k.outline = o.outline;
        k.crisp = o.crisp;
        mark_paint_dirty(t, r.n);
    }
    float half = std::max(o.thickness, 1.0f) / 2;
    Vec2 size{o.width, o.height};
    if (!(o.width > 0) || !(o.height > 0)) {
        Vec2 extent;
        for (Vec2 p : k.points) {
            extent.x = std::max(extent.x, p.x);
            extent.y = std::max(extent.y, p.y);
        }
        if (!(o.width > 0)) size.x = extent.x + half;
        if (!(o.height > 0)) size.y = extent.y + half;
    }
    Layout_Props l = d->layout;
    l.offset = o.offset;
    set_layout(t, r.n, l);
    float overhang = half + 2;
    const Custom_Kind* ck = d->custom();
    if (!ck || ck->size != size || ck->overhang != overhang || ck->paint != paint_lines) {
        d->kind = Custom_Kind{.size = size, .paint = paint_lines, .overhang = overhang};
        mark_layout_dirty(t, r.n);
    }
    d->access.role = o.label.empty() ? Role::None : Role::Image;
    set_name(t, r.n, o.label);
    return r.n;
}

void lines_stroke(Layer& out, std::span<const Vec2> points, bool closed, std::span<const float> dashes,
                  float dash_offset, float width, Color color, bool crisp, int parity, Vec2 origin) {
    std::size_t count = points.size();
    if (count == 0) return;
    if (count == 1) {
        dot(out, at(points[0], origin), width, color);
        return;
    }
    bool loop = closed && count >= 3;
    std::size_t segments = loop ? count : count - 1;
    if (dashes.empty()) {
        for (std::size_t k = 0; k < segments; ++k)
            out.cmds.push_back(Draw_Line{.a = at(points[k], origin),
                                         .b = at(points[(k + 1) % count], origin),
                                         .width = width,
                                         .color = color,
                                         .snap = crisp});
        return;
    }
    double total = 0;
    for (float len : dashes) total += std::max(double(len), 0.0);
    if (!(total > 0) || !std::isfinite(total)) return;
    std::size_t n = dashes.size();
    auto length = [&](std::size_t i) { return std::max(double(dashes[i]), 0.0); };
    double pos = std::fmod(-double(dash_offset), total);
    if (!std::isfinite(pos)) pos = 0;
    if (pos < 0) pos += total;
    if (pos >= total) pos = 0;
    std::size_t i = 0;
    while (pos >= length(i)) {
        pos -= length(i);
        i = (i + 1) % n;
    }
    double remaining = length(i) - pos;
    for (std::size_t k = 0; k < segments; ++k) {
        Vec2 a = at(points[k], origin), b = at(points[(k + 1) % count], origin);
        double dx = double(b.x) - a.x, dy = double(b.y) - a.y, len = std::hypot(dx, dy);
        if (!(len > 0) || !std::isfinite(len)) continue;
        double walked = 0;
        while (walked < len) {
            double piece = std::min(remaining, len - walked);
            if (piece > 0 && int(i % 2) == parity) {
                double u0 = walked / len, u1 = (walked + piece) / len;
                out.cmds.push_back(Draw_Line{.a = {float(a.x + dx * u0), float(a.y + dy * u0)},
                                             .b = {float(a.x + dx * u1), float(a.y + dy * u1)},
                                             .width = width,
                                             .color = color,
                                             .flat = true,
                                             .snap = crisp});
            }
            if (piece > 0 && walked + piece <= walked) break;  // too long a segment to walk in such steps
            walked += piece;
            remaining -= piece;
            if (remaining <= 1e-6) {
                i = (i + 1) % n;
                remaining = length(i);
            }
        }
        // A dash that turns a corner: its joint filled.
        if ((loop || k + 1 < segments) && int(i % 2) == parity) dot(out, b, width, color);
    }
}

void paint_lines(Tree& t, Node n, Node_Data& nd, Layer& out) {
    const View_Maps* vm = view_maps_find(t);
    const Lines_Kept* k = vm ? vm->lines.find(n) : nullptr;
    if (!k || k->runs.empty()) return;
    Color stroke = color_given(k->color) ? k->color : t.theme.color.on_surface;
    Color outline = k->outline;
    stroke[3] *= t.paint_opacity;
    outline[3] *= t.paint_opacity;
    float w = std::max(k->thickness, 0.01f);
    Vec2 origin{nd.abs.x, nd.abs.y};
    bool dashed = !k->dashes.empty();
    for (const Lines_Run& r : k->runs) {
        auto pts = std::span(k->points).subspan(std::size_t(r.from), std::size_t(r.count));
        if (outline[3] > 0) {
            if (dashed)
                lines_stroke(out, pts, r.closed, k->dashes, k->dash_offset, w, outline, k->crisp, 1, origin);
            else
                lines_stroke(out, pts, r.closed, {}, 0, w + 2, outline, k->crisp, 0, origin);
        }
        if (stroke[3] > 0) lines_stroke(out, pts, r.closed, k->dashes, k->dash_offset, w, stroke, k->crisp, 0, origin);
    }
}

}  // namespace veska
