// Character maps: one Unicode subtable (format 4 or 12) chosen by score, copied into arrays.
#include <algorithm>

#include "ostel/parse/bytes.hpp"

namespace ostel::parse {
using namespace detail;

namespace {

// Ranks a platform and encoding pair; parse_cmap keeps the highest. Full-range encodings (98 to
// 100) beat the 16-bit ones, and platform 0 with encoding 3 gives 46 + 3 = 49, just under the 50
// of platform 3, encoding 1. A pair that gets -1 can never be chosen, because the search starts at
// -1 and needs a greater score.
int score(u16 platform, u16 encoding) {
    if (platform == 3 && encoding == 10) return 100;
    if (platform == 0 && encoding == 6) return 99;
    if (platform == 0 && encoding == 4) return 98;
    if (platform == 3 && encoding == 1) return 50;
    if (platform == 0 && encoding <= 3) return 46 + encoding;
    return -1;
}

// Copies a segment table into parallel arrays, one entry per segment, so that cmap_lookup needs no
// bounds checks on the raw bytes. The arrays lie one after another: with n = 2 the ends start at
// 14, the starts at 20, the deltas at 24, the range offsets at 28 and the glyph ids at 32.
std::expected<Cmap, Error> read_format4(Bytes d, std::pmr::memory_resource* mr) {
    u16 length = 0, seg_x2 = 0;
    if (!get16(d, 2, length) || length > d.size() || !fits(d, 0, 14)) return std::unexpected(Error::Malformed);
    seg_x2 = at16(d, 6);
    if (seg_x2 == 0 || seg_x2 % 2 != 0) return std::unexpected(Error::Malformed);
    const u64 n = seg_x2 / 2;
    // End codes, pad, start codes, deltas and range offsets must all be there.
    const u64 ends = 14, starts = ends + 2 * n + 2, deltas = starts + 2 * n, ranges = deltas + 2 * n;
    const u64 glyphs = ranges + 2 * n;
    if (!fits(d, 0, glyphs)) return std::unexpected(Error::Malformed);
    // Each vector is given mr by name, since a pmr vector made without a resource would take the
    // default one.
    Cmap c{.format = Cmap_Format::Unknown,
           .seg_end = std::pmr::vector<u16>(mr),
           .seg_start = std::pmr::vector<u16>(mr),
           .seg_delta = std::pmr::vector<i16>(mr),
           .seg_offset = std::pmr::vector<u16>(mr),
           .glyph_id_array = std::pmr::vector<u16>(mr),
           .groups = std::pmr::vector<Cmap_Group>(mr),
           .first_glyphs = std::pmr::vector<u16>(mr),
           .group_blocks = std::pmr::vector<u32>(mr)};
    // The 16 + 8n bytes are the 14-byte header, the 2-byte pad and four arrays of 2n bytes; what
    // is left of length is glyph ids. With n = 2 and length 40 that is (40 - 32) / 2 = 4 ids, and
    // a length too short for the arrays gives none instead of wrapping below zero.
    const u64 glyph_count = u64(length) >= 16 + 8 * n ? (u64(length) - (16 + 8 * n)) / 2 : 0;
    if (!fits(d, glyphs, 2 * glyph_count)) return std::unexpected(Error::Malformed);
    if (!try_resize(c.seg_end, n) || !try_resize(c.seg_start, n) || !try_resize(c.seg_delta, n) ||
        !try_resize(c.seg_offset, n) || !try_resize(c.glyph_id_array, glyph_count))
        return std::unexpected(Error::Out_Of_Memory);
    for (u64 i = 0; i < n; ++i) {
        c.seg_end[i] = at16(d, ends + 2 * i);
        c.seg_start[i] = at16(d, starts + 2 * i);
        c.seg_delta[i] = ati16(d, deltas + 2 * i);
        const i64 r = at16(d, ranges + 2 * i);
        if (r != 0) {
            // A range offset counts bytes from its own place in the file, so the 2(n - i) bytes up
            // to the end of that array are taken off. The index is stored plus one, which leaves 0
            // to mean "delta only". For n = 3, i = 1, r = 6: k = 6 - 4 = 2, index 1, stored as 2.
            const i64 k = r - 2 * i64(n - i);
            if (k < 0 || k % 2 != 0 || k / 2 + 1 > 0xFFFF) return std::unexpected(Error::Malformed);
            c.seg_offset[i] = u16(k / 2 + 1);
        }
    }
    // A last end of 0xFFFF means that the search for a 16-bit character comes to some segment.
    if (c.seg_end[n - 1] != 0xFFFF) return std::unexpected(Error::Malformed);
    c.seg_ends_sorted = std::is_sorted(c.seg_end.begin(), c.seg_end.end());
    for (u64 i = 0; i < glyph_count; ++i) c.glyph_id_array[i] = at16(d, glyphs + 2 * i);
    c.format = Cmap_Format::Format_4;
    return c;
}

// Copies the groups and insists that they ascend without overlap, which the binary search in
// cmap_lookup depends on. Equal or crossing neighbours make the table Malformed.
std::expected<Cmap, Error> read_format12(Bytes d, std::pmr::memory_resource* mr) {
    u32 length = 0, count = 0;
    if (!fits(d, 0, 16) || !get32(d, 4, length) || length > d.size()) return std::unexpected(Error::Malformed);
    count = at32(d, 12);
    // The groups must be in the bytes before their array is made.
    if (!fits(d, 16, u64(count) * 12)) return std::unexpected(Error::Malformed);
    Cmap c{.format = Cmap_Format::Unknown,
           .seg_end = std::pmr::vector<u16>(mr),
           .seg_start = std::pmr::vector<u16>(mr),
           .seg_delta = std::pmr::vector<i16>(mr),
           .seg_offset = std::pmr::vector<u16>(mr),
           .glyph_id_array = std::pmr::vector<u16>(mr),
           .groups = std::pmr::vector<Cmap_Group>(mr),
           .first_glyphs = std::pmr::vector<u16>(mr),
           .group_blocks = std::pmr::vector<u32>(mr)};
    if (!try_resize(c.groups, count)) return std::unexpected(Error::Out_Of_Memory);
    for (u64 i = 0; i < count; ++i) {
        const u64 o = 16 + 12 * i;
        Cmap_Group g{at32(d, o), at32(d, o + 4), at32(d, o + 8)};
        if (g.end_char < g.start_char) return std::unexpected(Error::Malformed);
        if (i > 0 && g.start_char <= c.groups[i - 1].end_char) return std::unexpected(Error::Malformed);
        c.groups[i] = g;
    }
    if (count > 0) {
        // Entry b holds the first group ending at or after character b * 4096, so two neighbouring
        // entries bound the search for one block. The + 2 covers block 0 and one closing entry: a
        // last end of 0x2345 gives 2 + 2 = 4 entries.
        const u64 blocks = std::min<u64>(c.groups.back().end_char >> 12, 0x10FFFF >> 12) + 2;
        // The index is an aid only. If it can't be allocated the map is still returned, and lookup
        // searches the whole group array.
        if (try_resize(c.group_blocks, blocks)) {
            u64 g = 0;
            for (u64 b = 0; b < blocks; ++b) {
                while (g < count && c.groups[g].end_char < (b << 12)) ++g;
                c.group_blocks[b] = u32(g);
            }
        }
    }
    c.format = Cmap_Format::Format_12;
    return c;
}

}  // namespace

// Picks one subtable by score, then reads it. There is no second try: if the best-scored record
// has a format other than 4 or 12, the result is Unsupported even when a lower-scored one could be
// read.
std::expected<Cmap, Error> parse_cmap(Bytes t, std::pmr::memory_resource* mr) {
    u16 version = 0, count = 0;
    if (!get16(t, 0, version) || version != 0 || !get16(t, 2, count)) return std::unexpected(Error::Malformed);
    if (count == 0) return std::unexpected(Error::Unsupported);
    int best = -1;
    u32 best_off = 0;
    for (u32 i = 0; i < count; ++i) {
        u16 platform = 0, encoding = 0;
        u32 off = 0;
        const u64 r = 4 + 8 * u64(i);
        if (!get16(t, r, platform) || !get16(t, r + 2, encoding) || !get32(t, r + 4, off))
            return std::unexpected(Error::Malformed);
        const int s = score(platform, encoding);
        // The strict comparison keeps the earlier record when two score the same.
        if (s > best) best = s, best_off = off;
    }
    if (best < 0) return std::unexpected(Error::Unsupported);
    u16 format = 0;
    if (!get16(t, best_off, format)) return std::unexpected(Error::Malformed);
    std::expected<Cmap, Error> c = std::unexpected(Error::Unsupported);
    if (format == 4) c = read_format4(t.subspan(best_off), mr);
    if (format == 12) c = read_format12(t.subspan(best_off), mr);
    // The scripts most text is in map through a table of their own.
    // (Filled through a table of the same allocator, then swapped in, so that
    // cmap_lookup reads the segments while it is made.)
    if (c) {
        std::pmr::vector<u16> first(mr);
        if (try_resize(first, cmap_first_glyphs)) {
            for (u32 cp = 0; cp < cmap_first_glyphs; ++cp) first[cp] = cmap_lookup(*c, cp);
            c->first_glyphs.swap(first);
        }
    }
    return c;
}

// Returns 0 for a character without a glyph. The direct table answers low characters; it is still
// empty while parse_cmap fills it, so those calls go on to the segments or groups.
std::uint16_t cmap_lookup(const Cmap& c, std::uint32_t cp) {
    if (cp < c.first_glyphs.size()) return c.first_glyphs[cp];
    if (c.format == Cmap_Format::Format_4) {
        if (cp > 0xFFFF) return 0;
        const std::size_t n = c.seg_end.size();
        // The first segment ending at or after cp: searched when the ends ascend, as they
        // should; walked in order otherwise.
        std::size_t i = 0;
        if (c.seg_ends_sorted)
            i = std::size_t(std::lower_bound(c.seg_end.begin(), c.seg_end.end(), cp,
                                             [](u16 end, std::uint32_t v) { return end < v; }) -
                            c.seg_end.begin());
        for (; i < n; ++i) {
            if (c.seg_end[i] < cp) continue;
            // The character lies in a gap before this segment, so later segments are not tried.
            if (cp < c.seg_start[i]) return 0;
            // The sum wraps at 16 bits, which is how a negative delta works: character 65 with
            // delta -29 is 65 + 65507 = 65572, which wraps to glyph 36.
            if (c.seg_offset[i] == 0) return u16(cp + u32(u16(c.seg_delta[i])));
            const u64 idx = u64(c.seg_offset[i] - 1) + (cp - c.seg_start[i]);
            if (idx >= c.glyph_id_array.size()) return 0;
            const u16 g = c.glyph_id_array[idx];
            // A stored 0 stays "no glyph"; adding the delta would turn it into a real glyph
            // number.
            return g == 0 ? 0 : u16(g + u32(u16(c.seg_delta[i])));
        }
        return 0;
    }
    if (c.format == Cmap_Format::Format_12) {
        if (cp >= 0x80000000u) return 0;
        std::size_t lo = 0, hi = c.groups.size();
        // A character past the last indexed block keeps the full range. The + 1 on the upper bound
        // is needed because the group named by the next entry may begin inside this block.
        if (const std::size_t b = cp >> 12; b + 1 < c.group_blocks.size())
            lo = c.group_blocks[b], hi = std::min<std::size_t>(hi, std::size_t(c.group_blocks[b + 1]) + 1);
        while (lo < hi) {
            const std::size_t mid = (lo + hi) / 2;
            const Cmap_Group& g = c.groups[mid];
            if (g.end_char < cp)
                lo = mid + 1;
            else if (cp >= g.start_char)
                return u16(cp - g.start_char + g.start_glyph);
            else
                hi = mid;
        }
    }
    return 0;
}

}  // namespace ostel::parse
