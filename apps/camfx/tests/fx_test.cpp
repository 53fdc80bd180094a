/*
 * Tests the blur and mask side of the effects engine, from its small helpers (radius, weight,
 * column table, box mean) up to whole frames. Frame tests build a synthetic picture, hand the
 * engine a callback that stands in for the person finder, and let fx_apply change the frame in
 * place. An Fx carries its mask history from one frame to the next, so the order of calls on the
 * same object matters. Expected values are worked out from the known input, not from stored
 * pictures.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "apps/camfx/engine/fx.hpp"

namespace camfx {
namespace {

// Repeatable noise from a xorshift generator: the same seed gives the same frame. The + 1 keeps
// seed 0 from starting at state 0, which xorshift never leaves. Alpha stays 255.
std::vector<std::uint8_t> noise_frame(int w, int h, std::uint32_t seed) {
    std::vector<std::uint8_t> f(std::size_t(w) * h * 4);
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < f.size(); ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        f[i] = (i % 4 == 3) ? 255 : std::uint8_t(x >> 24);
    }
    return f;
}

// Black and white squares of `side` pixels: sharp edges everywhere.
std::vector<std::uint8_t> checker_frame(int w, int h, int side) {
    std::vector<std::uint8_t> f(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The two greys average 125, the mean that the half-blurred test expects to find again
            // after the blur.
            std::uint8_t v = ((x / side + y / side) % 2) ? 230 : 20;
            std::uint8_t* p = &f[(std::size_t(y) * w + x) * 4];
            p[0] = p[1] = p[2] = v;
            p[3] = 255;
        }
    return f;
}

// Sum of absolute differences between horizontal neighbours over columns [x0, x1).
long edge_energy(const std::vector<std::uint8_t>& f, int w, int h, int x0, int x1) {
    // Reads the first channel alone, which is enough because the checker frames are grey.
    long e = 0;
    for (int y = 0; y < h; ++y)
        for (int x = x0; x + 1 < x1; ++x)
            e += std::abs(int(f[(std::size_t(y) * w + x) * 4]) - int(f[(std::size_t(y) * w + x + 1) * 4]));
    return e;
}

// Sets the mask source anew for each frame, so a test can change or remove it between two calls on
// the same engine.
void apply(Fx& fx, std::vector<std::uint8_t>& frame, Mask_Source masks) {
    fx.masks = masks;
    fx_apply(fx, frame);
}

// In the masks 255 stands for person and 0 for background.
bool all_person(void*, const std::uint8_t*, std::uint8_t* mask) {
    std::fill(mask, mask + grid_cells, 255);
    return true;
}
bool no_person(void*, const std::uint8_t*, std::uint8_t* mask) {
    std::fill(mask, mask + grid_cells, 0);
    return true;
}
bool left_person(void*, const std::uint8_t*, std::uint8_t* mask) {
    for (int y = 0; y < grid_side; ++y)
        for (int x = 0; x < grid_side; ++x) mask[y * grid_side + x] = x < grid_side / 2 ? 255 : 0;
    return true;
}
// The masks of a list, one per frame.
struct Mask_List {
    std::vector<std::uint8_t> values;
    std::size_t next = 0;
};
// Returns false once the list is used up, which the engine sees as a frame without an answer.
bool from_list(void* user, const std::uint8_t*, std::uint8_t* mask) {
    auto& l = *static_cast<Mask_List*>(user);
    if (l.next >= l.values.size()) return false;
    std::fill(mask, mask + grid_cells, l.values[l.next++]);
    return true;
}

Fx_Settings blur_of(int strength) {
    Fx_Settings s;
    s.background = Background::Blur;
    s.blur = strength;
    return s;
}

// The cases fit 1 + strength × 12 / 100 rounded down: 8 gives 1.96, so 1; 9 gives 2.08, so 2; 100
// gives 13.
TEST(CamfxEngine, BlurRadiusFromStrength) {
    struct Case {
        int blur, radius;
    } cases[] = {{1, 1}, {8, 1}, {9, 2}, {50, 7}, {99, 12}, {100, 13}};
    for (auto c : cases) EXPECT_EQ(blur_radius(c.blur), c.radius) << c.blur;
}

// The cases fit (matte - 0.25) × 2 held within 0 to 1, so 0.5 gives 0.5 and values outside the
// range are clamped.
TEST(CamfxEngine, PersonWeightOfTheMatte) {
    struct Case {
        float matte, weight;
    } cases[] = {{0.f, 0.f}, {0.25f, 0.f}, {0.5f, 0.5f}, {0.75f, 1.f}, {1.f, 1.f}, {-3.f, 0.f}, {7.f, 1.f}};
    for (auto c : cases) EXPECT_FLOAT_EQ(person_weight(c.matte), c.weight) << c.matte;
}

TEST(CamfxEngine, QuarterSizeIsAtLeastOne) {
    // 3 / 4 is 0 in whole numbers and is raised to 1; 10 / 4 is 2.
    auto narrow = fx_make(3, 10, blur_of(50), 1);
    EXPECT_EQ(narrow->sw, 1);
    EXPECT_EQ(narrow->sh, 2);
    auto hd = fx_make(1280, 720, blur_of(50), 1);
    EXPECT_EQ(hd->sw, 320);
    EXPECT_EQ(hd->sh, 180);
    // A frame that narrow still gets its effects.
    auto frame = noise_frame(3, 10, 4);
    apply(*narrow, frame, {nullptr, left_person});
    EXPECT_TRUE(narrow->mask_valid);
}

TEST(CamfxEngine, ColumnTables) {
    // Pixel centres are mapped: column x of 4 lands at (x + 0.5) × 2 / 4 - 0.5, so at -0.25, 0.25,
    // 0.75 and 1.25. The two outside 0 to 1 are clamped to the edge column with fraction 0.
    Column_Table t;
    columns(4, 2, t);
    EXPECT_EQ(t.left, (std::vector<int>{0, 0, 0, 1}));
    EXPECT_EQ(t.right, (std::vector<int>{1, 1, 1, 1}));
    EXPECT_EQ(t.fraction, (std::vector<float>{0.f, 0.25f, 0.75f, 0.f}));
    columns(3, 1, t);
    EXPECT_EQ(t.left, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(t.right, (std::vector<int>{0, 0, 0}));
}

TEST(CamfxEngine, BoxDividesByTheCellsItCovers) {
    std::vector<float> src(grid_cells, 0.f), dst(grid_cells), scratch(grid_cells);
    src[0] = 1;
    box(src.data(), dst.data(), scratch.data());
    EXPECT_FLOAT_EQ(dst[0], 1.f / 16);                     // a corner window covers 4 × 4
    EXPECT_FLOAT_EQ(dst[3 * grid_side + 3], 1.f / 49);     // a whole window
    EXPECT_FLOAT_EQ(dst[3 * grid_side + 0], 1.f / 28);     // 4 wide, 7 high
    EXPECT_FLOAT_EQ(dst[4 * grid_side + 4], 0.f);          // out of reach
    // An even plane has to stay even up to the borders, which fails if border cells are divided by
    // the full 49.
    std::fill(src.begin(), src.end(), 0.5f);
    box(src.data(), dst.data(), scratch.data());
    for (float v : dst) ASSERT_NEAR(v, 0.5f, 1e-6);
}

TEST(CamfxEngine, SmallPictureIsTheTruncatedMeanOfEachBlock) {
    // 512 pixels over a grid of 256 makes each block 2 × 2. With no mask the frame isn't changed,
    // so it can still be compared with the small picture after the call.
    auto frame = noise_frame(512, 512, 9);
    auto fx = fx_make(512, 512, blur_of(50), 1);
    apply(*fx, frame, {});
    for (int j : {0, 17, 255})
        for (int i : {0, 100, 255})
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx) sum += frame[((std::size_t(j) * 2 + dy) * 512 + i * 2 + dx) * 4 + c];
                EXPECT_EQ(fx->small[(std::size_t(j) * grid_side + i) * 3 + c], sum / 4) << j << " " << i;
            }
}

// With the whole picture a person, the result must match byte for byte at weak and strong blur
// alike; a rounding error in the blend would show here.
TEST(CamfxEngine, AllPersonLeavesTheFrameUnchanged) {
    for (int strength : {1, 50, 100}) {
        auto frame = noise_frame(160, 90, strength);
        auto before = frame;
        auto fx = fx_make(160, 90, blur_of(strength), 8);
        apply(*fx, frame, {nullptr, all_person});
        EXPECT_TRUE(fx->mask_valid);
        EXPECT_EQ(frame, before) << strength;
    }
}

TEST(CamfxEngine, WithoutAMaskNothingIsBlurred) {
    auto frame = checker_frame(160, 90, 3);
    auto before = frame;
    auto fx = fx_make(160, 90, blur_of(100), 1);
    apply(*fx, frame, {});
    EXPECT_FALSE(fx->mask_valid);
    EXPECT_EQ(frame, before);
    // A finder that answers nothing this frame drops the old mask too.
    Mask_List one{{255}};
    apply(*fx, frame, {&one, from_list});
    EXPECT_TRUE(fx->mask_valid);
    // The list held one mask, so this second call gets none, and the smoothing history starts
    // over.
    apply(*fx, frame, {&one, from_list});
    EXPECT_FALSE(fx->mask_valid);
    EXPECT_EQ(fx->history, 0);
}

TEST(CamfxEngine, BackgroundHalfBlurredPersonHalfSharp) {
    const int w = 320, h = 180;
    auto frame = checker_frame(w, h, 2);
    auto before = frame;
    auto fx = fx_make(w, h, blur_of(100), 8);
    // The mask's edge falls at column 160. The checks stay 24 columns away from it on both sides,
    // where the softened border could mix person and background.
    apply(*fx, frame, {nullptr, left_person});
    // Well inside the person's half every pixel stays as it was.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w / 2 - 24; ++x)
            ASSERT_EQ(frame[(std::size_t(y) * w + x) * 4], before[(std::size_t(y) * w + x) * 4]) << x << "," << y;
    long sharp = edge_energy(before, w, h, w / 2 + 24, w);
    long blurred = edge_energy(frame, w, h, w / 2 + 24, w);
    EXPECT_LT(blurred * 20, sharp) << blurred << " of " << sharp;
    // The blur keeps the background's mean brightness (no person colour spills in).
    long sum = 0;
    for (int y = 0; y < h; ++y)
        for (int x = w / 2 + 24; x < w; ++x) sum += frame[(std::size_t(y) * w + x) * 4];
    // Columns 184 to 319 are summed, 136 per row.
    double mean = double(sum) / (h * (w / 2 - 24));
    EXPECT_NEAR(mean, 125.0, 6.0);
}

// Both runs treat the whole frame as background, with radius 1 for strength 5 and radius 13 for
// strength 100.
TEST(CamfxEngine, StrongerBlurSmoothsMore) {
    const int w = 320, h = 180;
    long energy[2];
    int strengths[2] = {5, 100};
    for (int k = 0; k < 2; ++k) {
        auto frame = checker_frame(w, h, 8);
        auto fx = fx_make(w, h, blur_of(strengths[k]), 1);
        apply(*fx, frame, {nullptr, no_person});
        energy[k] = edge_energy(frame, w, h, 0, w);
    }
    EXPECT_LT(energy[1] * 3, energy[0]);
}

TEST(CamfxEngine, SameFrameOnOnePartAndOnFour) {
    const int w = 333, h = 197;  // no part boundary falls on a multiple of anything
    auto one = noise_frame(w, h, 5);
    auto four = one;
    auto fx1 = fx_make(w, h, blur_of(70), 1);
    auto fx4 = fx_make(w, h, blur_of(70), 8);
    // Without four parts here the comparison below would prove nothing.
    ASSERT_EQ(crew_count(*fx4->crew), 4);
    // Each output is the next input and the mask smoothing carries over, so a difference between
    // the two splits would be kept and seen at the end.
    for (int i = 0; i < 3; ++i) {
        apply(*fx1, one, {nullptr, left_person});
        apply(*fx4, four, {nullptr, left_person});
    }
    EXPECT_EQ(one, four);
}

TEST(CamfxEngine, MaskSmoothingFollowsLargeChangesAtOnceAndSmallOnesByHalf) {
    Fx_Settings s;  // no background: the mask is still followed for the other effects
    auto frame = noise_frame(64, 64, 1);
    auto fx = fx_make(64, 64, s, 1);
    Mask_List masks{{100, 200, 0, 0, 0, 20, 20}};
    std::vector<float> seen;
    for (std::size_t i = 0; i < masks.values.size(); ++i) {
        apply(*fx, frame, {&masks, from_list});
        // Each mask has one value throughout, so one cell speaks for the grid; × 255 brings it
        // back to the scale of the list.
        seen.push_back(fx->smoothed[1234] * 255);
    }
    EXPECT_NEAR(seen[0], 100, 1e-3);  // the first two are taken as they are
    EXPECT_NEAR(seen[1], 200, 1e-3);
    // Median of 0, 200 and 100, so 100; d = -100/255 moves it by |d| + 0.5 of the way.
    EXPECT_NEAR(seen[2], 200 - 100 * (100 / 255.f + 0.5f), 1e-2);
    // From 110.8 to the median 0 the share moved is 110.8 / 255 + 0.5 = 0.934, which leaves 7.26.
    EXPECT_NEAR(seen[3], 7.26, 0.05);  // median 0: a large fall followed almost at once
    EXPECT_LT(seen[4], seen[3]);
    EXPECT_LT(seen[5], seen[4]);       // one frame of 20 is outvoted by the median
    // A rise that lasts two frames goes through the median and moves about half way.
    EXPECT_GT(seen[6] - seen[5], 8);
    EXPECT_LT(seen[6] - seen[5], 13);
}

}  // namespace
}  // namespace camfx
