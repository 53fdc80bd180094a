// The staging pool: what is reused, what is dropped, and when idle buffers age out.
#include "gpu/tests/support.hpp"

namespace {

using gpu_test::Gpu;

// Drives the staging pool directly and through whole frames, checking its counters and its `free`
// list after each step. Buffers enter with `staging_give`, leave with `staging_take` when their
// use and size suit, and age by calls to `staging_age`. An upload's buffer first stays with the
// frame that reads it, in `retire`, before it is pooled or freed. Each test has a renderer of its
// own, so `reused` and `dropped` can be checked as plain totals, while `made` is compared with a
// saved count.
TEST_F(Gpu, StagingReusesBuffersUpToAQuarterLarger) {
    offscreen(4, 4);
    std::uint64_t made = r.staging.made;
    auto give = [&](std::int64_t size, gpu::Buffer_Use use) {
        gpu::Buffer b;
        ASSERT_TRUE(gpu::buffer_create(r, size, use, b));
        gpu::staging_give(r, b);
        // The pool owns the buffer from here on, and the caller's handle is cleared.
        EXPECT_EQ(b.buf, VK_NULL_HANDLE);
    };
    // For a request of 1000 the limit is 1000 + 250 = 1250. The buffer one byte over it goes in
    // first, and the second has the right size but the wrong use, so only the last may be handed
    // out.
    give(1251, gpu::Buffer_Use::Upload);
    give(1250, gpu::Buffer_Use::Read);
    give(1250, gpu::Buffer_Use::Upload);
    EXPECT_EQ(r.staging.bytes, 1251 + 1250 + 1250);
    auto b = gpu::staging_take(r, 1000, gpu::Buffer_Use::Upload);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->size, 1250);
    EXPECT_EQ(b->use, gpu::Buffer_Use::Upload);
    EXPECT_EQ(r.staging.reused, 1u);
    // What remains is 1251 for uploads and 1250 for reads. Neither suits, so a new buffer of
    // exactly 1000 is made; `made` counts this one but not those `give` created directly.
    auto c = gpu::staging_take(r, 1000, gpu::Buffer_Use::Upload);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->size, 1000) << "1251 is more than a quarter larger";
    EXPECT_EQ(r.staging.made, made + 1);
    EXPECT_EQ(r.staging.free.size(), 2u);
    gpu::staging_give(r, *b);
    gpu::staging_give(r, *c);
}

TEST_F(Gpu, StagingDropsBuffersOverTheCap) {
    offscreen(4, 4);
    r.staging.bytes = gpu::staging_cap - 100;  // as if the pool were nearly full
    gpu::Buffer b;
    // Room for 100 bytes is left, so 101 is dropped and, below, exactly 100 is kept: the cap
    // itself is still allowed.
    ASSERT_TRUE(gpu::buffer_create(r, 101, gpu::Buffer_Use::Upload, b));
    gpu::staging_give(r, b);
    EXPECT_EQ(r.staging.dropped, 1u);
    EXPECT_TRUE(r.staging.free.empty());
    ASSERT_TRUE(gpu::buffer_create(r, 100, gpu::Buffer_Use::Upload, b));
    gpu::staging_give(r, b);
    EXPECT_EQ(r.staging.free.size(), 1u);
    // Takes the pretended bytes out again, leaving the size of the one buffer really held.
    r.staging.bytes = 100;
}

TEST_F(Gpu, IdleBuffersLeaveAtTheHundredAndTwentyFirstTurn) {
    offscreen(4, 4);
    gpu::Buffer b;
    ASSERT_TRUE(gpu::buffer_create(r, 64, gpu::Buffer_Use::Vertex, b));
    gpu::staging_give(r, b);
    // Age is counted in calls, not in time: after 120 the buffer is still there, and the next call
    // drops it.
    for (int i = 0; i < 120; ++i) gpu::staging_age(r);
    EXPECT_EQ(r.staging.free.size(), 1u);
    gpu::staging_age(r);
    EXPECT_TRUE(r.staging.free.empty());
    EXPECT_EQ(r.staging.dropped, 1u);
    EXPECT_EQ(r.staging.bytes, 0);
}

// Upload buffers come from the pool and return to it once their frame's slot comes round.
TEST_F(Gpu, UploadBuffersCycleThroughThePool) {
    gpu::Target t = offscreen(4, 4);
    gpu::Page p = gpu::atlas_create(r, gpu::Page_Format::RGBA8, {8, 8});
    std::vector<std::uint8_t> bytes(8 * 8 * 4, 7);
    gpu::atlas_upload(r, p, 0, 0, 8, 8, bytes);
    std::uint64_t made = r.staging.made;
    ASSERT_EQ(gpu::render(r, t, {}, {0, 0, 0, 1}, {}), gpu::Render_Result::OK);
    EXPECT_TRUE(r.staging.free.empty()) << "in flight with its frame";
    EXPECT_EQ(r.targets[0].slot, 1u);
    // The first frame moved the target on to slot 1. Two more frames bring the turn back to the
    // slot holding the buffers, which hands them to the pool.
    ASSERT_EQ(gpu::render(r, t, {}, {0, 0, 0, 1}, {}), gpu::Render_Result::OK);
    ASSERT_EQ(gpu::render(r, t, {}, {0, 0, 0, 1}, {}), gpu::Render_Result::OK);
    EXPECT_EQ(r.staging.free.size(), 2u) << "the white texel's and the page's buffers are back";
    // The same size as before, so the page's earlier buffer serves again and `made` stays put.
    gpu::atlas_upload(r, p, 0, 0, 8, 8, bytes);
    EXPECT_EQ(r.staging.made, made);
    EXPECT_EQ(r.staging.reused, 1u);
}

// A buffer over `staging_pooled_most` is freed once the frame that read it is drawn, without
// another frame: an idle window does not keep a large picture's upload buffer.
TEST_F(Gpu, LargeUploadBuffersAreFreedOnceTheirFrameIsDrawn) {
    gpu::Target t = offscreen(4, 4);
    ASSERT_EQ(gpu::render(r, t, {}, {0, 0, 0, 1}, {}), gpu::Render_Result::OK);  // the white texel's upload
    constexpr std::uint32_t side = 2900;  // 2900² RGBA: 33.6 MB, just over the most pooled
    // Stops the build if the limit is raised past this picture, since the test would then exercise
    // an ordinary pooled buffer.
    static_assert(std::int64_t{side} * side * 4 > gpu::staging_pooled_most);
    gpu::Page p = gpu::atlas_create(r, gpu::Page_Format::RGBA8, {side, side});
    ASSERT_NE(p, gpu::no_page);
    std::vector<std::uint8_t> bytes(std::size_t(side) * side * 4, 7);
    gpu::atlas_upload(r, p, 0, 0, side, side, bytes);
    std::uint64_t dropped = r.staging.dropped;
    ASSERT_EQ(gpu::render(r, t, {}, {0, 0, 0, 1}, {}), gpu::Render_Result::OK);
    // Looks through the frames' own lists, because a buffer in flight is not yet in `free`.
    auto large_held = [&] {
        for (const gpu::Frame& f : r.targets[0].frames)
            for (const gpu::Buffer& b : f.retire)
                if (b.size > gpu::staging_pooled_most) return true;
        return false;
    };
    EXPECT_TRUE(large_held()) << "in flight with its frame";
    // With the device idle the frame is surely finished, so the result of the next `staging_age`
    // does not depend on timing.
    ASSERT_EQ(r.vk.vkDeviceWaitIdle(r.device), VK_SUCCESS);
    EXPECT_FALSE(gpu::staging_age(r)) << "nothing large is left to wait for";
    EXPECT_FALSE(large_held());
    // Freeing the large buffer counts as a drop.
    EXPECT_EQ(r.staging.dropped, dropped + 1);
    for (const gpu::Idle_Buffer& ib : r.staging.free) EXPECT_LE(ib.buf.size, gpu::staging_pooled_most);
    // The pool still keeps what is smaller.
    std::vector<std::uint8_t> small(8 * 8 * 4, 7);
    gpu::atlas_upload(r, p, 0, 0, 8, 8, small);
    ASSERT_EQ(gpu::render(r, t, {}, {0, 0, 0, 1}, {}), gpu::Render_Result::OK);
    ASSERT_EQ(r.vk.vkDeviceWaitIdle(r.device), VK_SUCCESS);
    EXPECT_FALSE(gpu::staging_age(r));
    ASSERT_EQ(gpu::render(r, t, {}, {0, 0, 0, 1}, {}), gpu::Render_Result::OK);
    ASSERT_EQ(gpu::render(r, t, {}, {0, 0, 0, 1}, {}), gpu::Render_Result::OK);
    EXPECT_EQ(r.staging.free.size(), 2u) << "the white texel's and the small write's buffers are pooled";
    gpu::atlas_destroy(r, p);
}

}  // namespace
