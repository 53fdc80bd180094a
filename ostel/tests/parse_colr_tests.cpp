/*
 * Checks palette lookup and the reading of COLR version 0 and 1 tables on bytes assembled in
 * memory. The first two tests write their tables by hand; the others use Colr_Builder, where
 * paints are added, then linked, and finish lays out and parses the table. Links have to be made
 * before finish, which copies the paints. The tests then look up a base glyph's root paint and
 * flatten the graph below it into a list of layers with walk_brush or walk_paint.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "ostel/parse/parse.hpp"
#include "ostel/tests/parse_support.hpp"

using namespace ostel::parse;
using namespace parse_test;

namespace {

// A COLR version 1 table assembled paint by paint; offsets are patched once targets exist.
struct Colr_Builder {
    Buf b;
    std::size_t base_list = 0, layer_list = 0;
    // The 34-byte version 1 header. The base glyph list offset is at byte 14 and the layer list
    // offset at 18; finish fills in both.
    Colr_Builder() { b.u16(1).u16(0).u32(0).u32(0).u16(0).u32(0).u32(0).u32(0).u32(0).u32(0); }
    // Returns the paint's position in b, which link and finish take as its handle.
    std::size_t add(std::initializer_list<unsigned> bytes) {
        const std::size_t at = b.size();
        b.bytes(bytes);
        return at;
    }
    // Writes a 24-bit big-endian offset, counted from the start of the paint, at byte field of
    // that paint. target must lie after paint, or the unsigned difference wraps. An 8-byte paint
    // linked to the one right after it gets 00 00 08.
    void link(std::size_t paint, std::size_t field, std::size_t target) {
        const std::size_t rel = target - paint;
        b.b[paint + field] = std::uint8_t(rel >> 16), b.b[paint + field + 1] = std::uint8_t(rel >> 8),
                        b.b[paint + field + 2] = std::uint8_t(rel);
    }
    static void put32(std::vector<std::uint8_t>& v, std::size_t at, std::size_t x) {
        v[at] = std::uint8_t(x >> 24), v[at + 1] = std::uint8_t(x >> 16), v[at + 2] = std::uint8_t(x >> 8),
        v[at + 3] = std::uint8_t(x);
    }
    // Base glyph list and layer list go last, pointing back at paints written before.
    Colr finish(const std::vector<std::pair<unsigned, std::size_t>>& roots, const std::vector<std::size_t>& layers) {
        // Lists hold offsets forward from themselves, so the paints they name are copied after them.
        Buf lists;
        const std::size_t start = b.size();
        base_list = start;
        lists.u32(std::uint32_t(roots.size()));
        // A glyph ID and a placeholder for the paint offset. The format sorts these records by
        // glyph ID, so roots should be given in ascending order.
        for (auto [g, p] : roots) lists.u16(g).u32(0);
        layer_list = start + lists.size();
        lists.u32(std::uint32_t(layers.size()));
        for (std::size_t i = 0; i < layers.size(); ++i) lists.u32(0);
        // A paint at position p in b is found at copy + p in the output. Links between paints are
        // relative, so they hold in the copy without changes.
        const std::size_t copy = start + lists.size();
        // Paint offsets are relative to a list: shift all paints by appending a copy after it.
        std::vector<std::uint8_t> out = b.b;
        out.insert(out.end(), lists.b.begin(), lists.b.end());
        out.insert(out.end(), b.b.begin(), b.b.end());
        for (std::size_t i = 0; i < roots.size(); ++i)
            put32(out, base_list + 4 + 6 * i + 2, copy + roots[i].second - base_list);
        // Skips the 4-byte count, then 4 bytes per entry. The base glyph records above are 6 bytes
        // each, with the offset after a 2-byte glyph ID.
        for (std::size_t i = 0; i < layers.size(); ++i) put32(out, layer_list + 4 + 4 * i, copy + layers[i] - layer_list);
        put32(out, 14, base_list);
        put32(out, 18, layer_list);
        // Kept in the member before parsing, so the parsed table's bytes last as long as the
        // builder.
        bytes = out;
        auto c = new_colr(Bytes(bytes));
        EXPECT_TRUE(c);
        return *c;
    }
    std::vector<std::uint8_t> bytes;
};

// Offsets only point forward: a paint is added before its children and linked after.
std::size_t glyph_paint(Colr_Builder& cb, unsigned glyph) { return cb.add({10, 0, 0, 0, glyph >> 8, glyph & 0xFF}); }

}  // namespace

TEST(ParseColr, PalettesAndHeaders) {
    Buf cpal;
    // Two palettes of two entries, four colour records from byte 16, and the palettes' first
    // records 0 and 2.
    cpal.u16(0).u16(2).u16(2).u16(4).u32(16).u16(0).u16(2);
    cpal.bytes({0x10, 0x20, 0x30, 0xFF, 1, 2, 3, 4, 9, 9, 9, 9, 8, 8, 8, 8});
    auto p = new_cpal(cpal.view());
    ASSERT_TRUE(p);
    EXPECT_EQ(cpal_lookup(*p, 0), 0xFFu << 24 | 0x10u << 16 | 0x20u << 8 | 0x30u);  // stored B, G, R, A
    EXPECT_EQ(cpal_lookup(*p, 1), (4u << 24) | (1u << 16) | (2u << 8) | 3u);
    // Record 2 exists but belongs to the second palette; the lookup stays within the first and
    // gives 0.
    EXPECT_EQ(cpal_lookup(*p, 2), 0u);
    Buf v2;
    v2.u16(2).u16(0).u32(0).u32(0).u16(0);
    EXPECT_EQ(new_colr(v2.view()).error(), Error::Unsupported);
    EXPECT_EQ(new_cpal(Bytes(cpal.b.data(), 6)).error(), Error::Malformed);
}

TEST(ParseColr, Version0Layers) {
    Buf c;
    // Two base glyph records start at 14 and, at 6 bytes each, end at 26, where the three layer
    // records begin.
    c.u16(0).u16(2).u32(14).u32(26).u16(3);
    // Glyph 5 has layers 0 and 1; glyph 9 has layer 2.
    c.u16(5).u16(0).u16(2).u16(9).u16(2).u16(1);
    c.u16(100).u16(0).u16(101).u16(0xFFFF).u16(102).u16(3);
    auto colr = new_colr(c.view());
    ASSERT_TRUE(colr);
    const Base_Glyph_Record r = find_base_glyph_record(*colr, 9);
    EXPECT_TRUE(r.found);
    EXPECT_EQ(r.first_layer, 2);
    // 6 falls between the two glyphs listed, so a search must not settle for a neighbour.
    EXPECT_FALSE(find_base_glyph_record(*colr, 6).found);
    auto layers = colr_v0_layers(*colr, 5, std::pmr::get_default_resource());
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[1].glyph_id, 101);
    // The index 0xFFFF, which stands for the text colour in COLR, is passed through unchanged.
    EXPECT_EQ(layers[1].palette_index, 0xFFFF);
}

TEST(ParseColr, CompositeModeAppliesToFirstSourceLayer) {
    Colr_Builder cb;
    // Bytes 1 to 3 hold the source offset, byte 4 the mode and bytes 5 to 7 the backdrop offset,
    // which is why the links below use fields 1 and 5.
    const std::size_t comp = cb.add({32, 0, 0, 0, 23, 0, 0, 0});  // multiply
    const std::size_t src = cb.add({1, 2, 0, 0, 0, 0});          // layers 0 and 1: g1, g2
    const std::size_t g1 = glyph_paint(cb, 11), g2 = glyph_paint(cb, 12), g3 = glyph_paint(cb, 13);
    const std::size_t solid = cb.add({2, 0, 3, 0x40, 0});  // palette 3, alpha 1
    const std::size_t half = cb.add({2, 0, 4, 0x20, 0});   // palette 4, alpha 0.5
    cb.link(comp, 1, src);
    cb.link(comp, 5, g3);
    cb.link(g1, 1, solid);
    cb.link(g2, 1, half);
    cb.link(g3, 1, solid);
    const Colr colr = cb.finish({{7, comp}}, {g1, g2});
    const std::uint32_t root = find_base_glyph_paint(colr, 7);
    ASSERT_NE(root, 0u);
    auto layers = walk_brush(colr, root, std::pmr::get_default_resource());
    ASSERT_EQ(layers.size(), 3u);
    EXPECT_EQ(layers[0].glyph_id, 13);  // backdrop first
    // Mode 3 is source-over, the value for layers that no composite mode is applied to.
    EXPECT_EQ(layers[0].composite_mode, 3);
    EXPECT_EQ(layers[1].glyph_id, 11);
    EXPECT_EQ(layers[1].composite_mode, 23);
    // The second source layer stays source-over; the multiply is carried by the first one alone.
    EXPECT_EQ(layers[2].composite_mode, 3);
    EXPECT_EQ(layers[2].brush.alpha, 0.5f);
    auto solid_layers = walk_paint(colr, root, std::pmr::get_default_resource());
    ASSERT_EQ(solid_layers.size(), 3u);
    EXPECT_EQ(solid_layers[2].palette_index, 4);
    colr_brush_layers_destroy(layers);
    EXPECT_TRUE(layers.empty());
}

TEST(ParseColr, GradientsTransformsAndEmptyBranches) {
    Colr_Builder cb;
    // Three layers from entry 0 on: a rotated glyph with a gradient, a glyph whose gradient has no
    // stops, and a fill without a glyph. Just the first gives a layer.
    const std::size_t layers = cb.add({1, 3, 0, 0, 0, 0});
    const std::size_t self = cb.add({11, 0, 9});           // ColrGlyph naming its own base glyph
    const std::size_t rot = cb.add({24, 0, 0, 0, 0x10, 0});  // rotate by a quarter turn
    const std::size_t g = glyph_paint(cb, 21), g_empty = glyph_paint(cb, 22);
    // After the colour line offset come the points (10, 20), (30, 40) and (0, 0).
    const std::size_t lin = cb.add({4, 0, 0, 0, 0, 10, 0, 20, 0, 30, 0, 40, 0, 0, 0, 0});
    const std::size_t lin_empty = cb.add({4, 0, 0, 0, 0, 10, 0, 20, 0, 30, 0, 40, 0, 0, 0, 0});
    // Extend mode, stop count, then offset, palette index and alpha for each stop: (0, 5, 1) and
    // (1, 6, 0.5), with 0x4000 as 1.
    const std::size_t line = cb.add({0, 0, 2, 0, 0, 0, 5, 0x40, 0, 0x40, 0, 0, 6, 0x20, 0});  // two stops
    const std::size_t empty_line = cb.add({0, 0, 0});
    const std::size_t bare = cb.add({2, 0, 1, 0x40, 0});  // a fill with no glyph above it
    cb.link(rot, 1, g);
    cb.link(g, 1, lin);
    cb.link(g_empty, 1, lin_empty);
    cb.link(lin, 1, line);
    cb.link(lin_empty, 1, empty_line);
    const Colr colr = cb.finish({{8, layers}, {9, self}}, {rot, g_empty, bare});
    auto out = walk_brush(colr, find_base_glyph_paint(colr, 8), std::pmr::get_default_resource());
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].glyph_id, 21);
    EXPECT_EQ(out[0].brush.kind, Brush_Kind::Linear);
    // This is the x of the second point as stored; the rotation is not worked into the geometry.
    EXPECT_EQ(out[0].brush.geometry[2], 30.0f);
    ASSERT_EQ(out[0].brush.stops.size(), 2u);
    EXPECT_EQ(out[0].brush.stops[1].offset, 1.0f);
    EXPECT_EQ(out[0].brush.stops[1].alpha, 0.5f);
    // A gradient reports the palette index of its first stop.
    EXPECT_EQ(out[0].brush.palette_index, 5);
    EXPECT_EQ(walk_paint(colr, find_base_glyph_paint(colr, 8), std::pmr::get_default_resource()).size(), 1u);
    // The glyph that names itself must end the walk with no layers instead of recursing forever.
    EXPECT_TRUE(walk_brush(colr, find_base_glyph_paint(colr, 9), std::pmr::get_default_resource()).empty());
}

TEST(ParseColr, SharedSubgraphsAreBounded) {
    // Each level's ColrLayers names the next level 255 times: 255^8 paths without a limit.
    Colr_Builder cb;
    std::size_t below = glyph_paint(cb, 3);
    cb.link(below, 1, cb.add({2, 0, 1, 0x40, 0}));
    std::vector<std::size_t> layer_entries;
    for (int level = 0; level < 8; ++level) {
        // The position in the layer list where this level's 255 entries begin.
        const std::size_t first = layer_entries.size();
        for (int k = 0; k < 255; ++k) layer_entries.push_back(below);
        // Children are added before parents here, which works because they are reached through the
        // layer list and not through link.
        below = cb.add({1, 255, unsigned(first >> 24) & 0xFF, unsigned(first >> 16) & 0xFF, unsigned(first >> 8) & 0xFF,
                        unsigned(first) & 0xFF});
    }
    const Colr colr = cb.finish({{1, below}}, layer_entries);
    const auto t0 = std::chrono::steady_clock::now();
    auto out = walk_brush(colr, find_base_glyph_paint(colr, 1), std::pmr::get_default_resource());
    // Reaching the limit keeps the layers found so far, at most 16384, and does not empty the
    // result.
    EXPECT_GT(out.size(), 0u);
    EXPECT_LE(out.size(), std::size_t(1) << 14);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(60)) << "the work budget must end it";
}
