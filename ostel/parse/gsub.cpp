// Glyph substitution: single, ligature, contextual and chained contextual lookups, also
// through Extension subtables.
#include <array>

#include "ostel/parse/bytes.hpp"

namespace ostel::parse {
using namespace detail;

namespace {

// Rewrites a glyph run in place for one feature. gsub_apply_feature walks each lookup over the
// run, and dispatch tries the lookup's subtables until one returns a non-zero count, the number of
// glyphs to step over; 0 means no match. The contextual matchers hand their match to
// apply_seq_lookups, which calls dispatch again one level deeper, so the run can shrink while
// outer calls are still active. A Gsub_Job passes the run, the removal log and one falling work
// counter through the whole recursion.
constexpr int max_lookup_depth = 16;

// Work limit of one feature application: nested contexts can fan out exponentially
// within the depth limit, so every dispatch and every rule tried costs one unit.
constexpr i64 work_per_glyph = 4096;
// The floor decides for runs shorter than 16 glyphs, as 16 * 4096 is exactly 65536.
constexpr i64 work_floor = 1 << 16;

// Holds references to the caller's table and run, so it must not outlive them. The run's size has
// to be read afresh after a nested lookup, and log may be null.
struct Gsub_Job {
    const Gsub& gsub;
    std::vector<u16>& run;
    std::vector<std::ptrdiff_t>* log;
    std::pmr::memory_resource* scratch;
    i64 work;
};

// Takes one unit and tells whether it was available: with work at 1 the first call succeeds and
// the second fails. The counter then stays negative, which makes the whole recursion unwind.
bool spend(Gsub_Job& j) {
    return --j.work >= 0;
}

// Declared ahead because apply_seq_lookups and dispatch call each other.
std::size_t dispatch(Gsub_Job& j, const Lookup_Info& lk, std::size_t p, int depth);

// Runs the nested lookups of a matched rule in record order and returns the match's length after
// any shrinking. A rule without records returns m unchanged, so it still counts as a match and
// blocks what would be tried after it.
std::size_t apply_seq_lookups(Gsub_Job& j, std::size_t p, std::size_t m, u64 records, u16 count, int depth) {
    const Bytes t = j.gsub.data;
    for (u64 i = 0; i < count && spend(j); ++i) {
        const u64 r = records + 4 * i;
        if (!fits(t, r, 4)) break;
        const u16 seq = at16(t, r), index = at16(t, r + 2);
        // m is the current length, so a record is skipped when earlier ones have shrunk the match
        // to below its position.
        if (seq >= m) continue;
        auto lk = read_lookup_info(t, j.gsub.lookup_list_off, index, j.scratch);
        if (!lk) continue;
        const std::size_t before = j.run.size();
        dispatch(j, *lk, p + seq, depth + 1);
        if (j.run.size() < before) {
            const std::size_t d = before - j.run.size();
            // Keeps the length at 1 or more, since 0 would read as "no match" to the callers. With
            // m = 3, one removed glyph leaves 2, and three removed leave 1.
            m = m > d + 1 ? m - d : 1;
        }
    }
    return m;
}

// Replaces the longest matching sequence at p by its ligature glyph, whatever the order in the
// set; among equal lengths the first one stays.
std::size_t ligature(Gsub_Job& j, u32 s, std::size_t p) {
    const Bytes t = j.gsub.data;
    if (!fits(t, s, 6) || at16(t, s) != 1) return 0;
    const i32 ci = coverage_index(t, s + u32(at16(t, u64(s) + 2)), j.run[p]);
    if (ci < 0 || ci >= at16(t, u64(s) + 4)) return 0;
    const u64 set = u64(s) + at16(t, u64(s) + 6 + 2 * u64(ci));
    u16 n = 0;
    if (!get16(t, set, n) || n == 0) return 0;
    u64 best = 0;
    u16 best_k = 0, best_glyph = 0;
    for (u64 i = 0; i < n; ++i) {
        // Running out of work here gives up even a match already found, and the run is left
        // untouched.
        if (!spend(j)) return 0;
        u16 rel = 0;
        if (!get16(t, set + 2 + 2 * i, rel)) break;
        const u64 lig = set + rel;
        u16 glyph = 0, k = 0;
        if (!get16(t, lig, glyph) || !get16(t, lig + 2, k) || k == 0) continue;
        // Both bounds are settled before comparing, so the loop below needs no checks. A candidate
        // no longer than the best so far is not compared at all.
        if (!fits(t, lig + 4, 2 * (u64(k) - 1)) || p + k > j.run.size() || k <= best_k) continue;
        bool match = true;
        // The first component is implied by the coverage table, so k counts it but only k - 1
        // glyphs are stored. For k = 3 the entries at lig + 4 and lig + 6 are compared with p + 1
        // and p + 2.
        for (u64 c = 1; c < k && match; ++c) match = j.run[p + c] == at16(t, lig + 4 + 2 * (c - 1));
        if (match) best = lig, best_k = k, best_glyph = glyph;
    }
    if (best == 0) return 0;
    j.run[p] = best_glyph;
    for (u16 c = 1; c < best_k; ++c) {
        j.run.erase(j.run.begin() + std::ptrdiff_t(p + 1));
        // The index is the one valid at the moment of this removal. A three-glyph ligature at p =
        // 4 logs 5 twice, so the log makes sense only when replayed in order.
        if (j.log) j.log->push_back(std::ptrdiff_t(p + 1));
    }
    return 1;
}

// Compares count values at u16 entries from off with the run's glyphs (or their classes)
// at positions p + step * (k + first).
template <class Value>
bool match_seq(const Gsub_Job& j, u64 off, u64 count, std::size_t p, int step, int first, Value value) {
    const Bytes t = j.gsub.data;
    if (!fits(t, off, 2 * count)) return false;
    for (u64 k = 0; k < count; ++k) {
        // Signed arithmetic lets a backward walk fall below 0 and be caught. With p = 5, step -1
        // and first 1, the entries are compared with positions 4, 3 and so on.
        const i64 pos = i64(p) + step * (i64(k) + first);
        if (pos < 0 || pos >= i64(j.run.size())) return false;
        if (value(j.run[std::size_t(pos)]) != at16(t, off + 2 * k)) return false;
    }
    return true;
}

// Matches a sequence starting at p by glyphs (format 1), classes (2) or one coverage table per
// position (3). The first rule that matches is taken, so rule order is priority, unlike in
// ligature.
std::size_t context(Gsub_Job& j, u32 s, std::size_t p, int depth) {
    const Bytes t = j.gsub.data;
    u16 format = 0;
    if (!get16(t, s, format)) return 0;
    if (format == 1 || format == 2) {
        if (!fits(t, s, format == 1 ? 6 : 8)) return 0;
        // Needed in format 2 as well: the class alone does not tell whether the first glyph is
        // covered.
        if (coverage_index(t, s + u32(at16(t, u64(s) + 2)), j.run[p]) < 0) return 0;
        const u32 class_def = format == 2 ? s + u32(at16(t, u64(s) + 4)) : 0;
        const u64 sets_at = format == 1 ? 4 : 6;
        // Rule sets are picked by coverage index in format 1 and by the first glyph's class in
        // format 2.
        const u32 key = format == 1 ? u32(coverage_index(t, s + u32(at16(t, u64(s) + 2)), j.run[p]))
                                    : class_of(t, class_def, j.run[p]);
        if (key >= at16(t, u64(s) + sets_at)) return 0;
        const u16 set_rel = at16(t, u64(s) + sets_at + 2 + 2 * u64(key));
        if (set_rel == 0) return 0;
        const u64 set = u64(s) + set_rel;
        const u16 rules = at16(t, set);
        for (u64 i = 0; i < rules; ++i) {
            if (!spend(j)) return 0;
            u16 rel = 0;
            if (!get16(t, set + 2 + 2 * i, rel)) break;
            const u64 rule = set + rel;
            u16 g = 0, seq = 0;
            // g includes the glyph at p, so zero is invalid and also has to be ruled out before g
            // - 1 is formed below.
            if (!get16(t, rule, g) || !get16(t, rule + 2, seq) || g == 0 || p + g > j.run.size()) continue;
            auto val = [&](u16 glyph) { return format == 1 ? glyph : class_of(t, class_def, glyph); };
            if (!match_seq(j, rule + 4, g - 1, p, 1, 1, val)) continue;
            // The records follow the g - 1 stored values: for g = 3 they start at rule + 8.
            return apply_seq_lookups(j, p, g, rule + 4 + 2 * (u64(g) - 1), seq, depth);
        }
        return 0;
    }
    if (format == 3) {
        u16 g = 0, seq = 0;
        // Here all g coverage offsets are stored, the first glyph's included, so the records start
        // 2 * g bytes after offset 6.
        if (!get16(t, u64(s) + 2, g) || !get16(t, u64(s) + 4, seq) || g == 0 || p + g > j.run.size()) return 0;
        if (!fits(t, u64(s) + 6, 2 * u64(g))) return 0;
        for (u64 i = 0; i < g; ++i)
            if (coverage_index(t, s + u32(at16(t, u64(s) + 6 + 2 * i)), j.run[p + i]) < 0) return 0;
        return apply_seq_lookups(j, p, g, u64(s) + 6 + 2 * u64(g), seq, depth);
    }
    return 0;
}

// Like context, but the glyphs before and after the input must match too. Only the input's length
// goes to apply_seq_lookups, so nested lookups start inside the input and the lookahead is not
// counted as consumed.
std::size_t chain_context(Gsub_Job& j, u32 s, std::size_t p, int depth) {
    const Bytes t = j.gsub.data;
    u16 format = 0;
    if (!get16(t, s, format)) return 0;
    if (format == 1 || format == 2) {
        if (!fits(t, s, format == 1 ? 6 : 12)) return 0;
        const i32 ci = coverage_index(t, s + u32(at16(t, u64(s) + 2)), j.run[p]);
        if (ci < 0) return 0;
        // Class tables for backtrack, input and lookahead, in that order; format 1 compares glyphs
        // and leaves them unused.
        u32 defs[3] = {0, 0, 0};
        if (format == 2)
            for (int k = 0; k < 3; ++k) defs[k] = s + u32(at16(t, u64(s) + 4 + 2 * k));
        const u64 sets_at = format == 1 ? 4 : 10;
        const u32 key = format == 1 ? u32(ci) : class_of(t, defs[1], j.run[p]);
        if (key >= at16(t, u64(s) + sets_at)) return 0;
        const u16 set_rel = at16(t, u64(s) + sets_at + 2 + 2 * u64(key));
        if (set_rel == 0) return 0;
        const u64 set = u64(s) + set_rel;
        const u16 rules = at16(t, set);
        for (u64 i = 0; i < rules; ++i) {
            if (!spend(j)) return 0;
            u16 rel = 0;
            if (!get16(t, set + 2 + 2 * i, rel)) break;
            u64 r = set + rel;
            auto val = [&](int which) {
                return [&, which](u16 glyph) { return format == 1 ? glyph : class_of(t, defs[which], glyph); };
            };
            u16 b = 0, g = 0, a = 0, seq = 0;
            // Backtrack values are stored nearest first, so entry 0 is compared with p - 1 and
            // entry 1 with p - 2.
            if (!get16(t, r, b) || b > p || !match_seq(j, r + 2, b, p, -1, 1, val(0))) continue;
            r += 2 + 2 * u64(b);
            if (!get16(t, r, g) || g == 0 || p + g > j.run.size() || !match_seq(j, r + 2, g - 1, p, 1, 1, val(1)))
                continue;
            r += 2 + 2 * (u64(g) - 1);
            if (!get16(t, r, a) || p + g + a > j.run.size() || !match_seq(j, r + 2, a, p + g, 1, 0, val(2))) continue;
            // Each part's place depends on the counts before it, so r moves step by step. With b =
            // 1, g = 2 and a = 1 it goes from the rule's start to +4, +8 and +12, where the record
            // count is.
            r += 2 + 2 * u64(a);
            if (!get16(t, r, seq)) continue;
            return apply_seq_lookups(j, p, g, r + 2, seq, depth);
        }
        return 0;
    }
    if (format == 3) {
        u64 r = u64(s) + 2;
        // Checks count coverage tables against glyphs from position from onward, moving by step;
        // an empty list matches if it fits.
        auto covered = [&](u64 list, u64 count, std::size_t from, int step) {
            if (!fits(t, list, 2 * count)) return false;
            for (u64 k = 0; k < count; ++k) {
                const i64 pos = i64(from) + step * i64(k);
                if (pos < 0 || pos >= i64(j.run.size())) return false;
                if (coverage_index(t, s + u32(at16(t, list + 2 * k)), j.run[std::size_t(pos)]) < 0) return false;
            }
            return true;
        };
        u16 b = 0, g = 0, a = 0, seq = 0;
        if (!get16(t, r, b)) return 0;
        const u64 back = r + 2;
        r = back + 2 * u64(b);
        if (!get16(t, r, g) || g == 0) return 0;
        const u64 input = r + 2;
        r = input + 2 * u64(g);
        if (!get16(t, r, a)) return 0;
        const u64 ahead = r + 2;
        r = ahead + 2 * u64(a);
        if (!get16(t, r, seq)) return 0;
        if (p + g > j.run.size()) return 0;
        // Tests the first input glyph alone before anything else, as it rules out positions
        // without walking the longer sequences.
        if (!covered(input, 1, p, 1)) return 0;
        // At p = 0 only b = 0 gets past the first test. p - 1 then wraps around, but with no
        // entries to check it is never used as a position.
        if (b > p || !covered(back, b, p - 1, -1)) return 0;
        if (!covered(input, g, p, 1) || !covered(ahead, a, p + g, 1)) return 0;
        return apply_seq_lookups(j, p, g, r + 2, seq, depth);
    }
    return 0;
}

std::size_t dispatch(Gsub_Job& j, const Lookup_Info& lk, std::size_t p, int depth) {
    // spend comes last, so calls turned away by the other tests cost no work.
    if (depth > max_lookup_depth || p >= j.run.size() || lk.lookup_type < 1 || lk.lookup_type > 8 || !spend(j))
        return 0;
    const Bytes t = j.gsub.data;
    for (u32 s : lk.subtables) {
        if (p >= j.run.size()) return 0;
        std::size_t r = 0;
        switch (lk.lookup_type) {
            case 1: r = apply_single(t, s, j.run, p) ? 1 : 0; break;
            case 4: r = ligature(j, s, p); break;
            case 5: r = context(j, s, p, depth); break;
            case 6: r = chain_context(j, s, p, depth); break;
            case 7: {
                const Extension_Target e = resolve_extension(t, s);
                // An extension pointing to another extension is passed over like a subtable that
                // does not match.
                if (!e.ok || e.lookup_type == 7) break;
                std::array<std::byte, 64> buf;
                std::pmr::monotonic_buffer_resource one(buf.data(), buf.size());
                // Wraps the target as a lookup with a single subtable, keeping the outer flags.
                // The small arena is declared first because it must outlive the vector that uses
                // it.
                Lookup_Info inner{e.lookup_type, lk.lookup_flag, lk.mark_filtering_set, std::pmr::vector<u32>(&one),
                                  false};
                inner.subtables.push_back(e.offset);
                r = dispatch(j, inner, p, depth + 1);
                break;
            }
            default: return 0;
        }
        if (r > 0) return r;
        // An exhausted budget also returns 0, and trying the remaining subtables would be
        // pointless.
        if (j.work < 0) return 0;
    }
    return 0;
}

}  // namespace

// Accepts versions 1.0 and 1.1 and stores the three list offsets without following them. new_gpos
// relies on this for its own header.
std::expected<Gsub, Error> new_gsub(Bytes t) {
    u32 version = 0;
    if (!get32(t, 0, version)) return std::unexpected(Error::Malformed);
    if (version != 0x00010000 && version != 0x00010001) return std::unexpected(Error::Unsupported);
    Gsub g{t, 0, 0, 0};
    if (!get16(t, 4, g.script_list_off) || !get16(t, 6, g.feature_list_off) || !get16(t, 8, g.lookup_list_off))
        return std::unexpected(Error::Malformed);
    return g;
}

std::expected<Lookup_Info, Error> gsub_get_lookup(const Gsub& g, std::uint16_t index, std::pmr::memory_resource* mr) {
    return read_lookup_info(g.data, g.lookup_list_off, index, mr);
}

// Replaces one glyph without changing the run's length, so a span is enough. When it returns false
// the run is unchanged.
bool apply_single(Bytes t, std::uint32_t s, std::span<std::uint16_t> run, std::size_t p) {
    if (p >= run.size() || !fits(t, s, 6)) return false;
    const u16 format = at16(t, s);
    const i32 ci = coverage_index(t, s + u32(at16(t, u64(s) + 2)), run[p]);
    if (ci < 0) return false;
    if (format == 1) {
        // The delta is added modulo 65536, which lets it act as a negative number: glyph 10 with
        // 0xFFFE becomes 8.
        run[p] = u16(run[p] + at16(t, u64(s) + 4));
        return true;
    }
    if (format == 2) {
        u16 v = 0;
        // The coverage index selects the substitute, so it is held against the table's own count
        // before the read.
        if (ci >= at16(t, u64(s) + 4) || !get16(t, u64(s) + 6 + 2 * u64(ci), v)) return false;
        run[p] = v;
        return true;
    }
    return false;
}

// Applies the lookups one after another, each seeing the run as the previous one left it. If
// removals is given, it gains one index per erased glyph; if nothing resolves, the run stays as it
// was.
void gsub_apply_feature(const Gsub& g, std::vector<std::uint16_t>& run, Tag script, Tag lang, Tag feature,
                        std::vector<std::ptrdiff_t>* removals) {
    std::array<std::byte, 2048> buf;
    std::pmr::monotonic_buffer_resource scratch(buf.data(), buf.size());
    auto lookups = resolve_feature_lookups(g.data, g.script_list_off, g.feature_list_off, script, lang, feature,
                                           &scratch);
    if (!lookups || lookups->empty()) return;
    // Nested lookups are read and dropped many times: they use the heap, not the arena.
    Gsub_Job j{g, run, removals, std::pmr::new_delete_resource(),
               std::max<i64>(work_floor, i64(run.size()) * work_per_glyph)};
    for (u16 index : *lookups) {
        auto lk = gsub_get_lookup(g, index, &scratch);
        if (!lk) continue;
        // The size is read again each time because dispatch may erase glyphs. Once the work is
        // used up, this lookup and those after it stop, keeping the changes made so far.
        for (std::size_t p = 0; p < run.size() && j.work >= 0;) {
            const std::size_t r = dispatch(j, *lk, p, 0);
            // Steps past the whole result so that this lookup does not process its own output
            // again: a match of 3 at p = 2 that shrank to 2 continues at 4.
            p += r > 0 ? r : 1;
        }
    }
}

}  // namespace ostel::parse
