// Canvas work: writes into canvas pages and read-backs from them, queued by the toolkit
// and submitted as one batch with its own fence per flush.
#include <algorithm>
#include <cstring>

#include "gpu/internal.hpp"

namespace gpu {

namespace {

constexpr VkPipelineStageFlags shader_stages =
    VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;

// The page and rectangle of an operation, checked; 0 bytes per pixel when they do not fit.
std::uint32_t canvas_rect_bytes(Renderer& r, Page page, std::uint32_t x, std::uint32_t y, std::uint32_t w,
                                std::uint32_t h, const char* what) {
    if (!page_valid(r, page)) {
        fail(r, "{}: unknown page {}", what, std::uint32_t(page));
        return 0;
    }
    const Page_State& ps = r.pages[std::uint32_t(page) - 1];
    if (w == 0 || h == 0 || std::uint64_t(x) + w > ps.size[0] || std::uint64_t(y) + h > ps.size[1]) {
        fail(r, "{}: rect {},{} {}x{} outside page {} ({}x{})", what, x, y, w, h, std::uint32_t(page), ps.size[0],
             ps.size[1]);
        return 0;
    }
    return ps.format == Page_Format::RGBA8 ? 4 : 1;
}

void batch_free(Renderer& r, Canvas_Batch& b) {
    for (Buffer& s : b.staging) staging_give(r, s);
    for (Canvas_Read_Back& rb : b.reads) staging_give(r, rb.buf);
    if (r.device) {
        if (b.cmd) r.vk.vkFreeCommandBuffers(r.device, r.cmd_pool, 1, &b.cmd);
        if (b.fence) r.vk.vkDestroyFence(r.device, b.fence, nullptr);
    }
    b = {};
}

}  // namespace

bool canvas_write(Renderer& r, Page page, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h,
                  std::span<const std::uint8_t> pixels) {
    std::uint32_t px = canvas_rect_bytes(r, page, x, y, w, h, "canvas_write");
    if (px == 0) return false;
    std::uint64_t needed = std::uint64_t(w) * h * px;
    if (pixels.size() < needed) {
        fail(r, "canvas_write: {} bytes given, {} needed", pixels.size(), needed);
        return false;
    }
    auto buf = staging_take(r, std::int64_t(needed), Buffer_Use::Upload);
    if (!buf) return false;
    std::memcpy(buf->ptr, pixels.data(), needed);
    r.canvas_ops.push_back({Canvas_Op_Kind::Write, page, x, y, w, h, *buf, 0});
    return true;
}

bool canvas_read(Renderer& r, Page page, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h,
                 std::uint64_t read_id) {
    std::uint32_t px = canvas_rect_bytes(r, page, x, y, w, h, "canvas_read");
    if (px == 0) return false;
    auto buf = staging_take(r, std::int64_t(std::uint64_t(w) * h * px), Buffer_Use::Read);
    if (!buf) return false;
    r.canvas_ops.push_back({Canvas_Op_Kind::Read, page, x, y, w, h, *buf, read_id});
    return true;
}

bool canvas_flush(Renderer& r, std::uint64_t& batch) {
    batch = 0;
    std::erase_if(r.canvas_ops, [&](Canvas_Op& op) {
        if (page_valid(r, op.page)) return false;
        staging_give(r, op.staging);  // its page went away
        return true;
    });
    if (r.canvas_ops.empty()) return true;
    if (!r.device || r.lost) return false;  // kept for the device that comes back
    Canvas_Batch b;
    VkFenceCreateInfo fi{.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    VkCommandBufferAllocateInfo ci{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO,
                                   .commandPool = r.cmd_pool,
                                   .level = VK_COMMAND_BUFFER_LEVEL_PRIMARY,
                                   .commandBufferCount = 1};
    VkResult res = r.vk.vkCreateFence(r.device, &fi, nullptr, &b.fence);
    if (res != VK_SUCCESS) {
        b.fence = VK_NULL_HANDLE;
        fail(r, "canvas_flush: vkCreateFence: {}", res);
        return false;
    }
    if ((res = r.vk.vkAllocateCommandBuffers(r.device, &ci, &b.cmd)) != VK_SUCCESS) {
        b.cmd = VK_NULL_HANDLE;
        batch_free(r, b);
        fail(r, "canvas_flush: vkAllocateCommandBuffers: {}", res);
        return false;
    }
    VkCommandBufferBeginInfo bi{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO,
                                .flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT};
    r.vk.vkBeginCommandBuffer(b.cmd, &bi);
    // Each operation takes its page out of the sampled layout and puts it back, so frames
    // submitted before and after see whole operations.
    std::vector<std::uint32_t> initialized;
    for (Canvas_Op& op : r.canvas_ops) {
        std::uint32_t idx = std::uint32_t(op.page) - 1;
        Page_State& ps = r.pages[idx];
        bool write = op.kind == Canvas_Op_Kind::Write;
        bool fresh = !ps.initialized && std::ranges::find(initialized, idx) == initialized.end();
        VkImageLayout during = write ? VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL : VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        VkAccessFlags access = write ? VK_ACCESS_TRANSFER_WRITE_BIT : VK_ACCESS_TRANSFER_READ_BIT;
        VkAccessFlags before = fresh ? 0u : VkAccessFlags(VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT);
        VkPipelineStageFlags after =
            fresh ? VkPipelineStageFlags(VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT) : shader_stages | VK_PIPELINE_STAGE_TRANSFER_BIT;
        image_barrier(r, b.cmd, ps.image, fresh ? VK_IMAGE_LAYOUT_UNDEFINED : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                      during, before, access, after, VK_PIPELINE_STAGE_TRANSFER_BIT);
        if (fresh) initialized.push_back(idx);
        VkBufferImageCopy copy{.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                               .imageOffset = {int(op.x), int(op.y), 0},
                               .imageExtent = {op.w, op.h, 1}};
        if (write) {
            r.vk.vkCmdCopyBufferToImage(b.cmd, op.staging.buf, ps.image, during, 1, &copy);
            b.staging.push_back(op.staging);
        } else {
            r.vk.vkCmdCopyImageToBuffer(b.cmd, ps.image, during, op.staging.buf, 1, &copy);
            b.reads.push_back({op.read_id, op.staging, op.w, op.h});
        }
        image_barrier(r, b.cmd, ps.image, during, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, access,
                      VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, shader_stages);
    }
    if (!b.reads.empty()) {
        // The copies reach the host once the fence has signalled.
        VkMemoryBarrier mb{.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER,
                           .srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT,
                           .dstAccessMask = VK_ACCESS_HOST_READ_BIT};
        r.vk.vkCmdPipelineBarrier(b.cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &mb, 0,
                                  nullptr, 0, nullptr);
    }
    r.vk.vkEndCommandBuffer(b.cmd);
    VkSubmitInfo si{.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO, .commandBufferCount = 1, .pCommandBuffers = &b.cmd};
    r.canvas_ops.clear();
    res = r.vk.vkQueueSubmit(r.queue, 1, &si, b.fence);
    if (res != VK_SUCCESS) {
        batch_free(r, b);
        if (res == VK_ERROR_DEVICE_LOST) r.lost = true;
        fail(r, "canvas_flush: vkQueueSubmit: {}", res);
        return false;
    }
    ++r.submits;
    for (std::uint32_t i : initialized) r.pages[i].initialized = true;
    b.id = ++r.canvas_batch_last;
    batch = b.id;
    r.canvas_batches.push_back(std::move(b));
    return true;
}

Canvas_Batch* canvas_batch_find(Renderer& r, std::uint64_t id) {
    auto it = std::ranges::find(r.canvas_batches, id, &Canvas_Batch::id);
    return it == r.canvas_batches.end() ? nullptr : &*it;
}

bool canvas_batch_done(Renderer& r, const Canvas_Batch& b) {
    return r.device && b.fence && r.vk.vkGetFenceStatus(r.device, b.fence) == VK_SUCCESS;
}

void canvas_batch_free(Renderer& r, std::uint64_t id) {
    auto it = std::ranges::find(r.canvas_batches, id, &Canvas_Batch::id);
    if (it == r.canvas_batches.end()) return;
    batch_free(r, *it);
    r.canvas_batches.erase(it);
}

void canvas_shutdown(Renderer& r) {
    if (r.device) r.vk.vkDeviceWaitIdle(r.device);
    for (Canvas_Batch& b : r.canvas_batches) batch_free(r, b);
    r.canvas_batches.clear();
    for (Canvas_Op& op : r.canvas_ops) staging_give(r, op.staging);
    r.canvas_ops.clear();
}

}  // namespace gpu
