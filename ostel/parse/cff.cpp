// CFF and CFF2 tables: INDEXes, the DICT entries outlines need, FDSelect and the CFF2
// variation store.
#include "ostel/parse/bytes.hpp"

namespace ostel::parse {
using namespace detail;

// Turns the bytes of a CFF or CFF2 table into the offsets, counts and byte ranges needed to run
// glyph programs. new_cff and new_cff2 check the header, walk the top DICT, then read the INDEXes
// it points to; data stays in the table and is reached through subspans, so the table must outlive
// the result. Required parts that are damaged fail the whole read, while damaged local subroutines
// or font DICTs are only left empty. The lookups below work on the finished result: cff_index_get
// cuts out one entry, fdselect_lookup maps a glyph to its font DICT, and cff2_compute_scalars
// weighs the variation regions.
std::int64_t subr_bias(std::int64_t count) { return count < 1240 ? 107 : count < 33900 ? 1131 : 32768; }

namespace {

// end is the table offset just past the INDEX; it is how new_cff finds the next INDEX, since CFF
// stores several back to back with no offsets to them.
struct Index_Read {
    Cff_Index index;
    u64 end = 0;
};

// Reads the INDEX at p: a count (32 bits in CFF2, 16 in CFF), an offset size, count + 1 offsets,
// then the data. Example with a 16-bit count of 2 at p = 0 and one-byte offsets 1, 4, 6: the
// offsets sit at 3 to 5, the data starts at 6 and ends at 6 + 6 - 1 = 11.
std::expected<Index_Read, Error> read_cff_index(Bytes t, u64 p, std::pmr::memory_resource* mr, bool cff2) {
    Index_Read out{Cff_Index{0, std::pmr::vector<u32>(mr), {}}, 0};
    u64 count = 0;
    if (cff2) {
        u32 c = 0;
        if (!get32(t, p, c)) return std::unexpected(Error::Malformed);
        count = c, p += 4;
    } else {
        u16 c = 0;
        if (!get16(t, p, c)) return std::unexpected(Error::Malformed);
        count = c, p += 2;
    }
    // An empty INDEX is the count field alone, with no offset size or offsets after it, so the
    // next structure starts right here.
    if (count == 0) {
        out.end = p;
        return out;
    }
    u8 off_size = 0;
    if (!get8(t, p, off_size) || off_size < 1 || off_size > 4) return std::unexpected(Error::Malformed);
    ++p;
    // The offset array must be in the bytes before it is made.
    if (count + 1 > (t.size() - std::min<u64>(p, t.size())) / off_size) return std::unexpected(Error::Malformed);
    if (!try_resize(out.index.offsets, count + 1)) return std::unexpected(Error::Out_Of_Memory);
    // Offsets are big-endian and 1 to 4 bytes wide, so they are built up byte by byte. The size
    // check above covers each byte read here.
    for (u64 i = 0; i <= count; ++i) {
        u32 v = 0;
        for (u32 k = 0; k < off_size; ++k) v = (v << 8) | t[p + i * off_size + k];
        out.index.offsets[i] = v;
    }
    const u64 d = p + (count + 1) * off_size;
    // Offsets count from 1, so the last one is the data length plus one, and a last offset of 0 is
    // invalid. The order of the offsets between is not checked here; cff_index_get does that for
    // the entry it is asked for.
    const u64 last = out.index.offsets[count];
    const u64 end = d + (last == 0 ? 0 : last - 1);
    if (last == 0 || end > t.size()) return std::unexpected(Error::Malformed);
    out.index.count = i64(count);
    out.index.data = t.subspan(d, end - d);
    out.end = end;
    return out;
}

// DICT operand stack shared by the readers; operators pop from the top.
struct Dict {
    // 48 is the operand limit of a CFF DICT; push drops what goes beyond it.
    i64 stack[48];
    int len = 0;
    void push(i64 v) {
        if (len < 48) stack[len++] = v;
    }
    // Counts k down from the top and reads 0 when the operand is missing, so an operator without
    // operands sets its field to 0.
    i64 last(int k = 0) const { return len > k ? stack[len - 1 - k] : 0; }
};

// Decodes one DICT, calling op(code, dict) at each operator (escapes as 1200 + byte).
// Returns false when an operand runs past the end; strict_escape refuses a cut-off escape.
template <class Op>
bool walk_dict(Bytes d, bool strict_escape, Op op) {
    Dict st;
    u64 p = 0;
    while (p < d.size()) {
        const u8 b = d[p];
        // One-byte operands cover -107 to 107. The two-byte forms below carry on from there: 247,
        // 0 gives 108, 250, 255 gives 3 * 256 + 255 + 108 = 1131, and 251, 0 gives -108.
        if (b >= 32 && b <= 246) {
            st.push(i64(b) - 139), ++p;
        } else if (b >= 247 && b <= 254) {
            if (p + 1 >= d.size()) return false;
            const i64 b1 = d[p + 1];
            st.push(b <= 250 ? (i64(b) - 247) * 256 + b1 + 108 : -(i64(b) - 251) * 256 - b1 - 108);
            p += 2;
        } else if (b == 28) {
            if (!fits(d, p + 1, 2)) return false;
            st.push(ati16(d, p + 1)), p += 3;
        } else if (b == 29) {
            if (!fits(d, p + 1, 4)) return false;
            st.push(i32(at32(d, p + 1))), p += 5;
        } else if (b == 30) {
            // A real number is packed as two nibbles per byte and ends at the first nibble 15, in
            // either half of a byte. Its value is not decoded; the 0 pushed for it keeps the
            // operands around it in their places.
            ++p;
            for (;;) {
                if (p >= d.size()) return false;
                const u8 n = d[p++];
                if ((n & 0x0F) == 0x0F || n >= 240) break;
            }
            st.push(0);
        } else {
            int code = b;
            ++p;
            if (b == 12) {
                if (p >= d.size()) {
                    if (strict_escape) return false;
                    // Without strict_escape, a lone 12 at the end is reported as code 1200, which
                    // parse_font_dict_private ignores, so the entries read before it still count.
                    code = 1200;
                } else {
                    code = 1200 + d[p++];
                }
            }
            op(code, st);
            // Operands belong to one operator only. Left in place, they would change len, which
            // the private-range cases test before they read two values.
            st.len = 0;
        }
    }
    return true;
}

// Offsets are from the start of the table, and 0 means the entry was absent. The charstring type
// starts at 2 because that is the CFF default when operator 12 6 is missing.
struct Top_Dict {
    u32 charstrings = 0, private_size = 0, private_off = 0, fdarray = 0, fdselect = 0, vstore = 0;
    i64 charstring_type = 2;
    bool is_cid = false;
};

// Handles the top DICT of both formats; operators it doesn't list are skipped, and their operands
// go with them.
bool parse_top_dict(Bytes d, Top_Dict& top) {
    return walk_dict(d, true, [&](int code, const Dict& s) {
        switch (code) {
            case 17: top.charstrings = u32(s.last()); break;
            // The operands are size then offset, so the offset is on top and the size one below.
            // With fewer than two, both fields keep their 0.
            case 18:
                if (s.len >= 2) top.private_size = u32(s.last(1)), top.private_off = u32(s.last());
                break;
            case 24: top.vstore = u32(s.last()); break;
            case 1206: top.charstring_type = s.last(); break;
            case 1230: top.is_cid = true; break;
            case 1236: top.fdarray = u32(s.last()); break;
            case 1237: top.fdselect = u32(s.last()); break;
        }
    });
}

// Operator 19 gives an offset from the start of the private DICT, not of the table;
// read_local_subrs adds the DICT's own offset.
bool parse_private_dict(Bytes d, u32& subrs) {
    return walk_dict(d, true, [&](int code, const Dict& s) {
        if (code == 19) subrs = u32(s.last());
    });
}

// Works like the private case of parse_top_dict, but lets a cut-off escape at the end pass.
bool parse_font_dict_private(Bytes d, u32& size, u32& off) {
    return walk_dict(d, false, [&](int code, const Dict& s) {
        if (code == 18 && s.len >= 2) size = u32(s.last(1)), off = u32(s.last());
    });
}

// Local subroutines of a private DICT at (off, size); empty when anything is damaged.
void read_local_subrs(Bytes t, u32 size, u32 off, std::pmr::memory_resource* mr, bool cff2, Cff_Fd& fd) {
    // fd changes only once the INDEX has been read in full, so after an early return here or below
    // it still holds what the caller put in it.
    if (size == 0 || off == 0 || !fits(t, off, size)) return;
    u32 subrs = 0;
    if (!parse_private_dict(t.subspan(off, size), subrs) || subrs == 0) return;
    auto idx = read_cff_index(t, u64(off) + subrs, mr, cff2);
    if (!idx) return;
    fd.local_subrs = std::move(idx->index);
    fd.local_subr_bias = subr_bias(fd.local_subrs.count);
}

// Fills fds with one entry per font DICT. A failure to read the INDEX or to get memory leaves fds
// as it was, without telling the caller.
void read_font_dicts(Bytes t, u32 fdarray_off, std::pmr::memory_resource* mr, bool cff2,
                     std::pmr::vector<Cff_Fd>& fds) {
    auto fda = read_cff_index(t, fdarray_off, mr, cff2);
    if (!fda) return;
    std::pmr::vector<Cff_Fd> out(mr);
    if (!try_resize(out, std::size_t(fda->index.count))) return;
    for (i64 i = 0; i < fda->index.count; ++i) {
        auto d = cff_index_get(fda->index, i);
        // A damaged DICT keeps its slot with no local subroutines. Dropping it would shift the
        // later entries away from the numbers that FDSelect gives.
        if (!d) continue;
        u32 size = 0, off = 0;
        if (!parse_font_dict_private(*d, size, off)) continue;
        read_local_subrs(t, size, off, mr, cff2, out[i]);
    }
    fds = std::move(out);
}

// Records where the variation store lies and how many regions each of its data blocks uses. It
// returns early on damage and writes to c only at the end, so c has either the whole store or none
// of it.
void parse_cff2_varstore(Bytes t, u32 v, Cff2& c) {
    u16 len = 0;
    if (!get16(t, v, len) || !fits(t, v, 2 + u64(len)) || len < 8) return;
    // The store proper begins after its 16-bit length, and offsets within it count from s. Its
    // header is 8 bytes: format, a 32-bit region list offset at 2 and the block count at 6, with
    // the block offsets from 8 on.
    const u64 s = u64(v) + 2;
    const u16 n = at16(t, s + 6);
    if (len < 8 + 4 * u64(n)) return;
    // Using the allocators of c's own vectors lets the moves at the end take over the storage;
    // with unequal allocators they would copy element by element and could run out of memory.
    std::pmr::vector<u16> counts(c.region_counts.get_allocator());
    std::pmr::vector<u32> offs(c.ivd_offsets.get_allocator());
    if (!try_resize(counts, n) || !try_resize(offs, n)) return;
    for (u64 i = 0; i < n; ++i) {
        const u64 o = at32(t, s + 8 + 4 * i);
        if (o + 6 > len) return;
        counts[i] = at16(t, s + o + 4);
        // Kept as an offset from the start of the table, so that cff2_compute_scalars can use it
        // without adding the store's position.
        offs[i] = u32(s + o);
    }
    c.ivs_body_off = u32(s);
    if (n > 0) c.default_num_regions = counts[0];
    c.region_counts = std::move(counts);
    c.ivd_offsets = std::move(offs);
}

}  // namespace

// Entry i runs from offset i up to offset i + 1, both counted from 1. With offsets 1, 4, 6, entry
// 1 has a = 4 and b = 6, which is 2 bytes from position 3 of the data. Equal offsets give a valid
// empty entry.
std::expected<Bytes, Error> cff_index_get(const Cff_Index& idx, std::int64_t i) {
    if (i < 0 || i >= idx.count || std::size_t(i) + 1 >= idx.offsets.size()) return std::unexpected(Error::Malformed);
    const u32 a = idx.offsets[i], b = idx.offsets[i + 1];
    if (a == 0 || b < a || u64(b) - 1 > idx.data.size()) return std::unexpected(Error::Malformed);
    return idx.data.subspan(a - 1, b - a);
}

// The header is followed by the name, top DICT, string and global subroutine INDEXes in that fixed
// order. Names and strings aren't kept, but have to be read because each one's end is the start of
// the next.
std::expected<Cff, Error> new_cff(Bytes t, std::pmr::memory_resource* mr) {
    if (t.size() < 4) return std::unexpected(Error::Malformed);
    if (t[0] != 1) return std::unexpected(Error::Unsupported);
    const u8 hdr = t[2];
    if (hdr <= 3 || hdr > t.size()) return std::unexpected(Error::Malformed);
    auto names = read_cff_index(t, hdr, mr, false);
    if (!names) return std::unexpected(names.error());
    auto tops = read_cff_index(t, names->end, mr, false);
    if (!tops) return std::unexpected(tops.error());
    if (tops->index.count == 0) return std::unexpected(Error::Malformed);
    auto strings = read_cff_index(t, tops->end, mr, false);
    if (!strings) return std::unexpected(strings.error());
    auto gsubrs = read_cff_index(t, strings->end, mr, false);
    if (!gsubrs) return std::unexpected(gsubrs.error());
    // Only the first font of the set is used.
    auto top_bytes = cff_index_get(tops->index, 0);
    if (!top_bytes) return std::unexpected(top_bytes.error());
    Top_Dict top;
    if (!parse_top_dict(*top_bytes, top) || top.charstrings == 0) return std::unexpected(Error::Malformed);
    if (top.charstring_type != 2) return std::unexpected(Error::Unsupported);
    auto cs = read_cff_index(t, top.charstrings, mr, false);
    if (!cs) return std::unexpected(cs.error());
    Cff c{.data = t,
          .num_glyphs = cs->index.count,
          .charstrings_index = std::move(cs->index),
          .global_subrs = std::move(gsubrs->index),
          .global_subr_bias = 107,
          .local_subrs = Cff_Index{0, std::pmr::vector<u32>(mr), {}},
          .local_subr_bias = 107,
          .charstring_type = 2,
          .is_cid = top.is_cid,
          .fdarray = std::pmr::vector<Cff_Fd>(mr),
          .fdselect_off = 0};
    c.global_subr_bias = subr_bias(c.global_subrs.count);
    // A private range outside the table fails the font, whereas damage inside it only leaves the
    // local subroutines empty.
    if (top.private_size != 0 && top.private_off != 0) {
        if (!fits(t, top.private_off, top.private_size)) return std::unexpected(Error::Malformed);
        Cff_Fd fd{Cff_Index{0, std::pmr::vector<u32>(mr), {}}, 107};
        read_local_subrs(t, top.private_size, top.private_off, mr, false, fd);
        c.local_subrs = std::move(fd.local_subrs);
        c.local_subr_bias = fd.local_subr_bias;
    }
    // In a CID font each font DICT has its own local subroutines, chosen per glyph through
    // FDSelect.
    if (c.is_cid && top.fdarray != 0) {
        c.fdselect_off = top.fdselect;
        read_font_dicts(t, top.fdarray, mr, false, c.fdarray);
    }
    return c;
}

// CFF2 has no name or string INDEX: its top DICT lies directly after the header, with its length
// at byte 3, and the global subroutines follow at once.
std::expected<Cff2, Error> new_cff2(Bytes t, std::pmr::memory_resource* mr) {
    if (t.size() <= 4) return std::unexpected(Error::Malformed);
    if (t[0] != 2) return std::unexpected(Error::Unsupported);
    const u64 hdr = t[2], top_len = at16(t, 3);
    if (hdr <= 4 || hdr + top_len > t.size()) return std::unexpected(Error::Malformed);
    Top_Dict top;
    if (!parse_top_dict(t.subspan(hdr, top_len), top)) return std::unexpected(Error::Malformed);
    auto gsubrs = read_cff_index(t, hdr + top_len, mr, true);
    if (!gsubrs) return std::unexpected(gsubrs.error());
    if (top.charstrings == 0) return std::unexpected(Error::Malformed);
    auto cs = read_cff_index(t, top.charstrings, mr, true);
    if (!cs) return std::unexpected(cs.error());
    Cff2 c{.data = t,
           .num_glyphs = cs->index.count,
           .charstrings_index = std::move(cs->index),
           .global_subrs = std::move(gsubrs->index),
           .global_subr_bias = 107,
           .fdarray = std::pmr::vector<Cff_Fd>(mr),
           .fdselect_off = top.fdselect,
           .fdselect_format = 0,
           .default_num_regions = 0,
           .region_counts = std::pmr::vector<u16>(mr),
           .ivs_body_off = 0,
           .ivd_offsets = std::pmr::vector<u32>(mr)};
    c.global_subr_bias = subr_bias(c.global_subrs.count);
    if (top.vstore != 0) parse_cff2_varstore(t, top.vstore, c);
    if (c.default_num_regions == 0) c.default_num_regions = 1;
    if (top.fdarray == 0) return std::unexpected(Error::Malformed);
    // read_font_dicts keeps quiet about an INDEX it can't read, so it is read here first to turn
    // that into an error.
    auto fda = read_cff_index(t, top.fdarray, mr, true);
    if (!fda) return std::unexpected(fda.error());
    read_font_dicts(t, top.fdarray, mr, true, c.fdarray);
    return c;
}

// Rebuilding an empty object in the same place releases the vectors' storage now and still leaves
// c a live object that its owner can destroy or assign to.
void cff2_destroy(Cff2& c) {
    std::destroy_at(&c);
    std::construct_at(&c);
}

// Computes one weight per region of data block k, for blend to multiply its deltas by. An invalid
// block or a failed allocation returns early and leaves scalars unchanged.
void cff2_compute_scalars(const Cff2& c, std::int64_t k, std::span<const float> coords,
                          std::pmr::vector<float>& scalars) {
    const Bytes t = c.data;
    if (k < 0 || u64(k) >= c.ivd_offsets.size() || c.ivs_body_off == 0 || !fits(t, c.ivs_body_off, 8)) return;
    const u64 d = c.ivd_offsets[k];
    if (!fits(t, d, 6)) return;
    const u16 m = at16(t, d + 4);
    if (!fits(t, d + 6, 2 * u64(m))) return;
    if (!try_resize(scalars, m)) return;
    // The region list starts with its axis and region counts; each region then has three 2.14
    // numbers (start, peak, end) per axis, hence 6 bytes per axis.
    const u64 r = u64(c.ivs_body_off) + at32(t, u64(c.ivs_body_off) + 2);
    const u16 axes = fits(t, r, 4) ? at16(t, r) : 0, regions = fits(t, r, 4) ? at16(t, r + 2) : 0;
    for (u64 j = 0; j < m; ++j) {
        float s = 0;
        const u16 ri = at16(t, d + 6 + 2 * j);
        const u64 rec = r + 4 + u64(ri) * axes * 6;
        // A region that can't be read, or whose axis count differs from coords, keeps weight 0, so
        // its deltas have no effect.
        if (axes == coords.size() && ri < regions && fits(t, rec, u64(axes) * 6)) {
            s = 1;
            for (u64 a = 0; a < axes && s != 0; ++a) {
                const float start = f2dot14(at16(t, rec + 6 * a)), peak = f2dot14(at16(t, rec + 6 * a + 2)),
                            end = f2dot14(at16(t, rec + 6 * a + 4));
                const float v = coords[a];
                // A peak of 0 means the axis doesn't matter to this region. v == peak must be
                // tested before the range check: for start 0, peak 1, end 1, v = 1 has full
                // weight, though v >= end holds too. For v = 0.5 the same region gives (0.5 - 0) /
                // (1 - 0) = 0.5, and the axes multiply together.
                if (peak == 0 || v == peak) continue;
                if (v <= start || v >= end)
                    s = 0;
                else if (peak > v)
                    s = peak == start ? 0 : s * (v - start) / (peak - start);
                else
                    s = peak == end ? 0 : s * (end - v) / (end - peak);
            }
        }
        scalars[j] = s;
    }
}

// Finds the font DICT number of glyph g. Format 0 has one byte per glyph; formats 3 and 4 have
// sorted ranges, the latter with wider fields. Anything unreadable or not covered gives 0.
std::uint16_t fdselect_lookup(Bytes t, std::uint32_t f, std::uint16_t g) {
    if (f >= t.size()) return 0;
    const u8 format = t[f];
    if (format == 0) return at8(t, u64(f) + 1 + g);
    if (format != 3 && format != 4) return 0;
    const bool wide = format == 4;
    const u64 rsize = wide ? 6 : 3, first = u64(f) + (wide ? 5 : 3);
    u64 n = 0;
    if (wide) {
        u32 v = 0;
        if (!get32(t, u64(f) + 1, v)) return 0;
        n = v;
    } else {
        u16 v = 0;
        if (!get16(t, u64(f) + 1, v)) return 0;
        n = v;
    }
    auto glyph_at = [&](u64 i, bool& ok) -> u64 {
        const u64 o = first + i * rsize;
        ok = fits(t, o, wide ? 4 : 2);
        return ok ? (wide ? at32(t, o) : at16(t, o)) : 0;
    };
    u64 lo = 0, hi = n;
    while (lo < hi) {
        const u64 mid = lo + (hi - lo) / 2;
        bool ok1 = false, ok2 = false;
        // A range ends where the next one starts, and a sentinel glyph after the last range lets
        // mid + 1 be read there too. With firsts 0 and 5 and sentinel 9, glyph 6 lands in range 1,
        // while glyph 9 is past them all and gets 0.
        const u64 a = glyph_at(mid, ok1), b = glyph_at(mid + 1, ok2);
        if (!ok1 || !ok2) return 0;
        if (g < a)
            hi = mid;
        else if (g < b)
            return wide ? at16(t, first + mid * rsize + 4) : at8(t, first + mid * rsize + 2);
        else
            lo = mid + 1;
    }
    return 0;
}

}  // namespace ostel::parse
