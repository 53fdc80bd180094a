// OpenType layout over a run of glyphs: the lookups of the features a shaper asks for,
// applied with lookup flags, mark filtering sets and glyph classes from GDEF, every GSUB
// and GPOS lookup type, and the attachment chains that place marks and cursive joins.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "ostel/parse/parse.hpp"

namespace ostel::shape {

// One glyph of the run being shaped. Substitutions carry these fields along: a ligature
// keeps its first component's, each glyph of a multiple substitution its source's.
struct Glyph_Info {
    std::uint16_t id = 0;
    std::uint32_t cluster = 0;
    std::int32_t cp = 0;      // the code point the glyph came from (the first, for a ligature)
    std::uint32_t mask = 1;   // features that may apply here (bit 0: every global feature)
    std::uint8_t gclass = 0;  // glyph class: 1 base, 2 ligature, 3 mark, 4 component
    std::uint8_t mark_class = 0;
    std::uint8_t lig_id = 0, lig_comp = 0, lig_count = 0;
    std::uint8_t syllable = 0;   // serial of the syllable (0: none)
    std::uint8_t cat = 0, pos = 0;  // the script stage's own categories
    bool continuation = false;   // a mark or joiner that belongs to the grapheme before it
    bool ignorable = false;      // default ignorable: drawn as nothing
    bool zwj = false, zwnj = false;
    bool ligated = false, multiplied = false, substituted = false;
};

struct Glyph_Pos {
    std::int32_t x_advance = 0, y_advance = 0, x_offset = 0, y_offset = 0;
    std::int32_t chain = 0;      // index distance to the glyph this one is attached to
    std::uint8_t attach = 0;     // 1 mark, 2 cursive
};

// The GDEF table: glyph classes, mark attachment classes, mark glyph sets, variation store.
struct Gdef {
    parse::Bytes data;
    std::uint32_t glyph_classes = 0, mark_classes = 0, mark_sets = 0, var_store = 0;
    // Both classes of each glyph read ahead (parse::gdef_class_table); glyphs past it are read from data.
    std::span<const std::uint16_t> classes;
};
Gdef parse_gdef(parse::Bytes table);

// A lookup compiled for one font: for each glyph, the lookup's subtables whose coverage
// holds it, in order, with the glyph's coverage index in each, so a run tests a glyph with
// one load instead of a digest per subtable and tries only those subtables, without a
// coverage search. Kept in pages of 256 glyphs; page 0 holds none. A lookup whose
// coverages cannot be read exactly (damaged, unsorted, too large) has no map and is
// applied subtable by subtable. A glyph in one subtable alone, as most are, has it in its
// entry rather than a chain: the run reads one word less far away.
struct Lookup_Map {
    static constexpr std::uint32_t single = 0x80000000u;  // an entry that is its only chain element
    std::array<std::uint16_t, 256> pages{};  // by glyph >> 8
    // Where the glyph's subtables start in chains, + 1 (below single); single | its one
    // chain element; 0: none.
    std::vector<std::uint32_t> entries;
    std::vector<std::uint32_t> chains;       // (subtable + 1) << 16 | coverage index, each chain ended by 0
    // The glyphs a chained context subtable of coverages first looks at beside the one it
    // starts at: the first of its backtrack, or without backtrack its second input glyph
    // (Next) or with one input glyph the first of its lookahead (After). A glyph there
    // that is none of them (and is neither skipped nor a default ignorable) fails the
    // subtable, which is then not read.
    struct Near_Glyphs {
        enum Side : std::uint8_t { None, Before, After, Next } side = None;
        std::uint16_t first = 0xFFFF, last = 0;  // the lowest and highest glyph
        // Where near_bits holds a bit for each glyph from first to last; none past
        // max_near_span, when only the range tells.
        std::uint32_t bits = no_bits;
    };
    static constexpr std::uint32_t no_bits = 0xFFFFFFFFu;
    static constexpr unsigned max_near_span = 1u << 14;
    std::vector<Near_Glyphs> near;  // by subtable of the lookup; empty when none has them
    std::vector<std::uint64_t> near_bits;
    bool near_may_hold(const Near_Glyphs& n, std::uint16_t glyph) const {
        const unsigned k = unsigned(glyph) - n.first;
        return glyph >= n.first && glyph <= n.last &&
               (n.bits == no_bits || (near_bits[n.bits + (k >> 6)] >> (k & 63u) & 1u));
    }
    // The class definitions of a context lookup's subtables of classes, each read once
    // into a flat array of the classes of the glyphs from its first to its last (every
    // other glyph is of class 0): by subtable, those of its backtrack, input and lookahead
    // (a context's one definition three times); values no_bits where the subtable is of
    // another format or its definition is damaged, cut short or beyond the maps' room.
    struct Flat_Classes {
        std::uint16_t first = 0;
        std::uint32_t count = 0;
        std::uint32_t values = no_bits;  // where class_values holds them
    };
    std::vector<Flat_Classes> classes;  // three by subtable; empty when none has them
    std::vector<std::uint16_t> class_values;
    std::uint32_t at(std::uint16_t glyph) const {
        return entries[std::size_t(pages[glyph >> 8]) << 8 | (glyph & 255u)];
    }
};

// The maps of one table's lookups (by place in its Lookup_Index), each made by the first
// run that applies it and then read only; a slot holding no_map marks a lookup that has none.
struct Lookup_Maps {
    explicit Lookup_Maps(std::size_t lookups) : slots(lookups) {}
    std::vector<std::atomic<const Lookup_Map*>> slots;
    ~Lookup_Maps();
};

// The coverage indices and classes a font's lookups have found, kept for its later runs:
// one table of packed entries for GSUB and one for GPOS, read and written by any thread
// (an entry is one atomic word, so a race loses an entry but never mixes two).
struct Layout_Memo {
    Layout_Memo() = default;
    Layout_Memo(const Layout_Memo&) = delete;
    Layout_Memo& operator=(const Layout_Memo&) = delete;
    ~Layout_Memo();
    static constexpr std::size_t size = 4096;
    std::array<std::atomic<std::uint64_t>, size> gsub{}, gpos{};
    // Kerning pairs found before: by pair subtable and the two glyphs, the advance the pair
    // adds to its first glyph (the only value most kerning has), or that it has none.
    std::array<std::atomic<std::uint64_t>, size> pairs{};
    // Ligature and rule sets read before: by subtable, the first glyph (or the set) and
    // the glyph after it (or its class), the first ligature or rule of the set that can
    // start with those two (or the set's size).
    std::array<std::atomic<std::uint64_t>, size> set_starts{};
    std::atomic<Lookup_Maps*> gsub_maps{nullptr}, gpos_maps{nullptr};
    // What the maps may still take of memory, in bytes: a damaged font's thousands of
    // lookups make no more.
    std::atomic<std::int64_t> map_room{std::int64_t(2) << 20};
};

// The digest of the glyph ids a run has held, once a pass has read them, and the serial
// its next ligature takes (0: not yet read from the run).
struct Run_Glyphs {
    parse::Glyph_Digest digest;
    bool known = false;
    std::uint8_t next_lig_id = 0;
};

struct Layout_Font {
    const parse::Cmap* cmap = nullptr;
    const parse::Gsub* gsub = nullptr;
    const parse::Gpos* gpos = nullptr;
    const Gdef* gdef = nullptr;
    std::span<const float> coords;                      // normalised variation coordinates (all 0: the default)
    const parse::Lookup_Index* gsub_lookups = nullptr;  // null: indexed on each run
    const parse::Lookup_Index* gpos_lookups = nullptr;
    Layout_Memo* memo = nullptr;  // null: what a run finds is kept for that run alone
    // The work the passes over one run may still do, drawn down by each (every glyph
    // visited, subtable looked at, rule tried and lookup dispatched costs one); past it a
    // pass stops where it stands. Null: each pass has layout_work_budget of its own.
    std::int64_t* work = nullptr;
    // Every glyph id the run has held, kept across its passes (each adds what it
    // substitutes); null: each pass reads the run for its own.
    Run_Glyphs* seen = nullptr;
};
// The work budget of a run of this many glyphs.
std::int64_t layout_work_budget(std::size_t glyphs);

// One lookup to run, with the mask a glyph must have for it and how it treats joiners.
struct Lookup_Run {
    std::uint16_t index = 0;
    std::uint32_t mask = 1;
    std::uint32_t value = 1;        // the feature's value (alternate substitution picks value - 1)
    bool auto_zwj = true, auto_zwnj = true, per_syllable = false;
};

// A feature a shaper asks for: its tag, mask, value and joiner behaviour.
struct Feature_Ask {
    parse::Tag tag = 0;
    std::uint32_t mask = 1;
    std::uint32_t value = 1;
    bool manual_zwj = false, manual_zwnj = false, per_syllable = false;
};

// The script and language system chosen for a table: the first of `scripts` that the
// table lists (then "DFLT", "dflt", "latn"), and the language or its default.
struct Lang_Sys {
    bool found = false;
    std::uint32_t offset = 0;  // of the LangSys table
};
Lang_Sys choose_lang_sys(parse::Bytes table, std::uint16_t script_list, std::span<const parse::Tag> scripts,
                         parse::Tag language);
// The tag of the script that choice lands on; 0 when the table lists none of them.
parse::Tag chosen_script(parse::Bytes table, std::uint16_t script_list, std::span<const parse::Tag> scripts);

// The features a language system lists, by tag (of a tag listed twice, the first), and its
// required feature: read once for a run, then searched by each of its stages.
struct Lang_Sys_Features {
    std::vector<std::pair<parse::Tag, std::uint16_t>> by_tag;  // feature indices
    std::uint16_t required = 0xFFFF;
    bool found = false;
};
Lang_Sys_Features lang_sys_features(parse::Bytes table, std::uint16_t feature_list, Lang_Sys lang_sys);

// The lookups of the asked features in one stage, sorted by lookup index (a lookup two
// features share runs once, with both masks); with an index, the lookups it does not hold
// (they never apply) are left out. A stage holds at most max_stage_lookups lookups, far
// more than fonts ask for: the rest of a damaged table's are refused.
inline constexpr std::size_t max_stage_lookups = 4096;
void stage_lookups(parse::Bytes table, std::uint16_t feature_list, const Lang_Sys_Features& listed,
                   std::span<const Feature_Ask> features, std::vector<Lookup_Run>& out,
                   const parse::Lookup_Index* held = nullptr);
void stage_lookups(parse::Bytes table, std::uint16_t feature_list, Lang_Sys lang_sys,
                   std::span<const Feature_Ask> features, std::vector<Lookup_Run>& out,
                   const parse::Lookup_Index* held = nullptr);

// Sets each glyph's class and mark attachment class from GDEF; without glyph classes,
// non-spacing marks (by the code point) are marks and everything else a base.
void set_glyph_classes(const Layout_Font& font, std::span<Glyph_Info> run);

// The glyph's GDEF glyph class (low byte) and mark attachment class (high byte), from the
// classes read ahead or else (gdef_classes_read) from the table's bytes.
std::uint16_t gdef_classes_read(const Gdef& d, std::uint16_t glyph);
inline std::uint16_t gdef_classes(const Gdef& d, std::uint16_t glyph) {
    return glyph < d.classes.size() ? d.classes[glyph] : gdef_classes_read(d, glyph);
}

// One glyph's classes as set_glyph_classes sets them; nonspacing (whether its code point
// is a non-spacing mark) is read only when GDEF has no glyph classes.
inline void set_glyph_class(const Gdef* d, Glyph_Info& g, bool nonspacing) {
    const bool classes = d && d->glyph_classes, marks = d && d->mark_classes;
    const std::uint16_t both = classes || marks ? gdef_classes(*d, g.id) : 0;
    g.gclass = classes ? std::uint8_t(both) : nonspacing ? 3 : 1;
    if (marks) g.mark_class = std::uint8_t(both >> 8);
}

// Applies GSUB lookups in order over the run (the run may grow and shrink).
void gsub_run(const Layout_Font& font, std::vector<Glyph_Info>& run, std::span<const Lookup_Run> lookups);
// Whether the lookups would change the glyphs (a two- or three-glyph probe of a shaper).
bool gsub_would_change(const Layout_Font& font, std::span<const std::uint16_t> glyphs,
                       std::span<const Lookup_Run> lookups);
// Applies GPOS lookups in order, adding to the positions (one per glyph); whether any
// glyph was attached to another (without, finish_attachments has nothing to do).
bool gpos_run(const Layout_Font& font, std::span<const Glyph_Info> run, std::span<Glyph_Pos> pos,
              std::span<const Lookup_Run> lookups, bool rtl);
// Moves attached glyphs with what they hang from; right-to-left runs count the advances
// the way they are drawn, reversed.
void finish_attachments(std::span<Glyph_Pos> pos, bool rtl);

// Joins the clusters of glyphs [start, end) into their smallest value, with the glyphs
// around them that shared one of those clusters.
void merge_clusters(std::span<Glyph_Info> run, std::size_t start, std::size_t end);

}  // namespace ostel::shape
