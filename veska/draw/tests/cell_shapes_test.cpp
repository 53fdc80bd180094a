// Terminal line-art shapes: lines meet the cell edges, blocks fill exactly, dots sit on
// their grid.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "veska/draw/cell_shapes.hpp"
#include "veska/text/text_engine.hpp"

namespace cell_shapes_test {

using namespace veska;

namespace {

struct Shape {
    int w, h;
    std::vector<std::uint8_t> px;
    Shape(char32_t r, int w_, int h_) : w(w_), h(h_), px(std::size_t(w_) * std::size_t(h_), 0) {
        cell_shape_draw(r, w, h, px);
    }
    int at(int x, int y) const { return px[std::size_t(y) * std::size_t(w) + std::size_t(x)]; }
    // The cell as rows of '#' (255), '.' (0) and '+' (anything between).
    std::string row(int y) const {
        std::string s;
        for (int x = 0; x < w; ++x) s += at(x, y) == 255 ? '#' : at(x, y) == 0 ? '.' : '+';
        return s;
    }
    std::string column(int x) const {
        std::string s;
        for (int y = 0; y < h; ++y) s += at(x, y) == 255 ? '#' : at(x, y) == 0 ? '.' : '+';
        return s;
    }
    int count() const {
        int n = 0;
        for (auto v : px) n += v != 0;
        return n;
    }
};

}  // namespace

TEST(Cell_Shapes, LineWeightsFollowTheCellHeight) {
    EXPECT_EQ(cell_light_width(18), 1);
    EXPECT_EQ(cell_light_width(40), 2);  // round(2.22)
    EXPECT_EQ(Shape(0x2501, 10, 40).column(0), std::string(18, '.') + "####" + std::string(18, '.'));
    EXPECT_EQ(Shape(0x2550, 9, 18).column(4), std::string(7, '.') + "#.#" + std::string(8, '.'));
    EXPECT_EQ(Shape(0x2550, 10, 40).column(0), std::string(17, '.') + "##" + ".." + "##" + std::string(17, '.'));
}

TEST(Cell_Shapes, BoxLinesReachTheCellEdges) {
    Shape h(0x2500, 9, 18);
    EXPECT_EQ(h.row(8), "#########");
    EXPECT_EQ(h.count(), 9);
    Shape cross(0x253C, 9, 18);
    EXPECT_EQ(cross.row(8), "#########");
    EXPECT_EQ(cross.column(4), std::string(18, '#'));
    EXPECT_EQ(cross.count(), 9 + 17);
    // A corner: right and down arms from the centre to the edges, closed at the joint.
    Shape corner(0x250C, 9, 18);
    EXPECT_EQ(corner.row(8), "....#####");
    EXPECT_EQ(corner.column(4), std::string(8, '.') + std::string(10, '#'));
    // Heavy right with light down: the heavy band covers the light line's joint.
    Shape mixed(0x250D, 9, 18);
    EXPECT_EQ(mixed.row(8), "....#####");
    EXPECT_EQ(mixed.row(9), "....#####");
    EXPECT_EQ(mixed.column(4).substr(8), std::string(10, '#'));
}

// Single pixels of corners and separators: where lines meet the edges, where they stop.
TEST(Cell_Shapes, CornersAndSeparatorsTouchTheRightPixels) {
    struct Probe {
        char32_t r;
        int w, h, x, y;
        int lo, hi;  // the pixel's value lies in [lo, hi]
    };
    const Probe probes[] = {
        // A rounded corner meets the same edges at the line centres.
        {0x256D, 9, 18, 8, 8, 255, 255}, {0x256D, 9, 18, 4, 17, 255, 255},
        {0x256D, 9, 18, 0, 8, 0, 0}, {0x256D, 9, 18, 4, 0, 0, 0},
        // A double corner: the outer and inner lines reach the edges, the gap stays open.
        {0x2554, 9, 18, 8, 7, 255, 255}, {0x2554, 9, 18, 8, 8, 0, 0}, {0x2554, 9, 18, 8, 9, 255, 255},
        {0x2554, 9, 18, 3, 17, 255, 255}, {0x2554, 9, 18, 4, 17, 0, 0}, {0x2554, 9, 18, 5, 17, 255, 255},
        // Solid separators: the middle row reaches the far side, the top row only a sliver.
        {0xE0B0, 10, 21, 9, 10, 128, 255}, {0xE0B0, 10, 21, 0, 0, 1, 255}, {0xE0B0, 10, 21, 1, 0, 0, 0},
        {0xE0B0, 10, 21, 1, 20, 0, 0}, {0xE0B2, 10, 21, 0, 10, 128, 255}, {0xE0B2, 10, 21, 9, 10, 255, 255},
        {0xE0B2, 10, 21, 8, 0, 0, 0},
    };
    for (const Probe& p : probes) {
        int v = Shape(p.r, p.w, p.h).at(p.x, p.y);
        EXPECT_TRUE(v >= p.lo && v <= p.hi) << std::hex << unsigned(p.r) << std::dec << " at " << p.x << "," << p.y
                                            << ": " << v;
    }
}

TEST(Cell_Shapes, DashesAndDiagonals) {
    EXPECT_EQ(Shape(0x2504, 9, 18).row(8), "##.##.##.");
    EXPECT_EQ(Shape(0x2505, 9, 18).row(9), "##.##.##.");  // heavy: two rows
    Shape diag(0x2572, 18, 18);
    EXPECT_GT(diag.at(9, 9), 128);
    EXPECT_EQ(diag.at(17, 0), 0);
}

TEST(Cell_Shapes, BlocksFillExactly) {
    for (char32_t r : {char32_t(0x2580), char32_t(0x2584)}) {
        Shape s(r, 9, 17);
        EXPECT_EQ(s.row(8), "#########") << std::hex << unsigned(r);
        EXPECT_EQ(s.count(), 9 * 9);
    }
    Shape full(0x2588, 7, 13), light(0x2591, 7, 13);
    for (int y = 0; y < 13; ++y)
        for (int x = 0; x < 7; ++x) {
            EXPECT_EQ(full.at(x, y), 255);
            EXPECT_EQ(light.at(x, y), 64);
        }
    EXPECT_EQ(Shape(0x258C, 9, 18).row(0), "#####....");  // left half: round(4.5)
    EXPECT_EQ(Shape(0x2590, 9, 18).row(0), ".....####");
    EXPECT_EQ(Shape(0x2595, 8, 16).row(3), ".......#");
    Shape q(0x259A, 10, 20);  // upper left and lower right
    EXPECT_EQ(q.row(0), "#####.....");
    EXPECT_EQ(q.row(19), ".....#####");
}

TEST(Cell_Shapes, BrailleDotsSitOnTheirGrid) {
    Shape one(0x2801, 10, 20);
    EXPECT_EQ(one.count(), 9);
    EXPECT_EQ(one.row(1), ".###......");
    EXPECT_EQ(one.row(3), ".###......");
    EXPECT_EQ(one.row(4), "..........");
    Shape all(0x28FF, 10, 20);
    EXPECT_EQ(all.count(), 8 * 9);
    EXPECT_EQ(all.at(7, 17), 255);  // dot 8: column 1, row 3
}

TEST(Cell_Shapes, TheMiddleOfASeparatorAndTheWave) {
    Shape tri(0xE0B0, 10, 21);
    for (int x = 0; x < 10; ++x) EXPECT_GE(tri.at(x, 10), 128) << x;
    Shape wave(cell_wave, 16, 8);
    EXPECT_GT(wave.count(), 16);
    EXPECT_LT(wave.count(), 16 * 8 * 3 / 4);
    EXPECT_EQ(Shape(0xE0B4, 9, 18).count(), 0);
}

TEST(Cell_Shapes, SlotsAreCachedPerCodePointAndSize) {
    Text_Engine e;
    ASSERT_TRUE(text_engine_init(e, std::pmr::get_default_resource()));
    ostel::raster::Atlas_Slot a, b;
    ASSERT_TRUE(cell_shape_slot(e, 0x2500, 9, 18, a));
    EXPECT_EQ(a.px_size, (std::array<std::uint16_t, 2>{9, 18}));
    ASSERT_TRUE(cell_shape_slot(e, 0x2500, 9, 18, b));
    EXPECT_EQ(a.uv_rect, b.uv_rect);
    EXPECT_TRUE(cell_shape_slot(e, 0xE0B4, 9, 18, b));  // empty but valid
    EXPECT_EQ(e.draw.cell_shapes.size(), 2u);
    EXPECT_FALSE(cell_shape_slot(e, 0x2500, 0, 18, b));
    EXPECT_FALSE(cell_shape_slot(e, 0x2500, 9, 1025, b));
    EXPECT_EQ(e.draw.cell_shapes.size(), 2u);
    text_engine_destroy(e);
}

}  // namespace cell_shapes_test
