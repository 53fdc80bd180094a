// One frame of one target: wait for its slot, acquire, batch, record, submit and present.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "gpu/internal.hpp"
#include "gpu/start_log.hpp"

namespace gpu {

namespace {

std::uint64_t monotonic_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::uint64_t(t.tv_sec) * 1'000'000'000u + std::uint64_t(t.tv_nsec);
}

// VESKA_SLOW_FIRST_DRAW_MS: how long after its submission a frame shown from memory counts as
// not yet drawn by the device whatever its fence says (0: as the fence says), so that the
// tests of a build whose device draws it before its picture from memory is shown take the
// paths of a slow first draw too.
std::uint64_t slow_draw_ns() {
    static const std::uint64_t ns = [] {
        const char* v = std::getenv("VESKA_SLOW_FIRST_DRAW_MS");
        return v ? std::min<std::uint64_t>(std::strtoull(v, nullptr, 10), 60'000) * 1'000'000u : 0;
    }();
    return ns;
}

void bind_ui_state(Renderer& r, Target_State& ts, Frame& frame, VkCommandBuffer cmd, VkPipeline pipeline) {
    VkViewport vp{0, 0, float(ts.extent.width), float(ts.extent.height), 0, 1};
    r.vk.vkCmdSetViewport(cmd, 0, 1, &vp);
    r.vk.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    VkDeviceSize offset = 0;
    r.vk.vkCmdBindVertexBuffers(cmd, 0, 1, &frame.vbuf.buf, &offset);
    float extent[2] = {float(ts.extent.width), float(ts.extent.height)};
    r.vk.vkCmdPushConstants(cmd, r.pipeline_layout, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof extent, extent);
}

void recover_frame(Renderer& r, Target_State& ts, Frame& frame) {
    r.vk.vkDeviceWaitIdle(r.device);
    r.vk.vkDestroySemaphore(r.device, frame.image_available, nullptr);
    r.vk.vkDestroyFence(r.device, frame.fence, nullptr);
    frame.image_available = VK_NULL_HANDLE;
    frame.fence = VK_NULL_HANDLE;
    VkSemaphoreCreateInfo si{.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    VkFenceCreateInfo fi{.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO, .flags = VK_FENCE_CREATE_SIGNALED_BIT};
    if (r.vk.vkCreateSemaphore(r.device, &si, nullptr, &frame.image_available) != VK_SUCCESS)
        frame.image_available = VK_NULL_HANDLE;
    if (r.vk.vkCreateFence(r.device, &fi, nullptr, &frame.fence) != VK_SUCCESS) frame.fence = VK_NULL_HANDLE;
    std::ranges::fill(ts.image_fence, VK_NULL_HANDLE);
}

void device_lost(Renderer& r) {
    if (r.lost) return;
    r.lost = true;
    r.lost_logged = false;
    r.recoveries_failed = 0;
}

// A fence wait with a time limit: OK, Lost when the device went, Error otherwise (a
// timeout included, so a hung GPU cannot hold the UI thread).
Render_Result fence_wait(Renderer& r, VkFence fence) {
    VkResult res = r.vk.vkWaitForFences(r.device, 1, &fence, VK_TRUE, gpu_fence_wait_ns);
    if (res == VK_SUCCESS) return Render_Result::OK;
    fail(r, "vkWaitForFences: {}", res);
    if (res == VK_ERROR_DEVICE_LOST) {
        device_lost(r);
        return Render_Result::Lost;
    }
    return Render_Result::Error;
}

// Gives back a swapchain image that was acquired but will not be presented: a submission
// with no work consumes the acquire's semaphore, the frame's objects are made anew once
// the queue is idle, and the swapchain is rebuilt, which lets go of the image.
void release_acquired(Renderer& r, Target_State& ts, Frame& frame) {
    if (!r.lost) {
        VkPipelineStageFlags stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        VkSubmitInfo si{.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO,
                        .waitSemaphoreCount = 1,
                        .pWaitSemaphores = &frame.image_available,
                        .pWaitDstStageMask = &stage};
        if (r.vk.vkQueueSubmit(r.queue, 1, &si, VK_NULL_HANDLE) == VK_ERROR_DEVICE_LOST) device_lost(r);
    }
    recover_frame(r, ts, frame);
    if (!ts.offscreen && !r.lost && swapchain_create(r, ts) == Swapchain_Result::Surface_Lost) ts.lost = true;
}

// Remakes the swapchain after an out-of-date or suboptimal present.
Render_Result remake(Renderer& r, Target_State& ts) {
    switch (swapchain_create(r, ts)) {
        case Swapchain_Result::Made:
        case Swapchain_Result::Zero_Size:
            return Render_Result::Recreated;
        case Swapchain_Result::Surface_Lost:
            ts.lost = true;
            return Render_Result::Lost;
        case Swapchain_Result::Error:
            break;
    }
    return Render_Result::Error;
}

// How a frame goes on after a present that did not succeed.
Render_Result present_failed(Renderer& r, Target_State& ts, VkResult res) {
    if (res == VK_ERROR_OUT_OF_DATE_KHR) return remake(r, ts);
    if (res == VK_ERROR_SURFACE_LOST_KHR) {
        ts.lost = true;
        return Render_Result::Lost;
    }
    fail(r, "vkQueuePresentKHR: {}", res);
    if (res == VK_ERROR_DEVICE_LOST) {
        device_lost(r);
        return Render_Result::Lost;
    }
    return Render_Result::Error;
}

// A present of the device's has gone out: the first is a step of the start (until then the
// window shows what the CPU drew, if anything).
void device_presented(Renderer& r) {
    if (r.device_presented) return;
    r.device_presented = true;
    start_step("first device present");
}

// Presents the target's held frame (on a software driver, once the device has drawn it).
Render_Result held_present(Renderer& r, Target_State& ts) {
    ts.held = false;
    VkPresentInfoKHR pi{.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR,
                        .waitSemaphoreCount = 1,
                        .pWaitSemaphores = &ts.render_finished[ts.held_index],
                        .swapchainCount = 1,
                        .pSwapchains = &ts.swapchain,
                        .pImageIndices = &ts.held_index};
    VkResult res = r.vk.vkQueuePresentKHR(r.queue, &pi);
    if (res == VK_SUCCESS || res == VK_SUBOPTIMAL_KHR) device_presented(r);
    if (res == VK_SUCCESS) return Render_Result::OK;
    if (res == VK_SUBOPTIMAL_KHR) return remake(r, ts);
    return present_failed(r, ts, res);
}

// A swapchain made before acquiring: how the frame goes on.
enum class Made : std::uint8_t { Go, Stop };
Made swapchain_for_frame(Renderer& r, Target_State& ts, Render_Result& stop) {
    switch (swapchain_create(r, ts)) {
        case Swapchain_Result::Made:
            return Made::Go;
        case Swapchain_Result::Zero_Size:
            stop = Render_Result::Skipped;
            break;
        case Swapchain_Result::Surface_Lost:
            ts.lost = true;
            stop = Render_Result::Lost;
            break;
        case Swapchain_Result::Error:
            stop = Render_Result::Error;
            break;
    }
    return Made::Stop;
}

Scissor bounds_union(Scissor a, Scissor b) {
    if (a.w == 0 || a.h == 0) return b;
    if (b.w == 0 || b.h == 0) return a;
    std::int64_t x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    std::int64_t x1 = std::max(std::int64_t(a.x) + a.w, std::int64_t(b.x) + b.w);
    std::int64_t y1 = std::max(std::int64_t(a.y) + a.h, std::int64_t(b.y) + b.h);
    return {std::int32_t(x0), std::int32_t(y0), std::uint32_t(x1 - x0), std::uint32_t(y1 - y0)};
}

std::uint64_t region_px(const Region& g) {
    std::uint64_t px = 0;
    for (const Scissor& s : g.view()) px += std::uint64_t(s.w) * s.h;
    return px;
}

bool has_backdrop(std::span<const Cmd> cmds) {
    return std::ranges::any_of(cmds, [](const Cmd& c) { return std::holds_alternative<Backdrop>(c); });
}

}  // namespace

void region_add(Region& g, Scissor s) {
    if (s.w == 0 || s.h == 0) return;
    auto overlap = [](const Scissor& a, const Scissor& b) {
        return std::int64_t(a.x) < std::int64_t(b.x) + b.w && std::int64_t(b.x) < std::int64_t(a.x) + a.w &&
               std::int64_t(a.y) < std::int64_t(b.y) + b.h && std::int64_t(b.y) < std::int64_t(a.y) + a.h;
    };
    auto area = [](const Scissor& a) { return std::int64_t(a.w) * a.h; };
    auto take = [&](std::size_t i) {
        Scissor out = g.rects[i];
        for (std::size_t j = i + 1; j < g.count; ++j) g.rects[j - 1] = g.rects[j];
        g.rects[--g.count] = {};
        return out;
    };
    for (;;) {
        // What the new rectangle overlaps becomes part of it; the grown one may overlap more.
        bool merged = false;
        for (std::size_t i = 0; i < g.count && !merged; ++i)
            if (overlap(g.rects[i], s)) {
                s = bounds_union(s, take(i));
                merged = true;
            }
        if (merged) continue;
        if (g.count < Region::capacity) break;
        // Full: the pair (the new one among them) whose merge adds the least area is merged.
        std::array<Scissor, Region::capacity + 1> all{};
        std::copy(g.rects.begin(), g.rects.end(), all.begin());
        all.back() = s;
        std::size_t bi = 0, bj = 1;
        std::int64_t best = INT64_MAX;
        for (std::size_t i = 0; i < all.size(); ++i)
            for (std::size_t j = i + 1; j < all.size(); ++j)
                if (std::int64_t grow = area(bounds_union(all[i], all[j])) - area(all[i]) - area(all[j]); grow < best) {
                    best = grow;
                    bi = i;
                    bj = j;
                }
        s = bounds_union(all[bi], all[bj]);
        // The pair leaves; of what stays, the last kept place takes the one not held in the region.
        std::size_t at = 0;
        for (std::size_t i = 0; i < all.size(); ++i)
            if (i != bi && i != bj) g.rects[at++] = all[i];
        g.count = std::uint8_t(at);
        g.rects[at] = {};
    }
    g.rects[g.count++] = s;
}

Scissor region_bounds(const Region& g) {
    Scissor out{};
    for (const Scissor& s : g.view()) out = bounds_union(out, s);
    return out;
}

Region damage_region(const Target_State& ts, std::span<const Vec4> damage) {
    if (damage.empty()) return {};
    std::array<std::uint32_t, 2> extent{ts.extent.width, ts.extent.height};
    Region region;
    for (const Vec4& d : damage)
        if (Scissor_Of s = scissor_of(extent, d); s.ok) region_add(region, s.scissor);
    // Damage off the image still draws a pixel, so the frame is not taken for a whole one.
    if (region.count == 0) region_add(region, {0, 0, 1, 1});
    for (const Scissor& s : region.view())
        if (s.w >= extent[0] && s.h >= extent[1]) return {};
    return region;
}

Region repaint_region(const Target_State& ts, std::uint64_t held, std::span<const Vec4> damage) {
    if (damage.empty()) return {};
    if (held == 0 || held > ts.drawn || ts.drawn - held >= ts.changed.size()) return {};
    Region region = damage_region(ts, damage);
    if (region.count == 0) return {};
    for (std::uint64_t n = held + 1; n <= ts.drawn; ++n) {
        const Region& older = ts.changed[n % ts.changed.size()];
        if (older.count == 0) return {};
        for (const Scissor& s : older.view()) region_add(region, s);
    }
    for (const Scissor& s : region.view())
        if (s.w >= ts.extent.width && s.h >= ts.extent.height) return {};
    return region;
}

Render_Result render(Renderer& r, Target t, std::span<const Cmd> cmds, Vec4 clear, std::span<const Vec4> damage,
                     const Early_Frame* early, const Scroll_Move* move) {
    if (!target_valid(r, t) || !r.device) {
        fail(r, "render: invalid target {}", std::uint32_t(t));
        return Render_Result::Error;
    }
    Target_State& ts = target_state(r, t);
    if (r.lost || ts.lost) return Render_Result::Lost;
    if (ts.held) {
        if (Render_Result res = held_present(r, ts); res != Render_Result::OK) return res;
    }
    Render_Result stop = Render_Result::Error;
    if (ts.images.empty() && swapchain_for_frame(r, ts, stop) == Made::Stop) return stop;
    std::uint32_t slot = ts.slot;
    Frame& frame = ts.frames[slot];
    if (Render_Result w = fence_wait(r, frame.fence); w != Render_Result::OK) return w;
    VkResult res = VK_SUCCESS;
    for (Buffer& b : frame.retire) staging_give(r, b);
    frame.retire.clear();
    for (VkSemaphore s : frame.sems) r.dmabuf.free.push_back(s);
    frame.sems.clear();

    // Acquire.
    std::uint32_t index = 0;
    bool suboptimal = false, recreated = false;
    if (!ts.offscreen) {
        for (int attempt = 1;; ++attempt) {
            res = r.vk.vkAcquireNextImageKHR(r.device, ts.swapchain, gpu_wait_ns, frame.image_available,
                                             VK_NULL_HANDLE, &index);
            if (res == VK_SUCCESS) break;
            if (res == VK_SUBOPTIMAL_KHR) {
                suboptimal = true;
                break;
            }
            if (res == VK_ERROR_SURFACE_LOST_KHR) {
                ts.lost = true;
                return Render_Result::Lost;
            }
            if (res != VK_ERROR_OUT_OF_DATE_KHR) {
                // A timeout or any other failure acquired nothing.
                fail(r, "vkAcquireNextImageKHR: {}", res);
                if (res != VK_ERROR_DEVICE_LOST) return Render_Result::Error;
                device_lost(r);
                return Render_Result::Lost;
            }
            if (swapchain_for_frame(r, ts, stop) == Made::Stop) return stop;
            recreated = true;
            if (attempt == 3) {
                fail(r, "vkAcquireNextImageKHR: still out of date after recreation");
                return Render_Result::Error;
            }
        }
    }
    if (ts.image_fence[index] && ts.image_fence[index] != frame.fence) {
        if (Render_Result w = fence_wait(r, ts.image_fence[index]); w != Render_Result::OK) {
            if (!ts.offscreen) release_acquired(r, ts, frame);
            return w;
        }
    }
    ts.image_fence[index] = frame.fence;
    r.vk.vkResetFences(r.device, 1, &frame.fence);

    // From here a failure abandons the frame; nothing queued is lost.
    std::array<VkImageLayout, 2> blur_layouts{ts.blur.targets[0].layout, ts.blur.targets[1].layout};
    std::array<VkImage, 2> blur_images{ts.blur.targets[0].image, ts.blur.targets[1].image};
    auto abandon = [&] {
        for (int i = 0; i < 2; ++i)
            ts.blur.targets[i].layout =
                ts.blur.targets[i].image == blur_images[i] ? blur_layouts[i] : VK_IMAGE_LAYOUT_UNDEFINED;
        if (ts.offscreen)
            recover_frame(r, ts, frame);
        else
            release_acquired(r, ts, frame);
        return r.lost ? Render_Result::Lost : Render_Result::Error;
    };
    if (ts.transparent && !scene_ensure(r, ts)) return abandon();
    // A partial frame loads what the image holds and draws again only the region that changed
    // since; a backdrop blurs what lies around it, so a frame with one is drawn whole. A
    // transparent target draws into its scene, and copies to the swapchain image what
    // changed since that image was last shown.
    std::uint64_t image_held = index < ts.image_drawn.size() ? ts.image_drawn[index] : 0;
    const std::uint64_t drawn_on = ts.transparent ? ts.scene_drawn : image_held;
    Region redraw = has_backdrop(cmds) ? Region{} : repaint_region(ts, drawn_on, damage);
    Region copy = ts.transparent ? repaint_region(ts, image_held, damage) : Region{};
    // A scroll copies the rows that stay in sight from the kept frame before, and draws the rest.
    Scroll_Copy scrolled;
    bool keep = scroll_keeps(ts, move) && !has_backdrop(cmds) && scroll_kept_ensure(r, ts);
    if (keep && move) {
        scrolled = scroll_copy_plan(r, ts, cmds, clear, *move, redraw);
        if (scrolled.ok) redraw = scrolled.redraw;
    }
    bool partial = redraw.count > 0;
    build_batches(r, cmds, {ts.extent.width, ts.extent.height}, redraw.view(), clear,
                  is_srgb_format(draw_format(ts)));
    if (!r.verts.empty()) {
        std::int64_t bytes = std::int64_t(sizeof(Vertex)) * std::int64_t(r.verts.size());
        if (frame.vbuf.size < bytes) {
            buffer_destroy(r, frame.vbuf);
            if (!buffer_create(r, std::max<std::int64_t>(bytes + bytes / 2, 65536), Buffer_Use::Vertex, frame.vbuf))
                return abandon();
        }
        std::memcpy(frame.vbuf.ptr, r.verts.data(), std::size_t(bytes));
    }
    VkCommandBuffer cmd = frame.cmd;
    r.vk.vkResetCommandBuffer(cmd, 0);
    VkCommandBufferBeginInfo bi{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO,
                                .flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT};
    if ((res = r.vk.vkBeginCommandBuffer(cmd, &bi)) != VK_SUCCESS) {
        fail(r, "vkBeginCommandBuffer: {}", res);
        return abandon();
    }
    Upload_Commit uploads = record_uploads(r, cmd);
    r.submits += 1;
    frame.serial = r.submits;
    dmabuf_frame_begin(r, cmd, t, slot, frame.serial);

    VkImage image = render_image(ts, index);
    // Each rectangle starts from its own colour: the frame's, or that of an opaque rectangle
    // over all of it.
    auto clear_value = [](const Vec4& c) {
        VkClearValue v{};
        v.color = {{c[0] * c[3], c[1] * c[3], c[2] * c[3], c[3]}};
        return v;
    };
    VkClearValue cv = clear_value(r.clears[0]);
    ts.scrolled_px = 0;
    if (partial) {
        VkImageLayout held = ts.transparent ? ts.scene.layout
                             : ts.offscreen ? ts.own.layout
                                            : VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
        if (scrolled.ok) {
            // An image that never showed a frame holds nothing to keep: the copy and the
            // region drawn cover all of it.
            if (!ts.offscreen && image_held == 0) held = VK_IMAGE_LAYOUT_UNDEFINED;
            scroll_copy_record(r, ts, cmd, image, held, scrolled);
            held = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        }
        image_barrier(r, cmd, image, held, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                      VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT |
                          VK_ACCESS_SHADER_READ_BIT,
                      VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                      VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT |
                          VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                      VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
        // The drawing is bounded by the region, so the driver works on its few tiles alone; one
        // rectangle is cleared by the load op itself, several each by a clear of its own.
        Scissor bounds = region_bounds(redraw);
        VkRect2D area{{bounds.x, bounds.y}, {bounds.w, bounds.h}};
        if (redraw.count == 1) {
            rendering_begin(r, cmd, render_view(ts, index), area, VK_ATTACHMENT_LOAD_OP_CLEAR, &cv);
        } else {
            rendering_begin(r, cmd, render_view(ts, index), area, VK_ATTACHMENT_LOAD_OP_LOAD, nullptr);
            for (std::size_t i = 0; i < redraw.count; ++i) {
                const Scissor& s = redraw.rects[i];
                VkClearAttachment ca{.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT,
                                     .colorAttachment = 0,
                                     .clearValue = clear_value(r.clears[i])};
                VkClearRect cr{.rect = {{s.x, s.y}, {s.w, s.h}}, .baseArrayLayer = 0, .layerCount = 1};
                r.vk.vkCmdClearAttachments(cmd, 1, &ca, 1, &cr);
            }
        }
    } else {
        image_barrier(r, cmd, image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, 0,
                      VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                      VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
        rendering_begin(r, cmd, render_view(ts, index), {{0, 0}, ts.extent}, VK_ATTACHMENT_LOAD_OP_CLEAR, &cv);
    }
    r.cur_blur_set = VK_NULL_HANDLE;
    std::uint32_t drawn_batches = 0;
    if (!r.verts.empty()) {
        // A batch of rectangles and glyphs alone is drawn by the shaders without the other kinds.
        auto pipeline_of = [&](const Batch& b) {
            return b.plain && ts.plain_pipeline ? ts.plain_pipeline : ts.pipeline;
        };
        VkPipeline pipeline = ts.pipeline;
        bind_ui_state(r, ts, frame, cmd, pipeline);
        VkDescriptorSet bound = VK_NULL_HANDLE;
        for (const Batch& b : r.batches) {
            if (b.kind == Batch_Kind::Blur) {
                blur_pass(r, ts, cmd, index, b.blur);
                bind_ui_state(r, ts, frame, cmd, pipeline);
                bound = VK_NULL_HANDLE;
                continue;
            }
            if (b.count == 0) continue;
            if (pipeline_of(b) != pipeline) {
                pipeline = pipeline_of(b);
                r.vk.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
            }
            VkDescriptorSet set = page_descriptor(r, b.page);
            if (set != bound) {
                r.vk.vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, r.pipeline_layout, 0, 1, &set, 0,
                                             nullptr);
                bound = set;
            }
            VkRect2D sc{{b.scissor.x, b.scissor.y}, {b.scissor.w, b.scissor.h}};
            r.vk.vkCmdSetScissor(cmd, 0, 1, &sc);
            r.vk.vkCmdDraw(cmd, b.count, 1, b.first, 0);
            drawn_batches += 1;
        }
    }
    r.vk.vkCmdEndRendering(cmd);
    dmabuf_frame_end(r, cmd, t, slot, frame.serial);
    if (ts.transparent) present_pass(r, ts, cmd, index, copy);
    VkImageLayout final_layout =
        ts.offscreen ? VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL : VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    // While scrolls come, the kept image takes what this frame changed.
    if (keep) scroll_kept_record(r, ts, cmd, image, damage);
    image_barrier(r, cmd, ts.images[index],
                  keep ? VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL : VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, final_layout,
                  keep ? VK_ACCESS_TRANSFER_READ_BIT : VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                  ts.offscreen ? VK_ACCESS_TRANSFER_READ_BIT : 0,
                  keep ? VK_PIPELINE_STAGE_TRANSFER_BIT : VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                  ts.offscreen ? VK_PIPELINE_STAGE_TRANSFER_BIT : VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT);
    if ((res = r.vk.vkEndCommandBuffer(cmd)) != VK_SUCCESS) {
        fail(r, "vkEndCommandBuffer: {}", res);
        return abandon();
    }

    // Submit.
    std::vector<VkSemaphore>& waits = r.waits;
    std::vector<VkPipelineStageFlags>& stages = r.wait_stages;
    waits.clear();
    stages.clear();
    if (!ts.offscreen) {
        waits.push_back(frame.image_available);
        stages.push_back(VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
    }
    std::size_t own_waits = waits.size();
    for (VkSemaphore s : dmabuf_waits(r, frame)) {
        waits.push_back(s);
        stages.push_back(VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
    }
    VkSubmitInfo si{.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO,
                    .waitSemaphoreCount = std::uint32_t(waits.size()),
                    .pWaitSemaphores = waits.data(),
                    .pWaitDstStageMask = stages.data(),
                    .commandBufferCount = 1,
                    .pCommandBuffers = &cmd,
                    .signalSemaphoreCount = ts.offscreen ? 0u : 1u,
                    .pSignalSemaphores = ts.offscreen ? nullptr : &ts.render_finished[index]};
    res = r.vk.vkQueueSubmit(r.queue, 1, &si, frame.fence);
    if (res != VK_SUCCESS) {
        fail(r, "vkQueueSubmit: {}", res);
        // The fences this frame would have waited on stay queued for the next one.
        std::size_t n = waits.size() - own_waits;
        r.dmabuf.pending.insert(r.dmabuf.pending.begin(), frame.sems.end() - std::ptrdiff_t(n), frame.sems.end());
        frame.sems.resize(frame.sems.size() - n);
        if (res == VK_ERROR_DEVICE_LOST) {
            ts.lost = true;
            device_lost(r);
            return Render_Result::Lost;
        }
        return abandon();  // the acquired image goes back with the frame's objects
    }
    if (r.submits == 1) start_step("first submit");
    // While the device draws (and a software driver compiles the shaders at its first draw),
    // the same frame on the CPU, from the uploads still queued.
    bool shown_early = false;
    if (early && early->show && !partial) {
        std::vector<std::uint8_t> px;
        if (draw_on_cpu(r, ts, px)) {
            start_step("first CPU draw");
            early->show(early->user, px, {ts.extent.width, ts.extent.height});
            start_step("first CPU frame shown");
            shown_early = true;
        }
    }
    uploads_commit(r, uploads, frame);
    ts.drawn += 1;
    ts.changed[ts.drawn % ts.changed.size()] = damage_region(ts, damage);
    ts.redrawn = redraw;
    ts.batches_drawn = drawn_batches;
    ts.redrawn_px = redraw.count == 0 ? std::uint64_t(ts.extent.width) * ts.extent.height : region_px(redraw);
    ts.redrawn_on_blank = drawn_on == 0;
    if (index < ts.image_drawn.size()) ts.image_drawn[index] = ts.drawn;
    if (move) ts.moved_at = ts.drawn;
    if (keep) scroll_kept_done(r, ts, cmds, clear);
    if (ts.transparent) ts.scene_drawn = ts.drawn;
    ts.copied_px = !ts.transparent ? 0
                   : copy.count == 0 ? std::uint64_t(ts.extent.width) * ts.extent.height
                                     : region_px(copy);
    if (ts.offscreen) ts.own.layout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    ts.slot = 1 - slot;
    if (ts.offscreen) {
        r.frames += 1;
        ts.presents += 1;
        return Render_Result::OK;
    }

    // The window shows these pixels already: the present waits until the device has drawn them.
    if (shown_early && !suboptimal) {
        ts.held = true;
        r.presents_may_be_held = true;
        ts.held_index = index;
        ts.held_slot = slot;
        ts.held_until_ns = slow_draw_ns() ? monotonic_ns() + slow_draw_ns() : 0;
        r.frames += 1;
        ts.presents += 1;
        return recreated ? Render_Result::Recreated : Render_Result::OK;
    }

    // Present, with the damaged rectangles when the device takes them.
    VkPresentInfoKHR pi{.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR,
                        .waitSemaphoreCount = 1,
                        .pWaitSemaphores = &ts.render_finished[index],
                        .swapchainCount = 1,
                        .pSwapchains = &ts.swapchain,
                        .pImageIndices = &index};
    VkPresentRegionKHR region{};
    VkPresentRegionsKHR regions{.sType = VK_STRUCTURE_TYPE_PRESENT_REGIONS_KHR, .swapchainCount = 1,
                                .pRegions = &region};
    r.rects.clear();
    if (r.has_incremental_present && !damage.empty()) {
        for (const Vec4& d : damage) {
            auto s = scissor_of({ts.extent.width, ts.extent.height}, d);
            if (!s.ok) continue;
            r.rects.push_back({{s.scissor.x, s.scissor.y}, {s.scissor.w, s.scissor.h}, 0});
        }
        if (!r.rects.empty()) {
            region = {std::uint32_t(r.rects.size()), r.rects.data()};
            pi.pNext = &regions;
        }
    }
    res = r.vk.vkQueuePresentKHR(r.queue, &pi);
    if (res == VK_SUCCESS || res == VK_SUBOPTIMAL_KHR) {
        device_presented(r);
        r.frames += 1;
        ts.presents += 1;
        if (ts.presents >= 2 && (ts.retired[0] || ts.retired[1])) {
            for (VkSwapchainKHR& s : ts.retired)
                if (s) r.vk.vkDestroySwapchainKHR(r.device, s, nullptr), s = VK_NULL_HANDLE;
        }
        if (!suboptimal && res == VK_SUCCESS) return recreated ? Render_Result::Recreated : Render_Result::OK;
        return remake(r, ts);
    }
    return present_failed(r, ts, res);
}

bool held_drawing(Renderer& r, const Target_State& ts) {
    if (!ts.held || r.lost || !r.device) return false;
    if (ts.held_until_ns && monotonic_ns() < ts.held_until_ns) return true;
    return r.vk.vkGetFenceStatus(r.device, ts.frames[ts.held_slot].fence) == VK_NOT_READY;
}

bool frame_held(Renderer& r, Target t) {
    return target_valid(r, t) && held_drawing(r, target_state(r, t));
}

bool parked_free(Renderer& r, bool idle) {
    std::erase_if(r.parked, [&](Target_State& ts) {
        if (!idle && held_drawing(r, ts)) return false;
        target_state_destroy(r, ts);
        return true;
    });
    return r.parked.empty();
}

bool presents_send(Renderer& r) {
    if (r.lost || !r.device) return false;  // the recovery makes new swapchains
    bool still = !parked_free(r, false);
    if (!r.presents_may_be_held) return still;
    bool held = false;
    for (Target_State& ts : r.targets) {
        if (!ts.used || !ts.held) continue;
        if (held_drawing(r, ts)) {
            held = true;
            continue;
        }
        // A present that fails is told by the target's next frame, which draws it again.
        (void)held_present(r, ts);
    }
    r.presents_may_be_held = held;
    return still || held;
}

}  // namespace gpu
