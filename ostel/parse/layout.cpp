// OpenType layout common tables: script and language systems, features, lookup headers,
// coverage, class definitions and Extension wrappers.
#include "ostel/parse/bytes.hpp"

namespace ostel::parse {
using namespace detail;

namespace {

// The two tags differ only in case and are not interchangeable: "dflt" asks for a script's default
// language system, while "DFLT" is the script that lookups fall back to when the wanted one gives
// nothing.
constexpr Tag tag_dflt = make_tag("dflt");
constexpr Tag tag_DFLT = make_tag("DFLT");

// Reads the feature index list of one language system at off. The count sits at +4 and the indices
// start at +6; the four bytes before them (lookup order and required feature index) are skipped,
// so a required feature is not reported here.
std::expected<std::pmr::vector<u16>, Error> read_langsys_features(Bytes t, u64 off, std::pmr::memory_resource* mr) {
    std::pmr::vector<u16> out(mr);
    if (!fits(t, off, 6)) return std::unexpected(Error::Malformed);
    const u16 n = at16(t, off + 4);
    if (!fits(t, off + 6, 2 * u64(n))) return std::unexpected(Error::Malformed);
    if (!try_resize(out, n)) return std::unexpected(Error::Out_Of_Memory);
    for (u64 i = 0; i < n; ++i) out[i] = at16(t, off + 6 + 2 * i);
    return out;
}

// Finds the feature indices for a script and language. An absent script, or one with neither the
// language nor a default language system, gives an empty list rather than an error, which is what
// lets resolve_feature_lookups try its next fallback. Errors are kept for records that run past
// the table and for failed allocation.
std::expected<std::pmr::vector<u16>, Error> find_lang_feature_indices(Bytes t, u16 script_list, Tag script, Tag lang,
                                                                      std::pmr::memory_resource* mr) {
    u16 count = 0;
    if (!get16(t, script_list, count)) return std::unexpected(Error::Malformed);
    for (u64 i = 0; i < count; ++i) {
        const u64 r = u64(script_list) + 2 + 6 * i;
        if (!fits(t, r, 6)) return std::unexpected(Error::Malformed);
        if (at32(t, r) != script) continue;
        // Script offsets count from the start of the script list, while the language system
        // offsets below count from the script table s.
        const u64 s = u64(script_list) + at16(t, r + 4);
        if (!fits(t, s, 4)) return std::unexpected(Error::Malformed);
        const u16 def = at16(t, s), langs = at16(t, s + 2);
        // An offset of 0 means the script has no default language system. In that case "dflt" is
        // still searched for among the named records below.
        if (lang == tag_dflt && def != 0) return read_langsys_features(t, s + def, mr);
        for (u64 k = 0; k < langs; ++k) {
            const u64 lr = s + 4 + 6 * k;
            if (!fits(t, lr, 6)) return std::unexpected(Error::Malformed);
            if (at32(t, lr) == lang) return read_langsys_features(t, s + at16(t, lr + 4), mr);
        }
        // A language the script does not name uses the script's default, so an unknown language
        // still gets features.
        if (def != 0) return read_langsys_features(t, s + def, mr);
        return std::pmr::vector<u16>(mr);
    }
    return std::pmr::vector<u16>(mr);
}

}  // namespace

// Collects the lookup indices of one feature, trying script and language, then the script's
// default, then DFLT with its default. A fallback is taken only when the step before gave no
// feature indices at all; a language system that has features but lacks the wanted one does not
// fall back and yields an empty result. Indices come out in the order the tables list them,
// neither sorted nor freed of duplicates.
std::expected<std::pmr::vector<std::uint16_t>, Error> resolve_feature_lookups(Bytes t, std::uint16_t script_list,
                                                                              std::uint16_t feature_list, Tag script,
                                                                              Tag lang, Tag feature,
                                                                              std::pmr::memory_resource* mr) {
    auto idx = find_lang_feature_indices(t, script_list, script, lang, mr);
    if (!idx) return std::unexpected(idx.error());
    // This second try matters when the language has its own record with zero features: the first
    // call returns that empty list without looking at the script's default.
    if (idx->empty()) {
        idx = find_lang_feature_indices(t, script_list, script, tag_dflt, mr);
        if (!idx) return std::unexpected(idx.error());
    }
    if (idx->empty() && script != tag_DFLT) {
        idx = find_lang_feature_indices(t, script_list, tag_DFLT, tag_dflt, mr);
        if (!idx) return std::unexpected(idx.error());
    }
    std::pmr::vector<u16> out(mr);
    // The lists gathered can hold no more indices than the table has room for: a language
    // system naming one long feature thousands of times is damaged.
    const u64 room = t.size() / 2;
    // A damaged feature record is skipped instead of failing the call, so the remaining features
    // still contribute their lookups.
    for (u16 fi : *idx) {
        u16 count = 0;
        if (!get16(t, feature_list, count) || fi >= count) continue;
        const u64 r = u64(feature_list) + 2 + 6 * u64(fi);
        if (!fits(t, r, 6) || at32(t, r) != feature) continue;
        const u64 f = u64(feature_list) + at16(t, r + 4);
        if (!fits(t, f, 4)) continue;
        const u16 n = at16(t, f + 2);
        // The bound is on the running total, so a list that would cross it is dropped whole. In a
        // 1000-byte table room is 500: with 450 gathered, a list of 60 is skipped but a later one
        // of 50 still goes in.
        if (!fits(t, f + 4, 2 * u64(n)) || out.size() + n > room) continue;
        for (u64 i = 0; i < n; ++i)
            if (!try_push(out, at16(t, f + 4 + 2 * i))) return std::unexpected(Error::Out_Of_Memory);
    }
    return out;
}

// Reads one lookup header by its index in the lookup list. Extension subtables are not unwrapped
// here: lookup_type can be the Extension type, and the offsets then point at the wrappers.
std::expected<Lookup_Info, Error> read_lookup_info(Bytes t, std::uint16_t lookup_list, std::uint16_t index,
                                                   std::pmr::memory_resource* mr) {
    u16 count = 0, rel = 0;
    if (!get16(t, lookup_list, count) || index >= count || !get16(t, u64(lookup_list) + 2 + 2 * u64(index), rel))
        return std::unexpected(Error::Malformed);
    const u64 l = u64(lookup_list) + rel;
    Lookup_Info info{.subtables = std::pmr::vector<u32>(mr)};
    if (!fits(t, l, 6)) return std::unexpected(Error::Malformed);
    info.lookup_type = at16(t, l), info.lookup_flag = at16(t, l + 2);
    const u16 n = at16(t, l + 4);
    if (!fits(t, l + 6, 2 * u64(n))) return std::unexpected(Error::Malformed);
    if (!try_resize(info.subtables, n)) return std::unexpected(Error::Out_Of_Memory);
    // Stored offsets are rebased from the lookup to the start of the table, the form that
    // coverage_index and resolve_extension expect.
    for (u64 i = 0; i < n; ++i) info.subtables[i] = u32(l + at16(t, l + 6 + 2 * i));
    info.owns_subtables = n > 0;
    // The mark filtering set exists only when this flag bit is set, and it follows the offset
    // array, so its place depends on n: with 3 subtables it is at l + 12.
    if (info.lookup_flag & 0x0010) {
        if (!get16(t, l + 6 + 2 * u64(n), info.mark_filtering_set)) return std::unexpected(Error::Malformed);
    }
    return info;
}

// The arrays are checked whole before the searches read them.
std::int32_t coverage_index(Bytes t, std::uint32_t c, std::uint16_t g) {
    if (!fits(t, c, 4)) return -1;
    const u16 format = at16(t, c), n = at16(t, c + 2);
    if (format == 1) {
        if (!fits(t, u64(c) + 4, 2 * u64(n))) return -1;
        const u8* v = t.data() + c + 4;
        // Signed bounds are needed: hi becomes -1 for an empty array or when the search moves
        // below entry 0, and that ends the loop.
        i32 lo = 0, hi = i32(n) - 1;
        while (lo <= hi) {
            const i32 mid = (lo + hi) / 2;
            const u16 x = ld16(v + 2 * mid);
            if (x < g)
                lo = mid + 1;
            else if (x > g)
                hi = mid - 1;
            else
                return mid;
        }
        return -1;
    }
    if (format == 2) {
        if (n == 0 || !fits(t, u64(c) + 4, 6 * u64(n))) return -1;
        const u8* r0 = t.data() + c + 4;
        i32 lo = 0, hi = i32(n) - 1;
        while (lo <= hi) {
            const i32 mid = (lo + hi) / 2;
            const u8* r = r0 + 6 * mid;
            const u16 start = ld16(r), end = ld16(r + 2);
            if (g < start)
                hi = mid - 1;
            else if (g > end)
                lo = mid + 1;
            else
                return i32(ld16(r + 4)) + (g - start);
        }
    }
    return -1;
}

// Returns the glyph's class, with 0 both for glyphs the table does not list and for tables that
// cannot be read. Callers that must tell these apart use class_def_lookup.
std::uint16_t class_of(Bytes t, std::uint32_t c, std::uint16_t g) {
    u16 format = 0;
    if (!get16(t, c, format)) return 0;
    if (format == 1) {
        if (!fits(t, c, 6)) return 0;
        const u16 start = at16(t, u64(c) + 2), n = at16(t, u64(c) + 4);
        // The sum is formed in 32 bits because it can pass 65535: start 65000 with 1000 glyphs
        // ends at 66000, which would wrap in 16 bits.
        if (g < start || u32(g) >= u32(start) + n) return 0;
        return at16(t, u64(c) + 6 + 2 * u64(g - start));
    }
    if (format == 2) {
        if (!fits(t, c, 4)) return 0;
        const u16 n = at16(t, u64(c) + 2);
        // When the whole array fits, one check covers it and the search can use raw loads.
        if (fits(t, u64(c) + 4, 6 * u64(n))) {
            const u8* r0 = t.data() + c + 4;
            i32 lo = 0, hi = i32(n) - 1;
            while (lo <= hi) {
                const i32 mid = (lo + hi) / 2;
                const u8* r = r0 + 6 * mid;
                if (g < ld16(r))
                    hi = mid - 1;
                else if (g > ld16(r + 2))
                    lo = mid + 1;
                else
                    return ld16(r + 4);
            }
            return 0;
        }
        // A table cut short: each record is checked as the search reaches it.
        i32 lo = 0, hi = i32(n) - 1;
        // Glyphs whose search stays within the records present still get their class. With 100
        // records declared and 60 there, the first probe is 49 and the lower half works as usual,
        // while a glyph above it leads to probe 74 and gets 0.
        while (lo <= hi) {
            const i32 mid = (lo + hi) / 2;
            const u64 r = u64(c) + 4 + 6 * u64(mid);
            if (!fits(t, r, 6)) return 0;
            const u16 start = at16(t, r), end = at16(t, r + 2);
            if (g < start)
                hi = mid - 1;
            else if (g > end)
                lo = mid + 1;
            else
                return at16(t, r + 4);
        }
    }
    return 0;
}

// Like class_of, but returns -1 for a damaged table or unknown format, keeping 0 for glyphs that
// are merely unlisted. Format 2 is scanned in order, so it also works on unsorted ranges, and the
// first range holding the glyph wins.
std::int32_t class_def_lookup(Bytes t, std::uint32_t c, std::uint16_t g) {
    if (!fits(t, c, 4)) return -1;
    const u16 format = at16(t, c);
    if (format == 1) {
        if (!fits(t, c, 6)) return -1;
        const u16 start = at16(t, u64(c) + 2), n = at16(t, u64(c) + 4);
        if (g < start || u32(g) >= u32(start) + n) return 0;
        u16 v = 0;
        if (!get16(t, u64(c) + 6 + 2 * u64(g - start), v)) return -1;
        return v;
    }
    if (format == 2) {
        const u16 n = at16(t, u64(c) + 2);
        if (!fits(t, u64(c) + 4, 6 * u64(n))) return -1;
        for (u64 i = 0; i < n; ++i) {
            const u64 r = u64(c) + 4 + 6 * i;
            if (g >= at16(t, r) && g <= at16(t, r + 2)) return at16(t, r + 4);
        }
        return 0;
    }
    return -1;
}

// Unwraps an Extension subtable into the real lookup type and subtable offset. The 32-bit offset
// counts from the wrapper itself, so the sum is made in 64 bits; ok is judged on that full sum,
// before the stored offset is clamped to 32 bits.
Extension_Target resolve_extension(Bytes t, std::uint32_t s) {
    if (!fits(t, s, 8) || at16(t, s) != 1) return {};
    const u64 target = u64(s) + at32(t, u64(s) + 4);
    return {at16(t, u64(s) + 2), u32(std::min<u64>(target, UINT32_MAX)), target < t.size()};
}

// Marks a glyph range in all three masks. Each mask drops a different number of low bits from the
// glyph and uses the next six as a bit number, so distant glyphs can share a bit: a clear bit
// proves a glyph was not added, a set bit does not prove that it was. With a shift of 4, glyphs
// 100 to 130 set bits 6 to 8. A reversed range adds nothing.
void Glyph_Digest::add_range(std::uint16_t first, std::uint16_t last) {
    if (first > last) return;
    for (int k = 0; k < 3; ++k) {
        const unsigned a = unsigned(first) >> shifts[k], b = unsigned(last) >> shifts[k];
        // A span of 64 or more values touches every bit, so the mask is filled at once instead of
        // looping over up to 65536 values.
        if (b - a >= 63) {
            masks[k] = ~u64(0);
            continue;
        }
        for (unsigned v = a; v <= b; ++v) masks[k] |= u64(1) << (v & 63u);
    }
}

void Glyph_Digest::add_all() {
    for (u64& m : masks) m = ~u64(0);
}

void Glyph_Digest::merge(const Glyph_Digest& o) {
    for (int k = 0; k < 3; ++k) masks[k] |= o.masks[k];
}

// Builds the digest of a coverage table. One that cannot be read gives a full digest, since an
// empty one would claim that no glyph can match.
Glyph_Digest coverage_digest(Bytes t, std::uint32_t c) {
    Glyph_Digest d;
    const u16 format = fits(t, c, 4) ? at16(t, c) : 0, n = fits(t, c, 4) ? at16(t, c + 2) : 0;
    if (format == 1 && fits(t, u64(c) + 4, 2 * u64(n))) {
        for (u64 i = 0; i < n; ++i) {
            const u16 g = at16(t, u64(c) + 4 + 2 * i);
            d.add_range(g, g);
        }
    } else if (format == 2 && fits(t, u64(c) + 4, 6 * u64(n))) {
        for (u64 i = 0; i < n; ++i) d.add_range(at16(t, u64(c) + 4 + 6 * i), at16(t, u64(c) + 6 + 6 * i));
    } else {
        d.add_all();
    }
    return d;
}

namespace {

// The Coverage a subtable tests the glyph at the current position against before anything
// else; 0 when its layout is unknown.
u32 first_coverage(Bytes t, u16 type, u32 s, bool gpos) {
    const u16 context = gpos ? 7 : 5, chained = gpos ? 8 : 6;
    if (!fits(t, s, 4)) return 0;
    const u16 format = at16(t, s);
    if (type == context || type == chained) {
        if (format == 1 || format == 2) return s + at16(t, u64(s) + 2);
        if (format != 3) return 0;
        if (type == context) return fits(t, u64(s) + 6, 2) ? s + at16(t, u64(s) + 6) : 0;
        // format, backtrack count and offsets, input count, then the input offsets
        const u64 input = u64(s) + 6 + 2 * u64(at16(t, u64(s) + 2));
        return fits(t, input, 2) ? u32(s + at16(t, input)) : 0;
    }
    // The remaining types keep their coverage offset at +2. The Extension type is left out because
    // its wrapper has no coverage of its own.
    if (type >= 1 && type <= (gpos ? 6 : 8) && type != (gpos ? 9 : 7)) return s + at16(t, u64(s) + 2);
    return 0;
}

// The highest subtable format each lookup type is read in; 0 for types never applied.
u16 last_format(u16 type, bool gpos) {
    static constexpr u16 gsub_formats[9] = {0, 2, 1, 1, 1, 3, 3, 0, 1};
    static constexpr u16 gpos_formats[10] = {0, 2, 2, 1, 1, 1, 1, 3, 3, 0};
    if (gpos) return type < 10 ? gpos_formats[type] : 0;
    return type < 9 ? gsub_formats[type] : 0;
}

// Subtables kept for one table at most: far above what fonts hold (a few thousand), and
// a bound on what a damaged table can make the index hold.
constexpr u64 max_kept_subtables = u64(1) << 16;

}  // namespace

// Reads every lookup once into flat arrays: slots maps a lookup list index to a position in
// lookups plus one, and each lookup names its run in subtables by first and count. Unusable
// lookups leave their slot unset. Nothing is reported as an error; if an early allocation fails,
// the index is returned as far as it was built.
Lookup_Index index_lookups(Bytes t, std::uint16_t lookup_list, bool gpos, std::pmr::memory_resource* mr) {
    Lookup_Index index{std::pmr::vector<u32>(mr), std::pmr::vector<Indexed_Lookup>(mr),
                       std::pmr::vector<Indexed_Subtable>(mr)};
    u16 count = 0;
    if (!get16(t, lookup_list, count)) return index;
    // Lookup offsets past the table's end name no lookup.
    const u64 listed = fits(t, lookup_list, 2) ? (t.size() - lookup_list - 2) / 2 : 0;
    // The count is cut to the offsets that fit, so the reads of the list below stay inside the
    // table. A 110-byte table with its list at 10 has room for (110 - 12) / 2 = 49 offsets.
    if (count > listed) count = u16(listed), index.clipped = true;
    if (!try_resize(index.slots, count)) return index;
    const u16 ext = gpos ? 9 : 7;
    // Every subtable record read takes two bytes of the table: a table whose lookups
    // (each read once, however many list entries name it) claim more is damaged.
    i64 records = i64(t.size() / 2);
    i64 budget = i64(1) << 22;  // coverage entries read for the digests
    // Remembers only the latest coverage read, which is enough when neighbouring subtables share
    // one.
    u32 last_cov = 0;
    Glyph_Digest last_digest;
    // Each lookup's slot + 1 by its offset in the list (0 unseen, 1 refused): a lookup
    // the list names twice is read once.
    constexpr u32 unseen = 0, refused = 1;
    std::pmr::vector<u32> seen(mr);
    // One entry for each possible 16-bit offset, so rel can index it without a check.
    if (!try_resize(seen, 65536)) return index;
    for (u16 i = 0; i < count; ++i) {
        const u16 rel = at16(t, u64(lookup_list) + 2 + 2 * u64(i));
        if (seen[rel] != unseen) {
            // Stored values begin at 2 for kept lookups, clear of both markers: the first lookup
            // gets slot 1 and is remembered as 2, and a repeat takes 2 - 1 = 1.
            if (seen[rel] != refused) index.slots[i] = seen[rel] - 1;
            continue;
        }
        // Marked as refused up front, so each early continue below leaves the right state; only a
        // lookup that is kept overwrites it.
        seen[rel] = refused;
        const u64 l = u64(lookup_list) + rel;
        if (!fits(t, l, 6)) continue;
        const u16 declared = at16(t, l), n = at16(t, l + 4);
        if (declared != ext && last_format(declared, gpos) == 0) continue;  // never applies: nothing read
        if (!fits(t, l + 6, 2 * u64(n))) continue;
        // An oversized lookup is dropped whole and the index flagged as clipped; smaller lookups
        // after it may still be kept.
        if (n > records || index.subtables.size() + n > max_kept_subtables) {
            index.clipped = true;
            continue;
        }
        records -= n;
        Indexed_Lookup lk;
        // For an Extension lookup 0 means the type is not known yet; the first usable wrapper sets
        // it.
        lk.type = declared == ext ? 0 : declared;
        lk.flag = at16(t, l + 2);
        if (lk.flag & 0x0010) lk.mark_set = at16(t, l + 6 + 2 * u64(n));
        lk.first = u32(index.subtables.size());
        bool ok = true;
        for (u64 k = 0; k < n && ok; ++k) {
            u32 s = u32(l + at16(t, l + 6 + 2 * k));
            if (declared == ext) {
                // The wrapped subtables of one lookup share its type: another is damage.
                const Extension_Target e = resolve_extension(t, s);
                if (!e.ok || e.lookup_type == ext || last_format(e.lookup_type, gpos) == 0) continue;
                if (lk.type == 0) lk.type = e.lookup_type;
                if (e.lookup_type != lk.type) continue;
                s = e.offset;
            }
            // A subtable of a format no reader knows can never apply.
            if (!fits(t, s, 4) || at16(t, s) == 0 || at16(t, s) > last_format(lk.type, gpos)) continue;
            const u32 cov = first_coverage(t, lk.type, s, gpos);
            Indexed_Subtable st{s, cov, {}};
            // Reading coverages is bounded for the whole table (a font can point every
            // subtable at one huge coverage); past the bound, and for layouts not known,
            // digests hold every glyph.
            const i64 cost = 1 + i64(at16(t, u64(cov) + 2)) * (at16(t, cov) == 2 ? 4 : 1);
            // Tested before the budget, so reusing the last digest is free even when the budget is
            // spent.
            if (cov != 0 && cov == last_cov) {
                st.digest = last_digest;
            } else if (cov != 0 && cost <= budget) {
                budget -= cost;
                st.digest = last_digest = coverage_digest(t, cov);
                last_cov = cov;
            } else {
                st.digest.add_all();
            }
            // The lookup's digest is the union of its subtables' digests, so a glyph it rules out
            // is ruled out for each of them.
            lk.digest.merge(st.digest);
            ok = try_push(index.subtables, st);
        }
        lk.count = u32(index.subtables.size()) - lk.first;
        if (!ok || lk.count == 0 || !try_push(index.lookups, lk)) {
            // Takes back the subtables already pushed, so the array holds only runs that some
            // lookup owns. The slot stays unset and the offset stays refused.
            index.subtables.resize(lk.first);
            continue;
        }
        // Taken after the push, so the new size is the lookup's position plus one.
        index.slots[i] = u32(index.lookups.size());
        seen[rel] = index.slots[i] + 1;
    }
    return index;
}

namespace {

// Writes class_of(t, c, g) into out[g] for every g, by whole ranges when they are sorted
// and apart (as they should be), glyph by glyph otherwise.
void class_def_fill(Bytes t, u32 c, std::span<u16> out, unsigned shift) {
    const u16 format = at16(t, c);
    if (c == 0 || (format != 1 && format != 2)) return;
    if (format == 2 && fits(t, c, 4)) {
        const u16 n = at16(t, u64(c) + 2);
        if (fits(t, u64(c) + 4, 6 * u64(n))) {
            bool ordered = true;
            for (u64 i = 0; i < n && ordered; ++i) {
                const u64 r = u64(c) + 4 + 6 * i;
                // At r - 4 lies the end glyph of the previous record. Strict order is required
                // because overlapping ranges would mix their classes: 1 and 2 or-ed together give
                // 3.
                ordered = at16(t, r) <= at16(t, r + 2) && (i == 0 || at16(t, r - 4) < at16(t, r));
            }
            if (ordered) {
                for (u64 i = 0; i < n; ++i) {
                    const u64 r = u64(c) + 4 + 6 * i;
                    const u16 v = u16(u8(at16(t, r + 4)) << shift);
                    // The counter is wider than a glyph id so that a range ending at 65535 can
                    // finish; a 16-bit counter would wrap to 0.
                    for (u32 g = at16(t, r); g <= at16(t, r + 2) && g < out.size(); ++g) out[g] |= v;
                }
                return;
            }
        }
    }
    for (std::size_t g = 0; g < out.size(); ++g) out[g] |= u16(u8(class_of(t, c, u16(g))) << shift);
}

}  // namespace

// Packs both GDEF classes of each glyph into one value: the glyph class in the low byte, the mark
// attachment class in the high byte. Glyph class 3 with mark class 2 gives 0x0203. The result is
// empty when the header is not usable, when neither class table is present, or when memory runs
// out.
std::pmr::vector<std::uint16_t> gdef_class_table(Bytes t, std::uint16_t num_glyphs, std::pmr::memory_resource* mr) {
    std::pmr::vector<u16> out(mr);
    u32 version = 0;
    if (!get32(t, 0, version) || (version >> 16) != 1 || !fits(t, 0, 12)) return out;
    const u16 glyph_classes = at16(t, 4), mark_classes = at16(t, 10);
    if ((glyph_classes == 0 && mark_classes == 0) || !try_resize(out, num_glyphs)) return out;
    class_def_fill(t, glyph_classes, out, 0);
    class_def_fill(t, mark_classes, out, 8);
    return out;
}

}  // namespace ostel::parse
