// Bringing the renderer up for the first window, swapchains and frame synchronisation,
// the small Vulkan helpers the other renderer files share, and the teardown.
#include "morrin/renderer.hpp"

#include <SDL3/SDL.h>
#include <SDL3/SDL_vulkan.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "morrin/text_ostel.hpp"
#include "morrin/widget.hpp"

namespace morrin {
namespace {

// Fills one slot of the function table. The target type is deduced from the slot itself, so the
// loading macros can name just the function and need no cast of their own.
template <class F>
void load(F& slot, PFN_vkVoidFunction f) {
    slot = reinterpret_cast<F>(f);
}

// True only if one entry pairs BGRA8 sRGB with the non-linear sRGB colour space. A surface
// offering that format in another colour space does not count, and the caller then falls back to
// the first entry listed.
bool has_surface_format(const std::vector<VkSurfaceFormatKHR>& formats) {
    for (auto f : formats)
        if (f.format == VK_FORMAT_B8G8R8A8_SRGB && f.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) return true;
    return false;
}

}  // namespace

const char* vk_result_name(VkResult r) {
    return gpu::result_name(r);
}

// Builds everything in dependency order: loader, instance, surface, device, swapchain, shared
// resources, then the first target's own. A failing step prints a line and returns false without
// undoing earlier ones; what was made stays recorded in `r`, where renderer_destroy finds it.
bool renderer_init(Renderer& r, Window& primary) {
    r.targets.clear();
    // The target joins the list before any Vulkan call, so that a later failure still leaves it
    // reachable for teardown. It must also be current by then, because the swapchain and sync
    // helpers below take their target from `r.cur`.
    auto* t = new Window_Target{};
    t->platform = &primary;
    t->widgets = widget_store_new();
    t->window = primary.handle;
    r.targets.push_back(t);
    r.cur = t;

    PFN_vkGetInstanceProcAddr gipa = nullptr;
    // An embedded window brings its own loader entry point, extensions and surface callback, since
    // SDL did not create it. The same split recurs below for the extension list and the surface.
    if (primary.embedded) {
        gipa = reinterpret_cast<PFN_vkGetInstanceProcAddr>(primary.emb_get_proc_addr);
    } else {
        gipa = reinterpret_cast<PFN_vkGetInstanceProcAddr>(SDL_Vulkan_GetVkGetInstanceProcAddr());
    }
    if (!gipa) {
        std::fprintf(stderr,
                     "morrin: Vulkan_GetVkGetInstanceProcAddr returned nil (window missing {{.VULKAN}} flag?)\n");
        return false;
    }
    r.vk.vkGetInstanceProcAddr = gipa;
// Functions looked up with a null instance are those callable before an instance exists;
// vkCreateInstance is among them. The other tables follow in two stages, once the instance and
// then the device are there.
#define MORRIN_LOAD_GLOBAL(n) load(r.vk.n, gipa(VK_NULL_HANDLE, #n));
    GPU_VK_GLOBAL(MORRIN_LOAD_GLOBAL)
#undef MORRIN_LOAD_GLOBAL
    if (!r.vk.vkCreateInstance) {
        std::fprintf(stderr, "morrin: CreateInstance: %s\n", vk_result_name(VK_ERROR_INITIALIZATION_FAILED));
        return false;
    }

    std::vector<const char*> exts;
    if (primary.embedded) {
        // Iterates by reference because `exts` keeps only the character pointers. A copied string
        // would be gone at the end of its iteration and leave a dangling pointer for
        // vkCreateInstance.
        for (auto& e : primary.emb_instance_exts) exts.push_back(e.c_str());
    } else {
        Uint32 n = 0;
        const char* const* names = SDL_Vulkan_GetInstanceExtensions(&n);
        for (Uint32 i = 0; names && i < n; ++i) exts.push_back(names[i]);
    }
    // Version 1.3 is where dynamic rendering became core, which is why its commands are loaded
    // below under names without a KHR suffix.
    VkApplicationInfo app{.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO,
                          .pApplicationName = "morrin",
                          .applicationVersion = VK_MAKE_VERSION(0, 1, 0),
                          .pEngineName = "morrin",
                          .engineVersion = VK_MAKE_VERSION(0, 1, 0),
                          .apiVersion = VK_API_VERSION_1_3};
    VkInstanceCreateInfo ici{.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO,
                             .pApplicationInfo = &app,
                             .enabledExtensionCount = std::uint32_t(exts.size()),
                             .ppEnabledExtensionNames = exts.data()};
    VkResult res = r.vk.vkCreateInstance(&ici, nullptr, &r.instance);
    if (res != VK_SUCCESS) {
        // The output handle has no defined value after a failed create, so it is reset to null.
        // Teardown tests handles against null to decide what exists; the same reset follows the
        // other creates here.
        r.instance = VK_NULL_HANDLE;
        std::fprintf(stderr, "morrin: CreateInstance: %s\n", vk_result_name(res));
        return false;
    }
// Needs the live instance: these pointers, the surface and physical device queries among them, are
// used from the next step on.
#define MORRIN_LOAD_INSTANCE(n) load(r.vk.n, gipa(r.instance, #n));
    GPU_VK_INSTANCE(MORRIN_LOAD_INSTANCE)
#undef MORRIN_LOAD_INSTANCE

    if (primary.embedded) {
        // The callback hands the surface back as a 64-bit integer, which is turned into the handle
        // type only after it reports success.
        std::uint64_t s = 0;
        if (!primary.emb_create_surface(r.instance, primary.emb_user, &s)) {
            std::fprintf(stderr, "morrin: embedded create_surface failed\n");
            return false;
        }
        t->surface = reinterpret_cast<VkSurfaceKHR>(s);
    } else if (!SDL_Vulkan_CreateSurface(primary.handle, r.instance, nullptr, &t->surface)) {
        std::fprintf(stderr, "morrin: Vulkan_CreateSurface: %s\n", SDL_GetError());
        return false;
    }

    // The surface has to exist before a GPU is chosen, since each candidate is tested for
    // presenting to this very surface.
    std::uint32_t count = 0;
    r.vk.vkEnumeratePhysicalDevices(r.instance, &count, nullptr);
    if (count == 0) {
        std::fprintf(stderr, "morrin: no Vulkan-capable GPUs\n");
        return false;
    }
    std::vector<VkPhysicalDevice> devices(count);
    r.vk.vkEnumeratePhysicalDevices(r.instance, &count, devices.data());
    // Starting at 0 lets any usable device win, as the lowest score is 1. The comparison is
    // strict, so the first of equals stays: an integrated GPU (1) followed by two discrete ones
    // (1001 each) ends with the first discrete one, after two gpu lines have been printed.
    int best = 0;
    for (VkPhysicalDevice d : devices) {
        std::uint32_t nf = 0;
        r.vk.vkGetPhysicalDeviceQueueFamilyProperties(d, &nf, nullptr);
        std::vector<VkQueueFamilyProperties> families(nf);
        r.vk.vkGetPhysicalDeviceQueueFamilyProperties(d, &nf, families.data());
        // Takes the first family that can both draw and present. One queue then serves both, so
        // swapchain images can be exclusive and never need an ownership transfer between families.
        // A device with no such family is passed over.
        int family = -1;
        for (std::uint32_t i = 0; i < nf && family < 0; ++i) {
            VkBool32 present = VK_FALSE;
            r.vk.vkGetPhysicalDeviceSurfaceSupportKHR(d, i, t->surface, &present);
            if ((families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) && present) family = int(i);
        }
        if (family < 0) continue;
        VkPhysicalDeviceProperties props;
        r.vk.vkGetPhysicalDeviceProperties(d, &props);
        int score = props.deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU ? 1001 : 1;
        if (score > best) {
            best = score;
            r.phys_device = d;
            r.queue_family_idx = std::uint32_t(family);
            std::printf("morrin: gpu %s\n", props.deviceName);
            std::fflush(stdout);
        }
    }
    if (!r.phys_device) {
        std::fprintf(stderr, "morrin: no Vulkan GPU with graphics + present support\n");
        return false;
    }
    r.vk.vkGetPhysicalDeviceMemoryProperties(r.phys_device, &r.mem_props);

    // The swapchain extension is required, so a device without it fails at vkCreateDevice. The
    // dma-buf group is optional and enabled only when all three extensions are present; the
    // foreign-queue one is considered only on top of that group.
    std::vector<const char*> dev_exts{VK_KHR_SWAPCHAIN_EXTENSION_NAME};
    if (vk_has_device_ext(r, "VK_KHR_external_memory_fd") && vk_has_device_ext(r, "VK_EXT_external_memory_dma_buf") &&
        vk_has_device_ext(r, "VK_EXT_image_drm_format_modifier")) {
        dev_exts.insert(dev_exts.end(), {"VK_KHR_external_memory_fd", "VK_EXT_external_memory_dma_buf",
                                         "VK_EXT_image_drm_format_modifier"});
        // These flags record what was really enabled on the device, not merely what it lists, so
        // code relying on the extensions can test them.
        r.dmabuf_ok = true;
        if (vk_has_device_ext(r, "VK_EXT_queue_family_foreign")) {
            dev_exts.push_back("VK_EXT_queue_family_foreign");
            r.dmabuf_foreign = true;
        }
    }
    float priority = 1.0f;
    VkDeviceQueueCreateInfo q{.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO,
                              .queueFamilyIndex = r.queue_family_idx,
                              .queueCount = 1,
                              .pQueuePriorities = &priority};
    // Support for version 1.3 alone does not switch the feature on; it must be requested through
    // the `pNext` chain before vkCmdBeginRendering may be used.
    VkPhysicalDeviceDynamicRenderingFeatures dynamic{
        .sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DYNAMIC_RENDERING_FEATURES, .dynamicRendering = VK_TRUE};
    VkDeviceCreateInfo dci{.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO,
                           .pNext = &dynamic,
                           .queueCreateInfoCount = 1,
                           .pQueueCreateInfos = &q,
                           .enabledExtensionCount = std::uint32_t(dev_exts.size()),
                           .ppEnabledExtensionNames = dev_exts.data()};
    res = r.vk.vkCreateDevice(r.phys_device, &dci, nullptr, &r.device);
    if (res != VK_SUCCESS) {
        r.device = VK_NULL_HANDLE;
        std::fprintf(stderr, "morrin: CreateDevice: %s\n", vk_result_name(res));
        return false;
    }
// Pointers fetched through vkGetDeviceProcAddr belong to this one device and become useless once
// it is destroyed.
#define MORRIN_LOAD_DEVICE(n) load(r.vk.n, r.vk.vkGetDeviceProcAddr(r.device, #n));
    GPU_VK_DEVICE(MORRIN_LOAD_DEVICE)
#undef MORRIN_LOAD_DEVICE
    load(r.vk.vkCmdBeginRendering, r.vk.vkGetDeviceProcAddr(r.device, "vkCmdBeginRendering"));
    load(r.vk.vkCmdEndRendering, r.vk.vkGetDeviceProcAddr(r.device, "vkCmdEndRendering"));
    r.vk.vkGetDeviceQueue(r.device, r.queue_family_idx, 0, &r.queue);

    // This pool serves the one-shot command buffers and is shared by the whole renderer. Each
    // target has a separate pool for its frames, so that tearing down a target leaves this one
    // alone.
    VkCommandPoolCreateInfo pool{.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO,
                                 .flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT,
                                 .queueFamilyIndex = r.queue_family_idx};
    if ((res = r.vk.vkCreateCommandPool(r.device, &pool, nullptr, &r.device_cmd_pool)) != VK_SUCCESS) {
        r.device_cmd_pool = VK_NULL_HANDLE;
        std::fprintf(stderr, "morrin: CreateCommandPool (device): %s\n", vk_result_name(res));
        return false;
    }
    // The order matters: the semaphore step makes one semaphore per swapchain image and so needs
    // the image list that vk_create_swapchain fills.
    if (!vk_create_swapchain(r, primary) || !vk_create_commands_and_sync(r) || !vk_create_render_finished_semaphores(r))
        return false;
    if (!text_gpu_init(r) || !text_start(r)) {
        std::fprintf(stderr, "morrin: text init failed\n");
        return false;
    }
    if (!pipeline_init(r.pipeline, r)) {
        std::fprintf(stderr, "morrin: pipeline init failed\n");
        return false;
    }
    if (!image_cache_init(r.images, r)) {
        std::fprintf(stderr, "morrin: image cache init failed\n");
        return false;
    }
    // Runs after pipeline_init, so the descriptor pool that holds the targets' default sets
    // already exists.
    if (!target_vk_init(r, *t)) {
        std::fprintf(stderr, "morrin: target_vk_init (primary) failed\n");
        return false;
    }
    return true;
}

// Compares whole names, so a name that is just a prefix of a listed extension does not match. It
// reads `phys_device`, so a GPU must have been chosen, and it enumerates the list anew on every
// call.
bool vk_has_device_ext(Renderer& r, const char* name) {
    std::uint32_t n = 0;
    r.vk.vkEnumerateDeviceExtensionProperties(r.phys_device, nullptr, &n, nullptr);
    std::vector<VkExtensionProperties> props(n);
    r.vk.vkEnumerateDeviceExtensionProperties(r.phys_device, nullptr, &n, props.data());
    for (auto& p : props)
        if (std::string_view(p.extensionName) == name) return true;
    return false;
}

// Bit i of `allowed` stands for memory type i, hence the bound of 32. The first allowed type
// having all the wanted properties wins, and extra properties do no harm. With allowed = 6 (types
// 1 and 2) and only types 0 and 2 having the properties, type 0 is masked out, type 1 lacks them
// and the result is 2.
std::uint32_t vk_find_mem_type(Renderer& r, std::uint32_t allowed, VkMemoryPropertyFlags wanted) {
    for (std::uint32_t i = 0; i < r.mem_props.memoryTypeCount && i < 32; ++i)
        if ((allowed & (1u << i)) && (r.mem_props.memoryTypes[i].propertyFlags & wanted) == wanted) return i;
    std::fprintf(stderr, "morrin: no compatible memory type for bits=%x props=%x\n", allowed, unsigned(wanted));
    return 0;
}

// Returns the memory and hands the buffer out through `out`; the caller owns both and must free
// both. On failure both are null and nothing is left allocated. The memory is host-visible and
// coherent, so it can be mapped and written without explicit flushes.
VkDeviceMemory vk_make_buffer(Renderer& r, VkDeviceSize size, VkBufferUsageFlags usage, VkBuffer* out) {
    *out = VK_NULL_HANDLE;
    VkBufferCreateInfo info{.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO,
                            .size = size,
                            .usage = usage,
                            .sharingMode = VK_SHARING_MODE_EXCLUSIVE};
    VkResult res = r.vk.vkCreateBuffer(r.device, &info, nullptr, out);
    if (res != VK_SUCCESS) {
        *out = VK_NULL_HANDLE;
        std::fprintf(stderr, "morrin: CreateBuffer: %s\n", vk_result_name(res));
        return VK_NULL_HANDLE;
    }
    // The allocation uses the driver's required size, which may exceed `size` because of alignment
    // and padding.
    VkMemoryRequirements req;
    r.vk.vkGetBufferMemoryRequirements(r.device, *out, &req);
    VkMemoryAllocateInfo alloc{
        .sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO,
        .allocationSize = req.size,
        .memoryTypeIndex = vk_find_mem_type(
            r, req.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT)};
    VkDeviceMemory mem = VK_NULL_HANDLE;
    if ((res = r.vk.vkAllocateMemory(r.device, &alloc, nullptr, &mem)) != VK_SUCCESS) {
        std::fprintf(stderr, "morrin: AllocateMemory: %s\n", vk_result_name(res));
        // The buffer exists by now but has no memory, so it is destroyed here; a caller seeing a
        // null result has nothing to clean up.
        r.vk.vkDestroyBuffer(r.device, *out, nullptr);
        *out = VK_NULL_HANDLE;
        return VK_NULL_HANDLE;
    }
    r.vk.vkBindBufferMemory(r.device, *out, mem, 0);
    return mem;
}

// Starts a command buffer for a single submission, to be finished by vk_end_one_shot. Null means
// the allocation failed and there is nothing to record into or to pass on.
VkCommandBuffer vk_begin_one_shot(Renderer& r) {
    VkCommandBufferAllocateInfo info{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO,
                                     .commandPool = r.device_cmd_pool,
                                     .level = VK_COMMAND_BUFFER_LEVEL_PRIMARY,
                                     .commandBufferCount = 1};
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    if (r.vk.vkAllocateCommandBuffers(r.device, &info, &cmd) != VK_SUCCESS) return VK_NULL_HANDLE;
    VkCommandBufferBeginInfo begin{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO,
                                   .flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT};
    r.vk.vkBeginCommandBuffer(cmd, &begin);
    return cmd;
}

// Submits and blocks until the queue is empty, so on return the GPU has finished the work and
// resources used only by it may be released. The queue is the one the frames use, so this also
// waits for every frame in flight; it is too costly for a per-frame path.
void vk_end_one_shot(Renderer& r, VkCommandBuffer cmd) {
    r.vk.vkEndCommandBuffer(cmd);
    VkSubmitInfo submit{.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO, .commandBufferCount = 1, .pCommandBuffers = &cmd};
    r.vk.vkQueueSubmit(r.queue, 1, &submit, VK_NULL_HANDLE);
    r.vk.vkQueueWaitIdle(r.queue);
    r.vk.vkFreeCommandBuffers(r.device, r.device_cmd_pool, 1, &cmd);
}

// Records a layout change and memory dependency for one image. The caller must give stages that
// match the access masks, and an old layout that is the image's real one, or UNDEFINED where its
// contents may be lost.
void vk_image_barrier(Renderer& r, VkCommandBuffer cmd, VkImage image, VkImageSubresourceRange range,
                      VkAccessFlags src_access, VkAccessFlags dst_access, VkImageLayout old_layout,
                      VkImageLayout new_layout, VkPipelineStageFlags src_stage, VkPipelineStageFlags dst_stage) {
    VkImageMemoryBarrier b{.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
                           .srcAccessMask = src_access,
                           .dstAccessMask = dst_access,
                           .oldLayout = old_layout,
                           .newLayout = new_layout,
                           .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                           .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                           .image = image,
                           .subresourceRange = range};
    r.vk.vkCmdPipelineBarrier(cmd, src_stage, dst_stage, 0, 0, nullptr, 0, nullptr, 1, &b);
}

// Makes the swapchain and its views for `r.cur`, while `w` supplies just the pixel size. It
// appends to `swap_views`, so a previous swapchain must have gone through vk_destroy_swapchain
// first.
bool vk_create_swapchain(Renderer& r, const Window& w) {
    Window_Target& t = *r.cur;
    VkSurfaceCapabilitiesKHR caps;
    r.vk.vkGetPhysicalDeviceSurfaceCapabilitiesKHR(r.phys_device, t.surface, &caps);
    std::uint32_t n = 0;
    r.vk.vkGetPhysicalDeviceSurfaceFormatsKHR(r.phys_device, t.surface, &n, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(n);
    r.vk.vkGetPhysicalDeviceSurfaceFormatsKHR(r.phys_device, t.surface, &n, formats.data());
    if (formats.empty()) {
        std::fprintf(stderr, "morrin: CreateSwapchainKHR: %s\n", vk_result_name(VK_ERROR_FORMAT_NOT_SUPPORTED));
        return false;
    }
    // An sRGB format makes the GPU encode linear colour when it writes. If the pair is not
    // offered, the first listed format is used, and it may not do that.
    VkSurfaceFormatKHR format = has_surface_format(formats)
                                    ? VkSurfaceFormatKHR{VK_FORMAT_B8G8R8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}
                                    : formats[0];
    VkExtent2D extent = caps.currentExtent;
    // Width 0xFFFFFFFF is Vulkan's way of saying that the swapchain decides the surface's size.
    // Only then does the window's pixel size count, clamped to the limits: 5000 wide with a
    // maximum of 4096 gives 4096. Otherwise the surface's own extent is binding.
    if (extent.width == 0xFFFFFFFFu) {
        extent.width = std::clamp(w.size_px[0], caps.minImageExtent.width, caps.maxImageExtent.width);
        extent.height = std::clamp(w.size_px[1], caps.minImageExtent.height, caps.maxImageExtent.height);
    }
    r.vk.vkGetPhysicalDeviceSurfacePresentModesKHR(r.phys_device, t.surface, &n, nullptr);
    std::vector<VkPresentModeKHR> modes(n);
    r.vk.vkGetPhysicalDeviceSurfacePresentModesKHR(r.phys_device, t.surface, &n, modes.data());
    auto offered = [&](VkPresentModeKHR m) { return std::ranges::find(modes, m) != modes.end(); };
    // FIFO is the one mode every implementation must support, so it needs no check. A non-empty
    // MORRIN_BENCH_UNCAP asks for IMMEDIATE and takes precedence over MAILBOX; if IMMEDIATE is not
    // offered, the MAILBOX test still applies.
    VkPresentModeKHR mode = VK_PRESENT_MODE_FIFO_KHR;
    const char* uncap = std::getenv("MORRIN_BENCH_UNCAP");
    if (uncap && *uncap && offered(VK_PRESENT_MODE_IMMEDIATE_KHR))
        mode = VK_PRESENT_MODE_IMMEDIATE_KHR;
    else if (r.lazy_present && offered(VK_PRESENT_MODE_MAILBOX_KHR))
        mode = VK_PRESENT_MODE_MAILBOX_KHR;
    // One image above the minimum lowers the chance of waiting for the driver to release one. A
    // maximum of 0 means no limit: minimum 2 with maximum 0 gives 3, while minimum 2 with maximum
    // 2 gives 2.
    std::uint32_t images = caps.minImageCount + 1;
    if (caps.maxImageCount != 0 && caps.maxImageCount < images) images = caps.maxImageCount;
    VkCompositeAlphaFlagBitsKHR alpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    // The first supported mode in this order wins, preferring those that can let the window's
    // alpha through; opaque remains when none of the three is supported.
    for (auto a : {VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR, VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR,
                   VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR})
        if (caps.supportedCompositeAlpha & a) {
            alpha = a;
            break;
        }
    VkSwapchainCreateInfoKHR info{.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR,
                                  .surface = t.surface,
                                  .minImageCount = images,
                                  .imageFormat = format.format,
                                  .imageColorSpace = format.colorSpace,
                                  .imageExtent = extent,
                                  .imageArrayLayers = 1,
                                  .imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                                  .imageSharingMode = VK_SHARING_MODE_EXCLUSIVE,
                                  .preTransform = caps.currentTransform,
                                  .compositeAlpha = alpha,
                                  .presentMode = mode,
                                  .clipped = VK_TRUE};
    VkResult res = r.vk.vkCreateSwapchainKHR(r.device, &info, nullptr, &t.swapchain);
    if (res != VK_SUCCESS) {
        t.swapchain = VK_NULL_HANDLE;
        std::fprintf(stderr, "morrin: CreateSwapchainKHR: %s\n", vk_result_name(res));
        return false;
    }
    r.present_mode = mode;
    // Later code must read format and extent from the target rather than from the window, since
    // both may differ from what was asked for.
    t.swap_format = format.format;
    t.swap_extent = extent;
    r.vk.vkGetSwapchainImagesKHR(r.device, t.swapchain, &n, nullptr);
    // The driver may create more images than the requested minimum, so the count is queried again
    // instead of reusing `images`.
    t.swap_images.resize(n);
    r.vk.vkGetSwapchainImagesKHR(r.device, t.swapchain, &n, t.swap_images.data());
    for (VkImage img : t.swap_images) {
        VkImageViewCreateInfo v{.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO,
                                .image = img,
                                .viewType = VK_IMAGE_VIEW_TYPE_2D,
                                .format = t.swap_format,
                                .subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1}};
        VkImageView view = VK_NULL_HANDLE;
        if ((res = r.vk.vkCreateImageView(r.device, &v, nullptr, &view)) != VK_SUCCESS) {
            std::fprintf(stderr, "morrin: CreateImageView (swap): %s\n", vk_result_name(res));
            return false;
        }
        // Each view is stored as soon as it is made, so that if a later one fails,
        // vk_destroy_swapchain still finds the earlier ones.
        t.swap_views.push_back(view);
    }
    return true;
}

// Views go before the swapchain they look into. The images belong to the swapchain, so their list
// is merely cleared. The GPU must be done with them; waiting is left to the caller. A second call
// finds nothing to do.
void vk_destroy_swapchain(Renderer& r) {
    Window_Target& t = *r.cur;
    for (VkImageView v : t.swap_views) r.vk.vkDestroyImageView(r.device, v, nullptr);
    t.swap_views.clear();
    t.swap_images.clear();
    if (t.swapchain) r.vk.vkDestroySwapchainKHR(r.device, t.swapchain, nullptr);
    t.swapchain = VK_NULL_HANDLE;
}

// Creates what `r.cur` needs per frame slot: a command buffer, an acquire semaphore and a fence.
// None of it depends on the swapchain, so it survives a resize.
bool vk_create_commands_and_sync(Renderer& r) {
    Window_Target& t = *r.cur;
    VkCommandPoolCreateInfo pool{.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO,
                                 .flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT,
                                 .queueFamilyIndex = r.queue_family_idx};
    VkResult res = r.vk.vkCreateCommandPool(r.device, &pool, nullptr, &t.cmd_pool);
    if (res != VK_SUCCESS) {
        t.cmd_pool = VK_NULL_HANDLE;
        std::fprintf(stderr, "morrin: CreateCommandPool (target): %s\n", vk_result_name(res));
        return false;
    }
    VkCommandBufferAllocateInfo alloc{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO,
                                      .commandPool = t.cmd_pool,
                                      .level = VK_COMMAND_BUFFER_LEVEL_PRIMARY,
                                      .commandBufferCount = frames_in_flight};
    if ((res = r.vk.vkAllocateCommandBuffers(r.device, &alloc, t.cmd_buffers.data())) != VK_SUCCESS) {
        std::fprintf(stderr, "morrin: AllocateCommandBuffers: %s\n", vk_result_name(res));
        return false;
    }
    VkSemaphoreCreateInfo sem{.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    // Fences start signaled because a slot has no submission behind it at first; a wait on an
    // unsignaled one before the first submit would never end.
    VkFenceCreateInfo fence{.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO, .flags = VK_FENCE_CREATE_SIGNALED_BIT};
    for (int i = 0; i < frames_in_flight; ++i) {
        r.vk.vkCreateSemaphore(r.device, &sem, nullptr, &t.image_available[i]);
        r.vk.vkCreateFence(r.device, &fence, nullptr, &t.in_flight[i]);
    }
    return true;
}

void vk_destroy_commands_and_sync(Renderer& r) {
    Window_Target& t = *r.cur;
    for (int i = 0; i < frames_in_flight; ++i) {
        if (t.image_available[i]) r.vk.vkDestroySemaphore(r.device, t.image_available[i], nullptr);
        if (t.in_flight[i]) r.vk.vkDestroyFence(r.device, t.in_flight[i], nullptr);
        t.image_available[i] = VK_NULL_HANDLE;
        t.in_flight[i] = VK_NULL_HANDLE;
        // Command buffers are not freed one by one: destroying their pool below frees them, so
        // here just the handles are dropped.
        t.cmd_buffers[i] = VK_NULL_HANDLE;
    }
    for (VkSemaphore s : t.render_finished) r.vk.vkDestroySemaphore(r.device, s, nullptr);
    t.render_finished.clear();
    if (t.cmd_pool) r.vk.vkDestroyCommandPool(r.device, t.cmd_pool, nullptr);
    t.cmd_pool = VK_NULL_HANDLE;
}

// Makes one semaphore per image rather than per frame slot: presentation may still be using a
// semaphore after the slot's fence has signaled, and it is known to be free again only when that
// image is next acquired. Any earlier set is destroyed first, so the call can be repeated after a
// resize.
bool vk_create_render_finished_semaphores(Renderer& r) {
    Window_Target& t = *r.cur;
    for (VkSemaphore s : t.render_finished) r.vk.vkDestroySemaphore(r.device, s, nullptr);
    t.render_finished.clear();
    VkSemaphoreCreateInfo sem{.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    for (std::size_t i = 0; i < t.swap_images.size(); ++i) {
        VkSemaphore s = VK_NULL_HANDLE;
        VkResult res = r.vk.vkCreateSemaphore(r.device, &sem, nullptr, &s);
        if (res != VK_SUCCESS) {
            std::fprintf(stderr, "morrin: CreateSemaphore (render_finished %zu): %s\n", i, vk_result_name(res));
            return false;
        }
        t.render_finished.push_back(s);
    }
    return true;
}

// Leaves `cur` on the window's target. A window without a target is ignored.
void swapchain_recreate(Renderer& r, Window& w) {
    if (w.size_px[0] == 0 || w.size_px[1] == 0) return;
    Window_Target* t = target_of(r, &w);
    if (!t) return;
    r.cur = t;
    // Frames in flight may still use the old images and semaphores, so the device must be idle
    // before they go. The old swapchain is destroyed before the new one is made, because a surface
    // can carry only one at a time. The semaphores are remade as the image count may have changed.
    r.vk.vkDeviceWaitIdle(r.device);
    vk_destroy_swapchain(r);
    vk_create_swapchain(r, w);
    vk_create_render_finished_semaphores(r);
}

namespace {

// Everything of one target but the record itself; `cur` must be the target.
void target_release(Renderer& r, Window_Target& t, bool embedded) {
    for (auto* set : {&t.vertex, &t.index})
        for (Gpu_Buffer& b : *set) {
            if (b.buf) r.vk.vkDestroyBuffer(r.device, b.buf, nullptr);
            if (b.mem) r.vk.vkFreeMemory(r.device, b.mem, nullptr);
            b = {};
        }
    // The set returns to the pipeline's pool, so targets must be torn down before
    // pipeline_destroy.
    if (t.dset && r.pipeline.dset_pool) r.vk.vkFreeDescriptorSets(r.device, r.pipeline.dset_pool, 1, &t.dset);
    t.dset = VK_NULL_HANDLE;
    t.batch = {};
    // Both helpers work on `r.cur`. The swapchain must be gone before its surface, which is
    // destroyed last by whichever side matches its creation: Vulkan directly for embedded
    // surfaces, SDL for the others.
    vk_destroy_commands_and_sync(r);
    vk_destroy_swapchain(r);
    if (t.surface) {
        if (embedded)
            r.vk.vkDestroySurfaceKHR(r.instance, t.surface, nullptr);
        else
            SDL_Vulkan_DestroySurface(r.instance, t.surface, nullptr);
    }
    t.surface = VK_NULL_HANDLE;
}

}  // namespace

// Does not wait for the GPU, so the device must be idle beforehand, and does not take the target
// out of `r.targets`, so the caller must drop that pointer, as renderer_destroy does by clearing
// the list.
void target_teardown(Renderer& r, Window_Target* t) {
    r.cur = t;
    bool embedded = t->platform && t->platform->embedded;
    if (r.device)
        target_release(r, *t, embedded);
    else if (t->surface && r.instance) {
        if (embedded) {
            if (r.vk.vkDestroySurfaceKHR) r.vk.vkDestroySurfaceKHR(r.instance, t->surface, nullptr);
        } else {
            SDL_Vulkan_DestroySurface(r.instance, t->surface, nullptr);
        }
    }
    widget_store_free(t->widgets);
    // An owned window is destroyed only after its surface. A window that is not owned, such as the
    // primary set up by renderer_init, is left to its owner.
    if (t->platform_owned && t->platform) {
        if (t->platform->handle) SDL_DestroyWindow(t->platform->handle);
        delete t->platform;
    }
    delete t;
}

// Takes things down in reverse of their dependence: GPU idle, targets, shared objects, device,
// instance. The null checks let it run after an initialisation that got no device or no instance,
// and clearing the handles keeps a repeated call from destroying them twice.
void renderer_destroy(Renderer& r) {
    if (r.device) {
        r.vk.vkDeviceWaitIdle(r.device);
        image_cache_destroy(r.images, r);
    }
    // Surfaces are children of the instance and swapchains of the device, so every target goes
    // while both still exist.
    for (Window_Target* t : r.targets) target_teardown(r, t);
    r.targets.clear();
    r.cur = nullptr;
    if (r.device) {
        text_gpu_destroy(r);
        pipeline_destroy(r.pipeline, r);
        if (r.device_cmd_pool) r.vk.vkDestroyCommandPool(r.device, r.device_cmd_pool, nullptr);
        r.device_cmd_pool = VK_NULL_HANDLE;
        r.vk.vkDestroyDevice(r.device, nullptr);
        r.device = VK_NULL_HANDLE;
    }
    // Stands outside the device check, so text is stopped even when no device was ever made.
    text_stop(r);
    if (r.instance) r.vk.vkDestroyInstance(r.instance, nullptr);
    r.instance = VK_NULL_HANDLE;
}

}  // namespace morrin
