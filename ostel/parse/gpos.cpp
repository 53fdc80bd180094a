// Glyph positioning: pair adjustment and mark attachment to bases, ligatures and marks,
// also through Extension subtables.
#include <algorithm>
#include <array>
#include <bit>

#include "ostel/parse/bytes.hpp"

namespace ostel::parse {
using namespace detail;

namespace {

// Turns the lookups of one feature into position adjustments for a glyph run whose glyphs stay as
// they are. gpos_apply_feature unwraps Extension subtables, walks the run once per lookup, and at
// a position stops at the first subtable that reports success. Pairs add value records to two
// neighbours; marks find an earlier glyph and meet its anchor through attach. The results add up
// in the adjustments held by Job, so order matters: attach reads advances and offsets that earlier
// lookups and positions have already written.
struct Value {
    i16 x_place = 0, y_place = 0, x_adv = 0, y_adv = 0;
};

// A value record stores one 16-bit word for each set format bit, so 0x0005 (x placement and x
// advance) takes 4 bytes and a zero format takes none.
u32 value_size(u16 f) { return 2 * u32(std::popcount(f)); }

// Walks the format bits in storage order. Absent fields stay 0, and so do those that would run
// past the end of the table.
Value read_value_record(Bytes t, u64 off, u16 f) {
    Value v;
    i16* fields[4] = {&v.x_place, &v.y_place, &v.x_adv, &v.y_adv};
    for (int bit = 0; bit < 8; ++bit) {
        if (!(f & (1u << bit))) continue;
        if (!fits(t, off, 2)) continue;
        // Bits 4 to 7 stand for device table offsets: their words are stepped over, not stored.
        if (bit < 4) *fields[bit] = ati16(t, off);
        off += 2;
    }
    return v;
}

// Reads the coordinates after the anchor's format word, whatever that format is; longer formats
// only append data behind them. On failure x and y keep their old values.
bool read_anchor(Bytes t, u64 off, i16& x, i16& y) {
    if (!fits(t, off, 6)) return false;
    x = ati16(t, off + 2), y = ati16(t, off + 4);
    return true;
}

// Adds modulo 65536 through unsigned arithmetic, so overflow wraps instead of being undefined:
// 32767 plus 1 gives -32768.
void add(i16& dst, i32 v) { dst = i16(u16(u16(dst) + u16(v))); }

struct Job {
    Bytes t;
    std::span<const u16> run;
    std::span<Glyph_Adjust> adj;
    std::span<const i32> nominal;
    i64 work;  // glyphs the backward mark scans may still visit
};

// Adjusts glyphs i and i + 1, so the caller must make sure that i + 1 is in the run. True means
// that a record was found, even one of zeros, and this keeps later subtables from being tried for
// the pair.
bool pair(Job& j, u32 s, std::size_t i) {
    const Bytes t = j.t;
    if (!fits(t, s, 8)) return false;
    const u16 format = at16(t, s), f1 = at16(t, u64(s) + 4), f2 = at16(t, u64(s) + 6);
    const i32 ci = coverage_index(t, s + u32(at16(t, u64(s) + 2)), j.run[i]);
    if (ci < 0) return false;
    const u32 s1 = value_size(f1), s2 = value_size(f2);
    // Zero serves as "not found" in format 1: a real record lies at least four bytes past its set,
    // so its offset cannot be 0.
    u64 rec = 0;
    if (format == 1) {
        if (at16(t, u64(s) + 8) <= ci) return false;
        u16 rel = 0;
        if (!get16(t, u64(s) + 10 + 2 * u64(ci), rel)) return false;
        const u64 set = u64(s) + rel;
        u16 n = 0;
        if (!get16(t, set, n) || n == 0) return false;
        // Each pair record is the second glyph followed by both value records. With f1 = 0x0004
        // and f2 = 0 the stride is 2 + 2 + 0 = 4 bytes.
        const u64 stride = 2 + u64(s1) + s2;
        for (u64 k = 0; k < n; ++k) {
            const u64 r = set + 2 + k * stride;
            u16 second = 0;
            if (!get16(t, r, second)) return false;
            if (second == j.run[i + 1]) {
                rec = r + 2;
                break;
            }
        }
        if (rec == 0) return false;
    } else if (format == 2) {
        if (!fits(t, s, 16)) return false;
        const i32 c1 = class_def_lookup(t, s + u32(at16(t, u64(s) + 8)), j.run[i]);
        const i32 c2 = class_def_lookup(t, s + u32(at16(t, u64(s) + 10)), j.run[i + 1]);
        const u16 n1 = at16(t, u64(s) + 12), n2 = at16(t, u64(s) + 14);
        if (c1 < 0 || c2 < 0 || c1 >= n1 || c2 >= n2) return false;
        // The matrix has a row for each first class and n2 cells in a row. With c1 = 2, c2 = 1, n2
        // = 3 and 2-byte cells, the record is at s + 16 + 7 * 2 = s + 30.
        rec = u64(s) + 16 + (u64(c1) * n2 + u64(c2)) * (u64(s1) + s2);
        if (!fits(t, rec, u64(s1) + s2)) return false;
    } else {
        return false;
    }
    // The second value record directly follows the first, so its place depends on s1 even when f1
    // is zero.
    const Value a = read_value_record(t, rec, f1), b = read_value_record(t, rec + s1, f2);
    Glyph_Adjust &x = j.adj[i], &y = j.adj[i + 1];
    add(x.x_offset, a.x_place), add(x.y_offset, a.y_place), add(x.x_advance, a.x_adv), add(x.y_advance, a.y_adv);
    add(y.x_offset, b.x_place), add(y.y_offset, b.y_place), add(y.x_advance, b.x_adv), add(y.y_advance, b.y_adv);
    return true;
}

// Moves mark m so that its anchor meets base b's, counting the pen advance between them.
void attach(Job& j, std::size_t m, std::size_t b, i16 bx, i16 by, i16 mx, i16 my) {
    // The mark's own origin lies after the advances of glyphs b to m - 1, so they are subtracted
    // again. With base anchor x 300, mark anchor x 50 and one advance of 600, the x offset is 300
    // - 50 - 600 = -350.
    i64 pen = 0;
    for (std::size_t k = b; k < m; ++k) pen += j.adj[k].x_advance + (k < j.nominal.size() ? j.nominal[k] : 0);
    // Without nominal advances, pen holds only the adjustments' advance changes, and the base's
    // own offset is left out as well.
    const i64 base_dx = j.nominal.empty() ? 0 : j.adj[b].x_offset;
    const i64 base_dy = j.nominal.empty() ? 0 : j.adj[b].y_offset;
    add(j.adj[m].x_offset, sat16(i64(bx) - mx - pen + base_dx));
    add(j.adj[m].y_offset, sat16(i64(by) - my + base_dy));
}

// Mark record of glyph i from a MarkArray: its class and anchor.
bool mark_record(Bytes t, u64 array, i32 ci, u16 class_count, u16& cls, i16& x, i16& y) {
    u16 n = 0;
    if (!get16(t, array, n) || ci >= n) return false;
    const u64 r = array + 2 + 4 * u64(ci);
    if (!fits(t, r, 4)) return false;
    cls = at16(t, r);
    return cls < class_count && read_anchor(t, array + at16(t, r + 2), x, y);
}

// A glyph in the mark coverage of any subtable of the lookup: stacked marks of different
// classes often sit in different subtables, and a base is found past all of them.
bool is_mark(const Job& j, std::span<const u32> subs, u16 glyph) {
    for (u32 s : subs)
        if (fits(j.t, s, 12) && at16(j.t, s) == 1 && coverage_index(j.t, s + at16(j.t, u64(s) + 2), glyph) >= 0)
            return true;
    return false;
}

// Mark-to-base (4) and mark-to-ligature (5).
bool mark_to_base(Job& j, std::span<const u32> subs, u32 s, std::size_t i, bool ligature) {
    const Bytes t = j.t;
    if (!fits(t, s, 12) || at16(t, s) != 1) return false;
    const u32 mark_cov = s + at16(t, u64(s) + 2), base_cov = s + at16(t, u64(s) + 4);
    const u16 classes = at16(t, u64(s) + 6);
    const u64 mark_array = u64(s) + at16(t, u64(s) + 8), base_array = u64(s) + at16(t, u64(s) + 10);
    const i32 mi = coverage_index(t, mark_cov, j.run[i]);
    if (mi < 0) return false;
    // Scans back over marks to the nearest covered glyph. In a run of base, mark, mark with i = 2,
    // it passes index 1 and stops at 0.
    std::size_t b = i;
    i32 bi = -1;
    while (b > 0) {
        // The budget is shared by the whole call. Once it is below zero it stays there, so later
        // scans fail at their first step.
        if (--j.work < 0) return false;
        --b;
        bi = coverage_index(t, base_cov, j.run[b]);
        if (bi >= 0) break;
        // A glyph that is neither a base nor a mark ends the search, so a mark does not jump over
        // it to an earlier base.
        if (!is_mark(j, subs, j.run[b])) return false;
    }
    if (bi < 0) return false;
    u16 cls = 0;
    i16 mx = 0, my = 0, bx = 0, by = 0;
    if (!mark_record(t, mark_array, mi, classes, cls, mx, my)) return false;
    u16 n = 0;
    if (!get16(t, base_array, n) || bi >= n) return false;
    u64 anchor = 0;
    if (!ligature) {
        u16 rel = 0;
        // Anchor offsets form rows of one entry per class. With bi = 2, classes = 3 and cls = 1,
        // entry 7 is read at base_array + 16; a zero entry means no anchor for that class.
        if (!get16(t, base_array + 2 + (u64(bi) * classes + cls) * 2, rel) || rel == 0) return false;
        anchor = base_array + rel;
    } else {
        u16 rel = 0;
        if (!get16(t, base_array + 2 + 2 * u64(bi), rel)) return false;
        const u64 lig = base_array + rel;
        u16 comps = 0;
        if (!get16(t, lig, comps) || comps == 0) return false;
        u16 arel = 0;
        // The row of the last component is used: with comps = 2 it is row 1. The zero test above
        // keeps comps - 1 from going negative.
        if (!get16(t, lig + 2 + (u64(comps - 1) * classes + cls) * 2, arel) || arel == 0) return false;
        anchor = lig + arel;
    }
    if (!read_anchor(t, anchor, bx, by)) return false;
    attach(j, i, b, bx, by, mx, my);
    return true;
}

// Looks only at the glyph directly before i, so i must be at least 1. Both anchors have to exist
// for the mark's class.
bool mark_to_mark(Job& j, u32 s, std::size_t i) {
    const Bytes t = j.t;
    if (!fits(t, s, 12) || at16(t, s) != 1) return false;
    const i32 m1 = coverage_index(t, s + at16(t, u64(s) + 2), j.run[i]);
    const i32 m2 = coverage_index(t, s + at16(t, u64(s) + 4), j.run[i - 1]);
    if (m1 < 0 || m2 < 0) return false;
    const u16 classes = at16(t, u64(s) + 6);
    const u64 array1 = u64(s) + at16(t, u64(s) + 8), array2 = u64(s) + at16(t, u64(s) + 10);
    u16 cls = 0, n = 0, rel = 0;
    i16 mx = 0, my = 0, bx = 0, by = 0;
    if (!mark_record(t, array1, m1, classes, cls, mx, my)) return false;
    if (!get16(t, array2, n) || m2 >= n) return false;
    if (!get16(t, array2 + 2 + (u64(m2) * classes + cls) * 2, rel) || rel == 0) return false;
    if (!read_anchor(t, array2 + rel, bx, by)) return false;
    // attach adds in the offset the earlier mark already has (given nominal advances), so stacked
    // marks build on each other from left to right.
    attach(j, i, i - 1, bx, by, mx, my);
    return true;
}

}  // namespace

// The GPOS header begins with the same version and three list offsets as GSUB, so that parser and
// its errors are reused.
std::expected<Gpos, Error> new_gpos(Bytes t) {
    auto g = new_gsub(t);
    if (!g) return std::unexpected(g.error());
    return Gpos{g->data, g->script_list_off, g->feature_list_off, g->lookup_list_off};
}

void gpos_apply_feature(const Gpos& g, std::span<const std::uint16_t> run, std::span<Glyph_Adjust> adjust, Tag script,
                        Tag lang, Tag feature, std::span<const std::int32_t> nominal) {
    // Spans of unequal length are refused before anything is written, because the code below
    // indexes them all by glyph position.
    if (run.size() != adjust.size() || (!nominal.empty() && nominal.size() != run.size())) return;
    std::array<std::byte, 2048> buf;
    std::pmr::monotonic_buffer_resource scratch(buf.data(), buf.size());
    auto lookups = resolve_feature_lookups(g.data, g.script_list_off, g.feature_list_off, script, lang, feature,
                                           &scratch);
    if (!lookups) return;
    // The budget is 4096 steps per glyph with a floor of 65536: 10 glyphs get 65536, 100 glyphs
    // get 409600.
    Job j{g.data, run, adjust, nominal, std::max<i64>(1 << 16, i64(run.size()) * 4096)};
    for (u16 index : *lookups) {
        auto lk = read_lookup_info(g.data, g.lookup_list_off, index, std::pmr::new_delete_resource());
        if (!lk) continue;
        u16 type = lk->lookup_type;
        std::pmr::vector<u32> subs(std::pmr::new_delete_resource());
        if (type == 9) {
            for (u32 s : lk->subtables) {
                const Extension_Target e = resolve_extension(g.data, s);
                // The lookup takes on the type its extensions point to, the last usable one
                // deciding. If none resolves, type stays 9 and the lookup is skipped below.
                if (e.ok && e.lookup_type != 9) subs.push_back(e.offset), type = e.lookup_type;
            }
        } else {
            subs = lk->subtables;
        }
        if (type != 2 && type != 4 && type != 5 && type != 6) continue;
        // Pairs need a glyph after i and marks need one before it, hence the different start and
        // end.
        for (std::size_t i = type == 2 ? 0 : 1; i < run.size() && (type != 2 || i + 1 < run.size()); ++i) {
            for (u32 s : subs) {
                bool done = false;
                switch (type) {
                    case 2: done = pair(j, s, i); break;
                    case 4: done = mark_to_base(j, subs, s, i, false); break;
                    case 5: done = mark_to_base(j, subs, s, i, true); break;
                    case 6: done = mark_to_mark(j, s, i); break;
                }
                if (done) break;
            }
        }
    }
}

}  // namespace ostel::parse
