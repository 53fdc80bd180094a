/*
 * Checks pair kerning and mark attachment against GPOS tables put together in memory, so no font
 * file is needed. The builders in the anonymous namespace make single subtables, simple_layout
 * wraps them in lookups and features, and position parses the result, applies one feature to a run
 * of glyph ids and returns the adjustments to compare. Adjustments from one call can be fed into
 * another, which is how accumulation is checked. For marks the expected offset is the target's
 * anchor minus the mark's own, less any advance between the two.
 */
#include <gtest/gtest.h>

#include "ostel/parse/parse.hpp"
#include "ostel/tests/parse_layout_support.hpp"

using namespace ostel::parse;
using namespace parse_test;

namespace {

constexpr Tag latn = make_tag("latn"), dflt = make_tag("dflt"), kern = make_tag("kern");

Blob anchor(int x, int y) { return Buf().u16(1).i16(x).i16(y).b; }

// The number of fields in v1 and v2 must match the bits set in the value formats given to pair1,
// which writes them unchecked: format 0x4 takes one field, 0x14 takes two.
struct Pair {
    unsigned second;
    std::vector<int> v1, v2;  // raw value record fields
};
// Pair adjustment by glyph (format 1) with a single pair set, so first is the only glyph that can
// start a pair. The header is 12 bytes; the coverage offset sits at byte 2 and the set's offset at
// byte 10.
Blob pair1(unsigned first, unsigned f1, unsigned f2, const std::vector<Pair>& pairs) {
    Buf set;
    set.u16(unsigned(pairs.size()));
    for (const Pair& p : pairs) {
        set.u16(p.second);
        for (int v : p.v1) set.i16(v);
        for (int v : p.v2) set.i16(v);
    }
    return tree(Buf().u16(1).u16(0).u16(f1).u16(f2).u16(1).u16(0).b, {{2, coverage({first})}, {10, set.b}});
}

struct Mark {
    unsigned glyph, cls;
    int x, y;
};
// Each record is a class and an anchor offset, 4 bytes after the 2-byte count, so the offset of
// record 1 is at 2 + 4 + 2 = 8. Records keep the order of marks, as glyphs_of does, because a
// mark's coverage index selects its record.
Blob mark_array(const std::vector<Mark>& marks) {
    Buf h;
    h.u16(unsigned(marks.size()));
    std::vector<std::pair<std::size_t, Blob>> kids;
    for (std::size_t i = 0; i < marks.size(); ++i) {
        h.u16(marks[i].cls).u16(0);
        kids.push_back({2 + 4 * i + 2, anchor(marks[i].x, marks[i].y)});
    }
    return tree(h.b, kids);
}
// Records of anchors, one per class; (0, 0, false) leaves an entry empty.
struct Anchor_Ref {
    int x, y;
    bool present = true;
};
// Only the number of rows is written. A reader takes the row length from the class count in the
// subtable header, so each row needs exactly that many entries, absent ones included.
Blob anchor_records(const std::vector<std::vector<Anchor_Ref>>& records) {
    Buf h;
    h.u16(unsigned(records.size()));
    std::vector<std::pair<std::size_t, Blob>> kids;
    for (const auto& r : records)
        for (const Anchor_Ref& a : r) {
            // The slot's position is taken before its zero is written; an absent anchor keeps that
            // zero as a null offset.
            if (a.present) kids.push_back({h.size(), anchor(a.x, a.y)});
            h.u16(0);
        }
    return tree(h.b, kids);
}
std::vector<unsigned> glyphs_of(const std::vector<Mark>& marks) {
    std::vector<unsigned> g;
    for (const Mark& m : marks) g.push_back(m.glyph);
    return g;
}
// Row i of base_anchors belongs to bases[i], and its entry c is the anchor for marks of class c.
Blob mark_base(const std::vector<Mark>& marks, const std::vector<unsigned>& bases, unsigned classes,
               const std::vector<std::vector<Anchor_Ref>>& base_anchors) {
    return tree(Buf().u16(1).u16(0).u16(0).u16(classes).u16(0).u16(0).b,
                {{2, coverage(glyphs_of(marks))}, {4, coverage(bases)}, {8, mark_array(marks)},
                 {10, anchor_records(base_anchors)}});
}
Blob mark_lig(const std::vector<Mark>& marks, unsigned lig, unsigned classes,
              const std::vector<std::vector<Anchor_Ref>>& components) {
    // For a ligature the rows are its components. They sit one level deeper than a base's anchors:
    // an array with one ligature points to this table, and the offsets inside count from the
    // table's own start.
    const Blob attach = anchor_records(components);
    return tree(Buf().u16(1).u16(0).u16(0).u16(classes).u16(0).u16(0).b,
                {{2, coverage(glyphs_of(marks))},
                 {4, coverage({lig})},
                 {8, mark_array(marks)},
                 {10, tree(Buf().u16(1).u16(0).b, {{2, attach}})}});
}

// An empty adj starts from zeros, one entry per glyph; a filled one is passed on as it is, so
// results can build on earlier ones or have a length that differs from the run's.
std::vector<Glyph_Adjust> position(const Blob& table, const std::vector<std::uint16_t>& run,
                                   std::vector<std::int32_t> nominal = {}, Tag feature = kern,
                                   std::vector<Glyph_Adjust> adj = {}) {
    auto g = new_gpos(Bytes(table));
    EXPECT_TRUE(g);
    if (adj.empty()) adj.resize(run.size());
    gpos_apply_feature(*g, run, adj, latn, dflt, feature, nominal);
    return adj;
}

}  // namespace

TEST(ParseGpos, PairAdjustment) {
    const unsigned A = 1, V = 2, W = 3;
    const Blob t = simple_layout({{"kern", {0}}}, {{2, {pair1(A, 0x4, 0, {{W, {-10}, {}}, {V, {-80}, {}}})}}});
    auto adj = position(t, {A, V});
    EXPECT_EQ(adj[0].x_advance, -80);
    EXPECT_EQ(adj[1].x_advance, 0);
    // Feeding the result back in shows that values are added, not overwritten: -80 - 80 = -160.
    adj = position(t, {A, V}, {}, kern, adj);
    EXPECT_EQ(adj[0].x_advance, -160);
    EXPECT_EQ(position(t, {A})[0].x_advance, 0);
    // Both value records apply; V still begins the next pair.
    const Blob both = simple_layout({{"kern", {0, 1}}}, {{2, {pair1(A, 0x4, 0x1, {{V, {-80}, {30}}})}},
                                                          {2, {pair1(V, 0x4, 0, {{A, {-5}, {}}})}}});
    // V is second in the pair of lookup 0, which moves it by 30, and first in the pair of lookup
    // 1, which changes its advance by -5.
    adj = position(both, {A, V, A});
    EXPECT_EQ(adj[0].x_advance, -80);
    EXPECT_EQ(adj[1].x_offset, 30);
    EXPECT_EQ(adj[1].x_advance, -5);
    // A device offset in the first record is stepped over, so the second pair reads right.
    const Blob dev = simple_layout({{"kern", {0}}}, {{2, {pair1(A, 0x14, 0, {{W, {-1, 0}, {}}, {V, {-70, 0}, {}}})}}});
    EXPECT_EQ(position(dev, {A, V})[0].x_advance, -70);
    // Single adjustment is recognised and skipped.
    const Blob adjust_one = tree(Buf().u16(1).u16(0).u16(4).i16(99).b, {{2, coverage({A})}});
    const Blob single = simple_layout({{"kern", {0}}}, {{1, {adjust_one}}});
    EXPECT_EQ(position(single, {A, V})[0].x_advance, 0);
}

TEST(ParseGpos, PairClasses) {
    // Class 1 of glyph 5 is 1, class 2 of glyph 6 is 2; the record (1, 2) holds -40.
    Buf cd1, cd2;
    cd1.u16(1).u16(5).u16(1).u16(1);
    cd2.u16(1).u16(6).u16(1).u16(2);
    Buf h;
    // Two first classes by three second classes, one advance per cell, starting at byte 16. Cell
    // (1, 2) is number 1 * 3 + 2 = 5, at byte 26.
    h.u16(2).u16(0).u16(4).u16(0).u16(0).u16(0).u16(2).u16(3);
    for (int c1 = 0; c1 < 2; ++c1)
        for (int c2 = 0; c2 < 3; ++c2) h.i16(c1 == 1 && c2 == 2 ? -40 : 0);
    const Blob sub = tree(h.b, {{2, coverage({5})}, {8, cd1.b}, {10, cd2.b}});
    const Blob t = simple_layout({{"kern", {0}}}, {{2, {sub}}, {9, {}}});
    EXPECT_EQ(position(t, {5, 6})[0].x_advance, -40);
    // Glyph 7 is in no class definition, so it falls in class 0 and reads the zero in cell (1, 0).
    EXPECT_EQ(position(t, {5, 7})[0].x_advance, 0);
    const Blob ext = simple_layout({{"kern", {0}}}, {{9, {extension(2, sub)}}});
    EXPECT_EQ(position(ext, {5, 6})[0].x_advance, -40);
}

TEST(ParseGpos, MarkToBaseSkipsMarks) {
    const unsigned base = 10, m1 = 20, m2 = 21, m3 = 22, other = 30;
    const std::vector<Mark> marks = {{m1, 0, 50, 600}, {m2, 0, 40, 500}, {m3, 1, 10, -20}};
    const Blob sub = mark_base(marks, {base}, 2, {{{300, 700}, {250, -10}}});
    const Blob t = simple_layout({{"mark", {0}}}, {{4, {sub}}});
    // Without advances the pen distance is the adjustments' alone (zero here).
    auto adj = position(t, {base, m2, m1, m3}, {}, make_tag("mark"));
    // m3 is of class 1, so it uses the base's second anchor; m1 and m2 in between are passed over
    // to reach the base.
    EXPECT_EQ(adj[3].x_offset, 250 - 10);
    EXPECT_EQ(adj[3].y_offset, -10 + 20);
    // With the nominal advances the mark lands on the base's anchor.
    adj = position(t, {base, m3}, {600, 0}, make_tag("mark"));
    EXPECT_EQ(adj[1].x_offset, 250 - 10 - 600);
    // A glyph in neither coverage ends this subtable's search; a later subtable may attach.
    const Blob later = simple_layout({{"mark", {0}}}, {{4, {sub, mark_base(marks, {other}, 2, {{{1, 2}, {3, 4}}})}}});
    adj = position(later, {other, m3}, {}, make_tag("mark"));
    EXPECT_EQ(adj[1].x_offset, 3 - 10);
    EXPECT_EQ(position(t, {other, m3}, {}, make_tag("mark"))[1].x_offset, 0);
    // Anchors too far apart are clamped to 16 bits.
    const Blob far = simple_layout({{"mark", {0}}}, {{4, {mark_base({{m1, 0, -20000, 0}}, {base}, 1, {{{20000, 0}}})}}});
    // The plain difference is 20000 + 20000 = 40000, more than a signed 16-bit value holds.
    EXPECT_EQ(position(far, {base, m1}, {}, make_tag("mark"))[1].x_offset, 32767);
}

TEST(ParseGpos, MarkToLigatureAndMark) {
    const unsigned lig = 40, m = 20, m2 = 21;
    const Blob t = simple_layout(
        {{"mark", {0}}}, {{5, {mark_lig({{m, 0, 0, 0}}, lig, 1, {{{100, 10}}, {{200, 20}}, {{300, 30}}})}}});
    auto adj = position(t, {lig, m}, {}, make_tag("mark"));
    // The run doesn't say which component the mark belongs to, and the last one's anchor is used.
    EXPECT_EQ(adj[1].x_offset, 300);
    EXPECT_EQ(adj[1].y_offset, 30);
    // Mark on mark: m2 attaches to m right before it, including m's own offset and advance.
    const Blob mk = simple_layout(
        {{"mkmk", {0}}},
        {{6, {tree(Buf().u16(1).u16(0).u16(0).u16(1).u16(0).u16(0).b,
                   {{2, coverage({m2})}, {4, coverage({m})}, {8, mark_array({{m2, 0, 5, 0}})},
                    {10, anchor_records({{{15, 100}}})}})}}});
    std::vector<Glyph_Adjust> start(2);
    start[0].x_offset = 7, start[0].y_offset = 3;
    adj = position(mk, {m, m2}, {0, 0}, make_tag("mkmk"), start);
    EXPECT_EQ(adj[1].x_offset, 15 - 5 + 7);
    EXPECT_EQ(adj[1].y_offset, 100 + 3);
    // Lengths that differ leave the adjustments alone.
    auto g = new_gpos(Bytes(mk));
    std::vector<Glyph_Adjust> one(1);
    const std::uint16_t run[] = {m, m2};
    gpos_apply_feature(*g, run, one, latn, dflt, make_tag("mkmk"));
    EXPECT_EQ(one[0].x_offset, 0);
}
