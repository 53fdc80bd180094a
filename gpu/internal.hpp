// Procedures shared by the renderer's own files (and its tests).
#pragma once

#include <algorithm>
#include <cstdio>
#include <format>
#include <span>
#include <utility>

#include "gpu/renderer.hpp"

template <>
struct std::formatter<VkResult> : std::formatter<std::string_view> {
    auto format(VkResult v, std::format_context& ctx) const {
        return std::formatter<std::string_view>::format(gpu::result_name(v), ctx);
    }
};
template <>
struct std::formatter<VkFormat> : std::formatter<std::string_view> {
    auto format(VkFormat v, std::format_context& ctx) const {
        return std::formatter<std::string_view>::format(gpu::format_name(v), ctx);
    }
};

namespace gpu {

// The renderer's one failure path: keeps the text in `last_error` and prints it once.
void fail_text(Renderer& r, std::string text);
template <class... A>
void fail(Renderer& r, std::format_string<A...> f, A&&... args) {
    fail_text(r, std::format(f, std::forward<A>(args)...));
}
// A line on standard error with the renderer's prefix, outside the failure path.
void say(std::string_view text);

// The longest the renderer waits for a swapchain image: 2 s.
inline constexpr std::uint64_t gpu_wait_ns = 2'000'000'000;
// The longest it waits for its own work to finish: a software rasteriser on a busy machine
// can take seconds over one frame, and a GPU that hangs is lost well before this.
inline constexpr std::uint64_t gpu_fence_wait_ns = 10'000'000'000;

bool validation_wanted();
bool has_layer(Renderer& r);
// The instance extensions the loader lists (none when it fails), and whether a list holds one.
std::vector<VkExtensionProperties> instance_extensions(Renderer& r);
bool has_extension(std::span<const VkExtensionProperties> exts, std::string_view name);
bool has_device_ext(Renderer& r, VkPhysicalDevice phys, std::string_view name);
// Discrete 1000, integrated 100, other 0; +10 for Vulkan 1.3; +1. Ties keep the earlier device.
int device_score(const VkPhysicalDeviceProperties& props);
bool device_create(Renderer& r, VkSurfaceKHR surface);
// Destroys the device and everything made on it (targets' states but not their
// surfaces' records, pages, pipelines), leaving the instance.
void device_destroy(Renderer& r);
// Whether the device still draws the frame held in the state (of a target, or a removed one).
bool held_drawing(Renderer& r, const Target_State& ts);
// Frees the objects of the removed targets whose held frames the device has drawn (all, when
// `idle`: the device has been waited for); false while one is still drawn.
bool parked_free(Renderer& r, bool idle);
// A descriptor set layout of one binding of `type`, and a pipeline layout of one set and a
// push-constant range of `push_bytes` for `stages`; false (the failure noted, `out` empty)
// when the driver refuses.
bool set_layout_create(Renderer& r, VkDescriptorType type, VkShaderStageFlags stages, VkDescriptorSetLayout& out);
bool pipeline_layout_create(Renderer& r, VkDescriptorSetLayout set, VkShaderStageFlags stages,
                            std::uint32_t push_bytes, VkPipelineLayout& out);

// The pipeline cache (pipeline_cache.cpp). `pipeline_cache_open` reads the file of this
// device and driver and makes the device's cache from it (or empty, when the file is
// missing, unreadable, damaged or another device's); `pipeline_cache_close` saves and
// destroys it. Every graphics pipeline is made through `pipeline_create`, which uses the
// cache and counts whether the driver compiled the pipeline or found it there.
void pipeline_cache_open(Renderer& r, const VkPhysicalDeviceProperties& p);
void pipeline_cache_close(Renderer& r);
// Makes the folders of the pipeline cache folder that do not exist yet, private to the user.
bool cache_folders_made(const std::string& folder);
// Writes a file of the pipeline cache folder (atomically, private to the user, its folders
// made): what took the path's place (a link, a pipe) is replaced. False when it could not.
bool cache_folder_write(const std::string& path, std::span<const std::uint8_t> bytes);
VkResult pipeline_create(Renderer& r, VkGraphicsPipelineCreateInfo& info, VkPipeline& out);
// What the driver said of a pipeline it made.
struct Pipeline_Origin {
    bool feedback = false;  // it said anything
    bool found = false;     // the pipeline came from the cache
};
// As pipeline_create, the record left alone: pipelines made at once on several threads are
// counted (pipeline_count) once they are all made.
VkResult pipeline_make(const Renderer& r, VkGraphicsPipelineCreateInfo& info, VkPipeline& out, Pipeline_Origin& origin);
void pipeline_count(Renderer& r, Pipeline_Origin origin);
// The file's name for a device and driver, its bytes around the driver's data, and the
// check of a file read: Loaded with `data` set to the driver's data, or what is wrong.
std::string pipeline_cache_name(const VkPhysicalDeviceProperties& p);
std::vector<std::uint8_t> pipeline_cache_file(std::span<const std::uint8_t> data);
Cache_File pipeline_cache_check(std::span<const std::uint8_t> file, const VkPhysicalDeviceProperties& p,
                                std::span<const std::uint8_t>& data);
// The surface format a see-through window asks for first (`pick_surface_format`).
inline constexpr VkFormat see_through_format = VK_FORMAT_B8G8R8A8_UNORM;
// The format the window's contents are drawn in: an opaque window's own, and for a
// see-through window the sRGB form of its format, so that its scene is drawn by the same
// pipeline as an opaque window's (and the driver's shaders compiled by one program serve
// the other). Every device can draw to, blend into, sample and blit both sRGB formats.
VkFormat draw_format(const Target_State& ts);
// `prepare_take` for a window target on `surface`: a device made ahead that cannot show on
// it is destroyed, so the caller makes one that can.
void prepare_take_for(Renderer& r, VkSurfaceKHR surface);
// At the program's end (`destroy`), a device still being made ahead is left to its thread
// rather than waited for: the thread is told to skip what it would do after the device (the
// window pipelines, the pipeline cache), the caller's instance and driver are its record's
// now and are never torn down, and the process ends once the program's own end is done
// (`end_beside_driver_at_exit`). True when it was left; false when there was none, its
// thread is done (it is taken as always) or the validation layer reports to the caller.
bool prepare_leave(Renderer& r);
// Whether a thread left by `prepare_leave` is still at work; those that are done are joined.
bool prepare_left_working();
// Registers, once, the exit handler that ends the process at once while a device left
// drawing (`device_leave`) or left being made (`prepare_leave`) is still at work in the
// driver. Called once the driver is loaded, so that it runs before the driver's own.
void end_beside_driver_at_exit();
// `target_add_offscreen` with the image in `format` (UNDEFINED: RGBA8, sRGB unless
// see-through), as a window of that surface format draws.
std::expected<Target, Target_Fault> offscreen_target_add(Renderer& r, std::array<std::uint32_t, 2> size_px,
                                                         bool transparent, VkFormat format);
// Once a window was shown (from `idle`): when no program of this device and driver finished
// it before (after an install or a driver update) and no helper is under way, starts the
// warm-up helper, which draws every kind of page and a see-through window's passes on a
// device of its own (see warm.cpp); nothing otherwise. Looked into once per renderer.
void warm_start(Renderer& r);
// Waits for the helper `warm_start` started to end; whether it started one.
bool warm_wait(Renderer& r);
// The helper's work on `r`, an instance made with `init`: the device made, the lock beside
// its pipeline cache file taken (`locked`: handed over at descriptor 3 by the program that
// started it), every step drawn and the mark written.
enum class Warm_Result : std::uint8_t { Done, Done_Before, Busy, Failed };
const char* name(Warm_Result w);
Warm_Result warm_run(Renderer& r, bool locked);
// The file that says the warm-up of the device whose pipeline cache file is `cache_path`
// was finished ("…/NAME.warm" beside "…/NAME.cache"); empty without a cache file's path.
std::string warm_mark(const std::string& cache_path);
// The lock file the one warm-up helper under way holds ("…/NAME.warm.lock").
std::string warm_lock(const std::string& cache_path);
// The objects of a target whose slot was just taken and filled; on failure the slot is
// freed (its surface destroyed).
std::expected<Target, Target_Fault> target_finish(Renderer& r, std::size_t slot);
struct Memory_Type {
    std::uint32_t index = 0;
    bool ok = false;
};
Memory_Type find_memory_type(const VkPhysicalDeviceMemoryProperties& props, std::uint32_t type_mask,
                             VkMemoryPropertyFlags want);
// The first unused slot of the page table, or a new one at its end.
std::size_t free_page_slot(Renderer& r);
VkBufferUsageFlags buffer_usage(Buffer_Use use);
bool buffer_create(Renderer& r, std::int64_t size, Buffer_Use use, Buffer& out);
void buffer_destroy(Renderer& r, Buffer& b);
// Memory for an image: the lowest allowed device-local type, else the lowest allowed at all.
enum class Image_Memory_For : std::uint8_t { Page, Sampled };
bool image_memory(Renderer& r, VkImage image, VkDeviceMemory& out, Image_Memory_For use);

// Staging pool.
std::expected<Buffer, std::string> staging_take(Renderer& r, std::int64_t len, Buffer_Use use);
void staging_give(Renderer& r, Buffer& b);
void staging_shutdown(Renderer& r);

// Pages and uploads.
Page page_create(Renderer& r, Page_Format format, std::array<std::uint32_t, 2> size, std::uint32_t levels);
Page white_page_create(Renderer& r);
// Makes on the device the pages made before it (records whose texels are queued on the host)
// and moves their queued texels into staging buffers; false when a page could not be made
// (it is let go, its uploads dropped).
bool early_pages_realize(Renderer& r);
std::uint32_t picture_levels(const Renderer& r, std::array<std::uint32_t, 2> size);
struct Desc_Set {
    VkDescriptorSet set = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
};
std::expected<Desc_Set, std::string> desc_set_alloc(Renderer& r);
void desc_set_write(Renderer& r, VkDescriptorSet set, VkImageView view, VkSampler sampler, VkImageLayout layout);
void page_state_destroy(Renderer& r, Page_State& ps);
bool page_valid(const Renderer& r, Page p);
VkDescriptorSet page_descriptor(const Renderer& r, Page page);
// What recording the uploads will change once the frame is submitted.
struct Upload_Commit {
    std::size_t consumed = 0;               // uploads at the head of the queue that were recorded
    std::vector<std::uint32_t> initialized;  // page indices that leave the undefined layout
};
Upload_Commit record_uploads(Renderer& r, VkCommandBuffer cmd);
void uploads_commit(Renderer& r, Upload_Commit& c, Frame& frame);
// One region per mip level that a box change of level 0 rebuilds: [x0, y0, x1, y1) per level.
struct Mip_Box {
    std::uint32_t level;
    std::array<std::uint32_t, 2> src_min, src_max, dst_min, dst_max;
};
std::vector<Mip_Box> mip_boxes(std::array<std::uint32_t, 2> size, std::uint32_t levels, std::array<std::uint32_t, 2> box_min,
                               std::array<std::uint32_t, 2> box_max);
void mips_build(Renderer& r, VkCommandBuffer cmd, Page_State& page, std::array<std::uint32_t, 2> box_min,
                std::array<std::uint32_t, 2> box_max);

// One image barrier over all levels of a colour image.
void image_barrier(Renderer& r, VkCommandBuffer cmd, VkImage image, VkImageLayout from, VkImageLayout to,
                   VkAccessFlags src_access, VkAccessFlags dst_access, VkPipelineStageFlags src_stage,
                   VkPipelineStageFlags dst_stage, std::uint32_t base_level = 0,
                   std::uint32_t levels = VK_REMAINING_MIP_LEVELS);

// Shader modules.
enum class Shader_Module : std::uint8_t {
    ui_vert, ui_frag, fullscreen_vert, blur_frag, present_frag, dab_vert, dab_frag,
    stroke_vert, stroke_frag, filter_frag, transform_frag, blend_frag
};
inline constexpr std::size_t shader_module_count = 12;
std::span<const std::uint32_t> shader_words(Shader_Module m);
const char* name(Shader_Module m);
VkShaderModule shader_module_create(Renderer& r, Shader_Module m, VkResult& result);

// A pipeline with the state every pipeline here shares: triangle lists, dynamic viewport and
// scissor, no culling, one colour attachment of `format` under dynamic rendering; with
// `blend`, straight colour over the destination unless `blend_state` says otherwise. With
// `origin`, made by pipeline_make (the record only read) rather than pipeline_create.
VkResult graphics_pipeline(Renderer& r, VkShaderModule vert, VkShaderModule frag, const char* entry,
                           const VkPipelineVertexInputStateCreateInfo& vi, bool blend, VkFormat format,
                           VkPipelineLayout layout, VkPipeline& out,
                           const VkPipelineColorBlendAttachmentState* blend_state = nullptr,
                           const VkSpecializationInfo* frag_spec = nullptr, Pipeline_Origin* origin = nullptr);

// Targets.
enum class Swapchain_Result : std::uint8_t { Made, Zero_Size, Surface_Lost, Error };
bool target_valid(const Renderer& r, Target t);
Target_State& target_state(Renderer& r, Target t);
bool choose_surface_format(Renderer& r, Target_State& ts);
bool target_pipelines_create(Renderer& r, Target_State& ts);
Swapchain_Result swapchain_create(Renderer& r, Target_State& ts);
void swapchain_destroy(Renderer& r, Target_State& ts);
void swapchain_images_destroy(Renderer& r, Target_State& ts);
void target_state_destroy(Renderer& r, Target_State& ts);
struct Surface_Format_Choice {
    bool ok = false;
    std::size_t index = 0;
};
Surface_Format_Choice pick_surface_format(std::span<const VkSurfaceFormatKHR> formats, bool transparent);
VkCompositeAlphaFlagBitsKHR pick_composite_alpha(VkCompositeAlphaFlagsKHR supported, bool transparent);
Present_Mode present_mode_of(VkCompositeAlphaFlagBitsKHR alpha);
bool is_srgb_format(VkFormat f);
// An sRGB-encoded value (0 to 1) as linear light.
float srgb_decode(float e);
// Copies one level of an image back to the host (waits for the device); the image stays in `layout`.
std::expected<std::vector<std::uint8_t>, std::string> image_read(Renderer& r, VkImage image, VkImageLayout layout,
                                                                 VkExtent2D size, std::uint32_t level,
                                                                 std::uint32_t texel_bytes);

// Batches.
struct Scissor_Of {
    Scissor scissor;
    bool ok = false;
};
Scissor_Of scissor_of(std::array<std::uint32_t, 2> extent, Vec4 rect);
// Batches of what falls inside the rectangles of `within` (the whole extent when there are
// none), each batch's scissor inside one of them; commands wholly outside them make no vertices.
// `r.clears[i]` is the colour the i-th rectangle (or the whole extent) starts from: `clear`, or
// the colour of an opaque rectangle over all of it, which then is not drawn, nor what it hides
// (`srgb`: the image stores sRGB-encoded bytes).
void build_batches(Renderer& r, std::span<const Cmd> cmds, std::array<std::uint32_t, 2> extent,
                   std::span<const Scissor> within = {}, Vec4 clear = {0, 0, 0, 0}, bool srgb = true);
// The clip a Clip_Push of `rect` makes inside the clip `top` (empty where they do not meet).
Vec4 clip_within(const Vec4& top, const Vec4& rect);
// The box a command's vertices span (none for the clip commands): no pixel outside it is drawn.
Vec4 draw_box(const Cmd& c);
// Copy-on-scroll (scroll.cpp). What a frame whose content moved gets from the kept image of
// the frame before: the pixels of `from` there are copied to `to` (`to` is `from` moved by
// the move), and `redraw` is what must be drawn besides.
struct Scroll_Copy {
    bool ok = false;
    Scissor from, to;
    Region redraw;
};
// The copy for a frame of `cmds` with `move` on an image whose own repaint would be `repaint`
// (none: all of it): none (not ok) when the kept image does not hold the frame before, or
// the copy would not save drawing. The kept rows are those whose commands, in their order,
// are those of the frame before moved by whole pixels (a rectangle of one colour over all
// of them, at rest, stays); what any other command touches there is drawn again.
Scroll_Copy scroll_copy_plan(Renderer& r, const Target_State& ts, std::span<const Cmd> cmds, Vec4 clear,
                             const Scroll_Move& move, const Region& repaint);
// Records the copy from the kept image into `image` (in `layout`), which it leaves in the
// transfer destination layout.
void scroll_copy_record(Renderer& r, Target_State& ts, VkCommandBuffer cmd, VkImage image, VkImageLayout layout,
                        const Scroll_Copy& c);
// Whether the kept image follows this frame: a move came within the last frames.
bool scroll_keeps(const Target_State& ts, const Scroll_Move* move);
// Makes the kept image when missing or of another size; false when it cannot be made.
bool scroll_kept_ensure(Renderer& r, Target_State& ts);
// Records the copy of what the frame changed (`damage`; all when the kept image did not hold
// the frame before) from `image`, in the colour attachment layout, into the kept image;
// `image` is left in the transfer source layout.
void scroll_kept_record(Renderer& r, Target_State& ts, VkCommandBuffer cmd, VkImage image,
                        std::span<const Vec4> damage);
// After the frame's submit: the kept image holds it, with its commands.
void scroll_kept_done(Renderer& r, Target_State& ts, std::span<const Cmd> cmds, Vec4 clear);
// The UI shader's distance from a rounded rectangle's outline (negative inside), `p` from its
// centre, `h` its half size.
float round_rect_distance(Vec2 p, Vec2 h, float radius, Corners square);
// Bytes a texel of a page.
inline std::uint32_t texel_bytes(Page_Format f) { return f == Page_Format::RGBA8 ? 4 : 1; }
// The frame of the batches just built (`r.batches`, `r.verts`, `r.clears`), drawn on the CPU
// into `rgba` at the target's extent as the device draws it; false, `rgba` untouched, when
// the frame holds what only the full shaders draw, sees through, or samples a page that
// holds more than the queued uploads.
bool draw_on_cpu(const Renderer& r, const Target_State& ts, std::vector<std::uint8_t>& rgba);
// Adds a rectangle to a region: what it overlaps is merged into one, and past the region's
// capacity the two rectangles whose merge grows the least become one.
void region_add(Region& g, Scissor s);
// What a frame's damage (pixel rectangles, empty for all) changed on `ts`, or none for
// everything.
Region damage_region(const Target_State& ts, std::span<const Vec4> damage);
// The smallest rectangle holding every rectangle of `g`.
Scissor region_bounds(const Region& g);
// The rectangles a frame of `ts` must draw again for `damage` on an image holding frame
// `held` (0: nothing known): what it changes and what the frames since changed; none when it
// must draw everything.
Region repaint_region(const Target_State& ts, std::uint64_t held, std::span<const Vec4> damage);
Batch& batch_for(Renderer& r, Page page, const Scissor& scissor);

// Blur and composited present.
bool sampled_image_create(Renderer& r, Sampled_Image& out, VkExtent2D size, VkImageUsageFlags usage,
                          VkFormat format = VK_FORMAT_R8G8B8A8_SRGB);
void sampled_image_destroy(Renderer& r, Sampled_Image& s);
VkPipeline fullscreen_pipeline_module(Renderer& r, VkShaderModule frag, const char* entry, VkPipelineLayout layout,
                                      VkFormat format);
struct Blur_Plan {
    std::uint32_t passes = 2;
    float step = 0;
};
Blur_Plan blur_plan(float strength);
VkExtent2D blur_size(VkExtent2D extent);
// The blur's images are made at a size of a few: the blur's size with each side raised to a
// power of two (at least `blur_image_least`, neither side over `blur_image_aspect` times the
// other), the scene stretched over all of it. Some drivers (lavapipe) compile the code
// sampling an image for its exact size at its first draw; the few sizes of windows up to
// four times `blur_image_most` pixels a side are drawn once for every program (warm.cpp).
inline constexpr std::uint32_t blur_image_least = 16, blur_image_most = 1024, blur_image_aspect = 4;
VkExtent2D blur_image_size(VkExtent2D size);
std::vector<VkExtent2D> blur_image_sizes();
bool blur_pipeline_ensure(Renderer& r);
// Samples an image of each of `sizes` with the blur's pipeline, one pixel drawn for each,
// so that the driver's code for them is compiled; waits for it. False when it could not.
bool blur_sample_sizes(Renderer& r, std::span<const VkExtent2D> sizes);
void blur_pass(Renderer& r, Target_State& ts, VkCommandBuffer cmd, std::uint32_t image_index, float strength);
void blur_destroy(Renderer& r, Blur_State& b);
// A transparent target's scene and the buffer its present pass reads, at the target's size.
bool scene_ensure(Renderer& r, Target_State& ts);
void scene_destroy(Renderer& r, Target_State& ts);
// Copies a transparent target's scene to the swapchain image within `region` (none: all of
// it), the rest of the image kept as it was.
void present_pass(Renderer& r, Target_State& ts, VkCommandBuffer cmd, std::uint32_t image_index,
                  const Region& region);
VkImage render_image(const Target_State& ts, std::uint32_t image_index);
VkImageView render_view(const Target_State& ts, std::uint32_t image_index);
// Begins drawing into `view` within `area`: the load op touches the area alone, and what
// lies outside it is kept.
void rendering_begin(Renderer& r, VkCommandBuffer cmd, VkImageView view, VkRect2D area, VkAttachmentLoadOp load,
                     const VkClearValue* clear);

// Canvases. Drops the queued ops that `which` picks, with the buffers they own; the
// reads among them are noted in `canvas_dropped`.
template <class Pick>
void canvas_ops_drop(Renderer& r, Pick which);
void canvas_op_release(Renderer& r, Canvas_Op& op);

// Imported buffers.
void dmabuf_refuse_text(Renderer& r, std::string text);
template <class... A>
void dmabuf_refuse(Renderer& r, std::format_string<A...> f, A&&... args) {
    dmabuf_refuse_text(r, std::format(f, std::forward<A>(args)...));
}
void dmabuf_frame_begin(Renderer& r, VkCommandBuffer cmd, Target t, std::uint32_t slot, std::uint64_t serial);
void dmabuf_frame_end(Renderer& r, VkCommandBuffer cmd, Target t, std::uint32_t slot, std::uint64_t serial);
std::vector<VkSemaphore> dmabuf_waits(Renderer& r, Frame& frame);
void dmabuf_shutdown(Renderer& r);

template <class Pick>
void canvas_ops_drop(Renderer& r, Pick which) {
    std::erase_if(r.canvas_ops, [&](Canvas_Op& op) {
        if (!which(std::as_const(op))) return false;
        canvas_op_release(r, op);
        return true;
    });
}

}  // namespace gpu
