// OpenType layout over a glyph run. Time goes mostly into coverage searches (one per
// glyph, lookup and subtable) and, for GSUB, into the in-place inserts and erases of
// ligatures and multiple substitutions.
#include "ostel/shape/otl.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <memory>
#include <optional>

#include "ostel/parse/bytes.hpp"
#include "ostel/shape/properties.hpp"

namespace ostel::shape {

using namespace parse::detail;
using parse::Bytes;
using parse::coverage_index;
using parse::Tag;

namespace {

constexpr int max_depth = 16;
constexpr std::size_t max_context = 64;
// What a context's nested lookup costs of the work budget beyond its own dispatch: rules
// that call lookups nest sixteen deep, so a damaged table can make every glyph fan out.
constexpr i64 nested_cost = 16;
// What each glyph a substitution adds costs, and moving the glyphs after it (a cost per
// eight moved): a damaged table can make the run grow at every glyph.
constexpr i64 added_cost = 64;
i64 moved_cost(std::size_t tail) {
    return i64(tail / 8);
}
constexpr u16 flag_rtl = 0x0001, flag_ignore_base = 0x0002, flag_ignore_lig = 0x0004, flag_ignore_marks = 0x0008,
              flag_mark_set = 0x0010;

// Coverage indices, classes and mark set members found during one pass over a run: a
// context's rules, a kerning subtable and every lookup of a feature ask of the same
// glyph again and again.
struct Table_Memo {
    struct Entry {
        u32 stamp = 0, off = 0;
        u16 glyph = 0;
        i32 value = 0;
    };
    std::array<Entry, 1024> coverage{};
    std::array<Entry, 512> classes{};
    std::array<Entry, 256> mark_sets{};  // keyed by the set's number, of GDEF
    u32 stamp = 0;
};

// The calling thread's memo, emptied: entries of earlier passes no longer count.
Table_Memo& fresh_memo() {
    thread_local Table_Memo memo;
    if (++memo.stamp == 0) memo = {}, memo.stamp = 1;
    return memo;
}

template <std::size_t N, class Find>
i32 memo_find(std::array<Table_Memo::Entry, N>& entries, u32 stamp, u32 off, u16 glyph, Find&& find) {
    Table_Memo::Entry& e = entries[(glyph ^ ((off * 0x9E3779B1u) >> 22)) & (N - 1)];
    if (e.stamp == stamp && e.off == off && e.glyph == glyph) return e.value;
    const i32 value = find();
    e = {stamp, off, glyph, value};
    return value;
}

// A coverage index (is_class false) or class kept in a font's memo. Offsets 0 and from
// 2^31 are not kept: the first is an empty entry, the others do not fit the key.
template <class Find>
i32 kept_find(std::atomic<u64>* table, u32 off, u16 glyph, bool is_class, Find&& find) {
    if (off == 0 || off >= 0x80000000u) return find();
    const u64 key = u64(is_class) << 63 | u64(off) << 32 | u64(glyph) << 16;
    std::atomic<u64>& e = table[((glyph * 0x9E3779B1u) ^ (off * 0x85EBCA77u)) >> 20 & (Layout_Memo::size - 1)];
    const u64 v = e.load(std::memory_order_relaxed);
    if ((v & ~u64(0xFFFF)) == key) return is_class ? i32(v & 0xFFFF) : i32(v & 0xFFFF) - 1;
    const i32 found = find();
    const i32 stored = is_class ? found : found + 1;
    if (stored >= 0 && stored <= 0xFFFF) e.store(key | u64(stored), std::memory_order_relaxed);
    return found;
}

struct Ctx {
    const Layout_Font& font;
    Bytes t;  // GSUB or GPOS bytes
    const parse::Lookup_Index* index = nullptr;
    bool gpos = false;
    std::vector<Glyph_Info>* buf = nullptr;  // GSUB
    std::span<Glyph_Pos> pos;
    bool rtl = false;
    bool attached = false;  // some glyph was attached to another (GPOS)
    // The lookup being applied.
    u16 flag = 0, mark_set = 0;
    u32 mask = 1, value = 1;
    bool auto_zwj = true, auto_zwnj = true, per_syllable = false;
    i64 work = 0;
    u8 next_lig_id = 1;
    // Every glyph id the run has held (substitutions add theirs): a lookup whose digest
    // shares nothing with it cannot apply anywhere in the run.
    parse::Glyph_Digest present;
    Table_Memo* memo = nullptr;
    std::atomic<u64>* kept = nullptr;  // the font's memo of this table, when it keeps one
    std::atomic<u64>* pairs = nullptr;      // the font's kerning pairs, when it keeps them (GPOS)
    std::atomic<u64>* set_starts = nullptr;  // the font's ligature and rule set starts, when it keeps them
    u32 subtable = 0;                       // the subtable being applied, in the lookup index
    Lookup_Maps* maps = nullptr;            // the font's compiled lookups of this table, when it keeps them
    std::atomic<i64>* map_room = nullptr;
    // A coverage index known before the subtable reads it: the glyph's in the Coverage at
    // hint_off (from the lookup's map).
    u32 hint_off = ~0u;
    u16 hint_glyph = 0;
    i32 hint_ci = -1;
    // Whether device tables can add anything: the font is at other than its default
    // coordinates and has a variation store (GPOS).
    bool varied = false;

    // The glyphs of the run as they stand: GSUB's buffer, brought up to date by sync after
    // each change of its size, or GPOS's.
    const Glyph_Info* glyphs = nullptr;
    std::size_t count = 0;
    void sync() { glyphs = buf->data(), count = buf->size(); }

    std::size_t size() const { return count; }
    const Glyph_Info& at(std::size_t i) const { return glyphs[i]; }

    // The map of the lookup being applied, whose flat class definitions (when it has them)
    // are those of its subtable c.subtable - listed_first; null without a map (its
    // subtables are then applied by their digests).
    const Lookup_Map* listed = nullptr;
    u32 listed_first = 0;
};

// Where in a ligature or rule set of the subtable being applied the entries that can
// start with a and b begin (find: reading the set), found once for the font by subtable
// (of the first 2^14) and the two values; without the font's memo, found each time.
template <class Find>
u64 set_start(const Ctx& c, u16 a, u16 b, Find&& find) {
    if (!c.set_starts || c.subtable >= (1u << 14)) return find();
    const u64 key = u64(c.subtable) << 50 | u64(1) << 49 | u64(c.gpos) << 48 | u64(a) << 32 | u64(b) << 16;
    std::atomic<u64>& e = c.set_starts[((a * 0x9E3779B1u) ^ (b * 0x85EBCA77u) ^ (c.subtable * 0xC2B2AE35u)) >> 20 &
                                       (Layout_Memo::size - 1)];
    const u64 v = e.load(std::memory_order_relaxed);
    if ((v & ~u64(0xFFFF)) == key) return v & 0xFFFF;
    const u64 found = find();
    if (found <= 0xFFFF) e.store(key | found, std::memory_order_relaxed);
    return found;
}

// The entries of a ligature or rule set of n that can start with a and b, [first, last)
// (candidate: whether entry k can), kept by set_start: in a set of fewer than 256 both
// ends, in a larger one the first, the others then tried to the end of the set.
struct Set_Range {
    u64 first = 0, last = 0;
};
template <class Candidate>
Set_Range set_range(const Ctx& c, u16 a, u16 b, u64 n, Candidate&& candidate) {
    const bool small = n < 256;
    const u64 v = set_start(c, a, b, [&] {
        u64 first = n, last = 0;
        for (u64 k = 0; k < n; ++k) {
            if (!candidate(k)) continue;
            if (first == n) first = k;
            last = k + 1;
            if (!small) break;
        }
        return small ? first | last << 8 : first;
    });
    if (!small) return {v, n};
    return {v & 0xFF, std::max(v & 0xFF, v >> 8)};
}

// The glyph's index in the coverage table at off, and its class in the class definition
// at off.
i32 coverage_at(const Ctx& c, u32 off, u16 glyph) {
    if (off == c.hint_off && glyph == c.hint_glyph) return c.hint_ci;
    const auto find = [&] { return coverage_index(c.t, off, glyph); };
    if (c.kept) return kept_find(c.kept, off, glyph, false, find);
    return memo_find(c.memo->coverage, c.memo->stamp, off, glyph, find);
}
u16 class_at(const Ctx& c, u32 off, u16 glyph) {
    const auto find = [&] { return i32(parse::class_of(c.t, off, glyph)); };
    if (c.kept) return u16(kept_find(c.kept, off, glyph, true, find));
    return u16(memo_find(c.memo->classes, c.memo->stamp, off, glyph, find));
}

// A class definition read into a flat array (Lookup_Map::Flat_Classes), or none (known
// false: the classes are found as class_at finds them).
struct Class_View {
    const u16* values = nullptr;
    u16 first = 0;
    u32 count = 0;
    bool known = false;
    u16 of(u16 glyph) const {
        const u32 k = u32(glyph) - first;
        return k < count ? values[k] : 0;
    }
};
Class_View class_view(const Lookup_Map& map, const Lookup_Map::Flat_Classes& flat) {
    if (flat.values == Lookup_Map::no_bits) return {};
    return {map.class_values.data() + flat.values, flat.first, flat.count, true};
}

bool in_mark_set(const Gdef* gdef, u16 set, u16 glyph) {
    if (!gdef || gdef->mark_sets == 0) return false;
    const Bytes t = gdef->data;
    const u64 s = gdef->mark_sets;
    if (at16(t, s) != 1 || set >= at16(t, s + 2)) return false;
    return coverage_index(t, u32(s + at32(t, s + 4 + 4 * u64(set))), glyph) >= 0;
}

[[gnu::noinline]] bool outside_mark_set(const Ctx& c, const Glyph_Info& g, u16 mark_set) {
    return !memo_find(c.memo->mark_sets, c.memo->stamp, mark_set, g.id,
                      [&] { return i32(in_mark_set(c.font.gdef, mark_set, g.id)); });
}

inline bool ignored_by_flags(const Ctx& c, const Glyph_Info& g, u16 flag, u16 mark_set) {
    if (g.gclass == 1) return flag & flag_ignore_base;
    if (g.gclass == 2) return flag & flag_ignore_lig;
    if (g.gclass == 3) {
        if (flag & flag_ignore_marks) return true;
        if (flag & flag_mark_set) return outside_mark_set(c, g, mark_set);
        if (flag & 0xFF00) return (flag >> 8) != g.mark_class;
    }
    return false;
}

enum class Skip : u8 { No, Maybe, Yes };

Skip may_skip(const Ctx& c, const Glyph_Info& g, u16 flag, bool context) {
    if (ignored_by_flags(c, g, flag, c.mark_set)) return Skip::Yes;
    const bool ignore_zwnj = c.gpos || (context && c.auto_zwnj);
    const bool ignore_zwj = c.gpos || context || c.auto_zwj;
    if (g.ignorable && (ignore_zwnj || !g.zwnj) && (ignore_zwj || !g.zwj)) return Skip::Maybe;
    return Skip::No;
}

// A rule's test of one glyph; null matches anything that is not skipped.
struct Matcher {
    enum Kind : u8 { Any, Glyph, Class, Coverage } kind = Any;
    u32 base = 0;     // class definition or subtable offset
    u64 values = 0;   // offset of the u16 values, which the rule checked lie in the table
    bool matches(const Ctx& c, const Glyph_Info& g, u64 k) const {
        if (kind == Any) return true;
        const u16 v = ld16(c.t.data() + values + 2 * k);
        switch (kind) {
            case Any: return true;
            case Glyph: return g.id == v;
            case Class: return class_at(c, base, g.id) == v;
            case Coverage: return coverage_at(c, base + v, g.id) >= 0;
        }
        return false;
    }
};

// A rule's test of one glyph by its class in a definition read ahead (Class_View),
// matched apart from Matcher so that the other tests read no more than they did.
struct Flat_Matcher {
    static constexpr Matcher::Kind kind = Matcher::Class;
    const Class_View* flat = nullptr;
    u64 values = 0;  // as Matcher's
    bool matches(const Ctx& c, const Glyph_Info& g, u64 k) const {
        return flat->of(g.id) == ld16(c.t.data() + values + 2 * k);
    }
};

// Steps from i to the next glyph a rule can look at, in direction dir; false when the
// run ends or a glyph that may not be skipped fails the test.
template <class M>
[[gnu::noinline]] bool step_over(const Ctx& c, std::size_t& i, int dir, bool context, u8 syllable, const M& m,
                                 u64 k, u16 flag) {
    for (;;) {
        if (--const_cast<Ctx&>(c).work < 0) return false;
        if (dir > 0) {
            if (i + 1 >= c.size()) return false;
            ++i;
        } else {
            if (i == 0) return false;
            --i;
        }
        const Glyph_Info& g = c.at(i);
        const Skip s = may_skip(c, g, flag, context);
        if (s == Skip::Yes) continue;
        enum { No, Yes, Maybe } match = Maybe;
        if ((!context && !(g.mask & c.mask)) || (syllable && g.syllable != syllable)) match = No;
        else if (m.kind != Matcher::Any) match = m.matches(c, g, k) ? Yes : No;
        if (match == Yes || (match == Maybe && s == Skip::No)) return true;
        if (s == Skip::No) return false;
    }
}

// step_over, with the common case inline: the glyph beside i is there, neither skipped by
// the flags nor a default ignorable, and one the rule may look at (its mask, its syllable).
template <class M>
[[gnu::always_inline]] inline bool step(const Ctx& c, std::size_t& i, int dir, bool context, u8 syllable, const M& m,
                                        u64 k, u16 flag) {
    if (c.work > 0 && (dir > 0 ? i + 1 < c.size() : i > 0)) {
        const std::size_t j = dir > 0 ? i + 1 : i - 1;
        const Glyph_Info& g = c.at(j);
        if (!g.ignorable && (context || (g.mask & c.mask)) && (!syllable || g.syllable == syllable) &&
            !ignored_by_flags(c, g, flag, c.mark_set)) {
            --const_cast<Ctx&>(c).work;
            i = j;
            return m.kind == Matcher::Any || m.matches(c, g, k);
        }
    }
    return step_over(c, i, dir, context, syllable, m, k, flag);
}

u8 syllable_at(const Ctx& c, std::size_t p) { return c.per_syllable ? c.at(p).syllable : 0; }

// Matches count - 1 further input glyphs after p; fills their positions.
template <class M>
bool match_input(const Ctx& c, std::size_t p, u64 count, const M& m, std::array<std::size_t, max_context>& at,
                 std::size_t& end) {
    if (count == 0 || count > max_context) return false;
    at[0] = p;
    std::size_t i = p;
    for (u64 k = 1; k < count; ++k) {
        if (!step(c, i, 1, false, syllable_at(c, p), m, k - 1, c.flag)) return false;
        at[k] = i;
    }
    end = i + 1;
    return true;
}

template <class M>
bool match_backtrack(const Ctx& c, std::size_t p, u64 count, const M& m) {
    std::size_t i = p;
    for (u64 k = 0; k < count; ++k)
        if (!step(c, i, -1, true, syllable_at(c, p), m, k, c.flag)) return false;
    return true;
}

template <class M>
bool match_lookahead(const Ctx& c, std::size_t p, std::size_t end, u64 count, const M& m) {
    std::size_t i = end - 1;
    for (u64 k = 0; k < count; ++k)
        if (!step(c, i, 1, true, syllable_at(c, p), m, k, c.flag)) return false;
    return true;
}

// The glyph a rule's first test after (dir > 0) or before p looks at, found once for all
// the rules of a set so that rules whose first value differs are passed over: the first
// glyph the lookup's flags do not skip. Unknown when that glyph is a default ignorable
// (matched or skipped by what the rule asks) or the work budget runs out; absent when the
// run ends first, which fails every rule that looks there.
struct Neighbour {
    enum State : u8 { Unknown, Absent, Found } state = Unknown;
    std::size_t at = 0;
};

Neighbour neighbour(const Ctx& c, std::size_t p, int dir) {
    for (std::size_t i = p;;) {
        if (--const_cast<Ctx&>(c).work < 0) return {};
        if (dir > 0 ? i + 1 >= c.size() : i == 0) return {Neighbour::Absent};
        i = dir > 0 ? i + 1 : i - 1;
        const Glyph_Info& g = c.at(i);
        if (ignored_by_flags(c, g, c.flag, c.mark_set)) continue;
        if (g.ignorable) return {};
        return {Neighbour::Found, i};
    }
}

// Whether a rule's first test at the neighbour certainly fails whatever its value: the run
// ends, or the glyph lies in another syllable or (input glyphs) lacks the lookup's mask.
bool neighbour_fails(const Ctx& c, const Neighbour& n, bool input, u8 syllable) {
    if (n.state == Neighbour::Absent) return true;
    if (n.state == Neighbour::Unknown) return false;
    const Glyph_Info& g = c.at(n.at);
    return (input && !(g.mask & c.mask)) || (syllable && g.syllable != syllable);
}

// Sets of fewer rules are tried one by one: the neighbour would cost more than it saves.
constexpr u16 rules_worth_filtering = 3;

}  // namespace

u16 gdef_classes_read(const Gdef& d, u16 glyph) {
    return u16(u8(d.glyph_classes ? parse::class_of(d.data, d.glyph_classes, glyph) : 0) |
               u8(d.mark_classes ? parse::class_of(d.data, d.mark_classes, glyph) : 0) << 8);
}

namespace {

void set_class(const Ctx& c, Glyph_Info& g) {
    const Gdef* d = c.font.gdef;
    if (!d || !(d->glyph_classes || d->mark_classes)) return;
    const u16 both = gdef_classes(*d, g.id);
    if (d->glyph_classes) g.gclass = u8(both);
    if (d->mark_classes) g.mark_class = u8(both >> 8);
}

bool apply_lookup(Ctx& c, u16 index, std::size_t& p, int depth);

// Runs a rule's sequence lookups at the matched positions; p ends after the match. A
// nested lookup that changes the glyph count moves the positions after it.
void apply_sequence(Ctx& c, const std::array<std::size_t, max_context>& matched, std::size_t count, std::size_t end,
                    u64 records, u16 n, int depth, std::size_t& p) {
    std::array<std::size_t, max_context> at;
    std::size_t size = std::min(count, max_context);
    std::copy_n(matched.begin(), size, at.begin());
    i64 e = i64(end);
    for (u64 r = 0; r < n; ++r) {
        const u64 off = records + 4 * r;
        if (!fits(c.t, off, 4)) break;
        const u16 idx = at16(c.t, off), lookup = at16(c.t, off + 2);
        if (idx >= size || at[idx] >= c.size()) continue;
        const i64 before = i64(c.size());
        std::size_t q = at[idx];
        if ((c.work -= nested_cost) < 0) break;
        if (!apply_lookup(c, lookup, q, depth + 1)) continue;
        i64 delta = i64(c.size()) - before;
        if (delta == 0) continue;
        e += delta;
        if (e < i64(at[idx])) {
            delta += i64(at[idx]) - e;
            e = i64(at[idx]);
        }
        const std::size_t next = idx + 1u;
        if (delta > 0) {
            // The glyphs added follow the one the lookup replaced; the later positions move on.
            const std::size_t added = std::size_t(delta);
            if (size + added > max_context) break;
            for (std::size_t k = size; k-- > next;) at[k + added] = at[k] + added;
            for (std::size_t k = 0; k < added; ++k) at[next + k] = at[idx] + 1 + k;
            size += added;
        } else {
            const std::size_t gone = std::min<std::size_t>(std::size_t(-delta), size - next);
            for (std::size_t k = next; k + gone < size; ++k) at[k] = std::size_t(i64(at[k + gone]) + delta);
            size -= gone;
        }
    }
    p = std::size_t(std::max<i64>(e, 0));
}

// Where the parts of a chained context subtable of coverages (format 3) at s lie: its
// backtrack, input and lookahead coverage offsets (with their counts) and its lookup records.
// `whole` is false when it has no input glyph or its records run past the table.
struct Chain_Coverages {
    u16 backtrack = 0, inputs = 0, lookahead = 0, records = 0;
    u64 back = 0, input = 0, ahead = 0, record_list = 0;
    bool whole = false;
};

Chain_Coverages chain_coverages(Bytes t, u32 s) {
    Chain_Coverages cc;
    u64 r = u64(s) + 2;
    cc.backtrack = at16(t, r);
    cc.back = r + 2;
    r = cc.back + 2 * u64(cc.backtrack);
    cc.inputs = at16(t, r);
    cc.input = r + 2;
    r = cc.input + 2 * u64(cc.inputs);
    cc.lookahead = at16(t, r);
    cc.ahead = r + 2;
    r = cc.ahead + 2 * u64(cc.lookahead);
    cc.records = at16(t, r);
    cc.record_list = r + 2;
    cc.whole = cc.inputs != 0 && fits(t, cc.record_list, 4 * u64(cc.records));
    return cc;
}

// Context (GSUB 5, GPOS 7) and chained context (GSUB 6, GPOS 8) subtables.
// A context or chained context of glyphs (format 1) or classes (2): the rules of the set
// of p's glyph or class tried in order. Apart from contexts of coverages, which are read
// on most lines' path and keep a small frame of their own.
[[gnu::noinline]] bool context_of_rules(Ctx& c, u32 s, u16 format, std::size_t& p, int depth, bool chained) {
    const Bytes t = c.t;
    const u16 glyph = c.at(p).id;
    std::array<std::size_t, max_context> at;  // filled as far as a rule matches
    std::size_t end = 0;
    const i32 ci = coverage_at(c, s + at16(t, u64(s) + 2), glyph);
    if (ci < 0) return false;
    u32 defs[3] = {0, 0, 0};
    u64 sets_at = 4;
    if (format == 2 && !chained) defs[0] = defs[1] = defs[2] = s + at16(t, u64(s) + 4), sets_at = 6;
    if (format == 2 && chained) {
        for (int k = 0; k < 3; ++k) defs[k] = s + at16(t, u64(s) + 4 + 2 * u64(k));
        sets_at = 10;
    }
    // The class definitions read ahead in the lookup's map (a nested lookup changes
    // c.listed, so they are taken here).
    Class_View flats[3];
    if (format == 2 && c.listed && !c.listed->classes.empty())
        for (int k = 0; k < 3; ++k)
            flats[k] = class_view(*c.listed, c.listed->classes[3 * std::size_t(c.subtable - c.listed_first) + k]);
    const auto class_in = [&](int which, u16 id) -> u16 {
        return flats[which].known ? flats[which].of(id) : class_at(c, defs[which], id);
    };
    const u32 key = format == 1 ? u32(ci) : class_in(1, glyph);
    if (key >= at16(t, u64(s) + sets_at)) return false;
    const u16 set_rel = at16(t, u64(s) + sets_at + 2 + 2 * u64(key));
    if (set_rel == 0) return false;
    const u64 set = u64(s) + set_rel;
    const u16 rules = at16(t, set);
    auto matcher = [&](int which, u64 values) {
        Matcher m;
        m.kind = format == 1 ? Matcher::Glyph : Matcher::Class;
        m.base = defs[which];
        m.values = values;
        return m;
    };
    // Each part of a rule matched by its definition read ahead where it has one.
    const auto match_part = [&](int which, u64 values, auto&& match) {
        return flats[which].known ? match(Flat_Matcher{&flats[which], values}) : match(matcher(which, values));
    };
    // The glyphs around p and their values as each part of a rule reads them (a glyph
    // id, or its class in that part's class definition), found once for the set.
    const bool filter = rules >= rules_worth_filtering;
    const u8 syllable = syllable_at(c, p);
    Neighbour next, prev;
    if (filter) next = neighbour(c, p, 1), prev = chained ? neighbour(c, p, -1) : Neighbour{};
    i32 values[3] = {-1, -1, -1};  // backtrack, input, lookahead
    auto value_of = [&](int which, const Neighbour& n) -> u16 {
        if (values[which] < 0) {
            const u16 id = c.at(n.at).id;
            values[which] = format == 1 ? id : class_in(which, id);
        }
        return u16(values[which]);
    };
    // Whether the rule's first value of the part fails at the neighbour.
    auto fails = [&](int which, const Neighbour& n, u64 first_value) {
        if (neighbour_fails(c, n, which == 1, syllable)) return true;
        return n.state == Neighbour::Found && value_of(which, n) != at16(t, first_value);
    };
    u64 i = 0, last = rules;
    // The rules of a context set (not chained) before the first and after the last whose
    // second input value can be the next glyph's cost as if tried and passed over.
    if (!chained && filter && next.state == Neighbour::Found && !neighbour_fails(c, next, true, syllable)) {
        const u16 next_value = value_of(1, next);
        const Set_Range range = set_range(c, u16(key), next_value, rules, [&](u64 k) {
            const u64 r = set + at16(t, set + 2 + 2 * k);
            const u16 g = at16(t, r), n = at16(t, r + 2);
            return g != 0 && fits(t, r + 4, 2 * (u64(g) - 1) + 4 * u64(n)) &&
                   (g == 1 || at16(t, r + 4) == next_value);
        });
        i = range.first, last = range.last;
        c.work -= i64(i);
        if (c.work < 0) return false;
    }
    // The same for a chained set of classes, by the classes of the glyphs before and
    // after (when the set and the classes are below 256, as in most fonts): the first
    // rule whose backtrack, second input or lookahead can start there.
    if (chained && format == 2 && filter && next.state == Neighbour::Found && prev.state == Neighbour::Found &&
        key < 256 && !neighbour_fails(c, next, true, syllable) && !neighbour_fails(c, prev, false, syllable)) {
        const u16 back_value = value_of(0, prev), next_value = value_of(1, next), ahead_value = value_of(2, next);
        if (back_value < 256 && next_value < 256 && ahead_value < 256) {
            const Set_Range range =
                set_range(c, u16(key << 8 | back_value), u16(next_value << 8 | ahead_value), rules, [&](u64 k) {
                    u64 r = set + at16(t, set + 2 + 2 * k);
                    const u16 b = at16(t, r);
                    const u64 back = r + 2;
                    r = back + 2 * u64(b);
                    const u16 g = at16(t, r);
                    const u64 input = r + 2;
                    r = input + 2 * (u64(g) ? u64(g) - 1 : 0);
                    const u16 a = at16(t, r);
                    const u64 ahead = r + 2;
                    r = ahead + 2 * u64(a);
                    const u16 n = at16(t, r);
                    if (g == 0 || !fits(t, r + 2, 4 * u64(n))) return false;
                    return !((g >= 2 && at16(t, input) != next_value) || (b >= 1 && at16(t, back) != back_value) ||
                             (g == 1 && a >= 1 && at16(t, ahead) != ahead_value));
                });
            i = range.first, last = range.last;
            c.work -= i64(i);
            if (c.work < 0) return false;
        }
    }
    for (; i < last; ++i) {
        if (--c.work < 0) return false;
        u64 r = set + at16(t, set + 2 + 2 * i);
        if (!chained) {
            const u16 g = at16(t, r), n = at16(t, r + 2);
            if (g == 0 || !fits(t, r + 4, 2 * (u64(g) - 1) + 4 * u64(n))) continue;
            if (filter && g >= 2 && fails(1, next, r + 4)) continue;
            if (!match_part(1, r + 4, [&](const auto& m) { return match_input(c, p, g, m, at, end); })) continue;
            apply_sequence(c, at, g, end, r + 4 + 2 * (u64(g) - 1), n, depth, p);
            return true;
        }
        const u16 b = at16(t, r);
        const u64 back = r + 2;
        r = back + 2 * u64(b);
        const u16 g = at16(t, r);
        const u64 input = r + 2;
        r = input + 2 * (u64(g) ? u64(g) - 1 : 0);
        const u16 a = at16(t, r);
        const u64 ahead = r + 2;
        r = ahead + 2 * u64(a);
        const u16 n = at16(t, r);
        if (g == 0 || !fits(t, r + 2, 4 * u64(n))) continue;
        if (filter && ((g >= 2 && fails(1, next, input)) || (b >= 1 && fails(0, prev, back)) ||
                       (g == 1 && a >= 1 && fails(2, next, ahead))))
            continue;
        if (!match_part(1, input, [&](const auto& m) { return match_input(c, p, g, m, at, end); })) continue;
        if (!match_part(0, back, [&](const auto& m) { return match_backtrack(c, p, b, m); })) continue;
        if (!match_part(2, ahead, [&](const auto& m) { return match_lookahead(c, p, end, a, m); })) continue;
        apply_sequence(c, at, g, end, r + 2, n, depth, p);
        return true;
    }
    c.work -= i64(rules - last);
    return false;
}

// A context or chained context of coverages (format 3).
bool context_of_coverages(Ctx& c, u32 s, std::size_t& p, int depth, bool chained) {
    const Bytes t = c.t;
    const u16 glyph = c.at(p).id;
    std::array<std::size_t, max_context> at;  // filled as far as the input matches
    std::size_t end = 0;
    Matcher m;
    m.kind = Matcher::Coverage;
    m.base = s;
    if (!chained) {
        const u16 g = at16(t, u64(s) + 2), n = at16(t, u64(s) + 4);
        if (g == 0 || !fits(t, u64(s) + 6, 2 * u64(g) + 4 * u64(n))) return false;
        if (coverage_at(c, s + at16(t, u64(s) + 6), glyph) < 0) return false;
        m.values = u64(s) + 8;
        if (!match_input(c, p, g, m, at, end)) return false;
        apply_sequence(c, at, g, end, u64(s) + 6 + 2 * u64(g), n, depth, p);
        return true;
    }
    const Chain_Coverages cc = chain_coverages(t, s);
    if (!cc.whole) return false;
    if (coverage_at(c, s + at16(t, cc.input), glyph) < 0) return false;
    m.values = cc.input + 2;
    if (!match_input(c, p, cc.inputs, m, at, end)) return false;
    m.values = cc.back;
    if (!match_backtrack(c, p, cc.backtrack, m)) return false;
    m.values = cc.ahead;
    if (!match_lookahead(c, p, end, cc.lookahead, m)) return false;
    apply_sequence(c, at, cc.inputs, end, cc.record_list, cc.records, depth, p);
    return true;
}

bool context(Ctx& c, u32 s, std::size_t& p, int depth, bool chained) {
    const u16 format = at16(c.t, s);
    if (format == 1 || format == 2) return context_of_rules(c, s, format, p, depth, chained);
    return format == 3 && context_of_coverages(c, s, p, depth, chained);
}

// ---- GSUB ---------------------------------------------------------------------------

void replace(Ctx& c, std::size_t p, u16 glyph) {
    Glyph_Info& g = (*c.buf)[p];
    g.id = glyph;
    c.present.add(glyph);
    g.substituted = true;
    set_class(c, g);
}

bool single(Ctx& c, u32 s, std::size_t& p) {
    const Bytes t = c.t;
    const u16 glyph = c.at(p).id;
    const i32 ci = coverage_at(c, s + at16(t, u64(s) + 2), glyph);
    if (ci < 0) return false;
    const u16 format = at16(t, s);
    if (format == 1) {
        replace(c, p, u16(glyph + at16(t, u64(s) + 4)));
    } else if (format == 2) {
        if (ci >= at16(t, u64(s) + 4) || !fits(t, u64(s) + 6 + 2 * u64(ci), 2)) return false;
        replace(c, p, at16(t, u64(s) + 6 + 2 * u64(ci)));
    } else {
        return false;
    }
    ++p;
    return true;
}

bool multiple(Ctx& c, u32 s, std::size_t& p) {
    const Bytes t = c.t;
    if (at16(t, s) != 1) return false;
    const i32 ci = coverage_at(c, s + at16(t, u64(s) + 2), c.at(p).id);
    if (ci < 0 || ci >= at16(t, u64(s) + 4)) return false;
    const u64 seq = u64(s) + at16(t, u64(s) + 6 + 2 * u64(ci));
    const u16 n = at16(t, seq);
    if (!fits(t, seq + 2, 2 * u64(n))) return false;
    std::vector<Glyph_Info>& run = *c.buf;
    if ((c.work -= added_cost * (i64(n) - 1) + moved_cost(run.size() - p)) < 0) return false;
    if (n == 0) {
        // Deleted: its cluster goes to a neighbour that keeps the text it stood for.
        if (p + 1 < run.size()) merge_clusters(run, p, p + 2);
        else if (p > 0) merge_clusters(run, p - 1, p + 1);
        run.erase(run.begin() + std::ptrdiff_t(p));
        c.sync();
        return true;
    }
    const Glyph_Info src = run[p];
    run.insert(run.begin() + std::ptrdiff_t(p) + 1, n - 1, src);
    c.sync();
    for (u16 k = 0; k < n; ++k) {
        Glyph_Info& g = run[p + k];
        g.id = at16(t, seq + 2 + 2 * u64(k));
        c.present.add(g.id);
        g.substituted = true;
        g.multiplied = true;
        if (src.gclass != 2) g.lig_id = 0, g.lig_comp = u8(k + 1);
        set_class(c, g);
    }
    p += n;
    return true;
}

bool alternate(Ctx& c, u32 s, std::size_t& p) {
    const Bytes t = c.t;
    if (at16(t, s) != 1) return false;
    const i32 ci = coverage_at(c, s + at16(t, u64(s) + 2), c.at(p).id);
    if (ci < 0 || ci >= at16(t, u64(s) + 4)) return false;
    const u64 set = u64(s) + at16(t, u64(s) + 6 + 2 * u64(ci));
    const u16 n = at16(t, set);
    if (c.value == 0 || c.value > n || !fits(t, set + 2 * u64(c.value), 2)) return false;
    replace(c, p, at16(t, set + 2 * u64(c.value)));
    ++p;
    return true;
}

u8 num_comps(const Glyph_Info& g) { return g.gclass == 2 && g.lig_count ? g.lig_count : 1; }

// Replaces the matched components with the ligature; marks between them stay, after it.
void ligate(Ctx& c, std::array<std::size_t, max_context>& at, std::size_t count, std::size_t end, u16 lig) {
    std::vector<Glyph_Info>& run = *c.buf;
    merge_clusters(run, at[0], end);
    bool base_lig = run[at[0]].gclass == 1, mark_lig = run[at[0]].gclass == 3;
    for (std::size_t i = 1; i < count; ++i)
        if (run[at[i]].gclass != 3) base_lig = mark_lig = false;
    const bool is_lig = !base_lig && !mark_lig;
    const u8 id = is_lig ? c.next_lig_id : 0;
    if (is_lig) c.next_lig_id = u8(c.next_lig_id % 255 + 1);
    u32 total = 0;
    for (std::size_t i = 0; i < count; ++i) total += num_comps(run[at[i]]);
    u8 last_id = run[at[0]].lig_id, last_n = num_comps(run[at[0]]);
    u32 so_far = last_n;
    Glyph_Info& first = run[at[0]];
    first.id = lig;
    c.present.add(lig);
    first.ligated = true;
    first.substituted = true;
    first.multiplied = false;
    if (is_lig) first.gclass = 2, first.lig_id = id, first.lig_count = u8(std::min<u32>(total, 255)), first.lig_comp = 0;
    set_class(c, first);
    for (std::size_t i = 1; i < count; ++i) {
        for (std::size_t k = at[i - 1] + 1; k < at[i]; ++k) {
            if (!is_lig) continue;
            u32 comp = run[k].lig_comp ? run[k].lig_comp : last_n;
            run[k].lig_id = id;
            run[k].lig_comp = u8(so_far - last_n + std::min<u32>(comp, last_n));
        }
        last_id = run[at[i]].lig_id;
        last_n = num_comps(run[at[i]]);
        so_far += last_n;
    }
    if (!mark_lig && last_id) {
        for (std::size_t k = end; k < run.size(); ++k) {
            if (run[k].lig_id != last_id || run[k].lig_comp == 0) break;
            run[k].lig_id = id;
            run[k].lig_comp = u8(so_far - last_n + std::min<u32>(run[k].lig_comp, last_n));
        }
    }
    for (std::size_t i = count; i-- > 1;) {
        c.work -= moved_cost(run.size() - at[i]);
        run.erase(run.begin() + std::ptrdiff_t(at[i]));
    }
    c.sync();
}

bool ligature(Ctx& c, u32 s, std::size_t& p) {
    const Bytes t = c.t;
    if (at16(t, s) != 1) return false;
    const i32 ci = coverage_at(c, s + at16(t, u64(s) + 2), c.at(p).id);
    if (ci < 0 || ci >= at16(t, u64(s) + 4)) return false;
    const u64 set = u64(s) + at16(t, u64(s) + 6 + 2 * u64(ci));
    const u16 n = at16(t, set);
    std::array<std::size_t, max_context> at;  // filled as far as a rule matches
    // Ligatures whose second component is not the next glyph are passed over.
    const bool filter = n >= rules_worth_filtering;
    const Neighbour next = filter ? neighbour(c, p, 1) : Neighbour{};
    const bool next_fails = filter && neighbour_fails(c, next, true, syllable_at(c, p));
    const u16 next_id = next.state == Neighbour::Found ? c.at(next.at).id : 0;
    u64 i = 0, last = n;
    // The ligatures before the first and after the last that can start with this glyph and
    // the next cost as if tried and passed over.
    if (filter && next.state == Neighbour::Found && !next_fails) {
        const Set_Range r = set_range(c, c.at(p).id, next_id, n, [&](u64 k) {
            const u64 lig = set + at16(t, set + 2 + 2 * k);
            const u16 parts = at16(t, lig + 2);
            return parts != 0 && fits(t, lig + 4, 2 * (u64(parts) - 1)) && (parts == 1 || at16(t, lig + 4) == next_id);
        });
        i = r.first, last = r.last;
        c.work -= i64(i);
        if (c.work < 0) return false;
    }
    for (; i < last; ++i) {
        if (--c.work < 0) return false;
        const u64 lig = set + at16(t, set + 2 + 2 * i);
        const u16 glyph = at16(t, lig), k = at16(t, lig + 2);
        if (k == 0 || !fits(t, lig + 4, 2 * (u64(k) - 1))) continue;
        if (k >= 2 && (next_fails || (next.state == Neighbour::Found && at16(t, lig + 4) != next_id))) continue;
        Matcher m;
        m.kind = Matcher::Glyph;
        m.values = lig + 4;
        std::size_t end = 0;
        if (!match_input(c, p, k, m, at, end)) continue;
        ligate(c, at, k, end, glyph);
        p = end - (k - 1);
        return true;
    }
    c.work -= i64(n - last);
    return false;
}

bool reverse_chain(Ctx& c, u32 s, std::size_t p) {
    const Bytes t = c.t;
    if (at16(t, s) != 1) return false;
    const i32 ci = coverage_at(c, s + at16(t, u64(s) + 2), c.at(p).id);
    if (ci < 0) return false;
    const u16 b = at16(t, u64(s) + 4);
    const u64 back = u64(s) + 6;
    const u16 a = at16(t, back + 2 * u64(b));
    const u64 ahead = back + 2 * u64(b) + 2;
    const u16 n = at16(t, ahead + 2 * u64(a));
    const u64 subst = ahead + 2 * u64(a) + 2;
    if (ci >= n || !fits(t, subst + 2 * u64(ci), 2)) return false;
    Matcher m;
    m.kind = Matcher::Coverage;
    m.base = s;
    m.values = back;
    if (!match_backtrack(c, p, b, m)) return false;
    m.values = ahead;
    if (!match_lookahead(c, p, p + 1, a, m)) return false;
    replace(c, p, at16(t, subst + 2 * u64(ci)));
    return true;
}

// ---- GPOS ---------------------------------------------------------------------------

i32 device_delta(const Ctx& c, u64 base, u16 rel) {
    if (rel == 0 || !c.varied) return 0;
    const u64 d = base + rel;
    if (at16(c.t, d + 4) != 0x8000) return 0;  // hinting device tables apply only at a ppem
    return parse::ivs_lookup_delta(c.font.gdef->data, c.font.gdef->var_store, at16(c.t, d), at16(c.t, d + 2),
                                   c.font.coords);
}

// Bytes of a value record of the format: two per bit of the low byte.
u32 value_size(u16 f) {
    static constexpr std::array<u8, 256> sizes = [] {
        std::array<u8, 256> t{};
        for (unsigned b = 0; b < 256; ++b) t[b] = u8(2 * std::popcount(b));
        return t;
    }();
    return sizes[f & 0xFF];
}

// Adds a value record (device offsets from base) to a position.
void apply_value(const Ctx& c, u64 base, u64 off, u16 f, Glyph_Pos& p) {
    if ((f & 0xFF) == 0) return;
    // An advance alone, as most kerning is, or with a device table that adds nothing here.
    if ((f & 0xFF) == 0x04 || ((f & 0xFF) == 0x44 && !c.varied)) {
        p.x_advance += ati16(c.t, off);
        return;
    }
    i32 v[8] = {};
    for (int bit = 0; bit < 8; ++bit) {
        if (!(f & (1u << bit))) continue;
        v[bit] = bit < 4 ? i32(ati16(c.t, off)) : i32(at16(c.t, off));
        off += 2;
    }
    p.x_offset += v[0] + ((f & 0x10) ? device_delta(c, base, u16(v[4])) : 0);
    p.y_offset += v[1] + ((f & 0x20) ? device_delta(c, base, u16(v[5])) : 0);
    p.x_advance += v[2] + ((f & 0x40) ? device_delta(c, base, u16(v[6])) : 0);
    p.y_advance += v[3] + ((f & 0x80) ? device_delta(c, base, u16(v[7])) : 0);
}

bool anchor(const Ctx& c, u64 off, i32& x, i32& y) {
    if (!fits(c.t, off, 6)) return false;
    x = ati16(c.t, off + 2), y = ati16(c.t, off + 4);
    if (at16(c.t, off) == 3 && fits(c.t, off, 10)) {
        x += device_delta(c, off, at16(c.t, off + 6));
        y += device_delta(c, off, at16(c.t, off + 8));
    }
    return true;
}

bool single_pos(Ctx& c, u32 s, std::size_t& p) {
    const Bytes t = c.t;
    const i32 ci = coverage_at(c, s + at16(t, u64(s) + 2), c.at(p).id);
    if (ci < 0) return false;
    const u16 format = at16(t, s), f = at16(t, u64(s) + 4);
    if (format == 1) {
        apply_value(c, s, u64(s) + 6, f, c.pos[p]);
    } else if (format == 2) {
        if (ci >= at16(t, u64(s) + 6)) return false;
        apply_value(c, s, u64(s) + 8 + u64(ci) * value_size(f), f, c.pos[p]);
    } else {
        return false;
    }
    ++p;
    return true;
}

bool pair_pos(Ctx& c, u32 s, std::size_t& p) {
    const Bytes t = c.t;
    const i32 ci = coverage_at(c, s + at16(t, u64(s) + 2), c.at(p).id);
    if (ci < 0) return false;
    std::size_t q = p;
    if (!step(c, q, 1, false, 0, Matcher{}, 0, c.flag)) return false;
    const u16 format = at16(t, s), f1 = at16(t, u64(s) + 4), f2 = at16(t, u64(s) + 6);
    const u32 s1 = value_size(f1), s2 = value_size(f2);
    // A pair whose first glyph takes an advance alone and whose second takes nothing, as
    // most kerning is, found once for the font: by subtable (of the first 2^14) and glyphs,
    // whether the pair has a record and the advance it adds. The entry's bit 49 marks it.
    // Advances with a device table are kept only while it adds nothing (the font at its
    // default coordinates), and read only then.
    const u16 first = c.at(p).id, second = c.at(q).id;
    const bool keep = c.pairs && (f1 == 0x04 || (f1 == 0x44 && !c.varied)) && f2 == 0 && c.subtable < (1u << 14);
    const u64 pair_key = u64(c.subtable) << 50 | u64(1) << 49 | u64(first) << 32 | u64(second) << 16;
    std::atomic<u64>* kept_pair =
        keep ? &c.pairs[((first * 0x9E3779B1u) ^ (second * 0x85EBCA77u) ^ (c.subtable * 0xC2B2AE35u)) >> 20 &
                        (Layout_Memo::size - 1)]
             : nullptr;
    if (kept_pair) {
        const u64 e = kept_pair->load(std::memory_order_relaxed);
        if ((e & ~(u64(1) << 48 | 0xFFFF)) == pair_key) {
            if (!(e & (u64(1) << 48))) return false;
            c.pos[p].x_advance += i16(u16(e & 0xFFFF));
            p = q;
            return true;
        }
    }
    auto keep_pair = [&](bool found, i32 advance) {
        if (kept_pair)
            kept_pair->store(pair_key | u64(found) << 48 | u64(u16(i16(advance))), std::memory_order_relaxed);
    };
    u64 rec = 0;
    if (format == 1) {
        if (ci >= at16(t, u64(s) + 8)) return false;
        const u64 set = u64(s) + at16(t, u64(s) + 10 + 2 * u64(ci));
        const u16 n = at16(t, set);
        const u64 stride = 2 + u64(s1) + s2;
        if (!fits(t, set + 2, stride * n)) return false;
        // Records are sorted by the second glyph.
        i64 lo = 0, hi = i64(n) - 1;
        const u16 second = c.at(q).id;
        while (lo <= hi) {
            const i64 mid = (lo + hi) / 2;
            const u16 g = at16(t, set + 2 + u64(mid) * stride);
            if (g < second) lo = mid + 1;
            else if (g > second) hi = mid - 1;
            else {
                rec = set + 2 + u64(mid) * stride + 2;
                break;
            }
        }
        if (rec == 0) {
            keep_pair(false, 0);
            return false;
        }
        if (kept_pair) keep_pair(true, ati16(t, rec));
        // Device offsets of a pair set's records count from the pair set.
        apply_value(c, set, rec, f1, c.pos[p]);
        apply_value(c, set, rec + s1, f2, c.pos[q]);
    } else if (format == 2) {
        const u16 c1 = class_at(c, s + at16(t, u64(s) + 8), c.at(p).id);
        const u16 c2 = class_at(c, s + at16(t, u64(s) + 10), c.at(q).id);
        const u16 n1 = at16(t, u64(s) + 12), n2 = at16(t, u64(s) + 14);
        if (c1 >= n1 || c2 >= n2) {
            keep_pair(false, 0);
            return false;
        }
        rec = u64(s) + 16 + (u64(c1) * n2 + c2) * (u64(s1) + s2);
        if (!fits(t, rec, u64(s1) + s2)) {
            keep_pair(false, 0);
            return false;
        }
        if (kept_pair) keep_pair(true, ati16(t, rec));
        apply_value(c, s, rec, f1, c.pos[p]);
        apply_value(c, s, rec + s1, f2, c.pos[q]);
    } else {
        return false;
    }
    p = f2 ? q + 1 : q;
    return true;
}

void reverse_cursive(std::span<Glyph_Pos> pos, std::size_t i, std::size_t parent, int depth = 0) {
    const i32 chain = pos[i].chain;
    if (chain == 0 || pos[i].attach != 2 || depth > 64) return;
    pos[i].chain = 0;
    const std::size_t j = std::size_t(i64(i) + chain);
    if (j == parent || j >= pos.size()) return;
    reverse_cursive(pos, j, parent, depth + 1);
    pos[j].y_offset = -pos[i].y_offset;
    pos[j].chain = -chain;
    pos[j].attach = 2;
}

bool cursive(Ctx& c, u32 s, std::size_t& p) {
    const Bytes t = c.t;
    if (at16(t, s) != 1) return false;
    const u32 cov = s + at16(t, u64(s) + 2);
    const u16 n = at16(t, u64(s) + 4);
    auto record = [&](std::size_t k, int which) -> u64 {
        const i32 ci = coverage_at(c, cov, c.at(k).id);
        if (ci < 0 || ci >= n) return 0;
        const u16 rel = at16(t, u64(s) + 6 + 4 * u64(ci) + 2 * u64(which));
        return rel ? u64(s) + rel : 0;
    };
    const std::size_t j = p;
    const u64 entry = record(j, 0);
    if (entry == 0) return false;
    std::size_t i = p;
    if (!step(c, i, -1, false, 0, Matcher{}, 0, c.flag)) return false;
    const u64 exit = record(i, 1);
    if (exit == 0) return false;
    i32 ex = 0, ey = 0, nx = 0, ny = 0;
    if (!anchor(c, exit, ex, ey) || !anchor(c, entry, nx, ny)) return false;
    std::span<Glyph_Pos> pos = c.pos;
    if (!c.rtl) {
        pos[i].x_advance = ex + pos[i].x_offset;
        const i32 d = nx + pos[j].x_offset;
        pos[j].x_advance -= d;
        pos[j].x_offset -= d;
    } else {
        const i32 d = ex + pos[i].x_offset;
        pos[i].x_advance -= d;
        pos[i].x_offset -= d;
        pos[j].x_advance = nx + pos[j].x_offset;
    }
    std::size_t child = i, parent = j;
    i32 y = ny - ey;
    if (!(c.flag & flag_rtl)) std::swap(child, parent), y = -y;
    reverse_cursive(pos, child, parent);
    pos[child].attach = 2;
    pos[child].chain = i32(i64(parent) - i64(child));
    pos[child].y_offset = y;
    if (pos[parent].chain == -pos[child].chain) pos[parent].chain = 0, pos[parent].y_offset = 0;
    c.attached = true;
    ++p;
    return true;
}

// Places mark m on the anchor of the glyph at b.
bool attach_mark(Ctx& c, u64 mark_array, i32 mi, u16 classes, std::size_t m, std::size_t b,
                 auto&& base_anchor_of_class) {
    const Bytes t = c.t;
    if (mi >= at16(t, mark_array)) return false;
    const u64 r = mark_array + 2 + 4 * u64(mi);
    const u16 cls = at16(t, r);
    if (cls >= classes) return false;
    const u64 base_anchor = base_anchor_of_class(cls);
    if (base_anchor == 0) return false;
    i32 mx = 0, my = 0, bx = 0, by = 0;
    if (!anchor(c, mark_array + at16(t, r + 2), mx, my) || !anchor(c, base_anchor, bx, by)) return false;
    Glyph_Pos& o = c.pos[m];
    o.x_offset = bx - mx;
    o.y_offset = by - my;
    o.attach = 1;
    o.chain = i32(i64(b) - i64(m));
    c.attached = true;
    return true;
}

bool accept_base(const Ctx& c, std::size_t k) {
    const Glyph_Info& g = c.at(k);
    if (!g.multiplied || g.lig_comp == 0 || k == 0) return true;
    const Glyph_Info& prev = c.at(k - 1);
    return prev.gclass == 3 || !prev.multiplied || g.lig_id != prev.lig_id || g.lig_comp != prev.lig_comp + 1;
}

bool mark_base(Ctx& c, u32 s, std::size_t& p, bool lig) {
    const Bytes t = c.t;
    if (at16(t, s) != 1) return false;
    const i32 mi = coverage_at(c, s + at16(t, u64(s) + 2), c.at(p).id);
    if (mi < 0) return false;
    const u32 base_cov = s + at16(t, u64(s) + 4);
    std::size_t b = p;
    for (;;) {
        if (!step(c, b, -1, false, 0, Matcher{}, 0, flag_ignore_marks)) return false;
        if (lig || accept_base(c, b) || coverage_at(c, base_cov, c.at(b).id) >= 0) break;
    }
    const i32 bi = coverage_at(c, base_cov, c.at(b).id);
    if (bi < 0) return false;
    const u16 classes = at16(t, u64(s) + 6);
    const u64 mark_array = u64(s) + at16(t, u64(s) + 8), base_array = u64(s) + at16(t, u64(s) + 10);
    if (bi >= at16(t, base_array)) return false;
    bool ok = false;
    if (!lig) {
        ok = attach_mark(c, mark_array, mi, classes, p, b, [&](u16 cls) -> u64 {
            const u16 rel = at16(t, base_array + 2 + (u64(bi) * classes + cls) * 2);
            return rel ? base_array + rel : 0;
        });
    } else {
        const u64 la = base_array + at16(t, base_array + 2 + 2 * u64(bi));
        const u16 comps = at16(t, la);
        if (comps == 0) return false;
        const Glyph_Info &mark = c.at(p), &base = c.at(b);
        u32 comp = comps - 1u;
        if (base.lig_id && base.lig_id == mark.lig_id && mark.lig_comp > 0)
            comp = std::min<u32>(comps, mark.lig_comp) - 1;
        ok = attach_mark(c, mark_array, mi, classes, p, b, [&](u16 cls) -> u64 {
            const u16 rel = at16(t, la + 2 + (u64(comp) * classes + cls) * 2);
            return rel ? la + rel : 0;
        });
    }
    if (ok) ++p;
    return ok;
}

bool mark_mark(Ctx& c, u32 s, std::size_t& p) {
    const Bytes t = c.t;
    if (at16(t, s) != 1) return false;
    const i32 m1 = coverage_at(c, s + at16(t, u64(s) + 2), c.at(p).id);
    if (m1 < 0) return false;
    std::size_t j = p;
    if (!step(c, j, -1, false, 0, Matcher{}, 0, u16(c.flag & ~u16(0x000E)))) return false;
    const Glyph_Info &a = c.at(p), &b = c.at(j);
    if (b.gclass != 3) return false;
    bool good = false;
    if (a.lig_id == b.lig_id) good = a.lig_id == 0 || a.lig_comp == b.lig_comp;
    else good = (a.lig_id > 0 && a.lig_comp == 0) || (b.lig_id > 0 && b.lig_comp == 0);
    if (!good) return false;
    const i32 m2 = coverage_at(c, s + at16(t, u64(s) + 4), b.id);
    if (m2 < 0) return false;
    const u16 classes = at16(t, u64(s) + 6);
    const u64 array1 = u64(s) + at16(t, u64(s) + 8), array2 = u64(s) + at16(t, u64(s) + 10);
    if (m2 >= at16(t, array2)) return false;
    const bool ok = attach_mark(c, array1, m1, classes, p, j, [&](u16 cls) -> u64 {
        const u16 rel = at16(t, array2 + 2 + (u64(m2) * classes + cls) * 2);
        return rel ? array2 + rel : 0;
    });
    if (ok) ++p;
    return ok;
}

// ---- Dispatch -----------------------------------------------------------------------

bool apply_subtable(Ctx& c, u16 type, u32 s, std::size_t& p, int depth) {
    if (!c.gpos) {
        switch (type) {
            case 1: return single(c, s, p);
            case 2: return multiple(c, s, p);
            case 3: return alternate(c, s, p);
            case 4: return ligature(c, s, p);
            case 5: return context(c, s, p, depth, false);
            case 6: return context(c, s, p, depth, true);
        }
        return false;
    }
    switch (type) {
        case 1: return single_pos(c, s, p);
        case 2: return pair_pos(c, s, p);
        case 3: return cursive(c, s, p);
        case 4: return mark_base(c, s, p, false);
        case 5: return mark_base(c, s, p, true);
        case 6: return mark_mark(c, s, p);
        case 7: return context(c, s, p, depth, false);
        case 8: return context(c, s, p, depth, true);
    }
    return false;
}

const parse::Indexed_Lookup* find_lookup(const Ctx& c, u16 index) {
    return parse::indexed_lookup(*c.index, index);
}

std::span<const parse::Indexed_Subtable> subtables_of(const Ctx& c, const parse::Indexed_Lookup& lk) {
    return std::span<const parse::Indexed_Subtable>(c.index->subtables).subspan(lk.first, lk.count);
}

// ---- Compiled lookups ---------------------------------------------------------------

// Marks a lookup that has no map.
const Lookup_Map no_map_marker;
const Lookup_Map* const no_map = &no_map_marker;

// Calls each(glyph, index) for every glyph of the Coverage at off, as coverage_index finds
// them; false when its searches could find another answer than the order read here (glyphs
// or ranges out of order) or an index does not fit 16 bits. A table cut short holds none.
template <class Each>
bool each_covered(Bytes t, u32 off, Each&& each) {
    if (!fits(t, off, 4)) return true;
    const u16 format = at16(t, off), n = at16(t, u64(off) + 2);
    if (format == 1) {
        if (!fits(t, u64(off) + 4, 2 * u64(n))) return true;
        for (u32 i = 0; i < n; ++i) {
            const u16 g = at16(t, u64(off) + 4 + 2 * u64(i));
            if (i > 0 && g <= at16(t, u64(off) + 2 + 2 * u64(i))) return false;
            if (!each(g, i)) return false;
        }
        return true;
    }
    if (format != 2 || n == 0 || !fits(t, u64(off) + 4, 6 * u64(n))) return true;
    for (u64 i = 0; i < n; ++i) {
        const u64 r = u64(off) + 4 + 6 * i;
        const u32 start = at16(t, r), end = at16(t, r + 2), first = at16(t, r + 4);
        if (start > end || (i > 0 && start <= at16(t, r - 4)) || first + (end - start) > 0xFFFF) return false;
        for (u32 g = start; g <= end; ++g)
            if (!each(u16(g), first + (g - start))) return false;
    }
    return true;
}

// The glyphs a chained context subtable of coverages at s first looks at beside its first
// (Lookup_Map::Near_Glyphs), read as context reads the subtable, their bits added to
// bits, a unit drawn for each glyph read and each bit made (draw); none when it has no
// such glyph, its rule is cut short (context then fails it whatever the glyphs), its
// coverage cannot be read as coverage_index reads it or the draw is refused.
template <class Draw>
Lookup_Map::Near_Glyphs near_glyphs(Bytes t, u32 s, std::vector<u64>& bits, Draw&& draw) {
    using Near = Lookup_Map::Near_Glyphs;
    Near near;
    if (at16(t, s) != 3) return near;
    const Chain_Coverages cc = chain_coverages(t, s);
    if (!cc.whole) return near;
    const Near::Side side = cc.backtrack >= 1   ? Near::Before
                            : cc.inputs >= 2    ? Near::Next
                            : cc.lookahead >= 1 ? Near::After
                                                : Near::None;
    if (side == Near::None) return near;
    const u32 coverage = s + at16(t, side == Near::Before ? cc.back : side == Near::Next ? cc.input + 2 : cc.ahead);
    u64 read = 0;
    const bool ok = each_covered(t, coverage, [&](u16 glyph, u32) {
        if ((++read & 255) == 0 && !draw(256)) return false;
        near.first = std::min(near.first, glyph), near.last = std::max(near.last, glyph);
        return true;
    });
    if (!ok) return {};
    // Glyphs in order: no more of them than they span.
    const u64 words = near.first <= near.last ? (u64(near.last) - near.first) / 64 + 1 : 0;
    if (words > 0 && words <= Lookup_Map::max_near_span / 64 && bits.size() + words < Lookup_Map::no_bits &&
        draw(i64(words * 8))) {
        near.bits = u32(bits.size());
        bits.resize(bits.size() + words, 0);
        each_covered(t, coverage, [&](u16 glyph, u32) {
            const unsigned k = unsigned(glyph - near.first);
            bits[near.bits + (k >> 6)] |= u64(1) << (k & 63u);
            return true;
        });
    }
    near.side = side;
    return near;
}

// The class definition at off read into values as class_of reads it (Flat_Classes), a
// unit drawn for each byte held and each range read (draw); none when it is of no known
// format, cut short, its ranges are out of order or overlap, or the draw is refused.
template <class Draw>
Lookup_Map::Flat_Classes flat_classes(Bytes t, u32 off, std::vector<u16>& values, Draw&& draw) {
    Lookup_Map::Flat_Classes flat;
    if (!fits(t, off, 4)) return flat;
    const u16 format = at16(t, off);
    if (format == 1) {
        if (!fits(t, off, 6)) return flat;
        const u16 start = at16(t, u64(off) + 2), n = at16(t, u64(off) + 4);
        const u32 count = std::min<u32>(n, 0x10000u - start);
        if (!fits(t, u64(off) + 6, 2 * u64(count)) || values.size() + count >= Lookup_Map::no_bits ||
            !draw(i64(count) * 2))
            return flat;
        flat.first = start, flat.count = count, flat.values = u32(values.size());
        for (u32 k = 0; k < count; ++k) values.push_back(at16(t, u64(off) + 6 + 2 * u64(k)));
        return flat;
    }
    if (format != 2) return flat;
    const u16 n = at16(t, u64(off) + 2);
    if (!fits(t, u64(off) + 4, 6 * u64(n))) return flat;
    for (u64 i = 0; i < n; ++i) {
        const u64 r = u64(off) + 4 + 6 * i;
        if (at16(t, r) > at16(t, r + 2) || (i > 0 && at16(t, r) <= at16(t, r - 4))) return flat;
        if ((i & 255) == 255 && !draw(256)) return flat;
    }
    const u32 first = n ? at16(t, u64(off) + 4) : 0;
    const u32 count = n ? u32(at16(t, u64(off) + 4 + 6 * (u64(n) - 1) + 2)) - first + 1 : 0;
    if (values.size() + count >= Lookup_Map::no_bits || !draw(i64(count) * 2)) return flat;
    flat.first = u16(first), flat.count = count, flat.values = u32(values.size());
    values.resize(values.size() + count, 0);
    for (u64 i = 0; i < n; ++i) {
        const u64 r = u64(off) + 4 + 6 * i;
        std::fill_n(values.begin() + flat.values + (at16(t, r) - first), u32(at16(t, r + 2)) - at16(t, r) + 1,
                    at16(t, r + 4));
    }
    return flat;
}

// The flat class definitions of a context lookup's subtables (Lookup_Map::classes), a
// definition two of them share read once; empty when none has any.
template <class Draw>
std::vector<Lookup_Map::Flat_Classes> flat_classes_of(Bytes t, std::span<const parse::Indexed_Subtable> subtables,
                                                      bool chained, std::vector<u16>& values, Draw&& draw) {
    // The definitions' offsets with their places in flats, sorted by offset.
    std::vector<std::pair<u32, u32>> defs;
    for (std::size_t k = 0; k < subtables.size(); ++k) {
        const u32 s = subtables[k].offset;
        if (at16(t, s) != 2) continue;
        for (std::size_t j = 0; j < 3; ++j)
            defs.push_back({s + at16(t, u64(s) + 4 + (chained ? 2 * u64(j) : 0)), u32(3 * k + j)});
    }
    if (defs.empty()) return {};
    std::sort(defs.begin(), defs.end());
    std::vector<Lookup_Map::Flat_Classes> flats(3 * subtables.size());
    bool any = false;
    for (std::size_t i = 0; i < defs.size(); ++i) {
        const bool again = i > 0 && defs[i].first == defs[i - 1].first;
        flats[defs[i].second] = again ? flats[defs[i - 1].second] : flat_classes(t, defs[i].first, values, draw);
        any |= flats[defs[i].second].values != Lookup_Map::no_bits;
    }
    if (!any || !draw(i64(flats.size() * sizeof flats[0]))) return {};
    return flats;
}

// Whether the subtable certainly fails at p by its near glyphs: the glyph beside p on
// their side is not there, or is one the lookup's flags do not skip, no default ignorable,
// of p's syllable where that counts, with the lookup's mask where it is an input glyph, and
// none of them.
bool near_glyph_fails(const Ctx& c, const Lookup_Map& map, const Lookup_Map::Near_Glyphs& near, std::size_t p) {
    const bool before = near.side == Lookup_Map::Near_Glyphs::Before;
    if (before ? p == 0 : p + 1 >= c.size()) return true;
    const Glyph_Info& g = c.at(before ? p - 1 : p + 1);
    if (g.ignorable || (c.per_syllable && g.syllable != c.at(p).syllable) ||
        (near.side == Lookup_Map::Near_Glyphs::Next && !(g.mask & c.mask)) ||
        ignored_by_flags(c, g, c.flag, c.mark_set))
        return false;
    return !map.near_may_hold(near, g.id);
}

// Reads the lookup's coverages into a map, drawing what it holds from room (a page, and a
// word per subtable a glyph is in and per glyph); null when a coverage cannot be mapped or
// room runs out. The coverages are read twice, to count each glyph's subtables and then to
// list them, so nothing is held beyond the map but a cursor per glyph. The subtables of a
// chained context lookup (type chained) have their near glyphs read too.
std::unique_ptr<Lookup_Map> make_map(Bytes t, std::span<const parse::Indexed_Subtable> subtables, bool contextual,
                                     bool chained, std::atomic<i64>& room) {
    if (subtables.size() >= 0x7FFF) return nullptr;  // (subtable + 1) << 16 stays below Lookup_Map::single
    const auto draw = [&](i64 n) { return room.fetch_sub(n, std::memory_order_relaxed) >= n; };
    if (!draw(i64(sizeof(Lookup_Map)) + 1024)) return nullptr;
    auto map = std::make_unique<Lookup_Map>();
    map->entries.assign(256, 0);
    // First each glyph's count of subtables.
    u64 listed = 0;
    for (const parse::Indexed_Subtable& st : subtables) {
        if (st.coverage == 0) return nullptr;
        const bool ok = each_covered(t, st.coverage, [&](u16 g, u32) {
            if ((++listed & 255) == 0 && !draw(256 * 4)) return false;
            u16& page = map->pages[g >> 8];
            if (page == 0) {
                if (!draw(2048)) return false;  // the page and, while the map is made, its cursors
                page = u16(map->entries.size() >> 8);
                map->entries.resize(map->entries.size() + 256, 0);
            }
            ++map->entries[std::size_t(page) << 8 | (g & 255u)];
            return true;
        });
        if (!ok) return nullptr;
    }
    // Then where each glyph's list starts, each list ended by 0; a glyph of one subtable
    // has none (its cursor says so) and gets its one element in its entry.
    constexpr u32 in_entry = 0xFFFFFFFFu;
    std::vector<u32> cursor(map->entries.size(), 0);
    u64 size = 0;
    for (std::size_t e = 0; e < map->entries.size(); ++e) {
        if (map->entries[e] == 0) continue;
        if (!draw(4)) return nullptr;
        if (map->entries[e] == 1) {
            cursor[e] = in_entry;
            continue;
        }
        cursor[e] = u32(size);
        size += u64(map->entries[e]) + 1;
        if (size >= Lookup_Map::single) return nullptr;
        map->entries[e] = cursor[e] + 1;
    }
    map->chains.assign(std::size_t(size), 0);
    for (std::size_t k = 0; k < subtables.size(); ++k)
        each_covered(t, subtables[k].coverage, [&](u16 g, u32 ci) {
            const std::size_t e = std::size_t(map->pages[g >> 8]) << 8 | (g & 255u);
            const u32 element = u32(k + 1) << 16 | ci;
            if (cursor[e] == in_entry) map->entries[e] = Lookup_Map::single | element;
            else map->chains[cursor[e]++] = element;
            return true;
        });
    room.fetch_add(i64(map->entries.size() - 256) * 4, std::memory_order_relaxed);  // the cursors
    if (chained) {
        std::vector<Lookup_Map::Near_Glyphs> near(subtables.size());
        bool any = false;
        for (std::size_t k = 0; k < subtables.size(); ++k)
            any |= (near[k] = near_glyphs(t, subtables[k].offset, map->near_bits, draw)).side !=
                   Lookup_Map::Near_Glyphs::None;
        if (any) {
            if (!draw(i64(near.size() * sizeof near[0]))) return nullptr;
            map->near = std::move(near);
        } else {
            map->near_bits = {};
        }
    }
    if (contextual) {
        map->classes = flat_classes_of(t, subtables, chained, map->class_values, draw);
        if (map->classes.empty()) map->class_values = {};
    }
    return map;
}

// The lookup's map, made on its first use; null without one.
const Lookup_Map* map_of(const Ctx& c, const parse::Indexed_Lookup& lk) {
    if (!c.maps) return nullptr;
    std::atomic<const Lookup_Map*>& slot = c.maps->slots[std::size_t(&lk - c.index->lookups.data())];
    const Lookup_Map* m = slot.load(std::memory_order_acquire);
    if (!m) {
        const bool chained = lk.type == (c.gpos ? 8 : 6), contextual = chained || lk.type == (c.gpos ? 7 : 5);
        std::unique_ptr<Lookup_Map> made = make_map(c.t, subtables_of(c, lk), contextual, chained, *c.map_room);
        const Lookup_Map* mine = made ? made.get() : no_map;
        if (slot.compare_exchange_strong(m, mine, std::memory_order_acq_rel)) (void)made.release(), m = mine;
    }
    return m == no_map ? nullptr : m;
}

// The table's maps, made on first use.
Lookup_Maps* maps_of(std::atomic<Lookup_Maps*>& slot, std::size_t lookups) {
    Lookup_Maps* m = slot.load(std::memory_order_acquire);
    if (m) return m;
    auto made = std::make_unique<Lookup_Maps>(lookups);
    if (slot.compare_exchange_strong(m, made.get(), std::memory_order_acq_rel)) return made.release();
    return m;  // another thread's came first
}

// The subtables that can start at the glyph at p, until one applies: with a map, those it
// lists for the glyph; without, every subtable whose digest holds it.
// The subtables the map lists for the glyph at p, until one applies; with near glyphs
// (near), those whose near glyph fails are passed over unread.
template <bool near>
bool apply_listed(Ctx& c, const parse::Indexed_Lookup& lk, const Lookup_Map& map, u32 start, std::size_t& p,
                  int depth) {
    const u16 glyph = c.at(p).id;
    const std::span<const parse::Indexed_Subtable> subtables = subtables_of(c, lk);
    const u32 alone[2] = {start & ~Lookup_Map::single, 0};
    for (const u32* e = start & Lookup_Map::single ? alone : map.chains.data() + (start - 1); *e != 0; ++e) {
        const parse::Indexed_Subtable& st = subtables[(*e >> 16) - 1];
        c.hint_off = st.coverage, c.hint_glyph = glyph, c.hint_ci = i32(*e & 0xFFFF);
        if (--c.work < 0) return false;
        if (near && near_glyph_fails(c, map, map.near[(*e >> 16) - 1], p)) continue;
        c.subtable = u32(&st - c.index->subtables.data());
        if (apply_subtable(c, lk.type, st.offset, p, depth)) return true;
        if (c.work < 0) return false;
    }
    return false;
}

bool apply_at(Ctx& c, const parse::Indexed_Lookup& lk, const Lookup_Map* map, std::size_t& p, int depth) {
    if (p >= c.size()) return false;
    const u16 glyph = c.at(p).id;  // a subtable that does not apply changes nothing
    const std::span<const parse::Indexed_Subtable> subtables = subtables_of(c, lk);
    if (map) {
        const u32 start = map->at(glyph);
        if (start == 0) return false;
        return map->near.empty() ? apply_listed<false>(c, lk, *map, start, p, depth)
                                 : apply_listed<true>(c, lk, *map, start, p, depth);
    }
    unsigned passed = 0;
    for (const parse::Indexed_Subtable& st : subtables) {
        // Each subtable tried costs, and every eighth passed over by its digest: a damaged
        // table may give a lookup thousands.
        if (!st.digest.may_contain(glyph)) {
            if ((++passed & 7) == 0 && --c.work < 0) return false;
            continue;
        }
        if (--c.work < 0) return false;
        c.subtable = u32(&st - c.index->subtables.data());
        if (apply_subtable(c, lk.type, st.offset, p, depth)) return true;
        if (c.work < 0) return false;
    }
    return false;
}

bool apply_lookup(Ctx& c, u16 index, std::size_t& p, int depth) {
    if (depth > max_depth || --c.work < 0) return false;
    const parse::Indexed_Lookup* lk = find_lookup(c, index);
    if (!lk) return false;
    if (!c.gpos && lk->type == 8) return false;  // reverse chaining runs only at the top
    const u16 saved_flag = c.flag, saved_set = c.mark_set;
    const Lookup_Map* const saved_listed = c.listed;
    const u32 saved_first = c.listed_first;
    c.flag = lk->flag, c.mark_set = lk->mark_set;
    const Lookup_Map* map = map_of(c, *lk);
    c.listed = map, c.listed_first = lk->first;
    const bool r = apply_at(c, *lk, map, p, depth);
    c.flag = saved_flag, c.mark_set = saved_set;
    c.listed = saved_listed, c.listed_first = saved_first;
    return r;
}

// The first glyph from p on that the lookup may apply at (the run's size when none is
// left), passing over the others at a unit of work for every eighth, as counted by passed;
// stops where the work runs out. The glyphs and what the lookup asks are read into locals,
// which the work counter written on the way could otherwise make the compiler read again.
// While the rest of the run is shorter than the glyphs the work can pass over, the loop
// only tests glyphs and the work is drawn once after it.
template <class Covered>
std::size_t first_eligible(const Ctx& c, std::size_t p, unsigned& passed, i64& work, Covered&& covered) {
    const Glyph_Info* const glyphs = c.glyphs;
    const std::size_t n = c.count;
    const u32 mask = c.mask;
    const u16 flag = c.flag, mark_set = c.mark_set;
    const auto eligible = [&](const Glyph_Info& g) {
        return (g.mask & mask) && covered(g.id) && !ignored_by_flags(c, g, flag, mark_set);
    };
    const u64 count = passed;
    // How many glyphs passed over make the work run out.
    const u64 room = work < 0 ? 0 : 8 * (count / 8 + u64(work) + 1) - count;
    if (p < n && n - p < room) {
        const std::size_t from = p;
        while (p < n && !eligible(glyphs[p])) ++p;
        const u64 after = count + (p - from);
        work -= i64(after / 8 - count / 8);
        passed = unsigned(after);
        return p;
    }
    unsigned k = passed;
    for (; p < n; ++p) {
        if (eligible(glyphs[p])) break;
        if ((++k & 7) == 0 && --work < 0) break;
    }
    passed = k;
    return p;
}

std::size_t next_eligible(Ctx& c, const parse::Indexed_Lookup& lk, const Lookup_Map* map, std::size_t p,
                          unsigned& passed) {
    i64 work = c.work;
    if (map)
        p = first_eligible(c, p, passed, work, [map](u16 id) { return map->at(id) != 0; });
    else
        p = first_eligible(c, p, passed, work, [&lk](u16 id) { return lk.digest.may_contain(id); });
    c.work = work;
    return p;
}

void run_lookups(Ctx& c, std::span<const Lookup_Run> lookups) {
    for (const Lookup_Run& run : lookups) {
        const parse::Indexed_Lookup* found = find_lookup(c, run.index);
        if (!found) continue;
        const parse::Indexed_Lookup& lk = *found;
        if (!lk.digest.intersects(c.present)) continue;
        c.flag = lk.flag, c.mark_set = lk.mark_set, c.mask = run.mask, c.value = run.value;
        c.auto_zwj = run.auto_zwj, c.auto_zwnj = run.auto_zwnj, c.per_syllable = run.per_syllable;
        const Lookup_Map* map = lk.type == 8 && !c.gpos ? nullptr : map_of(c, lk);
        c.listed = map, c.listed_first = lk.first;
        auto eligible = [&](std::size_t p) {
            const Glyph_Info& g = c.at(p);
            return (map ? map->at(g.id) != 0 : lk.digest.may_contain(g.id)) && (g.mask & c.mask) &&
                   !ignored_by_flags(c, g, c.flag, c.mark_set);
        };
        // Each glyph the lookup may apply at costs, and every eighth it passes over.
        unsigned passed = 0;
        auto visit = [&](std::size_t p) {
            if (eligible(p)) return --c.work >= 0;
            if ((++passed & 7) == 0) --c.work;
            return false;
        };
        if (!c.gpos && lk.type == 8) {
            for (std::size_t p = c.size(); p-- > 0 && c.work >= 0;)
                if (visit(p))
                    for (const parse::Indexed_Subtable& st : subtables_of(c, lk))
                        if (--c.work < 0 || (st.digest.may_contain(c.at(p).id) && reverse_chain(c, st.offset, p)))
                            break;
            continue;
        }
        for (std::size_t p = 0;;) {
            p = next_eligible(c, lk, map, p, passed);
            if (p >= c.size() || c.work < 0 || --c.work < 0) break;
            if (!apply_at(c, lk, map, p, 0)) ++p;
        }
    }
}

}  // namespace

Lookup_Maps::~Lookup_Maps() {
    for (const std::atomic<const Lookup_Map*>& m : slots)
        if (const Lookup_Map* map = m.load(); map != no_map) delete map;
}

Layout_Memo::~Layout_Memo() {
    delete gsub_maps.load();
    delete gpos_maps.load();
}

std::int64_t layout_work_budget(std::size_t glyphs) {
    return std::max<i64>(1 << 18, i64(glyphs) * 32768);
}

namespace {

// The work a pass may do: what the run has left, or a budget of its own.
i64 work_of(const Layout_Font& font, std::size_t glyphs) {
    return font.work ? *font.work : layout_work_budget(glyphs);
}

}  // namespace

Gdef parse_gdef(Bytes t) {
    Gdef g;
    u32 version = 0;
    if (!get32(t, 0, version) || (version >> 16) != 1 || !fits(t, 0, 12)) return g;
    g.data = t;
    g.glyph_classes = at16(t, 4);
    g.mark_classes = at16(t, 10);
    if (version >= 0x00010002 && fits(t, 12, 2)) g.mark_sets = at16(t, 12);
    if (version >= 0x00010003 && fits(t, 14, 4)) g.var_store = at32(t, 14);
    return g;
}

namespace {

// The script record the table lists first of `scripts`, then "DFLT", "dflt" and "latn": its
// tag and the offset of its script table (0: none).
std::pair<Tag, u64> find_script_record(Bytes t, std::uint16_t script_list, std::span<const Tag> scripts) {
    const u16 n = at16(t, script_list);
    auto find_script = [&](Tag tag) -> u64 {
        for (u64 i = 0; i < n; ++i) {
            const u64 r = u64(script_list) + 2 + 6 * i;
            if (!fits(t, r, 6)) return 0;
            if (at32(t, r) == tag) return u64(script_list) + at16(t, r + 4);
        }
        return 0;
    };
    for (Tag tag : scripts)
        if (const u64 s = find_script(tag); s != 0) return {tag, s};
    for (Tag tag : {parse::make_tag("DFLT"), parse::make_tag("dflt"), parse::make_tag("latn")})
        if (const u64 s = find_script(tag); s != 0) return {tag, s};
    return {0, 0};
}

}  // namespace

Tag chosen_script(Bytes table, std::uint16_t script_list, std::span<const Tag> scripts) {
    return find_script_record(table, script_list, scripts).first;
}

Lang_Sys choose_lang_sys(Bytes t, std::uint16_t script_list, std::span<const Tag> scripts, Tag language) {
    const u64 s = find_script_record(t, script_list, scripts).second;
    if (s == 0 || !fits(t, s, 4)) return {};
    const u16 def = at16(t, s), langs = at16(t, s + 2);
    if (language != parse::make_tag("dflt"))
        for (u64 k = 0; k < langs; ++k) {
            const u64 lr = s + 4 + 6 * k;
            if (!fits(t, lr, 6)) break;
            if (at32(t, lr) == language) return {true, u32(s + at16(t, lr + 4))};
        }
    if (def == 0) return {};
    return {true, u32(s + def)};
}

Lang_Sys_Features lang_sys_features(Bytes t, std::uint16_t feature_list, Lang_Sys ls) {
    Lang_Sys_Features out;
    if (!ls.found || !fits(t, ls.offset, 6)) return out;
    out.found = true;
    const u16 n_features = at16(t, feature_list);
    auto tag_of = [&](u16 fi) { return at32(t, u64(feature_list) + 2 + 6 * u64(fi)); };
    const u16 required = at16(t, u64(ls.offset) + 2), count = at16(t, u64(ls.offset) + 4);
    if (required != 0xFFFF && required < n_features) out.required = required;
    out.by_tag.reserve(count);
    for (u64 i = 0; i < count; ++i) {
        const u16 fi = at16(t, u64(ls.offset) + 6 + 2 * i);
        if (fi < n_features) out.by_tag.push_back({tag_of(fi), fi});
    }
    std::stable_sort(out.by_tag.begin(), out.by_tag.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Only the first of a tag is ever asked for.
    out.by_tag.erase(std::unique(out.by_tag.begin(), out.by_tag.end(),
                                 [](const auto& a, const auto& b) { return a.first == b.first; }),
                     out.by_tag.end());
    if (out.by_tag.capacity() > 256 && out.by_tag.capacity() > 2 * out.by_tag.size()) out.by_tag.shrink_to_fit();
    return out;
}

void stage_lookups(Bytes t, std::uint16_t feature_list, const Lang_Sys_Features& listed,
                   std::span<const Feature_Ask> features, std::vector<Lookup_Run>& out,
                   const parse::Lookup_Index* held) {
    out.clear();
    if (!listed.found) return;
    // Where each lookup index stands in out: a lookup two features share is found at once
    // however many the stage holds (an entry counts only when out has that index there).
    static_assert(max_stage_lookups <= 0xFFFF);
    thread_local std::vector<u16> place(65536);
    auto add_feature = [&](u16 fi, const Feature_Ask& f) {
        const u64 fo = u64(feature_list) + at16(t, u64(feature_list) + 2 + 6 * u64(fi) + 4);
        const u16 n = at16(t, fo + 2);
        if (!fits(t, fo + 4, 2 * u64(n))) return;
        for (u64 i = 0; i < n; ++i) {
            const u16 index = at16(t, fo + 4 + 2 * i);
            if (held && !parse::indexed_lookup(*held, index)) continue;
            const u32 at = place[index];
            if (at < out.size() && out[at].index == index) {
                out[at].mask |= f.mask;
                continue;
            }
            if (out.size() >= max_stage_lookups) return;
            place[index] = u16(out.size());
            out.push_back({index, f.mask, f.value, !f.manual_zwj, !f.manual_zwnj, f.per_syllable});
        }
    };
    for (const Feature_Ask& f : features) {
        if (f.value == 0) continue;
        if (listed.required != 0xFFFF && at32(t, u64(feature_list) + 2 + 6 * u64(listed.required)) == f.tag) {
            add_feature(listed.required, f);
            continue;
        }
        const auto it = std::lower_bound(listed.by_tag.begin(), listed.by_tag.end(), f.tag,
                                         [](const auto& e, Tag tag) { return e.first < tag; });
        if (it != listed.by_tag.end() && it->first == f.tag) add_feature(it->second, f);
    }
    std::sort(out.begin(), out.end(), [](const Lookup_Run& a, const Lookup_Run& b) { return a.index < b.index; });
}

void stage_lookups(Bytes t, std::uint16_t feature_list, Lang_Sys ls, std::span<const Feature_Ask> features,
                   std::vector<Lookup_Run>& out, const parse::Lookup_Index* held) {
    stage_lookups(t, feature_list, lang_sys_features(t, feature_list, ls), features, out, held);
}

void set_glyph_classes(const Layout_Font& font, std::span<Glyph_Info> run) {
    const Gdef* d = font.gdef;
    const bool classes = d && d->glyph_classes;
    for (Glyph_Info& g : run) set_glyph_class(d, g, !classes && is_nonspacing_mark(g.cp));
}

void gsub_run(const Layout_Font& font, std::vector<Glyph_Info>& run, std::span<const Lookup_Run> lookups) {
    if (!font.gsub || lookups.empty()) return;
    std::optional<parse::Lookup_Index> own;
    const parse::Lookup_Index* index = font.gsub_lookups;
    if (!index) {
        own =
            parse::index_lookups(font.gsub->data, font.gsub->lookup_list_off, false, std::pmr::get_default_resource());
        index = &*own;
    }
    Ctx c{font, font.gsub->data, index};
    c.buf = &run;
    c.sync();
    c.memo = &fresh_memo();
    if (font.memo) c.kept = font.memo->gsub.data(), c.set_starts = font.memo->set_starts.data();
    if (font.memo && index == font.gsub_lookups)
        c.maps = maps_of(font.memo->gsub_maps, index->lookups.size()), c.map_room = &font.memo->map_room;
    c.work = work_of(font, run.size());
    u8 used = 0;
    if (font.seen && font.seen->known)
        c.present = font.seen->digest;
    else
        for (const Glyph_Info& g : run) c.present.add(g.id);
    if (font.seen && font.seen->next_lig_id != 0) {
        c.next_lig_id = font.seen->next_lig_id;
    } else {
        for (const Glyph_Info& g : run) used = std::max(used, g.lig_id);
        c.next_lig_id = u8(used % 255 + 1);
    }
    run_lookups(c, lookups);
    if (font.seen) font.seen->digest = c.present, font.seen->known = true, font.seen->next_lig_id = c.next_lig_id;
    if (font.work) *font.work = c.work;
}

bool gsub_would_change(const Layout_Font& font, std::span<const std::uint16_t> glyphs,
                       std::span<const Lookup_Run> lookups) {
    thread_local std::vector<Glyph_Info> run;  // kept between probes: no allocation per probe
    thread_local std::vector<Lookup_Run> all;
    run.assign(glyphs.size(), Glyph_Info{});
    for (std::size_t i = 0; i < glyphs.size(); ++i) run[i].id = glyphs[i], run[i].mask = ~0u;
    set_glyph_classes(font, run);
    for (Glyph_Info& g : run) g.cp = 0;
    all.assign(lookups.begin(), lookups.end());
    for (Lookup_Run& l : all) l.mask = ~0u, l.per_syllable = false;
    Layout_Font probe = font;
    probe.seen = nullptr;  // the probe's glyphs are not the run's
    gsub_run(probe, run, all);
    if (run.size() != glyphs.size()) return true;
    for (std::size_t i = 0; i < glyphs.size(); ++i)
        if (run[i].id != glyphs[i]) return true;
    return false;
}

bool gpos_run(const Layout_Font& font, std::span<const Glyph_Info> run, std::span<Glyph_Pos> pos,
              std::span<const Lookup_Run> lookups, bool rtl) {
    if (!font.gpos || lookups.empty() || run.size() != pos.size()) return false;
    std::optional<parse::Lookup_Index> own;
    const parse::Lookup_Index* index = font.gpos_lookups;
    if (!index) {
        own = parse::index_lookups(font.gpos->data, font.gpos->lookup_list_off, true, std::pmr::get_default_resource());
        index = &*own;
    }
    Ctx c{font, font.gpos->data, index};
    c.gpos = true;
    c.memo = &fresh_memo();
    if (font.memo)
        c.kept = font.memo->gpos.data(), c.pairs = font.memo->pairs.data(), c.set_starts = font.memo->set_starts.data();
    if (font.memo && index == font.gpos_lookups)
        c.maps = maps_of(font.memo->gpos_maps, index->lookups.size()), c.map_room = &font.memo->map_room;
    c.glyphs = run.data(), c.count = run.size();
    c.pos = pos;
    c.rtl = rtl;
    if (c.font.gdef && c.font.gdef->var_store != 0)
        c.varied = std::any_of(font.coords.begin(), font.coords.end(), [](float v) { return v != 0; });
    c.work = work_of(font, run.size());
    if (font.seen && font.seen->known)
        c.present = font.seen->digest;
    else
        for (const Glyph_Info& g : run) c.present.add(g.id);
    run_lookups(c, lookups);
    if (font.work) *font.work = c.work;
    return c.attached;
}

void finish_attachments(std::span<Glyph_Pos> pos, bool rtl) {
    auto propagate = [&](auto& self, std::size_t i, int depth) -> void {
        const i32 chain = pos[i].chain;
        if (chain == 0) return;
        pos[i].chain = 0;
        const i64 j64 = i64(i) + chain;
        if (j64 < 0 || j64 >= i64(pos.size()) || depth > max_depth * 4) return;
        const std::size_t j = std::size_t(j64);
        self(self, j, depth + 1);
        if (pos[i].attach == 2) {
            pos[i].y_offset += pos[j].y_offset;
            return;
        }
        pos[i].x_offset += pos[j].x_offset;
        pos[i].y_offset += pos[j].y_offset;
        if (j >= i) return;
        if (!rtl)
            for (std::size_t k = j; k < i; ++k) pos[i].x_offset -= pos[k].x_advance, pos[i].y_offset -= pos[k].y_advance;
        else
            for (std::size_t k = j + 1; k <= i; ++k)
                pos[i].x_offset += pos[k].x_advance, pos[i].y_offset += pos[k].y_advance;
    };
    for (std::size_t i = 0; i < pos.size(); ++i)
        if (pos[i].chain != 0) propagate(propagate, i, 0);
}

void merge_clusters(std::span<Glyph_Info> run, std::size_t start, std::size_t end) {
    end = std::min(end, run.size());
    if (start + 1 >= end) return;
    u32 cluster = run[start].cluster;
    for (std::size_t i = start + 1; i < end; ++i) cluster = std::min(cluster, run[i].cluster);
    if (cluster != run[end - 1].cluster)
        while (end < run.size() && run[end - 1].cluster == run[end].cluster) ++end;
    if (cluster != run[start].cluster)
        while (start > 0 && run[start - 1].cluster == run[start].cluster) --start;
    for (std::size_t i = start; i < end; ++i) run[i].cluster = cluster;
}

}  // namespace ostel::shape
