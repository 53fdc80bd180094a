// Texture pages: the page table, descriptor sets, queued uploads and mip-chain rebuilding.
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "gpu/internal.hpp"

namespace gpu {

// Keeps the table of textures that draws sample from, and brings their texels from host memory to
// the device. Creating a page takes a slot, and on a live device also an image, a view and a
// descriptor set; before the device, the slot is only a record. Uploads are copied into staging
// memory and queued in `r.uploads`, then `record_uploads` turns the queue into commands for a
// frame. Its result must go to `uploads_commit` after that frame is submitted, which retires the
// staging memory and marks pages initialized. A handle is the slot index plus one, and slot 0
// serves as the white fallback.
std::size_t free_page_slot(Renderer& r) {
    for (std::size_t i = 0; i < r.pages.size(); ++i)
        if (!r.pages[i].used) return i;
    // Growing the table can move every Page_State, so a reference taken before this call must not
    // be used after it.
    r.pages.emplace_back();
    return r.pages.size() - 1;
}

namespace {

// The colour format is sRGB, so the device converts texels to linear when it samples or blits
// them; the one-channel format is read as stored.
VkFormat vk_format(Page_Format f) { return f == Page_Format::RGBA8 ? VK_FORMAT_R8G8B8A8_SRGB : VK_FORMAT_R8_UNORM; }

// Both stages appear here because barriers have to cover sampling in fragment and in compute
// shaders.
constexpr VkPipelineStageFlags shader_stages =
    VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;

}  // namespace

// Covers one range of mip levels of a single-layer colour image and leaves queue ownership alone.
// Passing VK_IMAGE_LAYOUT_UNDEFINED as `from` lets the device discard the old texels, so use it
// only where they are about to be replaced.
void image_barrier(Renderer& r, VkCommandBuffer cmd, VkImage image, VkImageLayout from, VkImageLayout to,
                   VkAccessFlags src_access, VkAccessFlags dst_access, VkPipelineStageFlags src_stage,
                   VkPipelineStageFlags dst_stage, std::uint32_t base_level, std::uint32_t levels) {
    VkImageMemoryBarrier b{.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
                           .srcAccessMask = src_access,
                           .dstAccessMask = dst_access,
                           .oldLayout = from,
                           .newLayout = to,
                           .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                           .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                           .image = image,
                           .subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, base_level, levels, 0, 1}};
    r.vk.vkCmdPipelineBarrier(cmd, src_stage, dst_stage, 0, 0, nullptr, 0, nullptr, 1, &b);
}

// Tries the newest pool only and adds a pool of 64 sets when that one refuses. Places freed in
// older pools are not looked for. The pool is returned along with the set because freeing a set
// needs both.
std::expected<Desc_Set, std::string> desc_set_alloc(Renderer& r) {
    VkDescriptorSetAllocateInfo ai{.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO,
                                   .descriptorSetCount = 1,
                                   .pSetLayouts = &r.desc_layout};
    Desc_Set out;
    if (!r.desc_pools.empty()) {
        ai.descriptorPool = r.desc_pools.back();
        if (r.vk.vkAllocateDescriptorSets(r.device, &ai, &out.set) == VK_SUCCESS) {
            out.pool = ai.descriptorPool;
            return out;
        }
    }
    VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 64};
    // `page_state_destroy` frees sets one at a time, which Vulkan allows only for pools made with
    // this flag.
    VkDescriptorPoolCreateInfo pi{.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO,
                                  .flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT,
                                  .maxSets = 64,
                                  .poolSizeCount = 1,
                                  .pPoolSizes = &size};
    VkDescriptorPool pool;
    VkResult res = r.vk.vkCreateDescriptorPool(r.device, &pi, nullptr, &pool);
    if (res != VK_SUCCESS) {
        fail(r, "vkCreateDescriptorPool: {}", res);
        return std::unexpected(r.last_error);
    }
    // Recorded before the allocation is tried, so the renderer holds the pool even if the
    // allocation below fails.
    r.desc_pools.push_back(pool);
    ai.descriptorPool = pool;
    if (r.vk.vkAllocateDescriptorSets(r.device, &ai, &out.set) != VK_SUCCESS) {
        fail(r, "vkAllocateDescriptorSets failed on a fresh pool");
        return std::unexpected(r.last_error);
    }
    out.pool = pool;
    return out;
}

// Points binding 0 at the view and sampler. `layout` is the layout the image will have when
// shaders read it, not necessarily its present one. The set must not be in use by pending commands
// while it is rewritten.
void desc_set_write(Renderer& r, VkDescriptorSet set, VkImageView view, VkSampler sampler, VkImageLayout layout) {
    VkDescriptorImageInfo ii{.sampler = sampler, .imageView = view, .imageLayout = layout};
    VkWriteDescriptorSet w{.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET,
                           .dstSet = set,
                           .dstBinding = 0,
                           .descriptorCount = 1,
                           .descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                           .pImageInfo = &ii};
    r.vk.vkUpdateDescriptorSets(r.device, 1, &w, 0, nullptr);
}

namespace {

// A page's image, view and descriptor set on the device; false (the page let go) when the
// device refuses one.
bool page_realize(Renderer& r, std::size_t idx) {
    Page_State& ps = r.pages[idx];
    // Works from any half-built state, since `page_state_destroy` skips null handles; it also
    // clears the record, so the slot can be taken again.
    auto undo = [&] {
        page_state_destroy(r, r.pages[idx]);
        return false;
    };
    // `page_create` has already checked a page made on a live device, but one made earlier was
    // measured only against `least_image_dim`.
    if (ps.size[0] > r.max_image_dim || ps.size[1] > r.max_image_dim) {
        fail(r, "atlas_create: bad size {}x{} (limit {})", ps.size[0], ps.size[1], r.max_image_dim);
        return undo();
    }
    if (!r.blit_mips) ps.levels = 1;  // a picture made before the device, which builds no chains
    VkImageCreateInfo ii{
        .sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO,
        .imageType = VK_IMAGE_TYPE_2D,
        .format = vk_format(ps.format),
        .extent = {ps.size[0], ps.size[1], 1},
        .mipLevels = ps.levels,
        .arrayLayers = 1,
        .samples = VK_SAMPLE_COUNT_1_BIT,
        .tiling = VK_IMAGE_TILING_OPTIMAL,
        // A source too: for its mip chain and for canvas read-backs.
        .usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
        .sharingMode = VK_SHARING_MODE_EXCLUSIVE,
        .initialLayout = VK_IMAGE_LAYOUT_UNDEFINED};
    VkResult res = r.vk.vkCreateImage(r.device, &ii, nullptr, &ps.image);
    if (res != VK_SUCCESS) {
        // A failed create leaves no handle that may be destroyed, so it is set to null before
        // `undo` looks at it.
        ps.image = VK_NULL_HANDLE;
        fail(r, "vkCreateImage({}x{} {}): {}", ps.size[0], ps.size[1], ii.format, res);
        return undo();
    }
    // Has to come before the view: Vulkan wants memory bound to an image before a view of it is
    // made.
    if (!image_memory(r, ps.image, ps.memory, Image_Memory_For::Page)) return undo();
    VkImageViewCreateInfo vi{.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO,
                             .image = ps.image,
                             .viewType = VK_IMAGE_VIEW_TYPE_2D,
                             .format = ii.format,
                             .subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, ps.levels, 0, 1}};
    if ((res = r.vk.vkCreateImageView(r.device, &vi, nullptr, &ps.view)) != VK_SUCCESS) {
        ps.view = VK_NULL_HANDLE;
        fail(r, "vkCreateImageView(atlas): {}", res);
        return undo();
    }
    auto set = desc_set_alloc(r);
    if (!set) return undo();
    Page_State& p = r.pages[idx];
    p.set = set->set;
    p.pool = set->pool;
    // The image is still in the undefined layout here. `record_uploads` moves it to the layout
    // named in the set, so it must run before a draw samples the page.
    desc_set_write(r, p.set, p.view, p.levels > 1 ? r.mip_sampler : r.sampler,
                   VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    return true;
}

// The largest side a page made before the device may have: what every device takes.
constexpr std::uint32_t least_image_dim = 4096;

// Texels queued while there is no device, in memory of the process's own.
bool host_upload(const Buffer& b) {
    // A block from the process's heap has a pointer but no Vulkan buffer or memory; this is how
    // `atlas_upload` builds one when there is no device.
    return b.ptr && !b.buf && !b.mem;
}

}  // namespace

// Needs either a device or `r.ahead`, and returns `no_page` on failure. A successful call fills a
// slot and returns its index plus one, so slot 4 gives handle 5.
Page page_create(Renderer& r, Page_Format format, std::array<std::uint32_t, 2> size, std::uint32_t levels) {
    if (!r.device && !r.ahead) {
        fail(r, "atlas_create before the first target_add (no device)");
        return no_page;
    }
    std::uint32_t limit = r.device ? r.max_image_dim : least_image_dim;
    if (size[0] == 0 || size[1] == 0 || size[0] > limit || size[1] > limit) {
        fail(r, "atlas_create: bad size {}x{} (limit {})", size[0], size[1], limit);
        return no_page;
    }
    // Before the device the first page is the white one, as the device's first is.
    if (!r.device && r.pages.empty()) {
        // Slot 0 has to hold the white page: `page_descriptor` falls back to it and
        // `atlas_destroy` refuses its handle.
        Page_State& white = r.pages.emplace_back();
        white.made = ++r.pages_made;
        white.used = true;
        white.size = {1, 1};
        const std::uint8_t one = 255;
        atlas_upload(r, white_page, 0, 0, 1, 1, {&one, 1});
    }
    std::size_t idx = free_page_slot(r);
    // Taken only after `free_page_slot`, which may have moved the table.
    Page_State& ps = r.pages[idx];
    ps = {};
    // The counter goes up with each page created here, so a reused slot gets a different number
    // from its former page.
    ps.made = ++r.pages_made;
    ps.used = true;
    ps.format = format;
    ps.size = size;
    ps.levels = std::max(levels, 1u);
    // Without a device the page is a record alone, its uploads kept on the host: the device
    // made ahead gets both when it is taken over (`early_pages_realize`).
    if (r.device && !page_realize(r, idx)) return no_page;
    return Page(std::uint32_t(idx + 1));
}

// Runs once the device exists, in two passes: first the images for pages that are still bare
// records, then device staging for the uploads queued on the host. One page failing does not stop
// the others. The result speaks for the pages only.
bool early_pages_realize(Renderer& r) {
    bool ok = true;
    for (std::size_t i = 0; i < r.pages.size(); ++i) {
        Page_State& ps = r.pages[i];
        if (ps.used && !ps.image && !ps.canvas && !ps.imported && !page_realize(r, i)) ok = false;
    }
    for (Upload& u : r.uploads) {
        if (!host_upload(u.staging)) continue;
        Buffer host = u.staging;
        // Emptied first, so an upload whose page is gone, or that gets no staging buffer, is left
        // with a null pointer and is removed by the erase after the loop.
        u.staging = {};
        if (page_valid(r, u.page))
            if (auto buf = staging_take(r, host.size, Buffer_Use::Upload)) {
                std::memcpy(buf->ptr, host.ptr, std::size_t(host.size));
                u.staging = *buf;
            }
        buffer_destroy(r, host);
    }
    std::erase_if(r.uploads, [](const Upload& u) { return !u.staging.ptr; });
    return ok;
}

// Gets handle 1 only while slot 0 is free, so it has to run before other pages are made on the
// device.
Page white_page_create(Renderer& r) {
    Page p = page_create(r, Page_Format::Alpha8, {1, 1}, 1);
    if (p == no_page) return p;
    const std::uint8_t white = 255;
    atlas_upload(r, p, 0, 0, 1, 1, {&white, 1});
    return p;
}

// One level means that uploads to the page end with a plain barrier and no mip rebuild.
Page atlas_create(Renderer& r, Page_Format format, std::array<std::uint32_t, 2> size) {
    return page_create(r, format, size, 1);
}

// A full chain down to 1x1 has as many levels as the longer side has bits. For 300x200, the width
// of 300 is 9 bits, giving sides 300, 150, 75, 37, 18, 9, 4, 2, 1. A zero size gives 1 and is then
// refused by `page_create`.
std::uint32_t picture_levels(const Renderer& r, std::array<std::uint32_t, 2> size) {
    std::uint32_t m = std::max(size[0], size[1]);
    // Before the device, the chain it will have where it can blit one (see page_realize).
    return (r.blit_mips || !r.device) && m > 0 ? std::uint32_t(std::bit_width(m)) : 1;
}

Page picture_create(Renderer& r, std::array<std::uint32_t, 2> size) {
    return page_create(r, Page_Format::RGBA8, size, picture_levels(r, size));
}

// Handle 0 is refused before one is subtracted from it. A handle says nothing about which page
// held the slot before, so it must not be kept after `atlas_destroy`.
bool page_valid(const Renderer& r, Page p) {
    auto i = std::uint32_t(p);
    return i >= 1 && i <= r.pages.size() && r.pages[i - 1].used;
}

// Copies the texels, so the caller's memory is free for other use on return; the image itself
// changes only when the commands from `record_uploads` run. Rows are tightly packed, and bytes
// beyond the needed count are ignored.
void atlas_upload(Renderer& r, Page page, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h,
                  std::span<const std::uint8_t> pixels) {
    if (!page_valid(r, page)) {
        fail(r, "atlas_upload: unknown page {}", std::uint32_t(page));
        return;
    }
    if (w == 0 || h == 0) return;
    const Page_State& ps = r.pages[std::uint32_t(page) - 1];
    // Added in 64 bits because a 32-bit sum could wrap: x = 4294967295 with w = 2 would come out
    // as 1 and pass.
    if (std::uint64_t(x) + w > ps.size[0] || std::uint64_t(y) + h > ps.size[1]) {
        fail(r, "atlas_upload: rect {},{} {}x{} outside page {} ({}x{})", x, y, w, h, std::uint32_t(page), ps.size[0],
             ps.size[1]);
        return;
    }
    std::uint64_t needed = std::uint64_t(w) * h * texel_bytes(ps.format);
    if (pixels.size() < needed) {
        fail(r, "atlas_upload: {} bytes given, {} needed", pixels.size(), needed);
        return;
    }
    Buffer staging{.size = std::int64_t(needed), .ptr = nullptr, .use = Buffer_Use::Upload};
    if (r.device) {
        auto buf = staging_take(r, std::int64_t(needed), Buffer_Use::Upload);
        if (!buf) return;
        staging = *buf;
    } else if (!(staging.ptr = std::malloc(needed))) {
        fail(r, "atlas_upload: no memory for {} bytes", needed);
        return;
    }
    std::memcpy(staging.ptr, pixels.data(), needed);
    r.uploads.push_back({page, x, y, w, h, staging});
}

// Does not wait for the device, so the caller must know that no pending commands use the page.
// Views go before their image and the image before its memory. Clearing the record at the end is
// what makes the slot free.
void page_state_destroy(Renderer& r, Page_State& ps) {
    if (r.device) {
        if (ps.set && ps.pool) r.vk.vkFreeDescriptorSets(r.device, ps.pool, 1, &ps.set);
        if (ps.storage_set && ps.storage_pool) r.vk.vkFreeDescriptorSets(r.device, ps.storage_pool, 1, &ps.storage_set);
        if (ps.view) r.vk.vkDestroyImageView(r.device, ps.view, nullptr);
        if (ps.target_view) r.vk.vkDestroyImageView(r.device, ps.target_view, nullptr);
        if (ps.image) r.vk.vkDestroyImage(r.device, ps.image, nullptr);
        if (ps.memory) r.vk.vkFreeMemory(r.device, ps.memory, nullptr);
    }
    ps = {};
}

void atlas_destroy(Renderer& r, Page page) {
    auto i = std::uint32_t(page);
    // Handle 0 names no page and handle 1 is the white page, which has to stay.
    if (i <= 1 || !page_valid(r, page)) return;
    // Frames already submitted may still sample the page, and its objects may not be destroyed
    // until they finish.
    if (r.device) r.vk.vkDeviceWaitIdle(r.device);
    // Left in the queue, these uploads would land in whichever page takes the slot next.
    std::erase_if(r.uploads, [&](Upload& u) {
        if (u.page != page) return false;
        staging_give(r, u.staging);
        return true;
    });
    // An operation is dropped whether it draws to the page or reads from it.
    canvas_ops_drop(r, [&](const Canvas_Op& op) { return op.page == page || op.src == page; });
    page_state_destroy(r, r.pages[i - 1]);
}

// An unknown page, or the blur page while no blur set is current, falls back to the set in slot 0,
// so a draw shows white instead of failing. Null comes back when the table is empty.
VkDescriptorSet page_descriptor(const Renderer& r, Page page) {
    if (page == blur_page && r.cur_blur_set) return r.cur_blur_set;
    if (page != blur_page && page_valid(r, page)) return r.pages[std::uint32_t(page) - 1].set;
    return r.pages.empty() ? VK_NULL_HANDLE : r.pages[0].set;
}

// Works out, level by level, which part of the chain a changed box of level 0 touches; maxima are
// exclusive. For an 8x8 page with 4 levels and box (3,2)-(5,4), level 1 reads (2,2)-(6,4) and
// writes (1,1)-(3,2), level 2 reads (0,0)-(4,2) and writes (0,0)-(2,1), and level 3 reads
// (0,0)-(2,2) and writes its single texel.
std::vector<Mip_Box> mip_boxes(std::array<std::uint32_t, 2> size, std::uint32_t levels, std::array<std::uint32_t, 2> box_min,
                               std::array<std::uint32_t, 2> box_max) {
    std::vector<Mip_Box> out;
    std::array<std::uint32_t, 2> src = size, lo = box_min, hi = box_max;
    for (std::uint32_t i = 1; i < levels; ++i) {
        std::array<std::uint32_t, 2> dst{std::max(src[0] / 2, 1u), std::max(src[1] / 2, 1u)};
        Mip_Box m{.level = i};
        // Only when both sides halve exactly does each texel come from its own 2x2 block. With 5x4
        // going to 2x2, a texel spans 2.5 source columns, so the whole level is redone, and so are
        // the levels after it.
        if (src[0] == dst[0] * 2 && src[1] == dst[1] * 2) {
            for (int a = 0; a < 2; ++a) {
                // Rounded outwards to even texels, so the source box holds whole 2x2 blocks and
                // the blit keeps a scale of exactly one half.
                m.src_min[a] = lo[a] & ~1u;
                m.src_max[a] = std::min((hi[a] + 1) & ~1u, src[a]);
                m.dst_min[a] = m.src_min[a] / 2;
                m.dst_max[a] = m.src_max[a] / 2;
            }
        } else {
            m.src_min = {0, 0};
            m.src_max = src;
            m.dst_min = {0, 0};
            m.dst_max = dst;
        }
        out.push_back(m);
        src = dst;
        // What was written to this level is what changed for the next one.
        lo = m.dst_min;
        hi = m.dst_max;
    }
    return out;
}

// Expects all levels in the transfer destination layout with level 0 already filled, and leaves
// them all readable by shaders. Each level is made from the one above it, so the order of the
// steps matters.
void mips_build(Renderer& r, VkCommandBuffer cmd, Page_State& page, std::array<std::uint32_t, 2> box_min,
                std::array<std::uint32_t, 2> box_max) {
    for (const Mip_Box& m : mip_boxes(page.size, page.levels, box_min, box_max)) {
        // Also makes the copy or blit that wrote this level finish before the next blit reads it.
        image_barrier(r, cmd, page.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                      VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                      VK_PIPELINE_STAGE_TRANSFER_BIT, m.level - 1, 1);
        // An empty box has nothing to blit, yet the barriers around it still run because every
        // level must end in the shader layout.
        if (m.dst_max[0] > m.dst_min[0] && m.dst_max[1] > m.dst_min[1]) {
            VkImageBlit blit{
                .srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, m.level - 1, 0, 1},
                .srcOffsets = {{int(m.src_min[0]), int(m.src_min[1]), 0}, {int(m.src_max[0]), int(m.src_max[1]), 1}},
                .dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, m.level, 0, 1},
                .dstOffsets = {{int(m.dst_min[0]), int(m.dst_min[1]), 0}, {int(m.dst_max[0]), int(m.dst_max[1]), 1}}};
            r.vk.vkCmdBlitImage(cmd, page.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, page.image,
                                VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_LINEAR);
        }
        image_barrier(r, cmd, page.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                      VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_READ_BIT,
                      VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, shader_stages, m.level - 1, 1);
    }
    // The smallest level is never a blit source, so it goes straight from destination to shader
    // layout. For a page of one level this is the only barrier.
    image_barrier(r, cmd, page.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                  VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                  shader_stages, page.levels - 1, 1);
}

namespace {

// A new page's texels, all levels, as zero, left for transfers: its owner uploads only what
// it filled.
void page_zero(Renderer& r, VkCommandBuffer cmd, const Page_State& ps) {
    // The old contents are discarded, so there is no earlier access to wait for. The caller adds
    // the barrier that orders the clear before whatever comes next.
    image_barrier(r, cmd, ps.image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
                  VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
    VkClearColorValue zero{};
    VkImageSubresourceRange all{VK_IMAGE_ASPECT_COLOR_BIT, 0, ps.levels, 0, 1};
    r.vk.vkCmdClearColorImage(cmd, ps.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &all);
}

}  // namespace

Upload_Commit record_uploads(Renderer& r, VkCommandBuffer cmd) {
    // Uploads to pages that went away are dropped first.
    std::erase_if(r.uploads, [&](Upload& u) {
        if (page_valid(r, u.page)) return false;
        staging_give(r, u.staging);
        return true;
    });
    Upload_Commit c;
    // Layout changes are tracked here and reach the page table only once the frame is submitted.
    std::vector<std::uint8_t>& init = r.pages_initialized;
    init.assign(r.pages.size(), 0);
    for (std::size_t i = 0; i < r.pages.size(); ++i) init[i] = r.pages[i].initialized;
    // Consecutive uploads to one page form a run that shares its opening barrier, its closing
    // barrier and one mip rebuild. `cur` is the slot of the open run, or -1 before the first.
    std::int64_t cur = -1;
    std::array<std::uint32_t, 2> lo{}, hi{};
    auto finish = [&] {
        if (cur < 0) return;
        Page_State& ps = r.pages[std::size_t(cur)];
        if (ps.levels <= 1)
            image_barrier(r, cmd, ps.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                          VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
                          VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, shader_stages);
        else
            mips_build(r, cmd, ps, lo, hi);
    };
    for (const Upload& u : r.uploads) {
        auto idx = std::int64_t(std::uint32_t(u.page) - 1);
        Page_State& ps = r.pages[std::size_t(idx)];
        if (idx != cur) {
            finish();
            cur = idx;
            // Starting from the shader layout keeps the texels outside the uploaded rectangles,
            // and the barrier waits for earlier shader reads before they are overwritten.
            if (init[std::size_t(idx)])
                image_barrier(r, cmd, ps.image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                              VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_ACCESS_SHADER_READ_BIT,
                              VK_ACCESS_TRANSFER_WRITE_BIT, shader_stages, VK_PIPELINE_STAGE_TRANSFER_BIT);
            else {
                // A page whose first upload fills it (a picture) has nothing to clear.
                if (u.x == 0 && u.y == 0 && u.w == ps.size[0] && u.h == ps.size[1])
                    image_barrier(r, cmd, ps.image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                  0, VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                                  VK_PIPELINE_STAGE_TRANSFER_BIT);
                else {
                    page_zero(r, cmd, ps);
                    // The layout stays the same; the barrier is there because the clear and the
                    // copy both write the image and would otherwise have no order between them.
                    image_barrier(r, cmd, ps.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                  VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
                                  VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                                  VK_PIPELINE_STAGE_TRANSFER_BIT);
                }
                // Set at once, so a second run for the same page in this frame keeps the first
                // run's texels instead of clearing them.
                init[std::size_t(idx)] = 1;
                c.initialized.push_back(std::uint32_t(idx));
            }
            lo = {u.x, u.y};
            hi = {u.x + u.w, u.y + u.h};
        } else {
            // The box grows to hold all rectangles of the run: 4x4 at (0,0) and 4x4 at (8,8) give
            // (0,0)-(12,12). Texels in between are merely filtered again from level 0.
            lo = {std::min(lo[0], u.x), std::min(lo[1], u.y)};
            hi = {std::max(hi[0], u.x + u.w), std::max(hi[1], u.y + u.h)};
        }
        // Zero row length and image height mean tightly packed rows, as `atlas_upload` stored
        // them.
        VkBufferImageCopy copy{.bufferOffset = 0,
                               .bufferRowLength = 0,
                               .bufferImageHeight = 0,
                               .imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                               .imageOffset = {int(u.x), int(u.y), 0},
                               .imageExtent = {u.w, u.h, 1}};
        r.vk.vkCmdCopyBufferToImage(cmd, u.staging.buf, ps.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
    }
    // The last run has no following page to close it.
    finish();
    c.consumed = r.uploads.size();
    // Used pages that no upload has reached are cleared as well, since their descriptor sets
    // already promise the shader layout.
    for (std::size_t i = 0; i < r.pages.size(); ++i) {
        Page_State& ps = r.pages[i];
        if (!ps.used || init[i]) continue;
        page_zero(r, cmd, ps);
        image_barrier(r, cmd, ps.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                      VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                      shader_stages);
        c.initialized.push_back(std::uint32_t(i));
    }
    return c;
}

// Call this only after the frame is submitted. The staging buffers go to the frame's retire list
// because the device may still be reading them. Uploads queued since recording stay for a later
// frame, so the front of the queue must not change between the two calls.
void uploads_commit(Renderer& r, Upload_Commit& c, Frame& frame) {
    std::size_t n = std::min(c.consumed, r.uploads.size());
    if (n > 0 && frame.retire.capacity() < 16) frame.retire.reserve(std::max<std::size_t>(n, 16));
    for (std::size_t i = 0; i < n; ++i) {
        frame.retire.push_back(r.uploads[i].staging);
        if (r.uploads[i].staging.size > staging_pooled_most) r.staging.large_retiring = true;
    }
    r.uploads.erase(r.uploads.begin(), r.uploads.begin() + std::ptrdiff_t(n));
    for (std::uint32_t i : c.initialized)
        if (i < r.pages.size() && r.pages[i].used) r.pages[i].initialized = true;
    // Emptied so that a second call with the same record does nothing.
    c = {};
}

}  // namespace gpu
