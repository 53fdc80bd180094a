// The renderer: one Vulkan instance, device and queue for the process, up to 64 window
// targets, the texture-page table, queued uploads and the staging-buffer pool.
//
// Window surfaces come from the platform backend: it names its instance extensions for
// `init` and makes each VkSurfaceKHR with `r.inst` and `r.vk.vkGetInstanceProcAddr`
// (see `Make_Surface`); `target_add` then owns the surface.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/cmd.hpp"
#include "gpu/vk.hpp"

namespace gpu {

// Scene: the device's own copy of a see-through window's scene (see `Scene_Pixels`).
enum class Buffer_Use : std::uint8_t { Upload, Vertex, Read, Scene };

// A host-visible, host-coherent, persistently mapped buffer (a Scene buffer: device-local
// where the device has such memory, not mapped). Zeroed = no buffer.
struct Buffer {
    VkBuffer buf = VK_NULL_HANDLE;
    VkDeviceMemory mem = VK_NULL_HANDLE;
    std::int64_t size = 0;
    void* ptr = nullptr;
    Buffer_Use use = Buffer_Use::Upload;
};

struct Pipeline_Entry {
    VkFormat format = VK_FORMAT_UNDEFINED;
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkPipeline plain = VK_NULL_HANDLE;  // the UI's: the one for batches of plain kinds only
};

enum class Page_Format : std::uint8_t { Alpha8, RGBA8 };
enum class Canvas_Format : std::uint8_t { RGBA8, RGBA16, RGBA32F, R8, R16 };

struct Page_State {
    bool used = false;
    Page_Format format = Page_Format::Alpha8;
    std::array<std::uint32_t, 2> size{};
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    bool initialized = false;
    std::uint32_t levels = 1;
    bool canvas = false;
    Canvas_Format canvas_format = Canvas_Format::RGBA8;
    Color_Space space = Color_Space::sRGB;
    VkImageView target_view = VK_NULL_HANDLE;
    VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
    bool storage = false;
    VkDescriptorSet storage_set = VK_NULL_HANDLE;
    VkDescriptorPool storage_pool = VK_NULL_HANDLE;
    bool imported = false;
    std::uint64_t read_serial = 0;
    Target read_target{};
    std::uint8_t read_slot = 0;
    std::uint64_t released_serial = 0;
    std::uint64_t made = 0;  // `Renderer::pages_made` when the page was made
};

struct Upload {
    Page page{};
    std::uint32_t x = 0, y = 0, w = 0, h = 0;
    Buffer staging;  // w × h × (1 or 4) bytes at its start, rows packed
};

struct Idle_Buffer {
    Buffer buf;
    std::uint32_t idle = 0;  // ageing turns since it was returned
};

// Idle host-visible buffers waiting to be taken again.
struct Staging {
    std::vector<Idle_Buffer> free;
    std::int64_t bytes = 0;
    std::uint64_t made = 0, reused = 0, dropped = 0;
    bool large_retiring = false;  // a frame's retire list may hold a buffer over `staging_pooled_most`
};
inline constexpr std::int64_t staging_cap = 134'217'728;
inline constexpr std::uint32_t staging_max_idle = 120;
// A larger buffer (a large picture's upload) is not pooled but freed once the work that read
// it has finished: an idle window would otherwise keep it, its frame slot never coming round.
// A 4K video frame (3840 × 2160 RGBA) still fits.
inline constexpr std::int64_t staging_pooled_most = 33'554'432;

struct Frame {
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    VkSemaphore image_available = VK_NULL_HANDLE;
    Buffer vbuf;
    std::vector<Buffer> retire;  // back to the staging pool once `fence` signals
    std::uint64_t serial = 0;
    std::vector<VkSemaphore> sems;  // import semaphores waited on, recycled once `fence` signals
};

enum class Present_Mode : std::uint32_t { Premultiplied, Straight, Opaque };

enum class Target_Fault : std::uint8_t { None, Slots, Drawable, Device, Surface, Objects };
const char* name(Target_Fault f);

// An image that is drawn into and sampled.
struct Sampled_Image {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkExtent2D size{};
};

// A see-through window's scene as its present pass reads it: the pixels copied into a
// storage buffer, row after row, not sampled from the image. Some drivers (lavapipe)
// compile the code that samples an image at the first draw for the image's exact size, so
// sampling the scene would compile again for every window size a program first shows.
struct Scene_Pixels {
    Buffer buf;
    VkDescriptorSet set = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
};

struct Blur_State {
    VkExtent2D extent{};
    VkExtent2D size{};
    std::array<Sampled_Image, 2> targets{};
    bool ready = false;
};

struct Target_State {
    bool used = false;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    bool transparent = false;
    std::array<std::uint32_t, 2> size_px{};
    VkSurfaceFormatKHR format{};
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkPipeline plain_pipeline = VK_NULL_HANDLE;  // for batches of rectangles, glyphs and plain pictures only
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    VkExtent2D extent{};
    std::array<VkSwapchainKHR, 2> retired{};
    std::uint32_t presents = 0;
    std::vector<VkImage> images;
    std::vector<VkImageView> views;
    std::vector<VkSemaphore> render_finished;
    std::vector<VkFence> image_fence;
    std::array<Frame, 2> frames{};
    std::uint32_t slot = 0;
    bool lost = false;
    bool can_blit = false;
    Blur_State blur;
    Sampled_Image scene;
    Scene_Pixels scene_px;
    Present_Mode present = Present_Mode::Premultiplied;
    VkPipeline present_pipeline = VK_NULL_HANDLE;
    // An offscreen target draws into `own` instead of a swapchain (drawings that never
    // reach a window, and pixel checks); it has no surface.
    bool offscreen = false;
    Sampled_Image own;
    // Partial redraws. Each image holds the frame numbered in `image_drawn` (0: nothing
    // known), and a transparent target's scene the one in `scene_drawn`; `changed` keeps
    // what the last frames changed (their damage; none: all of it), frame n at n % its
    // size, so an image a few frames old is brought up to date by drawing again (or, from
    // the scene, copying again) what changed since.
    std::vector<std::uint64_t> image_drawn;
    std::uint64_t scene_drawn = 0;
    std::uint64_t drawn = 0;
    std::array<Region, 8> changed{};
    // What the last frame drew: its region (none: the whole image), the pixels in it and
    // the batches drawn, and whether it drew on an image (a transparent target: a scene) that
    // held no frame before, which is drawn whole; for a transparent target, the pixels copied
    // from its scene.
    Region redrawn{};
    std::uint64_t redrawn_px = 0;
    std::uint32_t batches_drawn = 0;
    bool redrawn_on_blank = false;
    std::uint64_t copied_px = 0;
    // A frame whose pixels were shown from memory, its present held back until the device has
    // drawn it (a software driver's present waits for the draw, which would hold the program
    // up meanwhile): the image and the frame slot whose fence tells it is drawn, and (0: none)
    // the monotonic time before which it counts as still drawing whatever the fence says
    // (VESKA_SLOW_FIRST_DRAW_MS, for the tests of a build whose device draws too fast).
    bool held = false;
    std::uint32_t held_index = 0, held_slot = 0;
    std::uint64_t held_until_ns = 0;
    // Copy-on-scroll: `kept` (of the draw format, in the general layout) holds frame
    // `kept_drawn` (0: none), drawn from `kept_cmds` on `kept_clear` when `r.pages_made` was
    // `kept_pages`; it follows each frame while moves come (`moved_at`: the last frame
    // with one). `scrolled_px`: what the last frame copied for a move.
    Sampled_Image kept;
    std::uint64_t kept_drawn = 0, kept_pages = 0, moved_at = 0;
    std::vector<Cmd> kept_cmds;
    Vec4 kept_clear{};
    bool can_copy_in = false;  // the images take copies
    std::uint64_t scrolled_px = 0;
};

// A command (its index in a frame's list) that may write pixels of a scroll's kept rows, and
// the pixels it may write there.
struct Scroll_Touch {
    std::uint32_t cmd = 0;
    Scissor px;
};

struct Dmabuf_Caps {
    bool import_ok = false;
    bool render_node = false;
    std::int64_t render_major = 0, render_minor = 0;
};

struct Dmabuf_State {
    Dmabuf_Caps caps;
    std::vector<VkSemaphore> pending;  // fences the next submitted frame waits for
    std::vector<VkSemaphore> free;
    bool said = false;
};

// Canvas vocabulary. Canvas texels are straight RGBA (or one channel), rows packed.
enum class Blend_Mode : std::uint8_t {
    Normal,
    Dissolve,
    Darken,
    Multiply,
    Color_Burn,
    Linear_Burn,
    Darker_Color,
    Lighten,
    Screen,
    Color_Dodge,
    Linear_Dodge,
    Lighter_Color,
    Overlay,
    Soft_Light,
    Hard_Light,
    Vivid_Light,
    Linear_Light,
    Pin_Light,
    Hard_Mix,
    Difference,
    Exclusion,
    Subtract,
    Divide,
    Hue,
    Saturation,
    Color,
    Luminosity
};
inline constexpr std::uint32_t blend_mode_count = 27;
enum class Filter_Kind : std::uint8_t { Matrix, Curves, Convert, Lut, Blur, Sharpen };
struct Filter {
    Filter_Kind kind = Filter_Kind::Matrix;
    std::array<std::array<float, 5>, 4> colors{};  // Matrix: out[r] = Σ colors[r][c]·in[c] + colors[r][4]
    Page table{};                                  // Curves, Lut: the table's canvas page
    float sigma = 0, amount = 0, threshold = 0;
    bool linear = false;
};
struct Dab {
    std::array<float, 2> centre{};
    float radius = 0, hardness = 0, strength = 0, angle = 0;
};
struct Stroke_Segment {
    std::array<float, 2> a{}, b{};
    float radius_a = 0, radius_b = 0;
};
struct Stroke_Run {
    std::uint32_t x = 0, y = 0, w = 0, h = 0;
    std::int64_t first = 0, count = 0;
};

inline constexpr std::uint32_t canvas_format_count = 5;
// Bytes a texel and Vulkan format; a value outside the enum counts as RGBA8.
std::uint32_t texel_bytes(Canvas_Format f);
VkFormat vk_format(Canvas_Format f);
using Canvas_Formats = std::uint8_t;  // bit per Canvas_Format
constexpr bool has(Canvas_Formats set, Canvas_Format f) {
    return (set >> unsigned(f)) & 1u;
}

enum class Canvas_Op_Kind : std::uint8_t {
    Clear,
    Write,
    Fill,
    Copy,
    Read,
    Blend,
    Transform,
    Filter,
    Dabs,
    Strokes,
    Shader
};
// One queued canvas operation; the fields its kind does not use stay zero.
struct Canvas_Op {
    Canvas_Op_Kind kind = Canvas_Op_Kind::Clear;
    Page page{};  // the destination (for Read, the page read)
    Page src{};   // Copy, Blend, Transform, Filter
    std::uint32_t x = 0, y = 0, w = 0, h = 0;
    std::uint32_t sx = 0, sy = 0, sw = 0, sh = 0;
    std::array<float, 9> inv{};  // Transform: destination texel to source texel, by columns
    std::uint32_t kernel = 0;    // Transform: resampling kernel
    std::array<float, 4> value{};
    Buffer staging;  // Write: the pixels; Dabs, Strokes: the vertices
    std::int64_t first = 0;
    bool own = false;      // Strokes: this op owns `staging`
    std::uint32_t id = 0;  // Read: the read number
    Page mask{};
    Blend_Mode mode = Blend_Mode::Normal;
    float opacity = 0;
    bool linear = false;
    std::uint32_t seed = 0;
    Filter filter;
    bool solid = false, erase = false;
    std::int64_t count = 0;
    Page tip{};
    Shader shader{};                      // Shader: the application shader
    std::array<Page, 6> inputs{};         // Shader: `count` input pages
    std::array<std::uint8_t, 112> uniforms{};
};
struct Canvas_Pending_Read {
    std::uint32_t id = 0;
    Buffer buf;  // zeroed when no buffer could be had
    std::int64_t size = 0;
};
// One submitted flush: its command buffer, its fence, and what it holds until the fence.
struct Canvas_Batch {
    std::uint64_t id = 0;
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    std::vector<Buffer> staging;
    std::vector<Canvas_Pending_Read> reads;
    bool waited = false;  // a waiter thread uses its fence until the batch's mail is taken
};
// An application's fragment (or compute) shader run over canvases.
enum class Shader_Stage : std::uint8_t { Fragment, Compute };
struct Shader_State {
    bool used = false;
    Shader_Stage stage = Shader_Stage::Fragment;
    VkShaderModule module = VK_NULL_HANDLE;
    std::string entry;
    int inputs = 1;         // input canvases it samples, sets 0 .. inputs - 1
    bool backdrop = false;  // also gets a copy of the destination rectangle
    std::array<std::uint32_t, 2> local{};
    VkPipelineLayout layout = VK_NULL_HANDLE;
    std::array<VkPipeline, 5> pipelines{};
    VkPipeline compute = VK_NULL_HANDLE;
};

struct Canvas_Pipelines {
    VkPipelineLayout layout = VK_NULL_HANDLE;
    std::array<VkPipeline, canvas_format_count> pipelines{};
};

// What became of the pipeline cache file found for the device.
enum class Cache_File : std::uint8_t { None, Loaded, Missing, Unreadable, Damaged, Foreign };
const char* name(Cache_File f);

// The pipeline cache on disk, shared by every program of the user: one file per device and
// driver version in the user's cache folder (see `pipeline_cache_folder`).
struct Pipeline_Cache_Stats {
    std::string path;  // empty: no cache folder (neither XDG_CACHE_HOME nor HOME)
    Cache_File file = Cache_File::None;
    std::size_t loaded = 0;  // bytes of driver data handed to the driver
    // The pipelines made since the device was: compiled anew, or found in the cache (as the
    // driver says; without its word, which `feedback` tells, every one counts as compiled).
    std::uint32_t compiled = 0, found = 0;
    bool feedback = false;
    std::uint32_t compiled_saved = 0;  // `compiled` when the file was last written or checked
    std::uint64_t held = 0;            // the hash of the driver data the file holds
    std::size_t saved = 0;             // bytes of driver data in the file last written
    std::uint32_t saves = 0;
};

struct Ahead;

struct Renderer {
    void* lib = nullptr;
    Vk vk;
    VkInstance inst = VK_NULL_HANDLE;
    std::uint32_t instance_version = 0;
    VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
    bool validation = false;
    std::int64_t validation_errors = 0, validation_warnings = 0;
    bool has_surface_caps2 = false;
    VkPhysicalDevice phys = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    std::string device_name;
    std::uint32_t qfamily = 0;
    VkQueue queue = VK_NULL_HANDLE;
    bool khr_dynamic_rendering = false;
    bool has_incremental_present = false;
    bool portability_subset = false;
    VkPhysicalDeviceMemoryProperties mem_props{};
    std::uint32_t max_image_dim = 0;
    VkCommandPool cmd_pool = VK_NULL_HANDLE;
    VkDescriptorSetLayout desc_layout = VK_NULL_HANDLE;
    std::vector<VkDescriptorPool> desc_pools;
    VkSampler sampler = VK_NULL_HANDLE;
    VkSampler mip_sampler = VK_NULL_HANDLE;
    bool blit_mips = false;
    VkPipelineLayout pipeline_layout = VK_NULL_HANDLE;
    std::vector<Pipeline_Entry> pipelines;
    VkPipelineCache pipeline_cache = VK_NULL_HANDLE;
    Pipeline_Cache_Stats cache;
    bool creation_feedback = false;  // the driver can say whether a pipeline came from the cache
    VkPipelineLayout blur_layout = VK_NULL_HANDLE;
    VkPipeline blur_pipeline = VK_NULL_HANDLE;
    VkDescriptorSetLayout present_set_layout = VK_NULL_HANDLE;  // the scene's pixels, a storage buffer
    VkPipelineLayout present_layout = VK_NULL_HANDLE;
    std::vector<Pipeline_Entry> present_pipelines;
    VkDescriptorSet cur_blur_set = VK_NULL_HANDLE;
    std::array<Target_State, max_targets> targets{};
    // Whether a target may hold a present back: set when one is held, cleared by the look
    // at the targets that finds none, so a turn with none held looks at no target.
    bool presents_may_be_held = false;
    bool device_presented = false;  // a window's present has gone out
    std::vector<Page_State> pages;
    std::uint64_t pages_made = 0;
    std::vector<Upload> uploads;
    Staging staging;
    std::vector<Canvas_Op> canvas_ops;         // queued until the next flush, in call order
    std::vector<Canvas_Batch> canvas_batches;  // submitted, oldest first
    bool writing = false;                      // a direct write into a staging buffer is open
    bool writing_said = false;
    std::uint64_t canvas_next_batch = 0;  // last batch id handed out
    // Read numbers whose op or batch was dropped (a destroyed page, a failed submit, the
    // device's end): the canvas host answers them as failed.
    std::vector<std::uint32_t> canvas_dropped;
    Canvas_Formats canvas_formats = 0;   // formats canvases may use
    Canvas_Formats canvas_filtered = 0;  // sampled with linear filtering, eligible for mips
    Canvas_Formats canvas_storage = 0;   // images get storage usage too
    std::uint64_t canvas_memory = 0;     // largest device-local heap
    std::array<std::array<Page, canvas_format_count>, 2> canvas_scratch{};
    Canvas_Pipelines blend_pipes, transform_pipes, filter_pipes, dab_pipes, stroke_pipes;
    std::vector<Shader_State> shaders;  // application shaders
    Dmabuf_State dmabuf;
    std::uint64_t submits = 0;
    VkSampler nearest_sampler = VK_NULL_HANDLE;
    bool lost = false;
    bool lost_logged = false;
    std::int64_t recoveries_failed = 0;
    std::uint64_t generation = 0;
    // The states of targets removed while the device still drew their held frame, never to be
    // presented (their surfaces are gone); their objects go once it has drawn it.
    std::vector<Target_State> parked;
    std::vector<Vertex> verts;
    std::vector<Batch> batches;
    std::array<Vec4, Region::capacity> clears{};  // the colour each rectangle of the last batches starts from
    std::vector<Vec4> clips;
    std::vector<Scroll_Touch> touch_now, touch_before;  // a scroll's matching, kept between frames
    std::vector<VkRectLayerKHR> rects;
    std::vector<VkSemaphore> waits;
    std::vector<VkPipelineStageFlags> wait_stages;
    std::vector<std::uint8_t> pages_initialized;
    std::string last_error;
    Target_Fault target_fault = Target_Fault::None;
    std::uint64_t frames = 0;
    // The device made ahead on a thread of its own (`prepare`), until the first call that
    // needs a device takes it over.
    std::shared_ptr<Ahead> ahead;
    // Whether the warm-up was looked into once a window was shown (`idle`), and whether
    // its helper was started then for the programs after this one.
    bool warm_looked = false, warm_started = false;
};

// How a backend makes a window surface on the renderer's instance.
using Make_Surface = VkSurfaceKHR (*)(void* user, VkInstance inst, PFN_vkGetInstanceProcAddr get_proc);

// Loads the loader and makes the instance with the backend's instance extensions.
std::expected<void, std::string> init(Renderer& r, std::span<const std::string_view> instance_exts);
// Tears everything down (the device after it idles); `last_error` is kept. A device still
// being made ahead (`prepare`) is left to its thread rather than waited for, and the process
// ends once the program's own end is done, without the driver's (see gpu/internal.hpp).
void destroy(Renderer& r);
// `destroy` at the program's end, when the renderer is not made again: the windows' targets
// no longer drawing are freed and the pipeline cache is written, but the device, the
// instance and the driver are left to the process's end, which frees them at once, rather
// than torn down (on a software driver, some 6 ms of joining its threads, freeing its
// compiled shaders and unloading it). They stay reachable, never reported as leaks, and the
// exit goes on as any other once the device is idle. Under the validation layer everything
// is torn down as by `destroy`.
void destroy_at_end(Renderer& r);
// The program has nothing to do for a while (its loop is about to wait): once the device has
// presented a window's frame (none is held for its draw), work put off until then is
// started. Today that is the warm-up helper of the first program of a device and driver
// (see warm.cpp).
void idle(Renderer& r);
// Starts making the device and the window pipeline of `format` on a thread of its own, so
// the driver's start and shader compiling run while the program goes on to its first frame.
// Until the first target is added the renderer has no device, as before; `target_add` and
// `target_add_offscreen` wait for the thread and take the device over (a device that cannot
// show the first window's surface is made again for it).
void prepare(Renderer& r, VkFormat format);
// Says whether the first window will be see-through, while a `prepare` still runs: said
// before its device is made, the thread makes a see-through window's pipelines (its own
// format and the pass that presents it) in place of the opaque one. Only the first word
// counts; said too late, it changes nothing.
void prepare_window(Renderer& r, bool transparent);
// Waits for a `prepare` and takes its device over; nothing when none runs.
void prepare_take(Renderer& r);
// Whether a `prepare` is still making its device and pipelines. Meanwhile pages can be made
// and uploaded to (their texels kept on the host until the device is taken over, with the
// same page numbers) and a window's first frame drawn on the CPU (`draw_ahead`).
bool prepare_running(const Renderer& r);

// The folder of the pipeline cache files: $XDG_CACHE_HOME/veska/pipelines, else
// $HOME/.cache/veska/pipelines; empty without either.
std::string pipeline_cache_folder();
// Writes the device's pipeline cache to its file when pipelines were compiled since it was
// read or last written, or the file found could not be used; true when it wrote. The
// renderer also does it when the device made ahead has its window pipelines, and when the
// device is destroyed.
bool pipeline_cache_save(Renderer& r);

std::expected<Target, Target_Fault> target_add(Renderer& r, VkSurfaceKHR surface, std::array<std::uint32_t, 2> size_px,
                                               bool transparent);
// A target with an image of its own and no surface; the device is made without a surface
// when none exists yet.
std::expected<Target, Target_Fault> target_add_offscreen(Renderer& r, std::array<std::uint32_t, 2> size_px,
                                                         bool transparent);
void target_remove(Renderer& r, Target t, VkSurfaceKHR surface);
void target_resize(Renderer& r, Target t, std::array<std::uint32_t, 2> size_px);
// The last drawn image of an offscreen target, RGBA8 rows top first (its stored bytes).
std::expected<std::vector<std::uint8_t>, std::string> target_read(Renderer& r, Target t);

// Where a window's first frame may be shown before the device has drawn it: `show` is given
// its pixels drawn on the CPU (RGBA8 rows top first, sRGB-encoded, opaque, at the target's
// extent) once the device's frame is submitted and before it is presented.
struct Early_Frame {
    void* user = nullptr;
    void (*show)(void* user, std::span<const std::uint8_t> rgba, std::array<std::uint32_t, 2> size) = nullptr;
};

// A window's frame drawn on the CPU before the renderer has a device (while `prepare_running`),
// as `render` would draw it on an opaque window of `size`: RGBA8 rows top first, sRGB-encoded,
// as Early_Frame's. False when it holds what only the device draws (the full shaders' kinds,
// pages that are not the frame's own); the frame is then left to the device.
bool draw_ahead(Renderer& r, std::span<const Cmd> cmds, Vec4 clear, std::array<std::uint32_t, 2> size,
                std::vector<std::uint8_t>& rgba);

// Draws a frame. `damage` names the rectangles that changed since the target's last frame
// (empty: everything): the image is then drawn again only inside them (and whatever older
// frames changed since the image was last drawn), and they are what is presented. With
// `early`, an opaque target's frame that only the plain UI shaders draw, from pages that
// hold nothing but what this frame uploads (a window's first), is also drawn on the CPU and
// handed to it; its present is then held until the device has drawn it (see presents_send).
// With `move`, a frame whose content moved by whole pixels copies what stays in sight from
// the frame before and draws the rest (see `Scroll_Move`); the pixels are those of a frame
// drawn without it.
Render_Result render(Renderer& r, Target t, std::span<const Cmd> cmds, Vec4 clear, std::span<const Vec4> damage,
                     const Early_Frame* early = nullptr, const Scroll_Move* move = nullptr);

// Whether the target's frame shown from memory is still held for the device's draw: a caller
// that would draw its next frame can wait for it (the window shows that picture meanwhile)
// instead of having the frame's present wait, holding the program up.
bool frame_held(Renderer& r, Target t);

// Presents the held frames the device has drawn by now and frees the removed targets' objects
// it has done with; true while a frame is still held or a removed target still drawn (the
// run loop calls it every turn, and soon again while it says so). A target's next frame
// presents its held one first, waiting for its draw.
bool presents_send(Renderer& r);

// Rebuilds the device after a loss: every target keeps its number and its window surface
// and gets new GPU objects; every page is gone (page numbers start again), so whatever was
// uploaded must be uploaded again. False when no device could be made (tried again later).
bool recover(Renderer& r);

Page atlas_create(Renderer& r, Page_Format format, std::array<std::uint32_t, 2> size);
// An RGBA page with a full mip chain when the device can blit one.
Page picture_create(Renderer& r, std::array<std::uint32_t, 2> size);
void atlas_upload(Renderer& r, Page page, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h,
                  std::span<const std::uint8_t> pixels);
void atlas_destroy(Renderer& r, Page page);

// Ages the idle staging buffers and frees the large ones whose frame the device has drawn;
// true while such a buffer is still being read (the run loop calls it once per turn, and
// soon again while it says so).
bool staging_age(Renderer& r);

// Canvas pages. Operations are queued in `canvas_ops` and recorded by `canvas_flush`.
// Sets the canvas format sets from what the device can do with each format.
void canvas_formats_probe(Renderer& r);
// A canvas page, 0 when it cannot be made; `clear` queues a clear of the whole page.
Page canvas_make(Renderer& r, std::array<std::uint32_t, 2> size, Canvas_Format format, Color_Space space, bool clear,
                 bool mips);
// The record of a live canvas page (in use, a canvas, not imported), else null.
Page_State* canvas_page(Renderer& r, Page page);
// A scratch page of at least `size` (slot 0 or 1); scratch pages only grow.
Page_State* canvas_scratch(Renderer& r, Canvas_Format format, std::array<std::uint32_t, 2> size, std::uint32_t slot);
// Queues a write of w × h texels of the page's format (rows packed) through a pooled
// buffer; false when the page is not a live canvas page holding the rectangle, the bytes
// are too few or no buffer can be had.
bool canvas_queue_write(Renderer& r, Page page, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h,
                        std::span<const std::uint8_t> bytes);
// Queues a write of (0, 0, w, h) whose bytes the caller fills before the next flush: the
// mapped memory of its buffer; empty when it cannot be had or a direct write is open.
std::span<std::uint8_t> canvas_queue_write_open(Renderer& r, Page page, std::uint32_t w, std::uint32_t h);
// Queues one op of brush dabs (round, or shaped by the tip page when it is live).
void canvas_dabs(Renderer& r, Page page, std::span<const Dab> dabs, Page tip);
// Queues one op per valid run over one vertex buffer of all segments; each run clears its
// rectangle and draws the coverage of its segments.
void canvas_strokes(Renderer& r, Page page, std::span<const Stroke_Segment> segments, std::span<const Stroke_Run> runs);
// Records every queued op into one batch with its own fence and submits it. `batch` is the
// new batch's id, 0 when nothing was submitted; true only when the batch holds reads.
bool canvas_flush(Renderer& r, std::uint64_t& batch);
Canvas_Batch* canvas_batch_find(Renderer& r, std::uint64_t id);
// Whether the batch's fence has signalled.
bool canvas_batch_done(Renderer& r, const Canvas_Batch& b);
void canvas_batch_free(Renderer& r, std::uint64_t id);
// Registers a fragment shader from SPIR-V: the first entry point, which must be a fragment
// one, sampling one input canvas. 0 for code that is not that (nothing is said) or when
// Vulkan refuses it (said once through `last_error`).
Shader shader_create(Renderer& r, std::span<const std::uint32_t> code);
// The record of a shader in use, else null.
Shader_State* shader_state(Renderer& r, Shader s);
void shader_state_destroy(Renderer& r, Shader_State& s);
// Waits for the device, then frees the shader's slot.
void shader_destroy(Renderer& r, Shader s);
// Waits for the device and frees every batch, queued op, pipeline and pooled buffer.
void canvas_shutdown(Renderer& r);

Page dmabuf_import(Renderer& r, int fd, std::uint32_t fourcc, std::uint32_t w, std::uint32_t h, std::uint32_t stride,
                   std::uint32_t offset, std::uint64_t modifier);
void dmabuf_fence_import(Renderer& r, Page page, int fd);

}  // namespace gpu
