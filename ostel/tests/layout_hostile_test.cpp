// Damaged and hostile layout tables: lookup lists pointed into other data, lookups whose
// counts claim far more than their table holds, one lookup named by every entry of the
// list, features naming thousands of lookups, contexts that call themselves. However much
// a table claims, loading the font and shaping runs with it stay within a bound of
// processor time and heap.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "ostel/parse/font.hpp"
#include "ostel/shape/shape.hpp"
#include "ostel/testing/damaged_fonts.hpp"
#include "ostel/tests/parse_layout_support.hpp"
#include "testkit/cost.hpp"

using namespace parse_test;
namespace parse = ostel::parse;

namespace {

// The text's glyphs: the font maps Basic Latin to the glyphs of the same numbers, Arabic
// from U+0600 to the glyphs from 0x100 and Devanagari from U+0900 to those from 0x200.
constexpr unsigned glyph_f = 'f', glyph_i = 'i', glyph_fi = 0x7F;

std::vector<std::uint8_t> font_with(const Blob& gsub, const Blob& gpos) {
    Font_Parts p;
    p.num_glyphs = 0x300;
    p.n_metrics = 1;
    p.cmap = cmap_table({{3, 1,
                          cmap4({{0x20, 0x7E, 0, 0},
                                 {0x600, 0x6FF, 0x100 - 0x600, 0},
                                 {0x900, 0x97F, 0x200 - 0x900, 0},
                                 {0xFFFF, 0xFFFF, 1, 0}})}});
    if (!gsub.empty()) p.extra.push_back({"GSUB", gsub});
    if (!gpos.empty()) p.extra.push_back({"GPOS", gpos});
    return font_file(p);
}

// Every feature tag the shaper asks for in the scripts below.
constexpr const char* asked[] = {"ccmp", "locl", "rlig", "liga", "clig", "calt", "rclt", "ltra", "ltrm",
                                 "rtla", "rtlm", "isol", "fina", "medi", "init", "rvrn", "nukt", "akhn",
                                 "rphf", "blwf", "half", "pstf", "pres", "abvs", "blws", "psts", "haln",
                                 "kern", "mark", "mkmk", "abvm", "blwm", "dist", "curs"};

// A layout table's header, scripts and features: "DFLT", "latn", "arab" and "deva" share a
// default language system listing `listed` feature indices (cycling through the records),
// and every asked tag has a record pointing at one Feature table that names `lookups`.
// The lookup list's offset (bytes 8 and 9) is the caller's to fill; the lookup list
// usually follows at the returned size.
Buf layout_head(unsigned listed, const std::vector<unsigned>& lookups) {
    const unsigned features = unsigned(std::size(asked));
    Buf b;
    b.u32(0x00010000).u16(10).u16(0).u16(0);
    // Script list: four records, one script table, one language system.
    b.u16(4);
    for (const char* tag : {"DFLT", "arab", "deva", "latn"}) b.tag(tag).u16(2 + 6 * 4);
    b.u16(4).u16(0);  // the script table: its default language system follows
    b.u16(0).u16(0xFFFF).u16(listed);
    for (unsigned i = 0; i < listed; ++i) b.u16(i % features);
    const std::size_t feature_list = b.size();
    b.put16(6, unsigned(feature_list));
    b.u16(features);
    const unsigned table = 2 + 6 * features;
    for (const char* tag : asked) b.tag(tag).u16(table);
    b.u16(0).u16(unsigned(lookups.size()));
    for (unsigned l : lookups) b.u16(l);
    return b;
}

std::vector<unsigned> first(unsigned n) {
    std::vector<unsigned> v(n);
    for (unsigned i = 0; i < n; ++i) v[i] = i;
    return v;
}

Blob ligature_fi() {
    return ligature_subtable(glyph_f, {{glyph_fi, {glyph_i}}});
}
Blob single_all(unsigned delta) {
    Buf b;
    b.u16(1).u16(6).u16(delta);
    b.u16(2).u16(1).u16(0x20).u16(0x2FF).u16(0);  // coverage: every glyph of the text
    return b.b;
}

// Many entries of the lookup list name one lookup, which lists its one subtable
// thousands of times: read whole for every entry, it would be entries × subtables.
Blob one_lookup_for_all(bool gpos) {
    constexpr unsigned entries = 20000, subtables = 30000;
    Buf b = layout_head(64, first(entries));
    const std::size_t list = b.size();
    b.put16(8, unsigned(list));
    b.u16(entries);
    const unsigned lookup = 2 + 2 * entries;
    for (unsigned i = 0; i < entries; ++i) b.u16(lookup);
    b.u16(gpos ? 2 : 4).u16(0).u16(subtables);
    for (unsigned i = 0; i < subtables; ++i) b.u16(6 + 2 * subtables);
    if (gpos) {
        // Pair adjustment format 2: one class for everything, a kerning of -1.
        b.u16(2).u16(16 + 2).u16(4).u16(0).u16(0).u16(0).u16(1).u16(1).i16(-1);
        b.u16(2).u16(1).u16(0x20).u16(0x2FF).u16(0);
    } else {
        b.append(ligature_fi());
    }
    return b.b;
}

// Lookups at every sixth byte of a stretch repeating (type 1, flag 0, count): each claims
// thousands of subtables whose records are the following lookups' headers.
Blob overlapping_lookups() {
    constexpr unsigned entries = 7000, count = 20000;
    Buf b = layout_head(64, first(entries));
    const std::size_t list = b.size();
    b.put16(8, unsigned(list));
    b.u16(entries);
    const unsigned stretch = 2 + 2 * entries;
    for (unsigned i = 0; i < entries; ++i) b.u16(stretch + 6 * i);
    for (unsigned i = 0; i < entries + count / 3 + 2; ++i) b.u16(1).u16(0).u16(count);
    return b.b;
}

// The lookup list offset points into bytes that are something else: here, noise.
Blob lookups_in_noise() {
    Buf b = layout_head(64, first(600));
    b.put16(8, unsigned(b.size() + 64));
    std::uint32_t x = 0x9E3779B9u;
    while (b.size() < (std::size_t(192) << 10)) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        // Small numbers are common in font data: counts, formats, offsets of neighbours.
        b.u16((x & 3) == 0 ? (x >> 8) & 0xFFFF : (x >> 8) & 0x1F);
    }
    return b.b;
}

// Every asked feature names the same 4000 lookups, and the language system lists the
// features thousands of times over.
Blob features_naming_everything() {
    constexpr unsigned lookups = 4000;
    std::vector<unsigned> named = first(lookups);
    Buf b = layout_head(25000, named);
    const std::size_t list = b.size();
    b.put16(8, unsigned(list));
    b.u16(lookups);
    const unsigned lookup = 2 + 2 * lookups;
    for (unsigned i = 0; i < lookups; ++i) b.u16(lookup);
    b.u16(1).u16(0).u16(1).u16(8);
    b.append(single_all(1));
    return b.b;
}

// A chained context over every glyph whose rule calls its own lookup at each of its
// positions, many times over: within the nesting limit that fans out without end.
Blob context_calling_itself() {
    constexpr unsigned records = 200;
    Buf b = layout_head(64, {0});
    const std::size_t list = b.size();
    b.put16(8, unsigned(list));
    b.u16(1).u16(4);
    b.u16(6).u16(0).u16(1).u16(8);
    // Chained context format 3: no backtrack, one input coverage, no lookahead.
    const std::size_t s = b.size();
    b.u16(3).u16(0).u16(1).u16(0).u16(0).u16(records);
    for (unsigned i = 0; i < records; ++i) b.u16(0).u16(0);
    b.put16(s + 6, unsigned(b.size() - s));
    b.u16(2).u16(1).u16(0x20).u16(0x2FF).u16(0);
    return b.b;
}

struct Hostile {
    const char* name;
    std::function<std::vector<std::uint8_t>()> make;
};

const Hostile cases[] = {
    {"one lookup named by every entry (GSUB)", [] { return font_with(one_lookup_for_all(false), {}); }},
    {"one lookup named by every entry (GPOS)", [] { return font_with({}, one_lookup_for_all(true)); }},
    {"overlapping lookups (GSUB and GPOS)", [] { return font_with(overlapping_lookups(), overlapping_lookups()); }},
    {"lookup list in noise (GSUB and GPOS)", [] { return font_with(lookups_in_noise(), lookups_in_noise()); }},
    {"features naming every lookup", [] { return font_with(features_naming_everything(), {}); }},
    {"a context calling itself", [] { return font_with(context_calling_itself(), {}); }},
    {"DejaVu Sans with its lookup lists pointed astray",
     [] { return ostel_test::lookups_pointed_astray(parse_test::read_file(dejavu)); }},
};

constexpr const char* texts[][2] = {
    {"latn", "office AVATAR fi To fluffy waffle"},
    {"arab", "\xD8\xA8\xD8\xB3\xD9\x85 \xD8\xA7\xD9\x84\xD9\x84\xD9\x87 \xD9\x84\xD8\xA7"},
    {"deva",
     "\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87 \xE0\xA4\xB0\xE0\xA5\x8D\xE0\xA4\x9C"},
};

// Far above what these fonts cost in this sanitized build, far below what the tables claim.
// Loading takes at most 50 ms. Shaping the three runs takes up to 300 ms where a font spends
// its whole work budget (one lookup named by every entry); without the budget the same
// shaping runs for minutes, so a bound ten times what it takes catches that and not a
// loaded machine. A few hundred kilobytes are held beyond the font's own bytes.
constexpr auto load_cap = std::chrono::milliseconds(500);
constexpr auto shape_cap = std::chrono::milliseconds(3000);
constexpr std::int64_t heap_cap = std::int64_t(6) << 20;

}  // namespace

TEST(LayoutHostile, TablesClaimingTooMuchLoadAndShapeWithinBounds) {
    for (const Hostile& h : cases) {
        SCOPED_TRACE(h.name);
        const std::vector<std::uint8_t> bytes = h.make();
        ASSERT_GT(bytes.size(), 1000u);
        // A cap far below the claims: an index that believed them fails here, not in the kernel.
        Capped_Resource mr(std::size_t(256) << 20);
        std::expected<ostel::Font, ostel::Font_Error> font = std::unexpected(ostel::Font_Error::Malformed);
        const testkit::Cost load = testkit::cost_of([&] { font = ostel::font_load(bytes, &mr); });
        ASSERT_TRUE(font) << ostel::name(font.error());
        EXPECT_LT(load.cpu, load_cap);
        if (testkit::heap_meter_available()) {
            EXPECT_LT(load.peak_bytes, heap_cap);
        }
        EXPECT_EQ(mr.refused, 0u);
        std::vector<ostel::shape::Shaped_Glyph> out;
        testkit::Cost most;
        // Twice: the first run makes the feature plan, the second uses it.
        for (int pass = 0; pass < 2; ++pass) {
            const testkit::Cost shaped = testkit::cost_of([&] {
                for (const auto& [script, text] : texts) {
                    const ostel::shape::Shape_Request req{
                        parse::make_tag(*reinterpret_cast<const char (*)[5]>(script)), parse::make_tag("dflt"), {}, {}};
                    out.clear();
                    ostel::shape::shape_run(ostel::shape::font_view(*font), req, text, out, 16);
                    EXPECT_FALSE(out.empty());
                }
            });
            most.cpu = std::max(most.cpu, shaped.cpu);
            most.peak_bytes = std::max(most.peak_bytes, shaped.peak_bytes);
            EXPECT_LT(shaped.cpu, shape_cap) << "pass " << pass;
            if (testkit::heap_meter_available()) {
                EXPECT_LT(shaped.peak_bytes, heap_cap) << "pass " << pass;
            }
        }
        RecordProperty(h.name, std::to_string(load.cpu.count() / 1000) + " us, " +
                                   std::to_string(load.peak_bytes >> 10) + " KiB to load; " +
                                   std::to_string(most.cpu.count() / 1000) + " us, " +
                                   std::to_string(most.peak_bytes >> 10) + " KiB to shape three runs");
        ostel::font_destroy(&*font);
        EXPECT_EQ(mr.used, 0u);
    }
}

// What the index keeps of the damaged tables: lookups read once however often the list
// names them, and nothing past what a table can hold.
TEST(LayoutHostile, TheIndexKeepsWhatTheTableHolds) {
    const Blob shared = one_lookup_for_all(false);
    const auto gsub = parse::new_gsub(parse::Bytes(shared));
    ASSERT_TRUE(gsub);
    const parse::Lookup_Index index =
        parse::index_lookups(gsub->data, gsub->lookup_list_off, false, std::pmr::get_default_resource());
    // Every entry names the one lookup, read once with its 30000 records.
    ASSERT_EQ(index.lookups.size(), 1u);
    EXPECT_EQ(index.lookups[0].count, 30000u);
    EXPECT_EQ(parse::indexed_lookup(index, 0), parse::indexed_lookup(index, 19999));
    EXPECT_FALSE(index.clipped);

    // Overlapping lookups claim 7000 × 20000 records of a table of 110 KB: those past what
    // it holds are refused, and the rest keep no subtable of a format nobody reads.
    const Blob overlap = overlapping_lookups();
    const auto o = parse::new_gsub(parse::Bytes(overlap));
    ASSERT_TRUE(o);
    const parse::Lookup_Index oi =
        parse::index_lookups(o->data, o->lookup_list_off, false, std::pmr::get_default_resource());
    EXPECT_TRUE(oi.clipped);
    EXPECT_LE(oi.subtables.size(), overlap.size() / 2);

    // A lookup of an unknown type, or whose subtables are all of unknown formats, is not kept.
    const Blob t =
        simple_layout({{"liga", {0, 1, 2}}},
                      {{4, {ligature_fi()}}, {42, {ligature_fi()}}, {1, {Buf().u16(7).u16(6).u16(0).u16(1).u16(0).b}}});
    const auto g = parse::new_gsub(parse::Bytes(t));
    ASSERT_TRUE(g);
    const parse::Lookup_Index ti =
        parse::index_lookups(g->data, g->lookup_list_off, false, std::pmr::get_default_resource());
    EXPECT_TRUE(parse::indexed_lookup(ti, 0));
    EXPECT_FALSE(parse::indexed_lookup(ti, 1));
    EXPECT_FALSE(parse::indexed_lookup(ti, 2));
    EXPECT_FALSE(parse::indexed_lookup(ti, 3));
}
