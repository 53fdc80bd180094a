// Backdrop blur and the composited present of transparent targets.
#include <algorithm>
#include <bit>
#include <cmath>

#include "gpu/internal.hpp"

namespace gpu {

namespace {

// A barrier from whatever layout a sampled image was tracked in.
void sampled_to(Renderer& r, VkCommandBuffer cmd, Sampled_Image& s, VkImageLayout to, VkAccessFlags dst_access,
                VkPipelineStageFlags dst_stage) {
    // Nothing is recorded when the image already stands in the wanted layout, so this cannot be
    // used to order two writes made in the same layout.
    if (s.layout == to) return;
    VkAccessFlags src_access;
    VkPipelineStageFlags src_stage;
    switch (s.layout) {
        case VK_IMAGE_LAYOUT_UNDEFINED:
            src_access = 0;
            src_stage = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
            break;
        case VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL:
            src_access = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
            src_stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
            break;
        case VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL:
            src_access = VK_ACCESS_SHADER_READ_BIT;
            src_stage = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
            break;
        default:
            src_access = VK_ACCESS_MEMORY_WRITE_BIT;
            src_stage = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
    }
    image_barrier(r, cmd, s.image, s.layout, to, src_access, dst_access, src_stage, dst_stage);
    s.layout = to;
}

void viewport_scissor(Renderer& r, VkCommandBuffer cmd, VkExtent2D e) {
    VkViewport vp{0, 0, float(e.width), float(e.height), 0, 1};
    VkRect2D sc{{0, 0}, e};
    r.vk.vkCmdSetViewport(cmd, 0, 1, &vp);
    r.vk.vkCmdSetScissor(cmd, 0, 1, &sc);
}

}  // namespace

// Builds the image, its memory, a view and, for sampled usage, a descriptor set, in that order. On
// failure it returns false with the handles made so far still in `out`; the callers here then run
// sampled_image_destroy on it, which skips what is null. Layout and size are filled in only on
// success.
bool sampled_image_create(Renderer& r, Sampled_Image& out, VkExtent2D size, VkImageUsageFlags usage, VkFormat format) {
    VkImageCreateInfo ii{.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO,
                         .imageType = VK_IMAGE_TYPE_2D,
                         .format = format,
                         .extent = {size.width, size.height, 1},
                         .mipLevels = 1,
                         .arrayLayers = 1,
                         .samples = VK_SAMPLE_COUNT_1_BIT,
                         .tiling = VK_IMAGE_TILING_OPTIMAL,
                         .usage = usage,
                         .sharingMode = VK_SHARING_MODE_EXCLUSIVE,
                         .initialLayout = VK_IMAGE_LAYOUT_UNDEFINED};
    VkResult res = r.vk.vkCreateImage(r.device, &ii, nullptr, &out.image);
    if (res != VK_SUCCESS) {
        out.image = VK_NULL_HANDLE;
        fail(r, "vkCreateImage({}x{}): {}", size.width, size.height, res);
        return false;
    }
    if (!image_memory(r, out.image, out.memory, Image_Memory_For::Sampled)) return false;
    VkImageViewCreateInfo vi{.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO,
                             .image = out.image,
                             .viewType = VK_IMAGE_VIEW_TYPE_2D,
                             .format = format,
                             .subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1}};
    if ((res = r.vk.vkCreateImageView(r.device, &vi, nullptr, &out.view)) != VK_SUCCESS) {
        out.view = VK_NULL_HANDLE;
        fail(r, "vkCreateImageView(sampled image): {}", res);
        return false;
    }
    if (usage & VK_IMAGE_USAGE_SAMPLED_BIT) {
        auto set = desc_set_alloc(r);
        if (!set) return false;
        out.set = set->set;
        out.pool = set->pool;
        // The set names the shader-read layout although the image is still undefined, so
        // sampled_to must move it there before a draw samples it.
        desc_set_write(r, out.set, out.view, r.sampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    }
    out.layout = VK_IMAGE_LAYOUT_UNDEFINED;
    out.size = size;
    return true;
}

// Waits for nothing: the GPU must have finished with the image first. The descriptor set goes back
// to the pool it came from, and the view goes before its image. After the final reset a second
// call finds nothing to free.
void sampled_image_destroy(Renderer& r, Sampled_Image& s) {
    if (r.device) {
        if (s.set && s.pool) r.vk.vkFreeDescriptorSets(r.device, s.pool, 1, &s.set);
        if (s.view) r.vk.vkDestroyImageView(r.device, s.view, nullptr);
        if (s.image) r.vk.vkDestroyImage(r.device, s.image, nullptr);
        if (s.memory) r.vk.vkFreeMemory(r.device, s.memory, nullptr);
    }
    s = {};
}

// The caller keeps ownership of `frag` and may destroy it once this returns, since a pipeline does
// not need its modules after creation. The vertex input state is empty: users draw three vertices
// with no vertex buffer bound, so the vertex stage has to make the positions itself.
VkPipeline fullscreen_pipeline_module(Renderer& r, VkShaderModule frag, const char* entry, VkPipelineLayout layout,
                                      VkFormat format) {
    VkResult res;
    VkShaderModule vs = shader_module_create(r, Shader_Module::fullscreen_vert, res);
    if (!vs) {
        fail(r, "vkCreateShaderModule(fullscreen): {}", res);
        return VK_NULL_HANDLE;
    }
    VkPipelineVertexInputStateCreateInfo vi{.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    VkPipeline p = VK_NULL_HANDLE;
    res = graphics_pipeline(r, vs, frag, entry, vi, false, format, layout, p);
    r.vk.vkDestroyShaderModule(r.device, vs, nullptr);
    if (res != VK_SUCCESS) {
        fail(r, "vkCreateGraphicsPipelines({}): {}", format, res);
        return VK_NULL_HANDLE;
    }
    return p;
}

// One pass is added per 8 units of strength, held between 2 and 6, and the step is the strength
// shared out over them. Strength 16 gives trunc(2) + 1 = 3 passes and a step of 16 / (3 × 6) ≈
// 0.89. Strength 80 would give 11 passes, is held at 6, and the step grows to about 2.22 instead.
// Strength 0 still runs 2 passes, with step 0.
Blur_Plan blur_plan(float strength) {
    int passes = std::clamp(int(std::trunc(strength * 0.125f)) + 1, 2, 6);
    return {std::uint32_t(passes), strength / (float(passes) * 4.0f * 1.5f)};
}

// A quarter of each side, so 1920×1080 gives 480×270. A side under 4 would come to 0, which no
// image may have, and is raised to 1.
VkExtent2D blur_size(VkExtent2D e) { return {std::max(e.width / 4, 1u), std::max(e.height / 4, 1u)}; }

// A transparent target is drawn into its one scene image whatever the index, and present_pass
// later carries that to images[i]. render_view must make the same choice, or barriers and
// attachments would name different images.
VkImage render_image(const Target_State& ts, std::uint32_t i) {
    return ts.transparent ? ts.scene.image : ts.images[i];
}
VkImageView render_view(const Target_State& ts, std::uint32_t i) {
    return ts.transparent ? ts.scene.view : ts.views[i];
}

// The view must already be in the colour attachment layout, and the caller ends the rendering.
// Without `clear` the clear value stays zero, which matters only with a clear load op.
void rendering_begin(Renderer& r, VkCommandBuffer cmd, VkImageView view, VkRect2D area, VkAttachmentLoadOp load,
                     const VkClearValue* clear) {
    VkRenderingAttachmentInfo att{.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO,
                                  .imageView = view,
                                  .imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                                  .loadOp = load,
                                  .storeOp = VK_ATTACHMENT_STORE_OP_STORE};
    if (clear) att.clearValue = *clear;
    VkRenderingInfo info{.sType = VK_STRUCTURE_TYPE_RENDERING_INFO,
                         .renderArea = area,
                         .layerCount = 1,
                         .colorAttachmentCount = 1,
                         .pColorAttachments = &att};
    r.vk.vkCmdBeginRendering(cmd, &info);
}

// Rounds both sides up to powers of two, then lengthens the shorter one where the longer exceeds
// blur_image_aspect times it. 480×270 rounds to 512×512 if the least side is no larger than that.
// Many window sizes thus share few image sizes.
VkExtent2D blur_image_size(VkExtent2D size) {
    auto up = [](std::uint32_t v) { return std::bit_ceil(std::max(v, blur_image_least)); };
    std::uint32_t w = up(size.width), h = up(size.height);
    w = std::max(w, h / blur_image_aspect);
    h = std::max(h, w / blur_image_aspect);
    return {w, h};
}

// Walks the doubling sizes from blur_image_least and keeps the pairs within the aspect limit that
// blur_image_size applies, so the two functions must change together.
std::vector<VkExtent2D> blur_image_sizes() {
    std::vector<VkExtent2D> out;
    for (std::uint32_t w = blur_image_least; w <= blur_image_most; w *= 2)
        for (std::uint32_t h = blur_image_least; h <= blur_image_most; h *= 2)
            if (w <= h * blur_image_aspect && h <= w * blur_image_aspect) out.push_back({w, h});
    return out;
}

// Both objects are made on first need and kept in the renderer. A failed one stays null, so the
// next call tries again. The 16 push-constant bytes are the four floats that blur_pass and
// blur_sample_sizes push.
bool blur_pipeline_ensure(Renderer& r) {
    if (!r.blur_layout && !pipeline_layout_create(r, r.desc_layout, VK_SHADER_STAGE_FRAGMENT_BIT, 16, r.blur_layout))
        return false;
    VkResult res;
    if (!r.blur_pipeline) {
        VkShaderModule fs = shader_module_create(r, Shader_Module::blur_frag, res);
        if (!fs) {
            fail(r, "vkCreateShaderModule(fullscreen): {}", res);
            return false;
        }
        // With dynamic rendering a pipeline is tied to its attachment format, so the images it
        // draws into must be R8G8B8A8_SRGB.
        r.blur_pipeline = fullscreen_pipeline_module(r, fs, "main", r.blur_layout, VK_FORMAT_R8G8B8A8_SRGB);
        r.vk.vkDestroyShaderModule(r.device, fs, nullptr);
    }
    return r.blur_pipeline != VK_NULL_HANDLE;
}

// Call it while rendering to the target is open: it ends that rendering, blurs a copy of what was
// drawn so far and begins it again. The early returns come before the end, so rendering is open on
// return either way. After a blur, the pipeline, descriptor set, push constants, viewport and
// scissor are the blur's, and the caller has to set its own again.
void blur_pass(Renderer& r, Target_State& ts, VkCommandBuffer cmd, std::uint32_t image_index, float strength) {
    // Without a scene image the source is the target's own image, which must support being blitted
    // from.
    if (!ts.transparent && !ts.can_blit) return;
    Blur_State& b = ts.blur;
    // The images depend only on the target's extent, so they are kept from frame to frame and
    // remade after a resize or a failure.
    if (!b.ready || b.extent.width != ts.extent.width || b.extent.height != ts.extent.height) {
        if (!blur_pipeline_ensure(r)) return;
        if (b.targets[0].image || b.targets[1].image) {
            // Earlier frames may still be sampling the old images, so the device is drained first.
            r.vk.vkDeviceWaitIdle(r.device);
            blur_destroy(r, b);
        }
        // Set after blur_destroy, which resets the whole state including these two.
        b.extent = ts.extent;
        b.size = blur_size(ts.extent);
        for (Sampled_Image& s : b.targets)
            if (!sampled_image_create(r, s, blur_image_size(b.size),
                                      VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                                          VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT)) {
                blur_destroy(r, b);
                return;
            }
        b.ready = true;
    }
    VkImage src = render_image(ts, image_index);
    r.vk.vkCmdEndRendering(cmd);
    // The source is back in the attachment layout before the function ends, so its tracked layout
    // is left alone.
    image_barrier(r, cmd, src, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                  VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                  VK_ACCESS_TRANSFER_READ_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                  VK_PIPELINE_STAGE_TRANSFER_BIT);
    sampled_to(r, cmd, b.targets[0], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
               VK_PIPELINE_STAGE_TRANSFER_BIT);
    // The whole target is squeezed into the whole first image, not into a b.size part of it, so
    // the axes may scale differently: 1920×1080 into 512×512 is 3.75 to 1 across and about 2.1 to
    // 1 down.
    VkImageBlit blit{.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                     .srcOffsets = {{0, 0, 0}, {int(ts.extent.width), int(ts.extent.height), 1}},
                     .dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                     .dstOffsets = {{0, 0, 0}, {int(b.targets[0].size.width), int(b.targets[0].size.height), 1}}};
    r.vk.vkCmdBlitImage(cmd, src, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, b.targets[0].image,
                        VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_LINEAR);
    Blur_Plan plan = blur_plan(strength);
    Sampled_Image* dst = nullptr;
    // The two images swap roles on each pass: pass 0 reads targets[0] and writes targets[1], pass
    // 1 the reverse. Two passes thus end in targets[0] and three in targets[1], which `dst` keeps
    // track of. blur_plan's minimum of 2 passes means `dst` is set by the end.
    for (std::uint32_t i = 0; i < plan.passes; ++i) {
        Sampled_Image& s = b.targets[i % 2];
        Sampled_Image& d = b.targets[(i + 1) % 2];
        sampled_to(r, cmd, s, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_SHADER_READ_BIT,
                   VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
        sampled_to(r, cmd, d, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                   VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
        rendering_begin(r, cmd, d.view, {{0, 0}, d.size}, VK_ATTACHMENT_LOAD_OP_DONT_CARE, nullptr);
        viewport_scissor(r, cmd, d.size);
        r.vk.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, r.blur_pipeline);
        // `s.set` samples the image this pass reads. The push below also carries i × step, so pass
        // 0 runs with 0 and each later pass with one step more.
        r.vk.vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, r.blur_layout, 0, 1, &s.set, 0, nullptr);
        // The taps' step is a texel of the blur's own size: the image's larger texels keep
        // the blur's reach in the window's pixels.
        float push[4] = {1.0f / float(b.size.width), 1.0f / float(b.size.height), float(i) * plan.step, 0};
        r.vk.vkCmdPushConstants(cmd, r.blur_layout, VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof push, push);
        r.vk.vkCmdDraw(cmd, 3, 1, 0, 0);
        r.vk.vkCmdEndRendering(cmd);
        dst = &d;
    }
    sampled_to(r, cmd, *dst, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_SHADER_READ_BIT,
               VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
    r.cur_blur_set = dst->set;
    image_barrier(r, cmd, src, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                  VK_ACCESS_TRANSFER_READ_BIT,
                  VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                  VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
    // LOAD keeps what the frame had drawn before the blur; a clear or don't-care would lose it.
    rendering_begin(r, cmd, render_view(ts, image_index), {{0, 0}, ts.extent}, VK_ATTACHMENT_LOAD_OP_LOAD, nullptr);
}

// Records one tiny draw per size, submits them and waits, returning true only if the GPU finished
// in time. An empty list still submits a batch without draws.
bool blur_sample_sizes(Renderer& r, std::span<const VkExtent2D> sizes) {
    if (!blur_pipeline_ensure(r)) return false;
    // One pixel of the blur's own format is drawn into for every size, each from an image of
    // that size whose contents do not matter.
    Sampled_Image pixel;
    std::vector<Sampled_Image> images(sizes.size());
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    bool submitted = false;
    // Handles start null and are put back to null when creation fails, so one clean-up serves each
    // stage of the set-up.
    auto end = [&](bool ok) {
        if (submitted && !ok) r.vk.vkDeviceWaitIdle(r.device);  // nothing is destroyed while drawn from
        if (fence) r.vk.vkDestroyFence(r.device, fence, nullptr);
        if (cmd) r.vk.vkFreeCommandBuffers(r.device, r.cmd_pool, 1, &cmd);
        for (Sampled_Image& s : images) sampled_image_destroy(r, s);
        sampled_image_destroy(r, pixel);
        return ok;
    };
    if (!sampled_image_create(r, pixel, {1, 1}, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT)) return end(false);
    for (std::size_t i = 0; i < sizes.size(); ++i)
        if (!sampled_image_create(r, images[i], sizes[i], VK_IMAGE_USAGE_SAMPLED_BIT)) return end(false);
    VkCommandBufferAllocateInfo ai{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO,
                                   .commandPool = r.cmd_pool,
                                   .level = VK_COMMAND_BUFFER_LEVEL_PRIMARY,
                                   .commandBufferCount = 1};
    VkFenceCreateInfo fi{.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    VkCommandBufferBeginInfo bi{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO,
                                .flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT};
    if (r.vk.vkAllocateCommandBuffers(r.device, &ai, &cmd) != VK_SUCCESS) {
        cmd = VK_NULL_HANDLE;
        return end(false);
    }
    if (r.vk.vkCreateFence(r.device, &fi, nullptr, &fence) != VK_SUCCESS) {
        fence = VK_NULL_HANDLE;
        return end(false);
    }
    if (r.vk.vkBeginCommandBuffer(cmd, &bi) != VK_SUCCESS) return end(false);
    sampled_to(r, cmd, pixel, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
               VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
    // The images go from undefined to readable without being written, so the sampled values are
    // arbitrary.
    for (Sampled_Image& s : images) {
        sampled_to(r, cmd, s, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_SHADER_READ_BIT,
                   VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
        rendering_begin(r, cmd, pixel.view, {{0, 0}, {1, 1}}, VK_ATTACHMENT_LOAD_OP_DONT_CARE, nullptr);
        viewport_scissor(r, cmd, {1, 1});
        r.vk.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, r.blur_pipeline);
        r.vk.vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, r.blur_layout, 0, 1, &s.set, 0, nullptr);
        float push[4] = {1.0f / float(s.size.width), 1.0f / float(s.size.height), 0, 0};
        r.vk.vkCmdPushConstants(cmd, r.blur_layout, VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof push, push);
        r.vk.vkCmdDraw(cmd, 3, 1, 0, 0);
        r.vk.vkCmdEndRendering(cmd);
    }
    if (r.vk.vkEndCommandBuffer(cmd) != VK_SUCCESS) return end(false);
    VkSubmitInfo si{.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO, .commandBufferCount = 1, .pCommandBuffers = &cmd};
    if (r.vk.vkQueueSubmit(r.queue, 1, &si, fence) != VK_SUCCESS) return end(false);
    submitted = true;
    // A wait that times out counts as failure, and `end` then drains the device before destroying
    // anything.
    return end(r.vk.vkWaitForFences(r.device, 1, &fence, VK_TRUE, gpu_fence_wait_ns) == VK_SUCCESS);
}

// The device must be done with both images; blur_pass waits before it calls this on images that
// were in use. The reset also clears `ready`, extent and size, so the next blur_pass builds anew.
void blur_destroy(Renderer& r, Blur_State& b) {
    for (Sampled_Image& s : b.targets) sampled_image_destroy(r, s);
    b = {};
}

// Destroying the pool frees the descriptor set with it, so px.set needs no call of its own. The
// caller must see that the GPU is finished. A null image or pool is skipped, which lets
// scene_ensure use this on a half-built scene.
void scene_destroy(Renderer& r, Target_State& ts) {
    sampled_image_destroy(r, ts.scene);
    Scene_Pixels& px = ts.scene_px;
    if (r.device && px.pool) r.vk.vkDestroyDescriptorPool(r.device, px.pool, nullptr);
    buffer_destroy(r, px.buf);
    px = {};
}

// Gives the target a scene image of its exact extent, together with the buffer and descriptor set
// through which present_pass reads it. They are replaced together, since the set points at one
// particular buffer. On failure nothing is kept, so the next call tries again.
bool scene_ensure(Renderer& r, Target_State& ts) {
    if (ts.scene.image && ts.scene.size.width == ts.extent.width && ts.scene.size.height == ts.extent.height)
        return true;
    if (ts.scene.image) {
        r.vk.vkDeviceWaitIdle(r.device);
        scene_destroy(r, ts);
    }
    // The scene is drawn, blitted from for the blur and copied into the buffer the present
    // pass reads; it is never sampled.
    Scene_Pixels& px = ts.scene_px;
    // The && keeps the buffer from being made when the image failed. It holds 4 bytes a pixel,
    // 8,294,400 for 1920×1080, and the product is taken in 64 bits.
    bool made = sampled_image_create(r, ts.scene, ts.extent,
                                     VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                                     draw_format(ts)) &&
                buffer_create(r, std::int64_t(ts.extent.width) * ts.extent.height * 4, Buffer_Use::Scene, px.buf);
    if (made) {
        VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1};
        VkDescriptorPoolCreateInfo pi{.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO,
                                      .maxSets = 1,
                                      .poolSizeCount = 1,
                                      .pPoolSizes = &size};
        VkResult res = r.vk.vkCreateDescriptorPool(r.device, &pi, nullptr, &px.pool);
        if (res != VK_SUCCESS) px.pool = VK_NULL_HANDLE;
        VkDescriptorSetAllocateInfo ai{.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO,
                                       .descriptorPool = px.pool,
                                       .descriptorSetCount = 1,
                                       .pSetLayouts = &r.present_set_layout};
        if (res == VK_SUCCESS) res = r.vk.vkAllocateDescriptorSets(r.device, &ai, &px.set);
        if (res != VK_SUCCESS) {
            fail(r, "the scene's descriptor set: {}", res);
            made = false;
        } else {
            VkDescriptorBufferInfo bi{px.buf.buf, 0, VK_WHOLE_SIZE};
            VkWriteDescriptorSet w{.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET,
                                   .dstSet = px.set,
                                   .dstBinding = 0,
                                   .descriptorCount = 1,
                                   .descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                                   .pBufferInfo = &bi};
            r.vk.vkUpdateDescriptorSets(r.device, 1, &w, 0, nullptr);
        }
    }
    if (!made) {
        scene_destroy(r, ts);
        return false;
    }
    ts.scene_drawn = 0;  // the new scene holds nothing yet
    return true;
}

// Takes the finished scene to the target's image in two steps: a copy into the storage buffer,
// then a full-screen draw that reads it. With an empty region the whole image is redrawn,
// otherwise only the region's rectangles. No rendering may be open on entry, and the target's
// image is left in the colour attachment layout for the caller to move on.
void present_pass(Renderer& r, Target_State& ts, VkCommandBuffer cmd, std::uint32_t image_index,
                  const Region& region) {
    const bool whole = region.count == 0;
    Scissor bounds = whole ? Scissor{0, 0, ts.extent.width, ts.extent.height} : region_bounds(region);
    // What is copied reaches the buffer at its place in the scene, rows of the scene's width.
    image_barrier(r, cmd, ts.scene.image, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                  VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                  VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                  VK_ACCESS_TRANSFER_READ_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                  VK_PIPELINE_STAGE_TRANSFER_BIT);
    // The barrier was recorded directly, so the tracked layout is set by hand; the scene stays in
    // this layout after the pass.
    ts.scene.layout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    // An earlier present pass may still be reading this buffer in its fragment shader, and the
    // copy must not overtake it.
    VkBufferMemoryBarrier before{.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER,
                                 .srcAccessMask = VK_ACCESS_SHADER_READ_BIT,
                                 .dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT,
                                 .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                                 .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                                 .buffer = ts.scene_px.buf.buf,
                                 .offset = 0,
                                 .size = VK_WHOLE_SIZE};
    r.vk.vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0,
                              nullptr, 1, &before, 0, nullptr);
    // The offset puts the first copied pixel where it would lie in a full copy: bounds at (100,
    // 10) in a 1920-wide scene start at (10 × 1920 + 100) × 4 = byte 77,200. With the row length
    // set to the scene's width, later rows fall into place too.
    VkBufferImageCopy copy{
        .bufferOffset = (VkDeviceSize(bounds.y) * ts.extent.width + VkDeviceSize(bounds.x)) * 4,
        .bufferRowLength = ts.extent.width,
        .bufferImageHeight = ts.extent.height,
        .imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
        .imageOffset = {bounds.x, bounds.y, 0},
        .imageExtent = {bounds.w, bounds.h, 1}};
    r.vk.vkCmdCopyImageToBuffer(cmd, ts.scene.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, ts.scene_px.buf.buf, 1,
                                &copy);
    VkBufferMemoryBarrier after = before;
    after.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    after.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
    r.vk.vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0,
                              nullptr, 1, &after, 0, nullptr);
    if (whole) {
        image_barrier(r, cmd, ts.images[image_index], VK_IMAGE_LAYOUT_UNDEFINED,
                      VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, 0, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                      VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
    } else {
        // The image keeps what it showed; the copy covers the region's bounds alone.
        image_barrier(r, cmd, ts.images[image_index],
                      ts.offscreen ? ts.own.layout : VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
                      VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_ACCESS_TRANSFER_READ_BIT,
                      VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                      VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT,
                      VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
    }
    rendering_begin(r, cmd, ts.views[image_index], {{bounds.x, bounds.y}, {bounds.w, bounds.h}},
                    whole ? VK_ATTACHMENT_LOAD_OP_DONT_CARE : VK_ATTACHMENT_LOAD_OP_LOAD, nullptr);
    // The viewport spans the full target even for a region, so that the triangle covers the same
    // pixels in both cases and the scissor alone limits what changes.
    viewport_scissor(r, cmd, ts.extent);
    r.vk.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, ts.present_pipeline);
    r.vk.vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, r.present_layout, 0, 1, &ts.scene_px.set,
                                 0, nullptr);
    // The mode, whether the swapchain decodes what is written, the scene's row length, and
    // whether its bytes are in blue-green-red order.
    std::uint32_t push[4] = {std::uint32_t(ts.present), is_srgb_format(ts.format.format) ? 1u : 0u,
                             ts.extent.width, draw_format(ts) == VK_FORMAT_B8G8R8A8_SRGB ? 1u : 0u};
    r.vk.vkCmdPushConstants(cmd, r.present_layout, VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                            sizeof push, push);
    if (whole) {
        r.vk.vkCmdDraw(cmd, 3, 1, 0, 0);
    } else {
        // Pixels within the bounds but outside the rectangles were copied to the buffer, yet keep
        // what the image showed.
        for (const Scissor& s : region.view()) {
            VkRect2D sc{{s.x, s.y}, {s.w, s.h}};
            r.vk.vkCmdSetScissor(cmd, 0, 1, &sc);
            r.vk.vkCmdDraw(cmd, 3, 1, 0, 0);
        }
    }
    r.vk.vkCmdEndRendering(cmd);
}

}  // namespace gpu
