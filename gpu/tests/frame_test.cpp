// Frames that fail after recording: nothing queued is lost and the next frame starts clean.
#include "gpu/tests/support.hpp"

namespace {

using gpu_test::Gpu;

// A Vulkan entry point carries no user pointer, so the saved driver function and the result to
// fake live in globals; real_submit must be set before failing_submit goes into the table.
PFN_vkQueueSubmit real_submit;
VkResult submit_result = VK_SUCCESS;
VkResult VKAPI_CALL failing_submit(VkQueue q, uint32_t n, const VkSubmitInfo* s, VkFence f) {
    // A faked failure never reaches the driver, so no work runs and the fence stays unsignalled.
    if (submit_result != VK_SUCCESS) return submit_result;
    return real_submit(q, n, s, f);
}

TEST_F(Gpu, AFrameThatIsNotSubmittedLosesNothing) {
    gpu::Target t = offscreen(32, 32);
    gpu::Page p = gpu::atlas_create(r, gpu::Page_Format::RGBA8, {1, 1});
    const std::uint8_t green[4] = {0, 255, 0, 255};
    gpu::atlas_upload(r, p, 0, 0, 1, 1, green);
    // The backdrop covers only the top left 16x16, so pixel 24,24 shows the plain picture and 8,8
    // the blurred one.
    std::vector<gpu::Cmd> cmds{gpu::Image{.rect = {0, 0, 32, 32}, .uv = {0, 0, 1, 1}, .page = p},
                               gpu::Backdrop{.rect = {0, 0, 16, 16}, .blur = 4}};
    real_submit = r.vk.vkQueueSubmit;
    r.vk.vkQueueSubmit = failing_submit;
    submit_result = VK_ERROR_OUT_OF_DEVICE_MEMORY;
    EXPECT_EQ(gpu::render(r, t, cmds, {0, 0, 0, 1}, {}), gpu::Render_Result::Error);
    EXPECT_EQ(r.last_error, "vkQueueSubmit: VK_ERROR_OUT_OF_DEVICE_MEMORY");
    EXPECT_EQ(r.uploads.size(), 2u) << "the white texel and the picture are still queued";
    EXPECT_FALSE(r.pages[std::uint32_t(p) - 1].initialized);
    EXPECT_EQ(r.targets[0].slot, 0u) << "the slot did not flip";
    submit_result = VK_SUCCESS;
    auto px = draw(t, cmds);
    ASSERT_FALSE(px.empty());
    EXPECT_EQ(gpu_test::pixel(px, 32, 24, 24).g, 255);
    EXPECT_NEAR(gpu_test::pixel(px, 32, 8, 8).g, 255, 2) << "the backdrop blurred the picture";
    EXPECT_TRUE(r.uploads.empty());
    r.vk.vkQueueSubmit = real_submit;
}

TEST_F(Gpu, ALostDeviceAtSubmitStopsDrawing) {
    gpu::Target t = offscreen(8, 8);
    real_submit = r.vk.vkQueueSubmit;
    r.vk.vkQueueSubmit = failing_submit;
    submit_result = VK_ERROR_DEVICE_LOST;
    // Set beforehand, so that finding it false below proves the failed render cleared it.
    r.lost_logged = true;
    EXPECT_EQ(gpu::render(r, t, {}, {0, 0, 0, 1}, {}), gpu::Render_Result::Lost);
    EXPECT_TRUE(r.lost);
    EXPECT_FALSE(r.lost_logged);
    EXPECT_TRUE(r.targets[0].lost);
    // Submitting would succeed again, so the second Lost has to come from state the renderer kept.
    submit_result = VK_SUCCESS;
    EXPECT_EQ(gpu::render(r, t, {}, {0, 0, 0, 1}, {}), gpu::Render_Result::Lost);
    r.vk.vkQueueSubmit = real_submit;
}

}  // namespace
