// The device rebuilt after a loss: targets keep their numbers and draw again.
#include "gpu/tests/support.hpp"

namespace {

using gpu_test::Gpu;

TEST_F(Gpu, ARecoveredDeviceDrawsIntoTheSameTargets) {
    gpu::Target a = offscreen(16, 16), b = offscreen(8, 8, true);
    gpu::Page p = gpu::atlas_create(r, gpu::Page_Format::RGBA8, {1, 1});
    const std::uint8_t red[4] = {255, 0, 0, 255};
    gpu::atlas_upload(r, p, 0, 0, 1, 1, red);
    std::vector<gpu::Cmd> cmds{gpu::Image{.rect = {0, 0, 16, 16}, .uv = {0, 0, 1, 1}, .page = p}};
    ASSERT_EQ(gpu_test::pixel(draw(a, cmds), 16, 4, 4).r, 255);

    r.lost = true;  // as a submission that reported VK_ERROR_DEVICE_LOST leaves it
    EXPECT_EQ(gpu::render(r, a, cmds, {0, 0, 0, 1}, {}), gpu::Render_Result::Lost);
    std::uint64_t generation = r.generation;
    ASSERT_TRUE(gpu::recover(r)) << r.last_error;
    EXPECT_FALSE(r.lost);
    EXPECT_EQ(r.generation, generation + 1);
    EXPECT_TRUE(r.targets[std::uint32_t(a) - 1].used);
    EXPECT_TRUE(r.targets[std::uint32_t(b) - 1].transparent);
    EXPECT_EQ(r.pages.size(), 1u) << "only the white page is made again";

    // Pages are made and uploaded anew; the old target numbers draw.
    gpu::Page q = gpu::atlas_create(r, gpu::Page_Format::RGBA8, {1, 1});
    const std::uint8_t blue[4] = {0, 0, 255, 255};
    gpu::atlas_upload(r, q, 0, 0, 1, 1, blue);
    std::vector<gpu::Cmd> again{gpu::Image{.rect = {0, 0, 16, 16}, .uv = {0, 0, 1, 1}, .page = q}};
    auto px = draw(a, again);
    ASSERT_FALSE(px.empty());
    EXPECT_EQ(gpu_test::pixel(px, 16, 4, 4).b, 255);
    EXPECT_EQ(gpu::render(r, b, again, {0, 0, 0, 0}, {}), gpu::Render_Result::OK) << r.last_error;
}

}  // namespace
