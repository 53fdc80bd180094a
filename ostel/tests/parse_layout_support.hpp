// Builders of small GSUB and GPOS tables for the layout tests.
#pragma once

#include <array>
#include <optional>
#include <utility>

#include "ostel/tests/parse_support.hpp"

namespace parse_test {

using Blob = std::vector<std::uint8_t>;

// head followed by each child, with the u16 at each given position of head set to the
// child's offset from head's start.
inline Blob tree(Blob head, const std::vector<std::pair<std::size_t, Blob>>& kids) {
    // Offsets count from the start of head, so a child that is itself a tree stays valid wherever
    // it lands. In pair1 the 12-byte head is followed by a 6-byte coverage and then the pair set,
    // giving offsets 12 and 18. An offset has 16 bits: the bytes before the last child must not
    // exceed 65535, or the high bits are lost.
    Blob out = std::move(head);
    for (const auto& [pos, kid] : kids) {
        const std::size_t off = out.size();
        out[pos] = std::uint8_t(off >> 8), out[pos + 1] = std::uint8_t(off);
        out.insert(out.end(), kid.begin(), kid.end());
    }
    return out;
}

// Format 1, a plain list: a glyph's place in it is its coverage index, which selects the matching
// record in the subtables. The format wants ascending glyph ids, and nothing here sorts them.
inline Blob coverage(const std::vector<unsigned>& glyphs) {
    Buf b;
    b.u16(1).u16(unsigned(glyphs.size()));
    for (unsigned g : glyphs) b.u16(g);
    return b.b;
}

struct Lang {
    const char* tag;
    std::vector<unsigned> features;
};
struct Script {
    const char* tag;
    // Without a value the script's default offset stays 0; an empty vector instead writes a
    // language system that has no features.
    std::optional<std::vector<unsigned>> default_features;
    std::vector<Lang> langs = {};
};
struct Feature {
    const char* tag;
    // Indices into the lookups given to layout_table, just as the features of Script and Lang are
    // indices into its features.
    std::vector<unsigned> lookups;
};
struct Lookup {
    unsigned type;
    std::vector<Blob> subtables;
    unsigned flag = 0;
};

// 0xFFFF says that no feature is required.
inline Blob langsys(const std::vector<unsigned>& features) {
    Buf b;
    b.u16(0).u16(0xFFFF).u16(unsigned(features.size()));
    for (unsigned f : features) b.u16(f);
    return b.b;
}

// Built from the leaves up, since tree needs finished children to place them. Lists keep the order
// given, which is what makes the indices in Script, Lang and Feature hold. Script, language and
// feature records are 6 bytes, a 4-byte tag and then the offset, hence the + 4 in their positions;
// lookup and subtable offsets are bare 2-byte entries.
inline Blob layout_table(const std::vector<Script>& scripts, const std::vector<Feature>& features,
                         const std::vector<Lookup>& lookups) {
    Buf sl;
    sl.u16(unsigned(scripts.size()));
    std::vector<std::pair<std::size_t, Blob>> script_kids;
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        const Script& s = scripts[i];
        sl.tag(s.tag).u16(0);
        Buf h;
        h.u16(0).u16(unsigned(s.langs.size()));
        std::vector<std::pair<std::size_t, Blob>> kids;
        if (s.default_features) kids.push_back({0, langsys(*s.default_features)});
        for (std::size_t k = 0; k < s.langs.size(); ++k) {
            h.tag(s.langs[k].tag).u16(0);
            kids.push_back({4 + 6 * k + 4, langsys(s.langs[k].features)});
        }
        script_kids.push_back({2 + 6 * i + 4, tree(h.b, kids)});
    }
    Buf fl;
    fl.u16(unsigned(features.size()));
    std::vector<std::pair<std::size_t, Blob>> feature_kids;
    for (std::size_t i = 0; i < features.size(); ++i) {
        fl.tag(features[i].tag).u16(0);
        Buf f;
        f.u16(0).u16(unsigned(features[i].lookups.size()));
        for (unsigned l : features[i].lookups) f.u16(l);
        feature_kids.push_back({2 + 6 * i + 4, f.b});
    }
    Buf ll;
    ll.u16(unsigned(lookups.size()));
    std::vector<std::pair<std::size_t, Blob>> lookup_kids;
    for (std::size_t i = 0; i < lookups.size(); ++i) {
        ll.u16(0);
        Buf l;
        l.u16(lookups[i].type).u16(lookups[i].flag).u16(unsigned(lookups[i].subtables.size()));
        std::vector<std::pair<std::size_t, Blob>> subs;
        for (std::size_t k = 0; k < lookups[i].subtables.size(); ++k) {
            l.u16(0);
            subs.push_back({6 + 2 * k, lookups[i].subtables[k]});
        }
        // Flag 0x10 means a mark filtering set index follows the subtable offsets. It has to be in
        // place before tree appends the subtables, or they would start where a reader expects it.
        if (lookups[i].flag & 0x10) l.u16(0);
        lookup_kids.push_back({2 + 2 * i, tree(l.b, subs)});
    }
    Buf head;
    head.u32(0x00010000).u16(0).u16(0).u16(0);
    return tree(head.b, {{4, tree(sl.b, script_kids)}, {6, tree(fl.b, feature_kids)}, {8, tree(ll.b, lookup_kids)}});
}

// One script "latn" with a default language system holding every feature, in order.
inline Blob simple_layout(const std::vector<Feature>& features, const std::vector<Lookup>& lookups) {
    std::vector<unsigned> all;
    for (unsigned i = 0; i < features.size(); ++i) all.push_back(i);
    return layout_table({{"latn", all}}, features, lookups);
}

// Extension subtable (format 1) wrapping a subtable of the given type.
inline Blob extension(unsigned type, const Blob& sub) {
    // The offset is 32 bits wide and is 8, the size of this header. The enclosing Lookup must
    // carry the extension type itself (9 in GPOS, 7 in GSUB); type here is that of the wrapped
    // subtable.
    Buf b;
    b.u16(1).u16(type).u32(8).append(sub);
    return b.b;
}

struct Lig {
    unsigned glyph;
    std::vector<unsigned> rest;  // components after the first
};
inline Blob ligature_subtable(unsigned first, const std::vector<Lig>& ligs) {
    Buf set;
    set.u16(unsigned(ligs.size()));
    std::vector<std::pair<std::size_t, Blob>> kids;
    for (std::size_t i = 0; i < ligs.size(); ++i) {
        set.u16(0);
        Buf l;
        // The component count includes the first glyph, which is known from the coverage and not
        // written: a rest of two glyphs gives a count of 3.
        l.u16(ligs[i].glyph).u16(unsigned(ligs[i].rest.size() + 1));
        for (unsigned c : ligs[i].rest) l.u16(c);
        kids.push_back({2 + 2 * i, l.b});
    }
    return tree(Buf().u16(1).u16(0).u16(1).u16(0).b, {{2, coverage({first})}, {6, tree(set.b, kids)}});
}
// index is a position in the matched input sequence, lookup the lookup to apply there.
struct Seq_Record {
    unsigned index, lookup;
};
inline Blob context3(const std::vector<std::vector<unsigned>>& covs, const std::vector<Seq_Record>& recs) {
    Buf h;
    h.u16(3).u16(unsigned(covs.size())).u16(unsigned(recs.size()));
    std::vector<std::pair<std::size_t, Blob>> kids;
    // All coverage offsets come before the first sequence record, so the records wait for the next
    // loop.
    for (std::size_t i = 0; i < covs.size(); ++i) kids.push_back({6 + 2 * i, coverage(covs[i])}), h.u16(0);
    for (auto r : recs) h.u16(r.index).u16(r.lookup);
    return tree(h.b, kids);
}
// A chained context subtable of coverages (format 3): backtrack (nearest first), input, lookahead.
inline Blob chain_context3(const std::vector<std::vector<unsigned>>& back,
                           const std::vector<std::vector<unsigned>>& input,
                           const std::vector<std::vector<unsigned>>& ahead, const std::vector<Seq_Record>& recs) {
    Buf h;
    h.u16(3);
    std::vector<std::pair<std::size_t, Blob>> kids;
    for (const auto* part : {&back, &input, &ahead}) {
        h.u16(unsigned(part->size()));
        // Each part has its own count in front, so slot positions depend on the earlier parts and
        // are read from the buffer before the zero is written. With one backtrack and two input
        // coverages the slots are at 4, 8 and 10.
        for (const auto& glyphs : *part) kids.push_back({h.b.size(), coverage(glyphs)}), h.u16(0);
    }
    h.u16(unsigned(recs.size()));
    for (auto r : recs) h.u16(r.index).u16(r.lookup);
    return tree(h.b, kids);
}
// Class definitions: format 1 from a first glyph, format 2 by ranges (start, end, class).
inline Blob class_def1(unsigned first, const std::vector<unsigned>& classes) {
    // Glyph first + i gets classes[i]; glyphs outside the span are class 0.
    Buf b;
    b.u16(1).u16(first).u16(unsigned(classes.size()));
    for (unsigned c : classes) b.u16(c);
    return b.b;
}
inline Blob class_def2(const std::vector<std::array<unsigned, 3>>& ranges) {
    Buf b;
    b.u16(2).u16(unsigned(ranges.size()));
    for (const auto& r : ranges) b.u16(r[0]).u16(r[1]).u16(r[2]);
    return b.b;
}
// A rule of classes: backtrack (nearest first), the input after its first glyph, lookahead.
struct Class_Rule {
    std::vector<unsigned> back, input, ahead;
    std::vector<Seq_Record> recs;
};
// A set of rules by first input class (sets[k] for class k; an empty one is left out).
inline Blob class_rule_sets(Buf head, std::size_t sets_at, const std::vector<std::vector<Class_Rule>>& sets,
                            bool chained, std::vector<std::pair<std::size_t, Blob>> kids) {
    // sets_at must equal the size of head on entry, because the set count goes there and the set
    // offsets right after it. For context2 that is 6, so the offset for class 0 is at 8 and for
    // class 1 at 10.
    head.u16(unsigned(sets.size()));
    for (std::size_t k = 0; k < sets.size(); ++k) {
        head.u16(0);
        // The zero slot stays as a null offset, so later sets keep their class as index.
        if (sets[k].empty()) continue;
        Buf set;
        set.u16(unsigned(sets[k].size()));
        std::vector<std::pair<std::size_t, Blob>> rules;
        for (std::size_t i = 0; i < sets[k].size(); ++i) {
            set.u16(0);
            const Class_Rule& r = sets[k][i];
            Buf rule;
            if (chained) {
                rule.u16(unsigned(r.back.size()));
                for (unsigned c : r.back) rule.u16(c);
                rule.u16(unsigned(r.input.size() + 1));
                for (unsigned c : r.input) rule.u16(c);
                rule.u16(unsigned(r.ahead.size()));
                for (unsigned c : r.ahead) rule.u16(c);
                rule.u16(unsigned(r.recs.size()));
            } else {
                // A plain rule has both counts in front, unlike a chained one, where each count
                // directly precedes its list. The + 1 is for the first input glyph, which is
                // matched by the coverage and the choice of set.
                rule.u16(unsigned(r.input.size() + 1)).u16(unsigned(r.recs.size()));
                for (unsigned c : r.input) rule.u16(c);
            }
            for (auto rec : r.recs) rule.u16(rec.index).u16(rec.lookup);
            rules.push_back({2 + 2 * i, rule.b});
        }
        kids.push_back({sets_at + 2 + 2 * k, tree(set.b, rules)});
    }
    return tree(head.b, kids);
}
// A context subtable of classes (format 2) over the glyphs of cov.
inline Blob context2(const std::vector<unsigned>& cov, const Blob& classes,
                     const std::vector<std::vector<Class_Rule>>& sets) {
    return class_rule_sets(Buf().u16(2).u16(0).u16(0), 6, sets, false, {{2, coverage(cov)}, {4, classes}});
}
// A chained context subtable of classes (format 2); with one definition for all three
// parts when back is given alone (input and ahead empty), read at one offset.
inline Blob chain_context2(const std::vector<unsigned>& cov, const Blob& back, const Blob& input, const Blob& ahead,
                           const std::vector<std::vector<Class_Rule>>& sets) {
    std::vector<std::pair<std::size_t, Blob>> kids{{2, coverage(cov)}, {4, back}};
    if (!input.empty()) kids.push_back({6, input}), kids.push_back({8, ahead});
    Blob out = class_rule_sets(Buf().u16(2).u16(0).u16(0).u16(0).u16(0), 10, sets, true, kids);
    // The shared definition's offset is known only once the table is built, so its two bytes are
    // copied afterwards into the input (6, 7) and lookahead (8, 9) slots. With two sets and one
    // covered glyph the coverage is at 16 and the definition at 22, so all three slots read 22.
    if (input.empty()) out[6] = out[8] = out[4], out[7] = out[9] = out[5];
    return out;
}
}  // namespace parse_test
