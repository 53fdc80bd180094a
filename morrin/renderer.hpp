// The Vulkan renderer: one device and queue, one pipeline, and a window target per window
// drawn (SDL windows and surfaces the program owns alike), each with its swapchain, two
// frames in flight and its draw list.
#pragma once

#include <vulkan/vulkan_core.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "gpu/vk.hpp"
#include "morrin/draw.hpp"
#include "morrin/image.hpp"
#include "morrin/morrin.hpp"
#include "morrin/text.hpp"
#include "morrin/view.hpp"

namespace morrin {

inline constexpr int frames_in_flight = 2;

struct Pipeline {
    VkShaderModule vert_module = VK_NULL_HANDLE;
    VkShaderModule frag_module = VK_NULL_HANDLE;
    VkDescriptorSetLayout dset_layout = VK_NULL_HANDLE;
    VkPipelineLayout pipe_layout = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkSampler sampler = VK_NULL_HANDLE;
    VkDescriptorPool dset_pool = VK_NULL_HANDLE;  // 256 sets: the targets' default sets and glyph pages
};

// A buffer in host-visible coherent memory and its capacity.
struct Gpu_Buffer {
    VkBuffer buf = VK_NULL_HANDLE;
    VkDeviceMemory mem = VK_NULL_HANDLE;
    VkDeviceSize bytes = 0;
};

struct Window_Target {
    Window* platform = nullptr;  // the key by which frame_begin finds the target
    bool platform_owned = false;
    SDL_Window* window = nullptr;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    VkFormat swap_format = VK_FORMAT_UNDEFINED;
    VkExtent2D swap_extent{};
    std::vector<VkImage> swap_images;
    std::vector<VkImageView> swap_views;
    std::array<VkCommandBuffer, frames_in_flight> cmd_buffers{};
    std::array<VkSemaphore, frames_in_flight> image_available{};
    std::vector<VkSemaphore> render_finished;  // one per swapchain image
    std::array<VkFence, frames_in_flight> in_flight{};
    std::uint64_t frame = 0;
    std::uint32_t cur_slot = 0, cur_image = 0;
    Batch batch;
    VkCommandPool cmd_pool = VK_NULL_HANDLE;
    // One geometry pair per frame slot, so that an upload never touches what the other
    // frame, still on the GPU, reads.
    std::array<Gpu_Buffer, frames_in_flight> vertex{}, index{};
    VkDescriptorSet dset = VK_NULL_HANDLE;
    Color frame_clear{};
    Batch_Frame sizes;  // fb_size, fb_size_px, scale and the alpha multiplier of the open frame
    bool frame_valid = false;
    std::array<std::uint64_t, frames_in_flight> slot_serial{};  // the last submission of each slot
    Widget_Store* widgets = nullptr;
    std::vector<Overlay_Entry> overlays;  // this frame's layers, drawn after the tree
};

struct Renderer {
    gpu::Vk vk;
    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice phys_device = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    std::uint32_t queue_family_idx = 0;
    VkPhysicalDeviceMemoryProperties mem_props{};
    bool lazy_present = true;
    VkPresentModeKHR present_mode = VK_PRESENT_MODE_FIFO_KHR;
    VkCommandPool device_cmd_pool = VK_NULL_HANDLE;
    Pipeline pipeline;
    Image_Cache images;
    std::uint64_t submits = 0;         // frame submissions so far, of every target
    std::uint64_t views_measured = 0;  // view_size calls so far, for tests of the layout's cost
    Text text;
    // Page 0 of the glyph pages, the default set's texture.
    VkImage atlas_image = VK_NULL_HANDLE;
    VkDeviceMemory atlas_mem = VK_NULL_HANDLE;
    VkImageView atlas_view = VK_NULL_HANDLE;
    bool dmabuf_ok = false;
    bool dmabuf_foreign = false;
    std::vector<Window_Target*> targets;  // the primary first
    Window_Target* cur = nullptr;
};

const char* vk_result_name(VkResult r);

bool renderer_init(Renderer& r, Window& primary);
void renderer_destroy(Renderer& r);
bool vk_create_swapchain(Renderer& r, const Window& w);
void vk_destroy_swapchain(Renderer& r);
bool vk_create_commands_and_sync(Renderer& r);
void vk_destroy_commands_and_sync(Renderer& r);
bool vk_create_render_finished_semaphores(Renderer& r);
// Waits for the device, remakes `w`'s swapchain; nothing while its pixel size is 0 on an axis.
void swapchain_recreate(Renderer& r, Window& w);
bool vk_has_device_ext(Renderer& r, const char* name);
std::uint32_t vk_find_mem_type(Renderer& r, std::uint32_t allowed, VkMemoryPropertyFlags wanted);
VkDeviceMemory vk_make_buffer(Renderer& r, VkDeviceSize size, VkBufferUsageFlags usage, VkBuffer* out);
VkCommandBuffer vk_begin_one_shot(Renderer& r);
void vk_end_one_shot(Renderer& r, VkCommandBuffer cmd);
void vk_image_barrier(Renderer& r, VkCommandBuffer cmd, VkImage image, VkImageSubresourceRange range,
                      VkAccessFlags src_access, VkAccessFlags dst_access, VkImageLayout old_layout,
                      VkImageLayout new_layout, VkPipelineStageFlags src_stage, VkPipelineStageFlags dst_stage);

// A set of the pipeline's layout from `pool`, binding 0 = the sampler and `view`; false
// (with "morrin: AllocateDescriptorSets (`what`): …") when the pool has none left.
bool vk_sampler_set(Renderer& r, VkDescriptorPool pool, VkImageView view, const char* what, VkDescriptorSet* out);
// Rewrites a sampler set to sample another view.
void vk_point_set(Renderer& r, VkDescriptorSet set, VkImageView view);

bool pipeline_init(Pipeline& p, Renderer& r);
void pipeline_destroy(Pipeline& p, Renderer& r);

// Window targets.
bool target_vk_init(Renderer& r, Window_Target& t);
// Adds a target for a further window (SDL-owned when `owned`), draws its first frame
// cleared with `clear`; false, with `targets` and `cur` as they were, on failure.
bool target_add(Renderer& r, Window* w, bool owned, Color clear);
// Removes a target other than the primary; `cur` goes back to what it was (the primary
// when the removed one was current).
void target_remove(Renderer& r, Window_Target* t);
// Frees everything of a target and the record (and an owned window); `cur` is left on it.
void target_teardown(Renderer& r, Window_Target* t);
Window_Target* target_of(Renderer& r, const Window* w);
Window_Id window_id_of(const Window_Target* t);

bool renderer_add_embedded_surface(Renderer& r, Window* w, Color clear);

// A frame on the window's target; false when it is skipped (or the window has no target).
bool frame_begin(Renderer& r, Window& w, Color clear);
void frame_end(Renderer& r);
// After the current target's frame: the drag that wants an icon gets its visual rendered
// into `icon_px` (its measured size, 1 to 320 pixels a side, transparent around it).
void drag_icon_render(Renderer& r);

}  // namespace morrin
