// The finder's masks cleaned and grown: chamfer distances and square filters against brute
// force over random maps, growing, speck removal and the merging of fine detail.
#include <gtest/gtest.h>

#include <random>

#include "apps/imagecore/imagecore.hpp"

using namespace imagecore;

namespace {

// Sets about one pixel in one_in to a random value from 1 to 255. Values under 128 are included on
// purpose-sized maps, since distance_to and square_filter must treat any nonzero byte as set. A
// fixed seed gives the same map on every run.
std::vector<std::uint8_t> random_map(std::int64_t w, std::int64_t h, unsigned seed, int one_in) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> map(std::size_t(w * h));
    for (auto& v : map) v = rng() % unsigned(one_in) == 0 ? std::uint8_t(1 + rng() % 255) : 0;
    return map;
}

// The mask refers to the caller's vector, so what erase_specks and mask_grow write shows up there,
// and the vector must outlive the mask.
veska::Mask mask_of(std::vector<std::uint8_t>& alpha, int w, int h, int x = 0, int y = 0) {
    return veska::Mask{{x, y}, {w, h}, alpha};
}

// Fills a rectangle whose right and bottom bounds are exclusive, so 400 to 440 is 40 columns.
void fill(std::vector<std::uint8_t>& a, int w, int x0, int y0, int x1, int y1, std::uint8_t v = 255) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) a[std::size_t(y * w + x)] = v;
}

TEST(Subject_Masks, ChamferDistanceIsTheCheapestPathToASetPixel) {
    // With side steps 3 and diagonals 4, the cheapest path to (dx, dy) costs 3 max + min.
    for (unsigned seed = 1; seed <= 6; ++seed) {
        const std::int64_t w = 17 + seed * 3, h = 11 + seed * 5;
        // The first three seeds give dense maps and the last three sparse ones, where paths are
        // long and cross much of the map in both passes.
        const auto map = random_map(w, h, seed, seed < 4 ? 40 : 400);
        const auto d = distance_to(map, w, h);
        ASSERT_EQ(d.size(), map.size());
        for (std::int64_t y = 0; y < h; ++y)
            for (std::int64_t x = 0; x < w; ++x) {
                // If a map has no set pixel, best stays at unreached, which is also what
                // distance_to leaves.
                std::int32_t best = unreached;
                for (std::int64_t v = 0; v < h; ++v)
                    for (std::int64_t u = 0; u < w; ++u) {
                        if (!map[std::size_t(v * w + u)]) continue;
                        const auto dx = std::abs(u - x), dy = std::abs(v - y);
                        best = std::min(best, std::int32_t(3 * std::max(dx, dy) + std::min(dx, dy)));
                    }
                ASSERT_EQ(d[std::size_t(y * w + x)], best) << "seed " << seed << " at " << x << "," << y;
            }
    }
    std::vector<std::uint8_t> lone(25, 0);
    // Index 12 is the centre of the 5 × 5 map. Index 13 is one step to the side, 18 one diagonal
    // step and 14 two steps to the side.
    lone[12] = 1;
    const auto d = distance_to(lone, 5, 5);
    EXPECT_EQ(d[13], 3);
    EXPECT_EQ(d[18], 4);
    EXPECT_EQ(d[14], 6);
    const auto none = distance_to(std::vector<std::uint8_t>(12, 0), 4, 3);
    EXPECT_TRUE(std::all_of(none.begin(), none.end(), [](std::int32_t v) { return v == unreached; }));
    EXPECT_TRUE(distance_to(lone, 5, 6).empty()) << "a short map is refused";
}

// Compares the two-pass filter with a direct look at the full square, for sparse and dense maps.
// Radius 0 checks that the filter then only turns bytes into 0 or 1.
TEST(Subject_Masks, SquareFilterMatchesTheWholeWindowWithEdgesRepeated) {
    const std::int64_t w = 23, h = 19;
    for (const int one_in : {3, 12}) {
        const auto map = random_map(w, h, unsigned(one_in), one_in);
        for (const std::int64_t r : {0, 1, 3}) {
            for (const bool dilate : {true, false}) {
                const auto out = square_filter(map, w, h, r, dilate);
                ASSERT_EQ(out.size(), map.size());
                for (std::int64_t y = 0; y < h; ++y)
                    for (std::int64_t x = 0; x < w; ++x) {
                        bool any = false, all = true;
                        for (std::int64_t v = y - r; v <= y + r; ++v)
                            for (std::int64_t u = x - r; u <= x + r; ++u) {
                                // Clamping both coordinates at once must agree with the filter,
                                // which clamps columns in one pass and rows in the other.
                                const bool on = map[std::size_t(std::clamp<std::int64_t>(v, 0, h - 1) * w +
                                                                std::clamp<std::int64_t>(u, 0, w - 1))] != 0;
                                any |= on, all &= on;
                            }
                        ASSERT_EQ(out[std::size_t(y * w + x)], dilate ? any : all)
                            << "r " << r << (dilate ? " dilate" : " erode") << " at " << x << "," << y;
                    }
            }
        }
    }
    const std::vector<std::uint8_t> full(w * h, 7);
    const auto eroded = square_filter(full, w, h, 4, false);
    // The input bytes are 7, so expecting 1 also pins down that the output is normalised.
    EXPECT_TRUE(std::all_of(eroded.begin(), eroded.end(), [](std::uint8_t v) { return v == 1; }))
        << "the border repeats the edge, so erosion keeps a full map full";
}

TEST(Subject_Masks, GrowingReachesTheDistanceAndDropsSoftValues) {
    const int w = 9, h = 7;
    struct Case {
        float g;
        std::vector<std::pair<int, int>> on, off;
    };
    const Case cases[] = {
        {0, {{4, 3}}, {{5, 3}, {2, 2}}},                   // only the set pixel; the soft one is cleared
        {1, {{4, 3}, {5, 3}, {4, 2}}, {{5, 2}, {6, 3}}},  // side neighbours, not diagonals
        {1.34f, {{5, 2}}, {{6, 3}}},                       // t = 4: the diagonal joins
        {2, {{6, 3}, {5, 2}}, {{5, 1}, {6, 1}}},       // t = 6: a knight's move costs 7
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> a(std::size_t(w * h), 0);
        // The two bytes sit on either side of the threshold: 128 is a source to grow from, while
        // 127 is not and must be cleared unless the growth reaches it.
        a[std::size_t(3 * w + 4)] = 128;
        a[std::size_t(2 * w + 2)] = 127;
        const Rect r = mask_grow(mask_of(a, w, h, 100, 50), c.g);
        for (auto [x, y] : c.on) EXPECT_EQ(a[std::size_t(y * w + x)], 255) << "g " << c.g << " at " << x << "," << y;
        for (auto [x, y] : c.off) EXPECT_EQ(a[std::size_t(y * w + x)], 0) << "g " << c.g << " at " << x << "," << y;
        // How far the growth extends along a row or column, in whole pixels. At 1.34 the limit of
        // 4 units admits the diagonal but not a second side step, which costs 6, so the box is
        // still 3 × 3.
        const std::int64_t reach = c.g < 1 ? 0 : c.g < 2 ? 1 : 2;
        // The set pixel (4, 3) plus the origin (100, 50) gives the centre (104, 53).
        EXPECT_EQ(r, (Rect{104 - reach, 53 - reach, 2 * reach + 1, 2 * reach + 1})) << "g " << c.g;
    }
    // All bytes are 90, below the threshold, so there is nothing to grow from: the mask is cleared
    // and the inverted rectangle comes back.
    std::vector<std::uint8_t> empty(std::size_t(w * h), 90);
    EXPECT_EQ(mask_grow(mask_of(empty, w, h, 10, 20), 5), (Rect{10 + w, 20 + h, -w, -h}));
    EXPECT_EQ(empty[0], 0);
    std::vector<std::uint8_t> short_alpha(std::size_t(w * h - 1), 200);
    EXPECT_EQ(mask_grow(mask_of(short_alpha, w, h), 3), Rect{});
    EXPECT_EQ(short_alpha[0], 200) << "a mask shorter than its size is left alone";
}

TEST(Subject_Masks, SpecksFarFromTheSubjectAreClearedAndNearOnesKept) {
    // 1000 × 1000: Q = 120 chamfer units, 40 pixels along a row; a 40 × 25 subject of
    // 1000 pixels makes T = 30.
    const int w = 1000, h = 1000;
    std::vector<std::uint8_t> a(std::size_t(w * h), 0);
    fill(a, w, 400, 400, 440, 425);
    fill(a, w, 470, 410, 475, 412, 200);  // 10 pixels 30 to the right: near
    fill(a, w, 500, 410, 505, 412);       // 10 pixels 60 to the right: cleared
    fill(a, w, 100, 900, 130, 901);       // 30 pixels, not under T: kept anywhere
    fill(a, w, 600, 600, 603, 601, 100);  // soft bytes are never touched
    fill(a, w, 900, 100, 929, 101);       // 29 pixels far away: cleared
    std::vector<std::uint8_t> before = a;
    // The nearer speck starts 31 columns past the subject's last column, 439, which costs 93 units
    // against 120. The one at 500 is 61 columns away and costs 183.
    erase_specks(mask_of(a, w, h));
    EXPECT_EQ(a[std::size_t(410 * w + 470)], 200);
    EXPECT_EQ(a[std::size_t(411 * w + 504)], 0);
    EXPECT_EQ(a[std::size_t(410 * w + 500)], 0);
    EXPECT_EQ(a[std::size_t(900 * w + 129)], 255);
    EXPECT_EQ(a[std::size_t(600 * w + 601)], 100);
    EXPECT_EQ(a[std::size_t(100 * w + 910)], 0);
    EXPECT_EQ(a[std::size_t(420 * w + 420)], 255);
    // Counting every changed byte catches stray writes that the single-pixel checks above would
    // miss.
    std::size_t changed = 0;
    for (std::size_t i = 0; i < a.size(); ++i) changed += a[i] != before[i];
    EXPECT_EQ(changed, 10u + 29u) << "only the far specks' pixels";

    // Diagonal neighbours are two components, each a far speck; one component alone stays.
    std::vector<std::uint8_t> one(std::size_t(50 * 50), 0);
    // The block has 900 pixels, so the size limit is 27, and a side of 50 gives a range of 6
    // units. The closer speck pixel, (6, 6), is four diagonal steps from the corner (10, 10) and
    // costs 16.
    fill(one, 50, 10, 10, 40, 40);
    one[std::size_t(5 * 50 + 5)] = 255;
    one[std::size_t(6 * 50 + 6)] = 255;
    erase_specks(mask_of(one, 50, 50));
    EXPECT_EQ(one[std::size_t(5 * 50 + 5)], 0);
    EXPECT_EQ(one[std::size_t(6 * 50 + 6)], 0);
    std::vector<std::uint8_t> solo(std::size_t(50 * 50), 0);
    // Four pixels give a size limit of 0, so nothing can be smaller and the mask must come back
    // unchanged.
    fill(solo, 50, 10, 10, 12, 12);
    const auto solo_before = solo;
    erase_specks(mask_of(solo, 50, 50));
    EXPECT_EQ(solo, solo_before);
}

TEST(Subject_Masks, ReachGrowsWithTheSubjectWithinTheMasksSize) {
    struct Case {
        std::int64_t w, h, n;
        Erase_Reach reach;
        float distance;
    };
    // The cases cover each branch of the formula. Zero pixels fall back to the floor of 4. A 100 ×
    // 100 mask with a huge count stops at the cap's minimum of 8. At 4000 on the longer side the
    // cap is 80 times the reach factor, and it wins over the size term of 100 times that factor.
    const Case cases[] = {
        {1000, 1000, 10000, Erase_Reach::Normal, 5}, {1000, 1000, 10000, Erase_Reach::Close, 2},
        {1000, 1000, 10000, Erase_Reach::Wide, 12},  {1000, 1000, 0, Erase_Reach::Normal, 4},
        {1000, 1000, 1, Erase_Reach::Close, 2},      {100, 100, 4000000, Erase_Reach::Normal, 8},
        {4000, 10, 4000000, Erase_Reach::Wide, 200}, {200, 4000, 4000000, Erase_Reach::Close, 32},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reach_distance(c.w, c.h, c.n, c.reach), c.distance)
            << c.w << "×" << c.h << " n " << c.n << " reach " << int(c.reach);
}

TEST(Subject_Masks, DetailJoinsTheObjectButNotSpecksOrLargePartsAway) {
    // 120 × 120, the object a 60 × 60 square at 20..79: its extent 59 lets detail reach
    // 20 pixels (T = 60). The detail mask holds the object, a hair 2 wide running right,
    // a 3 × 3 speck near the object and a large block below it, outside the grown object.
    const int w = 120, h = 120;
    std::vector<std::uint8_t> obj(std::size_t(w * h), 0), det(std::size_t(w * h), 0);
    fill(obj, w, 20, 20, 80, 80);
    fill(det, w, 20, 20, 80, 80);
    fill(det, w, 80, 50, 115, 52, 200);
    fill(det, w, 85, 10, 88, 13);
    fill(det, w, 0, 90, 30, 120);
    std::vector<std::uint8_t> out;
    // The hair within reach spans columns 80 to 99 in two rows, 40 pixels, just one above the
    // speck limit of 39. The 3 × 3 speck is close enough to be reached, so only its 9 pixels rule
    // it out.
    ASSERT_TRUE(object_detail(mask_of(obj, w, h), det, w, h, out));
    ASSERT_EQ(out.size(), obj.size());
    EXPECT_EQ(out[std::size_t(50 * w + 50)], 255) << "the object stays";
    EXPECT_EQ(out[std::size_t(50 * w + 80)], 200) << "the hair is merged with its own bytes";
    EXPECT_EQ(out[std::size_t(51 * w + 99)], 200) << "as far as the reach";
    EXPECT_EQ(out[std::size_t(51 * w + 100)], 0) << "and no farther";
    EXPECT_EQ(out[std::size_t(11 * w + 86)], 0) << "a speck is left out";
    // This pixel costs 3 · 12 + 10 = 46 units from the object's corner, inside the limit of 60, so
    // it is the test for separate parts that excludes it and not the distance.
    EXPECT_EQ(out[std::size_t(91 * w + 10)], 0) << "a large part away from the object is left out";

    // The detail covering less than half of the object, or short: the object unchanged.
    std::vector<std::uint8_t> half(std::size_t(w * h), 0);
    // Covers 29 of the object's 60 rows, 1740 of 3600 pixels, just short of half. The hair is
    // present too, so a merge would show in the comparison.
    fill(half, w, 20, 20, 80, 49);
    fill(half, w, 80, 50, 115, 52, 200);
    ASSERT_TRUE(object_detail(mask_of(obj, w, h), half, w, h, out));
    EXPECT_EQ(out, obj);
    ASSERT_TRUE(object_detail(mask_of(obj, w, h), std::span(det).first(100), w, h, out));
    EXPECT_EQ(out, obj);
    // A mask shorter than the size is read as zeros beyond its end.
    std::vector<std::uint8_t> part(obj.begin(), obj.begin() + 30 * w);
    // Only rows 20 to 29 of the object remain. Row 50 is 21 rows below the last of them, 63 units
    // against a reach of 60, so the detail there must not be added.
    ASSERT_TRUE(object_detail(mask_of(part, w, 30), det, w, h, out));
    EXPECT_EQ(out[std::size_t(50 * w + 50)], 0);
    EXPECT_FALSE(object_detail(mask_of(obj, w, h), det, 0, h, out));
    // A refused size must also empty out, which still held the result of the call before.
    EXPECT_TRUE(out.empty());
    // Each side is valid by itself, but 2 to the power 80 doesn't fit in 64 bits, so the size has
    // to be refused before anything is allocated.
    EXPECT_FALSE(object_detail(mask_of(obj, w, h), det, std::int64_t(1) << 40, std::int64_t(1) << 40, out));
}

}  // namespace
