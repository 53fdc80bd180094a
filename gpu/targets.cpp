// Window targets: surfaces, swapchains, frames in flight and the pipelines of each format.
#include <algorithm>
#include <cstring>
#include <thread>

#include "gpu/internal.hpp"
#include "gpu/start_log.hpp"

namespace gpu {

namespace {

// Builds, rebuilds and frees the state behind each drawing target, which is either a window
// surface with a swapchain or an offscreen image. Adding a target claims a slot in the renderer,
// then target_finish makes the frame objects, picks the format, finds or compiles the pipelines
// and creates the images, in that order because each later step reads what an earlier one set.
// Resizing repeats only the image step, and removal frees the state or parks it while the device
// still draws. Pipelines are cached in the renderer by format and shared between targets, so they
// outlive any one of them.
constexpr VkFormat srgb_formats[] = {VK_FORMAT_R8G8B8_SRGB, VK_FORMAT_B8G8R8_SRGB, VK_FORMAT_R8G8B8A8_SRGB,
                                     VK_FORMAT_A8B8G8R8_SRGB_PACK32};

// Also handles a frame that frame_objects_create only half built, since null handles are skipped.
// The device must be done with the frame before this runs. The final reset clears the handles, so
// nothing is freed twice if it runs again.
void frame_objects_destroy(Renderer& r, Frame& f) {
    if (f.image_available) r.vk.vkDestroySemaphore(r.device, f.image_available, nullptr);
    if (f.fence) r.vk.vkDestroyFence(r.device, f.fence, nullptr);
    if (f.cmd) r.vk.vkFreeCommandBuffers(r.device, r.cmd_pool, 1, &f.cmd);
    buffer_destroy(r, f.vbuf);
    for (Buffer& b : f.retire) buffer_destroy(r, b);
    for (VkSemaphore s : f.sems) r.vk.vkDestroySemaphore(r.device, s, nullptr);
    f = {};
}

// All three objects are attempted even after one fails, and a failed one is set to null, because
// Vulkan leaves the output undefined on failure and frame_objects_destroy tells by null what to
// skip.
bool frame_objects_create(Renderer& r, Frame& f) {
    VkSemaphoreCreateInfo si{.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    // Created signalled, so that the first wait on a frame that was never submitted returns at
    // once instead of blocking forever.
    VkFenceCreateInfo fi{.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO, .flags = VK_FENCE_CREATE_SIGNALED_BIT};
    VkCommandBufferAllocateInfo ci{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO,
                                   .commandPool = r.cmd_pool,
                                   .level = VK_COMMAND_BUFFER_LEVEL_PRIMARY,
                                   .commandBufferCount = 1};
    if (r.vk.vkCreateSemaphore(r.device, &si, nullptr, &f.image_available) != VK_SUCCESS)
        f.image_available = VK_NULL_HANDLE;
    if (r.vk.vkCreateFence(r.device, &fi, nullptr, &f.fence) != VK_SUCCESS) f.fence = VK_NULL_HANDLE;
    if (r.vk.vkAllocateCommandBuffers(r.device, &ci, &f.cmd) != VK_SUCCESS) f.cmd = VK_NULL_HANDLE;
    return f.image_available && f.fence && f.cmd;
}

// Returns the index of the first free slot but does not claim it. The caller sets `used`, and
// anything that fails before then leaves the slot free.
std::expected<std::size_t, Target_Fault> slot_take(Renderer& r) {
    for (std::size_t i = 0; i < max_targets; ++i)
        if (!r.targets[i].used) return i;
    fail(r, "target_add: MAX_TARGETS ({}) in use", max_targets);
    return std::unexpected(Target_Fault::Slots);
}

}  // namespace

// Expects a slot already claimed, with its size, surface or offscreen flag filled in. Any failure
// destroys the whole state, the window surface included, and frees the slot, so the caller must
// not use the surface afterwards.
std::expected<Target, Target_Fault> target_finish(Renderer& r, std::size_t slot) {
    Target_State& ts = r.targets[slot];
    auto undo = [&](Target_Fault f) -> std::expected<Target, Target_Fault> {
        target_state_destroy(r, r.targets[slot]);
        r.target_fault = f;
        return std::unexpected(f);
    };
    for (Frame& f : ts.frames)
        if (!frame_objects_create(r, f)) {
            fail(r, "target_add: cannot create per-frame objects");
            return undo(Target_Fault::Objects);
        }
    // The format must be known before the next two steps, as the pipelines are compiled for it and
    // the images are created with it.
    if (!choose_surface_format(r, ts)) return undo(Target_Fault::Surface);
    if (!target_pipelines_create(r, ts)) {
        fail(r, "target_add: no pipeline for {}", ts.format.format);
        return undo(Target_Fault::Objects);
    }
    // A zero size, as of a window not shown yet, still counts as success. The target has no images
    // until target_resize brings a real size.
    switch (swapchain_create(r, ts)) {
        case Swapchain_Result::Made:
        case Swapchain_Result::Zero_Size:
            // Handles are the slot index plus one, so slot 0 becomes handle 1 and 0 stays free to
            // mean no target.
            return Target(std::uint32_t(slot + 1));
        case Swapchain_Result::Surface_Lost:
            return undo(Target_Fault::Surface);
        case Swapchain_Result::Error:
            break;
    }
    return undo(Target_Fault::Objects);
}

namespace {

// Gives an offscreen target the same fields a swapchain would fill, as lists of one image, so that
// code indexing images and views need not tell the two apart.
Swapchain_Result offscreen_create(Renderer& r, Target_State& ts) {
    VkExtent2D e{ts.size_px[0], ts.size_px[1]};
    // An unchanged size keeps the image and what is drawn in it. Any other size goes through
    // swapchain_destroy, which waits for the device before the old image is freed.
    if (ts.own.image && ts.own.size.width == e.width && ts.own.size.height == e.height) return Swapchain_Result::Made;
    swapchain_destroy(r, ts);
    if (e.width == 0 || e.height == 0) return Swapchain_Result::Zero_Size;
    if (!sampled_image_create(r, ts.own, e,
                              VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
                                  VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                              ts.format.format)) {
        sampled_image_destroy(r, ts.own);
        return Swapchain_Result::Error;
    }
    ts.extent = e;
    ts.can_blit = true;
    ts.can_copy_in = true;
    ts.images = {ts.own.image};
    // This is only a copy of the handle. The view belongs to `own`, which is why
    // swapchain_images_destroy leaves the views of offscreen targets alone.
    ts.views = {ts.own.view};
    ts.image_fence = {VK_NULL_HANDLE};
    ts.image_drawn = {0};
    return Swapchain_Result::Made;
}

}  // namespace

// Builds a pipeline for dynamic rendering with one colour attachment, no depth and no culling.
// `blend` picks the built-in blending unless `blend_state` is given. With an `origin`, creation
// goes through pipeline_make and the caller passes the origin to pipeline_count afterwards, which
// lets target_pipelines_create run this on two threads.
VkResult graphics_pipeline(Renderer& r, VkShaderModule vert, VkShaderModule frag, const char* entry,
                           const VkPipelineVertexInputStateCreateInfo& vi, bool blend, VkFormat format,
                           VkPipelineLayout layout, VkPipeline& out,
                           const VkPipelineColorBlendAttachmentState* blend_state,
                           const VkSpecializationInfo* frag_spec, Pipeline_Origin* origin) {
    VkPipelineShaderStageCreateInfo stages[2] = {{.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
                                                  .stage = VK_SHADER_STAGE_VERTEX_BIT,
                                                  .module = vert,
                                                  .pName = "main"},
                                                 {.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
                                                  .stage = VK_SHADER_STAGE_FRAGMENT_BIT,
                                                  .module = frag,
                                                  .pName = entry,
                                                  .pSpecializationInfo = frag_spec}};
    VkPipelineInputAssemblyStateCreateInfo ia{.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO,
                                              .topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST};
    VkPipelineViewportStateCreateInfo vp{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO, .viewportCount = 1, .scissorCount = 1};
    VkPipelineRasterizationStateCreateInfo rs{.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO,
                                              .polygonMode = VK_POLYGON_MODE_FILL,
                                              .cullMode = VK_CULL_MODE_NONE,
                                              .frontFace = VK_FRONT_FACE_CLOCKWISE,
                                              .lineWidth = 1.0f};
    VkPipelineMultisampleStateCreateInfo ms{.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO,
                                            .rasterizationSamples = VK_SAMPLE_COUNT_1_BIT};
    // Straight colour over the destination, alpha accumulated.
    VkPipelineColorBlendAttachmentState att{
        .blendEnable = blend ? VK_TRUE : VK_FALSE,
        .srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA,
        .dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
        .colorBlendOp = VK_BLEND_OP_ADD,
        .srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE,
        .dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
        .alphaBlendOp = VK_BLEND_OP_ADD,
        .colorWriteMask =
            VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT};
    // A given `blend_state` replaces the built-in one entirely, so `blend` has no effect then.
    // With the built-in one, alpha 0.5 drawn over alpha 0.5 gives 0.5 + 0.5 * 0.5 = 0.75.
    VkPipelineColorBlendStateCreateInfo cb{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO,
        .attachmentCount = 1,
        .pAttachments = blend_state ? blend_state : &att};
    // Viewport and scissor are set while recording, so a resize needs no new pipelines. Only a new
    // format does.
    VkDynamicState dyn[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo ds{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO, .dynamicStateCount = 2, .pDynamicStates = dyn};
    // Stands in for a render pass, so the pipeline may only draw into attachments of exactly this
    // format.
    VkPipelineRenderingCreateInfo rendering{.sType = VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO,
                                            .colorAttachmentCount = 1,
                                            .pColorAttachmentFormats = &format};
    VkGraphicsPipelineCreateInfo pi{.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO,
                                    .pNext = &rendering,
                                    .stageCount = 2,
                                    .pStages = stages,
                                    .pVertexInputState = &vi,
                                    .pInputAssemblyState = &ia,
                                    .pViewportState = &vp,
                                    .pRasterizationState = &rs,
                                    .pMultisampleState = &ms,
                                    .pColorBlendState = &cb,
                                    .pDynamicState = &ds,
                                    .layout = layout};
    return origin ? pipeline_make(r, pi, out, *origin) : pipeline_create(r, pi, out);
}

// B8G8R8A8 is tested apart because srgb_formats leaves it out. pick_surface_format tries that
// format first by itself and uses the list only as its second choice.
bool is_srgb_format(VkFormat f) {
    return f == VK_FORMAT_B8G8R8A8_SRGB || std::ranges::find(srgb_formats, f) != std::end(srgb_formats);
}

// Handle 0 and handles past the last slot fail the range test before the array is read.
bool target_valid(const Renderer& r, Target t) {
    auto i = std::uint32_t(t);
    return i >= 1 && i <= max_targets && r.targets[i - 1].used;
}

// Call only with a handle that target_valid accepts. Handle 0 would wrap to index 4294967295.
Target_State& target_state(Renderer& r, Target t) { return r.targets[std::uint32_t(t) - 1]; }

// For faults found before a slot is claimed, the code here does not destroy the surface, and
// target_remove with handle 0 can do so. Once target_finish has taken over, a failure destroys the
// surface with the state.
std::expected<Target, Target_Fault> target_add(Renderer& r, VkSurfaceKHR surface, std::array<std::uint32_t, 2> size_px,
                                               bool transparent) {
    r.target_fault = Target_Fault::None;
    auto fault = [&](Target_Fault f) -> std::expected<Target, Target_Fault> {
        r.target_fault = f;
        return std::unexpected(f);
    };
    if (!r.inst) {
        fail(r, "target_add before init");
        return fault(Target_Fault::Drawable);
    }
    if (!surface) {
        fail(r, "target_add: null surface");
        return fault(Target_Fault::Drawable);
    }
    prepare_take_for(r, surface);
    if (r.device) {
        // The device was made without regard to this surface, so its queue family may be unable to
        // present to it. A query that fails counts as a no.
        VkBool32 ok = VK_FALSE;
        if (r.vk.vkGetPhysicalDeviceSurfaceSupportKHR(r.phys, r.qfamily, surface, &ok) != VK_SUCCESS) ok = VK_FALSE;
        if (!ok) {
            fail(r, "target_add: surface not presentable from queue family {}", r.qfamily);
            return fault(Target_Fault::Surface);
        }
    } else if (!device_create(r, surface)) {
        return fault(Target_Fault::Device);
    }
    auto slot = slot_take(r);
    if (!slot) return fault(slot.error());
    Target_State& ts = r.targets[*slot];
    // Clears what an earlier target left in the slot. The slot is marked used only here, after the
    // checks that can fail.
    ts = {};
    ts.used = true;
    ts.surface = surface;
    ts.transparent = transparent;
    ts.size_px = size_px;
    return target_finish(r, *slot);
}

std::expected<Target, Target_Fault> target_add_offscreen(Renderer& r, std::array<std::uint32_t, 2> size_px,
                                                         bool transparent) {
    return offscreen_target_add(r, size_px, transparent, VK_FORMAT_UNDEFINED);
}

// Like target_add but without a surface, so the device is created with no presentation to check.
// VK_FORMAT_UNDEFINED leaves the choice to choose_surface_format, while any other format is kept
// as given.
std::expected<Target, Target_Fault> offscreen_target_add(Renderer& r, std::array<std::uint32_t, 2> size_px,
                                                         bool transparent, VkFormat format) {
    r.target_fault = Target_Fault::None;
    if (!r.inst) {
        fail(r, "target_add before init");
        r.target_fault = Target_Fault::Drawable;
        return std::unexpected(r.target_fault);
    }
    prepare_take(r);
    if (!r.device && !device_create(r, VK_NULL_HANDLE)) {
        r.target_fault = Target_Fault::Device;
        return std::unexpected(r.target_fault);
    }
    auto slot = slot_take(r);
    if (!slot) {
        r.target_fault = slot.error();
        return std::unexpected(slot.error());
    }
    Target_State& ts = r.targets[*slot];
    ts = {};
    ts.used = true;
    ts.offscreen = true;
    ts.transparent = transparent;
    ts.size_px = size_px;
    ts.format = {format, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
    return target_finish(r, *slot);
}

// Ends in one of three ways: a target still drawing its held frame is parked, any other valid
// target is destroyed after the device goes idle, and handle 0 with a surface destroys a surface
// that never became a target.
void target_remove(Renderer& r, Target t, VkSurfaceKHR surface) {
    if (target_valid(r, t)) {
        Target_State& ts = target_state(r, t);
        // A window closed while the device still draws its first frame goes at once: that
        // frame is never presented (its surface goes with the window), and the target's
        // objects are freed once the device has drawn it (or left to the process's end with
        // the device, see device_leave).
        if (held_drawing(r, ts)) {
            start_step("window gone while drawing");
            // The state moves out whole, with its surface and swapchain, and the slot is reset so
            // that a new target can take it at once. Without the reset the slot would stay marked
            // as used.
            r.parked.push_back(std::move(ts));
            ts = {};
            return;
        }
        if (r.device) {
            // With the device idle, the parked targets of windows closed earlier can be freed too.
            r.vk.vkDeviceWaitIdle(r.device);
            parked_free(r, true);
        }
        target_state_destroy(r, ts);
        return;
    }
    if (std::uint32_t(t) == 0 && r.inst && surface) {
        // A surface that a live target still holds is left alone, since that target destroys it
        // itself.
        for (auto& ts : r.targets)
            if (ts.used && ts.surface == surface) return;
        r.vk.vkDestroySurfaceKHR(r.inst, surface, nullptr);
    }
}

// The size is stored even when nothing can be built yet. Once the surface is lost, later calls
// only store the size. Any other failure leaves the target valid, so the next resize tries again.
void target_resize(Renderer& r, Target t, std::array<std::uint32_t, 2> size_px) {
    if (!target_valid(r, t)) return;
    Target_State& ts = target_state(r, t);
    ts.size_px = size_px;
    if (ts.lost || !r.device) return;
    if (swapchain_create(r, ts) == Swapchain_Result::Surface_Lost) ts.lost = true;
}

// Returns an index into `formats`. A transparent target first tries two exact formats in the sRGB
// colour space, then falls through to the opaque order: B8G8R8A8 sRGB, the surface's first format
// found in srgb_formats, and last index 0. For an opaque target offered B8G8R8A8_UNORM and then
// B8G8R8A8_SRGB, the answer is index 1.
Surface_Format_Choice pick_surface_format(std::span<const VkSurfaceFormatKHR> formats, bool transparent) {
    if (formats.empty()) return {};
    auto find = [&](auto pred) -> Surface_Format_Choice {
        for (std::size_t i = 0; i < formats.size(); ++i)
            if (pred(formats[i])) return {true, i};
        return {};
    };
    auto exact = [&](VkFormat f) {
        return find([&](const VkSurfaceFormatKHR& s) {
            return s.format == f && s.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
        });
    };
    if (transparent) {
        if (auto c = exact(see_through_format); c.ok) return c;
        if (auto c = exact(VK_FORMAT_R8G8B8A8_UNORM); c.ok) return c;
    }
    if (auto c = exact(VK_FORMAT_B8G8R8A8_SRGB); c.ok) return c;
    if (auto c = find([](const VkSurfaceFormatKHR& s) {
            return std::ranges::find(srgb_formats, s.format) != std::end(srgb_formats);
        });
        c.ok)
        return c;
    return {true, 0};
}

// An offscreen target has no surface to ask, so it keeps a format it was given or takes an 8-bit
// RGBA one. For a window the choice is among what the surface reports.
bool choose_surface_format(Renderer& r, Target_State& ts) {
    if (ts.offscreen) {
        if (ts.format.format == VK_FORMAT_UNDEFINED)
            ts.format = {ts.transparent ? VK_FORMAT_R8G8B8A8_UNORM : VK_FORMAT_R8G8B8A8_SRGB,
                         VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
        return true;
    }
    // The usual two calls, first for the count and then for the list. The second may write fewer
    // entries, so the vector is cut to the returned count.
    std::uint32_t n = 0;
    VkResult res = r.vk.vkGetPhysicalDeviceSurfaceFormatsKHR(r.phys, ts.surface, &n, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(n);
    if (res == VK_SUCCESS && n) res = r.vk.vkGetPhysicalDeviceSurfaceFormatsKHR(r.phys, ts.surface, &n, formats.data());
    formats.resize(n);
    // Only negative results are errors. VK_INCOMPLETE is positive and means a shortened list,
    // which is still good to choose from.
    if (res < 0 || formats.empty()) {
        fail(r, "vkGetPhysicalDeviceSurfaceFormatsKHR: {} ({} formats)", res, n);
        return false;
    }
    ts.format = formats[pick_surface_format(formats, ts.transparent).index];
    return true;
}

// The format the interface is drawn in, which for a transparent target may differ from the one it
// is presented in. A transparent window in B8G8R8A8_UNORM is drawn in B8G8R8A8_SRGB, where Vulkan
// blends in linear light, and the present pipeline then writes the window's own format.
VkFormat draw_format(const Target_State& ts) {
    VkFormat f = ts.format.format;
    if (!ts.transparent) return f;
    return f == VK_FORMAT_B8G8R8A8_UNORM || f == VK_FORMAT_B8G8R8A8_SRGB ? VK_FORMAT_B8G8R8A8_SRGB
                                                                         : VK_FORMAT_R8G8B8A8_SRGB;
}

// The drawing pipelines are looked up by the drawing format and the present pipeline by the
// target's own format, so a second window of the same kind compiles nothing. The target only
// borrows the handles from the renderer's lists.
bool target_pipelines_create(Renderer& r, Target_State& ts) {
    VkFormat ui_format = draw_format(ts);
    auto cached = std::ranges::find(r.pipelines, ui_format, &Pipeline_Entry::format);
    if (cached != r.pipelines.end()) {
        ts.pipeline = cached->pipeline;
        ts.plain_pipeline = cached->plain;
    } else {
        VkResult res;
        VkShaderModule vs = shader_module_create(r, Shader_Module::ui_vert, res);
        VkShaderModule fs = vs ? shader_module_create(r, Shader_Module::ui_frag, res) : VK_NULL_HANDLE;
        if (!vs || !fs) {
            // If the vertex module was made and the fragment one failed, the first must be freed
            // here. `res` holds the result of whichever creation failed last.
            if (vs) r.vk.vkDestroyShaderModule(r.device, vs, nullptr);
            fail(r, "vkCreateShaderModule: {}", res);
            return false;
        }
        VkVertexInputBindingDescription binding{0, sizeof(Vertex), VK_VERTEX_INPUT_RATE_VERTEX};
        // Locations and byte offsets must agree with the Vertex struct and the vertex shader.
        // Location 6 takes 16 bytes from offset 56, so location 7 starts at 72. Changing a field
        // of Vertex means changing this table.
        VkVertexInputAttributeDescription attrs[8] = {
            {0, 0, VK_FORMAT_R32G32_SFLOAT, 0},        {1, 0, VK_FORMAT_R32G32_SFLOAT, 8},
            {2, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 16}, {3, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 32},
            {4, 0, VK_FORMAT_R32_SFLOAT, 48},          {5, 0, VK_FORMAT_R32_SFLOAT, 52},
            {6, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 56}, {7, 0, VK_FORMAT_R32_UINT, 72}};
        VkPipelineVertexInputStateCreateInfo vi{.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO,
                                                .vertexBindingDescriptionCount = 1,
                                                .pVertexBindingDescriptions = &binding,
                                                .vertexAttributeDescriptionCount = 8,
                                                .pVertexAttributeDescriptions = attrs};
        // The same shaders with every kind but the plain ones (rectangles, glyphs) left out,
        // for the batches that hold only those.
        const VkBool32 every_kind = VK_FALSE;
        const VkSpecializationMapEntry entry{.constantID = 0, .offset = 0, .size = sizeof every_kind};
        // Points at locals, which must live until both compilations are over. Joining the thread
        // in this same scope ensures that.
        const VkSpecializationInfo plain_only{
            .mapEntryCount = 1, .pMapEntries = &entry, .dataSize = sizeof every_kind, .pData = &every_kind};
        // Both compiled at once: the plain one, which a first frame of rectangles and text
        // waits for, on a thread of its own.
        VkPipeline pipeline = VK_NULL_HANDLE, plain = VK_NULL_HANDLE;
        // Each compilation writes its own pipeline, result and origin, so the two threads share no
        // output.
        Pipeline_Origin full_origin, plain_origin;
        VkResult plain_res = VK_SUCCESS;
        std::thread plain_thread([&] {  // with an origin the record is only read
            plain_res = graphics_pipeline(r, vs, fs, "main", vi, true, ui_format, r.pipeline_layout, plain, nullptr,
                                          &plain_only, &plain_origin);
        });
        res = graphics_pipeline(r, vs, fs, "main", vi, true, ui_format, r.pipeline_layout, pipeline, nullptr, nullptr,
                                &full_origin);
        // Must come before the modules are destroyed and before `plain`, `plain_res` and
        // `plain_origin` are read, since the thread uses all of them until it ends.
        plain_thread.join();
        r.vk.vkDestroyShaderModule(r.device, vs, nullptr);
        r.vk.vkDestroyShaderModule(r.device, fs, nullptr);
        // Counted only now, on the calling thread, because the renderer's record must not change
        // while the two compilations read it.
        if (pipeline) pipeline_count(r, full_origin);
        if (plain) pipeline_count(r, plain_origin);
        if (res == VK_SUCCESS) res = plain_res;
        // One failure discards both pipelines, so an entry in the cache always has the pair.
        if (res != VK_SUCCESS) {
            if (pipeline) r.vk.vkDestroyPipeline(r.device, pipeline, nullptr);
            if (plain) r.vk.vkDestroyPipeline(r.device, plain, nullptr);
            fail(r, "vkCreateGraphicsPipelines({}): {}", ui_format, res);
            return false;
        }
        r.pipelines.push_back({ui_format, pipeline, plain});
        ts.pipeline = pipeline;
        ts.plain_pipeline = plain;
    }
    // An opaque target draws in its own format and needs no present pass.
    if (!ts.transparent) return true;
    auto present = std::ranges::find(r.present_pipelines, ts.format.format, &Pipeline_Entry::format);
    if (present != r.present_pipelines.end()) {
        ts.present_pipeline = present->pipeline;
        return true;
    }
    // Both layouts are made once, for the first transparent target, and kept in the renderer for
    // later formats. They stay there even if a later step fails, and the next attempt reuses them.
    if (!r.present_set_layout &&
        !set_layout_create(r, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_SHADER_STAGE_FRAGMENT_BIT, r.present_set_layout))
        return false;
    if (!r.present_layout &&
        !pipeline_layout_create(r, r.present_set_layout, VK_SHADER_STAGE_FRAGMENT_BIT, 16, r.present_layout))
        return false;
    VkResult res;
    VkShaderModule fs = shader_module_create(r, Shader_Module::present_frag, res);
    if (!fs) {
        fail(r, "vkCreateShaderModule(fullscreen): {}", res);
        return false;
    }
    VkPipeline p = fullscreen_pipeline_module(r, fs, "main", r.present_layout, ts.format.format);
    r.vk.vkDestroyShaderModule(r.device, fs, nullptr);
    if (!p) return false;
    r.present_pipelines.push_back({ts.format.format, p});
    ts.present_pipeline = p;
    return true;
}

// Returns the first supported mode in the order of preference. A transparent window offered opaque
// and inherit gets inherit, as opaque comes last in its list. If none matches, opaque is returned
// regardless.
VkCompositeAlphaFlagBitsKHR pick_composite_alpha(VkCompositeAlphaFlagsKHR supported, bool transparent) {
    constexpr VkCompositeAlphaFlagBitsKHR see_through[] = {
        VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR, VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR,
        VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR, VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR};
    constexpr VkCompositeAlphaFlagBitsKHR solid[] = {
        VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR, VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR,
        VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR, VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR};
    for (auto a : transparent ? std::span(see_through) : std::span(solid))
        if (supported & a) return a;
    return VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
}

// Tells how the colours must be written for the chosen mode. Inherit falls under the default and
// is treated as premultiplied.
Present_Mode present_mode_of(VkCompositeAlphaFlagBitsKHR alpha) {
    switch (alpha) {
        case VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR:
            return Present_Mode::Straight;
        case VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR:
            return Present_Mode::Opaque;
        default:
            return Present_Mode::Premultiplied;
    }
}

// Used both for the first swapchain and for each rebuild, even at an unchanged size. It waits for
// the device if a swapchain exists. After any result but Made the target has no swapchain, except
// where the capabilities query itself failed, which leaves the old one in place.
Swapchain_Result swapchain_create(Renderer& r, Target_State& ts) {
    if (ts.offscreen) return offscreen_create(r, ts);
    ts.held = false;  // a frame held for an image of the old swapchain is drawn again
    VkSurfaceCapabilitiesKHR caps;
    VkResult res = r.vk.vkGetPhysicalDeviceSurfaceCapabilitiesKHR(r.phys, ts.surface, &caps);
    if (res == VK_ERROR_SURFACE_LOST_KHR) return Swapchain_Result::Surface_Lost;
    if (res != VK_SUCCESS) {
        fail(r, "vkGetPhysicalDeviceSurfaceCapabilitiesKHR: {}", res);
        return Swapchain_Result::Error;
    }
    VkExtent2D extent = caps.currentExtent;
    // This special width means that the surface takes its size from the swapchain, so the
    // requested size is used, clamped to the limits: 5000 against a maximum of 4096 becomes 4096.
    // Zero is tested first, because clamping would raise it to the minimum and hide that there is
    // nothing to draw.
    if (extent.width == 0xFFFFFFFFu) {
        if (ts.size_px[0] == 0 || ts.size_px[1] == 0)
            extent = {0, 0};
        else
            extent = {std::clamp(ts.size_px[0], caps.minImageExtent.width, caps.maxImageExtent.width),
                      std::clamp(ts.size_px[1], caps.minImageExtent.height, caps.maxImageExtent.height)};
    }
    if (extent.width == 0 || extent.height == 0) {
        swapchain_destroy(r, ts);
        return Swapchain_Result::Zero_Size;
    }
    VkCompositeAlphaFlagBitsKHR alpha = pick_composite_alpha(caps.supportedCompositeAlpha, ts.transparent);
    ts.present = present_mode_of(alpha);
    // Both uses are optional for a surface, so they are recorded here and requested below only if
    // supported. Without can_copy_in, scroll_keeps refuses to keep an image for scrolling.
    ts.can_blit = (caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_SRC_BIT) != 0;
    ts.can_copy_in = (caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_DST_BIT) != 0;
    std::uint32_t count = caps.minImageCount;
    if (caps.maxImageCount && count > caps.maxImageCount) count = caps.maxImageCount;
    if (ts.swapchain) {
        // Frames in flight may still use the views and semaphores freed next.
        r.vk.vkDeviceWaitIdle(r.device);
        swapchain_images_destroy(r, ts);
    }
    VkSwapchainCreateInfoKHR info{
        .sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR,
        .surface = ts.surface,
        .minImageCount = count,
        .imageFormat = ts.format.format,
        .imageColorSpace = ts.format.colorSpace,
        .imageExtent = extent,
        .imageArrayLayers = 1,
        .imageUsage = VkImageUsageFlags(VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT) |
                      (ts.can_blit ? VkImageUsageFlags(VK_IMAGE_USAGE_TRANSFER_SRC_BIT) : 0u) |
                      (ts.can_copy_in ? VkImageUsageFlags(VK_IMAGE_USAGE_TRANSFER_DST_BIT) : 0u),
        .imageSharingMode = VK_SHARING_MODE_EXCLUSIVE,
        .preTransform = caps.currentTransform,
        .compositeAlpha = alpha,
        .presentMode = VK_PRESENT_MODE_FIFO_KHR,
        .clipped = VK_TRUE,
        .oldSwapchain = ts.swapchain};
    // The old swapchain must still exist during the call below, as it is passed as oldSwapchain,
    // and is dealt with only afterwards. Vulkan retires it even when the creation fails, so it
    // cannot be used again either way.
    VkSwapchainKHR old = ts.swapchain;
    VkSwapchainKHR made = VK_NULL_HANDLE;
    res = r.vk.vkCreateSwapchainKHR(r.device, &info, nullptr, &made);
    if (old) {
        // An idle device does not mean that presentation has finished with the images, so a
        // swapchain that has presented is kept through two more replacements. If A, B and C have
        // each presented, replacing A stores it in retired[0], replacing B moves it to retired[1],
        // and replacing C destroys it. One that never presented goes at once.
        if (ts.presents > 0) {
            if (ts.retired[1]) r.vk.vkDestroySwapchainKHR(r.device, ts.retired[1], nullptr);
            ts.retired[1] = ts.retired[0];
            ts.retired[0] = old;
        } else {
            r.vk.vkDestroySwapchainKHR(r.device, old, nullptr);
        }
    }
    ts.presents = 0;
    if (res != VK_SUCCESS) {
        ts.swapchain = VK_NULL_HANDLE;
        if (res == VK_ERROR_SURFACE_LOST_KHR) return Swapchain_Result::Surface_Lost;
        fail(r, "vkCreateSwapchainKHR({}x{}): {}", extent.width, extent.height, res);
        return Swapchain_Result::Error;
    }
    ts.swapchain = made;
    ts.extent = extent;
    std::uint32_t n = 0;
    r.vk.vkGetSwapchainImagesKHR(r.device, made, &n, nullptr);
    // The lists are sized and filled with nulls before any view or semaphore is made, so that a
    // failure halfway lets swapchain_destroy free just those that exist.
    ts.images.assign(n, VK_NULL_HANDLE);
    r.vk.vkGetSwapchainImagesKHR(r.device, made, &n, ts.images.data());
    ts.images.resize(n);
    ts.views.assign(n, VK_NULL_HANDLE);
    // One semaphore for each image rather than for each frame, in contrast to image_available,
    // which belongs to the frame.
    ts.render_finished.assign(n, VK_NULL_HANDLE);
    ts.image_fence.assign(n, VK_NULL_HANDLE);
    ts.image_drawn.assign(n, 0);
    for (std::uint32_t i = 0; i < n; ++i) {
        VkImageViewCreateInfo vi{.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO,
                                 .image = ts.images[i],
                                 .viewType = VK_IMAGE_VIEW_TYPE_2D,
                                 .format = ts.format.format,
                                 .subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1}};
        if ((res = r.vk.vkCreateImageView(r.device, &vi, nullptr, &ts.views[i])) != VK_SUCCESS) {
            ts.views[i] = VK_NULL_HANDLE;
            fail(r, "vkCreateImageView: {}", res);
            swapchain_destroy(r, ts);
            return Swapchain_Result::Error;
        }
        VkSemaphoreCreateInfo si{.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
        if ((res = r.vk.vkCreateSemaphore(r.device, &si, nullptr, &ts.render_finished[i])) != VK_SUCCESS) {
            ts.render_finished[i] = VK_NULL_HANDLE;
            fail(r, "vkCreateSemaphore: {}", res);
            swapchain_destroy(r, ts);
            return Swapchain_Result::Error;
        }
    }
    return Swapchain_Result::Made;
}

// Frees what was made for each image but not the images, which go with their swapchain or with
// `own`. The device must be idle, as the function does not wait itself.
void swapchain_images_destroy(Renderer& r, Target_State& ts) {
    if (!ts.offscreen)
        for (VkImageView v : ts.views)
            if (v) r.vk.vkDestroyImageView(r.device, v, nullptr);
    for (VkSemaphore s : ts.render_finished)
        if (s) r.vk.vkDestroySemaphore(r.device, s, nullptr);
    ts.images = {};
    ts.views = {};
    ts.render_finished = {};
    ts.image_fence = {};
    ts.image_drawn = {};
}

// Frees all that depends on the target's size, including blur, scene and the image kept for
// scrolling, yet leaves the surface, format and pipelines, so swapchain_create can start again on
// the same target.
void swapchain_destroy(Renderer& r, Target_State& ts) {
    // With nothing to free, the costly wait for the device is skipped.
    if (!ts.swapchain && ts.images.empty() && !ts.retired[0] && !ts.retired[1] && !ts.own.image) return;
    r.vk.vkDeviceWaitIdle(r.device);
    ts.held = false;
    blur_destroy(r, ts.blur);
    scene_destroy(r, ts);
    sampled_image_destroy(r, ts.kept);
    // Zero marks the kept image as holding no frame, so scroll_copy_plan will not copy from it.
    ts.kept_drawn = 0;
    swapchain_images_destroy(r, ts);
    sampled_image_destroy(r, ts.own);
    // The swapchains go after the views of their images, and the retired ones go along here.
    for (VkSwapchainKHR s : {ts.swapchain, ts.retired[0], ts.retired[1]})
        if (s) r.vk.vkDestroySwapchainKHR(r.device, s, nullptr);
    ts.swapchain = VK_NULL_HANDLE;
    ts.extent = {};
    ts.retired = {};
    ts.presents = 0;
}

// The swapchain has to go before its surface, as Vulkan requires. Without a device only the
// surface can exist. The reset at the end frees the slot.
void target_state_destroy(Renderer& r, Target_State& ts) {
    if (r.device) {
        swapchain_destroy(r, ts);
        for (Frame& f : ts.frames) frame_objects_destroy(r, f);
    }
    if (r.inst && ts.surface) r.vk.vkDestroySurfaceKHR(r.inst, ts.surface, nullptr);
    ts = {};
}

// Copies one mip level into tightly packed rows and returns them. `size` must be the size of that
// level and `layout` the image's current one, which is restored afterwards. It blocks until the
// device is idle, so it does not suit a running frame loop.
std::expected<std::vector<std::uint8_t>, std::string> image_read(Renderer& r, VkImage image, VkImageLayout layout,
                                                                 VkExtent2D size, std::uint32_t level,
                                                                 std::uint32_t texel_bytes) {
    if (!r.device || !image) return std::unexpected(std::string("image_read: no image"));
    r.vk.vkDeviceWaitIdle(r.device);
    // Widened before multiplying, since 32768 x 32768 texels of 4 bytes come to 4294967296, one
    // more than 32 bits can hold.
    std::int64_t bytes = std::int64_t(size.width) * size.height * texel_bytes;
    Buffer b;
    if (!buffer_create(r, bytes, Buffer_Use::Read, b)) return std::unexpected(r.last_error);
    VkCommandBufferAllocateInfo ci{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO,
                                   .commandPool = r.cmd_pool,
                                   .level = VK_COMMAND_BUFFER_LEVEL_PRIMARY,
                                   .commandBufferCount = 1};
    VkCommandBuffer cmd;
    r.vk.vkAllocateCommandBuffers(r.device, &ci, &cmd);
    VkCommandBufferBeginInfo bi{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO,
                                .flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT};
    r.vk.vkBeginCommandBuffer(cmd, &bi);
    bool move = layout != VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    // The earlier use of the image is not known here, so the barrier waits for writes from all
    // stages.
    if (move)
        image_barrier(r, cmd, image, layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_MEMORY_WRITE_BIT,
                      VK_ACCESS_TRANSFER_READ_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                      level, 1);
    VkBufferImageCopy copy{.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, 0, 1},
                           .imageExtent = {size.width, size.height, 1}};
    r.vk.vkCmdCopyImageToBuffer(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, b.buf, 1, &copy);
    if (move)
        image_barrier(r, cmd, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, layout, VK_ACCESS_TRANSFER_READ_BIT,
                      VK_ACCESS_MEMORY_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                      level, 1);
    r.vk.vkEndCommandBuffer(cmd);
    VkSubmitInfo si{.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO, .commandBufferCount = 1, .pCommandBuffers = &cmd};
    VkResult res = r.vk.vkQueueSubmit(r.queue, 1, &si, VK_NULL_HANDLE);
    // Until the copy is done, neither may the command buffer be freed nor the mapped memory be
    // read.
    if (res == VK_SUCCESS) res = r.vk.vkQueueWaitIdle(r.queue);
    r.vk.vkFreeCommandBuffers(r.device, r.cmd_pool, 1, &cmd);
    if (res != VK_SUCCESS) {
        buffer_destroy(r, b);
        fail(r, "image_read: {}", res);
        return std::unexpected(r.last_error);
    }
    std::vector<std::uint8_t> out(static_cast<std::size_t>(bytes));
    std::memcpy(out.data(), b.ptr, out.size());
    buffer_destroy(r, b);
    return out;
}

std::expected<std::vector<std::uint8_t>, std::string> target_read(Renderer& r, Target t) {
    if (!target_valid(r, t) || !target_state(r, t).offscreen || !target_state(r, t).own.image)
        return std::unexpected(std::string("target_read: not an offscreen target with an image"));
    Target_State& ts = target_state(r, t);
    // An undefined layout means that no pixels exist yet. image_read also could not restore it, as
    // Vulkan forbids a transition into that layout.
    if (ts.own.layout == VK_IMAGE_LAYOUT_UNDEFINED)
        return std::unexpected(std::string("target_read: nothing drawn yet"));
    // Four bytes a texel fit the formats that choose_surface_format picks for offscreen targets.
    return image_read(r, ts.own.image, ts.own.layout, ts.own.size, 0, 4);
}

}  // namespace gpu
