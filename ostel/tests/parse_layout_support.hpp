// Builders of small GSUB and GPOS tables for the layout tests.
#pragma once

#include <optional>
#include <utility>

#include "ostel/tests/parse_support.hpp"

namespace parse_test {

using Blob = std::vector<std::uint8_t>;

// head followed by each child, with the u16 at each given position of head set to the
// child's offset from head's start.
inline Blob tree(Blob head, const std::vector<std::pair<std::size_t, Blob>>& kids) {
    Blob out = std::move(head);
    for (const auto& [pos, kid] : kids) {
        const std::size_t off = out.size();
        out[pos] = std::uint8_t(off >> 8), out[pos + 1] = std::uint8_t(off);
        out.insert(out.end(), kid.begin(), kid.end());
    }
    return out;
}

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
    std::optional<std::vector<unsigned>> default_features;
    std::vector<Lang> langs = {};
};
struct Feature {
    const char* tag;
    std::vector<unsigned> lookups;
};
struct Lookup {
    unsigned type;
    std::vector<Blob> subtables;
    unsigned flag = 0;
};

inline Blob langsys(const std::vector<unsigned>& features) {
    Buf b;
    b.u16(0).u16(0xFFFF).u16(unsigned(features.size()));
    for (unsigned f : features) b.u16(f);
    return b.b;
}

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
        l.u16(ligs[i].glyph).u16(unsigned(ligs[i].rest.size() + 1));
        for (unsigned c : ligs[i].rest) l.u16(c);
        kids.push_back({2 + 2 * i, l.b});
    }
    return tree(Buf().u16(1).u16(0).u16(1).u16(0).b, {{2, coverage({first})}, {6, tree(set.b, kids)}});
}
struct Seq_Record {
    unsigned index, lookup;
};
inline Blob context3(const std::vector<std::vector<unsigned>>& covs, const std::vector<Seq_Record>& recs) {
    Buf h;
    h.u16(3).u16(unsigned(covs.size())).u16(unsigned(recs.size()));
    std::vector<std::pair<std::size_t, Blob>> kids;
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
        for (const auto& glyphs : *part) kids.push_back({h.b.size(), coverage(glyphs)}), h.u16(0);
    }
    h.u16(unsigned(recs.size()));
    for (auto r : recs) h.u16(r.index).u16(r.lookup);
    return tree(h.b, kids);
}
}  // namespace parse_test
