#include "ostel/raster/raster.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ostel/parse/bytes.hpp"
#include "ostel/remake.hpp"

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
double glyph_side_limit(float size) {
    return 10.0 * double(size) + 64.0;
}

float round_away(float v) {
    return std::round(v);
}

// Doubles the edge list's room; false when it cannot grow.
[[gnu::noinline]] bool grow_edges(std::pmr::vector<Edge>& edges) {
    try {
        edges.reserve(std::max<std::size_t>(8, edges.capacity() * 2));
    } catch (...) {
        return false;
    }
    return true;
}

// Appends an edge, growing the list by doubling; a failed growth drops the edge. Made in
// place in the walk, whose registers a call for each edge would spill and load back.
[[gnu::always_inline]] inline void add_edge(std::pmr::vector<Edge>& edges, float x0, float y0, float x1, float y1) {
    if (edges.size() == edges.capacity() && !grow_edges(edges)) return;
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

    // A quadratic as straight pieces of equal parameter steps: n pieces stray at most
    // |p0 - 2c + p2| / (4 n^2) from the curve, kept within a fifth of a pixel.
    void emit_quadratic(Px p0, Px c, Px p2) {
        const float ddx = p0.x - 2 * c.x + p2.x, ddy = p0.y - 2 * c.y + p2.y;
        const float dd2 = ddx * ddx + ddy * ddy;
        // Non-finite coordinates give one straight edge.
        if (!(dd2 > 0.64f) || !std::isfinite(dd2)) {
            add_edge(edges, p0.x, p0.y, p2.x, p2.y);
            return;
        }
        // The fewest pieces with n^2 >= |dd| / 0.8, that is 0.64 n^4 >= |dd|^2: counted up
        // from two rather than through two square roots, as curves take a few pieces.
        int n = 2;
        while (n < 256 && 0.64f * float(n * n) * float(n * n) < dd2) ++n;
        const float step = 1.0f / float(n);
        Px prev = p0;
        for (int i = 1; i < n; ++i) {
            const float t = float(i) * step, u = 1 - t;
            const Px q{u * u * p0.x + 2 * u * t * c.x + t * t * p2.x, u * u * p0.y + 2 * u * t * c.y + t * t * p2.y};
            add_edge(edges, prev.x, prev.y, q.x, q.y);
            prev = q;
        }
        add_edge(edges, prev.x, prev.y, p2.x, p2.y);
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
        for (std::size_t k = 1, i = f + 1; k <= n; ++k, ++i) {
            if (i == n) i = 0;
            Outline_Point q = pts[i];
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

// Coverage by accumulated area. Each piece of an edge inside one row adds its signed
// height to the cells it passes through, split between that cell and the next by where it
// passes; a running sum along the row then gives each pixel the exact area the outline
// covers there (non-zero winding, clamped to full). Only the cells the edges cross are
// touched until that one pass over the rows.
// An edge that strays out of the box is cut to it piece by piece (clamp); one inside it, as
// nearly all are, is not.
// Where the edge's slope gives it (slope_known), `per_width` is the height a piece takes for
// each pixel it goes across, as dy / (xb - xa) would be: no division for each row.
template <bool clamp, bool slope_known = false>
void row_piece(float* line, int w, float xa, float xb, float dy, float per_width = 0) {
    if constexpr (clamp) {
        xa = std::clamp(xa, 0.0f, float(w));
        xb = std::clamp(xb, 0.0f, float(w));
    }
    // Left to right by the lesser and greater, not a branch on which is which: neighbouring
    // pieces of a curve run either way.
    const float lo = std::min(xa, xb), hi = std::max(xa, xb);
    xa = lo, xb = hi;
    const int ca = int(xa);
    int cb = int(xb);
    if (cb > ca && float(cb) == xb) --cb;  // ending on a cell's left side: still in the cell before
    if (ca == cb) {
        const float m = (xa + xb) * 0.5f - float(ca);
        line[ca] += dy * (1 - m);
        line[ca + 1] += dy * m;
        return;
    }
    // Across several cells: each takes a height in proportion to the width it spans. Each
    // cell is read and written once, its shares added in the order the piece's parts give
    // them (the part in the first cell, half a step from each whole cell's part either side,
    // the part in the last cell), not stored and loaded back for every share.
    const float k = slope_known ? per_width : dy / (xb - xa), half = k * 0.5f;
    const float first = (float(ca + 1) - xa) * k, mf = (xa - float(ca) + 1) * 0.5f;
    const float last = (xb - float(cb)) * k, ml = (xb - float(cb)) * 0.5f;
    line[ca] += first * (1 - mf);
    if (ca + 1 < cb) {
        line[ca + 1] = line[ca + 1] + first * mf + half;
        for (int c = ca + 2; c < cb; ++c) line[c] = line[c] + half + half;
        line[cb] = line[cb] + half + last * (1 - ml);
    } else {
        line[cb] = line[cb] + first * mf + last * (1 - ml);
    }
    line[cb + 1] += last * ml;
}

// An edge that moves more than a pixel across for each row down takes slope_known: each
// piece's height for a pixel across is the edge's, dir / |dx/dy|.
template <bool clamp, bool slope_known = false>
void sloped_edge(std::span<float> acc, std::size_t stride, int w, int h, const Edge& e, float dir, float top,
                 float bottom) {
    const float dxdy = (e.x1 - e.x0) / (e.y1 - e.y0);
    const float per_width = slope_known ? dir / std::abs(dxdy) : 0;
    float ya = top, xa = e.x0 + (ya - e.y0) * dxdy;
    // The rows down to the one the edge ends in, each's lower side counted in a float rather
    // than converted from the row.
    const int below = int(bottom), end = std::min(h, below + (float(below) < bottom));
    float lower = float(int(top) + 1);
    for (int row = int(top); row < end; ++row, lower += 1) {
        const float yb = std::min(lower, bottom);
        const float xb = yb == e.y1 ? e.x1 : e.x0 + (yb - e.y0) * dxdy;
        row_piece<clamp, slope_known>(acc.data() + std::size_t(row) * stride, w, xa, xb, (yb - ya) * dir, per_width);
        ya = yb, xa = xb;
    }
}

// An edge within the box that moves at most a pixel across for each row down: each row's
// piece spans one cell or two, and is split at the boundary between them (where it has
// none, at its right end) with no branch on which it is. Each part's height follows from its
// width through the edge's slope (1 / per_row across a pixel's height), so no piece divides.
void steep_edge(std::span<float> acc, std::size_t stride, int w, int h, const Edge& e, float dir, float top,
                float bottom) {
    const float dxdy = (e.x1 - e.x0) / (e.y1 - e.y0);
    const float rise = 1.0f / std::max(std::abs(dxdy), 1e-20f);
    float ya = top, xa = e.x0 + (ya - e.y0) * dxdy;
    const auto piece = [&](int row, float yb, float xb) {
        const float lo = std::min(xa, xb), hi = std::max(xa, xb), tall = yb - ya;
        // A piece on the box's right side counts in the last cell, as one ending there does.
        const int cell = std::min(int(lo), w - 1);
        const float left = float(cell), split = std::clamp(left + 1, lo, hi);
        const float first = dir * std::min(tall, (split - lo) * rise), second = dir * tall - first;
        const float m1 = (lo + split) * 0.5f - left, m2 = (split + hi) * 0.5f - (left + 1);
        // The middle cell takes what the others leave of the piece's height.
        const float in_first = first * (1 - m1), in_third = second * m2;
        float* line = acc.data() + std::size_t(row) * stride + cell;
        line[0] += in_first;
        line[1] += dir * tall - in_first - in_third;
        line[2] += in_third;
        ya = yb, xa = xb;
    };
    // The rows the edge passes through end at their lower side; the last ends where the edge
    // does, or at the box's bottom.
    // A row's lower side and its distance below the edge's start are counted in floats, not
    // converted from the row for each row: whole rows added to them round only as they pass
    // a power of two, and the lower side not at all.
    int row = int(top);
    const int inner_end = std::min(h, int(bottom));
    float lower = float(row + 1), down = lower - e.y0;
    for (; row < inner_end; ++row, lower += 1, down += 1) piece(row, lower, e.x0 + down * dxdy);
    if (row < h && float(row) < bottom) piece(row, bottom, bottom == e.y1 ? e.x1 : e.x0 + (bottom - e.y0) * dxdy);
}

// Whether an edge's four coordinates are all finite, tested together: their sizes against
// the greatest finite float (a NaN compares false) and one mask, not four tests and branches.
bool all_finite(const Edge& e) {
#if defined(__SSE2__)
    static_assert(sizeof(Edge) == 4 * sizeof(float));
    __m128 v;
    std::memcpy(&v, &e, sizeof v);
    const __m128 size = _mm_andnot_ps(_mm_set1_ps(-0.0f), v);
    return _mm_movemask_ps(_mm_cmple_ps(size, _mm_set1_ps(std::numeric_limits<float>::max()))) == 0xF;
#else
    return std::isfinite(e.x0) && std::isfinite(e.y0) && std::isfinite(e.x1) && std::isfinite(e.y1);
#endif
}

void accumulate_edge(std::span<float> acc, std::size_t stride, int w, int h, Edge e) {
    // Top to bottom, chosen without a branch: the edges of an outline go down and up in turn.
    const bool up = e.y0 > e.y1;
    // Heights are added in levels of coverage, 255 for a pixel's: the sweep then takes a
    // pixel's level from its running sum without a multiplication.
    const float dir = up ? -255.0f : 255.0f;
    e = {up ? e.x1 : e.x0, std::min(e.y0, e.y1), up ? e.x0 : e.x1, std::max(e.y0, e.y1)};
    // Horizontal and non-finite edges add nothing.
    if (!(e.y0 < e.y1) || !all_finite(e)) return;
    const float top = std::max(e.y0, 0.0f), bottom = std::min(e.y1, float(h));
    if (!(top < bottom)) return;
    if (e.x0 == e.x1) {
        // Upright: the same two cells of every row take its heights (the stems of most glyphs).
        const float x = std::clamp(e.x0, 0.0f, float(w));
        const int cell = int(x);
        const float m = x - float(cell);
        const auto add = [&](int row, float dy) {
            float* line = acc.data() + std::size_t(row) * stride;
            line[cell] += dy * (1 - m);
            line[cell + 1] += dy * m;
        };
        // The rows it crosses whole take the same two heights; the first and last may take
        // part of a row.
        int row = int(top);
        const int inner_end = std::min(h, int(bottom));
        if (row < inner_end) add(row, (float(row + 1) - top) * dir), ++row;
        for (; row < inner_end; ++row) add(row, dir);
        if (row < h && float(row) < bottom) add(row, (bottom - std::max(top, float(row))) * dir);
        return;
    }
    // The x of each row's ends lies between the edge's own (its y only goes from top to
    // bottom), so an edge within the box gives pieces within it; what rounding puts past its
    // right side, the two cells there take.
    if (std::min(e.x0, e.x1) >= 0 && std::max(e.x0, e.x1) <= float(w)) {
        // In glyphs of text sizes, whose edges span a few rows, the branches of the general
        // walk are the better guessed.
        const bool steep = std::abs(e.x1 - e.x0) <= e.y1 - e.y0;
        if (h >= 64 && steep && bottom - top >= 3)
            steep_edge(acc, stride, w, h, e, dir, top, bottom);
        else if (h >= 64 && !steep)
            sloped_edge<false, true>(acc, stride, w, h, e, dir, top, bottom);
        else
            sloped_edge<false>(acc, stride, w, h, e, dir, top, bottom);
    } else {
        sloped_edge<true>(acc, stride, w, h, e, dir, top, bottom);
    }
}

using F4 = float __attribute__((vector_size(16)));
using I4 = std::int32_t __attribute__((vector_size(16)));

// Four running sums (in levels, 255 a pixel's full coverage) as whole levels, which the
// saturating packs that narrow them to bytes hold to at most 255.
I4 level_ints(F4 v) {
    // The size by clearing the sign bit.
    const F4 size =
        __builtin_bit_cast(F4, __builtin_bit_cast(I4, v) & I4{0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF});
#if defined(__SSE2__)
    // Rounded to the nearest level in the conversion, and left over full for the packs to
    // clamp: no comparison and no addition. A sum stays far below 2^31 (an outline's
    // windings are fewer than its points), where the conversion would give a negative.
    const __m128i n = _mm_cvtps_epi32(__builtin_bit_cast(__m128, size));
    return __builtin_bit_cast(I4, n);
#else
    const F4 full{255, 255, 255, 255};
    const F4 a = size < full ? size : full;  // a NaN gives full
    return __builtin_convertvector(a + 0.5f, I4);
#endif
}

// Sixteen bytes of one coverage, as the sweep writes them across cells that take nothing.
using Flat16 = std::uint8_t __attribute__((vector_size(16)));

// Sixteen running sums as sixteen coverage bytes; gives the last of them sixteen times.
Flat16 levels16(F4 a, F4 b, F4 c, F4 d, std::uint8_t* out) {
#if defined(__SSE2__)
    const auto ints = [](F4 v) {
        const I4 l = level_ints(v);
        __m128i p;
        std::memcpy(&p, &l, sizeof p);
        return p;
    };
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(ints(a), ints(b)), _mm_packs_epi32(ints(c), ints(d)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
    // Spread from the register, by three shuffles: a load of the byte just stored waits for
    // the store, whose line in an atlas page is rarely in the cache, and a trip through a
    // general register and back costs more.
    const __m128i last = _mm_shuffle_epi32(_mm_shufflehi_epi16(_mm_unpackhi_epi8(bytes, bytes), 0xFF), 0xFF);
    return __builtin_bit_cast(Flat16, last);
#else
    using B4 = std::uint8_t __attribute__((vector_size(4)));
    const F4 fours[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i) {
        const B4 bytes = __builtin_convertvector(level_ints(fours[i]), B4);
        std::memcpy(out + 4 * i, &bytes, sizeof bytes);
    }
    Flat16 v;
    std::memset(&v, out[15], sizeof v);
    return v;
#endif
}

// Whether four cells all hold nothing (all their bits zero, as they are left).
bool all_zero(F4 v) {
#if defined(__SSE2__)
    __m128i p;
    std::memcpy(&p, &v, sizeof p);
    return _mm_movemask_epi8(_mm_cmpeq_epi32(p, _mm_setzero_si128())) == 0xFFFF;
#else
    const I4 bits = __builtin_bit_cast(I4, v);
    return (bits[0] | bits[1] | bits[2] | bits[3]) == 0;
#endif
}

// The sweep's running sum along a row, the same in each lane.
struct Sweep {
    F4 carry{};

    // Four cells as the running sums at them (within the four by two shifted additions).
    void running_sums(F4& v) {
        const F4 zero{};
        v += __builtin_shufflevector(zero, v, 0, 4, 5, 6);
        v += __builtin_shufflevector(zero, v, 0, 1, 4, 5);
        v += carry;
        carry = __builtin_shufflevector(v, v, 3, 3, 3, 3);
    }
};

// Cells a row of the accumulator keeps for a box w pixels wide: two past the right edge
// take what pieces at the box's right side give away, and the row is a whole number of
// sixteens, so that the sweep reads its last pixels sixteen at a time too.
std::size_t row_cells(int w) {
    return (std::size_t(w) + 2 + 15) & ~std::size_t(15);
}

// The first count (1 to 15) of sixteen bytes, by two stores that may overlap rather than
// one for each byte.
void put_first(std::uint8_t* out, const std::uint8_t* from, int count) {
    const auto two = [&](auto word) {
        const std::size_t n = sizeof word, back = std::size_t(count) - n;
        std::memcpy(&word, from, n);
        std::memcpy(out, &word, n);
        std::memcpy(&word, from + back, n);
        std::memcpy(out + back, &word, n);
    };
    if (count >= 8)
        two(std::uint64_t{});
    else if (count >= 4)
        two(std::uint32_t{});
    else if (count >= 2)
        two(std::uint16_t{});
    else
        out[0] = from[0];
}

// A row's running sums as coverage bytes, sixteen cells at a time, zeroing the cells it
// reads and the two past the right edge. Sixteen empty cells are passed over with one test
// (the stems of large glyphs leave runs of them inside and around the outline), others
// summed (within each four by two shifted additions) and narrowed together. The last one to
// fifteen pixels are made as sixteen, and only theirs written.
void sweep_row(float* line, int w, std::uint8_t* out) {
    Sweep sw;
    Flat16 flat16{};
    const auto sixteen = [&](int col, std::uint8_t* to) {
        F4 a, b, c, d;
        std::memcpy(&a, line + col, sizeof a);
        std::memcpy(&b, line + col + 4, sizeof b);
        std::memcpy(&c, line + col + 8, sizeof c);
        std::memcpy(&d, line + col + 12, sizeof d);
        const I4 any = __builtin_bit_cast(I4, a) | __builtin_bit_cast(I4, b) | __builtin_bit_cast(I4, c) |
                       __builtin_bit_cast(I4, d);
        if (all_zero(__builtin_bit_cast(F4, any))) {
            std::memcpy(to, &flat16, sizeof flat16);
            return;
        }
        std::memset(line + col, 0, 16 * sizeof(float));
        sw.running_sums(a), sw.running_sums(b), sw.running_sums(c), sw.running_sums(d);
        flat16 = levels16(a, b, c, d, to);
    };
    int col = 0;
    for (; col + 16 <= w; col += 16) sixteen(col, out + col);
    if (col < w) {
        std::uint8_t last[16];
        sixteen(col, last);
        put_first(out + col, last, w - col);
    }
    line[w] = line[w + 1] = 0;
}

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

Raster_Box raster_box(const Outline& o, std::uint16_t units_per_em, std::uint8_t subpixel, float size,
                      const Hint_Map* map) {
    Raster_Box b;
    if (!(size > 0) || !std::isfinite(size) || units_per_em == 0) {
        b.error = Font_Error::Malformed;
        return b;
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
    if (!(wd >= 1) || !(hd >= 1)) return b;
    if (wd > glyph_side_limit(size) || hd > glyph_side_limit(size)) return b;
    if (wd > max_side || hd > max_side) {
        b.error = Font_Error::Out_Of_Memory;
        return b;
    }
    b.left = int(left), b.top = int(top), b.width = int(wd), b.height = int(hd);
    return b;
}

Font_Error rasterize_into(const Outline& o, std::uint16_t units_per_em, std::pmr::vector<Edge>& edges,
                          std::uint8_t subpixel, float size, const Hint_Map* map, const Raster_Box& box,
                          std::uint8_t* out, std::size_t stride) {
    const int w = box.width, h = box.height;
    if (w <= 0 || h <= 0) return Font_Error::None;
    // Rows kept in an atlas page are rarely in the cache: they are fetched for writing while
    // the outline is flattened and its coverage summed, not one by one as they are written.
    for (int row = 0; row < h; ++row) {
        const std::uint8_t* line = out + std::size_t(row) * stride;
        __builtin_prefetch(line, 1);
        if (((reinterpret_cast<std::uintptr_t>(line) & 63) + std::size_t(w)) > 64) __builtin_prefetch(line + w - 1, 1);
    }
    const float s = size / float(units_per_em);
    const float phase = float(subpixel & 3) * 0.25f;
    const Hint_Map* hm = map && map->valid ? map : nullptr;
    flatten_outline(o, s, hm, float(-box.top), edges);
    const float dx = phase - float(box.left);

    // The accumulator is each thread's own and is left all zero after each glyph.
    const std::size_t cells = row_cells(w);
    thread_local std::vector<float> acc;
    if (acc.size() < cells * std::size_t(h) && !try_resize(acc, cells * std::size_t(h)))
        return Font_Error::Out_Of_Memory;
    for (const Edge& e : edges) accumulate_edge(acc, cells, w, h, {e.x0 + dx, e.y0, e.x1 + dx, e.y1});
    for (int row = 0; row < h; ++row)
        sweep_row(acc.data() + std::size_t(row) * cells, w, out + std::size_t(row) * stride);
    // A huge glyph's accumulator is let go rather than kept.
    if (acc.size() > (std::size_t(1) << 20)) acc = {};
    return Font_Error::None;
}

Raster_Result rasterize(const Outline& o, std::uint16_t units_per_em, std::pmr::vector<Edge>& edges,
                        std::uint8_t subpixel, std::pmr::memory_resource* mr, float size, const Hint_Map* map) {
    Raster_Result r;
    remake(r.bitmap.pixels, mr);
    const Raster_Box box = raster_box(o, units_per_em, subpixel, size, map);
    r.error = box.error;
    if (box.error != Font_Error::None || box.width == 0) return r;
    if (!try_resize(r.bitmap.pixels, std::size_t(box.width) * std::size_t(box.height))) {
        r.error = Font_Error::Out_Of_Memory;
        return r;
    }
    r.error = rasterize_into(o, units_per_em, edges, subpixel, size, map, box, r.bitmap.pixels.data(),
                             std::size_t(box.width));
    if (r.error != Font_Error::None) {
        r.bitmap.pixels = std::pmr::vector<std::uint8_t>(mr);
        return r;
    }
    r.bitmap.width = box.width;
    r.bitmap.height = box.height;
    r.bearing_x = box.left;
    r.bearing_y = box.top;
    return r;
}

}  // namespace ostel::raster
