// Canvas pages and the canvas queue: pages in five texel formats, the ops queued on them,
// and the flush that records the whole queue into one command buffer per loop turn.
#include <bit>
#include <cmath>
#include <cstring>
#include <map>

#include "gpu/internal.hpp"

namespace gpu {

// Bytes of one texel, by which upload and read buffers are sized. It has to agree with vk_format
// below: RGBA32F is four 32-bit floats, hence 16. The default of 4 serves the four-channel 8-bit
// format and also a value outside the enum.
std::uint32_t texel_bytes(Canvas_Format f) {
    switch (f) {
        case Canvas_Format::RGBA16:
            return 8;
        case Canvas_Format::RGBA32F:
            return 16;
        case Canvas_Format::R8:
            return 1;
        case Canvas_Format::R16:
            return 2;
        default:
            return 4;
    }
}

VkFormat vk_format(Canvas_Format f) {
    switch (f) {
        case Canvas_Format::RGBA16:
            return VK_FORMAT_R16G16B16A16_UNORM;
        case Canvas_Format::RGBA32F:
            return VK_FORMAT_R32G32B32A32_SFLOAT;
        case Canvas_Format::R8:
            return VK_FORMAT_R8_UNORM;
        case Canvas_Format::R16:
            return VK_FORMAT_R16_UNORM;
        default:
            return VK_FORMAT_R8G8B8A8_UNORM;
    }
}

namespace {

constexpr Canvas_Formats bit(Canvas_Format f) {
    return Canvas_Formats(1u << unsigned(f));
}
// Index into the per-format arrays. An out-of-range value falls back to slot 0 instead of indexing
// past the end.
std::size_t fi(Canvas_Format f) {
    return std::uint32_t(f) < canvas_format_count ? std::size_t(f) : 0;
}

// Gives the buffers back and frees the command buffer and fence, which must no longer be in use:
// the batch has run, was never submitted, or the device is idle. No check is made here.
void batch_release(Renderer& r, Canvas_Batch& b) {
    for (Buffer& s : b.staging) staging_give(r, s);
    for (Canvas_Pending_Read& pr : b.reads) staging_give(r, pr.buf);
    if (r.device) {
        if (b.cmd) r.vk.vkFreeCommandBuffers(r.device, r.cmd_pool, 1, &b.cmd);
        if (b.fence) r.vk.vkDestroyFence(r.device, b.fence, nullptr);
    }
    b = {};
}

// A batch that never ran: its reads are answered as failed.
void batch_drop(Renderer& r, Canvas_Batch& b) {
    for (const Canvas_Pending_Read& pr : b.reads) r.canvas_dropped.push_back(pr.id);
    batch_release(r, b);
}

bool owns_staging(const Canvas_Op& op) {
    // Several stroke ops can share one vertex buffer, and only the one marked `own` gives it back;
    // without that test it would be returned once per op.
    return op.kind == Canvas_Op_Kind::Write || op.kind == Canvas_Op_Kind::Dabs ||
           (op.kind == Canvas_Op_Kind::Strokes && op.own);
}

}  // namespace

// For an op that will not be recorded. A read still owes an answer, so its id goes to
// canvas_dropped. Clearing the buffer handle keeps it from being given back twice.
void canvas_op_release(Renderer& r, Canvas_Op& op) {
    if (owns_staging(op)) staging_give(r, op.staging);
    op.staging = {};
    if (op.kind == Canvas_Op_Kind::Read) r.canvas_dropped.push_back(op.id);
}

// Fills the format masks that canvas_make tests, so it must run before the first page is made.
// canvas_memory becomes the size of the largest device-local heap, not the sum of them.
void canvas_formats_probe(Renderer& r) {
    r.canvas_memory = 0;
    for (std::uint32_t i = 0; i < r.mem_props.memoryHeapCount; ++i)
        if (r.mem_props.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT)
            r.canvas_memory = std::max<std::uint64_t>(r.canvas_memory, r.mem_props.memoryHeaps[i].size);
    r.canvas_formats = r.canvas_filtered = r.canvas_storage = 0;
    constexpr VkFormatFeatureFlags needed = 0xcc81;  // sampled, attachment, blits, transfers
    for (std::uint32_t i = 0; i < canvas_format_count; ++i) {
        auto f = Canvas_Format(i);
        VkFormatProperties fp{};
        r.vk.vkGetPhysicalDeviceFormatProperties(r.phys, vk_format(f), &fp);
        VkFormatFeatureFlags have = fp.optimalTilingFeatures;
        // A format lacking even one needed feature is not offered at all; linear filtering and
        // storage are extras with masks of their own.
        if ((have & needed) != needed) continue;
        r.canvas_formats |= bit(f);
        if (have & VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT) r.canvas_filtered |= bit(f);
        if (have & VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT) r.canvas_storage |= bit(f);
    }
}

// Creates a canvas page and returns its handle, the slot number plus one, so that 0 can mean no
// page. A failure gives no_page and empties the slot again. The page starts with undefined layout
// and contents; the first batch that uses it moves it on, and `clear` only queues an op for that
// batch.
Page canvas_make(Renderer& r, std::array<std::uint32_t, 2> size, Canvas_Format format, Color_Space space, bool clear,
                 bool mips) {
    auto [w, h] = size;
    if (!r.device || std::uint32_t(format) >= canvas_format_count || !has(r.canvas_formats, format) || w == 0 ||
        h == 0 || w > r.max_image_dim || h > r.max_image_dim)
        return no_page;
    bool filtered = has(r.canvas_filtered, format);
    // A full chain down to 1×1: 300×200 gives bit_width(300) = 9 levels. A page that cannot be
    // filtered linearly gets one level, as does a 1×1 page.
    std::uint32_t levels = filtered && mips && std::max(w, h) >= 2 ? std::uint32_t(std::bit_width(std::max(w, h))) : 1;
    std::size_t idx = free_page_slot(r);
    Page_State& ps = r.pages[idx];
    ps = {};
    ps.used = true;
    // RGBA8 for each canvas page whatever its texels are; canvas_format holds the real format.
    ps.format = Page_Format::RGBA8;
    ps.size = size;
    ps.initialized = true;  // the frame's uploads leave canvas pages alone
    ps.levels = levels;
    ps.canvas = true;
    ps.canvas_format = format;
    ps.space = space;
    ps.storage = has(r.canvas_storage, format);
    VkImageCreateInfo ii{.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO,
                         .imageType = VK_IMAGE_TYPE_2D,
                         .format = vk_format(format),
                         .extent = {w, h, 1},
                         .mipLevels = levels,
                         .arrayLayers = 1,
                         .samples = VK_SAMPLE_COUNT_1_BIT,
                         .tiling = VK_IMAGE_TILING_OPTIMAL,
                         .usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                  VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT |
                                  (ps.storage ? VkImageUsageFlags(VK_IMAGE_USAGE_STORAGE_BIT) : 0u),
                         .sharingMode = VK_SHARING_MODE_EXCLUSIVE,
                         .initialLayout = VK_IMAGE_LAYOUT_UNDEFINED};
    VkResult res = r.vk.vkCreateImage(r.device, &ii, nullptr, &ps.image);
    if (res != VK_SUCCESS) {
        // No handle exists yet, so a plain reset is enough; later failures must go through `undo`.
        ps = {};
        fail(r, "canvas_create: vkCreateImage({}x{} {}): {}", w, h, ii.format, res);
        return no_page;
    }
    auto undo = [&] {
        page_state_destroy(r, r.pages[idx]);
        return no_page;
    };
    if (!image_memory(r, ps.image, ps.memory, Image_Memory_For::Page)) {
        fail(r, "canvas_create: no memory for {}x{} {}", w, h, ii.format);
        return undo();
    }
    VkImageViewCreateInfo vi{.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO,
                             .image = ps.image,
                             .viewType = VK_IMAGE_VIEW_TYPE_2D,
                             .format = ii.format,
                             .subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, levels, 0, 1}};
    if (r.vk.vkCreateImageView(r.device, &vi, nullptr, &ps.view) != VK_SUCCESS) {
        ps.view = VK_NULL_HANDLE;
        fail(r, "canvas_create: vkCreateImageView");
        return undo();
    }
    // A colour attachment view may have only one mip level, so drawing gets a view of level 0
    // beside the full one used for sampling.
    vi.subresourceRange.levelCount = 1;
    if (r.vk.vkCreateImageView(r.device, &vi, nullptr, &ps.target_view) != VK_SUCCESS) {
        ps.target_view = VK_NULL_HANDLE;
        fail(r, "canvas_create: vkCreateImageView");
        return undo();
    }
    auto set = desc_set_alloc(r);
    if (!set) return undo();
    Page_State& p = r.pages[idx];
    p.set = set->set;
    p.pool = set->pool;
    VkSampler sampler = !filtered ? r.nearest_sampler : levels > 1 ? r.mip_sampler : r.sampler;
    desc_set_write(r, p.set, p.view, sampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    p.layout = VK_IMAGE_LAYOUT_UNDEFINED;
    Page out{std::uint32_t(idx + 1)};
    if (clear) r.canvas_ops.push_back({.kind = Canvas_Op_Kind::Clear, .page = out, .w = w, .h = h});
    return out;
}

// Turns a handle into its page, or null for 0, a number past the table, a free slot, a page that
// is not a canvas, or an imported one. The pointer goes into r.pages and does not survive that
// table being reallocated.
Page_State* canvas_page(Renderer& r, Page page) {
    auto i = std::uint32_t(page);
    if (i == 0 || i > r.pages.size()) return nullptr;
    Page_State& ps = r.pages[i - 1];
    return ps.used && ps.canvas && !ps.imported ? &ps : nullptr;
}

// Hands out a working page of at least `size`, one per format in each of two slots; the slots let
// a filter hold two pages of the same format at once. A page too small is replaced by one that
// covers both needs: 256×64 asked for 100×200 becomes 256×200. Contents are not cleared. Replacing
// changes r.pages, so scratch_size does it ahead of recording.
Page_State* canvas_scratch(Renderer& r, Canvas_Format format, std::array<std::uint32_t, 2> size, std::uint32_t slot) {
    Page& have = r.canvas_scratch[slot & 1][fi(format)];
    if (Page_State* p = canvas_page(r, have)) {
        if (p->size[0] >= size[0] && p->size[1] >= size[1]) return p;
        size = {std::max(p->size[0], size[0]), std::max(p->size[1], size[1])};
        atlas_destroy(r, have);
    }
    have = canvas_make(r, size, format, Color_Space::Linear, false, true);
    return canvas_page(r, have);
}

namespace {

// The page, if the rectangle is non-empty and lies fully inside it. The sums are 64-bit, so an x
// near the 32-bit limit cannot wrap round and pass.
Page_State* holding(Renderer& r, Page page, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
    Page_State* ps = canvas_page(r, page);
    if (!ps || w == 0 || h == 0 || std::uint64_t(x) + w > ps->size[0] || std::uint64_t(y) + h > ps->size[1])
        return nullptr;
    return ps;
}

}  // namespace

// Queues an upload of tightly packed rows. The bytes are copied at once, so the caller's memory is
// free on return, but nothing reaches the page until canvas_flush. Too few bytes are refused
// before a buffer is taken, and bytes beyond w × h texels are ignored.
bool canvas_queue_write(Renderer& r, Page page, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h,
                        std::span<const std::uint8_t> bytes) {
    Page_State* ps = holding(r, page, x, y, w, h);
    if (!ps) return false;
    std::uint64_t n = std::uint64_t(w) * h * texel_bytes(ps->canvas_format);
    if (bytes.size() < n) return false;
    auto buf = staging_take(r, std::int64_t(n), Buffer_Use::Upload);
    if (!buf) return false;
    std::memcpy(buf->ptr, bytes.data(), n);
    r.canvas_ops.push_back(
        {.kind = Canvas_Op_Kind::Write, .page = page, .x = x, .y = y, .w = w, .h = h, .staging = *buf});
    return true;
}

// Like canvas_queue_write, but hands out the staging memory itself, for a rectangle at the page's
// origin. The op is queued right away, so its place in the order is fixed now and the bytes must
// be in before the next flush. While `writing` is set a second call is refused; an empty span
// means refusal.
std::span<std::uint8_t> canvas_queue_write_open(Renderer& r, Page page, std::uint32_t w, std::uint32_t h) {
    Page_State* ps = holding(r, page, 0, 0, w, h);
    if (!ps || r.writing) return {};
    std::uint64_t n = std::uint64_t(w) * h * texel_bytes(ps->canvas_format);
    auto buf = staging_take(r, std::int64_t(n), Buffer_Use::Upload);
    if (!buf) return {};
    r.canvas_ops.push_back({.kind = Canvas_Op_Kind::Write, .page = page, .w = w, .h = h, .staging = *buf});
    r.writing = true;
    return {static_cast<std::uint8_t*>(buf->ptr), std::size_t(n)};
}

namespace {

// Six vertices of 32 bytes over a box, each carrying the item's data.
void quad_write(float* v, float x0, float y0, float x1, float y1, const std::array<float, 6>& data) {
    // Two triangles sharing the diagonal from (x0, y0) to (x1, y1). A vertex is 8 floats, the
    // position in the first two and the 24 bytes of `data` after it, so a box fills 48 floats or
    // 192 bytes, the figure the callers allocate by.
    const float corners[6][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y0}, {x1, y1}, {x0, y1}};
    for (const auto& c : corners) {
        v[0] = c[0];
        v[1] = c[1];
        std::memcpy(v + 2, data.data(), sizeof data);
        v += 8;
    }
}

}  // namespace

// Builds one box per dab and queues a single op covering them all. Nothing is queued for a missing
// page, an empty list, a lack of staging memory or dabs wholly off the page.
void canvas_dabs(Renderer& r, Page page, std::span<const Dab> dabs, Page tip) {
    Page_State* ps = canvas_page(r, page);
    if (!ps || dabs.empty()) return;
    auto buf = staging_take(r, std::int64_t(dabs.size()) * 192, Buffer_Use::Vertex);
    if (!buf) return;
    auto* v = static_cast<float*>(buf->ptr);
    float lo_x = INFINITY, lo_y = INFINITY, hi_x = -INFINITY, hi_y = -INFINITY;
    for (const Dab& d : dabs) {
        float e = d.radius + 1;
        float x0 = d.centre[0] - e, y0 = d.centre[1] - e, x1 = d.centre[0] + e, y1 = d.centre[1] + e;
        quad_write(v, x0, y0, x1, y1, {d.centre[0], d.centre[1], d.radius, d.hardness, d.strength, d.angle});
        v += 48;
        lo_x = std::min(lo_x, x0), lo_y = std::min(lo_y, y0), hi_x = std::max(hi_x, x1), hi_y = std::max(hi_y, y1);
    }
    // The union of the boxes is widened to whole pixels and clipped to the page. A lone dab of
    // radius 6 at (10.5, 4) spans x 3.5 to 17.5 and y −3 to 11, which becomes 3 to 18 and 0 to 11.
    float fx0 = std::max(std::floor(lo_x), 0.0f), fy0 = std::max(std::floor(lo_y), 0.0f);
    float fx1 = std::min(std::ceil(hi_x), float(ps->size[0])), fy1 = std::min(std::ceil(hi_y), float(ps->size[1]));
    // Checked before the casts below: with all dabs left of the page fx1 may be negative, and a
    // negative float has no defined unsigned value.
    if (!(fx0 < fx1) || !(fy0 < fy1)) {
        staging_give(r, *buf);
        return;
    }
    auto x0 = std::uint32_t(fx0), y0 = std::uint32_t(fy0);
    r.canvas_ops.push_back({.kind = Canvas_Op_Kind::Dabs,
                            .page = page,
                            .x = x0,
                            .y = y0,
                            .w = std::uint32_t(fx1) - x0,
                            .h = std::uint32_t(fy1) - y0,
                            .staging = *buf,
                            .count = std::int64_t(dabs.size()),
                            .tip = tip});
}

// One vertex buffer holds all the segments and is shared by an op for each valid run, which draws
// its slice of the buffer into its own rectangle. A run with a bad range or a rectangle off the
// page is skipped alone.
void canvas_strokes(Renderer& r, Page page, std::span<const Stroke_Segment> segments,
                    std::span<const Stroke_Run> runs) {
    if (segments.empty()) return;
    auto buf = staging_take(r, std::int64_t(segments.size()) * 192, Buffer_Use::Vertex);
    if (!buf) return;
    auto* v = static_cast<float*>(buf->ptr);
    for (const Stroke_Segment& s : segments) {
        float p = std::max(s.radius_a, s.radius_b) + 1;
        quad_write(v, std::min(s.a[0], s.b[0]) - p, std::min(s.a[1], s.b[1]) - p, std::max(s.a[0], s.b[0]) + p,
                   std::max(s.a[1], s.b[1]) + p, {s.a[0], s.a[1], s.b[0], s.b[1], s.radius_a, s.radius_b});
        v += 48;
    }
    Page_State* ps = canvas_page(r, page);
    std::size_t last = r.canvas_ops.size();
    bool any = false;
    for (const Stroke_Run& run : runs) {
        bool valid = ps && run.count >= 1 && run.first >= 0 && run.first + run.count <= std::int64_t(segments.size()) &&
                     run.w > 0 && run.h > 0 && std::uint64_t(run.x) + run.w <= ps->size[0] &&
                     std::uint64_t(run.y) + run.h <= ps->size[1];
        if (!valid) continue;
        last = r.canvas_ops.size();
        any = true;
        r.canvas_ops.push_back({.kind = Canvas_Op_Kind::Strokes,
                                .page = page,
                                .x = run.x,
                                .y = run.y,
                                .w = run.w,
                                .h = run.h,
                                .staging = *buf,
                                .first = run.first,
                                .count = run.count});
    }
    // With no run accepted, which is also how a missing page ends, no op would be there to give
    // the buffer back.
    if (!any) {
        staging_give(r, *buf);
        return;
    }
    // Ops are recorded in queue order, so the last one takes charge of the buffer: when it passes
    // to the batch, the earlier runs have already been recorded.
    r.canvas_ops[last].own = true;
}

namespace {

// The order is relied on: family_name and family_layout index their tables by it.
enum class Family : std::uint8_t { Blend, Transform, Filter, Dab, Stroke };

Canvas_Pipelines& pipes_of(Renderer& r, Family f) {
    switch (f) {
        case Family::Blend:
            return r.blend_pipes;
        case Family::Transform:
            return r.transform_pipes;
        case Family::Filter:
            return r.filter_pipes;
        case Family::Dab:
            return r.dab_pipes;
        default:
            return r.stroke_pipes;
    }
}

const char* family_name(Family f) {
    constexpr const char* names[] = {"canvas blend", "canvas transform", "canvas filter", "canvas dabs",
                                     "canvas strokes"};
    return names[std::size_t(f)];
}

// Made on first use and kept; a failed one stays null and is tried again. `shapes` has a row per
// Family in enum order: descriptor sets, push-constant bytes, and the stages that see them. The
// byte counts must match what record() and Recorder::pass push: 64, 96, 128, 16 and 8.
VkPipelineLayout family_layout(Renderer& r, Family f) {
    Canvas_Pipelines& p = pipes_of(r, f);
    if (p.layout) return p.layout;
    struct Shape {
        std::uint32_t sets, push;
        VkShaderStageFlags stages;
    };
    constexpr VkShaderStageFlags vf = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
    constexpr Shape shapes[] = {{3, 64, VK_SHADER_STAGE_FRAGMENT_BIT},
                                {3, 96, VK_SHADER_STAGE_FRAGMENT_BIT},
                                {2, 128, VK_SHADER_STAGE_FRAGMENT_BIT},
                                {1, 16, vf},
                                {0, 8, vf}};
    Shape s = shapes[std::size_t(f)];
    VkDescriptorSetLayout sets[3] = {r.desc_layout, r.desc_layout, r.desc_layout};
    VkPushConstantRange range{.stageFlags = s.stages, .offset = 0, .size = s.push};
    VkPipelineLayoutCreateInfo pl{.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO,
                                  .setLayoutCount = s.sets,
                                  .pSetLayouts = sets,
                                  .pushConstantRangeCount = 1,
                                  .pPushConstantRanges = &range};
    VkResult res = r.vk.vkCreatePipelineLayout(r.device, &pl, nullptr, &p.layout);
    if (res != VK_SUCCESS) {
        p.layout = VK_NULL_HANDLE;
        fail(r, "{}: vkCreatePipelineLayout: {}", family_name(f), res);
    }
    return p.layout;
}

// Dab and stroke pipelines: one vertex buffer of 32-byte vertices.
VkPipeline geometry_pipeline(Renderer& r, Family f, Canvas_Format format, VkPipelineLayout layout) {
    bool dab = f == Family::Dab;
    VkResult res;
    VkShaderModule vs = shader_module_create(r, dab ? Shader_Module::dab_vert : Shader_Module::stroke_vert, res);
    VkShaderModule fs = shader_module_create(r, dab ? Shader_Module::dab_frag : Shader_Module::stroke_frag, res);
    VkPipeline out = VK_NULL_HANDLE;
    if (vs && fs) {
        // Matches quad_write's 32 bytes. A dab vertex is position, centre, then radius, hardness,
        // strength and angle; a stroke vertex is position, both end points, then the two radii at
        // byte 24.
        VkVertexInputBindingDescription binding{0, 32, VK_VERTEX_INPUT_RATE_VERTEX};
        VkVertexInputAttributeDescription dab_attrs[3] = {{0, 0, VK_FORMAT_R32G32_SFLOAT, 0},
                                                          {1, 0, VK_FORMAT_R32G32_SFLOAT, 8},
                                                          {2, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 16}};
        VkVertexInputAttributeDescription stroke_attrs[3] = {{0, 0, VK_FORMAT_R32G32_SFLOAT, 0},
                                                             {1, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 8},
                                                             {2, 0, VK_FORMAT_R32G32_SFLOAT, 24}};
        VkPipelineVertexInputStateCreateInfo vi{.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO,
                                                .vertexBindingDescriptionCount = 1,
                                                .pVertexBindingDescriptions = &binding,
                                                .vertexAttributeDescriptionCount = 3,
                                                .pVertexAttributeDescriptions = dab ? dab_attrs : stroke_attrs};
        // Dabs build up: alpha 0.5 over 0.5 gives 0.5 + 0.5 × (1 − 0.5) = 0.75. Strokes keep the
        // larger value, 0.5 in that case, so segments of a run do not add up where they overlap;
        // the blend factors have no effect with MAX.
        VkBlendFactor dst = dab ? VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA : VK_BLEND_FACTOR_ONE;
        VkBlendOp op = dab ? VK_BLEND_OP_ADD : VK_BLEND_OP_MAX;
        VkPipelineColorBlendAttachmentState att{.blendEnable = VK_TRUE,
                                                .srcColorBlendFactor = VK_BLEND_FACTOR_ONE,
                                                .dstColorBlendFactor = dst,
                                                .colorBlendOp = op,
                                                .srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE,
                                                .dstAlphaBlendFactor = dst,
                                                .alphaBlendOp = op,
                                                .colorWriteMask = 0xf};
        res = graphics_pipeline(r, vs, fs, "main", vi, true, vk_format(format), layout, out, &att);
        if (res != VK_SUCCESS) {
            out = VK_NULL_HANDLE;
            fail(r, "{}: vkCreateGraphicsPipelines({}): {}", family_name(f), vk_format(format), res);
        }
    }
    if (vs) r.vk.vkDestroyShaderModule(r.device, vs, nullptr);
    if (fs) r.vk.vkDestroyShaderModule(r.device, fs, nullptr);
    return out;
}

// The pipeline of a family for a destination format, made on first use.
VkPipeline family_pipeline(Renderer& r, Family f, Canvas_Format format) {
    Canvas_Pipelines& p = pipes_of(r, f);
    // A reference into the cache, so assigning to `slot` also stores the pipeline. On failure it
    // stays null and the next op tries again.
    VkPipeline& slot = p.pipelines[fi(format)];
    if (slot) return slot;
    VkPipelineLayout layout = family_layout(r, f);
    if (!layout) return VK_NULL_HANDLE;
    if (f == Family::Dab || f == Family::Stroke) return slot = geometry_pipeline(r, f, format, layout);
    Shader_Module m = f == Family::Blend       ? Shader_Module::blend_frag
                      : f == Family::Transform ? Shader_Module::transform_frag
                                               : Shader_Module::filter_frag;
    VkResult res;
    VkShaderModule fs = shader_module_create(r, m, res);
    if (!fs) {
        fail(r, "vkCreateShaderModule(fullscreen): {}", res);
        return VK_NULL_HANDLE;
    }
    slot = fullscreen_pipeline_module(r, fs, "main", layout, vk_format(format));
    r.vk.vkDestroyShaderModule(r.device, fs, nullptr);
    return slot;
}

// Half-open: x1 and y1 lie one past the last pixel.
struct Box {
    std::int32_t x0, y0, x1, y1;
};

// A two-bit code for the colour space, moved to its place in the flags word; Linear at shift 4
// gives 32. Spaces other than the two tested give 0.
std::uint32_t space_bits(Color_Space s, unsigned shift) {
    return (s == Color_Space::Adobe_RGB ? 1u : s == Color_Space::Linear ? 2u : 0u) << shift;
}

// One flush's recording state. Page layouts change here and reach the page table only
// once the batch is submitted.
struct Recorder {
    Renderer& r;
    VkCommandBuffer cmd;
    // Indexed like r.pages, as is `used`. Both are sized when recording starts, so no page may be
    // added to the table while a Recorder is alive.
    std::vector<VkImageLayout> layouts;
    // By page index, the one box enclosing what this batch wrote; canvas_flush rebuilds mips from
    // it.
    std::map<std::uint32_t, Box> dirty;
    std::vector<std::uint8_t> used;

    Page_State& ps(Page p) { return r.pages[std::uint32_t(p) - 1]; }
    std::uint32_t index(const Page_State& p) const { return std::uint32_t(&p - r.pages.data()); }

    // Stage and access for one side of a barrier. The colour attachment and GENERAL layouts take
    // the default, which covers all commands and so needs no knowledge of the exact use. `as_old`
    // matters only there, since the side before a barrier needs just its writes made available.
    static void masks(VkImageLayout l, bool as_old, VkPipelineStageFlags& stage, VkAccessFlags& access) {
        constexpr VkPipelineStageFlags shaders =
            VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
        switch (l) {
            case VK_IMAGE_LAYOUT_UNDEFINED:
                stage = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
                access = 0;
                break;
            case VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL:
                stage = shaders;
                access = VK_ACCESS_SHADER_READ_BIT;
                break;
            case VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL:
                stage = VK_PIPELINE_STAGE_TRANSFER_BIT;
                access = VK_ACCESS_TRANSFER_READ_BIT;
                break;
            case VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL:
                stage = VK_PIPELINE_STAGE_TRANSFER_BIT;
                access = VK_ACCESS_TRANSFER_WRITE_BIT;
                break;
            default:
                stage = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
                access = as_old ? VK_ACCESS_MEMORY_WRITE_BIT : VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
        }
    }

    // Moves all mip levels together, and marks the page used even if no barrier is needed, because
    // canvas_flush returns used pages to the readable layout. Only the recorder's copy of the
    // layout changes, so the page table stays correct if the submit fails.
    void to(Page_State& p, VkImageLayout want) {
        std::uint32_t i = index(p);
        used[i] = 1;
        VkImageLayout& have = layouts[i];
        if (have == want) return;
        VkPipelineStageFlags ss, ds;
        VkAccessFlags sa, da;
        masks(have, true, ss, sa);
        masks(want, false, ds, da);
        image_barrier(r, cmd, p.image, have, want, sa, da, ss, ds, 0, p.levels);
        have = want;
    }
    VkImageLayout layout(const Page_State& p) const { return layouts[index(p)]; }

    // Grows the page's box to enclose the new rectangle: 10×10 at (0, 0) and 5×5 at (50, 20) give
    // (0, 0) to (55, 25).
    void touch(const Page_State& p, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
        Box b{std::int32_t(x), std::int32_t(y), std::int32_t(x + w), std::int32_t(y + h)};
        auto [it, fresh] = dirty.try_emplace(index(p), b);
        if (!fresh) {
            Box& o = it->second;
            o = {std::min(o.x0, b.x0), std::min(o.y0, b.y0), std::max(o.x1, b.x1), std::max(o.y1, b.y1)};
        }
    }

    // The target must already be in the colour attachment layout, and the caller ends the
    // rendering. The viewport spans the whole page, so fragment positions are page coordinates,
    // while render area and scissor confine clears and draws to the rectangle.
    void begin(const Page_State& target, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, bool clear,
               VkClearColorValue value = {}) {
        VkRenderingAttachmentInfo att{.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO,
                                      .imageView = target.target_view,
                                      .imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                                      .loadOp = clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD,
                                      .storeOp = VK_ATTACHMENT_STORE_OP_STORE};
        att.clearValue.color = value;
        VkRect2D area{{std::int32_t(x), std::int32_t(y)}, {w, h}};
        VkRenderingInfo info{.sType = VK_STRUCTURE_TYPE_RENDERING_INFO,
                             .renderArea = area,
                             .layerCount = 1,
                             .colorAttachmentCount = 1,
                             .pColorAttachments = &att};
        r.vk.vkCmdBeginRendering(cmd, &info);
        VkViewport vp{0, 0, float(target.size[0]), float(target.size[1]), 0, 1};
        r.vk.vkCmdSetViewport(cmd, 0, 1, &vp);
        r.vk.vkCmdSetScissor(cmd, 0, 1, &area);
    }

    // Copies a rectangle of level 0 of `from` into the scratch page at (0, 0).
    void copy_to_scratch(Page_State& from, Page_State& scratch, std::uint32_t x, std::uint32_t y, std::uint32_t w,
                         std::uint32_t h) {
        // An image may not be sampled in this way while it is drawn into, so ops read this copy
        // instead. vkCmdCopyImage converts nothing, hence a scratch page of the same format.
        // `from` is left in the transfer layout and must be moved before its next use.
        to(from, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        to(scratch, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        VkImageCopy c{.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                      .srcOffset = {std::int32_t(x), std::int32_t(y), 0},
                      .dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                      .dstOffset = {0, 0, 0},
                      .extent = {w, h, 1}};
        r.vk.vkCmdCopyImage(cmd, from.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, scratch.image,
                            VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &c);
        to(scratch, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    }

    void draw_fullscreen(VkPipeline pipe, VkPipelineLayout layout, std::span<const VkDescriptorSet> sets,
                         const void* push, std::uint32_t push_size) {
        r.vk.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipe);
        r.vk.vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, std::uint32_t(sets.size()),
                                     sets.data(), 0, nullptr);
        r.vk.vkCmdPushConstants(cmd, layout, VK_SHADER_STAGE_FRAGMENT_BIT, 0, push_size, push);
        r.vk.vkCmdDraw(cmd, 3, 1, 0, 0);
    }

    // One full-screen filter pass into `target` over a rectangle.
    void pass(Page_State& target, VkPipeline pipe, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h,
              VkDescriptorSet set0, VkDescriptorSet set1, const std::array<std::uint8_t, 128>& block) {
        // Uses r.filter_pipes.layout, which exists by now because family_pipeline made it along
        // with `pipe`.
        begin(target, x, y, w, h, false);
        VkDescriptorSet sets[2] = {set0, set1};
        draw_fullscreen(pipe, r.filter_pipes.layout, sets, block.data(), 128);
        r.vk.vkCmdEndRendering(cmd);
    }
};

// Writes the bytes of `v` at a fixed offset of a push block. The type passed in decides both size
// and bits: an int where the shader expects a float would be sent as integer bits. The offset is
// the caller's to keep within the block.
template <class T>
void put(std::span<std::uint8_t> block, std::size_t at, T v) {
    std::memcpy(block.data() + at, &v, sizeof v);
}

// Slot 0 holds the white page, which stands wherever an op has no source, mask, tip or table to
// bind.
VkDescriptorSet white_set(Renderer& r) {
    return r.pages[0].set;
}

// Which scratch pages the queue needs, before anything refers to them.
void scratch_size(Renderer& r, bool second) {
    // record() holds references into r.pages while it works, and making a scratch page then could
    // move the table or destroy an image already named in the command buffer. So the largest size
    // per slot and format is worked out here and made first. Blends count in both runs, filters in
    // the first, transforms in the second.
    std::array<std::array<std::array<std::uint32_t, 2>, canvas_format_count>, 2> want{};
    auto ask = [&](std::uint32_t slot, Canvas_Format f, std::uint32_t w, std::uint32_t h) {
        auto& s = want[slot][fi(f)];
        s = {std::max(s[0], w), std::max(s[1], h)};
    };
    for (const Canvas_Op& op : r.canvas_ops) {
        Page_State* dst = canvas_page(r, op.page);
        if (!dst) continue;
        if (op.kind == Canvas_Op_Kind::Blend || (second && op.kind == Canvas_Op_Kind::Transform)) {
            ask(0, dst->canvas_format, op.w, op.h);
        } else if (op.kind == Canvas_Op_Kind::Filter && !second) {
            Page_State* src = canvas_page(r, op.src);
            if (!src) continue;
            bool blur = op.filter.kind == Filter_Kind::Blur || op.filter.kind == Filter_Kind::Sharpen;
            // A blur reads ceil(3 × sigma) pixels around the rectangle: sigma 2 gives 6, while
            // sigma 0 is taken as 0.01 and gives 1. The sums must stay equal to those in
            // filter_region, or record() would ask for a larger page than was made.
            auto m = blur ? std::uint32_t(std::ceil(3 * std::max(op.filter.sigma, 0.01f))) : 0u;
            std::uint32_t ox = op.sx >= m ? op.sx - m : 0, oy = op.sy >= m ? op.sy - m : 0;
            std::uint32_t ex =
                std::uint32_t(std::min<std::uint64_t>(std::uint64_t(op.sx) + op.w + m, src->size[0])) - ox;
            std::uint32_t ey =
                std::uint32_t(std::min<std::uint64_t>(std::uint64_t(op.sy) + op.h + m, src->size[1])) - oy;
            ask(0, src->canvas_format, ex, ey);
            if (blur) ask(1, Canvas_Format::RGBA32F, op.w, ey);
        }
    }
    // Failures are passed over here; record() asks again and skips the op if there is still no
    // page.
    for (std::uint32_t slot = 0; slot < 2; ++slot)
        for (std::uint32_t f = 0; f < canvas_format_count; ++f)
            if (want[slot][f][0] != 0) (void)canvas_scratch(r, Canvas_Format(f), want[slot][f], slot);
}

struct Region {
    std::uint32_t ox, oy, ex, ey;
};
// Grows the source rectangle by the blur margin and clips it to the page. With sx 100, width 50
// and margin 6 on a wide enough page, the region runs from 94 to 156, so ox is 94 and ex 62; with
// sx 4 it starts at 0.
Region filter_region(const Canvas_Op& op, const Page_State& src) {
    bool blur = op.filter.kind == Filter_Kind::Blur || op.filter.kind == Filter_Kind::Sharpen;
    auto m = blur ? std::uint32_t(std::ceil(3 * std::max(op.filter.sigma, 0.01f))) : 0u;
    Region g;
    g.ox = op.sx >= m ? op.sx - m : 0;
    g.oy = op.sy >= m ? op.sy - m : 0;
    g.ex = std::uint32_t(std::min<std::uint64_t>(std::uint64_t(op.sx) + op.w + m, src.size[0])) - g.ox;
    g.ey = std::uint32_t(std::min<std::uint64_t>(std::uint64_t(op.sy) + op.h + m, src.size[1])) - g.oy;
    return g;
}

// Records one op whose target canvas_flush has already checked. An op that lacks a source, scratch
// page or pipeline it needs is left out and returns without touch(), so no mips are rebuilt on its
// account. The drawing cases move the target to the attachment layout last, after the copies and
// source transitions.
void record(Recorder& rec, Canvas_Batch& b, Canvas_Op& op) {
    Renderer& r = rec.r;
    VkCommandBuffer cmd = rec.cmd;
    Page_State& dst = rec.ps(op.page);
    rec.used[rec.index(dst)] = 1;
    auto done = [&] { rec.touch(dst, op.x, op.y, op.w, op.h); };
    switch (op.kind) {
        case Canvas_Op_Kind::Clear: {
            rec.to(dst, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
            VkClearColorValue zero{};
            VkImageSubresourceRange all{VK_IMAGE_ASPECT_COLOR_BIT, 0, dst.levels, 0, 1};
            r.vk.vkCmdClearColorImage(cmd, dst.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &all);
            rec.touch(dst, 0, 0, dst.size[0], dst.size[1]);
            return;
        }
        case Canvas_Op_Kind::Write: {
            rec.to(dst, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
            VkBufferImageCopy c{.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                                .imageOffset = {std::int32_t(op.x), std::int32_t(op.y), 0},
                                .imageExtent = {op.w, op.h, 1}};
            r.vk.vkCmdCopyBufferToImage(cmd, op.staging.buf, dst.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &c);
            // The GPU reads the buffer long after this function returns, so the batch holds it
            // until it is released; clearing op.staging leaves a single owner.
            b.staging.push_back(op.staging);
            op.staging = {};
            return done();
        }
        case Canvas_Op_Kind::Fill: {
            rec.to(dst, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
            VkClearColorValue v;
            std::memcpy(v.float32, op.value.data(), 16);
            // No draw is needed: a clear load op confined to the render area fills just the
            // rectangle.
            rec.begin(dst, op.x, op.y, op.w, op.h, true, v);
            r.vk.vkCmdEndRendering(cmd);
            return done();
        }
        case Canvas_Op_Kind::Copy: {
            Page_State* src = canvas_page(r, op.src);
            if (!src) return;
            VkImageLayout sl = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, dl = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
            // Within one page the image is source and target at once, and GENERAL is the layout
            // that allows both.
            if (src == &dst) {
                sl = dl = VK_IMAGE_LAYOUT_GENERAL;
                rec.to(dst, sl);
            } else {
                rec.to(*src, sl);
                rec.to(dst, dl);
            }
            // Equal formats are copied bit for bit; otherwise a blit converts the texel format.
            // Both rectangles have the same size, so nearest filtering maps texel to texel. The
            // pages' colour spaces play no part.
            if (src->canvas_format == dst.canvas_format) {
                VkImageCopy c{.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                              .srcOffset = {std::int32_t(op.sx), std::int32_t(op.sy), 0},
                              .dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                              .dstOffset = {std::int32_t(op.x), std::int32_t(op.y), 0},
                              .extent = {op.w, op.h, 1}};
                r.vk.vkCmdCopyImage(cmd, src->image, sl, dst.image, dl, 1, &c);
            } else {
                VkImageBlit bl{.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                               .srcOffsets = {{std::int32_t(op.sx), std::int32_t(op.sy), 0},
                                              {std::int32_t(op.sx + op.w), std::int32_t(op.sy + op.h), 1}},
                               .dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                               .dstOffsets = {{std::int32_t(op.x), std::int32_t(op.y), 0},
                                              {std::int32_t(op.x + op.w), std::int32_t(op.y + op.h), 1}}};
                r.vk.vkCmdBlitImage(cmd, src->image, sl, dst.image, dl, 1, &bl, VK_FILTER_NEAREST);
            }
            return done();
        }
        case Canvas_Op_Kind::Read: {
            std::int64_t bytes = std::int64_t(texel_bytes(dst.canvas_format)) * op.w * op.h;
            auto buf = staging_take(r, bytes, Buffer_Use::Read);
            // With no buffer the read is still listed, with 0 bytes, so its id is not lost.
            if (!buf) {
                b.reads.push_back({op.id, {}, 0});
                return;
            }
            // Copying out works from GENERAL too, so a page left there by a copy within itself is
            // not moved.
            VkImageLayout l = rec.layout(dst);
            if (l != VK_IMAGE_LAYOUT_GENERAL && l != VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL)
                rec.to(dst, l = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
            VkBufferImageCopy c{.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                                .imageOffset = {std::int32_t(op.x), std::int32_t(op.y), 0},
                                .imageExtent = {op.w, op.h, 1}};
            r.vk.vkCmdCopyImageToBuffer(cmd, dst.image, l, buf->buf, 1, &c);
            b.reads.push_back({op.id, *buf, bytes});
            return;
        }
        case Canvas_Op_Kind::Blend:
        case Canvas_Op_Kind::Transform: {
            bool blend = op.kind == Canvas_Op_Kind::Blend;
            Page_State* src = canvas_page(r, op.src);
            if (!src && !(blend && op.solid)) return;
            Page_State* mask = canvas_page(r, op.mask);
            Page_State* scratch = canvas_scratch(r, dst.canvas_format, {op.w, op.h}, 0);
            VkPipeline pipe = family_pipeline(r, blend ? Family::Blend : Family::Transform, dst.canvas_format);
            if (!scratch || !pipe) return;
            // Blend and transform both take the target's present pixels as an input, so its
            // rectangle goes to the scratch page's origin first.
            rec.copy_to_scratch(dst, *scratch, op.x, op.y, op.w, op.h);
            if (src) rec.to(*src, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
            if (mask) rec.to(*mask, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
            rec.to(dst, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
            Color_Space src_space = src && !op.solid ? src->space : dst.space;
            // Bit 0 is linear, bit 1 a mask, bits 2–3 the target's space and bits 4–5 the
            // source's; blends add 64 for solid and 128 for erase. Linear with a mask, an Adobe
            // target and a linear source gives 1 + 2 + 4 + 32 = 39. A solid colour counts as being
            // in the target's space.
            std::uint32_t flags =
                (op.linear ? 1u : 0u) | (mask ? 2u : 0u) | space_bits(dst.space, 2) | space_bits(src_space, 4);
            std::array<std::uint8_t, 96> block{};
            auto x = std::int32_t(op.x), y = std::int32_t(op.y);
            if (blend) {
                flags |= (op.solid ? 64u : 0u) | (op.erase ? 128u : 0u);
                auto sx = std::int32_t(op.sx), sy = std::int32_t(op.sy);
                // Offsets from page positions to source positions: with x = 100 and sx = 5 the
                // first is −95, so page column 110 meets source column 15. The pair at byte 8 is
                // −x, −y, because the scratch copy begins at (0, 0).
                for (std::size_t at : {0u, 16u}) {
                    put(block, at, sx - x);
                    put(block, at + 4, sy - y);
                }
                put(block, 8, -x);
                put(block, 12, -y);
                put(block, 24, std::uint32_t(op.mode));
                put(block, 28, flags);
                put(block, 32, op.opacity);
                put(block, 36, op.seed);
                std::memcpy(block.data() + 48, op.value.data(), 16);
            } else {
                // Three floats per row, each row padded to 16 bytes, so inv[5] lands at 1 × 16 + 2
                // × 4 = byte 24.
                for (std::size_t c = 0; c < 3; ++c)
                    for (std::size_t k = 0; k < 3; ++k) put(block, c * 16 + k * 4, op.inv[c * 3 + k]);
                for (std::size_t at : {48u, 56u}) {
                    put(block, at, -x);
                    put(block, at + 4, -y);
                }
                put(block, 64, op.sx);
                put(block, 68, op.sy);
                put(block, 72, op.sw);
                put(block, 76, op.sh);
                put(block, 80, std::uint32_t(op.mode));
                put(block, 84, flags & 63u);
                put(block, 88, op.kernel);
                put(block, 92, op.opacity);
            }
            // The order is fixed: source, copy of the target, mask, with the white page for a
            // missing source or mask.
            VkDescriptorSet sets[3] = {src ? src->set : white_set(r), scratch->set, mask ? mask->set : white_set(r)};
            rec.begin(dst, op.x, op.y, op.w, op.h, false);
            rec.draw_fullscreen(pipe, pipes_of(r, blend ? Family::Blend : Family::Transform).layout, sets, block.data(),
                                blend ? 64 : 96);
            r.vk.vkCmdEndRendering(cmd);
            return done();
        }
        case Canvas_Op_Kind::Filter: {
            Page_State* src = canvas_page(r, op.src);
            if (!src) return;
            const Filter& f = op.filter;
            Region g = filter_region(op, *src);
            Page_State* scratch = canvas_scratch(r, src->canvas_format, {g.ex, g.ey}, 0);
            VkPipeline pipe = family_pipeline(r, Family::Filter, dst.canvas_format);
            if (!scratch || !pipe) return;
            bool blur = f.kind == Filter_Kind::Blur || f.kind == Filter_Kind::Sharpen;
            // Blur and sharpen run in two passes through a float page in slot 1. Slot 0 already
            // holds the source copy, and the separate slot keeps the two apart even when the
            // source is RGBA32F as well.
            Page_State* mid = blur ? canvas_scratch(r, Canvas_Format::RGBA32F, {op.w, g.ey}, 1) : nullptr;
            VkPipeline mid_pipe = blur ? family_pipeline(r, Family::Filter, Canvas_Format::RGBA32F) : VK_NULL_HANDLE;
            if (blur && (!mid || !mid_pipe)) return;
            rec.copy_to_scratch(*src, *scratch, g.ox, g.oy, g.ex, g.ey);
            VkDescriptorSet table = white_set(r);
            if (f.kind == Filter_Kind::Curves || f.kind == Filter_Kind::Lut)
                if (Page_State* t = canvas_page(r, f.table)) {
                    rec.to(*t, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
                    table = t->set;
                }
            std::array<std::uint8_t, 128> block{};
            // Here the source's space sits at bit 2 and the target's at bit 4, the reverse of
            // blend and transform.
            std::uint32_t flags = (f.linear ? 1u : 0u) | space_bits(src->space, 2) | space_bits(dst.space, 4);
            put(block, 28, flags);
            put(block, 32, f.sigma);
            put(block, 36, f.amount);
            put(block, 40, f.threshold);
            if (f.kind == Filter_Kind::Matrix) {
                // A 4×5 matrix: the first four columns go in row by row from byte 48, the fifth
                // separately from byte 112. colors[2][4] lands at 120, and the last entry ends at
                // 128, the block's full size.
                for (std::size_t row = 0; row < 4; ++row) {
                    for (std::size_t c = 0; c < 4; ++c) put(block, 48 + row * 16 + c * 4, f.colors[row][c]);
                    put(block, 112 + row * 4, f.colors[row][4]);
                }
            } else if (f.kind == Filter_Kind::Convert) {
                Mat3 m = space_matrix(src->space, dst.space);
                for (std::size_t row = 0; row < 3; ++row)
                    for (std::size_t c = 0; c < 3; ++c) put(block, 48 + row * 16 + c * 4, m[row][c]);
            }
            auto x = std::int32_t(op.x), y = std::int32_t(op.y);
            // The source corner inside the scratch copy, which begins at the region's corner: sx
            // 100 and ox 94 give 6.
            auto sx = std::int32_t(op.sx - g.ox), sy = std::int32_t(op.sy - g.oy);
            if (!blur) {
                rec.to(dst, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
                put(block, 0, sx - x);
                put(block, 4, sy - y);
                put(block, 8, std::int32_t(g.ex) - 1);
                put(block, 12, std::int32_t(g.ey) - 1);
                put(block, 24, std::uint32_t(f.kind));
                rec.pass(dst, pipe, op.x, op.y, op.w, op.h, scratch->set, table, block);
                return done();
            }
            // The first pass fills `mid` from its origin, op.w wide but g.ey high: it uses up the
            // margin columns and keeps the margin rows, which the second pass needs. Its offset is
            // (sx, 0), since column 0 of `mid` belongs to column sx of the scratch copy.
            rec.to(*mid, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
            put(block, 0, sx);
            put(block, 4, 0);
            put(block, 8, std::int32_t(g.ex) - 1);
            put(block, 12, std::int32_t(g.ey) - 1);
            put(block, 24, 4u);
            rec.pass(*mid, mid_pipe, 0, 0, op.w, g.ey, scratch->set, white_set(r), block);
            rec.to(*mid, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
            rec.to(dst, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
            // The second pass draws into the page. Bytes 0 to 7 now lead from page positions to
            // `mid`, whose columns start at the rectangle itself, hence −x alone; bytes 16 to 23
            // lead to the unblurred copy bound as the second set. Byte 24 tells blur (5) from
            // sharpen (6).
            put(block, 0, -x);
            put(block, 4, sy - y);
            put(block, 8, std::int32_t(op.w) - 1);
            put(block, 12, std::int32_t(g.ey) - 1);
            put(block, 16, sx - x);
            put(block, 20, sy - y);
            put(block, 24, f.kind == Filter_Kind::Blur ? 5u : 6u);
            rec.pass(dst, pipe, op.x, op.y, op.w, op.h, mid->set, scratch->set, block);
            return done();
        }
        case Canvas_Op_Kind::Dabs:
        case Canvas_Op_Kind::Strokes: {
            bool dabs = op.kind == Canvas_Op_Kind::Dabs;
            // Copied first, because op.staging may be cleared just below. An owned buffer passes
            // to the batch before the pipeline check can return, so a failed pipeline does not
            // lose it.
            Buffer vb = op.staging;
            if (dabs || op.own) {
                b.staging.push_back(op.staging);
                op.staging = {};
            }
            Family fam = dabs ? Family::Dab : Family::Stroke;
            VkPipeline pipe = family_pipeline(r, fam, dst.canvas_format);
            if (!pipe) return;
            Page_State* tip = dabs ? canvas_page(r, op.tip) : nullptr;
            if (tip) rec.to(*tip, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
            rec.to(dst, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
            // Strokes clear their rectangle first, so a run replaces what was there, whereas dabs
            // are blended onto it.
            rec.begin(dst, op.x, op.y, op.w, op.h, !dabs);
            VkPipelineLayout layout = pipes_of(r, fam).layout;
            r.vk.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipe);
            std::array<std::uint8_t, 16> push{};
            // The page's size, then a flag for a bound tip; strokes push only the first 8 bytes.
            put(push, 0, float(dst.size[0]));
            put(push, 4, float(dst.size[1]));
            put(push, 8, tip ? 1u : 0u);
            if (dabs) {
                VkDescriptorSet set = tip ? tip->set : white_set(r);
                r.vk.vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, 1, &set, 0, nullptr);
            }
            r.vk.vkCmdPushConstants(cmd, layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                                    dabs ? 16 : 8, push.data());
            VkDeviceSize offset = 0;
            r.vk.vkCmdBindVertexBuffers(cmd, 0, 1, &vb.buf, &offset);
            // Six vertices a box: a run with first 3 and count 2 draws 12 vertices starting at
            // vertex 18.
            r.vk.vkCmdDraw(cmd, std::uint32_t(op.count * 6), 1, dabs ? 0 : std::uint32_t(op.first * 6), 0);
            r.vk.vkCmdEndRendering(cmd);
            return done();
        }
        case Canvas_Op_Kind::Shader: {
            Shader_State* sh = shader_state(r, op.shader);
            if (!sh || sh->stage != Shader_Stage::Fragment || sh->backdrop || op.count < 0 || op.count > 6) return;
            std::array<VkDescriptorSet, 8> sets{};
            std::uint32_t n = 0;
            // All inputs are checked before anything is recorded, so a missing one leaves no
            // half-made pass.
            for (std::int64_t i = 0; i < op.count; ++i) {
                Page_State* in = canvas_page(r, op.inputs[std::size_t(i)]);
                if (!in) return;
                sets[n++] = in->set;
            }
            VkPipeline& pipe = sh->pipelines[fi(dst.canvas_format)];
            if (!pipe) pipe = fullscreen_pipeline_module(r, sh->module, sh->entry.c_str(), sh->layout,
                                                         vk_format(dst.canvas_format));
            if (!pipe) return;
            for (std::int64_t i = 0; i < op.count; ++i)
                rec.to(*canvas_page(r, op.inputs[std::size_t(i)]), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
            rec.to(dst, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
            std::array<std::uint8_t, 128> block{};
            // The rectangle takes the first 16 bytes of the block, which leaves 112 for the
            // uniforms.
            put(block, 0, op.x);
            put(block, 4, op.y);
            put(block, 8, op.w);
            put(block, 12, op.h);
            std::memcpy(block.data() + 16, op.uniforms.data(), op.uniforms.size());
            rec.begin(dst, op.x, op.y, op.w, op.h, false);
            rec.draw_fullscreen(pipe, sh->layout, std::span(sets.data(), n), block.data(), 128);
            r.vk.vkCmdEndRendering(cmd);
            return done();
        }
    }
}

}  // namespace

// Records the queue into one command buffer and submits it without waiting. Returns true if the
// submitted batch has reads to collect; `batch` gets its id, or 0 if nothing was submitted. Old
// batches and staging buffers are seen to even when the queue is empty.
bool canvas_flush(Renderer& r, std::uint64_t& batch) {
    batch = 0;
    // 1. Batches without reads or a waiter go once their fence has signalled.
    std::erase_if(r.canvas_batches, [&](Canvas_Batch& b) {
        // Reads still have to be collected and a waiter refers to the batch by id, so those
        // batches stay until canvas_batch_free.
        if (!b.reads.empty() || b.waited || !canvas_batch_done(r, b)) return false;
        batch_release(r, b);
        return true;
    });
    staging_age(r);
    if (r.writing) {
        r.writing = false;
        if (!r.writing_said) {
            r.writing_said = true;
            say("canvas_write_begin was not ended before the flush; the write stands, but do not keep the slice");
        }
    }
    if (r.canvas_ops.empty() || !r.device) return false;
    if (r.lost) {
        // Nothing runs on a lost device: the queue goes with it.
        canvas_ops_drop(r, [](const Canvas_Op&) { return true; });
        return false;
    }
    scratch_size(r, false);
    Canvas_Batch b;
    VkFenceCreateInfo fi{.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    VkCommandBufferAllocateInfo ci{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO,
                                   .commandPool = r.cmd_pool,
                                   .level = VK_COMMAND_BUFFER_LEVEL_PRIMARY,
                                   .commandBufferCount = 1};
    if (r.vk.vkCreateFence(r.device, &fi, nullptr, &b.fence) != VK_SUCCESS) b.fence = VK_NULL_HANDLE;
    // Tested in order, so no command buffer is asked for without a fence. batch_release then frees
    // whichever was made.
    if (!b.fence || r.vk.vkAllocateCommandBuffers(r.device, &ci, &b.cmd) != VK_SUCCESS) {
        b.cmd = VK_NULL_HANDLE;
        fail(r, "canvas_flush: no command buffer or fence");
        batch_release(r, b);
        canvas_ops_drop(r, [](const Canvas_Op&) { return true; });
        return false;
    }
    VkCommandBufferBeginInfo bi{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO,
                                .flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT};
    r.vk.vkBeginCommandBuffer(b.cmd, &bi);
    // Has to come before the Recorder, which sizes its lists from r.pages.
    scratch_size(r, true);
    // Passes bind the white page where an op names no page; before any frame has uploaded
    // it, the batch fills it itself.
    bool white_here = !r.pages.empty() && r.pages[0].used && !r.pages[0].initialized;
    // Cleared to white and made readable ahead of the ops that may sample it; `initialized` is set
    // only after the submit, since until then nothing has run.
    if (white_here) {
        Page_State& w = r.pages[0];
        image_barrier(r, b.cmd, w.image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
                      VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
        VkClearColorValue one{.float32 = {1, 1, 1, 1}};
        VkImageSubresourceRange all{VK_IMAGE_ASPECT_COLOR_BIT, 0, w.levels, 0, 1};
        r.vk.vkCmdClearColorImage(b.cmd, w.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &one, 1, &all);
        image_barrier(r, b.cmd, w.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                      VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                      VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
    }
    Recorder rec{r, b.cmd, {}, {}, std::vector<std::uint8_t>(r.pages.size())};
    for (const Page_State& ps : r.pages) rec.layouts.push_back(ps.layout);
    for (Canvas_Op& op : r.canvas_ops) {
        // The page may have been destroyed since the op was queued. An owned buffer still goes to
        // the batch, to be given back with it, and a read is listed as empty.
        if (!canvas_page(r, op.page)) {
            if (owns_staging(op)) b.staging.push_back(op.staging);
            op.staging = {};
            if (op.kind == Canvas_Op_Kind::Read) b.reads.push_back({op.id, {}, 0});
            continue;
        }
        record(rec, b, op);
    }
    // Every page the batch used is left ready to be sampled, its mips rebuilt where written.
    for (std::uint32_t i = 0; i < r.pages.size(); ++i) {
        Page_State& ps = r.pages[i];
        if (!rec.used[i] || !canvas_page(r, Page{i + 1})) continue;
        auto d = rec.dirty.find(i);
        // The lower levels still show the old pixels, so they are rebuilt over the written box.
        // The layout is then set by hand, because mips_build moves the image without going through
        // the recorder.
        if (d != rec.dirty.end() && ps.levels > 1) {
            rec.to(ps, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
            Box bx = d->second;
            mips_build(r, b.cmd, ps, {std::uint32_t(bx.x0), std::uint32_t(bx.y0)},
                       {std::uint32_t(bx.x1), std::uint32_t(bx.y1)});
            rec.layouts[i] = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        } else {
            rec.to(ps, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        }
    }
    // A signalled fence alone does not make GPU writes visible to the CPU; this barrier does so
    // for the read buffers.
    if (!b.reads.empty()) {
        VkMemoryBarrier mb{.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER,
                           .srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT,
                           .dstAccessMask = VK_ACCESS_HOST_READ_BIT};
        r.vk.vkCmdPipelineBarrier(b.cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &mb, 0,
                                  nullptr, 0, nullptr);
    }
    // By now the batch holds the buffers and reads that the ops brought in, so dropping the batch
    // is enough on the failures below.
    r.canvas_ops.clear();
    VkResult res = r.vk.vkEndCommandBuffer(b.cmd);
    if (res != VK_SUCCESS) {
        fail(r, "canvas_flush: vkEndCommandBuffer: {}", res);
        batch_drop(r, b);
        return false;
    }
    VkSubmitInfo si{.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO, .commandBufferCount = 1, .pCommandBuffers = &b.cmd};
    res = r.vk.vkQueueSubmit(r.queue, 1, &si, b.fence);
    if (res != VK_SUCCESS) {
        // With this set, later flushes drop their queue at once.
        if (res == VK_ERROR_DEVICE_LOST) r.lost = true;
        fail(r, "canvas_flush: vkQueueSubmit: {}", res);
        batch_drop(r, b);
        return false;
    }
    // Only a submitted batch changes what the pages hold and how they are laid out.
    for (std::size_t i = 0; i < r.pages.size(); ++i)
        if (rec.used[i] && r.pages[i].used) r.pages[i].layout = rec.layouts[i];
    if (white_here) r.pages[0].initialized = true;
    ++r.submits;
    b.id = ++r.canvas_next_batch;
    batch = b.id;
    bool reads = !b.reads.empty();
    r.canvas_batches.push_back(std::move(b));
    return reads;
}

Canvas_Batch* canvas_batch_find(Renderer& r, std::uint64_t id) {
    auto it = std::ranges::find(r.canvas_batches, id, &Canvas_Batch::id);
    return it == r.canvas_batches.end() ? nullptr : &*it;
}

// False also when the query fails, so false does not prove that the batch is still running.
bool canvas_batch_done(Renderer& r, const Canvas_Batch& b) {
    return r.device && b.fence && r.vk.vkGetFenceStatus(r.device, b.fence) == VK_SUCCESS;
}

// Does not look at the fence: call it only once the batch is done, as its buffers go back for
// reuse. An unknown id is ignored.
void canvas_batch_free(Renderer& r, std::uint64_t id) {
    auto it = std::ranges::find(r.canvas_batches, id, &Canvas_Batch::id);
    if (it == r.canvas_batches.end()) return;
    batch_release(r, *it);
    r.canvas_batches.erase(it);
}

// Handles count from 1, so 0 is no shader; a destroyed one gives null until its slot is reused.
Shader_State* shader_state(Renderer& r, Shader s) {
    auto i = std::uint32_t(s);
    if (i == 0 || i > r.shaders.size() || !r.shaders[i - 1].used) return nullptr;
    return &r.shaders[i - 1];
}

// Nothing here waits, so the GPU must be done with the pipelines. The reset frees the slot for
// shader_create.
void shader_state_destroy(Renderer& r, Shader_State& s) {
    if (r.device) {
        for (VkPipeline p : s.pipelines)
            if (p) r.vk.vkDestroyPipeline(r.device, p, nullptr);
        if (s.compute) r.vk.vkDestroyPipeline(r.device, s.compute, nullptr);
        if (s.layout) r.vk.vkDestroyPipelineLayout(r.device, s.layout, nullptr);
        if (s.module) r.vk.vkDestroyShaderModule(r.device, s.module, nullptr);
    }
    s = {};
}

// Reads enough of a SPIR-V module to find its entry point, then makes the module and a pipeline
// layout; the pipelines follow on first use in record(). An empty handle means the code was
// malformed, not a fragment shader, or refused by Vulkan.
Shader shader_create(Renderer& r, std::span<const std::uint32_t> code) {
    if (!r.device || code.size() <= 5 || code[0] != 0x07230203u) return Shader{};
    Shader_State s;
    bool entry = false;
    std::uint32_t model = 0, id = 0;
    for (std::size_t at = 5; at < code.size();) {
        // The first word of an instruction holds its length in words in the high half and the
        // opcode in the low half: 0x0006000F is opcode 15, 6 words long. A length of 0 would keep
        // the walk from advancing, so it is refused along with one that runs past the end.
        std::uint32_t words = code[at] >> 16, opcode = code[at] & 0xffff;
        if (words == 0 || at + words > code.size()) return Shader{};
        std::span<const std::uint32_t> ins = code.subspan(at, words);
        // Opcode 15 is OpEntryPoint; only the first counts. Its name starts at word 3 and ends at
        // a zero byte, and `max` stops the search at the instruction's end if there is none.
        if (opcode == 15 && words >= 4 && !entry) {
            entry = true;
            model = ins[1];
            id = ins[2];
            const auto* bytes = reinterpret_cast<const char*>(ins.data() + 3);
            std::size_t max = (words - 3) * 4;
            s.entry.assign(bytes, std::find(bytes, bytes + max, '\0'));
        } else if (opcode == 16 && words >= 6 && entry && ins[1] == id && ins[2] == 17) {
            s.local = {ins[3], ins[4]};
        }
        at += words;
    }
    // Execution model 4 is Fragment in SPIR-V.
    if (!entry || model != 4) return Shader{};
    s.used = true;
    VkShaderModuleCreateInfo mi{.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO,
                                .codeSize = code.size_bytes(),
                                .pCode = code.data()};
    VkResult res = r.vk.vkCreateShaderModule(r.device, &mi, nullptr, &s.module);
    if (res != VK_SUCCESS) {
        s.module = VK_NULL_HANDLE;
        fail(r, "shader_create: vkCreateShaderModule: {}", res);
        return Shader{};
    }
    std::array<VkDescriptorSetLayout, 8> sets;
    sets.fill(r.desc_layout);
    // Must match the 128-byte block that the shader case of record() pushes.
    VkPushConstantRange range{.stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT, .offset = 0, .size = 128};
    VkPipelineLayoutCreateInfo pl{.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO,
                                  .setLayoutCount = std::uint32_t(s.inputs + (s.backdrop ? 1 : 0)),
                                  .pSetLayouts = sets.data(),
                                  .pushConstantRangeCount = 1,
                                  .pPushConstantRanges = &range};
    if ((res = r.vk.vkCreatePipelineLayout(r.device, &pl, nullptr, &s.layout)) != VK_SUCCESS) {
        s.layout = VK_NULL_HANDLE;
        fail(r, "shader_create: vkCreatePipelineLayout: {}", res);
        shader_state_destroy(r, s);
        return Shader{};
    }
    // Slots of destroyed shaders are reused before the table grows, so an old handle can come to
    // name a newer shader.
    auto slot = std::ranges::find(r.shaders, false, &Shader_State::used);
    if (slot == r.shaders.end()) slot = r.shaders.insert(r.shaders.end(), Shader_State{});
    *slot = std::move(s);
    return Shader{std::uint32_t(slot - r.shaders.begin() + 1)};
}

void shader_destroy(Renderer& r, Shader s) {
    Shader_State* st = shader_state(r, s);
    if (!st) return;
    // Batches in flight may still be using the pipelines.
    if (r.device) r.vk.vkDeviceWaitIdle(r.device);
    shader_state_destroy(r, *st);
}

// Once the device is idle, queued ops and batches are dropped first, since their buffers go back
// to the staging store that staging_shutdown then closes. Reads in batches not yet freed are
// reported as dropped even if the batch has run.
void canvas_shutdown(Renderer& r) {
    if (r.device) r.vk.vkDeviceWaitIdle(r.device);
    canvas_ops_drop(r, [](const Canvas_Op&) { return true; });
    for (Canvas_Batch& b : r.canvas_batches) batch_drop(r, b);
    r.canvas_batches.clear();
    staging_shutdown(r);
    for (Canvas_Pipelines* p : {&r.blend_pipes, &r.transform_pipes, &r.filter_pipes, &r.dab_pipes, &r.stroke_pipes}) {
        if (r.device) {
            for (VkPipeline pipe : p->pipelines)
                if (pipe) r.vk.vkDestroyPipeline(r.device, pipe, nullptr);
            if (p->layout) r.vk.vkDestroyPipelineLayout(r.device, p->layout, nullptr);
        }
        *p = {};
    }
    for (Shader_State& s : r.shaders) shader_state_destroy(r, s);
    r.shaders.clear();
    r.writing = false;
}

}  // namespace gpu
