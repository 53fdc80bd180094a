// Instance, device, texture pages, uploads and mip chains on the software driver.
#include <random>

#include "gpu/tests/support.hpp"

namespace {

using gpu_test::Gpu;

TEST_F(Gpu, FirstTargetMakesTheDeviceAndItsWhitePage) {
    // The device is made with the first target, so until then a page cannot be made and the call
    // says why.
    EXPECT_EQ(r.device, VK_NULL_HANDLE);
    EXPECT_EQ(gpu::atlas_create(r, gpu::Page_Format::Alpha8, {4, 4}), gpu::no_page);
    EXPECT_EQ(r.last_error, "atlas_create before the first target_add (no device)");
    offscreen(8, 8);
    ASSERT_NE(r.device, VK_NULL_HANDLE);
    EXPECT_NE(r.device_name.find("llvmpipe"), std::string::npos) << r.device_name;
    EXPECT_NE(r.device_name.find("(Vulkan 1."), std::string::npos) << r.device_name;
    ASSERT_EQ(r.pages.size(), 1u);
    EXPECT_TRUE(r.pages[0].used);
    EXPECT_EQ(r.pages[0].format, gpu::Page_Format::Alpha8);
    EXPECT_EQ(r.uploads.size(), 1u) << "the white texel waits for the first frame";
    EXPECT_GT(r.max_image_dim, 0u);
}

TEST_F(Gpu, PageSizesAndHandleReuse) {
    offscreen(4, 4);
    gpu::Page tiny = gpu::atlas_create(r, gpu::Page_Format::Alpha8, {1, 1});
    // Handles count from one and the white page holds 1, so the first page made here is 2; its
    // state sits at index handle minus one.
    EXPECT_EQ(tiny, gpu::Page{2});
    gpu::Page tall = gpu::atlas_create(r, gpu::Page_Format::Alpha8, {1, r.max_image_dim});
    EXPECT_NE(tall, gpu::no_page) << r.last_error;
    // One past the limit on a single side is enough to be refused, and so is a side of zero
    // further down.
    EXPECT_EQ(gpu::atlas_create(r, gpu::Page_Format::RGBA8, {r.max_image_dim + 1, 4}), gpu::no_page);
    EXPECT_EQ(r.last_error, std::format("atlas_create: bad size {}x4 (limit {})", r.max_image_dim + 1, r.max_image_dim));
    EXPECT_EQ(gpu::atlas_create(r, gpu::Page_Format::RGBA8, {0, 4}), gpu::no_page);

    // Handles 2 and 3 are taken, so these become 4, 5 and 6. Destroying 5 leaves a hole in the
    // middle, which the next page has to fill instead of becoming 7.
    for (int i = 0; i < 3; ++i) gpu::atlas_create(r, gpu::Page_Format::RGBA8, {8, 8});
    ASSERT_TRUE(gpu::page_valid(r, gpu::Page{5}));
    gpu::atlas_destroy(r, gpu::Page{5});
    EXPECT_FALSE(gpu::page_valid(r, gpu::Page{5}));
    EXPECT_EQ(gpu::atlas_create(r, gpu::Page_Format::RGBA8, {8, 8}), gpu::Page{5});
    // The white page outlives a request to destroy it, and a handle that was never given out, such
    // as 999, is passed over.
    gpu::atlas_destroy(r, gpu::white_page);
    EXPECT_TRUE(gpu::page_valid(r, gpu::white_page));
    gpu::atlas_destroy(r, gpu::Page{999});
}

TEST_F(Gpu, UploadChecksItsRectangleAndBytes) {
    offscreen(4, 4);
    gpu::Page p = gpu::atlas_create(r, gpu::Page_Format::RGBA8, {16, 8});
    std::size_t before = r.uploads.size();
    // 4x4 texels of four bytes need 64. The buffer holds 74, so the first upload shows that
    // surplus bytes are accepted, and the one after it is a single byte short.
    std::vector<std::uint8_t> bytes(4 * 4 * 4 + 10);
    gpu::atlas_upload(r, p, 0, 0, 4, 4, bytes);
    EXPECT_EQ(r.uploads.size(), before + 1);
    gpu::atlas_upload(r, p, 0, 0, 4, 4, std::span(bytes).first(4 * 4 * 4 - 1));
    EXPECT_EQ(r.last_error, "atlas_upload: 63 bytes given, 64 needed");
    // The rectangle starts inside the page, but 14 + 4 = 18 goes past its width of 16.
    gpu::atlas_upload(r, p, 14, 0, 4, 4, bytes);
    EXPECT_EQ(r.last_error, "atlas_upload: rect 14,0 4x4 outside page 2 (16x8)");
    gpu::atlas_upload(r, gpu::Page{7}, 0, 0, 1, 1, bytes);
    EXPECT_EQ(r.last_error, "atlas_upload: unknown page 7");
    // An empty rectangle queues nothing: the count stays at the one upload that was accepted.
    gpu::atlas_upload(r, p, 0, 0, 0, 4, bytes);
    EXPECT_EQ(r.uploads.size(), before + 1);
    // A destroyed page takes its queued uploads with it.
    gpu::atlas_destroy(r, p);
    EXPECT_EQ(r.uploads.size(), before);
}

TEST_F(Gpu, UploadsLandInOrderAcrossPages) {
    gpu::Target t = offscreen(4, 1);
    gpu::Page a = gpu::atlas_create(r, gpu::Page_Format::RGBA8, {2, 1});
    gpu::Page b = gpu::atlas_create(r, gpu::Page_Format::RGBA8, {2, 1});
    const std::uint8_t red[8] = {255, 0, 0, 255, 255, 0, 0, 255};
    const std::uint8_t blue[4] = {0, 0, 255, 255};
    const std::uint8_t green[4] = {0, 255, 0, 255};
    gpu::atlas_upload(r, a, 0, 0, 2, 1, red);
    gpu::atlas_upload(r, b, 0, 0, 1, 1, blue);
    gpu::atlas_upload(r, b, 1, 0, 1, 1, green);
    gpu::atlas_upload(r, a, 1, 0, 1, 1, green);  // pages A, B, A: the later upload wins
    // Both pages are drawn texel for pixel, so pixels 0 and 1 show page a and pixels 2 and 3 page
    // b. Pixel 1 was uploaded red first and green last.
    std::vector<gpu::Cmd> cmds{
        gpu::Image{.rect = {0, 0, 2, 1}, .uv = {0, 0, 1, 1}, .page = a, .pixels = gpu::Pixels::Hard},
        gpu::Image{.rect = {2, 0, 2, 1}, .uv = {0, 0, 1, 1}, .page = b, .pixels = gpu::Pixels::Hard}};
    auto px = draw(t, cmds);
    ASSERT_EQ(px.size(), 16u);
    auto at = [&](int x) { return gpu_test::pixel(px, 4, x, 0); };
    EXPECT_EQ(at(0).r, 255);
    EXPECT_EQ(at(1).g, 255);
    EXPECT_EQ(at(1).r, 0);
    EXPECT_EQ(at(2).b, 255);
    EXPECT_EQ(at(3).g, 255);
    EXPECT_TRUE(r.uploads.empty());
    EXPECT_TRUE(r.pages[std::uint32_t(a) - 1].initialized);
}

// A new page is zero where nothing was uploaded to it, also in the memory of a page that
// held other texels before it: its owner uploads only what it filled.
TEST_F(Gpu, NewPagesAreZeroWhereNothingWasUploaded) {
    gpu::Target t = offscreen(16, 16);
    std::vector<std::uint8_t> red(16 * 16 * 4);
    // Sets red and alpha of each texel and leaves green and blue at zero.
    for (std::size_t i = 0; i < red.size(); i += 4) red[i] = red[i + 3] = 255;
    auto whole = [](gpu::Page p) {
        return std::vector<gpu::Cmd>{
            gpu::Image{.rect = {0, 0, 16, 16}, .uv = {0, 0, 1, 1}, .page = p, .pixels = gpu::Pixels::Hard}};
    };
    // Later rounds make their pages after earlier ones were freed, which gives the driver more
    // chances to hand out memory that held red texels.
    for (int round = 0; round < 3; ++round) {
        gpu::Page old = gpu::atlas_create(r, gpu::Page_Format::RGBA8, {16, 16});
        gpu::atlas_upload(r, old, 0, 0, 16, 16, red);
        auto px = draw(t, whole(old));
        ASSERT_EQ(gpu_test::pixel(px, 16, 9, 9).r, 255);
        gpu::atlas_destroy(r, old);
        draw(t, {});  // the old page's memory free again
        gpu::Page part = gpu::atlas_create(r, gpu::Page_Format::RGBA8, {16, 16});
        // This page gets no upload at all, so it has to come out zero without a first upload to
        // trigger the clearing.
        gpu::Page none = gpu::atlas_create(r, gpu::Page_Format::RGBA8, {16, 16});
        const std::uint8_t blue[4] = {0, 0, 255, 255};
        gpu::atlas_upload(r, part, 0, 0, 1, 1, blue);
        for (gpu::Page p : {part, none}) {
            // Over opaque black a zero texel is transparent and leaves the sum of the channels at
            // 0, while a leftover red texel would add 255.
            px = draw(t, whole(p), {0, 0, 0, 1});
            for (std::uint32_t y = 0; y < 16; ++y)
                for (std::uint32_t x = 0; x < 16; ++x) {
                    auto c = gpu_test::pixel(px, 16, x, y);
                    // The one texel that was uploaded, and only on the page that received it.
                    if (p == part && x == 0 && y == 0) {
                        EXPECT_EQ(c.b, 255);
                        continue;
                    }
                    EXPECT_EQ(c.r + c.g + c.b, 0) << "round " << round << " at " << x << "," << y;
                }
        }
        gpu::atlas_destroy(r, part);
        gpu::atlas_destroy(r, none);
    }
}

// Recording and committing are separate steps: record_uploads reports what it consumed, but the
// queue and the initialized flags change only once a frame is submitted. If recording changed them
// itself, a failed submit would lose the texels.
TEST_F(Gpu, RecordedUploadsStayQueuedUntilTheFrameIsSubmitted) {
    gpu::Target t = offscreen(1, 1);
    gpu::Page p = gpu::atlas_create(r, gpu::Page_Format::RGBA8, {1, 1});
    const std::uint8_t white[4] = {255, 255, 255, 255};
    gpu::atlas_upload(r, p, 0, 0, 1, 1, white);
    // Record into a command buffer that is never submitted: nothing is committed.
    VkCommandBuffer cmd = r.targets[0].frames[0].cmd;
    VkCommandBufferBeginInfo bi{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    ASSERT_EQ(r.vk.vkBeginCommandBuffer(cmd, &bi), VK_SUCCESS);
    gpu::Upload_Commit c = gpu::record_uploads(r, cmd);
    r.vk.vkEndCommandBuffer(cmd);
    // The white texel, queued when the device was made, and the upload above.
    EXPECT_EQ(c.consumed, 2u);
    EXPECT_EQ(r.uploads.size(), 2u);
    EXPECT_FALSE(r.pages[std::uint32_t(p) - 1].initialized);
    EXPECT_FALSE(r.pages[0].initialized);
    // Drops the recording, so that the copies in it can never run and the buffer can be begun
    // again.
    r.vk.vkResetCommandBuffer(cmd, 0);
    // The next real frame still uploads everything.
    std::vector<gpu::Cmd> cmds{gpu::Image{.rect = {0, 0, 1, 1}, .uv = {0, 0, 1, 1}, .page = p}};
    auto px = draw(t, cmds);
    ASSERT_EQ(px.size(), 4u);
    EXPECT_EQ(gpu_test::pixel(px, 1, 0, 0).r, 255);
    EXPECT_TRUE(r.uploads.empty());
}

// The arguments are the page size, the number of levels and the changed box as its minimum and
// exclusive maximum. Nine levels give eight boxes, one for each level made from the level above
// it, so boxes[0] describes level 1.
TEST(MipBoxes, OnlyTheChangedCornerOfEvenLevels) {
    auto boxes = gpu::mip_boxes({300, 200}, 9, {0, 0}, {10, 10});
    ASSERT_EQ(boxes.size(), 8u);
    using A = std::array<std::uint32_t, 2>;
    EXPECT_EQ(boxes[0].dst_min, (A{0, 0}));
    EXPECT_EQ(boxes[0].dst_max, (A{5, 5}));
    // The change covers 0 to 5 in level 1. 5 is odd, so the source grows to 6, and half of that is
    // the 3 expected below.
    EXPECT_EQ(boxes[1].src_max, (A{6, 6})) << "widened to even coordinates";
    EXPECT_EQ(boxes[1].dst_max, (A{3, 3}));
    // Level 2 is 75x50. Its odd width does not halve evenly, so level 3 is rebuilt whole at 37x25,
    // and with all of one level changed the smaller ones follow whole too.
    const A whole[] = {{37, 25}, {18, 12}, {9, 6}, {4, 3}, {2, 1}, {1, 1}};
    for (std::size_t i = 2; i < 8; ++i) {
        EXPECT_EQ(boxes[i].dst_min, (A{0, 0})) << i;
        EXPECT_EQ(boxes[i].dst_max, whole[i - 2]) << "level " << boxes[i].level;
    }
    // An odd box is widened on both sides.
    auto odd = gpu::mip_boxes({64, 64}, 7, {3, 5}, {7, 9});
    EXPECT_EQ(odd[0].src_min, (A{2, 4}));
    EXPECT_EQ(odd[0].src_max, (A{8, 10}));
    EXPECT_EQ(odd[0].dst_min, (A{1, 2}));
    EXPECT_EQ(odd[0].dst_max, (A{4, 5}));
}

// The mip chain of a picture page against a CPU 2×2 box filter in linear light.
TEST_F(Gpu, PictureMipChainMatchesABoxFilter) {
    // The target only serves to have a device and to submit frames; the results are read from the
    // page's image.
    gpu::Target t = offscreen(2, 2);
    ASSERT_TRUE(r.blit_mips);
    gpu::Page p = gpu::picture_create(r, {32, 16});
    ASSERT_NE(p, gpu::no_page);
    // The longer side decides: 32, 16, 8, 4, 2, 1 makes six levels, and 300 halved with rounding
    // down reaches 1 at the ninth.
    EXPECT_EQ(r.pages[std::uint32_t(p) - 1].levels, 6u);
    EXPECT_EQ(gpu::picture_levels(r, {300, 200}), 9u);
    // A fixed seed gives the same picture on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::vector<std::uint8_t> img(32 * 16 * 4);
    for (auto& b : img) b = std::uint8_t(rng());
    gpu::atlas_upload(r, p, 0, 0, 32, 16, img);
    // Nothing is drawn, but submitting the frame uploads the picture and builds its chain.
    draw(t, {});

    // Recomputes the chain from the given level 0 and compares each smaller level with the one
    // read back. It is called again after the patch, so it takes the texels as an argument.
    auto check_levels = [&](const std::vector<std::uint8_t>& base) {
        // Colour is averaged in linear light and has to be decoded first. Alpha, each fourth byte,
        // is linear already and is only scaled to 0..1.
        std::vector<float> lin(base.size());
        for (std::size_t i = 0; i < base.size(); ++i)
            lin[i] = i % 4 == 3 ? base[i] / 255.0f : gpu_test::srgb_decode(base[i] / 255.0f);
        std::uint32_t w = 32, h = 16;
        const auto& ps = r.pages[std::uint32_t(p) - 1];
        for (std::uint32_t level = 1; level < ps.levels; ++level) {
            std::uint32_t nw = std::max(w / 2, 1u), nh = std::max(h / 2, 1u);
            std::vector<float> next(std::size_t(nw) * nh * 4);
            for (std::uint32_t y = 0; y < nh; ++y)
                for (std::uint32_t x = 0; x < nw; ++x)
                    for (int c = 0; c < 4; ++c) {
                        // The clamps matter once a side has shrunk to 1: going from 2x1 to 1x1,
                        // the second row would be row 1, so row 0 is read twice and the sum still
                        // divides by 4.
                        float s = 0;
                        for (int dy = 0; dy < 2; ++dy)
                            for (int dx = 0; dx < 2; ++dx)
                                s += lin[((std::min(2 * y + dy, h - 1)) * w + std::min(2 * x + dx, w - 1)) * 4 + c];
                        next[(y * nw + x) * 4 + c] = s / 4;
                    }
            auto got = gpu::image_read(r, ps.image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, {nw, nh}, level, 4);
            ASSERT_TRUE(got) << got.error();
            int worst = 0;
            for (std::size_t i = 0; i < next.size(); ++i) {
                // Encoded back to sRGB for the comparison, with alpha again left as it is.
                float v = i % 4 == 3 ? next[i] : gpu_test::srgb_encode(next[i]);
                worst = std::max(worst, std::abs(gpu_test::byte_of(v) - int((*got)[i])));
            }
            // The expected chain passes on unrounded floats while the image is read as bytes, so a
            // difference of up to two steps is allowed.
            EXPECT_LE(worst, 2) << "level " << level;
            // The next level is computed from this one, so the texels and both sizes have to move
            // on together.
            lin = next;
            w = nw;
            h = nh;
        }
    };
    check_levels(img);
    // A small change in the corner rebuilds the chain over it.
    std::vector<std::uint8_t> patch(3 * 3 * 4, 255);
    // The patch covers 1 to 3 on both axes. Its first 2x2 block, 0 to 1, mixes one patched texel
    // with three old ones, so the rebuild has to read texels beyond the patch itself.
    gpu::atlas_upload(r, p, 1, 1, 3, 3, patch);
    draw(t, {});
    for (std::uint32_t y = 1; y < 4; ++y)
        for (std::uint32_t x = 1; x < 4; ++x)
            for (int c = 0; c < 4; ++c) img[(y * 32 + x) * 4 + c] = 255;
    check_levels(img);
}

}  // namespace

namespace {

// Counting wrappers around the recording entry points of the renderer's table.
PFN_vkCmdPipelineBarrier real_barrier;
PFN_vkCmdCopyBufferToImage real_copy;
// Totals since the last reset. A case sets them to zero right before it records, so that its own
// setup does not count.
int barriers = 0, copies = 0;
void VKAPI_CALL count_barrier(VkCommandBuffer cmd, VkPipelineStageFlags a, VkPipelineStageFlags b,
                              VkDependencyFlags d, uint32_t n1, const VkMemoryBarrier* m, uint32_t n2,
                              const VkBufferMemoryBarrier* bm, uint32_t n3, const VkImageMemoryBarrier* im) {
    // Counts calls, not the barriers inside them: one call that carries several image barriers
    // adds 1. The call is passed on, so the recorded commands stay complete.
    ++barriers;
    real_barrier(cmd, a, b, d, n1, m, n2, bm, n3, im);
}
PFN_vkCmdClearColorImage real_clear;
int clears = 0;
void VKAPI_CALL count_clear(VkCommandBuffer cmd, VkImage image, VkImageLayout layout, const VkClearColorValue* value,
                            uint32_t n, const VkImageSubresourceRange* ranges) {
    // As above, this is the number of calls, however many ranges one of them clears.
    ++clears;
    real_clear(cmd, image, layout, value, n, ranges);
}
void VKAPI_CALL count_copy(VkCommandBuffer cmd, VkBuffer src, VkImage dst, VkImageLayout layout, uint32_t n,
                           const VkBufferImageCopy* regions) {
    ++copies;
    real_copy(cmd, src, dst, layout, n, regions);
}

TEST_F(Gpu, UploadsToOnePageShareOneBarrierPair) {
    gpu::Target t = offscreen(2, 2);
    gpu::Page a = gpu::atlas_create(r, gpu::Page_Format::Alpha8, {8, 8});
    gpu::Page b = gpu::atlas_create(r, gpu::Page_Format::Alpha8, {8, 8});
    draw(t, {});  // every page leaves the undefined layout
    real_barrier = r.vk.vkCmdPipelineBarrier;
    real_copy = r.vk.vkCmdCopyBufferToImage;
    r.vk.vkCmdPipelineBarrier = count_barrier;
    r.vk.vkCmdCopyBufferToImage = count_copy;
    const std::uint8_t texel[1] = {9};
    // Neighbouring uploads to the same page form a run, and a run costs one barrier before its
    // copies and one after. a, a is one run: 2 barriers, 2 copies. a, b, a is three runs: 6 and 3,
    // since joining both uploads to a would change the order.
    struct Case {
        std::vector<gpu::Page> pages;
        int barriers, copies;
    } cases[] = {{{a, a}, 2, 2}, {{a, b, a}, 6, 3}, {{b}, 2, 1}};
    VkCommandBuffer cmd = r.targets[0].frames[0].cmd;
    for (const Case& c : cases) {
        for (gpu::Page p : c.pages) gpu::atlas_upload(r, p, 1, 1, 1, 1, texel);
        barriers = copies = 0;
        VkCommandBufferBeginInfo bi{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
        ASSERT_EQ(r.vk.vkBeginCommandBuffer(cmd, &bi), VK_SUCCESS);
        // The returned commit is not used: the buffer is never submitted, so the uploads must stay
        // queued.
        gpu::record_uploads(r, cmd);
        r.vk.vkEndCommandBuffer(cmd);
        r.vk.vkResetCommandBuffer(cmd, 0);
        EXPECT_EQ(barriers, c.barriers) << c.pages.size();
        EXPECT_EQ(copies, c.copies) << c.pages.size();
        // Nothing was committed, so the staging memory is handed back and the queue emptied by
        // hand. Otherwise the next case would record these uploads again and count them.
        for (auto& u : r.uploads) gpu::staging_give(r, u.staging);
        r.uploads.clear();
    }
    r.vk.vkCmdPipelineBarrier = real_barrier;
    r.vk.vkCmdCopyBufferToImage = real_copy;
}

// A new page is cleared before its first uploads unless the first fills it whole.
TEST_F(Gpu, ANewPageIsClearedUnlessItsFirstUploadFillsIt) {
    gpu::Target t = offscreen(2, 2);
    // Sends off the white texel that waits for the first frame, so each recording below holds only
    // the page under test.
    draw(t, {});
    real_clear = r.vk.vkCmdClearColorImage;
    r.vk.vkCmdClearColorImage = count_clear;
    const std::vector<std::uint8_t> texels(8 * 8, 7);
    // An 8x8 page has 64 texels. The first case writes them all and needs no clear; the row writes
    // 8 and the corner 16, so the rest has to be zeroed first.
    struct Case {
        const char* what;
        std::array<std::uint32_t, 4> rect;  // x, y, w, h of the first upload
        int clears;
    } cases[] = {{"whole", {0, 0, 8, 8}, 0}, {"a row", {0, 0, 8, 1}, 1}, {"a corner", {4, 4, 4, 4}, 1}};
    VkCommandBuffer cmd = r.targets[0].frames[0].cmd;
    for (const Case& c : cases) {
        // Each case needs a page of its own, since only one that is not yet initialized can call
        // for a clear.
        gpu::Page p = gpu::atlas_create(r, gpu::Page_Format::Alpha8, {8, 8});
        // Alpha8 takes one byte per texel, so width times height is the exact size: 16 bytes for
        // the 4x4 corner.
        gpu::atlas_upload(r, p, c.rect[0], c.rect[1], c.rect[2], c.rect[3],
                          std::span(texels).first(std::size_t(c.rect[2]) * c.rect[3]));
        clears = 0;
        VkCommandBufferBeginInfo bi{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
        ASSERT_EQ(r.vk.vkBeginCommandBuffer(cmd, &bi), VK_SUCCESS);
        gpu::record_uploads(r, cmd);
        r.vk.vkEndCommandBuffer(cmd);
        r.vk.vkResetCommandBuffer(cmd, 0);
        EXPECT_EQ(clears, c.clears) << c.what;
        for (auto& u : r.uploads) gpu::staging_give(r, u.staging);
        r.uploads.clear();
        gpu::atlas_destroy(r, p);
    }
    r.vk.vkCmdClearColorImage = real_clear;
}

}  // namespace
