#include <gtest/gtest.h>

#include "ostel/parse/parse.hpp"
#include "ostel/tests/parse_support.hpp"

using namespace ostel::parse;
using namespace parse_test;

namespace {

struct Tuple {
    std::vector<unsigned> peak;  // embedded peak; empty: shared tuple 0
    std::vector<unsigned> start = {}, end = {};
    std::vector<std::uint8_t> data;  // points (when private) and the packed deltas
    bool private_points = true;
    unsigned shared_index = 0;  // the shared tuple named when there is no embedded peak
};

std::vector<std::uint8_t> glyph_data(const std::vector<Tuple>& tuples, const std::vector<std::uint8_t>& shared = {}) {
    Buf h;
    std::size_t header = 4;
    for (const Tuple& t : tuples) header += 4 + 2 * (t.peak.size() + t.start.size() + t.end.size());
    h.u16(unsigned(tuples.size()) | (shared.empty() ? 0 : 0x8000)).u16(unsigned(header));
    for (const Tuple& t : tuples) {
        unsigned index = (t.peak.empty() ? t.shared_index : 0x8000) | (t.start.empty() ? 0 : 0x4000) |
                         (t.private_points ? 0x2000 : 0);
        h.u16(unsigned(t.data.size())).u16(index);
        for (unsigned v : t.peak) h.u16(v);
        for (unsigned v : t.start) h.u16(v);
        for (unsigned v : t.end) h.u16(v);
    }
    h.append(shared);
    for (const Tuple& t : tuples) h.append(t.data);
    return h.b;
}

std::vector<std::uint8_t> gvar_table(unsigned axes, const std::vector<std::vector<unsigned>>& shared,
                                     const std::vector<std::vector<std::uint8_t>>& glyphs) {
    Buf b;
    const std::size_t shared_off = 20 + 4 * (glyphs.size() + 1);
    const std::size_t data_off = shared_off + 2 * axes * shared.size();
    b.u32(0x00010000).u16(axes).u16(unsigned(shared.size())).u32(std::uint32_t(shared_off));
    b.u16(unsigned(glyphs.size())).u16(1).u32(std::uint32_t(data_off));
    std::uint32_t off = 0;
    for (const auto& g : glyphs) b.u32(off), off += std::uint32_t(g.size());
    b.u32(off);
    for (const auto& t : shared)
        for (unsigned v : t) b.u16(v);
    for (const auto& g : glyphs) b.append(g);
    return b.b;
}

struct Gvar_Fixture {
    std::vector<std::uint8_t> bytes;
    Gvar gvar;
    explicit Gvar_Fixture(std::vector<std::uint8_t> b) : bytes(std::move(b)) {
        auto g = parse_gvar(Bytes(bytes), std::pmr::get_default_resource());
        EXPECT_TRUE(g);
        if (g) gvar = std::move(*g);
    }
    std::expected<Point_Deltas, Error> deltas(std::uint16_t glyph, std::vector<float> coords, std::size_t n,
                                              std::vector<Outline_Point> pts = {},
                                              std::vector<std::uint16_t> ends = {}) const {
        return gvar_point_deltas(gvar, glyph, coords, pts, ends, n, std::pmr::get_default_resource());
    }
};

// All points (one point plus four phantoms): x deltas 10, 0, 0, 0, 0; y all zero.
const std::vector<std::uint8_t> all_points_x10 = {0x00, 0x04, 10, 0, 0, 0, 0, 0x84};

}  // namespace

TEST(ParseGvar, TupleWeights) {
    struct Case {
        Tuple tuple;
        float coord, want;
    } cases[] = {
        {{{0x4000}, {}, {}, all_points_x10}, 0.5f, 5.0f},
        {{{0x4000}, {}, {}, all_points_x10}, -0.5f, 0.0f},
        {{{0x4000}, {}, {}, all_points_x10}, 0.0f, 0.0f},
        {{{0xC000}, {}, {}, all_points_x10}, -0.25f, 2.5f},
        {{{0x2000}, {}, {}, all_points_x10}, 0.75f, 0.0f},  // beyond the peak
        {{{0x0CCD}, {0x0CCD}, {0x4000}, all_points_x10}, 0.2f, 0.0f},  // v equals start
        {{{0x2000}, {0x1000}, {0x4000}, all_points_x10}, 0.75f, 5.0f},
        {{{0x2000}, {0x1000}, {0x4000}, all_points_x10}, 0.375f, 10.0f * (0.375f - 0.25f) / 0.25f},
    };
    for (const Case& c : cases) {
        Gvar_Fixture s(gvar_table(1, {}, {glyph_data({c.tuple})}));
        auto d = s.deltas(0, {c.coord}, 1);
        ASSERT_TRUE(d);
        ASSERT_EQ(d->x.size(), 5u);
        EXPECT_NEAR(d->x[0], c.want, 1e-4) << c.coord;
        EXPECT_EQ(d->y[0], 0.0f);
    }
}

TEST(ParseGvar, SharedTuplesAndAxisMismatch) {
    Tuple shared_peak{{}, {}, {}, all_points_x10};
    Gvar_Fixture s(gvar_table(1, {{0x4000}}, {glyph_data({shared_peak}), {}}));
    auto d = s.deltas(0, {1.0f}, 1);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->x[0], 10.0f);
    EXPECT_EQ(s.deltas(0, {1.0f, 0.0f}, 1).error(), Error::Malformed);
    auto beyond = s.deltas(5, {1.0f, 0.0f}, 1);  // past the table's glyphs: no variations
    ASSERT_TRUE(beyond);
    EXPECT_EQ(beyond->x[0], 0.0f);
    auto empty = s.deltas(1, {1.0f}, 1);  // same start and end offset
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->x[0], 0.0f);
}

TEST(ParseGvar, InstanceWeightsOfSharedTuplesGiveWhatEachTupleWeighedGives) {
    // Shared peaks 1.0, -1.0 and 0.5 on one axis; the glyph's tuples name them (or one past
    // them), alone or with a start and end of their own, beside an embedded peak, and some
    // carry deltas that do not decode. Each glyph must vary, or fail, alike whether its
    // tuples are weighed one by one or read from the weights made for the instance.
    const std::vector<std::uint8_t> bad_deltas = {0x00, 0xC3, 0, 0, 0, 0};
    const std::vector<std::vector<Tuple>> glyphs = {
        {Tuple{{}, {}, {}, all_points_x10, true, 0}},
        {Tuple{{}, {}, {}, all_points_x10, true, 1}, Tuple{{}, {}, {}, all_points_x10, true, 2}},
        {Tuple{{}, {0x1000}, {0x4000}, all_points_x10, true, 2}, Tuple{{0x4000}, {}, {}, all_points_x10}},
        {Tuple{{}, {}, {}, all_points_x10, true, 3}},     // past the shared tuples
        {Tuple{{}, {}, {}, bad_deltas, true, 1}},         // damaged, weighing nothing above zero
        {Tuple{{}, {}, {}, all_points_x10, true, 4095}},  // the last index a tuple can name
    };
    std::vector<std::vector<std::uint8_t>> data;
    for (const auto& g : glyphs) data.push_back(glyph_data(g));
    std::vector<std::uint8_t> table = gvar_table(1, {{0x4000}, {0xC000}, {0x2000}}, data);
    Gvar_Fixture whole(table);
    // The same table with its shared tuples moved to its last two bytes: only the first of
    // them lies within it.
    const std::uint32_t last = std::uint32_t(table.size() - 2);
    for (int k = 0; k < 4; ++k) table[8 + k] = std::uint8_t(last >> (24 - 8 * k));
    Gvar_Fixture cut(table);
    for (const Gvar_Fixture* s : {&whole, &cut})
        for (float coord : {-1.0f, -0.5f, 0.0f, 0.3f, 0.5f, 1.0f}) {
            auto weights = gvar_shared_weights(s->gvar, std::vector<float>{coord}, std::pmr::get_default_resource());
            ASSERT_TRUE(weights);
            EXPECT_EQ(weights->size(), s == &whole ? 3u : 1u);
            for (std::uint16_t g = 0; g < glyphs.size(); ++g) {
                auto one_by_one = s->deltas(g, {coord}, 1);
                auto from_instance = gvar_point_deltas(s->gvar, g, std::vector<float>{coord}, {}, {}, 1,
                                                       std::pmr::get_default_resource(), *weights);
                ASSERT_EQ(one_by_one.has_value(), from_instance.has_value()) << "glyph " << g << " at " << coord;
                if (!one_by_one) {
                    EXPECT_EQ(one_by_one.error(), from_instance.error());
                    continue;
                }
                EXPECT_EQ(one_by_one->x, from_instance->x) << "glyph " << g << " at " << coord;
                EXPECT_EQ(one_by_one->y, from_instance->y) << "glyph " << g << " at " << coord;
            }
        }
    // A damaged tuple fails whatever the weight; one naming a tuple past the table fails.
    EXPECT_EQ(whole.deltas(4, {1.0f}, 1).error(), Error::Malformed);
    EXPECT_EQ(whole.deltas(3, {1.0f}, 1).error(), Error::Malformed);
    EXPECT_EQ(cut.deltas(1, {1.0f}, 1).error(), Error::Malformed);
    auto first = whole.deltas(0, {0.5f}, 1);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->x[0], 5.0f);
    EXPECT_EQ(gvar_shared_weights(whole.gvar, std::vector<float>{0.5f, 0.5f}, std::pmr::get_default_resource()).error(),
              Error::Malformed);
}

TEST(ParseGvar, PackedPointsAndDeltas) {
    // Points 5 and 8 (count 2, one run of two bytes), x deltas 7 and 9, y zeros.
    Tuple t{{0x4000}, {}, {}, {0x02, 0x01, 0x05, 0x03, 0x01, 7, 9, 0x81}};
    Gvar_Fixture s(gvar_table(1, {}, {glyph_data({t})}));
    auto d = s.deltas(0, {1.0f}, 10);
    ASSERT_TRUE(d);
    for (std::size_t i = 0; i < d->x.size(); ++i) EXPECT_EQ(d->x[i], i == 5 ? 7 : i == 8 ? 9 : 0) << i;
    // Zero run then a word run: 0, 0, 16 for three points.
    Tuple words{{0x4000}, {}, {}, {0x03, 0x02, 0, 1, 1, 0x81, 0x40, 0x00, 0x10, 0x82}};
    Gvar_Fixture w(gvar_table(1, {}, {glyph_data({words})}));
    auto dw = w.deltas(0, {1.0f}, 3);
    ASSERT_TRUE(dw);
    EXPECT_EQ(dw->x[0], 0.0f);
    EXPECT_EQ(dw->x[1], 0.0f);
    EXPECT_EQ(dw->x[2], 16.0f);
    // The reserved delta control 0xC3 fails the glyph, whatever the weight.
    Tuple bad{{0x4000}, {}, {}, {0x00, 0xC3, 0, 0, 0, 0}};
    Gvar_Fixture b(gvar_table(1, {}, {glyph_data({bad})}));
    EXPECT_EQ(b.deltas(0, {0.0f}, 1).error(), Error::Malformed);
    // A point count far beyond the tuple's bytes fails without allocating it.
    Tuple huge{{0x4000}, {}, {}, {0xFF, 0xFF, 0x00}};
    Gvar_Fixture h(gvar_table(1, {}, {glyph_data({huge})}));
    EXPECT_EQ(h.deltas(0, {1.0f}, 1).error(), Error::Malformed);
}

TEST(ParseGvar, InterpolatesUntouchedPoints) {
    const std::vector<Outline_Point> pts = {{0, 0, true}, {50, 10, true}, {100, 0, true}, {200, 5, true}};
    // Points 0 and 2 touched: x deltas 10 and 30, y deltas 4 and 4.
    Tuple t{{0x4000}, {}, {}, {0x02, 0x01, 0, 2, 0x01, 10, 30, 0x01, 4, 4}};
    Gvar_Fixture s(gvar_table(1, {}, {glyph_data({t})}));
    auto d = s.deltas(0, {1.0f}, 4, pts, {3});
    ASSERT_TRUE(d);
    EXPECT_EQ(d->x[1], 20.0f);  // halfway
    EXPECT_EQ(d->x[3], 30.0f);  // outside the range: the nearer end
    EXPECT_EQ(d->y[1], 4.0f);
    EXPECT_EQ(d->x[4], 0.0f);  // phantom points are never interpolated
    // A single touched point moves its whole contour.
    Tuple one{{0x4000}, {}, {}, {0x01, 0x00, 1, 0x00, 6, 0x00, static_cast<std::uint8_t>(-2)}};
    Gvar_Fixture s1(gvar_table(1, {}, {glyph_data({one})}));
    auto d1 = s1.deltas(0, {1.0f}, 4, pts, {3});
    ASSERT_TRUE(d1);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(d1->x[i], 6.0f);
        EXPECT_EQ(d1->y[i], -2.0f);
    }
}

TEST(ParseGvar, VariedTrueTypeOutline) {
    // A two-point simple glyph moved by x 2.5 (rounds to 3) and y -2.5 (to -3) at half weight.
    Tuple t{
        {0x4000},
        {},
        {},
        {0x00, 0x05, 5, 5, 0, 0, 0, 0, 0x05, static_cast<std::uint8_t>(-5), static_cast<std::uint8_t>(-5), 0, 0, 0, 0}};
    Gvar_Fixture s(gvar_table(1, {}, {glyph_data({t})}));
    std::vector<std::uint8_t> glyf = simple_glyph({{{10, 10}, {20, 20}}});
    Loca loca;
    loca.offsets = {0, std::uint32_t(glyf.size())};
    Outline o;
    const float coords[] = {0.5f};
    ASSERT_EQ(glyf_outline_var_impl(Glyf{Bytes(glyf)}, loca, s.gvar, coords, 0, o, 0), Error::None);
    EXPECT_EQ(o.points[0].x, 13);
    EXPECT_EQ(o.points[0].y, 7);
    EXPECT_EQ(o.points[1].x, 23);
    outline_destroy(o);
}

TEST(ParseGvar, VariedPointsRoundHalvesAwayFromZero) {
    // Five points at x 100 with x deltas -3 to 3 weighed by the coordinate; y moves by the
    // negated deltas. Each summed delta is rounded on its own, halves away from zero.
    const std::int8_t deltas[] = {1, -1, 2, -3, 3};
    struct Case {
        float weight;
        int want[5];
    } cases[] = {
        {0.5f, {1, -1, 1, -2, 2}},      // 0.5, -0.5, 1, -1.5, 1.5
        {0.25f, {0, 0, 1, -1, 1}},      // 0.25, -0.25, 0.5, -0.75, 0.75
        {0.1640625f, {0, 0, 0, 0, 0}},  // 0.16, -0.16, 0.33, -0.49, 0.49
        {1.0f, {1, -1, 2, -3, 3}},
    };
    std::vector<std::uint8_t> data = {0x00, 0x08};  // all points; nine x deltas (five and the phantoms)
    for (std::int8_t d : deltas) data.push_back(std::uint8_t(d));
    data.insert(data.end(), {0, 0, 0, 0, 0x08});
    for (std::int8_t d : deltas) data.push_back(std::uint8_t(-d));
    data.insert(data.end(), {0, 0, 0, 0});
    Gvar_Fixture s(gvar_table(1, {}, {glyph_data({Tuple{{0x4000}, {}, {}, data}})}));
    std::vector<std::uint8_t> glyf = simple_glyph({{{100, 0}, {100, 10}, {100, 20}, {100, 30}, {100, 40}}});
    Loca loca;
    loca.offsets = {0, std::uint32_t(glyf.size())};
    for (const Case& c : cases) {
        Outline o;
        const float coords[] = {c.weight};
        ASSERT_EQ(glyf_outline_var_impl(Glyf{Bytes(glyf)}, loca, s.gvar, coords, 0, o, 0), Error::None);
        ASSERT_EQ(o.points.size(), 5u);
        for (std::size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(o.points[i].x, 100 + c.want[i]) << c.weight << " point " << i;
            EXPECT_EQ(o.points[i].y, int(10 * i) - c.want[i]) << c.weight << " point " << i;
        }
        outline_destroy(o);
    }
}

TEST(ParseGvar, HeaderForms) {
    Buf b;
    b.u32(0x00010000).u16(1).u16(0).u32(0).u16(65535).u16(0).u32(20 + 2 * 65536);
    for (int i = 0; i < 65536; ++i) b.u16(0);
    auto g = parse_gvar(b.view(), std::pmr::get_default_resource());
    ASSERT_TRUE(g);
    EXPECT_EQ(g->glyph_offsets.size(), 65536u);
    b.b.resize(100);
    EXPECT_EQ(parse_gvar(b.view(), std::pmr::get_default_resource()).error(), Error::Malformed);
    b.b[1] = 2;
    EXPECT_EQ(parse_gvar(b.view(), std::pmr::get_default_resource()).error(), Error::Unsupported);
}
