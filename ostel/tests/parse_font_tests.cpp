/*
 * Checks font reading from its smallest steps up to whole files: big-endian reads and rounding,
 * table lookup, character maps, then loading with font_load. Most inputs are built in memory by
 * helpers such as cmap4, cmap_table and font_file and then changed in one place, so that a wrong
 * result points at that place. Other tests start from real fonts, which tables_of takes apart and
 * sfnt writes out again after an edit. Errors travel inside the returned result, so the map and
 * font tests assert success before they read through it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "ostel/parse/bytes.hpp"
#include "ostel/parse/font.hpp"
#include "ostel/tests/parse_support.hpp"

using namespace ostel;
using namespace ostel::parse;
using namespace parse_test;

// A read that succeeds moves pos past its bytes, and one that fails leaves pos alone. The same two
// bytes 0xFF 0xFE give -2 signed and 65534 unsigned. Starting at 1, the four-byte read takes 0xFE
// to 0x03 and ends at 5, exactly the length, so a read may touch the last byte.
TEST(ParseReader, ReadsBigEndianWithinBounds) {
    const std::uint8_t bytes[] = {0xFF, 0xFE, 0x01, 0x02, 0x03};
    Reader r{Bytes(bytes, 2)};
    auto s = read_i16(r);
    ASSERT_TRUE(s);
    EXPECT_EQ(*s, -2);
    EXPECT_EQ(r.pos, 2);
    Reader u{Bytes(bytes, 2)};
    EXPECT_EQ(*read_u16(u), 65534);
    Reader w{Bytes(bytes, 5), 1};
    EXPECT_EQ(*read_u32(w), 0xFE010203u);
    EXPECT_EQ(w.pos, 5);
    // Three bytes are one too few for a 32-bit value, and pos staying at 0 shows that no part of
    // it was consumed.
    Reader short_read{Bytes(bytes, 3), 0};
    EXPECT_EQ(read_u32(short_read).error(), Error::Malformed);
    EXPECT_EQ(short_read.pos, 0);
}

// Rounding must not be done by adding 0.5 and taking the floor: 0.49999999999999994 is the largest
// double below one half, and adding 0.5 to it gives 1.0 in double arithmetic, though the right
// answer is 0. Values outside the target type stop at its limits, and NaN becomes 0, because
// converting either straight to an integer is undefined.
TEST(ParseReader, RoundsHalvesAwayFromZeroAndSaturates) {
    using ostel::parse::detail::sat_round;
    const std::pair<double, std::int32_t> cases[] = {
        {2.5, 3},         {-2.5, -3},         {0.49999999999999994, 0}, {-0.5, -1},
        {1.4999, 1},      {-1.5000001, -2},   {-0.0, 0},                {7.0, 7},
        {1e20, INT32_MAX}, {-1e20, INT32_MIN}, {2147483647.6, INT32_MAX}, {-2147483648.4, INT32_MIN},
        {1125899906842624.5, INT32_MAX},      {std::nan(""), 0},
    };
    for (const auto& [v, want] : cases) EXPECT_EQ(sat_round<std::int32_t>(v), want) << v;
    EXPECT_EQ(sat_round<std::int16_t>(40000.2), 32767);
    // The exact half rounds away from zero to -32769, one below the 16-bit range, so the limit has
    // to be applied after rounding or must cover this case as well.
    EXPECT_EQ(sat_round<std::int16_t>(-32768.5), -32768);
}

// Two records share a tag here, and only the first has zero length, so an empty result proves
// which one was used. Tags are compared as four big-endian bytes, which makes "CMAP" a different
// table from "cmap".
TEST(ParseReader, FindTableComparesExactTags) {
    Table_Index idx{0x00010000, {}};
    idx.records.push_back({make_tag("cmap"), 0, 0});
    idx.records.push_back({make_tag("cmap"), 1, 2});
    const std::uint8_t bytes[4] = {};
    auto t = find_table(idx, Bytes(bytes, 4), make_tag("cmap"));
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->empty());  // first record wins, zero length is fine
    EXPECT_EQ(find_table(idx, Bytes(bytes, 4), make_tag("CMAP")).error(), Error::Missing_Table);
    EXPECT_EQ(make_tag("cmap"), 0x636D6170u);
}

// The two subtables map the same letter to different glyphs, so the glyph found tells which
// subtable was picked. Pairs are given in both orders to show that rank decides and position does
// not: (3, 10) beats (3, 1), which beats (0, 3). In the format 14 case the (3, 10) entry wins and
// is then refused, although a usable (3, 1) follows: the choice is made before the format is
// looked at, with no second try.
TEST(ParseCmap, ChoosesSubtableByScore) {
    const auto a = cmap4({{0x41, 0x41, 1, 0}, {0xFFFF, 0xFFFF, 1, 0}});  // A -> 0x42
    const auto b = cmap4({{0x41, 0x41, 2, 0}, {0xFFFF, 0xFFFF, 1, 0}});  // A -> 0x43
    struct Case {
        std::vector<Encoding> encs;
        std::uint16_t want;
        Error err;
    } cases[] = {
        {{{0, 3, a}, {3, 1, b}}, 0x43, Error::None},
        {{{3, 1, a}, {0, 3, b}}, 0x42, Error::None},
        {{{3, 10, a}, {3, 1, b}}, 0x42, Error::None},
        {{{3, 1, b}, {3, 10, a}}, 0x42, Error::None},
        {{{3, 1, a}, {3, 1, b}}, 0x42, Error::None},  // equal scores: first
        {{{3, 0, a}}, 0, Error::Unsupported},
        {{{1, 0, a}}, 0, Error::Unsupported},
        {{{3, 10, Buf().u16(14).u16(0).u32(40).u32(0).u32(0).b}, {3, 1, a}}, 0, Error::Unsupported},
        {{}, 0, Error::Unsupported},
    };
    for (const Case& c : cases) {
        const auto t = cmap_table(c.encs);
        auto m = parse_cmap(Bytes(t), std::pmr::get_default_resource());
        if (c.err != Error::None) {
            EXPECT_EQ(m.error(), c.err);
            continue;
        }
        ASSERT_TRUE(m);
        EXPECT_EQ(cmap_lookup(*m, 0x41), c.want);
    }
}

// With three segments, a range offset of 4 in segment 1 counts from that field's own position,
// over the fields of segments 1 and 2, to the first array entry. Code 0x100 therefore reads 7 and
// adds the delta 5 to give 12. Code 0x101 reads 0, which means no glyph, so the delta is not
// added. Code 0xFFFF has delta 1 and wraps to 0, and 0x10000 lies beyond what format 4 can hold.
TEST(ParseCmap, Format4Lookups) {
    // Segment 0: 'A'..'C' by delta; segment 1: 0x100..0x102 through the glyph array.
    const auto sub = cmap4({{0x41, 0x43, 10, 0}, {0x100, 0x102, 5, 4}, {0xFFFF, 0xFFFF, 1, 0}}, {7, 0, 65535});
    const auto t = cmap_table({{3, 1, sub}});
    auto m = parse_cmap(Bytes(t), std::pmr::get_default_resource());
    ASSERT_TRUE(m) << name(m.error());
    EXPECT_EQ(m->format, Cmap_Format::Format_4);
    const std::pair<std::uint32_t, std::uint16_t> cases[] = {
        {0x41, 0x4B}, {0x43, 0x4D}, {0x44, 0}, {0x40, 0}, {0x100, 12}, {0x101, 0},
        {0x102, 4},  // (65535 + 5) mod 65536
        {0xFFFF, 0}, {0x10000, 0},
    };
    for (auto [cp, g] : cases) EXPECT_EQ(cmap_lookup(*m, cp), g) << std::hex << cp;
}

// These tables must be refused while parsing, not at lookup. The first lacks the closing segment
// that ends at 0xFFFF. In the second, an offset of 2 from segment 0 lands on segment 1's own
// offset field rather than in the glyph array.
TEST(ParseCmap, Format4Refusals) {
    // Hands back just the error, since the table bytes are a temporary that is gone once the
    // return expression ends.
    auto bad = [](std::vector<std::uint8_t> sub) {
        return parse_cmap(Bytes(cmap_table({{3, 1, sub}})), std::pmr::get_default_resource()).error();
    };
    EXPECT_EQ(bad(cmap4({{0x41, 0xFFFE, 1, 0}})), Error::Malformed);
    EXPECT_EQ(bad(cmap4({{0x41, 0x42, 0, 2}, {0xFFFF, 0xFFFF, 1, 0}})), Error::Malformed);  // points before array
    EXPECT_EQ(bad(cmap4({{0x41, 0x42, 0, 5}, {0xFFFF, 0xFFFF, 1, 0}}, {1, 2})), Error::Malformed);  // odd
    auto cut = cmap4({{0x41, 0x42, 0, 0}, {0xFFFF, 0xFFFF, 1, 0}});
    cut.resize(cut.size() - 3);
    EXPECT_EQ(bad(cut), Error::Malformed);
}

// A glyph is the group's first glyph plus the distance from its first code: 0x41 - 0x20 + 1 =
// 0x22. For 0x1F60A the sum is 65540, which is kept modulo 65536 and gives 4.
TEST(ParseCmap, Format12LookupsAndRefusals) {
    const auto t = cmap_table({{3, 10, cmap12({{0x20, 0x7E, 1}, {0x1F600, 0x1F64F, 65530}, {0x10FFF0, 0x10FFFF, 9}})}});
    auto m = parse_cmap(Bytes(t), std::pmr::get_default_resource());
    ASSERT_TRUE(m);
    EXPECT_EQ(cmap_lookup(*m, 0x41), 0x22);
    EXPECT_EQ(cmap_lookup(*m, 0x1F60A), std::uint16_t(65530 + 10));  // low 16 bits
    EXPECT_EQ(cmap_lookup(*m, 0x10FFFF), 24);
    EXPECT_EQ(cmap_lookup(*m, 0x7F), 0);
    EXPECT_EQ(cmap_lookup(*m, 0xFFFFFFFF), 0);
    auto err = [](std::vector<Group> g) {
        return parse_cmap(Bytes(cmap_table({{3, 10, cmap12(g)}})), std::pmr::get_default_resource()).error();
    };
    // Groups must ascend without touching: the first pair is out of order, the second shares code
    // 20, and the third group ends before it starts.
    EXPECT_EQ(err({{10, 20, 1}, {5, 8, 1}}), Error::Malformed);
    EXPECT_EQ(err({{10, 20, 1}, {20, 30, 1}}), Error::Malformed);
    EXPECT_EQ(err({{10, 5, 1}}), Error::Malformed);
    // A huge declared group count with no bytes behind it fails before anything is allocated.
    auto huge = cmap12({});
    // Byte 12 is the top byte of the big-endian group count, so the table now claims 0x10000000
    // groups.
    huge[12] = 0x10;
    EXPECT_EQ(parse_cmap(Bytes(cmap_table({{3, 10, huge}})), std::pmr::get_default_resource()).error(),
              Error::Malformed);
    // A count of zero is valid, unlike a count that the bytes cannot back: the map parses and
    // finds no glyph for the code.
    auto empty = parse_cmap(Bytes(cmap_table({{3, 10, cmap12({})}})), std::pmr::get_default_resource());
    ASSERT_TRUE(empty);
    EXPECT_EQ(cmap_lookup(*empty, 0x41), 0);
}

// Follows one font through its whole life. Three glyphs make index 3 the first invalid one, which
// the outline call reports as Not_Found.
TEST(ParseFont, LoadsMinimalFont) {
    Font_Parts p;
    p.glyphs = {{}, simple_glyph({{{0, 0}, {100, 0}, {100, 700}}}), {}};
    const auto bytes = font_file(p);
    auto f = font_load(bytes);
    ASSERT_TRUE(f) << name(f.error());
    EXPECT_EQ(f->units_per_em, 1000);
    EXPECT_EQ(f->num_glyphs, 3);
    EXPECT_EQ(f->ascent, 800);
    EXPECT_EQ(f->descent, -200);
    EXPECT_EQ(f->line_gap, 90);
    EXPECT_EQ(f->x_min, -10);
    EXPECT_EQ(f->y_max, 800);
    EXPECT_EQ(font_glyph_index(*f, 'A'), 1);
    EXPECT_EQ(font_glyph_index(*f, 'B'), 2);
    EXPECT_EQ(hmtx_glyph_metric(f->_hmtx, 2).advance, 520);
    Outline o;
    EXPECT_EQ(font_glyph_outline(*f, 1, &o), Font_Error::None);
    EXPECT_EQ(o.points.size(), 3u);
    EXPECT_EQ(font_glyph_outline(*f, 3, &o), Font_Error::Not_Found);
    EXPECT_FALSE(f->_hint_metrics.valid);
    outline_destroy(o);
    // Destroying resets the font in place, so the fields can still be read afterwards, and the
    // second call below must find nothing left to release.
    font_destroy(&*f);
    EXPECT_EQ(f->units_per_em, 0);
    EXPECT_TRUE(f->_cmap.seg_end.empty());
    font_destroy(&*f);
}

// The first inputs fail on the file header, before any table matters. The rest begin with a font
// that loads and spoil one thing, with pairs on either side of a limit: 15 is refused and 16
// accepted, 16384 accepted and 16385 refused. Errors from parse_cmap must come out of font_load
// with the same meaning, as the two cmap cases show.
TEST(ParseFont, LoadFailures) {
    auto load_err = [](const std::vector<std::uint8_t>& b) {
        auto f = font_load(b);
        return f ? Font_Error::None : f.error();
    };
    EXPECT_EQ(load_err({'t', 't', 'c', 'f'}), Font_Error::Unsupported);
    EXPECT_EQ(load_err({0, 1, 0}), Font_Error::Malformed);
    EXPECT_EQ(load_err({'w', 'O', 'F', 'F', 0, 0, 0, 0, 0, 0, 0, 0}), Font_Error::Malformed);
    // The edit is a plain function pointer, so the lambdas in the table cannot capture; each one
    // works on a fresh Font_Parts and no change carries over to the next case.
    struct Case {
        const char* what;
        void (*edit)(Font_Parts&);
        Font_Error want;
    } cases[] = {
        {"upem 15", [](Font_Parts& p) { p.units_per_em = 15; }, Font_Error::Malformed},
        {"upem 16385", [](Font_Parts& p) { p.units_per_em = 16385; }, Font_Error::Malformed},
        {"upem 16", [](Font_Parts& p) { p.units_per_em = 16; }, Font_Error::None},
        {"upem 16384", [](Font_Parts& p) { p.units_per_em = 16384; }, Font_Error::None},
        {"long loca", [](Font_Parts& p) { p.loc_format = 1; }, Font_Error::None},
        {"loc format 2", [](Font_Parts& p) { p.loc_format = 2; }, Font_Error::Malformed},
        {"no h metrics", [](Font_Parts& p) { p.n_metrics = 0; }, Font_Error::Malformed},
        {"fewer h metrics", [](Font_Parts& p) { p.n_metrics = 1; }, Font_Error::None},
        {"symbol cmap", [](Font_Parts& p) { p.cmap = cmap_table({{3, 0, cmap4({{0xFFFF, 0xFFFF, 1, 0}})}}); },
         Font_Error::Unsupported},
        {"bad cmap", [](Font_Parts& p) { p.cmap = cmap_table({{3, 1, cmap4({{0x41, 0xFFFE, 1, 0}})}}); },
         Font_Error::Malformed},
    };
    for (const Case& c : cases) {
        Font_Parts p;
        c.edit(p);
        EXPECT_EQ(load_err(font_file(p)), c.want) << c.what;
    }
    // A metric count above the glyph count is refused.
    {
        Font_Parts p;
        auto tables = font_tables(p);
        // Byte 35 is the low byte of the metric count, the last field of hhea. Editing the
        // finished table keeps maxp and hmtx as they were.
        for (auto& t : tables)
            if (t.tag == "hhea") t.data[35] = 4;
        EXPECT_EQ(load_err(sfnt(0x00010000, tables)), Font_Error::Malformed);
    }
    // Each required table missing.
    for (const char* tag : {"head", "maxp", "hhea", "cmap", "hmtx", "loca", "glyf"}) {
        Font_Parts p;
        auto tables = font_tables(p);
        // The directory is written anew from what remains, so the tag is truly absent rather than
        // pointing at an empty table.
        std::erase_if(tables, [&](const Table& t) { return t.tag == tag; });
        EXPECT_EQ(load_err(sfnt(0x00010000, tables)), Font_Error::Missing_Table) << tag;
    }
}

// Tests the end check to the byte: a table may stop exactly at the end of the file, but not one
// byte past it.
TEST(ParseFont, TableRecordBounds) {
    Font_Parts p;
    p.glyphs = {{}, simple_glyph({{{0, 0}, {100, 0}, {100, 700}}})};
    auto bytes = font_file(p);
    // The last table (maxp) ends exactly at the file's end once its padding is cut.
    const std::size_t n = bytes[5];
    std::size_t last_end = 0, last_rec = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Records follow a 12-byte header and take 16 bytes each, with the big-endian offset at 8
        // and the length at 12.
        const std::size_t r = 12 + 16 * i;
        const std::size_t off = (bytes[r + 8] << 24) | (bytes[r + 9] << 16) | (bytes[r + 10] << 8) | bytes[r + 11];
        const std::size_t len = (bytes[r + 12] << 24) | (bytes[r + 13] << 16) | (bytes[r + 14] << 8) | bytes[r + 15];
        if (off + len > last_end) last_end = off + len, last_rec = r;
    }
    // Without this cut, the padding after the last table could absorb the extra byte added below
    // and the file would still load.
    bytes.resize(last_end);
    EXPECT_TRUE(font_load(bytes));
    bytes[last_rec + 15] += 1;
    EXPECT_EQ(font_load(bytes).error(), Font_Error::Malformed);
    // A record whose offset plus length wraps 32 bits.
    bytes[last_rec + 15] -= 1;
    // For example, offset 0x400 with length 0xFFFFFF06 adds up to 0x306 in 32 bits, which looks
    // well inside the file. The check must use a wider sum or subtract instead.
    bytes[last_rec + 12] = 0xFF, bytes[last_rec + 13] = 0xFF, bytes[last_rec + 14] = 0xFF;
    EXPECT_EQ(font_load(bytes).error(), Font_Error::Malformed);
}

// Three full metrics take 12 bytes and serve five glyphs; the bearings of glyphs 3 and 4 follow
// alone. Glyph 4 takes its bearing from byte 12 + 2 * (4 - 3) = 14, which gives 7, and repeats
// glyph 2's advance of 30. Index 5 is past the last glyph and gives zero instead of an error.
TEST(ParseFont, HmtxSharesLastAdvance) {
    const std::uint8_t bytes[] = {0, 10, 0, 1, 0, 20, 0, 2, 0, 30, 0, 3, 0xFF, 0xF0, 0, 7};
    Hmtx_Table h{Bytes(bytes), 3, 5};
    EXPECT_EQ(hmtx_glyph_metric(h, 4).advance, 30);
    EXPECT_EQ(hmtx_glyph_metric(h, 4).left_side_bearing, 7);
    EXPECT_EQ(hmtx_glyph_metric(h, 3).left_side_bearing, -16);
    EXPECT_EQ(hmtx_glyph_metric(h, 1).advance, 20);
    EXPECT_EQ(hmtx_glyph_metric(h, 5).advance, 0);
}

// Needs these font files on the machine, and an unreadable one fails the test rather than being
// skipped. The descender is below zero because heights are measured upwards from the baseline.
TEST(ParseFont, LoadsBuildRootFonts) {
    for (const char* path : {dejavu, dejavu_mono, inter, urw_cff, jetbrains}) {
        const auto bytes = read_file(path);
        ASSERT_FALSE(bytes.empty()) << path;
        auto f = font_load(bytes);
        ASSERT_TRUE(f) << path << ": " << name(f.error());
        EXPECT_NE(font_glyph_index(*f, 'a'), 0) << path;
        EXPECT_TRUE(f->_hint_metrics.valid) << path;
        EXPECT_GT(f->_hint_metrics.cap_height, f->_hint_metrics.x_height) << path;
        EXPECT_LT(f->_hint_metrics.descender, 0) << path;
        EXPECT_TRUE(f->_has_gsub || f->_has_gpos) << path;
        font_destroy(&*f);
    }
}

namespace {

// The tables of a font file, to be edited and written out again with sfnt().
std::vector<Table> tables_of(const std::vector<std::uint8_t>& f) {
    // Reads the directory without checking bounds, so the input must be a whole, well-formed font.
    // Tags and contents are copied, which lets callers pass a temporary.
    std::vector<Table> out;
    const unsigned n = (f[4] << 8) | f[5];
    auto u32 = [&](std::size_t at) {
        // The top byte is widened before the shift, because a byte of 0x80 or more shifted by 24
        // would not fit a signed int.
        return (std::uint32_t(f[at]) << 24) | (f[at + 1] << 16) | (f[at + 2] << 8) | f[at + 3];
    };
    for (unsigned i = 0; i < n; ++i) {
        const std::size_t r = 12 + 16 * i;
        const std::uint32_t off = u32(r + 8), len = u32(r + 12);
        out.push_back({std::string(reinterpret_cast<const char*>(&f[r]), 4),
                       std::vector<std::uint8_t>(f.begin() + off, f.begin() + off + len)});
    }
    return out;
}

}  // namespace

// A table the font can do without must not stop it from loading: the matching flag stays false.
// The COLR table here holds one base glyph, 5, drawn with one layer that uses glyph 3.
TEST(ParseFont, OptionalTablesFailQuietly) {
    // COLR without CPAL: no colour; with both: colour glyphs.
    const auto colr = Buf().u16(0).u16(1).u32(14).u32(20).u16(1).u16(5).u16(0).u16(1).u16(3).u16(0).b;
    // One palette with one colour: a 12-byte header, a two-byte palette index, then the colour
    // record at offset 14.
    const auto cpal = Buf().u16(0).u16(1).u16(1).u16(1).u32(14).u16(0).bytes({1, 2, 3, 4}).b;
    auto base = tables_of(read_file(dejavu_mono));
    auto with_colr = base;
    with_colr.push_back({"COLR", colr});
    auto bytes = sfnt(0x00010000, with_colr);
    auto f = font_load(bytes);
    ASSERT_TRUE(f);
    EXPECT_FALSE(f->_has_colr);
    with_colr.push_back({"CPAL", cpal});
    auto bytes2 = sfnt(0x00010000, with_colr);
    auto f2 = font_load(bytes2);
    ASSERT_TRUE(f2);
    EXPECT_TRUE(f2->_has_colr);
    EXPECT_TRUE(find_base_glyph_record(f2->_colr, 5).found);
    // A damaged fvar makes a static font: gvar and HVAR are then not used.
    auto var = tables_of(read_file(inter));
    // Byte 1 is the low byte of the major version, so the table now claims version 2. The other
    // variation tables are intact but mean nothing without the axes that fvar defines.
    for (auto& t : var)
        if (t.tag == "fvar") t.data[1] = 2;
    auto bytes3 = sfnt(0x00010000, var);
    auto f3 = font_load(bytes3);
    ASSERT_TRUE(f3);
    EXPECT_FALSE(f3->_has_fvar || f3->_has_gvar || f3->_has_hvar || f3->_has_avar);
    EXPECT_EQ(font_set_variation(*f3, make_tag("wght"), 700), Font_Error::Unsupported);
}

// When CFF2 is present it decides the outcome, so a damaged one is an error even though a good
// "CFF " table stands beside it.
TEST(ParseFont, CffFlavourPrefersCff2) {
    auto cff = tables_of(read_file(urw_cff));
    auto with_bad_cff2 = cff;
    with_bad_cff2.push_back({"CFF2", {2, 0, 5, 0, 0}});
    auto bytes = sfnt(make_tag("OTTO"), with_bad_cff2);
    EXPECT_EQ(font_load(bytes).error(), Font_Error::Malformed);
    // Tags are four bytes long, so the trailing space is part of the name; without it nothing
    // would be erased.
    std::erase_if(cff, [](const Table& t) { return t.tag == "CFF "; });
    auto bytes2 = sfnt(make_tag("OTTO"), cff);
    EXPECT_EQ(font_load(bytes2).error(), Font_Error::Missing_Table);
}
