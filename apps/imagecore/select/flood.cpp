// Flood-fill coverage over copied pixels (the magic wand and the paint bucket), and the
// marching-ants outline traced from selection pixels.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "apps/imagecore/imagecore.hpp"

namespace imagecore {

namespace {

using Value = std::array<float, 4>;

// Brings every format onto one 0–255 scale, so a tolerance means the same whatever the storage.
// 16-bit channels divide by 257 because 65535 / 257 is exactly 255; float channels are scaled
// without clamping. The one-channel formats repeat their value as grey with alpha 255, so they
// can't meet the transparency rule in flood_mask. The memcpy calls let p sit at any alignment.
Value value_at(const std::uint8_t* p, gpu::Canvas_Format f) {
    auto u16 = [&](int i) {
        std::uint16_t v;
        std::memcpy(&v, p + 2 * i, 2);
        return float(v) / 257.0f;
    };
    switch (f) {
        case gpu::Canvas_Format::RGBA8:
            return {float(p[0]), float(p[1]), float(p[2]), float(p[3])};
        case gpu::Canvas_Format::RGBA16:
            return {u16(0), u16(1), u16(2), u16(3)};
        case gpu::Canvas_Format::RGBA32F: {
            float v[4];
            std::memcpy(v, p, 16);
            return {v[0] * 255, v[1] * 255, v[2] * 255, v[3] * 255};
        }
        case gpu::Canvas_Format::R8:
            return {float(p[0]), float(p[0]), float(p[0]), 255};
        case gpu::Canvas_Format::R16:
            return {u16(0), u16(0), u16(0), 255};
    }
    return {};
}

}  // namespace

// Fills in two passes over one coverage buffer: matching pixels become 255, then unfilled pixels
// with at least two filled edge neighbours become 128. Bounds are the filled box grown by one
// pixel and cut to the picture, whether or not a soft edge landed there. A bad format, an empty
// size, a seed outside or too few pixel bytes gives nullopt.
std::optional<Flood> flood_mask(std::span<const std::uint8_t> pixels, std::array<std::int64_t, 2> size,
                                gpu::Canvas_Format format, std::array<std::int64_t, 2> seed, float tolerance,
                                bool contiguous) {
    const std::int64_t w = size[0], h = size[1];
    if (std::uint8_t(format) >= gpu::canvas_format_count || w < 1 || h < 1) return std::nullopt;
    if (seed[0] < 0 || seed[1] < 0 || seed[0] >= w || seed[1] >= h) return std::nullopt;
    const std::uint64_t bpp = std::uint64_t(format_bytes(format));
    std::uint64_t count = 0, bytes = 0;
    // Sizes come from the caller, so both products are checked before anything is read or
    // allocated. A wrapped product could pass the length test and send at() past the end of
    // pixels.
    if (__builtin_mul_overflow(std::uint64_t(w), std::uint64_t(h), &count) ||
        __builtin_mul_overflow(count, bpp, &bytes) || pixels.size() < bytes)
        return std::nullopt;
    const float t = std::max(tolerance, 0.0f);
    auto at = [&](std::int64_t x, std::int64_t y) { return value_at(pixels.data() + (y * w + x) * bpp, format); };
    const Value s = at(seed[0], seed[1]);
    auto matches = [&](std::int64_t x, std::int64_t y) {
        Value p = at(x, y);
        // Two transparent pixels match whatever colour lies under their alpha, even at tolerance
        // 0. Otherwise all four channels, alpha included, must lie within t.
        if (p[3] < 1 && s[3] < 1) return true;
        for (int c = 0; c < 4; ++c)
            if (std::fabs(p[c] - s[c]) > t) return false;
        return true;
    };
    Flood out;
    out.coverage.assign(std::size_t(count), 0);
    auto& cov = out.coverage;
    std::int64_t bx0 = w, by0 = h, bx1 = -1, by1 = -1;
    auto mark = [&](std::int64_t x, std::int64_t y) {
        cov[std::size_t(y * w + x)] = 255;
        bx0 = std::min(bx0, x), bx1 = std::max(bx1, x), by0 = std::min(by0, y), by1 = std::max(by1, y);
    };
    if (contiguous) {
        // A span fill: every span pushes one seed per run of open, matching pixels on the
        // rows above and below it, so the work list holds at most one point per run.
        std::vector<std::array<std::int64_t, 2>> todo{seed};
        // Coverage doubles as the visited map: a marked pixel is no longer open, which is what
        // makes the fill end.
        auto open = [&](std::int64_t x, std::int64_t y) { return !cov[std::size_t(y * w + x)] && matches(x, y); };
        auto seed_runs = [&](std::int64_t l, std::int64_t r, std::int64_t y) {
            bool in_run = false;
            for (std::int64_t i = l; i <= r; ++i) {
                // A point is pushed only where a run starts. For open pixels at 2, 3 and 6 it
                // pushes 2 and 6; the pop widens each to its full span, also beyond l and r.
                const bool o = open(i, y);
                if (o && !in_run) todo.push_back({i, y});
                in_run = o;
            }
        };
        while (!todo.empty()) {
            auto [x, y] = todo.back();
            todo.pop_back();
            // Another span may have filled this point since it was pushed.
            if (!open(x, y)) continue;
            std::int64_t l = x, r = x;
            while (l > 0 && open(l - 1, y)) --l;
            while (r + 1 < w && open(r + 1, y)) ++r;
            for (std::int64_t i = l; i <= r; ++i) mark(i, y);
            if (y > 0) seed_runs(l, r, y - 1);
            if (y + 1 < h) seed_runs(l, r, y + 1);
        }
    } else {
        for (std::int64_t y = 0; y < h; ++y)
            for (std::int64_t x = 0; x < w; ++x)
                if (matches(x, y)) mark(x, y);
    }
    if (bx1 < 0) return out;  // nothing matched: bounds stay empty
    // The ring of one pixel around the fill is the farthest a soft edge can reach. A fill over
    // columns 0 to 3 of 8 gives x0 = 0 and x1 = 4, so the bounds are 5 wide.
    std::int64_t x0 = std::max<std::int64_t>(bx0 - 1, 0), y0 = std::max<std::int64_t>(by0 - 1, 0);
    std::int64_t x1 = std::min(bx1 + 1, w - 1), y1 = std::min(by1 + 1, h - 1);
    // Soft edges are 128, never 255, so counting filled neighbours in place sees the fill
    // as it was before any edge was written.
    auto marked = [&](std::int64_t x, std::int64_t y) {
        return x >= 0 && y >= 0 && x < w && y < h && cov[std::size_t(y * w + x)] == 255;
    };
    for (std::int64_t y = y0; y <= y1; ++y)
        for (std::int64_t x = x0; x <= x1; ++x) {
            if (marked(x, y)) continue;
            int n = marked(x - 1, y) + marked(x + 1, y) + marked(x, y - 1) + marked(x, y + 1);
            if (n >= 2) cov[std::size_t(y * w + x)] = 128;
        }
    out.bounds = {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    return out;
}

// Traces the border between covered and uncovered cells: collects directed unit edges, chains them
// end to start into closed loops, then drops points on straight runs. It expects four bytes a
// pixel with the coverage in the first, rows packed to r.w; r.x and r.y only shift the result.
Outline sel_outline(std::span<const std::uint8_t> pixels, const Rect& r) {
    Outline loops;
    if (r.w < 1 || r.h < 1 || std::uint64_t(pixels.size()) < std::uint64_t(r.w) * std::uint64_t(r.h) * 4) return loops;
    // Large selections are sampled on a coarser grid of at most 2048 cells a side: 2048 pixels
    // give a step of 1, 2049 give 2.
    const std::int64_t g = std::max<std::int64_t>(1, (std::max(r.w, r.h) + 2047) / 2048);
    const std::int64_t cols = (r.w + g - 1) / g, rows = (r.h + g - 1) / g;
    auto inside = [&](std::int64_t i, std::int64_t j) {
        if (i < 0 || j < 0 || i >= cols || j >= rows) return false;
        // Each cell is judged by its middle pixel. The clamp serves a partial last cell: with
        // width 2049 and step 2, cell 1024 would sample x = 2049 and takes 2048 instead.
        std::int64_t x = std::min(g / 2 + g * i, r.w - 1), y = std::min(g / 2 + g * j, r.h - 1);
        return pixels[std::size_t((y * r.w + x) * 4)] >= 128;
    };
    struct Edge {
        std::array<std::int32_t, 2> a, b;
        bool used = false;
    };
    std::vector<Edge> edges;
    std::map<std::array<std::int32_t, 2>, std::vector<std::size_t>> from;
    auto add = [&](std::array<std::int32_t, 2> a, std::array<std::int32_t, 2> b) {
        from[a].push_back(edges.size());
        edges.push_back({a, b});
    };
    // Running to rows inclusive, with inside() false beyond the grid, closes the outline at the
    // picture's border. Each edge is directed so that covered cells lie on its left as seen on
    // screen, which makes holes run opposite to outer borders.
    for (std::int64_t j = 0; j <= rows; ++j)
        for (std::int64_t i = 0; i < cols; ++i) {
            bool up = inside(i, j - 1), down = inside(i, j);
            if (up == down) continue;
            std::array<std::int32_t, 2> p{std::int32_t(i), std::int32_t(j)}, q{std::int32_t(i + 1), std::int32_t(j)};
            up ? add(p, q) : add(q, p);
        }
    for (std::int64_t i = 0; i <= cols; ++i)
        for (std::int64_t j = 0; j < rows; ++j) {
            bool left = inside(i - 1, j), right = inside(i, j);
            if (left == right) continue;
            std::array<std::int32_t, 2> p{std::int32_t(i), std::int32_t(j)}, q{std::int32_t(i), std::int32_t(j + 1)};
            right ? add(p, q) : add(q, p);
        }
    for (std::size_t k = 0; k < edges.size(); ++k) {
        if (edges[k].used) continue;
        std::vector<std::array<float, 2>> loop;
        std::size_t cur = k;
        while (true) {
            Edge& e = edges[cur];
            e.used = true;
            loop.push_back({float(std::min(g * e.a[0], r.w) + r.x), float(std::min(g * e.a[1], r.h) + r.y)});
            std::int64_t ex = e.b[0] - e.a[0], ey = e.b[1] - e.a[1];
            std::optional<std::size_t> next;
            // As many edges enter a corner as leave it, so the walk can run out of unused edges
            // only back at its starting point.
            for (std::size_t d : from[e.b]) {
                if (edges[d].used) continue;
                if (!next) {
                    next = d;
                    continue;
                }
                std::int64_t dx = edges[d].b[0] - edges[d].a[0], dy = edges[d].b[1] - edges[d].a[1];
                // Two ways on exist where covered cells touch only diagonally. With y pointing
                // down, a negative cross product is a left turn, which stays with the cell being
                // followed.
                if (ex * dy - ey * dx < 0) next = d;
            }
            if (!next) break;
            cur = *next;
        }
        std::vector<std::array<float, 2>> kept;
        const std::size_t n = loop.size();
        for (std::size_t i = 0; i < n; ++i) {
            const auto &p = loop[(i + n - 1) % n], &q = loop[(i + 1) % n];
            // A point sharing its x, or its y, with both neighbours lies on a straight run. The
            // modulo lets the loop's first and last points be tested too.
            if (p[0] == q[0] && p[0] == loop[i][0]) continue;
            if (p[1] == q[1] && p[1] == loop[i][1]) continue;
            kept.push_back(loop[i]);
        }
        if (kept.size() >= 3) loops.push_back(std::move(kept));
    }
    return loops;
}

}  // namespace imagecore
