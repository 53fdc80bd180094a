// TrueType outlines: the loca offsets and glyf simple and composite glyphs, varied or not.
#include <array>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ostel/parse/bytes.hpp"

namespace ostel::parse {
using namespace detail;

void outline_destroy(Outline& o) {
    std::pmr::memory_resource* pm = o.points.get_allocator().resource();
    std::pmr::memory_resource* cm = o.contour_ends.get_allocator().resource();
    o.points = std::pmr::vector<Outline_Point>(pm);
    o.contour_ends = std::pmr::vector<u16>(cm);
    o.x_min = o.y_min = o.x_max = o.y_max = 0;
}

void outline_clear(Outline& o) {
    o.points.clear();
    o.contour_ends.clear();
    o.x_min = o.y_min = o.x_max = o.y_max = 0;
}

std::expected<Loca, Error> parse_loca(Bytes t, Index_To_Loc_Format format, std::uint16_t num_glyphs,
                                      std::pmr::memory_resource* mr) {
    const u64 n = u64(num_glyphs) + 1;
    const bool long_form = format == Index_To_Loc_Format::Long;
    if (!fits(t, 0, n * (long_form ? 4 : 2))) return std::unexpected(Error::Malformed);
    Loca l{std::pmr::vector<u32>(mr)};
    if (!try_resize(l.offsets, n)) return std::unexpected(Error::Out_Of_Memory);
    for (u64 i = 0; i < n; ++i) l.offsets[i] = long_form ? at32(t, 4 * i) : u32(at16(t, 2 * i)) * 2;
    return l;
}

namespace {

// Glyph decodes one top-level request may make, components included; ends composite
// graphs that fan out without adding points.
constexpr int glyph_budget = 4096;
constexpr int max_depth = 16;

struct Glyf_Job {
    const Glyf& glyf;
    const Loca& loca;
    const Gvar* gvar;  // null: no variations
    std::span<const float> coords;
    std::span<const float> shared_weights;  // of the gvar's shared tuples at coords, or empty
    std::pmr::memory_resource* scratch;
    int budget = glyph_budget;
};

struct Component {
    u16 glyph = 0;
    i32 dx = 0, dy = 0;
    float a = 1, b = 0, c = 0, d = 1;
};

// Reads one component record at r.pos; more tells whether another follows.
Error read_component(Reader& r, Component& c, bool& more) {
    auto flags = read_u16(r);
    auto glyph = read_u16(r);
    if (!flags || !glyph) return Error::Malformed;
    const u16 f = *flags;
    c = Component{.glyph = *glyph};
    if (!(f & 0x0002)) return Error::Unsupported;
    if (f & 0x0001) {
        auto x = read_i16(r), y = read_i16(r);
        if (!x || !y) return Error::Malformed;
        c.dx = *x, c.dy = *y;
    } else {
        auto x = read_u8(r), y = read_u8(r);
        if (!x || !y) return Error::Malformed;
        c.dx = std::int8_t(*x), c.dy = std::int8_t(*y);
    }
    auto f2 = [&](float& v) {
        auto s = read_u16(r);
        if (!s) return false;
        v = f2dot14(*s);
        return true;
    };
    if (f & 0x0008) {
        if (!f2(c.a)) return Error::Malformed;
        c.d = c.a;
    } else if (f & 0x0040) {
        if (!f2(c.a) || !f2(c.d)) return Error::Malformed;
    } else if (f & 0x0080) {
        if (!f2(c.a) || !f2(c.b) || !f2(c.c) || !f2(c.d)) return Error::Malformed;
    }
    more = (f & 0x0020) != 0;
    return Error::None;
}

// A summed delta to whole units, halves away from zero and saturated, as sat_round gives
// it: a float's value plus a half is exact as a double, so one truncation rounds it.
i32 round_delta(float d) {
    if (!(d == d)) return 0;
    const double r = double(d) + (d < 0 ? -0.5 : 0.5);
    return r >= 2147483647.0 ? INT32_MAX : r <= -2147483648.0 ? INT32_MIN : i32(r);
}

i32 add_sat(i32 a, i64 b) {
    const i64 v = i64(a) + b;
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : i32(v);
}

#if defined(__SSE2__)
// Four deltas rounded as round_delta rounds them, for deltas within 2^30: truncated, then
// moved one away from zero where the part cut off is a half or more (that part is exact).
__m128i round_deltas4(__m128 d) {
    const __m128i t = _mm_cvttps_epi32(d);
    const __m128 cut = _mm_sub_ps(d, _mm_cvtepi32_ps(t));
    const __m128i up = _mm_castps_si128(_mm_cmpge_ps(cut, _mm_set1_ps(0.5f)));
    const __m128i down = _mm_castps_si128(_mm_cmple_ps(cut, _mm_set1_ps(-0.5f)));
    return _mm_add_epi32(_mm_sub_epi32(t, up), down);
}

// Whether four deltas are all within 2^30 (false for a NaN).
bool small_deltas4(__m128 d) {
    const __m128 size = _mm_andnot_ps(_mm_set1_ps(-0.0f), d);
    return _mm_movemask_ps(_mm_cmplt_ps(size, _mm_set1_ps(0x1p30f))) == 0xF;
}
#endif

// Adds the summed deltas, rounded as round_delta rounds them, to points. A simple glyph's
// coordinates are sums of fewer than 2^15 deltas of at most 2^15 each, so with deltas
// within 2^30 (as in any real font) no sum saturates, and four deltas at a time are rounded
// without a branch: the deltas' signs change from point to point, and a branch on them is
// mispredicted half the time.
void add_point_deltas(std::span<Outline_Point> pts, const float* dx, const float* dy) {
    std::size_t i = 0;
#if defined(__SSE2__)
    if (pts.size() < 0x8000)
        for (; i + 4 <= pts.size(); i += 4) {
            const __m128 x = _mm_loadu_ps(dx + i), y = _mm_loadu_ps(dy + i);
            if (!small_deltas4(x) || !small_deltas4(y)) break;
            alignas(16) i32 rx[4], ry[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(rx), round_deltas4(x));
            _mm_store_si128(reinterpret_cast<__m128i*>(ry), round_deltas4(y));
            for (int k = 0; k < 4; ++k) pts[i + k].x += rx[k], pts[i + k].y += ry[k];
        }
#endif
    constexpr float limit = 0x1p30f;
    const auto rounded = [](float d) { return i32(double(d) + std::copysign(0.5, double(d))); };
    for (; i < pts.size(); ++i) {
        const float x = dx[i], y = dy[i];
        if (pts.size() < 0x8000 && (std::fabs(x) < limit) & (std::fabs(y) < limit)) {
            pts[i].x += rounded(x);
            pts[i].y += rounded(y);
        } else {
            pts[i].x = add_sat(pts[i].x, round_delta(x));
            pts[i].y = add_sat(pts[i].y, round_delta(y));
        }
    }
}

void transform_points(Outline& o, std::size_t from, const Component& c) {
    for (std::size_t i = from; i < o.points.size(); ++i) {
        Outline_Point& p = o.points[i];
        const float x = float(p.x), y = float(p.y);
        p.x = add_sat(sat_trunc<i32>(c.a * x + c.c * y), c.dx);
        p.y = add_sat(sat_trunc<i32>(c.b * x + c.d * y), c.dy);
    }
}

Error decode(Glyf_Job& job, u16 glyph, Outline& o, int depth);

// readable: the bytes from the glyph's first on that may be read (the rest of the glyf table).
Error parse_simple_glyph(Glyf_Job& job, u16 glyph, Bytes g, u64 readable, int contours, Outline& o) {
    Reader r{g, 10};
    const std::size_t base = o.points.size();
    const std::size_t ends_base = o.contour_ends.size();
    if (!fits(g, 10, 2 * u64(contours))) return Error::Malformed;
    if (!try_resize(o.contour_ends, ends_base + contours)) return Error::Out_Of_Memory;
    for (int i = 0; i < contours; ++i) o.contour_ends[ends_base + i] = u16(*read_u16(r) + base);
    const i64 last = i64(o.contour_ends.back()) - i64(base);
    if (last < 0 || last >= 65535) return Error::Malformed;
    const std::size_t n = std::size_t(last) + 1;
    auto ins = read_u16(r);
    if (!ins || !fits(g, u64(r.pos), *ins)) return Error::Malformed;
    r.pos += *ins;
    // The flags of a glyph of up to flags_kept points stay on the stack, each written once
    // below: no allocation, nor a zeroing they would overwrite.
    constexpr std::size_t flags_kept = 512;
    u8 kept[flags_kept];
    std::pmr::vector<u8> more_flags(job.scratch);
    u8* flags = kept;
    if (n > flags_kept) {
        if (!try_resize(more_flags, n)) return Error::Out_Of_Memory;
        flags = more_flags.data();
    }
    // Flags and coordinates are read straight from the bytes, each read checked. The flags
    // also give how many bytes each axis's deltas take.
    const u8* bytes = g.data();
    const u64 size = g.size();
    u64 at = u64(r.pos);
    // The bytes of a point's x delta (low half) and y delta (high half) by its flag's bits
    // 0x02, 0x04, 0x10 and 0x20: one load, and both axes summed by one addition.
    static constexpr auto delta_bytes = [] {
        const auto width = [](unsigned f, unsigned short_bit, unsigned same_bit) -> u64 {
            return (f & short_bit) ? 1 : (f & same_bit) ? 0 : 2;
        };
        std::array<u64, 64> t{};
        for (unsigned f = 0; f < 64; ++f) t[f] = width(f, 0x02, 0x10) | width(f, 0x04, 0x20) << 32;
        return t;
    }();
    u64 xy_bytes = 0;  // at most 2 * 65535 for each axis: the halves stay apart
    for (std::size_t i = 0; i < n;) {
        if (at >= size) return Error::Malformed;
        const u8 f = bytes[at++];
        flags[i++] = f;
        u64 count = 1;
        if (f & 0x08) {
            if (at >= size) return Error::Malformed;
            const u8 c = bytes[at++];
            if (c > n - i) return Error::Malformed;
            for (int k = 0; k < c; ++k) flags[i++] = f;
            count += c;
        }
        xy_bytes += count * delta_bytes[f & 0x3F];
    }
    const u64 x_bytes = xy_bytes & 0xFFFFFFFFu, y_bytes = xy_bytes >> 32;
    if (!try_resize(o.points, base + n)) return Error::Out_Of_Memory;
    // The deltas run past the glyph's bytes: as reading them one by one would find.
    if (x_bytes + y_bytes > size - at) return Error::Malformed;
    Outline_Point* pts = o.points.data() + base;
    // A delta is a byte signed by its flag, a word, or none; chosen without a branch, as
    // the flags of neighbouring points differ. Two bytes are read for each, so the last y
    // delta takes this path only when a byte follows it, in the glyph or in the table after
    // it (a byte whose value is never used: most fonts pack their glyphs without a gap).
    const auto next_delta = [bytes](u8 f, u8 short_bit, u8 same_bit, u64& pos) {
        const u8 b0 = bytes[pos];
        const bool one_byte = f & short_bit, same = f & same_bit;
        const i32 word = i16(ld16(bytes + pos));
        pos += one_byte ? 1 : same ? 0 : 2;
        return one_byte ? (same ? i32(b0) : -i32(b0)) : same ? 0 : word;
    };
    u64 ax = at, ay = at + x_bytes;
    i32 x = 0, y = 0;  // at most 65535 deltas of 32768 each: no overflow
    std::size_t i = 0;
    if (x_bytes + y_bytes < readable - at)
        for (; i < n; ++i) {
            const u8 f = flags[i];
            x += next_delta(f, 0x02, 0x10, ax);
            y += next_delta(f, 0x04, 0x20, ay);
            pts[i] = {x, y, bool(f & 1)};
        }
    // The rest one by one, each read as wide as its delta (all within the bounds above).
    for (; i < n; ++i) {
        const u8 f = flags[i];
        const auto checked = [&](u8 short_bit, u8 same_bit, u64& pos) {
            if (f & short_bit) {
                const u8 b = bytes[pos++];
                return (f & same_bit) ? i32(b) : -i32(b);
            }
            if (f & same_bit) return 0;
            const i32 w = i16(ld16(bytes + pos));
            pos += 2;
            return w;
        };
        x += checked(0x02, 0x10, ax);
        y += checked(0x04, 0x20, ay);
        pts[i] = {x, y, bool(f & 1)};
    }
    if (job.gvar) {
        // The contour ends counted from the glyph's first point: the outline's own for a
        // glyph that starts it, as most do.
        std::span<const u16> ends = std::span(o.contour_ends).subspan(ends_base, std::size_t(contours));
        std::pmr::vector<u16> rel(job.scratch);
        if (base != 0) {
            if (!try_resize(rel, contours)) return Error::Out_Of_Memory;
            for (int i = 0; i < contours; ++i) rel[i] = u16(o.contour_ends[ends_base + i] - base);
            ends = rel;
        }
        auto deltas = gvar_point_deltas(*job.gvar, glyph, job.coords, std::span(o.points).subspan(base, n), ends, n,
                                        job.scratch, job.shared_weights);
        if (!deltas) return deltas.error();
        add_point_deltas(std::span(o.points).subspan(base, n), deltas->x.data(), deltas->y.data());
    }
    return Error::None;
}

Error parse_composite_glyph(Glyf_Job& job, u16 glyph, Bytes g, Outline& o, int depth) {
    Reader r{g, 10};
    if (!job.gvar) {
        for (bool more = true; more;) {
            Component c;
            if (Error e = read_component(r, c, more); e != Error::None) return e;
            const std::size_t from = o.points.size();
            if (Error e = decode(job, c.glyph, o, depth + 1); e != Error::None) return e;
            transform_points(o, from, c);
        }
        return Error::None;
    }
    std::pmr::vector<Component> comps(job.scratch);
    for (bool more = true; more;) {
        Component c;
        if (Error e = read_component(r, c, more); e != Error::None) return e;
        if (!try_push(comps, c)) return Error::Out_Of_Memory;
    }
    auto deltas =
        gvar_point_deltas(*job.gvar, glyph, job.coords, {}, {}, comps.size(), job.scratch, job.shared_weights);
    if (!deltas) return deltas.error();
    for (std::size_t i = 0; i < comps.size(); ++i) {
        comps[i].dx = add_sat(comps[i].dx, round_delta(deltas->x[i]));
        comps[i].dy = add_sat(comps[i].dy, round_delta(deltas->y[i]));
    }
    for (const Component& c : comps) {
        const std::size_t from = o.points.size();
        if (Error e = decode(job, c.glyph, o, depth + 1); e != Error::None) return e;
        transform_points(o, from, c);
    }
    return Error::None;
}

Error decode(Glyf_Job& job, u16 glyph, Outline& o, int depth) {
    if (depth > max_depth || --job.budget < 0) return Error::Malformed;
    const auto& off = job.loca.offsets;
    if (u64(glyph) + 1 >= off.size()) return Error::Bad_Glyph;
    const u32 start = off[glyph], end = off[glyph + 1];
    if (end < start) return Error::Bad_Glyph;
    if (end == start) return Error::None;
    if (end > job.glyf.data.size()) return Error::Malformed;
    const Bytes g = job.glyf.data.subspan(start, end - start);
    if (g.size() < 10) return Error::Malformed;
    const i16 contours = ati16(g, 0);
    if (depth == 0) o.x_min = ati16(g, 2), o.y_min = ati16(g, 4), o.x_max = ati16(g, 6), o.y_max = ati16(g, 8);
    if (contours > 0) return parse_simple_glyph(job, glyph, g, job.glyf.data.size() - start, contours, o);
    if (contours == -1) return parse_composite_glyph(job, glyph, g, o, depth);
    return Error::None;
}

Error run_job(const Glyf& glyf, const Loca& loca, const Gvar* gvar, std::span<const float> coords,
              std::span<const float> shared_weights, u16 glyph, Outline& out, int depth) {
    std::array<std::byte, 4096> buf;
    std::pmr::monotonic_buffer_resource scratch(buf.data(), buf.size());
    Glyf_Job job{glyf, loca, gvar, coords, shared_weights, &scratch};
    return decode(job, glyph, out, depth);
}

}  // namespace

Error glyf_outline_impl(const Glyf& glyf, const Loca& loca, std::uint16_t glyph, Outline& out, int depth) {
    return run_job(glyf, loca, nullptr, {}, {}, glyph, out, depth);
}

Error glyf_outline_var_impl(const Glyf& glyf, const Loca& loca, const Gvar& gvar, std::span<const float> coords,
                            std::uint16_t glyph, Outline& out, int depth, std::span<const float> shared_weights) {
    return run_job(glyf, loca, &gvar, coords, shared_weights, glyph, out, depth);
}

}  // namespace ostel::parse
