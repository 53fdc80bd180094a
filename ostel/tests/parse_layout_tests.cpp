/*
 * Checks the layout reader by writing small OpenType tables byte by byte in memory, parsing them
 * and comparing the results with values that can be worked out by hand. The local builders make
 * one subtable each, and the shared helpers wrap these in lookups, features and scripts.
 * Substitution tests go through apply, which parses a table and runs one feature over a glyph run;
 * the others call the feature resolver, the coverage and class readers or the lookup index
 * directly.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <tuple>

#include "ostel/parse/parse.hpp"
#include "ostel/tests/parse_layout_support.hpp"

using namespace ostel::parse;
using namespace parse_test;

namespace {

constexpr Tag latn = make_tag("latn"), dflt = make_tag("dflt"), liga = make_tag("liga");

// Format 1 single substitution: a covered glyph becomes glyph plus delta. The zero at byte 2 holds
// the place of the coverage offset, which is why tree is given position 2.
Blob single1(const std::vector<unsigned>& cov, unsigned delta) {
    return tree(Buf().u16(1).u16(0).u16(delta).b, {{2, coverage(cov)}});
}
// Format 2 single substitution: the coverage index of a glyph picks its substitute, so cov and
// subs must have the same length and order. With {4, 7} and {40, 70}, glyph 7 has index 1 and
// becomes 70.
Blob single2(const std::vector<unsigned>& cov, const std::vector<unsigned>& subs) {
    Buf h;
    h.u16(2).u16(0).u16(unsigned(subs.size()));
    for (unsigned s : subs) h.u16(s);
    return tree(h.b, {{2, coverage(cov)}});
}
Blob chain3(const std::vector<std::vector<unsigned>>& back, const std::vector<std::vector<unsigned>>& input,
            const std::vector<std::vector<unsigned>>& ahead, const std::vector<Seq_Record>& recs) {
    Buf h;
    h.u16(3);
    std::vector<std::pair<std::size_t, Blob>> kids;
    for (const auto* list : {&back, &input, &ahead}) {
        h.u16(unsigned(list->size()));
        // The comma operator runs left to right, so h.size() is taken as the position of the
        // offset slot before the zero fills it. The other way round, each coverage would be linked
        // two bytes too late.
        for (const auto& c : *list) kids.push_back({h.size(), coverage(c)}), h.u16(0);
    }
    h.u16(unsigned(recs.size()));
    for (auto r : recs) h.u16(r.index).u16(r.lookup);
    return tree(h.b, kids);
}

// Takes the run by value, so a caller can compare its own copy with the result afterwards.
std::vector<std::uint16_t> apply(const Blob& table, std::vector<std::uint16_t> run, Tag feature = liga,
                                 std::vector<std::ptrdiff_t>* log = nullptr, Tag script = latn, Tag lang = dflt) {
    auto g = new_gsub(Bytes(table));
    EXPECT_TRUE(g);
    gsub_apply_feature(*g, run, script, lang, feature, log);
    return run;
}

}  // namespace

TEST(ParseLayout, FeatureResolutionFallbacks) {
    // The two liga features name different lookups, 0 and 2, so the lookup number in a result
    // tells which feature list was used.
    const std::vector<Feature> features = {{"liga", {0}}, {"kern", {1}}, {"liga", {2}}};
    const Blob t = layout_table(
        {
            {"DFLT", std::vector<unsigned>{2}},
            {"arab", std::vector<unsigned>{0}, {{"URD ", {1}}, {"SND ", {}}}},
            {"grek", std::nullopt, {{"ELL ", {}}}},
            {"cyrl", std::vector<unsigned>{0, 3, 0}},
        },
        features, {});
    auto g = new_gsub(Bytes(t));
    ASSERT_TRUE(g);
    auto lookups = [&](const char (&script)[5], const char (&lang)[5], const char (&feature)[5]) {
        auto r = resolve_feature_lookups(g->data, g->script_list_off, g->feature_list_off, make_tag(script),
                                         make_tag(lang), make_tag(feature), std::pmr::get_default_resource());
        EXPECT_TRUE(r);
        return std::vector<std::uint16_t>(r->begin(), r->end());
    };
    using V = std::vector<std::uint16_t>;
    EXPECT_EQ(lookups("arab", "URD ", "liga"), V{});   // the language exists: no fallback
    EXPECT_EQ(lookups("arab", "URD ", "kern"), V{1});
    EXPECT_EQ(lookups("arab", "FAR ", "liga"), V{0});  // unknown language: the default
    EXPECT_EQ(lookups("arab", "SND ", "liga"), V{0});  // empty language: the script's default
    EXPECT_EQ(lookups("grek", "ELL ", "liga"), V{2});  // empty and no default: DFLT
    EXPECT_EQ(lookups("hebr", "dflt", "liga"), V{2});  // absent script: DFLT
    // Feature 0 is listed twice and its lookup comes back twice: duplicates are kept.
    EXPECT_EQ(lookups("cyrl", "dflt", "liga"), (V{0, 0}));  // index 3 past the list is skipped
}

TEST(ParseLayout, CoverageClassesAndExtensions) {
    Buf cov2;
    // Format 2 with two ranges, each a first glyph, a last glyph and the coverage index of the
    // first: 10 to 20 from 0, 30 to 31 from 11. Glyph 15 gives 0 + 5 = 5 and glyph 31 gives 11 + 1
    // = 12; 25 falls in the gap.
    cov2.u16(2).u16(2).u16(10).u16(20).u16(0).u16(30).u16(31).u16(11);
    EXPECT_EQ(coverage_index(cov2.view(), 0, 15), 5);
    EXPECT_EQ(coverage_index(cov2.view(), 0, 31), 12);
    EXPECT_EQ(coverage_index(cov2.view(), 0, 25), -1);
    const Blob cov1 = coverage({3, 8, 9});
    EXPECT_EQ(coverage_index(Bytes(cov1), 0, 9), 2);
    EXPECT_EQ(coverage_index(Bytes(cov1), 0, 4), -1);
    EXPECT_EQ(coverage_index(Bytes(cov1), 2, 4), -1);  // header past the end
    Buf cls1;
    // Format 1 classes: first glyph 100, three glyphs, classes 4, 5 and 6. Glyph 102 takes the
    // third, 6; glyph 103 is past the array and gets 0, the class of unlisted glyphs.
    cls1.u16(1).u16(100).u16(3).u16(4).u16(5).u16(6);
    EXPECT_EQ(class_of(cls1.view(), 0, 102), 6);
    EXPECT_EQ(class_of(cls1.view(), 0, 103), 0);
    EXPECT_EQ(class_def_lookup(cls1.view(), 0, 102), 6);
    Buf cls2;
    cls2.u16(2).u16(2).u16(5).u16(9).u16(1).u16(20).u16(29).u16(2);
    EXPECT_EQ(class_of(cls2.view(), 0, 25), 2);
    EXPECT_EQ(class_def_lookup(cls2.view(), 0, 7), 1);
    EXPECT_EQ(class_def_lookup(cls2.view(), 0, 12), 0);
    Buf cut = cls2;
    // This cuts off the class of the second range. Glyph 7 lies in the first, intact range, yet
    // the lookup gives -1, which sets an unreadable table apart from class 0.
    cut.b.resize(cut.size() - 2);
    EXPECT_EQ(class_def_lookup(cut.view(), 0, 7), -1);
    EXPECT_FALSE(resolve_extension(Bytes(Buf().u16(2).u16(1).u32(8).b), 0).ok);
    const Blob ext = extension(1, single1({5}, 1));
    const Extension_Target e = resolve_extension(Bytes(ext), 0);
    EXPECT_TRUE(e.ok);
    EXPECT_EQ(e.lookup_type, 1);
    // The wrapped subtable follows the 8-byte extension header: format, type and a 32-bit offset.
    EXPECT_EQ(e.offset, 8u);
}

TEST(ParseGsub, LigaturesLongestFirst) {
    const unsigned f = 10, i = 11, ff = 20, ffi = 21, alt = 22;
    // The shorter ligature is passed first, yet f f i must give ffi and not ff followed by i.
    const Blob t = simple_layout({{"liga", {0}}}, {{4, {ligature_subtable(f, {{ff, {f}}, {ffi, {f, i}}})}}});
    std::vector<std::ptrdiff_t> log;
    EXPECT_EQ(apply(t, {f, f, i}, liga, &log), (std::vector<std::uint16_t>{ffi}));
    EXPECT_EQ(log, (std::vector<std::ptrdiff_t>{1, 1}));
    EXPECT_EQ(apply(t, {5, f, f, f, f}), (std::vector<std::uint16_t>{5, ff, ff}));
    EXPECT_EQ(apply(t, {f}), (std::vector<std::uint16_t>{f}));
    // With equal components there is no longer match to prefer, and the ligature passed first
    // wins.
    const Blob same = simple_layout({{"liga", {0}}}, {{4, {ligature_subtable(f, {{ff, {i}}, {alt, {i}}})}}});
    EXPECT_EQ(apply(same, {f, i}), (std::vector<std::uint16_t>{ff}));
}

TEST(ParseGsub, SingleMultipleAndExtensions) {
    // Delta 65535 wraps modulo 65536, so 5 + 65535 gives 4. The multiple substitution covers 4 but
    // has no sequence for it, so the glyph stays as it is. Had the last lookup run, 40 would have
    // become 41.
    const Blob t = simple_layout({{"liga", {0, 1, 2, 3}}},
                                 {{1, {single1({5}, 65535)}},
                                  {2, {tree(Buf().u16(1).u16(0).u16(0).b, {{2, coverage({4})}})}},
                                  {7, {extension(1, single2({4, 7}, {40, 70}))}},
                                  {7, {extension(7, extension(1, single1({40}, 1)))}}});
    // 5 becomes 4, which the next lookup turns into 40; the doubly wrapped lookup is skipped.
    EXPECT_EQ(apply(t, {5, 4, 7, 9}), (std::vector<std::uint16_t>{40, 40, 70, 9}));
}

TEST(ParseGsub, ContextsAndChains) {
    // Lookup 1 is absent from the feature's list {0, 2}, so it runs through the context's record
    // and in no other way.
    const unsigned a = 1, b = 2, c = 3, ab = 9;
    // Lookup 1: ligature a + b; lookup 0: the context a b c runs it at its start.
    const Blob t = simple_layout({{"liga", {0, 2}}}, {{5, {context3({{a}, {b}, {c}}, {{0, 1}})}},
                                                      {4, {ligature_subtable(a, {{ab, {b}}})}},
                                                      {1, {single1({c}, 100)}}});
    // The rule covers two glyphs after the fusion, so the following c is a new position.
    EXPECT_EQ(apply(t, {a, b, c, c}), (std::vector<std::uint16_t>{ab, c + 100, c + 100}));
    // The context needs a c in third place. Without it a and b stay apart, though lookup 1 alone
    // would join them.
    EXPECT_EQ(apply(t, {a, b, b}), (std::vector<std::uint16_t>{a, b, b}));
    // Chained: two backtrack glyphs a a before b, lookahead c, substitute b by lookup 1.
    const Blob ch = simple_layout({{"liga", {0}}}, {{6, {chain3({{a}, {a}}, {{b}}, {{c}}, {{0, 1}})}},
                                                    {1, {single1({b}, 50)}}});
    // A backtrack that reaches before the start of the run is a mismatch, here with none and then
    // with one of the two glyphs present.
    EXPECT_EQ(apply(ch, {b, c}), (std::vector<std::uint16_t>{b, c}));
    EXPECT_EQ(apply(ch, {a, b, c}), (std::vector<std::uint16_t>{a, b, c}));
    EXPECT_EQ(apply(ch, {a, a, b, c}), (std::vector<std::uint16_t>{a, a, b + 50, c}));
    EXPECT_EQ(apply(ch, {a, a, b, b}), (std::vector<std::uint16_t>{a, a, b, b}));
}

TEST(ParseGsub, NestedContextsAreBounded) {
    // Lookup 0 is a context over one glyph whose record runs lookup 0 again, many times.
    std::vector<Seq_Record> recs(2000, Seq_Record{0, 0});
    // Each match runs 2000 records that match again at the same place: two levels make 4 million
    // runs and three make 8 billion, so a depth limit alone would not keep the time down.
    const Blob t = simple_layout({{"liga", {0}}}, {{5, {context3({{1}}, recs)}}});
    std::vector<std::uint16_t> run(64, 1);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(apply(t, run), run);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(60)) << "the work budget must end it";
}

TEST(ParseLayout, LookupDigestsHoldEveryCoveredGlyph) {
    // A glyph the digest refuses is never shaped, so no covered glyph may be missed.
    Buf ranges;
    const std::vector<std::array<unsigned, 3>> spans = {{3, 3, 0}, {60, 70, 1}, {500, 1600, 12}, {65000, 65535, 1200}};
    ranges.u16(2).u16(unsigned(spans.size()));
    for (const auto& r : spans) ranges.u16(r[0]).u16(r[1]).u16(r[2]);
    const std::vector<unsigned> list = {0, 1, 63, 64, 511, 512, 513, 4000, 65535};
    for (const auto& [cov, in] : std::vector<std::pair<Blob, std::vector<unsigned>>>{
             {coverage(list), list}, {ranges.b, {3, 60, 64, 70, 500, 1023, 1600, 65000, 65535}}}) {
        const Glyph_Digest d = coverage_digest(Bytes(cov), 0);
        for (unsigned g : in) EXPECT_TRUE(d.may_contain(std::uint16_t(g))) << g;
    }
    // A small set refuses most other glyphs; an unreadable coverage refuses none.
    const Glyph_Digest small = coverage_digest(Bytes(coverage({40, 41, 42})), 0);
    // A digest may accept glyphs that are not covered, which costs time and not correctness. At
    // most 95 of the 4096 may pass here, the three covered ones included.
    int refused = 0;
    for (unsigned g = 0; g < 4096; ++g) refused += !small.may_contain(std::uint16_t(g));
    EXPECT_GT(refused, 4000);
    EXPECT_TRUE(coverage_digest(Bytes(Blob{0, 3, 0, 1}), 0).may_contain(12345));

    // The index resolves extensions to their subtables and joins the subtables' digests.
    const Blob t = simple_layout({{"liga", {0, 1}}}, {{1, {single1({5}, 1), single1({900}, 1)}},
                                                      {7, {extension(1, single2({4, 7}, {40, 70}))}}});
    auto g = new_gsub(Bytes(t));
    ASSERT_TRUE(g);
    const Lookup_Index index = index_lookups(g->data, g->lookup_list_off, false, std::pmr::get_default_resource());
    ASSERT_EQ(index.slots.size(), 2u);
    const Indexed_Lookup* singles = indexed_lookup(index, 0);
    ASSERT_TRUE(singles);
    EXPECT_EQ(singles->count, 2u);
    EXPECT_TRUE(singles->digest.may_contain(5) && singles->digest.may_contain(900));
    // first and count mark the lookup's stretch of the shared subtables array. The first subtable
    // covers 5 alone, so its own digest refuses 900 although the joined one accepts it.
    EXPECT_FALSE(index.subtables[singles->first].digest.may_contain(900));
    ASSERT_TRUE(indexed_lookup(index, 1));
    const Indexed_Lookup& ext = *indexed_lookup(index, 1);
    // An indexed extension carries the type of the subtable it wraps, not 7.
    EXPECT_EQ(ext.type, 1);
    ASSERT_EQ(ext.count, 1u);
    EXPECT_TRUE(index.subtables[ext.first].digest.may_contain(4) && index.subtables[ext.first].digest.may_contain(7));
    EXPECT_FALSE(ext.digest.may_contain(5));

    // Contexts start at their first input glyph, past the backtrack.
    const Blob ctx = simple_layout({{"calt", {0, 1}}}, {{6, {chain3({{300}, {301}}, {{20, 21}, {22}}, {{400}}, {})}},
                                                        {5, {context3({{30}, {31}}, {})}}});
    auto cg = new_gsub(Bytes(ctx));
    ASSERT_TRUE(cg);
    const Lookup_Index ci = index_lookups(cg->data, cg->lookup_list_off, false, std::pmr::get_default_resource());
    ASSERT_EQ(ci.lookups.size(), 2u);
    for (const auto& [lookup, in, out] :
         std::initializer_list<std::tuple<int, int, int>>{{0, 20, 300}, {0, 21, 22}, {1, 30, 31}}) {
        const Indexed_Lookup* l = indexed_lookup(ci, std::uint16_t(lookup));
        ASSERT_TRUE(l) << lookup;
        EXPECT_TRUE(l->digest.may_contain(std::uint16_t(in))) << lookup;
        EXPECT_FALSE(l->digest.may_contain(std::uint16_t(out))) << lookup;
    }
}

TEST(ParseLayout, LookupIndexBoundsTheCoverageItReads) {
    // 400 subtables taking turns between two coverages of 16000 glyphs: digesting every one
    // would read a coverage entry per glyph per subtable, so past a bound the digests take
    // every glyph (never wrong, only slower to shape).
    constexpr unsigned n = 400, glyphs = 16000, subtables_at = 4 + 6 + 2 * n;
    // The 6-byte subtables end at 3210, where the even coverage starts; its 4-byte header and
    // 32000 bytes of glyphs put the odd one at 35214.
    constexpr unsigned even_at = subtables_at + 6 * n, odd_at = even_at + 4 + 2 * glyphs;
    Buf b;
    b.u16(1).u16(4);         // lookup list: one lookup
    b.u16(1).u16(0).u16(n);  // single substitutions
    for (unsigned i = 0; i < n; ++i) b.u16(subtables_at - 4 + 6 * i);
    // Coverage offsets count from their own subtable, as subtable offsets above count from the
    // lookup at byte 4. The largest, 35214 - 816 = 34398, still fits in 16 bits.
    for (unsigned i = 0; i < n; ++i) b.u16(1).u16((i % 2 ? odd_at : even_at) - (subtables_at + 6 * i)).u16(1);
    for (unsigned parity : {0u, 1u}) {
        b.u16(1).u16(glyphs);
        for (unsigned g = 0; g < glyphs; ++g) b.u16(2 * g + parity);
    }
    const Lookup_Index index = index_lookups(Bytes(b.b), 0, false, std::pmr::get_default_resource());
    ASSERT_EQ(index.subtables.size(), std::size_t(n));
    EXPECT_TRUE(index.subtables[0].digest.may_contain(2));
    EXPECT_FALSE(index.subtables[0].digest.may_contain(1));
    EXPECT_FALSE(index.subtables[1].digest.may_contain(2));
    // Past the bound only the coverage read last is still known.
    EXPECT_TRUE(index.subtables[n - 2].digest.may_contain(1));
    // Subtable 398 has the even coverage and still accepts 1, so its digest was not made from its
    // glyphs. Subtable 399 has the odd coverage and refuses 2.
    EXPECT_FALSE(index.subtables[n - 1].digest.may_contain(2));
}
