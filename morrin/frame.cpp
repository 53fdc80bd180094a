// Window targets (adding, removing, their default set) and the frame of one target:
// acquire, record the draw list range by range, submit and present.
#include <SDL3/SDL.h>
#include <SDL3/SDL_vulkan.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "morrin/dragout.hpp"
#include "morrin/draw.hpp"
#include "morrin/layout.hpp"
#include "morrin/renderer.hpp"
#include "morrin/text_ostel.hpp"
#include "morrin/view.hpp"
#include "morrin/widget.hpp"

namespace morrin {

// Allocates a set with the pipeline's own layout, so that `record_batch` can bind it, and points
// it at `view` straight away. On failure the error is printed with the name in `what` and `*out`
// is null, so no undefined handle reaches the caller.
bool vk_sampler_set(Renderer& r, VkDescriptorPool pool, VkImageView view, const char* what, VkDescriptorSet* out) {
    VkDescriptorSetAllocateInfo alloc{.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO,
                                      .descriptorPool = pool,
                                      .descriptorSetCount = 1,
                                      .pSetLayouts = &r.pipeline.dset_layout};
    VkResult res = r.vk.vkAllocateDescriptorSets(r.device, &alloc, out);
    if (res != VK_SUCCESS) {
        *out = VK_NULL_HANDLE;
        std::fprintf(stderr, "morrin: AllocateDescriptorSets (%s): %s\n", what, vk_result_name(res));
        return false;
    }
    vk_point_set(r, *out, view);
    return true;
}

// Writes binding 0 of the set, replacing the view it sampled before. The image must be in the
// shader-read layout when a draw samples it, and Vulkan forbids this update while a pending
// command buffer uses the set, unless its layout allows updates after binding.
void vk_point_set(Renderer& r, VkDescriptorSet set, VkImageView view) {
    VkDescriptorImageInfo image{r.pipeline.sampler, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet write{.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET,
                               .dstSet = set,
                               .dstBinding = 0,
                               .descriptorCount = 1,
                               .descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                               .pImageInfo = &image};
    r.vk.vkUpdateDescriptorSets(r.device, 1, &write, 0, nullptr);
}

// Makes the default set that stands in for ranges whose `bind_group` is null. It holds the atlas
// view of this moment, so if that view is replaced, the set has to be pointed at the new one.
bool target_vk_init(Renderer& r, Window_Target& t) {
    return vk_sampler_set(r, r.pipeline.dset_pool, r.atlas_view, "target", &t.dset);
}

Window_Target* target_of(Renderer& r, const Window* w) {
    for (Window_Target* t : r.targets)
        if (t->platform == w) return t;
    return nullptr;
}

// The id is the target's address as a number: distinct among living targets, and meaningless once
// the target is gone.
Window_Id window_id_of(const Window_Target* t) {
    return reinterpret_cast<Window_Id>(t);
}

bool target_add(Renderer& r, Window* w, bool owned, Color clear) {
    auto* t = new Window_Target{};
    t->platform = w;
    t->platform_owned = false;  // a failed add leaves the window to the caller
    t->widgets = widget_store_new();
    t->window = w->handle;
    Window_Target* before = r.cur;
    // Helpers below such as `vk_create_commands_and_sync` are given no target, so the new one has
    // to be current while they run. `before` is put back on success and on failure alike.
    r.cur = t;
    // The one exit for the failures below. It can run with the target half built, so
    // `target_teardown` has to cope with handles that were not created yet.
    auto give_up = [&] {
        target_teardown(r, t);
        r.cur = before;
        return false;
    };
    if (w->embedded) {
        std::uint64_t s = 0;
        // An embedded window gets its surface from a callback, which passes the handle back as a
        // 64-bit integer. A missing callback counts as a failure, like one that returns false.
        if (!w->emb_create_surface || !w->emb_create_surface(r.instance, w->emb_user, &s)) {
            std::fprintf(stderr, "morrin: embedded create_surface (additional) failed\n");
            return give_up();
        }
        t->surface = reinterpret_cast<VkSurfaceKHR>(s);
    } else if (!SDL_Vulkan_CreateSurface(w->handle, r.instance, nullptr, &t->surface)) {
        std::fprintf(stderr, "morrin: Vulkan_CreateSurface (secondary): %s\n", SDL_GetError());
        return give_up();
    }
    // The swapchain comes before the render-finished semaphores because those are indexed by
    // swapchain image.
    if (!vk_create_swapchain(r, *w) || !vk_create_commands_and_sync(r) || !vk_create_render_finished_semaphores(r) ||
        !target_vk_init(r, *t))
        return give_up();
    t->platform_owned = owned;
    // Has to precede `frame_begin`, which finds the target by searching this list.
    r.targets.push_back(t);
    if (w->transparent) clear[3] = 0;
    // A first frame with an empty batch presents just the clear colour. If it can't be drawn, the
    // add still counts as a success.
    if (frame_begin(r, *w, clear)) frame_end(r);
    r.cur = before;
    return true;
}

void target_remove(Renderer& r, Window_Target* t) {
    // The first target is refused, which keeps `r.targets.front()` available for the fallback at
    // the end. A pointer that is not in the list is ignored without being dereferenced.
    if (r.targets.empty() || t == r.targets.front()) return;
    auto it = std::ranges::find(r.targets, t);
    if (it == r.targets.end()) return;
    // Frames in flight may still use the target's buffers and semaphores, so the device has to be
    // idle before they are destroyed.
    r.vk.vkDeviceWaitIdle(r.device);
    Window_Target* before = r.cur;
    r.targets.erase(it);
    target_teardown(r, t);
    // `t` is compared only as an address here. If it was current, the first target takes over;
    // otherwise the previous one returns, whatever the teardown did to `r.cur`.
    r.cur = before == t ? r.targets.front() : before;
}

bool renderer_add_embedded_surface(Renderer& r, Window* w, Color clear) {
    if (!w->embedded || !w->emb_create_surface) {
        std::fprintf(stderr, "morrin: renderer_add_embedded_surface needs an embedded window (window_init_embedded)\n");
        return false;
    }
    return target_add(r, w, false, clear);
}

bool frame_begin(Renderer& r, Window& w, Color clear) {
    // A window without a target must never draw into another window's target.
    Window_Target* t = target_of(r, &w);
    if (!t) return false;
    r.cur = t;
    // Slots rotate with the frames ended on this target: with two frames in flight, frame 5 would
    // take slot 1. The wait below lasts until the GPU is done with that slot's last submit, which
    // frees its command buffer, vertex buffer and index buffer for reuse.
    std::uint32_t slot = std::uint32_t(t->frame % frames_in_flight);
    r.vk.vkWaitForFences(r.device, 1, &t->in_flight[slot], VK_TRUE, UINT64_MAX);
    std::uint32_t image = 0;
    VkResult res = r.vk.vkAcquireNextImageKHR(r.device, t->swapchain, UINT64_MAX, t->image_available[slot],
                                              VK_NULL_HANDLE, &image);
    // No image was acquired, so this frame is dropped. The frame count stays as it is, and the
    // next attempt takes the same slot. `r.cur` is set again in case recreating the swapchain
    // moved it.
    if (res == VK_ERROR_OUT_OF_DATE_KHR) {
        swapchain_recreate(r, w);
        r.cur = t;
        return false;
    }
    // A suboptimal result has still acquired an image and will signal the semaphore, so the frame
    // goes on with it.
    if (res != VK_SUCCESS && res != VK_SUBOPTIMAL_KHR) {
        std::fprintf(stderr, "morrin: AcquireNextImageKHR: %s\n", vk_result_name(res));
        return false;
    }
    // Reset only now that a submit will follow. Done before the acquire, it would leave the fence
    // unsignalled on the early returns, and the next wait on this slot would never end.
    r.vk.vkResetFences(r.device, 1, &t->in_flight[slot]);
    t->cur_slot = slot;
    t->cur_image = image;
    t->frame_clear = clear;
    // The window's sizes are copied for the length of the frame, so vertices, scissors and push
    // constants agree even if the window changes before `frame_end`.
    t->sizes = {.fb_size = w.size_logical, .fb_size_px = w.size_px, .scale = w.scale, .alpha_multiplier = 1};
    t->frame_valid = true;
    r.text.wrap_cache.clear();
    t->overlays.clear();
    // Comes after the sizes are set, since the first range's scissor is derived from them.
    batch_begin(t->batch, t->sizes);
    return true;
}

namespace {

// The buffer grown to hold `bytes` (capacities are powers of two and only grow), filled.
bool upload(Renderer& r, Gpu_Buffer& b, const void* data, VkDeviceSize bytes, VkBufferUsageFlags usage) {
    // Growing destroys the old buffer at once, so the GPU must have finished with it; `frame_end`
    // relies on the fence wait in `frame_begin` for that. `bytes` must not be 0, which Vulkan
    // rejects as a mapping size, so the batch is tested for emptiness before an upload.
    if (bytes > b.bytes) {
        if (b.buf) r.vk.vkDestroyBuffer(r.device, b.buf, nullptr);
        if (b.mem) r.vk.vkFreeMemory(r.device, b.mem, nullptr);
        // After this a failed allocation leaves a capacity of 0, and the next upload tries again.
        b = {};
        // A need of 5000 bytes allocates 8192, and a later 6000 fits without a new buffer.
        VkDeviceSize cap = std::bit_ceil(std::uint64_t(bytes));
        b.mem = vk_make_buffer(r, cap, usage, &b.buf);
        if (!b.mem) return false;
        b.bytes = cap;
    }
    void* mapped = nullptr;
    if (r.vk.vkMapMemory(r.device, b.mem, 0, bytes, 0, &mapped) != VK_SUCCESS) return false;
    // No flush follows the copy, so this counts on `vk_make_buffer` giving host-visible, coherent
    // memory.
    std::memcpy(mapped, data, bytes);
    r.vk.vkUnmapMemory(r.device, b.mem);
    return true;
}

// The batch's ranges drawn with the pipeline, each with its set and scissor (the viewport is set).
void record_batch(Renderer& r, VkCommandBuffer cmd, const Window_Target& t, VkBuffer vertices, VkBuffer indices) {
    const Batch& b = t.batch;
    r.vk.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, r.pipeline.pipeline);
    // The vertex stage gets the frame size in logical units, the units of the vertex positions;
    // the scissors are in pixels already.
    float push[4] = {float(t.sizes.fb_size[0]), float(t.sizes.fb_size[1]), 0, 0};
    r.vk.vkCmdPushConstants(cmd, r.pipeline.pipe_layout, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof push, push);
    VkDeviceSize offset = 0;
    r.vk.vkCmdBindVertexBuffers(cmd, 0, 1, &vertices, &offset);
    r.vk.vkCmdBindIndexBuffer(cmd, indices, 0, VK_INDEX_TYPE_UINT32);
    VkDescriptorSet bound = VK_NULL_HANDLE;
    for (std::size_t i = 0; i < b.ranges.size(); ++i) {
        const Batch_Range& br = b.ranges[i];
        // A range stores only its start and ends where the next begins, or at the index total for
        // the last. Starts 0, 6 and 12 with 12 indices give counts 6, 6 and 0, the last being the
        // trailing range that `push_on_set` leaves.
        std::uint32_t end = i + 1 < b.ranges.size() ? b.ranges[i + 1].index_start : std::uint32_t(b.indices.size());
        std::uint32_t count = end - br.index_start;
        if (count == 0 || br.clip[2] == 0 || br.clip[3] == 0) continue;
        VkDescriptorSet set = br.bind_group ? br.bind_group : t.dset;
        // `bound` starts as null, so the first range drawn binds its set; after that, neighbours
        // with the same set skip the call.
        if (set != bound) {
            r.vk.vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, r.pipeline.pipe_layout, 0, 1, &set, 0,
                                         nullptr);
            bound = set;
        }
        VkRect2D scissor{{std::int32_t(br.clip[0]), std::int32_t(br.clip[1])}, {br.clip[2], br.clip[3]}};
        r.vk.vkCmdSetScissor(cmd, 0, 1, &scissor);
        // The vertex offset stays 0 because `push_quad` stored indices counted from the start of
        // the vertex list.
        r.vk.vkCmdDrawIndexed(cmd, count, 1, br.index_start, 0, 0);
    }
}

// The temporary objects of the drag icon's pass, all released at its end.
struct Icon_Pass {
    Renderer& r;
    Gpu_Buffer vertex, index, readback;
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory image_mem = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    // Runs on the early returns of `icon_pixels` too, when only part was created, so null handles
    // are skipped. The view goes before its image and the image before its memory. Nothing here
    // waits for the GPU, so a submit that uses these objects has to be over by then.
    ~Icon_Pass() {
        for (Gpu_Buffer* b : {&vertex, &index, &readback}) {
            if (b->buf) r.vk.vkDestroyBuffer(r.device, b->buf, nullptr);
            if (b->mem) r.vk.vkFreeMemory(r.device, b->mem, nullptr);
        }
        if (view) r.vk.vkDestroyImageView(r.device, view, nullptr);
        if (image) r.vk.vkDestroyImage(r.device, image, nullptr);
        if (image_mem) r.vk.vkFreeMemory(r.device, image_mem, nullptr);
    }
    bool make_image(VkFormat format, std::uint32_t w, std::uint32_t h) {
        VkImageCreateInfo info{.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO,
                               .imageType = VK_IMAGE_TYPE_2D,
                               .format = format,
                               .extent = {w, h, 1},
                               .mipLevels = 1,
                               .arrayLayers = 1,
                               .samples = VK_SAMPLE_COUNT_1_BIT,
                               .tiling = VK_IMAGE_TILING_OPTIMAL,
                               .usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                               .initialLayout = VK_IMAGE_LAYOUT_UNDEFINED};
        if (r.vk.vkCreateImage(r.device, &info, nullptr, &image) != VK_SUCCESS) {
            // The handle can't be relied on after a failed call, so it is set back to null for the
            // destructor's test.
            image = VK_NULL_HANDLE;
            return false;
        }
        VkMemoryRequirements req;
        r.vk.vkGetImageMemoryRequirements(r.device, image, &req);
        // The 0 asks for no particular memory property: this image is not mapped, and its pixels
        // leave by a copy into the readback buffer.
        VkMemoryAllocateInfo alloc{.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO,
                                   .allocationSize = req.size,
                                   .memoryTypeIndex = vk_find_mem_type(r, req.memoryTypeBits, 0)};
        if (r.vk.vkAllocateMemory(r.device, &alloc, nullptr, &image_mem) != VK_SUCCESS) {
            image_mem = VK_NULL_HANDLE;
            return false;
        }
        r.vk.vkBindImageMemory(r.device, image, image_mem, 0);
        VkImageViewCreateInfo vi{.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO,
                                 .image = image,
                                 .viewType = VK_IMAGE_VIEW_TYPE_2D,
                                 .format = format,
                                 .subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1}};
        if (r.vk.vkCreateImageView(r.device, &vi, nullptr, &view) != VK_SUCCESS) {
            view = VK_NULL_HANDLE;
            return false;
        }
        return true;
    }
};

// Draws the target's batch into a new image of `size` cleared to transparent black and
// reads it back as rows of 4-byte pixels in the swapchain's format; empty when it failed.
std::vector<std::uint8_t> icon_pixels(Renderer& r, const Window_Target& t, std::array<std::uint32_t, 2> size) {
    const Batch& b = t.batch;
    Icon_Pass p{r};
    // Widened before multiplying, so that large sizes don't wrap in 32 bits. A 128 by 64 icon
    // takes 32768 bytes.
    VkDeviceSize bytes = VkDeviceSize(size[0]) * size[1] * 4;
    // The batch must not be empty, which `drag_icon_render` checks. The image takes the
    // swapchain's format because the pipeline is shared with the window, and dynamic rendering
    // needs the attachment's format to match the pipeline's.
    if (!upload(r, p.vertex, b.vertices.data(), b.vertices.size() * sizeof(Vertex),
                VK_BUFFER_USAGE_VERTEX_BUFFER_BIT) ||
        !upload(r, p.index, b.indices.data(), b.indices.size() * sizeof(std::uint32_t),
                VK_BUFFER_USAGE_INDEX_BUFFER_BIT) ||
        !p.make_image(t.swap_format, size[0], size[1]))
        return {};
    p.readback.mem = vk_make_buffer(r, bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, &p.readback.buf);
    if (!p.readback.mem) return {};
    VkCommandBuffer cmd = vk_begin_one_shot(r);
    if (!cmd) return {};
    VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    // The pass clears the image, so nothing has to be preserved and the transition can start from
    // the undefined layout.
    vk_image_barrier(r, cmd, p.image, range, 0, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                     VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                     VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
    VkRenderingAttachmentInfo color{.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO,
                                    .imageView = p.view,
                                    .imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                                    .loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR,
                                    .storeOp = VK_ATTACHMENT_STORE_OP_STORE};
    VkRenderingInfo ri{.sType = VK_STRUCTURE_TYPE_RENDERING_INFO,
                       .renderArea = {{0, 0}, {size[0], size[1]}},
                       .layerCount = 1,
                       .colorAttachmentCount = 1,
                       .pColorAttachments = &color};
    r.vk.vkCmdBeginRendering(cmd, &ri);
    // A negative height starting at the bottom edge turns y around, as in `frame_end`, so both
    // passes can share one vertex stage. With 64 rows, a clip-space y of 1 lands at 0 and -1 at
    // 64.
    VkViewport vp{0, float(size[1]), float(size[0]), -float(size[1]), 0, 1};
    r.vk.vkCmdSetViewport(cmd, 0, 1, &vp);
    record_batch(r, cmd, t, p.vertex.buf, p.index.buf);
    r.vk.vkCmdEndRendering(cmd);
    vk_image_barrier(r, cmd, p.image, range, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT,
                     VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                     VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
    // The row length left at 0 means tightly packed rows, width * 4 bytes without padding, so the
    // buffer can be copied out in one piece.
    VkBufferImageCopy copy{.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                           .imageExtent = {size[0], size[1], 1}};
    r.vk.vkCmdCopyImageToBuffer(cmd, p.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, p.readback.buf, 1, &copy);
    // Makes the copy's writes visible to the CPU, which waiting for the queue does not do by
    // itself.
    VkBufferMemoryBarrier host{.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER,
                               .srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT,
                               .dstAccessMask = VK_ACCESS_HOST_READ_BIT,
                               .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                               .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                               .buffer = p.readback.buf,
                               .size = VK_WHOLE_SIZE};
    r.vk.vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr, 1, &host,
                              0, nullptr);
    vk_end_one_shot(r, cmd);  // waits for the queue to go idle
    void* mapped = nullptr;
    if (r.vk.vkMapMemory(r.device, p.readback.mem, 0, bytes, 0, &mapped) != VK_SUCCESS) return {};
    std::vector<std::uint8_t> out(bytes);
    std::memcpy(out.data(), mapped, bytes);
    r.vk.vkUnmapMemory(r.device, p.readback.mem);
    return out;
}

}  // namespace

void drag_icon_render(Renderer& r) {
    Window_Target* t = r.cur;
    if (!t || !t->widgets) return;
    Active_Drag& d = t->widgets->drag;
    // A swapchain is required because the icon image takes its format from it.
    if (!d.active || !d.need_icon || !d.visual_valid || d.promoted || !t->swapchain) return;
    d.need_icon = false;  // once, whether or not an icon comes of it
    View visual = d.visual;
    // Measured while the target still has the window's sizes. The result then serves as both the
    // logical and the physical size of the icon.
    std::array<int, 2> px = dragout_icon_size(view_size(r, visual));
    std::array<std::uint32_t, 2> size{std::uint32_t(px[0]), std::uint32_t(px[1])};
    // The pass borrows the target's sizes and draw list; the window's are put back after.
    Batch_Frame kept_sizes = t->sizes;
    // Moved aside without copying, so a window frame that is already being built keeps its quads
    // apart from the icon's.
    Batch kept_batch = std::move(t->batch);
    std::vector<Overlay_Entry> kept_overlays = std::move(t->overlays);
    t->batch = {};
    t->overlays.clear();
    // At scale 1 with equal logical and physical sizes, one unit of the view is one pixel of the
    // icon. `batch_begin` has to follow this, as it takes its first scissor from these sizes.
    t->sizes = {.fb_size = size, .fb_size_px = size, .scale = 1, .alpha_multiplier = 1};
    r.text.wrap_cache.clear();
    batch_begin(t->batch, t->sizes);
    // `push_clip` and `render_view` are given only the renderer; `r.cur` is still this target,
    // whose batch is the icon's for now.
    push_clip(r, {0, 0, float(size[0]), float(size[1])});
    render_view(r, visual, {0, 0, float(size[0]), float(size[1])});
    pop_clip(r);
    if (!t->batch.vertices.empty() && !t->batch.indices.empty()) {
        // Glyphs that the view has just rasterised must reach their texture before the icon pass
        // samples it.
        text_upload_dirty(r);
        if (std::vector<std::uint8_t> pixels = icon_pixels(r, *t, size); !pixels.empty()) {
            // Pixels and sizes are stored together, so a failed pass leaves the drag's icon fields
            // as they were.
            d.icon_px = std::move(pixels);
            d.icon_w = size[0];
            d.icon_h = size[1];
        }
    }
    t->sizes = kept_sizes;
    // The pixels have been read back by now, so the icon's batch can be dropped, along with
    // overlays added while drawing it.
    t->batch = std::move(kept_batch);
    t->overlays = std::move(kept_overlays);
}

void frame_end(Renderer& r) {
    Window_Target* t = r.cur;
    // Does nothing unless the current target has an open frame, so a call after a refused
    // `frame_begin` submits nothing for that target.
    if (!t || !t->frame_valid) return;
    text_upload_dirty(r);  // glyphs rasterised while the frame was built
    const Batch& b = t->batch;
    std::uint32_t slot = t->cur_slot;
    // With an empty batch or a failed upload the frame goes on without geometry: the image is
    // already acquired, and the slot's fence was reset and needs a submit to signal it again. The
    // emptiness tests come first, so no upload of 0 bytes is tried.
    bool geometry = !b.vertices.empty() && !b.indices.empty() &&
                    upload(r, t->vertex[slot], b.vertices.data(), b.vertices.size() * sizeof(Vertex),
                           VK_BUFFER_USAGE_VERTEX_BUFFER_BIT) &&
                    upload(r, t->index[slot], b.indices.data(), b.indices.size() * sizeof(std::uint32_t),
                           VK_BUFFER_USAGE_INDEX_BUFFER_BIT);
    // `frame_begin` waited for this slot's fence, so the command buffer is no longer pending and
    // may be reset.
    VkCommandBuffer cmd = t->cmd_buffers[slot];
    r.vk.vkResetCommandBuffer(cmd, 0);
    VkCommandBufferBeginInfo begin{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO,
                                   .flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT};
    r.vk.vkBeginCommandBuffer(cmd, &begin);
    VkImage image = t->swap_images[t->cur_image];
    VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vk_image_barrier(r, cmd, image, range, 0, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                     VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                     VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
    VkRenderingAttachmentInfo color{.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO,
                                    .imageView = t->swap_views[t->cur_image],
                                    .imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                                    .loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR,
                                    .storeOp = VK_ATTACHMENT_STORE_OP_STORE};
    std::memcpy(color.clearValue.color.float32, t->frame_clear.data(), sizeof(float) * 4);
    VkRenderingInfo ri{.sType = VK_STRUCTURE_TYPE_RENDERING_INFO,
                       .renderArea = {{0, 0}, t->swap_extent},
                       .layerCount = 1,
                       .colorAttachmentCount = 1,
                       .pColorAttachments = &color};
    r.vk.vkCmdBeginRendering(cmd, &ri);
    // The viewport covers the swapchain image in pixels while positions are logical; the size in
    // the push constants bridges the two. The height is negative for the same flip as in the icon
    // pass.
    VkViewport vp{0, float(t->swap_extent.height), float(t->swap_extent.width), -float(t->swap_extent.height), 0, 1};
    r.vk.vkCmdSetViewport(cmd, 0, 1, &vp);
    if (geometry) record_batch(r, cmd, *t, t->vertex[slot].buf, t->index[slot].buf);
    r.vk.vkCmdEndRendering(cmd);
    // Presentation needs this layout. No destination access is named, because the semaphore
    // signalled by the submit orders the present after it.
    vk_image_barrier(r, cmd, image, range, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, 0,
                     VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
                     VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT);
    r.vk.vkEndCommandBuffer(cmd);
    VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    // The wait semaphore goes by slot, since the image index is unknown before the acquire. The
    // signalled one goes by image: presentation may hold it until that image is acquired again,
    // and the slot's fence says nothing about that.
    VkSubmitInfo submit{.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO,
                        .waitSemaphoreCount = 1,
                        .pWaitSemaphores = &t->image_available[slot],
                        .pWaitDstStageMask = &wait_stage,
                        .commandBufferCount = 1,
                        .pCommandBuffers = &cmd,
                        .signalSemaphoreCount = 1,
                        .pSignalSemaphores = &t->render_finished[t->cur_image]};
    VkResult res = r.vk.vkQueueSubmit(r.queue, 1, &submit, t->in_flight[slot]);
    // The counter belongs to the renderer, so serials keep growing across targets. A failed submit
    // takes a number too.
    t->slot_serial[slot] = ++r.submits;
    if (res != VK_SUCCESS) {
        std::fprintf(stderr, "morrin: QueueSubmit: %s\n", vk_result_name(res));
        // Nothing will signal the slot's fence: make it anew, signalled, so the next wait returns.
        r.vk.vkDeviceWaitIdle(r.device);
        r.vk.vkDestroyFence(r.device, t->in_flight[slot], nullptr);
        VkFenceCreateInfo fence{.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO, .flags = VK_FENCE_CREATE_SIGNALED_BIT};
        r.vk.vkCreateFence(r.device, &fence, nullptr, &t->in_flight[slot]);
    }
    VkPresentInfoKHR present{.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR,
                             .waitSemaphoreCount = 1,
                             .pWaitSemaphores = &t->render_finished[t->cur_image],
                             .swapchainCount = 1,
                             .pSwapchains = &t->swapchain,
                             .pImageIndices = &t->cur_image};
    res = r.vk.vkQueuePresentKHR(r.queue, &present);
    // Out of date is left to the next acquire, where `frame_begin` recreates the swapchain, and
    // suboptimal still presents the image, so neither gets a message.
    if (res != VK_SUCCESS && res != VK_SUBOPTIMAL_KHR && res != VK_ERROR_OUT_OF_DATE_KHR)
        std::fprintf(stderr, "morrin: QueuePresentKHR: %s\n", vk_result_name(res));
    // Moves on to the next slot and closes the frame, so a second `frame_end` does nothing.
    t->frame += 1;
    t->frame_valid = false;
    image_cache_collect(r.images, r);
}

}  // namespace morrin
