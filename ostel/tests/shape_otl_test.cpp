// The layout engine on small hand-made GSUB tables: lookup flags that skip marks inside
// a ligature, multiple substitution inside a context, reverse chaining, lookups of
// several subtables, chained contexts of coverages and contexts of classes run through
// the font's compiled lookups and without them.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <memory_resource>

#include "ostel/shape/otl.hpp"
#include "ostel/tests/parse_layout_support.hpp"

namespace shape_otl_test {

using namespace ostel::shape;
using namespace parse_test;
using ostel::parse::make_tag;

namespace {

struct Fixture {
    Blob table;
    ostel::parse::Gsub gsub;
    Layout_Font font;
    ostel::parse::Lookup_Index index;
    std::unique_ptr<Layout_Memo> memo = std::make_unique<Layout_Memo>();
    explicit Fixture(Blob t) : table(std::move(t)) {
        gsub = *ostel::parse::new_gsub(ostel::parse::Bytes(table));
        font.gsub = &gsub;
        index = ostel::parse::index_lookups(gsub.data, gsub.lookup_list_off, false, std::pmr::get_default_resource());
    }
    // Runs every lookup of "liga" over glyphs (marks given by id) and returns the run.
    // Glyphs listed in joiners are zero width joiners (default ignorables).
    std::vector<Glyph_Info> run(const std::vector<unsigned>& glyphs, const std::vector<unsigned>& marks = {},
                                const std::vector<unsigned>& joiners = {}) {
        return run_with(font, glyphs, marks, joiners);
    }
    // The same through the lookup index and a memo, where lookups are compiled into maps.
    std::vector<Glyph_Info> run_compiled(const std::vector<unsigned>& glyphs, const std::vector<unsigned>& marks = {},
                                         const std::vector<unsigned>& joiners = {}) {
        Layout_Font compiled = font;
        compiled.gsub_lookups = &index;
        compiled.memo = memo.get();
        return run_with(compiled, glyphs, marks, joiners);
    }
    std::vector<Glyph_Info> run_with(const Layout_Font& with, const std::vector<unsigned>& glyphs,
                                     const std::vector<unsigned>& marks, const std::vector<unsigned>& joiners) {
        std::vector<Glyph_Info> r;
        for (std::size_t i = 0; i < glyphs.size(); ++i) {
            Glyph_Info g;
            g.id = std::uint16_t(glyphs[i]);
            g.cluster = std::uint32_t(i);
            g.gclass = std::find(marks.begin(), marks.end(), glyphs[i]) != marks.end() ? 3 : 1;
            g.ignorable = g.zwj = std::find(joiners.begin(), joiners.end(), glyphs[i]) != joiners.end();
            r.push_back(g);
        }
        const ostel::parse::Tag scripts[] = {make_tag("latn")};
        std::vector<Lookup_Run> lookups;
        const Feature_Ask liga{make_tag("liga")};
        stage_lookups(gsub.data, gsub.feature_list_off,
                      choose_lang_sys(gsub.data, gsub.script_list_off, scripts, make_tag("dflt")), {&liga, 1}, lookups);
        gsub_run(with, r, lookups);
        return r;
    }
};

std::vector<unsigned> ids(const std::vector<Glyph_Info>& r) {
    std::vector<unsigned> out;
    for (const Glyph_Info& g : r) out.push_back(g.id);
    return out;
}
std::vector<unsigned> clusters(const std::vector<Glyph_Info>& r) {
    std::vector<unsigned> out;
    for (const Glyph_Info& g : r) out.push_back(g.cluster);
    return out;
}

}  // namespace

TEST(ShapeLayout, IgnoreMarksLetsALigatureFormAcrossAMark) {
    const unsigned f = 10, i = 11, fi = 20, mark = 30;
    Fixture skip(simple_layout({{"liga", {0}}}, {{4, {ligature_subtable(f, {{fi, {i}}})}, 0x0008}}));
    // The mark between the components stays, after the ligature, in its cluster.
    auto r = skip.run({f, mark, i, i}, {mark});
    EXPECT_EQ(ids(r), (std::vector<unsigned>{fi, mark, i}));
    EXPECT_EQ(clusters(r), (std::vector<unsigned>{0, 0, 3}));
    EXPECT_EQ(r[1].lig_comp, 1);  // it belongs to the first component
    EXPECT_EQ(r[1].lig_id, r[0].lig_id);
    // Without the flag the mark breaks the ligature.
    Fixture strict(simple_layout({{"liga", {0}}}, {{4, {ligature_subtable(f, {{fi, {i}}})}}}));
    EXPECT_EQ(ids(strict.run({f, mark, i}, {mark})), (std::vector<unsigned>{f, mark, i}));
}

// A set of several ligatures is searched by the glyph after the first component: that
// glyph is found past skipped marks, a joiner in between leaves the choice to each
// ligature, and the end of the run leaves only ligatures of one component.
TEST(ShapeLayout, LigatureSetsFindTheirSecondComponent) {
    const unsigned f = 10, i = 11, l = 12, mark = 30, zwj = 31;
    const unsigned ffi = 20, ff = 21, fi = 22, fl = 23, f_alone = 24;
    const Blob ligatures = ligature_subtable(f, {{ffi, {f, i}}, {ff, {f}}, {fi, {i}}, {fl, {l}}, {f_alone, {}}});
    Fixture t(simple_layout({{"liga", {0}}}, {{4, {ligatures}, 0x0008}}));
    struct Case {
        std::vector<unsigned> in, out;
    };
    const Case cases[] = {
        {{f, f, i}, {ffi}},
        {{f, f, l}, {ff, l}},
        {{f, mark, l}, {fl, mark}},
        {{f, zwj, i}, {fi, zwj}},
        {{f, mark, zwj, l, i}, {fl, mark, zwj, i}},
        {{f}, {f_alone}},
        {{f, mark}, {f_alone, mark}},
    };
    for (std::size_t k = 0; k < std::size(cases); ++k)
        EXPECT_EQ(ids(t.run(cases[k].in, {mark}, {zwj})), cases[k].out) << "case " << k;
}

// Only some ligatures of a set can start with the glyph after the first component, and
// they lie between others: each is found, as the set is read and again from the font's
// memo of where those that can start there begin and end.
TEST(ShapeLayout, LigatureSetsTryEveryLigatureThatCanStartThere) {
    const unsigned f = 10, i = 11, l = 12, ffi = 20, ff = 21, fi = 22, fl = 23;
    const Blob ligatures = ligature_subtable(f, {{ffi, {f, i}}, {ff, {f}}, {fi, {i}}, {fl, {l}}});
    Fixture t(simple_layout({{"liga", {0}}}, {{4, {ligatures}}}));
    struct Case {
        std::vector<unsigned> in, out;
    };
    const Case cases[] = {
        {{f, f, i}, {ffi}}, {{f, f, l}, {ff, l}}, {{f, f, f, i}, {ff, fi}}, {{f, i}, {fi}}, {{f, l, i}, {fl, i}},
    };
    for (int pass = 0; pass < 2; ++pass)
        for (std::size_t k = 0; k < std::size(cases); ++k) {
            EXPECT_EQ(ids(t.run(cases[k].in)), cases[k].out) << "case " << k;
            EXPECT_EQ(ids(t.run_compiled(cases[k].in)), cases[k].out) << "case " << k << ", pass " << pass;
        }
}

TEST(ShapeLayout, MultipleSubstitutionInsideAContext) {
    const unsigned a = 1, b = 2, x = 7, y = 8, z = 9;
    // Lookup 0: in the context a b, lookup 1 splits a into x y; then lookup 2 runs at index 2,
    // which now counts the glyphs the split made: the b.
    Blob multiple = tree(Buf().u16(1).u16(0).u16(1).u16(0).b,
                         {{2, coverage({a})}, {6, Buf().u16(2).u16(x).u16(y).b}});
    Fixture t(simple_layout({{"liga", {0}}}, {{5, {context3({{a}, {b}}, {{0, 1}, {2, 2}})}},
                                              {2, {multiple}},
                                              {1, {tree(Buf().u16(1).u16(0).u16(z - b).b, {{2, coverage({b})}})}}}));
    auto r = t.run({a, b, b});
    EXPECT_EQ(ids(r), (std::vector<unsigned>{x, y, z, b}));
    EXPECT_EQ(clusters(r), (std::vector<unsigned>{0, 0, 1, 2}));
}

TEST(ShapeLayout, ReverseChainingSubstitutesFromTheEnd) {
    const unsigned a = 1, b = 2, c = 3;
    // b becomes c when followed by c: from the end, each new c makes the b before it one too.
    Buf h;
    h.u16(1).u16(0).u16(0).u16(1).u16(0).u16(1).u16(c);
    Blob sub = tree(h.b, {{2, coverage({b})}, {8, coverage({c})}});
    Fixture t(simple_layout({{"liga", {0}}}, {{8, {sub}}}));
    EXPECT_EQ(ids(t.run({a, b, b, b, c})), (std::vector<unsigned>{a, c, c, c, c}));
    EXPECT_EQ(ids(t.run({b, b, a})), (std::vector<unsigned>{b, b, a}));
}

// A lookup of several subtables applies the first whose coverage holds the glyph and
// that matches, with the glyph's coverage index in it, whether its coverages are read
// into the font's map of the lookup or searched subtable by subtable; coverages out of
// order (damaged) are searched as their tables stand.
TEST(ShapeLayout, LookupsOfSeveralSubtablesApplyTheFirstThatMatches) {
    auto ranges = [](const std::vector<std::array<unsigned, 3>>& rs) {  // start, end, first index
        Buf b;
        b.u16(2).u16(unsigned(rs.size()));
        for (const auto& r : rs) b.u16(r[0]).u16(r[1]).u16(r[2]);
        return b.b;
    };
    auto by_index = [](const Blob& cov, const std::vector<unsigned>& to) {  // single substitution, format 2
        Buf b;
        b.u16(2).u16(0).u16(unsigned(to.size()));
        for (unsigned g : to) b.u16(g);
        return tree(b.b, {{2, cov}});
    };
    auto by_delta = [](const Blob& cov, unsigned delta) { return tree(Buf().u16(1).u16(0).u16(delta).b, {{2, cov}}); };
    struct Case {
        const char* what;
        Lookup lookup;
        std::vector<unsigned> in, out;
    };
    const unsigned f = 10, i = 11, l = 12, fi = 20, fl = 21;
    const Case cases[] = {
        {"ranges, then a list beside them",
         {1, {by_index(ranges({{5, 7, 0}}), {50, 51, 52}), by_delta(coverage({6, 8}), 100)}},
         {5, 6, 7, 8, 9},
         {50, 51, 52, 108, 9}},
        {"a glyph in the second subtable alone, at its index there",
         {1, {by_delta(coverage({6}), 100), by_index(coverage({4, 6, 8}), {80, 81, 82})}},
         {4, 6, 8, 9},
         {80, 106, 82, 9}},
        {"ranges whose indices start further on",
         {1, {by_index(ranges({{3, 4, 2}, {9, 9, 0}}), {60, 61, 62, 63})}},
         {3, 4, 9, 5},
         {62, 63, 60, 5}},
        {"a ligature set that does not match, then the next subtable's",
         {4, {ligature_subtable(f, {{fi, {i}}}), ligature_subtable(f, {{fl, {l}}})}},
         {f, l, f, i, f},
         {fl, fi, f}},
        {"a list out of order", {1, {by_delta(coverage({9, 3, 7}), 10)}}, {3, 7, 9}, {13, 17, 9}},
        {"ranges that overlap",
         {1, {by_index(ranges({{5, 8, 0}, {6, 9, 4}}), {70, 71, 72, 73, 74, 75, 76, 77})}},
         {5, 6, 9},
         {70, 71, 77}},
    };
    for (const Case& c : cases) {
        Fixture t(simple_layout({{"liga", {0}}}, {c.lookup}));
        EXPECT_EQ(ids(t.run(c.in)), c.out) << c.what;
        EXPECT_EQ(ids(t.run_compiled(c.in)), c.out) << c.what << ", compiled";
        EXPECT_EQ(ids(t.run_compiled(c.in)), c.out) << c.what << ", compiled again";
    }
}

// A chained context of coverages applies where the glyph before (its first backtrack) or,
// without backtrack, the glyph after (its second input glyph, or with one input glyph its
// first lookahead) is one of its coverage, found past the glyphs the lookup's flags skip and past default ignorables,
// in coverages of a few glyphs and of glyphs spread wide, some wider than the compiled
// lookup keeps a bit per glyph for; the compiled lookup, which passes over subtables whose
// glyph there is plainly another, applies where the subtable-by-subtable one does.
TEST(ShapeLayout, ChainedContextsOfCoveragesFindTheGlyphsBesideThem) {
    const unsigned a = 10, b = 20, c = 30, other = 21, mark = 40, zwj = 41, far = 400, between = 300, farther = 30000;
    const unsigned changed = a + 100;
    const Blob plus_100 = tree(Buf().u16(1).u16(0).u16(100).b, {{2, coverage({a})}});
    struct Case {
        const char* what;
        Blob subtable;
        unsigned flag;
        std::vector<unsigned> in, out;
    };
    const Blob after_b = chain_context3({{b}}, {{a}}, {}, {{0, 1}});
    const Blob before_c = chain_context3({}, {{a}}, {{c}}, {{0, 1}});
    const Blob after_b_or_far = chain_context3({{b, far}}, {{a}}, {}, {{0, 1}});
    const Blob after_b_or_farther = chain_context3({{b, farther}}, {{a}}, {}, {{0, 1}});
    const Blob after_b_before_c = chain_context3({{b}}, {{a}, {c}}, {}, {{0, 1}});
    const Blob a_then_c = chain_context3({}, {{a}, {c}}, {}, {{0, 1}});
    const Case cases[] = {
        {"after its glyph", after_b, 0, {b, a}, {b, changed}},
        {"after another", after_b, 0, {other, a}, {other, a}},
        {"first in the run", after_b, 0, {a, b}, {a, b}},
        {"after a mark the lookup skips", after_b, 0x0008, {b, mark, a}, {b, mark, changed}},
        {"after a mark it does not skip", after_b, 0, {b, mark, a}, {b, mark, a}},
        {"after a joiner", after_b, 0, {b, zwj, a}, {b, zwj, changed}},
        {"after a glyph far from the first of the coverage", after_b_or_far, 0, {far, a}, {far, changed}},
        {"after a glyph between those of a wide coverage", after_b_or_far, 0, {between, a}, {between, a}},
        {"after a glyph far past the first of the coverage", after_b_or_farther, 0, {farther, a}, {farther, changed}},
        {"after a glyph between those of a coverage too wide for bits",
         after_b_or_farther,
         0,
         {between, a},
         {between, a}},
        {"before its glyph", before_c, 0, {a, c}, {changed, c}},
        {"before another", before_c, 0, {a, other}, {a, other}},
        {"last in the run", before_c, 0, {c, a}, {c, a}},
        {"before a mark the lookup skips", before_c, 0x0008, {a, mark, c}, {changed, mark, c}},
        {"with two input glyphs", after_b_before_c, 0, {b, a, c}, {b, changed, c}},
        {"with two input glyphs after another", after_b_before_c, 0, {other, a, c}, {other, a, c}},
        {"before its second input glyph", a_then_c, 0, {a, c}, {changed, c}},
        {"before another input glyph", a_then_c, 0, {a, other}, {a, other}},
        {"before a mark the lookup skips and its second input glyph",
         a_then_c,
         0x0008,
         {a, mark, c},
         {changed, mark, c}},
        {"before a joiner and its second input glyph", a_then_c, 0, {a, zwj, c}, {changed, zwj, c}},
        {"alone, with two input glyphs", a_then_c, 0, {a}, {a}},
    };
    for (const Case& k : cases) {
        Fixture t(simple_layout({{"liga", {0}}}, {{6, {k.subtable}, k.flag}, {1, {plus_100}}}));
        EXPECT_EQ(ids(t.run(k.in, {mark}, {zwj})), k.out) << k.what;
        EXPECT_EQ(ids(t.run_compiled(k.in, {mark}, {zwj})), k.out) << k.what << ", compiled";
        EXPECT_EQ(ids(t.run_compiled(k.in, {mark}, {zwj})), k.out) << k.what << ", compiled again";
    }
}

// Contexts and chained contexts of classes find each glyph's class in their class
// definitions, of either format, class 0 for glyphs inside a definition's span that none of
// its ranges holds and for glyphs outside it, whether the compiled lookup reads the
// definitions into arrays (one read for all three parts when they share it) or they are
// searched as they stand (ranges that overlap).
TEST(ShapeLayout, ContextsOfClassesFindTheClassOfEachGlyph) {
    const unsigned a = 10, in0 = 11, in2 = 12, b = 20, gap = 21, b3 = 22, b3_last = 24, past = 25, c = 30, far = 500;
    const unsigned changed = a + 100;
    const Blob plus_100 = tree(Buf().u16(1).u16(0).u16(100).b, {{2, coverage({a})}});
    // For a's class 1: after class 1 and before class 2; after class 3 and before a second
    // input glyph of class 2; between two glyphs of class 0.
    const std::vector<std::vector<Class_Rule>> chained_sets{
        {}, {{{1}, {}, {2}, {{0, 1}}}, {{3}, {2}, {}, {{0, 1}}}, {{0}, {}, {0}, {{0, 1}}}}};
    const Blob back = class_def2({{b, b, 1}, {b3, b3_last, 3}}), input = class_def1(a, {1, 0, 2}),
               ahead = class_def1(c, {2});
    const Blob apart = chain_context2({a}, back, input, ahead, chained_sets);
    const Blob shared = chain_context2(
        {a}, class_def2({{a, a, 1}, {in2, in2, 2}, {b, b, 1}, {b3, b3_last, 3}, {c, c, 2}}), {}, {}, chained_sets);
    // Overlapping ranges: the search finds 22 in the first (class 1) and 24 in the second.
    const Blob overlapping =
        chain_context2({a}, class_def2({{b, 23, 1}, {b3, b3_last, 3}}), input, ahead, chained_sets);
    // For a's class 1: before class 2; before class 0 then class 2; before class 3.
    const Blob context = context2({a}, class_def2({{a, a, 1}, {in2, in2, 2}, {40, 41, 3}}),
                                  {{}, {{{}, {2}, {}, {{0, 1}}}, {{}, {0, 2}, {}, {{0, 1}}}, {{}, {3}, {}, {{0, 1}}}}});
    struct Case {
        const char* what;
        const Blob* subtable;
        unsigned type;
        std::vector<unsigned> in, out;
    };
    const Case cases[] = {
        {"after class 1, before class 2", &apart, 6, {b, a, c}, {b, changed, c}},
        {"after class 3, before a second input glyph of class 2", &apart, 6, {b3, a, in2}, {b3, changed, in2}},
        {"after the last glyph of a range", &apart, 6, {b3_last, a, in2}, {b3_last, changed, in2}},
        {"a second input glyph of class 0", &apart, 6, {b3, a, in0}, {b3, a, in0}},
        {"between glyphs of class 0 inside and outside the spans", &apart, 6, {gap, a, far}, {gap, changed, far}},
        {"after a glyph past the last range", &apart, 6, {past, a, in2}, {past, changed, in2}},
        {"after class 1, before class 0", &apart, 6, {b, a, far}, {b, a, far}},
        {"first in the run", &apart, 6, {a, c}, {a, c}},
        {"one definition: after class 1, before class 2", &shared, 6, {b, a, c}, {b, changed, c}},
        {"one definition: before a glyph of class 2 where class 0 is asked",
         &shared,
         6,
         {past, a, in2},
         {past, a, in2}},
        {"one definition: after class 3", &shared, 6, {b3, a, in2}, {b3, changed, in2}},
        {"overlapping ranges: the first holds it", &overlapping, 6, {b3, a, c}, {b3, changed, c}},
        {"overlapping ranges: the second holds it", &overlapping, 6, {b3_last, a, in2}, {b3_last, changed, in2}},
        {"overlapping ranges: class 1, not 3", &overlapping, 6, {23, a, in2}, {23, a, in2}},
        {"a context: before class 2", &context, 5, {a, in2}, {changed, in2}},
        {"a context: before class 0 inside and outside the span, then class 2",
         &context,
         5,
         {a, in0, in2, a, far, in2},
         {changed, in0, in2, changed, far, in2}},
        {"a context: before the last of a range", &context, 5, {a, 41}, {changed, 41}},
        {"a context: before a glyph past it", &context, 5, {a, 42}, {a, 42}},
    };
    for (const Case& k : cases) {
        Fixture t(simple_layout({{"liga", {0}}}, {{k.type, {*k.subtable}}, {1, {plus_100}}}));
        EXPECT_EQ(ids(t.run(k.in)), k.out) << k.what;
        EXPECT_EQ(ids(t.run_compiled(k.in)), k.out) << k.what << ", compiled";
        EXPECT_EQ(ids(t.run_compiled(k.in)), k.out) << k.what << ", compiled again";
    }
}

}  // namespace shape_otl_test
