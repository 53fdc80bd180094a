// The draw list: quads, shadows, clip ranges and image ranges as the frame submission reads them.
#include <gtest/gtest.h>

#include "morrin/draw.hpp"

using namespace morrin;

namespace {

// Builds batches on the CPU and compares their vertices, indices and ranges with numbers worked
// out by hand; no GPU is involved. Each test makes a frame, calls batch_begin, which opens the
// first range with the whole frame as its clip, and then draws. Quads append to the vertex and
// index lists, while clips and images decide where a new range starts. The same frame goes into
// each call, since it carries the scale and alpha used there. This helper takes logical sizes and
// truncates the physical ones.
Batch_Frame frame(std::uint32_t w, std::uint32_t h, float scale = 1) {
    return {.fb_size = {w, h},
            .fb_size_px = {std::uint32_t(float(w) * scale), std::uint32_t(float(h) * scale)},
            .scale = scale};
}

// Names the array type so that expected clips can stand inside the EXPECT macros, where a bare
// brace list would be split at its commas.
std::array<std::uint32_t, 4> scissor(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
    return {x, y, w, h};
}

TEST(Morrin_Draw, QuadsAreFourCornersAndTwoTriangles) {
    Batch b;
    Batch_Frame f = frame(200, 100);
    batch_begin(b, f);
    batch_rect(b, f, {10, 20, 30, 40}, {1, 0, 0, 1}, 4);
    batch_rect(b, f, {0, 0, 5, 5}, {0, 1, 0, 1}, 0);
    ASSERT_EQ(b.vertices.size(), 8u);
    // Corners run from the top left through top right and bottom right to bottom left. The second
    // quad repeats the pattern 0 1 2, 0 2 3 with 4 added, its first vertex.
    EXPECT_EQ(b.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
    EXPECT_EQ(b.vertices[0].pos, (std::array<float, 2>{10, 20}));
    EXPECT_EQ(b.vertices[1].pos, (std::array<float, 2>{40, 20}));
    EXPECT_EQ(b.vertices[2].pos, (std::array<float, 2>{40, 60}));
    EXPECT_EQ(b.vertices[3].pos, (std::array<float, 2>{10, 60}));
    // The center is 10 + 30 / 2 = 25 and 20 + 40 / 2 = 40; it is the same box as the corners,
    // stored as center and half size.
    EXPECT_EQ(b.vertices[0].center, (std::array<float, 2>{25, 40}));
    EXPECT_EQ(b.vertices[0].half_size, (std::array<float, 2>{15, 20}));
    EXPECT_EQ(b.vertices[0].kind, 0);
    ASSERT_EQ(b.ranges.size(), 1u) << "boxes cut no range";
    EXPECT_EQ(b.ranges[0].clip, scissor(0, 0, 200, 100));
}

// For the 10 × 40 box the bound is 5, so 12 becomes 5; for 100 × 100 it is 50 and 12 stays. A
// radius that is not a number ends at the bound, not at 0.
TEST(Morrin_Draw, RadiusIsBoundByHalfTheShorterSide) {
    struct Case {
        Rect rect;
        float radius, written;
    } cases[] = {
        {{0, 0, 10, 40}, 12, 5},
        {{0, 0, 100, 100}, 12, 12},
        {{0, 0, 40, 10}, std::nanf(""), 5},
        {{0, 0, 40, 30}, 0, 0},
    };
    for (const Case& c : cases) {
        Batch b;
        Batch_Frame f = frame(100, 100);
        batch_begin(b, f);
        batch_rect(b, f, c.rect, {1, 1, 1, 1}, c.radius);
        EXPECT_EQ(b.vertices[0].radius, c.written) << c.rect.w << "x" << c.rect.h << " radius " << c.radius;
    }
}

TEST(Morrin_Draw, ShadowGrowsByItsBlurAroundTheMovedBox) {
    Batch b;
    Batch_Frame f = frame(200, 200);
    batch_begin(b, f);
    batch_shadow(b, f, {0, 0, 100, 50}, 8, 0, {0, 0, 0, 1}, {0, 4});
    EXPECT_TRUE(b.vertices.empty()) << "a blur of 0 draws nothing";
    batch_shadow(b, f, {0, 0, 100, 50}, 8, 8, {0, 0, 0, 1}, {0, 4});
    ASSERT_EQ(b.vertices.size(), 4u);
    // Moved down by 4 the box spans 0 to 100 and 4 to 54; the blur of 8 on each side gives -8, -4
    // to 108, 62. The center stays that of the moved box: (4 + 54) / 2 = 29.
    EXPECT_EQ(b.vertices[0].pos, (std::array<float, 2>{-8, -4}));
    EXPECT_EQ(b.vertices[2].pos, (std::array<float, 2>{108, 62}));
    EXPECT_EQ(b.vertices[0].center, (std::array<float, 2>{50, 29}));
    EXPECT_EQ(b.vertices[0].kind, 4);
    EXPECT_EQ(b.vertices[0].uv[0], 8) << "the blur rides in the first texture coordinate";
}

TEST(Morrin_Draw, AnEmptyNestedClipDrawsNothingAndPopRestoresTheOuter) {
    Batch b;
    Batch_Frame f = frame(300, 300);
    batch_begin(b, f);
    batch_push_clip(b, f, {0, 0, 100, 100});
    batch_rect(b, f, {0, 0, 10, 10}, {1, 1, 1, 1}, 0);
    // This clip starts at x 150, past the outer clip's right edge at 100, so the two share nothing
    // and the width becomes 0. It must still take a place on the stack, or its pop would remove
    // the outer clip.
    batch_push_clip(b, f, {150, 0, 50, 50});
    ASSERT_EQ(b.clip_stack.size(), 2u) << "the empty clip is still pushed";
    EXPECT_EQ(b.clip_stack.back().w, 0);
    EXPECT_EQ(b.ranges.back().clip, scissor(0, 0, 0, 0));
    batch_rect(b, f, {150, 0, 10, 10}, {1, 1, 1, 1}, 0);
    batch_pop_clip(b, f);
    EXPECT_EQ(b.ranges.back().clip, scissor(0, 0, 100, 100));
    batch_pop_clip(b, f);
    EXPECT_EQ(b.ranges.back().clip, scissor(0, 0, 300, 300));
    batch_pop_clip(b, f);  // on an empty stack: nothing
    EXPECT_TRUE(b.clip_stack.empty());
}

TEST(Morrin_Draw, ScissorsArePhysicalPixelsTruncated) {
    Batch b;
    Batch_Frame f = frame(100, 100, 1.5f);
    batch_begin(b, f);
    EXPECT_EQ(b.ranges[0].clip, scissor(0, 0, 150, 150));
    batch_push_clip(b, f, {10.5f, 0, 20, 20});
    // 10.5 × 1.5 = 15.75 is cut to 15, and 20 × 1.5 gives 30.
    EXPECT_EQ(b.ranges.back().clip, scissor(15, 0, 30, 30));
    // Clamped to the frame.
    EXPECT_EQ(scissor_of({-10, 90, 50, 50}, f), scissor(0, 135, 60, 15));
}

TEST(Morrin_Draw, ClipsWithNothingDrawnBetweenReuseOneRange) {
    Batch b;
    Batch_Frame f = frame(100, 100);
    batch_begin(b, f);
    batch_rect(b, f, {0, 0, 10, 10}, {1, 1, 1, 1}, 0);
    batch_push_clip(b, f, {0, 0, 50, 50});
    batch_push_clip(b, f, {10, 10, 20, 20});
    ASSERT_EQ(b.ranges.size(), 2u);
    EXPECT_EQ(b.ranges.back().clip, scissor(10, 10, 20, 20));
    // The box used indices 0 to 5. The first push opened a range at 6, and the second only changed
    // that range's clip, as it was still empty.
    EXPECT_EQ(b.ranges.back().index_start, 6u);
}

TEST(Morrin_Draw, AnImageGetsARangeOfItsOwnAndDrawingGoesBackToTheDefaultSet) {
    Batch b;
    Batch_Frame f = frame(100, 100);
    batch_begin(b, f);
    batch_rect(b, f, {0, 0, 10, 10}, {1, 1, 1, 1}, 0);
    // A made-up handle: it is only stored and compared here, never given to Vulkan.
    auto set = reinterpret_cast<VkDescriptorSet>(std::uintptr_t(0x1234));
    batch_image(b, f, set, {10, 10}, {40, 20}, {0, 0}, {1, 1}, {1, 1, 1, 1}, 6);
    ASSERT_EQ(b.ranges.size(), 3u);
    const Batch_Range& image = b.ranges[1];
    EXPECT_EQ(image.bind_group, set);
    // A range stores where it starts, so its length is taken from the start of the next one.
    EXPECT_EQ(b.ranges[2].index_start - image.index_start, 6u) << "the image's range holds its six indices";
    EXPECT_EQ(b.ranges[2].bind_group, VK_NULL_HANDLE);
    EXPECT_EQ(b.vertices[4].kind, 2);
    EXPECT_EQ(b.vertices[4].radius, 6);
    // Vertices 0 to 3 belong to the box, so 4 to 7 are the image and 6 is its bottom right corner,
    // which takes the end of the texture coordinates.
    EXPECT_EQ(b.vertices[6].uv, (std::array<float, 2>{1, 1}));
    // Without a radius the corners stay square: no box to measure against.
    batch_image(b, f, set, {0, 0}, {8, 8}, {0, 0}, {1, 1}, {1, 1, 1, 1}, 0);
    EXPECT_EQ(b.vertices[8].half_size, (std::array<float, 2>{0, 0}));
    EXPECT_EQ(b.ranges.size(), 4u) << "an empty last range is reused for the next image";
}

TEST(Morrin_Draw, TheAlphaMultiplierFadesOnlyAlpha) {
    Batch b;
    Batch_Frame f = frame(100, 100);
    f.alpha_multiplier = 0.5f;
    batch_begin(b, f);
    batch_rect(b, f, {0, 0, 10, 10}, {0.2f, 0.4f, 0.6f, 0.8f}, 0);
    // 0.8 × 0.5 = 0.4, while red keeps its 0.2: the vertex colors are not multiplied by alpha.
    EXPECT_FLOAT_EQ(b.vertices[0].color[3], 0.4f);
    EXPECT_FLOAT_EQ(b.vertices[0].color[0], 0.2f);
}

TEST(Morrin_Draw, AFrameWithNoPixelsOpensAnEmptyScissor) {
    Batch b;
    Batch_Frame f{.fb_size = {0, 0}, .fb_size_px = {0, 0}, .scale = 1};
    batch_begin(b, f);
    // Even without pixels there is one range to read, and its clip lets nothing through.
    ASSERT_EQ(b.ranges.size(), 1u);
    EXPECT_EQ(b.ranges[0].clip, scissor(0, 0, 0, 0));
}

}  // namespace
