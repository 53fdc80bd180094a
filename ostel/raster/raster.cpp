#include "ostel/raster/raster.hpp"

#include <algorithm>
#include <cmath>

#include "ostel/parse/bytes.hpp"

namespace ostel::raster {

namespace {

using parse::Outline;
using parse::Outline_Point;
using parse::detail::try_push;
using parse::detail::try_resize;

constexpr int max_side = 4096;

// The widest and tallest box a glyph may ask for at a size, in pixels: real glyphs stay
// within a few ems (swashes, stacked marks); an outline past this is refused as blank
// before anything is rasterised, so a font cannot make each glyph cost a huge bitmap.
double glyph_side_limit(float size) { return 10.0 * double(size) + 64.0; }

float round_away(float v) {
    return std::round(v);
}

// Appends an edge, growing the list by doubling; a failed growth drops the edge.
void add_edge(std::pmr::vector<Edge>& edges, float x0, float y0, float x1, float y1) {
    if (edges.size() == edges.capacity()) {
        try {
            edges.reserve(std::max<std::size_t>(8, edges.capacity() * 2));
        } catch (...) {
            return;
        }
    }
    edges.push_back({x0, y0, x1, y1});
}

struct Px {
    float x, y;
};

struct Flatten {
    std::pmr::vector<Edge>& edges;
    float s;
    const Hint_Map* map;
    float origin;

    Px to_px(std::int32_t x, std::int32_t y) const {
        float yp = float(y) * s;
        if (map && map->valid) yp = hint_apply(*map, yp);
        return {float(x) * s, origin - yp};
    }

    void emit_quadratic(Px p0, Px c, Px p2) {
        for (;;) {
            const float mx = (p0.x + p2.x) * 0.5f - c.x, my = (p0.y + p2.y) * 0.5f - c.y;
            // Non-finite coordinates would never meet the flatness test.
            if (mx * mx + my * my <= 0.25f || !std::isfinite(mx) || !std::isfinite(my)) {
                add_edge(edges, p0.x, p0.y, p2.x, p2.y);
                return;
            }
            const Px q0{(p0.x + c.x) * 0.5f, (p0.y + c.y) * 0.5f}, q1{(c.x + p2.x) * 0.5f, (c.y + p2.y) * 0.5f};
            const Px mid{(q0.x + q1.x) * 0.5f, (q0.y + q1.y) * 0.5f};
            emit_quadratic(p0, q0, mid);
            p0 = mid;
            c = q1;
        }
    }

    void contour(std::span<const Outline_Point> pts) {
        const std::size_t n = pts.size();
        std::size_t f = 0;
        while (f < n && !pts[f].on_curve) ++f;
        std::pmr::vector<Outline_Point> ring(edges.get_allocator());
        if (f == n) {
            // Only control points: walk them with their midpoints as on-curve points.
            if (!try_resize(ring, 2 * n)) return;
            for (std::size_t i = 0; i < n; ++i) {
                const Outline_Point a = pts[i], b = pts[(i + 1) % n];
                ring[2 * i] = a;
                ring[2 * i + 1] = {(a.x + b.x) / 2, (a.y + b.y) / 2, true};
            }
            walk(ring, 1);
            return;
        }
        walk(pts, f);
    }

    void walk(std::span<const Outline_Point> pts, std::size_t f) {
        const std::size_t n = pts.size();
        Px prev = to_px(pts[f].x, pts[f].y);
        bool pending = false;
        Outline_Point c{};
        for (std::size_t k = 1; k <= n; ++k) {
            Outline_Point q = pts[(f + k) % n];
            if (k == n) q.on_curve = true;
            if (!q.on_curve) {
                if (pending) {
                    const std::int32_t mx = std::int32_t((std::int64_t(c.x) + q.x) / 2);
                    const std::int32_t my = std::int32_t((std::int64_t(c.y) + q.y) / 2);
                    const Px m = to_px(mx, my);
                    emit_quadratic(prev, to_px(c.x, c.y), m);
                    prev = m;
                }
                c = q;
                pending = true;
                continue;
            }
            const Px p = to_px(q.x, q.y);
            if (pending)
                emit_quadratic(prev, to_px(c.x, c.y), p);
            else
                add_edge(edges, prev.x, prev.y, p.x, p.y);
            prev = p;
            pending = false;
        }
    }
};

void flatten_outline(const Outline& o, float s, const Hint_Map* map, float origin, std::pmr::vector<Edge>& edges) {
    edges.clear();
    Flatten fl{edges, s, map, origin};
    std::size_t start = 0;
    for (std::uint16_t end : o.contour_ends) {
        const std::size_t e = end;
        if (e >= start && e < o.points.size() && e - start + 1 >= 2)
            fl.contour(std::span<const Outline_Point>(o.points).subspan(start, e - start + 1));
        start = std::max(start, e + 1);
    }
}

struct Crossing {
    float x;
    std::int8_t dir;
};

}  // namespace

float hint_apply(const Hint_Map& m, float v) {
    const auto& p = m.pairs;
    if (v <= p[0][0]) return v - p[0][0] + p[0][1];
    for (std::size_t k = 0; k < 7; ++k) {
        if (v <= p[k + 1][0]) {
            if (p[k][0] == p[k + 1][0]) return p[k][1];
            return p[k][1] + (v - p[k][0]) * (p[k + 1][1] - p[k][1]) / (p[k + 1][0] - p[k][0]);
        }
    }
    return v - p[7][0] + p[7][1];
}

Hint_Map hint_snap_for_size(const Hint_Metrics& h, std::uint16_t units_per_em, float size) {
    if (!h.valid || units_per_em == 0 || !(size > 0)) return {};
    const float s = size / float(units_per_em);
    Hint_Map m;
    auto line = [&](int i, float metric) { m.pairs[i] = {metric * s, round_away(metric * s)}; };
    line(0, h.descender);
    line(2, h.baseline);
    line(3, h.x_height);
    line(5, h.cap_height);
    line(7, h.ascender);
    {
        const float src = h.round_bottom * s, over = m.pairs[2][0] - src;
        m.pairs[1] = {src, over < 0.5f ? m.pairs[2][1] : m.pairs[2][1] - round_away(over)};
    }
    auto above = [&](int i, float metric, int line_i) {
        const float src = metric * s, over = src - m.pairs[line_i][0];
        m.pairs[i] = {src, over < 0.5f ? m.pairs[line_i][1] : m.pairs[line_i][1] + round_away(over)};
    };
    above(4, h.round_x_height, 3);
    above(6, h.round_cap_height, 5);
    m.valid = true;
    return m;
}

Raster_Result rasterize(const Outline& o, std::uint16_t units_per_em, std::pmr::vector<Edge>& edges,
                        std::uint8_t subpixel, std::pmr::memory_resource* mr, float size, const Hint_Map* map) {
    Raster_Result r;
    r.bitmap.pixels = std::pmr::vector<std::uint8_t>(mr);
    if (!(size > 0) || !std::isfinite(size) || units_per_em == 0) {
        r.error = Font_Error::Malformed;
        return r;
    }
    const float s = size / float(units_per_em);
    const float phase = float(subpixel & 3) * 0.25f;
    const Hint_Map* hm = map && map->valid ? map : nullptr;
    auto vmap = [&](float v) { return hm ? hint_apply(*hm, v) : v; };
    const double left = std::floor(double(float(o.x_min) * s + phase));
    const double right = std::ceil(double(float(o.x_max) * s + phase));
    const double top = std::floor(double(-vmap(float(o.y_max) * s)));
    const double bottom = std::ceil(double(-vmap(float(o.y_min) * s)));
    const double wd = right - left, hd = bottom - top;
    if (!(wd >= 1) || !(hd >= 1)) return r;
    if (wd > glyph_side_limit(size) || hd > glyph_side_limit(size)) return r;
    if (wd > max_side || hd > max_side) {
        r.error = Font_Error::Out_Of_Memory;
        return r;
    }
    const int w = int(wd), h = int(hd);
    if (!try_resize(r.bitmap.pixels, std::size_t(w) * std::size_t(h))) {
        r.bitmap.pixels = std::pmr::vector<std::uint8_t>(mr);
        r.error = Font_Error::Out_Of_Memory;
        return r;
    }

    flatten_outline(o, s, hm, float(-top), edges);
    const float dx = phase - float(left);
    if (dx != 0)
        for (Edge& e : edges) e.x0 += dx, e.x1 += dx;

    std::pmr::vector<float> acc(mr);
    std::pmr::vector<Crossing> xs(mr);
    if (!try_resize(acc, std::size_t(w))) {
        r.bitmap.pixels = std::pmr::vector<std::uint8_t>(mr);
        r.error = Font_Error::Out_Of_Memory;
        return r;
    }
    // Edges by their top, and the ones that reach the current row.
    std::pmr::vector<std::uint32_t> order(mr), active(mr);
    try {
        xs.reserve(std::max<std::size_t>(8, edges.size()));
        order.reserve(edges.size());
        active.reserve(edges.size());
    } catch (...) {
        r.bitmap.pixels = std::pmr::vector<std::uint8_t>(mr);
        r.error = Font_Error::Out_Of_Memory;
        return r;
    }

    auto top_of = [&](std::uint32_t i) { return std::min(edges[i].y0, edges[i].y1); };
    auto bottom_of = [&](std::uint32_t i) { return std::max(edges[i].y0, edges[i].y1); };
    for (std::uint32_t i = 0; i < edges.size(); ++i)
        if (top_of(i) < bottom_of(i)) order.push_back(i);  // horizontal and non-finite edges never cross
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return top_of(a) < top_of(b); });
    std::size_t next = 0;
    for (int row = 0; row < h; ++row) {
        std::fill(acc.begin(), acc.end(), 0.0f);
        const float row_top = float(row), row_bottom = float(row + 1);
        std::erase_if(active, [&](std::uint32_t i) { return bottom_of(i) <= row_top; });
        for (; next < order.size() && top_of(order[next]) < row_bottom; ++next)
            if (bottom_of(order[next]) > row_top) active.push_back(order[next]);
        for (int i = 0; i < 4; ++i) {
            const float y = float(row) + (float(i) + 0.5f) * 0.25f;
            xs.clear();
            for (std::uint32_t k : active) {
                const Edge& e = edges[k];
                const float lo = std::min(e.y0, e.y1), hi = std::max(e.y0, e.y1);
                if (!(lo <= y && y < hi)) continue;
                const float x = e.x0 + (y - e.y0) / (e.y1 - e.y0) * (e.x1 - e.x0);
                xs.push_back({x, std::int8_t(e.y1 < e.y0 ? -1 : 1)});  // room for every edge was reserved
            }
            for (std::size_t a = 1; a < xs.size(); ++a) {
                const Crossing c = xs[a];
                std::size_t b = a;
                for (; b > 0 && xs[b - 1].x > c.x; --b) xs[b] = xs[b - 1];
                xs[b] = c;
            }
            int wind = 0;
            float px = 0;
            for (const Crossing& c : xs) {
                if (wind != 0 && c.x > px) {
                    const float c0f = std::clamp(std::trunc(px), 0.0f, float(w));
                    const float c1f = std::min(std::trunc(c.x), float(w - 1));
                    for (int col = int(c0f); float(col) <= c1f; ++col) {
                        const float cover = std::min(c.x, float(col + 1)) - std::max(px, float(col));
                        if (cover > 0) acc[std::size_t(col)] += 0.25f * cover;
                    }
                }
                wind += c.dir;
                px = c.x;
            }
        }
        std::uint8_t* out = r.bitmap.pixels.data() + std::size_t(row) * std::size_t(w);
        for (int col = 0; col < w; ++col)
            out[col] = std::uint8_t(std::trunc(std::clamp(acc[std::size_t(col)] * 255.0f, 0.0f, 255.0f) + 0.5f));
    }
    r.bitmap.width = w;
    r.bitmap.height = h;
    r.bearing_x = int(left);
    r.bearing_y = int(top);
    return r;
}

}  // namespace ostel::raster
