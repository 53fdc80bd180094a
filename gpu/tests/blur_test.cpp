// Backdrop blur and the composited present of transparent targets.
#include "gpu/tests/support.hpp"

namespace {

using gpu_test::Gpu;

TEST(Blur, PassesAndImageSizes) {
    struct Case {
        float strength;
        std::uint32_t passes;
    } cases[] = {{1, 2}, {8, 2}, {20, 3}, {40, 6}, {100, 6}};
    for (const Case& c : cases) {
        auto plan = gpu::blur_plan(c.strength);
        EXPECT_EQ(plan.passes, c.passes) << c.strength;
        EXPECT_FLOAT_EQ(plan.step, c.strength / (float(c.passes) * 6.0f)) << c.strength;
    }
    EXPECT_FLOAT_EQ(gpu::blur_plan(8).step, 8.0f / 12);
    auto s = gpu::blur_size({3, 2});
    EXPECT_EQ(s.width, 1u);
    EXPECT_EQ(s.height, 1u);
    s = gpu::blur_size({1920, 1081});
    EXPECT_EQ(s.width, 480u);
    EXPECT_EQ(s.height, 270u);
}

// The blur's images come in a few sizes, each one of those drawn for later programs: every
// side a power of two, at least the blur's own, neither over four times the other.
TEST(Blur, ImagesAreMadeAtOneOfAFewSizes) {
    struct Case {
        VkExtent2D blur, image;
    } cases[] = {{{1, 1}, {16, 16}},     {{16, 12}, {16, 16}},  {{245, 172}, {256, 256}}, {{295, 172}, {512, 256}},
                 {{480, 10}, {512, 128}}, {{10, 480}, {128, 512}}, {{960, 540}, {1024, 1024}}, {{256, 256}, {256, 256}}};
    const std::vector<VkExtent2D> sizes = gpu::blur_image_sizes();
    for (const Case& c : cases) {
        VkExtent2D got = gpu::blur_image_size(c.blur);
        EXPECT_EQ(got.width, c.image.width) << c.blur.width << "x" << c.blur.height;
        EXPECT_EQ(got.height, c.image.height) << c.blur.width << "x" << c.blur.height;
        EXPECT_TRUE(std::ranges::any_of(sizes, [&](VkExtent2D s) { return s.width == got.width && s.height == got.height; }))
            << got.width << "x" << got.height << " is not among the sizes drawn for later programs";
    }
    // Every window up to 4096 pixels a side blurs at one of them.
    for (std::uint32_t w = 1; w <= 4096; w += 97)
        for (std::uint32_t h = 1; h <= 4096; h += 89) {
            VkExtent2D got = gpu::blur_image_size(gpu::blur_size({w, h}));
            EXPECT_TRUE(std::ranges::any_of(sizes, [&](VkExtent2D s) { return s.width == got.width && s.height == got.height; }))
                << w << "x" << h;
        }
}

// A blurred uniform backdrop is the same colour; a second backdrop blurs again.
TEST_F(Gpu, BackdropsBlurWhatWasDrawnBefore) {
    for (bool transparent : {false, true}) {
        SCOPED_TRACE(transparent ? "transparent" : "opaque");
        gpu::Target t = offscreen(64, 48, transparent);
        gpu::Vec4 colour{0.2f, 0.4f, 0.6f, 1};
        std::vector<gpu::Cmd> cmds{gpu::Quad{.rect = {0, 0, 64, 48}, .color = colour},
                                   gpu::Backdrop{.rect = {8, 8, 40, 30}, .radius = 6, .blur = 8},
                                   gpu::Backdrop{.rect = {20, 20, 20, 20}, .blur = 20, .tint = {1, 1, 1, 0.5f}}};
        auto px = draw(t, cmds);
        auto& ts = r.targets[std::uint32_t(t) - 1];
        EXPECT_TRUE(ts.blur.ready);
        EXPECT_EQ(ts.blur.size.width, 16u);
        EXPECT_EQ(ts.blur.size.height, 12u);
        auto p = gpu_test::pixel(px, 64, 12, 14);
        if (transparent) {
            // Premultiplied present of an opaque scene: the colour itself.
            EXPECT_EQ(p.a, 255);
        }
        EXPECT_NEAR(p.r, gpu_test::byte_of(gpu_test::srgb_encode(colour[0])), 3);
        EXPECT_NEAR(p.g, gpu_test::byte_of(gpu_test::srgb_encode(colour[1])), 3);
        EXPECT_NEAR(p.b, gpu_test::byte_of(gpu_test::srgb_encode(colour[2])), 3);
        // Under the tinted second backdrop: half white over the colour.
        auto q = gpu_test::pixel(px, 64, 30, 30);
        EXPECT_NEAR(q.g, gpu_test::byte_of(gpu_test::srgb_encode(0.5f + 0.5f * colour[1])), 3);
        // Drawn again at the same size: the blur images stay.
        VkImage kept = ts.blur.targets[0].image;
        draw(t, cmds);
        EXPECT_EQ(ts.blur.targets[0].image, kept);
        gpu::target_remove(r, t, VK_NULL_HANDLE);
    }
}

TEST_F(Gpu, NoBlurWithoutACopyableImage) {
    gpu::Target t = offscreen(16, 16);
    auto& ts = r.targets[std::uint32_t(t) - 1];
    ts.can_blit = false;
    std::vector<gpu::Cmd> cmds{gpu::Backdrop{.rect = {0, 0, 16, 16}, .blur = 8}};
    draw(t, cmds);
    EXPECT_FALSE(ts.blur.ready);
    EXPECT_EQ(r.cur_blur_set, VK_NULL_HANDLE);
}

TEST_F(Gpu, TransparentTargetsPresentWithTheCompositorsAlpha) {
    struct Case {
        gpu::Present_Mode mode;
        gpu_test::Rgba clear, half;
    } cases[] = {
        {gpu::Present_Mode::Premultiplied, {0, 0, 0, 0}, {128, 0, 0, 128}},
        {gpu::Present_Mode::Straight, {0, 0, 0, 0}, {255, 0, 0, 128}},
        {gpu::Present_Mode::Opaque, {0, 0, 0, 255}, {188, 0, 0, 255}},
    };
    gpu::Target t = offscreen(4, 2, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        r.targets[std::uint32_t(t) - 1].present = c.mode;
        std::vector<gpu::Cmd> cmds{gpu::Quad{.rect = {0, 0, 2, 2}, .color = {1, 0, 0, 0.5f}}};
        auto px = draw(t, cmds, {0, 0, 0, 0});
        auto empty = gpu_test::pixel(px, 4, 3, 1), half = gpu_test::pixel(px, 4, 0, 0);
        EXPECT_EQ(empty.r, c.clear.r);
        EXPECT_EQ(empty.a, c.clear.a);
        EXPECT_NEAR(half.r, c.half.r, 2);
        EXPECT_EQ(half.g, 0);
        EXPECT_NEAR(half.a, c.half.a, 1);
    }
}

// A see-through window's present reads its scene from a buffer of the window's rows. The
// driver shades whole blocks of pixels, past the last row of a window whose height is not a
// multiple of the block's; what it reads for those must stay inside the buffer. Rows of a
// page each end the buffer at a page's end, and windows made and removed around it leave
// unmapped memory after it; a read past the end then faults.
TEST_F(Gpu, ASeeThroughWindowsPresentReadsNothingPastItsScene) {
    const gpu::Vec4 colour{0.2f, 0.4f, 0.6f, 1};
    for (int round = 0; round < 6; ++round) {
        for (std::uint32_t h : {239u, 61u, 1u, 130u}) {
            SCOPED_TRACE("round " + std::to_string(round) + ", 1024x" + std::to_string(h));
            gpu::Target above = offscreen(1024, 512, true);
            gpu::Target t = offscreen(1024, h, true);
            std::vector<gpu::Cmd> cmds{gpu::Quad{.rect = {0, 0, 1024, float(h)}, .color = colour}};
            draw(above, cmds);
            draw(t, cmds);
            gpu::target_remove(r, above, VK_NULL_HANDLE);
            for (int f = 0; f < 3; ++f) {
                auto px = draw(t, cmds);
                auto p = gpu_test::pixel(px, 1024, 1023, h - 1);
                EXPECT_EQ(p.a, 255);
                EXPECT_NEAR(p.g, gpu_test::byte_of(gpu_test::srgb_encode(colour[1])), 3);
            }
            gpu::target_remove(r, t, VK_NULL_HANDLE);
        }
    }
}

}  // namespace
