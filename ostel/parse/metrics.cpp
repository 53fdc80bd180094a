// Horizontal metrics and the variation tables fvar, avar, HVAR and MVAR with the item
// variation store they share.
#include "ostel/parse/bytes.hpp"

namespace ostel::parse {
using namespace detail;

// The first number_of_h_metrics glyphs have 4-byte records of advance and side bearing. Later
// glyphs share the last advance and take their bearing from a 2-byte array that follows. With 3
// records, glyph 5 reads its advance at 8 and its bearing at 12 + 2 * 2 = 16.
Glyph_Metric hmtx_glyph_metric(const Hmtx_Table& h, std::uint16_t g) {
    if (g >= h.num_glyphs || h.number_of_h_metrics == 0) return {};
    if (g < h.number_of_h_metrics) return {at16(h.data, 4 * u64(g)), ati16(h.data, 4 * u64(g) + 2)};
    const u64 n = h.number_of_h_metrics;
    return {at16(h.data, 4 * (n - 1)), ati16(h.data, 4 * n + 2 * (u64(g) - n))};
}

// Reads the variation axes. A version other than 1.0 is Unsupported, while a table too short for
// what it declares is Malformed.
std::expected<Fvar, Error> parse_fvar(Bytes t, std::pmr::memory_resource* mr) {
    u32 version = 0;
    if (!get32(t, 0, version)) return std::unexpected(Error::Malformed);
    if (version != 0x00010000) return std::unexpected(Error::Unsupported);
    if (!fits(t, 4, 12)) return std::unexpected(Error::Malformed);
    const u16 axes_off = at16(t, 4), count = at16(t, 8), size = at16(t, 10);
    // The record size from the table is used as the stride, so longer records are accepted and
    // their extra bytes skipped, but each must hold the 20 bytes read below.
    if (size < 20) return std::unexpected(Error::Malformed);
    // The last record needs only its 20 known bytes, not a full stride. The test for zero comes
    // first because count - 1 would become a huge unsigned number.
    if (count > 0 && !fits(t, axes_off, u64(count - 1) * size + 20)) return std::unexpected(Error::Malformed);
    Fvar f{std::pmr::vector<Variation_Axis>(mr)};
    if (!try_resize(f.axes, count)) return std::unexpected(Error::Out_Of_Memory);
    // Axis values are signed 16.16 fixed point: 0x00018000 becomes 1.5. The cast to i32 keeps
    // negative values negative.
    auto fixed = [&](u64 o) { return float(i32(at32(t, o))) / 65536.0f; };
    for (u64 i = 0; i < count; ++i) {
        const u64 o = axes_off + i * size;
        f.axes[i] = {at32(t, o), fixed(o + 4), fixed(o + 8), fixed(o + 12), at16(t, o + 16), at16(t, o + 18)};
    }
    return f;
}

// Reads one segment map per axis, in table order. Maps vary in length and have no offsets, so p
// must walk through each one to find the next.
std::expected<Avar, Error> parse_avar(Bytes t, std::pmr::memory_resource* mr) {
    u32 version = 0;
    if (!get32(t, 0, version)) return std::unexpected(Error::Malformed);
    if (version != 0x00010000) return std::unexpected(Error::Unsupported);
    u16 count = 0;
    if (!get16(t, 6, count)) return std::unexpected(Error::Malformed);
    Avar a{std::pmr::vector<std::pmr::vector<Avar_Segment>>(mr)};
    // Each axis needs at least its 2-byte pair count.
    if (!fits(t, 8, 2 * u64(count))) return std::unexpected(Error::Malformed);
    try {
        a.segment_maps.reserve(count);
    } catch (...) {
        return std::unexpected(Error::Out_Of_Memory);
    }
    u64 p = 8;
    for (u32 i = 0; i < count; ++i) {
        u16 pairs = 0;
        if (!get16(t, p, pairs) || !fits(t, p + 2, 4 * u64(pairs))) return std::unexpected(Error::Malformed);
        p += 2;
        std::pmr::vector<Avar_Segment> map(mr);
        if (!try_resize(map, pairs)) return std::unexpected(Error::Out_Of_Memory);
        for (auto& s : map) {
            s = {f2dot14(at16(t, p)), f2dot14(at16(t, p + 2))};
            p += 4;
        }
        a.segment_maps.push_back(std::move(map));  // room reserved above
    }
    return a;
}

// Maps a normalized coordinate through one axis's points by linear interpolation, which needs them
// sorted by from. Values outside the points take the nearest end's result, and an empty map
// changes nothing. Between (0, 0) and (0.5, 0.7), an input of 0.25 gives 0.7 * 0.25 / 0.5 = 0.35.
float avar_map(std::span<const Avar_Segment> m, float v) {
    if (m.empty()) return v;
    if (v <= m.front().from) return m.front().to;
    for (std::size_t i = 1; i < m.size(); ++i) {
        if (v < m[i].from) {
            const Avar_Segment a = m[i - 1], b = m[i];
            if (b.from == a.from) return a.to;
            return a.to + (b.to - a.to) * (v - a.from) / (b.from - a.from);
        }
        if (v == m[i].from) return m[i].to;
    }
    return m.back().to;
}

// Records only the offsets of the variation store and the advance mapping; what they point at is
// checked by hvar_advance_delta and ivs_lookup_delta on use. A mapping offset of 0 means there is
// no mapping.
std::expected<Hvar, Error> parse_hvar(Bytes t) {
    u32 version = 0;
    if (!get32(t, 0, version)) return std::unexpected(Error::Malformed);
    if (version != 0x00010000) return std::unexpected(Error::Unsupported);
    Hvar h{t, 0, 0};
    if (!get32(t, 4, h.ivs_off) || !get32(t, 8, h.advance_mapping_off)) return std::unexpected(Error::Malformed);
    return h;
}

// Reads the header only; the value records, which start right after it at 12, are checked one by
// one in mvar_lookup_delta.
std::expected<Mvar, Error> parse_mvar(Bytes t) {
    u32 version = 0;
    if (!get32(t, 0, version)) return std::unexpected(Error::Malformed);
    if (version != 0x00010000) return std::unexpected(Error::Unsupported);
    Mvar m{.data = t, .value_records_off = 12};
    u16 ivs = 0;
    if (!get16(t, 6, m.value_record_size) || !get16(t, 8, m.value_record_count) || !get16(t, 10, ivs))
        return std::unexpected(Error::Malformed);
    m.ivs_off = ivs;
    return m;
}

// Computes the adjustment for one item at the given coordinates: outer picks a data block, inner a
// row in it, and each region's delta is scaled by how far the coordinates lie inside that region.
// Missing items and damaged tables give 0, the same as no adjustment. There must be one coordinate
// per axis of the store.
std::int32_t ivs_lookup_delta(Bytes t, std::uint32_t s, std::uint16_t outer, std::uint16_t inner,
                              std::span<const float> coords) {
    if (!fits(t, s, 8) || at16(t, s) != 1) return 0;
    const u64 regions = u64(s) + at32(t, s + 2);
    const u16 data_count = at16(t, s + 6);
    if (outer >= data_count) return 0;
    u32 data_rel = 0;
    if (!get32(t, s + 8 + 4 * u64(outer), data_rel)) return 0;
    const u64 ivd = u64(s) + data_rel;
    if (!fits(t, ivd, 6)) return 0;
    const u16 items = at16(t, ivd), words = at16(t, ivd + 2), region_idx = at16(t, ivd + 4);
    if (inner >= items || !fits(t, ivd + 6, 2 * u64(region_idx))) return 0;
    // A row holds its first deltas as 16-bit words and the rest as single bytes. With 5 regions
    // and 2 words it takes 4 + 3 = 7 bytes, so row 3 starts 21 bytes after the first.
    const i64 row_size = 2 * i64(words) + (i64(region_idx) - i64(words));
    if (row_size < 0) return 0;
    const u64 row = ivd + 6 + 2 * u64(region_idx) + u64(row_size) * inner;
    if (!fits(t, row, u64(row_size))) return 0;
    u16 axis_count = 0, region_count = 0;
    if (!get16(t, regions, axis_count) || !get16(t, regions + 2, region_count)) return 0;
    if (axis_count != coords.size() || region_idx == 0) return 0;
    i32 sum = 0;
    for (u32 j = 0; j < region_idx; ++j) {
        const u16 r = at16(t, ivd + 6 + 2 * u64(j));
        // A bad region loses only its own contribution; the others still count.
        if (r >= region_count) continue;
        const u64 rec = regions + 4 + u64(r) * axis_count * 6;
        if (!fits(t, rec, u64(axis_count) * 6)) continue;
        float scalar = 1;
        for (u32 a = 0; a < axis_count && scalar != 0; ++a) {
            const float start = f2dot14(at16(t, rec + 6 * a)), peak = f2dot14(at16(t, rec + 6 * a + 2)),
                        end = f2dot14(at16(t, rec + 6 * a + 4));
            const float v = coords[a];
            // A peak of 0 means the axis does not affect this region. Being exactly at the peak
            // must be tested before the bounds: for a region 0, 1, 1, coordinate 1 is also the end
            // and would otherwise count as outside.
            if (peak == 0 || v == peak) continue;
            if (v <= start || v >= end) {
                scalar = 0;
            } else if (v < peak) {
                scalar *= (v - start) / (peak - start);
            } else {
                scalar *= (end - v) / (end - peak);
            }
        }
        if (scalar == 0) continue;
        const float delta =
            j < words ? float(ati16(t, row + 2 * u64(j))) : float(i8_at(t, row + 2 * u64(words) + (j - words)));
        sum = i32(i64(sum) + sat_trunc<i32>(scalar * delta));
    }
    return sum;
}

// Finds the advance adjustment of a glyph. Without a mapping the glyph id is itself the row in
// data block 0; otherwise the mapping supplies the outer and inner indices.
std::int32_t hvar_advance_delta(const Hvar& h, std::uint16_t g, std::span<const float> coords) {
    u16 outer = 0, inner = g;
    if (h.advance_mapping_off != 0) {
        const u64 m = h.advance_mapping_off;
        if (!fits(h.data, m, 4)) return 0;
        const u8 format = at8(h.data, m + 1);
        const u16 count = at16(h.data, m + 2);
        if (count == 0) return 0;
        // The format byte packs the entry size and the number of bits for the inner index. 0x17
        // means 2-byte entries with 8 inner bits, so entry 0x0103 gives outer 1 and inner 3.
        const u32 size = ((format >> 4) & 3) + 1, bits = (format & 0x0F) + 1;
        // Glyphs past the end of the mapping share its last entry, which is why an empty mapping
        // must be turned away first.
        const u64 e = g < count ? g : count - 1;
        const u64 o = m + 4 + e * size;
        if (!fits(h.data, o, size)) return 0;
        u32 v = 0;
        for (u32 i = 0; i < size; ++i) v = (v << 8) | h.data[o + i];
        inner = u16(v & ((1u << bits) - 1));
        outer = u16(v >> bits);
    }
    return ivs_lookup_delta(h.data, h.ivs_off, outer, inner, coords);
}

// Scans the records in order, stepping by the size the table declares, and uses the first with the
// wanted tag. A tag not found gives 0, which a caller cannot tell from a real adjustment of 0.
std::int32_t mvar_lookup_delta(const Mvar& m, Tag value_tag, std::span<const float> coords) {
    for (u32 i = 0; i < m.value_record_count; ++i) {
        const u64 o = m.value_records_off + u64(i) * m.value_record_size;
        if (!fits(m.data, o, 8)) break;
        if (at32(m.data, o) == value_tag)
            return ivs_lookup_delta(m.data, m.ivs_off, at16(m.data, o + 4), at16(m.data, o + 6), coords);
    }
    return 0;
}

}  // namespace ostel::parse
