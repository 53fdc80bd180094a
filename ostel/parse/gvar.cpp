// Glyph variations: gvar tuples weighed at the coordinates, packed points and deltas, and
// interpolation of the points a tuple leaves out.
#include <algorithm>

#include "ostel/parse/bytes.hpp"

namespace ostel::parse {
using namespace detail;

std::expected<Gvar, Error> parse_gvar(Bytes t, std::pmr::memory_resource* mr) {
    u32 version = 0;
    if (!get32(t, 0, version)) return std::unexpected(Error::Malformed);
    if (version != 0x00010000) return std::unexpected(Error::Unsupported);
    if (!fits(t, 4, 16)) return std::unexpected(Error::Malformed);
    Gvar g{.data = t,
           .axis_count = at16(t, 4),
           .shared_tuples_off = at32(t, 8),
           .shared_tuple_count = at16(t, 6),
           .glyph_offsets = std::pmr::vector<u32>(mr),
           .glyph_data_off = at32(t, 16)};
    const u64 n = u64(at16(t, 12)) + 1;
    const bool long_form = at16(t, 14) & 1;
    if (!fits(t, 20, n * (long_form ? 4 : 2))) return std::unexpected(Error::Malformed);
    if (!try_resize(g.glyph_offsets, n)) return std::unexpected(Error::Out_Of_Memory);
    for (u64 i = 0; i < n; ++i) g.glyph_offsets[i] = long_form ? at32(t, 20 + 4 * i) : u32(at16(t, 20 + 2 * i)) * 2;
    return g;
}

namespace {

float compute_tuple_weight(std::span<const float> peak, std::span<const float> start, std::span<const float> end,
                           bool intermediate, std::span<const float> coords) {
    float w = 1;
    for (std::size_t a = 0; a < peak.size(); ++a) {
        const float p = peak[a], v = coords[a];
        if (p == 0) continue;
        if (v == 0 || (v < 0) != (p < 0)) return 0;
        if (intermediate) {
            const float s = start[a], e = end[a];
            if (v <= s || v >= e) return 0;
            if (v < p)
                w *= (v - s) / (p - s);
            else if (v > p)
                w *= (e - v) / (e - p);
        } else {
            if ((p > 0 && v > p) || (p < 0 && v < p)) return 0;
            w *= v / p;
        }
    }
    return w;
}

// Point numbers from d at pos; all = true when the list means every point.
bool decode_packed_points(Bytes d, u64& pos_out, std::pmr::vector<u16>& out, bool& all) {
    out.clear();
    all = false;
    u64 pos = pos_out;  // the function's own until it succeeds, as decode_packed_deltas keeps it
    u8 first = 0;
    if (!get8(d, pos, first)) return false;
    ++pos;
    if (first == 0) {
        all = true;
        pos_out = pos;
        return true;
    }
    u32 count = first;
    if (first & 0x80) {
        u8 second = 0;
        if (!get8(d, pos, second)) return false;
        ++pos;
        count = (u32(first & 0x7F) << 8) | second;
    }
    // Each point takes at least one byte, so the count is checked against the bytes first.
    if (count > d.size() - pos || !try_resize(out, count)) return false;
    u16 sum = 0;
    for (std::size_t k = 0; k < count;) {
        u8 control = 0;
        if (!get8(d, pos, control)) return false;
        ++pos;
        const int run = (control & 0x7F) + 1;
        for (int i = 0; i < run && k < count; ++i) {
            u16 v = 0;
            if (control & 0x80) {
                if (!get16(d, pos, v)) return false;
                pos += 2;
            } else {
                u8 b = 0;
                if (!get8(d, pos, b)) return false;
                v = b, pos += 1;
            }
            sum = u16(sum + v);
            out[k++] = sum;
        }
    }
    pos_out = pos;
    return true;
}

// Reads count packed deltas, handing each run of non-zero ones to put(first, run, bytes,
// width), and steps past them; zero runs are passed over.
template <class Put>
bool decode_packed_deltas(Bytes d, u64& pos_out, std::size_t count, Put&& put) {
    // A zero run packs 64 deltas in one byte: bound the count by what the bytes can hold.
    if (count > (d.size() - std::min<u64>(pos_out, d.size())) * 64) return false;
    // The position is the function's own until it succeeds: kept behind the reference, it
    // would be stored and loaded back around every byte read (a byte may be any object).
    u64 pos = pos_out;
    std::size_t k = 0;
    while (k < count) {
        if (pos >= d.size()) return false;
        const u8 control = d[pos++];
        const std::size_t run = std::min<std::size_t>((control & 0x3F) + 1u, count - k);
        const u8 kind = control & 0xC0;
        if (kind == 0xC0) return false;
        if (kind != 0x80) {
            // The whole run is checked once, then read.
            const u64 width = kind == 0x40 ? 2 : 1;
            if (!fits(d, pos, run * width)) return false;
            put(k, run, d.data() + pos, width);
            pos += run * width;
        }
        k += run;
    }
    pos_out = pos;
    return true;
}

// The deltas of a run from its bytes, one or two each.
template <class F>
void each_delta(std::size_t run, const u8* p, u64 width, F&& f) {
    if (width == 2)
        for (std::size_t i = 0; i < run; ++i) f(i, i16(ld16(p + 2 * i)));
    else
        for (std::size_t i = 0; i < run; ++i) f(i, std::int8_t(p[i]));
}

void iup_axis(std::span<const Outline_Point> pts, bool x_axis, std::pmr::vector<float>& acc,
              const std::pmr::vector<u8>& touched, std::size_t start, std::size_t end) {
    auto coord = [&](std::size_t i) { return float(x_axis ? pts[i].x : pts[i].y); };
    const std::size_t len = end - start + 1;
    // Walk from each touched point to the next one along the contour.
    std::size_t first = start;
    while (first <= end && !touched[first]) ++first;
    std::size_t cur = first;
    for (std::size_t steps = 0; steps < len;) {
        std::size_t next = cur, gap = 0;
        do {
            next = next == end ? start : next + 1;
            ++gap;
        } while (!touched[next]);
        // Points strictly between cur and next.
        float c1 = coord(cur), c2 = coord(next), d1 = acc[cur], d2 = acc[next];
        if (c1 > c2) std::swap(c1, c2), std::swap(d1, d2);
        for (std::size_t k = 1, i = cur; k < gap; ++k) {
            i = i == end ? start : i + 1;
            const float c = coord(i);
            float v;
            if (c1 == c2)
                v = d1 == d2 ? d1 : 0;
            else if (c <= c1)
                v = d1;
            else if (c >= c2)
                v = d2;
            else
                v = d1 + (d2 - d1) * (c - c1) / (c2 - c1);
            acc[i] = v;
        }
        steps += gap;
        cur = next;
    }
}

void iup_contours(std::span<const Outline_Point> pts, std::span<const u16> ends, std::size_t n,
                  std::pmr::vector<float>& ax, std::pmr::vector<float>& ay, const std::pmr::vector<u8>& touched) {
    std::size_t start = 0;
    for (u16 e : ends) {
        std::size_t end = std::min<std::size_t>(e, n - 1);
        if (end < start) return;
        std::size_t count = 0;
        for (std::size_t i = start; i <= end; ++i) count += touched[i] != 0;
        if (count == 1) {
            std::size_t t = start;
            while (!touched[t]) ++t;
            for (std::size_t i = start; i <= end; ++i) ax[i] = ax[t], ay[i] = ay[t];
        } else if (count > 1 && count < end - start + 1) {
            iup_axis(pts, true, ax, touched, start, end);
            iup_axis(pts, false, ay, touched, start, end);
        }
        start = end + 1;
    }
}

// What decode_packed_deltas hands the runs of a tuple to: plain records of a pointer (and a
// weight), made in place for the call. A closure made by a lambda and copied there was
// read back as a whole from the two stores that made it, which a load cannot take from.
struct Weigh_Into {  // adds each delta, weighed, to its point's sum
    float* acc;
    float w;
    void operator()(std::size_t k, std::size_t run, const u8* bytes, u64 width) const {
        float* const at = acc + k;
        const float weight = w;
        each_delta(run, bytes, width, [at, weight](std::size_t i, i32 v) { at[i] += weight * float(v); });
    }
};
struct Keep_In {  // keeps each delta as it is
    i16* dst;
    void operator()(std::size_t k, std::size_t run, const u8* bytes, u64 width) const {
        i16* const at = dst + k;
        each_delta(run, bytes, width, [at](std::size_t i, i32 v) { at[i] = i16(v); });
    }
};

// A tuple's peak (or start or end) of axes coordinates at off in src.
bool read_tuple(Bytes src, u64 off, u64 axes, std::pmr::vector<float>& dst) {
    if (!fits(src, off, 2 * axes)) return false;
    for (u64 a = 0; a < axes; ++a) dst[a] = f2dot14(at16(src, off + 2 * a));
    return true;
}

}  // namespace

std::expected<std::pmr::vector<float>, Error> gvar_shared_weights(const Gvar& gv, std::span<const float> coords,
                                                                  std::pmr::memory_resource* mr) {
    std::pmr::vector<float> weights(mr);
    if (gv.axis_count != coords.size()) return std::unexpected(Error::Malformed);
    // A tuple names one of the first 4096; those past the table's end are left out, and
    // each after the first of them is past it too.
    const u64 axes = gv.axis_count, named = std::min<u64>(gv.shared_tuple_count, 4096);
    std::pmr::vector<float> peak(mr);
    if (!try_resize(peak, axes) || !try_resize(weights, named)) return std::unexpected(Error::Out_Of_Memory);
    u64 kept = 0;
    for (; kept < named; ++kept) {
        if (!read_tuple(gv.data, u64(gv.shared_tuples_off) + 2 * axes * kept, axes, peak)) break;
        weights[kept] = compute_tuple_weight(peak, {}, {}, false, coords);
    }
    weights.resize(kept);
    return weights;
}

std::expected<Point_Deltas, Error> gvar_point_deltas(const Gvar& gv, std::uint16_t glyph, std::span<const float> coords,
                                                     std::span<const Outline_Point> points,
                                                     std::span<const std::uint16_t> ends, std::size_t n,
                                                     std::pmr::memory_resource* mr,
                                                     std::span<const float> shared_weights) {
    const std::size_t total = n + 4;
    Point_Deltas out{std::pmr::vector<float>(mr), std::pmr::vector<float>(mr)};
    if (!try_resize(out.x, total) || !try_resize(out.y, total)) return std::unexpected(Error::Out_Of_Memory);
    if (u64(glyph) + 1 >= gv.glyph_offsets.size()) return out;
    const Bytes t = gv.data;
    if (gv.axis_count != coords.size()) return std::unexpected(Error::Malformed);
    const u64 gs = u64(gv.glyph_data_off) + gv.glyph_offsets[glyph];
    const u64 ge = u64(gv.glyph_data_off) + gv.glyph_offsets[glyph + 1];
    if (ge <= gs) return out;
    if (ge > t.size()) return std::unexpected(Error::Malformed);
    const Bytes g = t.subspan(gs, ge - gs);
    if (g.size() < 4) return std::unexpected(Error::Malformed);
    const u16 count_word = at16(g, 0), data_off = at16(g, 2);
    if (data_off > g.size()) return std::unexpected(Error::Malformed);
    const Bytes serial = g.subspan(data_off);
    u64 cursor = 0;
    // Working arrays, kept by each thread between glyphs (a large glyph's are let go).
    thread_local std::pmr::vector<u16> shared, own;
    thread_local std::pmr::vector<float> peak, start, end, accx, accy;
    thread_local std::pmr::vector<i16> dx, dy;
    thread_local std::pmr::vector<u8> touched;
    if (touched.capacity() > 16384) shared = {}, own = {}, accx = {}, accy = {}, dx = {}, dy = {}, touched = {};
    shared.clear();
    bool shared_all = true;
    if (count_word & 0x8000) {
        if (!decode_packed_points(serial, cursor, shared, shared_all)) return std::unexpected(Error::Malformed);
    }
    const u32 tuples = count_word & 0x0FFF;
    if (tuples == 0) return out;
    const u64 axes = gv.axis_count;
    // Sized once for the thread's glyphs of one font, not resized for each.
    if ((peak.size() != axes || start.size() != axes || end.size() != axes) &&
        (!try_resize(peak, axes) || !try_resize(start, axes) || !try_resize(end, axes)))
        return std::unexpected(Error::Out_Of_Memory);
    // The interpolation's arrays are sized when a tuple of some points first applies.
    bool sized = false;
    u64 h = 4;
    for (u32 ti = 0; ti < tuples; ++ti) {
        // Read as full words, not through references: a header word the loop keeps in memory
        // is read back whole, and one stored narrower would have to wait for its store.
        if (!fits(g, h, 4)) return std::unexpected(Error::Malformed);
        const u64 size = ld16(g.data() + h), index = ld16(g.data() + h + 2);
        h += 4;
        const bool embedded = index & 0x8000, intermediate = index & 0x4000;
        const u64 si = index & 0x0FFF;
        float w = 0;
        if (!embedded && !intermediate && !shared_weights.empty()) {
            // A shared peak alone: its weight was made once for the instance.
            if (si >= shared_weights.size()) return std::unexpected(Error::Malformed);
            w = shared_weights[si];
        } else {
            if (embedded) {
                if (!read_tuple(g, h, axes, peak)) return std::unexpected(Error::Malformed);
                h += 2 * axes;
            } else if (si >= gv.shared_tuple_count ||
                       !read_tuple(t, u64(gv.shared_tuples_off) + 2 * axes * si, axes, peak)) {
                return std::unexpected(Error::Malformed);
            }
            if (intermediate) {
                if (!read_tuple(g, h, axes, start) || !read_tuple(g, h + 2 * axes, axes, end))
                    return std::unexpected(Error::Malformed);
                h += 4 * axes;
            }
            w = compute_tuple_weight(peak, start, end, intermediate, coords);
        }
        if (!fits(serial, cursor, size)) return std::unexpected(Error::Malformed);
        const Bytes td = serial.subspan(cursor, size);
        u64 p = 0;
        const std::pmr::vector<u16>* pts = &shared;
        bool all = shared_all;
        if (index & 0x2000) {
            if (!decode_packed_points(td, p, own, all)) return std::unexpected(Error::Malformed);
            pts = &own;
        }
        const std::size_t want = all ? total : pts->size();
        // A tuple that does not apply here is only checked; one for every point adds its
        // weighed deltas straight away.
        bool read = true;
        if (w == 0) {
            const auto check = [](std::size_t, std::size_t, const u8*, u64) {};
            read = decode_packed_deltas(td, p, want, check) && decode_packed_deltas(td, p, want, check);
        } else if (all) {
            read = decode_packed_deltas(td, p, want, Weigh_Into{out.x.data(), w}) &&
                   decode_packed_deltas(td, p, want, Weigh_Into{out.y.data(), w});
        } else {
            dx.clear(), dy.clear();
            if (!try_resize(dx, want) || !try_resize(dy, want)) return std::unexpected(Error::Out_Of_Memory);
            read = decode_packed_deltas(td, p, want, Keep_In{dx.data()}) &&
                   decode_packed_deltas(td, p, want, Keep_In{dy.data()});
        }
        if (!read) return std::unexpected(Error::Malformed);
        if (w != 0) {
            if (!all) {
                if (!sized && (!try_resize(accx, total) || !try_resize(accy, total) || !try_resize(touched, total)))
                    return std::unexpected(Error::Out_Of_Memory);
                sized = true;
                std::fill(accx.begin(), accx.end(), 0.0f);
                std::fill(accy.begin(), accy.end(), 0.0f);
                std::fill(touched.begin(), touched.end(), u8(0));
                for (std::size_t k = 0; k < pts->size() && k < dx.size() && k < dy.size(); ++k) {
                    const u16 pn = (*pts)[k];
                    if (pn >= total) continue;
                    accx[pn] = dx[k], accy[pn] = dy[k], touched[pn] = 1;
                }
                if (!points.empty()) iup_contours(points, ends, n, accx, accy, touched);
                for (std::size_t i = 0; i < total; ++i) out.x[i] += w * accx[i], out.y[i] += w * accy[i];
            }
        }
        cursor += size;
    }
    return out;
}

}  // namespace ostel::parse
