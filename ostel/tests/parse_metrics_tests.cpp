/*
 * Builds variable-font tables in memory (fvar, avar, HVAR, MVAR and the item variation store
 * behind the last two) and checks parsed fields and computed deltas against values worked out by
 * hand. ivs makes the store, which the HVAR and MVAR tests append to their own header before
 * patching in its offset. The delta lookups take normalized coordinates, -1 to 1. The fvar and
 * avar tests also damage a good table in place to see which error it gives.
 */
#include <gtest/gtest.h>

#include <array>

#include "ostel/parse/parse.hpp"
#include "ostel/tests/parse_support.hpp"

using namespace ostel::parse;
using namespace parse_test;

namespace {

using Region = std::vector<std::array<unsigned, 3>>;  // start, peak, end per axis (F2DOT14)

// An item variation store with one data set: rows of deltas, the first `words` as i16.
std::vector<std::uint8_t> ivs(unsigned axes, const std::vector<Region>& regions,
                              const std::vector<unsigned>& region_indices, unsigned words,
                              const std::vector<std::vector<int>>& rows) {
    Buf b;
    // The header takes 12 bytes: format, region list offset, the number of data sets and, at byte
    // 8, the offset of the one set, known once the regions are written.
    b.u16(1).u32(12).u16(1).u32(0);  // data offset patched below
    b.u16(axes).u16(unsigned(regions.size()));
    for (const Region& r : regions)
        for (const auto& a : r) b.u16(a[0]).u16(a[1]).u16(a[2]);
    const std::size_t data = b.size();
    b.b[8] = std::uint8_t(data >> 24), b.b[9] = std::uint8_t(data >> 16), b.b[10] = std::uint8_t(data >> 8),
    b.b[11] = std::uint8_t(data);
    b.u16(unsigned(rows.size())).u16(words).u16(unsigned(region_indices.size()));
    for (unsigned r : region_indices) b.u16(r);
    // Rows store no length, so each must hold one delta per region index. Deltas after the first
    // words are single bytes in two's complement, -7 being 0xF9.
    for (const auto& row : rows)
        for (std::size_t j = 0; j < row.size(); ++j) j < words ? b.i16(row[j]) : b.u8(unsigned(row[j]) & 0xFF);
    return b.b;
}

}  // namespace

TEST(ParseMetrics, FvarAxisRecords) {
    Buf b;
    // The axis size is 24 where the fields fill 20, so the reader must step by the stated size to
    // find wdth after four spare bytes.
    b.u32(0x00010000).u16(16).u16(2).u16(2).u16(24).u16(0).u16(0);
    b.tag("wght").u32(100 << 16).u32(400 << 16).u32(900 << 16).u16(0).u16(256).u32(0);
    b.tag("wdth").u32(75 << 16).u32(100 << 16).u32(0x00648000).u16(1).u16(257).u32(0);
    auto f = parse_fvar(b.view(), std::pmr::get_default_resource());
    ASSERT_TRUE(f);
    ASSERT_EQ(f->axes.size(), 2u);
    EXPECT_EQ(f->axes[1].tag, make_tag("wdth"));
    // 0x00648000 in 16.16 is 100 + 0x8000 / 65536 = 100.5.
    EXPECT_EQ(f->axes[1].max_value, 100.5f);
    EXPECT_EQ(f->axes[0].default_value, 400.0f);
    EXPECT_EQ(f->axes[1].name_id, 257);
    // Byte 10 holds the axis size, and 16 is too small for the 20 bytes of fields.
    b.put16(10, 16);
    EXPECT_EQ(parse_fvar(b.view(), std::pmr::get_default_resource()).error(), Error::Malformed);
    b.put16(10, 24);
    // Five bytes take the four spare ones and half of the last name id, so the second record is
    // incomplete.
    b.b.resize(b.size() - 5);
    EXPECT_EQ(parse_fvar(b.view(), std::pmr::get_default_resource()).error(), Error::Malformed);
}

TEST(ParseMetrics, AvarMapsAndVersions) {
    Buf b;
    b.u32(0x00010000).u16(0).u16(1).u16(4);
    // Pairs in F2DOT14: -1 to -1, 0 to 0, 0.5 to 0.75 and 1 to 1. Between pairs the map is linear:
    // 0.25 is half way to 0.5 and gives 0.375.
    b.u16(0xC000).u16(0xC000).u16(0).u16(0).u16(0x2000).u16(0x3000).u16(0x4000).u16(0x4000);
    auto a = parse_avar(b.view(), std::pmr::get_default_resource());
    ASSERT_TRUE(a);
    ASSERT_EQ(a->segment_maps.size(), 1u);
    EXPECT_EQ(avar_map(a->segment_maps[0], 0.5f), 0.75f);
    EXPECT_EQ(avar_map(a->segment_maps[0], 0.25f), 0.375f);
    EXPECT_EQ(avar_map(a->segment_maps[0], 0.75f), 0.875f);
    EXPECT_EQ(avar_map(a->segment_maps[0], -0.5f), -0.5f);
    // This is the low byte of the major version. It is restored before the next check, so that one
    // fault is tested at a time.
    b.b[1] = 2;
    EXPECT_EQ(parse_avar(b.view(), std::pmr::get_default_resource()).error(), Error::Unsupported);
    b.b[1] = 1;
    b.put16(8, 60000);  // more pairs than bytes
    EXPECT_EQ(parse_avar(b.view(), std::pmr::get_default_resource()).error(), Error::Malformed);
}

TEST(ParseMetrics, ItemVariationStoreScalars) {
    const Region ramp = {{0, 0x4000, 0x4000}};
    // Each region has one delta in row. Its scalar is 1 at the peak and falls linearly towards
    // start and end. In the last case 0.75 lies half way from peak 0.5 to end 1, so 100 gives 50.
    struct Case {
        std::vector<Region> regions;
        std::vector<int> row;
        float coord;
        int want;
    } cases[] = {
        {{ramp}, {10}, 0.0f, 0},
        {{ramp}, {10}, 0.5f, 5},
        {{ramp}, {10}, 1.0f, 10},
        {{ramp, ramp}, {3, -3}, 0.5f, 0},  // trunc(1.5) + trunc(-1.5)
        {{{{0xC000, 0xC000, 0}}}, {8}, -0.25f, 2},
        {{{{0x1000, 0x2000, 0x4000}}}, {100}, 0.75f, 50},
    };
    for (const Case& c : cases) {
        std::vector<unsigned> idx;
        for (unsigned i = 0; i < c.regions.size(); ++i) idx.push_back(i);
        const auto t = ivs(1, c.regions, idx, unsigned(c.row.size()), {c.row});
        const float coords[] = {c.coord};
        EXPECT_EQ(ivs_lookup_delta(Bytes(t), 0, 0, 0, coords), c.want) << c.coord;
    }
    const auto t = ivs(2, {{{0, 0x4000, 0x4000}, {0, 0, 0}}}, {0}, 1, {{10}, {20}});
    // The region's second axis has peak 0, which leaves the scalar alone, so the first axis gives
    // the full delta.
    const float two[] = {1.0f, 0.0f}, three[] = {1.0f, 0.0f, 0.0f};
    EXPECT_EQ(ivs_lookup_delta(Bytes(t), 0, 0, 1, two), 20);
    EXPECT_EQ(ivs_lookup_delta(Bytes(t), 0, 0, 1, three), 0);  // axis count differs
    EXPECT_EQ(ivs_lookup_delta(Bytes(t), 0, 0, 2, two), 0);    // past the items
    EXPECT_EQ(ivs_lookup_delta(Bytes(t), 0, 1, 0, two), 0);    // past the data sets
    // Byte deltas after the word deltas.
    const auto mixed = ivs(1, {ramp, ramp}, {0, 1}, 1, {{1000, -7}});
    // The sum is 1000 - 7; a byte read as unsigned would add 249 instead.
    const float one[] = {1.0f};
    EXPECT_EQ(ivs_lookup_delta(Bytes(mixed), 0, 0, 0, one), 993);
}

TEST(ParseMetrics, HvarAdvanceMapping) {
    // Rows: outer 0 only, inner 0..5; advance mapping format 0x13 (2-byte entries, 4 inner bits).
    std::vector<std::vector<int>> rows;
    for (int i = 0; i < 6; ++i) rows.push_back({10 * (i + 1)});
    const auto store = ivs(1, {{{0, 0x4000, 0x4000}}}, {0}, 1, rows);
    Buf h;
    h.u32(0x00010000).u32(20).u32(0).u32(0).u32(0);
    const std::size_t map = h.size();
    // Entries 5, 3 and 1 serve glyphs 0, 1 and 2. The map takes 10 bytes, so the store starts at
    // map + 10 = 30.
    h.u8(0).u8(0x13).u16(3).u16(0x0005).u16(0x0003).u16(0x0001);
    h.append(store);
    h.b[4] = 0, h.b[5] = 0, h.b[6] = 0, h.b[7] = std::uint8_t(map + 10);
    h.b[11] = std::uint8_t(map);
    auto hv = parse_hvar(h.view());
    ASSERT_TRUE(hv);
    const float full[] = {1.0f};
    EXPECT_EQ(hvar_advance_delta(*hv, 0, full), 60);  // inner 5
    EXPECT_EQ(hvar_advance_delta(*hv, 1, full), 40);
    EXPECT_EQ(hvar_advance_delta(*hv, 9, full), 20);  // past the map: its last entry
    // Entry 0x0025 splits as outer 2, inner 5 (the store has no outer 2: delta 0).
    h.put16(map + 4, 0x0025);
    EXPECT_EQ(hvar_advance_delta(*parse_hvar(h.view()), 0, full), 0);
    // Without a mapping the glyph id is the inner index.
    Hvar direct = *hv;
    // Offset 0 means that there is no mapping; glyph 2 then reads row 2, delta 30.
    direct.advance_mapping_off = 0;
    EXPECT_EQ(hvar_advance_delta(direct, 2, full), 30);
}

TEST(ParseMetrics, MvarFirstRecordWins) {
    const auto store = ivs(1, {{{0, 0x4000, 0x4000}}}, {0}, 1, {{5}, {9}});
    Buf m;
    m.u32(0x00010000).u16(0).u16(8).u16(3).u16(0);
    // Each record is a tag with an outer and an inner index. The first hasc points at delta 5,
    // which at 0.5 gives 2.5, cut to 2; the second would give 4.
    m.tag("hasc").u16(0).u16(0).tag("hasc").u16(0).u16(1).tag("xhgt").u16(0).u16(1);
    const std::size_t ivs_off = m.size();
    m.append(store);
    m.put16(10, unsigned(ivs_off));
    auto mv = parse_mvar(m.view());
    ASSERT_TRUE(mv);
    const float half[] = {0.5f};
    EXPECT_EQ(mvar_lookup_delta(*mv, make_tag("hasc"), half), 2);
    EXPECT_EQ(mvar_lookup_delta(*mv, make_tag("xhgt"), half), 4);
    EXPECT_EQ(mvar_lookup_delta(*mv, make_tag("hdsc"), half), 0);
}
