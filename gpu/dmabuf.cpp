// Buffers rendered by another process (DMA-BUF) as texture pages, with their fences.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include "gpu/internal.hpp"

namespace gpu {

namespace {

// Wraps an image another process rendered into a DMA-BUF as a sampled page, without copying its
// pixels, and keeps the two sides in step. dmabuf_import checks the buffer's description, then
// builds image, memory, view and descriptor set in a page slot. Acquire fences become semaphores
// that wait in r.dmabuf.pending until dmabuf_waits hands them to a frame. While that frame is
// recorded, dmabuf_frame_begin takes the imported pages its batches use from the foreign queue
// family, and dmabuf_frame_end gives them back, both working from r.batches and marks kept in the
// page state.
struct Fourcc_Format {
    std::uint32_t fourcc;
    VkFormat format;
    bool alpha;
};
// DRM names list channels from the high bits of a little-endian word, so AR24 has blue in its
// first byte and maps to B8G8R8A8. The X formats leave the fourth byte meaningless; `alpha` false
// makes the image view read it as one.
constexpr Fourcc_Format fourcc_formats[] = {
    {0x34325241, VK_FORMAT_B8G8R8A8_UNORM, true},   // AR24
    {0x34325258, VK_FORMAT_B8G8R8A8_UNORM, false},  // XR24
    {0x34324241, VK_FORMAT_R8G8B8A8_UNORM, true},   // AB24
    {0x34324258, VK_FORMAT_R8G8B8A8_UNORM, false},  // XB24
};

// page_valid has to pass first: the handle is index + 1, so no_page less 1 would wrap to a huge
// index.
bool imported_page(const Renderer& r, Page p) {
    return page_valid(r, p) && r.pages[std::uint32_t(p) - 1].imported;
}

// Acquire and release mirror each other: the foreign family is the source in one and the
// destination in the other, and the access mask on the foreign side is 0. Old and new layout are
// equal, so this moves ownership and orders the fragment shader's reads without a layout change.
void ownership_barrier(Renderer& r, VkCommandBuffer cmd, VkImage image, bool acquire) {
    VkImageMemoryBarrier b{.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
                           .srcAccessMask = acquire ? 0u : VkAccessFlags(VK_ACCESS_SHADER_READ_BIT),
                           .dstAccessMask = acquire ? VkAccessFlags(VK_ACCESS_SHADER_READ_BIT) : 0u,
                           .oldLayout = VK_IMAGE_LAYOUT_GENERAL,
                           .newLayout = VK_IMAGE_LAYOUT_GENERAL,
                           .srcQueueFamilyIndex = acquire ? VK_QUEUE_FAMILY_FOREIGN_EXT : r.qfamily,
                           .dstQueueFamilyIndex = acquire ? r.qfamily : VK_QUEUE_FAMILY_FOREIGN_EXT,
                           .image = image,
                           .subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1}};
    r.vk.vkCmdPipelineBarrier(cmd, acquire ? VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT : VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                              acquire ? VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT : VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0,
                              0, nullptr, 0, nullptr, 1, &b);
}

}  // namespace

// One flag serves the whole renderer: after the first message, later refusals print nothing here,
// even for another buffer or another reason.
void dmabuf_refuse_text(Renderer& r, std::string text) {
    if (r.dmabuf.said) return;
    r.dmabuf.said = true;
    std::fprintf(stderr, "gpu: a GPU buffer could not be imported, so its frames will be copied instead: %s\n",
                 text.c_str());
}

// Returns no_page on failure. The caller keeps `fd` on every path, since only a duplicate is given
// to Vulkan.
Page dmabuf_import(Renderer& r, int fd, std::uint32_t fourcc, std::uint32_t w, std::uint32_t h, std::uint32_t stride,
                   std::uint32_t offset, std::uint64_t modifier) {
    if (!r.device || !r.dmabuf.caps.import_ok) {
        dmabuf_refuse(r, "this device cannot import buffers from other processes");
        return no_page;
    }
    const Fourcc_Format* ff = nullptr;
    for (const auto& f : fourcc_formats)
        if (f.fourcc == fourcc) ff = &f;
    if (!ff) {
        dmabuf_refuse(r, "fourcc {:08x} is not one of the four single-plane 8-bit formats", fourcc);
        return no_page;
    }
    if (w == 0 || h == 0 || w > r.max_image_dim || h > r.max_image_dim) {
        dmabuf_refuse(r, "{} x {} cannot be imported (the limit is {})", w, h, r.max_image_dim);
        return no_page;
    }
    // Widened to 64 bits so that 4 * w cannot wrap. A width of 100 needs a stride of at least 400;
    // a padded 512 passes too.
    if (std::uint64_t(stride) < 4ull * w) {
        dmabuf_refuse(r, "a stride of {} cannot hold {} texels of 4 bytes", stride, w);
        return no_page;
    }
    // The buffer must hold every row the image will read.
    off_t at = lseek(fd, 0, SEEK_CUR);
    // Seeking to the end yields the buffer's size. The position belongs to the open file, which
    // other descriptors may share, so it is put back below.
    off_t end = lseek(fd, 0, SEEK_END);
    // Offset 0, stride 1024 and 100 rows need 102400 bytes. With 32-bit inputs the 64-bit sum
    // cannot overflow.
    std::uint64_t needed = std::uint64_t(offset) + std::uint64_t(stride) * h;
    if (end < 0) {
        dmabuf_refuse(r, "the size of the buffer cannot be read: {}", std::strerror(errno));
        return no_page;
    }
    lseek(fd, at < 0 ? 0 : at, SEEK_SET);
    if (std::uint64_t(end) < needed) {
        dmabuf_refuse(r, "the buffer holds {} bytes but offset {} and {} rows of {} bytes need {}", std::int64_t(end),
                      offset, h, stride, needed);
        return no_page;
    }
    std::size_t idx = free_page_slot(r);
    Page_State& ps = r.pages[idx];
    ps = {};
    ps.used = true;
    ps.format = Page_Format::RGBA8;
    ps.size = {w, h};
    ps.initialized = true;
    ps.levels = 1;
    ps.canvas = true;
    ps.canvas_format = Canvas_Format::RGBA8;
    ps.space = Color_Space::sRGB;
    ps.layout = VK_IMAGE_LAYOUT_GENERAL;
    ps.imported = true;

    // Only offset and row pitch are given; Vulkan requires `size` to be 0 here, which the
    // initializer leaves it at.
    VkSubresourceLayout plane{.offset = offset, .rowPitch = stride};
    VkImageDrmFormatModifierExplicitCreateInfoEXT mod{
        .sType = VK_STRUCTURE_TYPE_IMAGE_DRM_FORMAT_MODIFIER_EXPLICIT_CREATE_INFO_EXT,
        .drmFormatModifier = modifier,
        .drmFormatModifierPlaneCount = 1,
        .pPlaneLayouts = &plane};
    // The chain runs from image info to external memory info to modifier info to plane layout.
    // These are locals linked by pointer, so they must outlive vkCreateImage.
    VkExternalMemoryImageCreateInfo ext{.sType = VK_STRUCTURE_TYPE_EXTERNAL_MEMORY_IMAGE_CREATE_INFO,
                                        .pNext = &mod,
                                        .handleTypes = VK_EXTERNAL_MEMORY_HANDLE_TYPE_DMA_BUF_BIT_EXT};
    VkImageCreateInfo ii{.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO,
                         .pNext = &ext,
                         .imageType = VK_IMAGE_TYPE_2D,
                         .format = ff->format,
                         .extent = {w, h, 1},
                         .mipLevels = 1,
                         .arrayLayers = 1,
                         .samples = VK_SAMPLE_COUNT_1_BIT,
                         .tiling = VK_IMAGE_TILING_DRM_FORMAT_MODIFIER_EXT,
                         .usage = VK_IMAGE_USAGE_SAMPLED_BIT,
                         .sharingMode = VK_SHARING_MODE_EXCLUSIVE,
                         .initialLayout = VK_IMAGE_LAYOUT_UNDEFINED};
    VkResult res = r.vk.vkCreateImage(r.device, &ii, nullptr, &ps.image);
    if (res != VK_SUCCESS) {
        // No Vulkan object exists yet, so clearing the slot is enough; later failures go through
        // `undo`.
        r.pages[idx] = {};
        dmabuf_refuse(r, "vkCreateImage({} x {}, modifier {:#x}): {}", w, h, modifier, res);
        return no_page;
    }
    // Tears down whatever the slot holds so far, so a handle whose creation failed must be set
    // back to null before this runs.
    auto undo = [&] {
        page_state_destroy(r, r.pages[idx]);
        return no_page;
    };
    // A successful memory import takes over the descriptor it is given, hence the duplicate. Until
    // then, each failure path has to close it.
    int dup_fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (dup_fd < 0) {
        dmabuf_refuse(r, "dup of the buffer's descriptor: {}", std::strerror(errno));
        return undo();
    }
    VkMemoryFdPropertiesKHR fdp{.sType = VK_STRUCTURE_TYPE_MEMORY_FD_PROPERTIES_KHR};
    res = r.vk.vkGetMemoryFdPropertiesKHR(r.device, VK_EXTERNAL_MEMORY_HANDLE_TYPE_DMA_BUF_BIT_EXT, dup_fd, &fdp);
    if (res != VK_SUCCESS) {
        close(dup_fd);
        dmabuf_refuse(r, "vkGetMemoryFdPropertiesKHR: {} — is this descriptor a dmabuf from this card?", res);
        return undo();
    }
    VkMemoryRequirements req;
    r.vk.vkGetImageMemoryRequirements(r.device, ps.image, &req);
    // The type must suit both sides: image bits 0b0111 and buffer bits 0b0100 leave only type 2.
    // No property flags are asked for, as the memory is not mapped here.
    auto mt = find_memory_type(r.mem_props, req.memoryTypeBits & fdp.memoryTypeBits, 0);
    if (!mt.ok) {
        close(dup_fd);
        dmabuf_refuse(r, "no memory type suits both the image and the buffer (image {:#x}, buffer {:#x})",
                      req.memoryTypeBits, fdp.memoryTypeBits);
        return undo();
    }
    // Ties the imported memory to this one image.
    VkMemoryDedicatedAllocateInfo dedicated{.sType = VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO,
                                            .image = ps.image};
    VkImportMemoryFdInfoKHR import{.sType = VK_STRUCTURE_TYPE_IMPORT_MEMORY_FD_INFO_KHR,
                                   .pNext = &dedicated,
                                   .handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_DMA_BUF_BIT_EXT,
                                   .fd = dup_fd};
    VkMemoryAllocateInfo ai{.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO,
                            .pNext = &import,
                            .allocationSize = req.size,
                            .memoryTypeIndex = mt.index};
    res = r.vk.vkAllocateMemory(r.device, &ai, nullptr, &r.pages[idx].memory);
    if (res != VK_SUCCESS) {
        r.pages[idx].memory = VK_NULL_HANDLE;
        close(dup_fd);
        dmabuf_refuse(r, "vkAllocateMemory(imported {} bytes): {}", req.size, res);
        return undo();
    }
    // From here the memory object owns the duplicate, so the failure paths below must not close
    // it.
    Page_State& p = r.pages[idx];
    if ((res = r.vk.vkBindImageMemory(r.device, p.image, p.memory, 0)) != VK_SUCCESS) {
        dmabuf_refuse(r, "vkBindImageMemory(imported): {}", res);
        return undo();
    }
    // For formats without alpha the swizzle forces alpha to one, so the undefined fourth byte
    // never reaches the shader.
    VkImageViewCreateInfo vi{.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO,
                             .image = p.image,
                             .viewType = VK_IMAGE_VIEW_TYPE_2D,
                             .format = ff->format,
                             .components = {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
                                            VK_COMPONENT_SWIZZLE_IDENTITY,
                                            ff->alpha ? VK_COMPONENT_SWIZZLE_IDENTITY : VK_COMPONENT_SWIZZLE_ONE},
                             .subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1}};
    if ((res = r.vk.vkCreateImageView(r.device, &vi, nullptr, &p.view)) != VK_SUCCESS) {
        p.view = VK_NULL_HANDLE;
        dmabuf_refuse(r, "vkCreateImageView(imported): {}", res);
        return undo();
    }
    auto set = desc_set_alloc(r);
    if (!set) return undo();
    r.pages[idx].set = set->set;
    r.pages[idx].pool = set->pool;
    // The layout written here must match the one ownership_barrier uses, GENERAL.
    desc_set_write(r, set->set, r.pages[idx].view, r.sampler, VK_IMAGE_LAYOUT_GENERAL);
    return Page(std::uint32_t(idx + 1));
}

// Takes over `fd`: it is closed on refusal, or passes to Vulkan when the import succeeds. `page`
// is only checked; the semaphore is not tied to it.
void dmabuf_fence_import(Renderer& r, Page page, int fd) {
    if (!imported_page(r, page) || !r.dmabuf.caps.import_ok || !r.device) {
        if (fd >= 0) close(fd);
        return;
    }
    VkSemaphore sem = VK_NULL_HANDLE;
    if (!r.dmabuf.free.empty()) {
        sem = r.dmabuf.free.back();
        r.dmabuf.free.pop_back();
    } else {
        VkSemaphoreCreateInfo si{.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
        VkResult res = r.vk.vkCreateSemaphore(r.device, &si, nullptr, &sem);
        if (res != VK_SUCCESS) {
            dmabuf_refuse(r, "vkCreateSemaphore for an acquire fence: {}", res);
            close(fd);
            return;
        }
    }
    // A sync file can only be imported temporarily: the payload is gone after one wait and the
    // semaphore returns to its own state, which is what makes reuse from the free list possible.
    // An fd of -1 counts as a fence already signalled.
    VkImportSemaphoreFdInfoKHR info{.sType = VK_STRUCTURE_TYPE_IMPORT_SEMAPHORE_FD_INFO_KHR,
                                    .semaphore = sem,
                                    .flags = VK_SEMAPHORE_IMPORT_TEMPORARY_BIT,
                                    .handleType = VK_EXTERNAL_SEMAPHORE_HANDLE_TYPE_SYNC_FD_BIT,
                                    .fd = fd};
    VkResult res = r.vk.vkImportSemaphoreFdKHR(r.device, &info);
    if (res != VK_SUCCESS) {
        dmabuf_refuse(r, "vkImportSemaphoreFdKHR: {}", res);
        close(fd);
        // A failed import leaves the semaphore unchanged, so it goes back for the next fence.
        r.dmabuf.free.push_back(sem);
        return;
    }
    r.dmabuf.pending.push_back(sem);
}

// Hands every pending semaphore to this one frame, whichever page it came with. The caller gets
// the list to wait on, while frame.sems keeps the same handles on record; a second call before
// another fence arrives returns an empty list.
std::vector<VkSemaphore> dmabuf_waits(Renderer& r, Frame& frame) {
    std::vector<VkSemaphore> out = std::move(r.dmabuf.pending);
    r.dmabuf.pending.clear();
    frame.sems.insert(frame.sems.end(), out.begin(), out.end());
    return out;
}

// Must be recorded before the draws that sample these pages and outside a render pass, where
// ownership transfers are not allowed.
void dmabuf_frame_begin(Renderer& r, VkCommandBuffer cmd, Target t, std::uint32_t slot, std::uint64_t serial) {
    for (const Batch& b : r.batches) {
        if (!imported_page(r, b.page)) continue;
        Page_State& ps = r.pages[std::uint32_t(b.page) - 1];
        // A page used by three batches gets one acquire: the first batch sets the marks and the
        // other two match them. `slot` is stored as a byte, so it must stay below 256 to match.
        if (ps.read_serial == serial && ps.read_target == t && ps.read_slot == slot) continue;
        ps.read_serial = serial;
        ps.read_target = t;
        ps.read_slot = std::uint8_t(slot);
        ownership_barrier(r, cmd, ps.image, true);
    }
}

// Call with the same target, slot and serial as dmabuf_frame_begin, after the last draw that
// samples the pages.
void dmabuf_frame_end(Renderer& r, VkCommandBuffer cmd, Target t, std::uint32_t slot, std::uint64_t serial) {
    for (const Batch& b : r.batches) {
        if (!imported_page(r, b.page)) continue;
        Page_State& ps = r.pages[std::uint32_t(b.page) - 1];
        // Releases only what this frame acquired, so the barriers stay paired.
        if (ps.read_serial != serial || ps.read_target != t || ps.read_slot != slot) continue;
        // Later batches with the same page stop here, which keeps it to one release.
        if (ps.released_serial == serial) continue;
        ps.released_serial = serial;
        ownership_barrier(r, cmd, ps.image, false);
    }
}

// Semaphores already handed out by dmabuf_waits are in neither list and are not destroyed here.
// Without a device the handles are simply dropped.
void dmabuf_shutdown(Renderer& r) {
    if (r.device) {
        for (VkSemaphore s : r.dmabuf.pending) r.vk.vkDestroySemaphore(r.device, s, nullptr);
        for (VkSemaphore s : r.dmabuf.free) r.vk.vkDestroySemaphore(r.device, s, nullptr);
    }
    r.dmabuf.pending = {};
    r.dmabuf.free = {};
}

}  // namespace gpu
