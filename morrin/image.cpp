/*
 * Uploads pictures as mipmapped Vulkan textures and tracks how long each must live. A file path or
 * a block of raw pixels ends up in `insert`, which builds the image, records all mip levels into a
 * one-shot command buffer, makes the view and descriptor set, and stores the entry in the
 * renderer's map. An entry that leaves the map passes through `retire` into a waiting list stamped
 * with a submission serial, and `image_cache_collect` destroys it once the fences allow. The
 * descriptor pool from `image_cache_init` must exist before the first insert, and a shared use
 * counter orders the entries for eviction.
 */
#include "morrin/image.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "morrin/renderer.hpp"
#include "sys/files/small_file.hpp"
#include "veska/picture/image.hpp"

namespace morrin {
namespace {

// Decodes each possible sRGB byte once, so averaging texels costs a lookup instead of a `pow`.
// Bytes 0 to 10 fall on the straight segment (10/255 is about 0.0392), and from 11 up the power
// curve applies.
struct Srgb_Table {
    float to_linear[256];
    Srgb_Table() {
        for (int i = 0; i < 256; ++i) {
            float v = float(i) / 255.0f;
            to_linear[i] = v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
        }
    }
};
// The table is built on the first call; C++ guarantees that a local static is initialised once
// even when threads race for it.
const Srgb_Table& srgb() {
    static const Srgb_Table t;
    return t;
}

// The inverse of the table: linear light back to an sRGB byte. Linear 0.5, the mean of black and
// white, encodes to 188 and not to 128, which is why averaging the bytes directly would darken the
// mips.
std::uint8_t encode(float v) {
    v = std::clamp(v, 0.0f, 1.0f);
    float e = v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
    // The cast truncates, so adding 0.5 rounds to nearest; full white reaches 255.5 and the clamp
    // brings it back to 255.
    return std::uint8_t(std::clamp(e * 255.0f + 0.5f, 0.0f, 255.0f));
}

// Destroys whatever part of an entry exists, so a half-built one from a failed `insert` can be
// passed too. The view goes before its image and the image before the memory bound to it. The GPU
// must have finished with all of them, as nothing here waits.
void release(Renderer& r, Image_Entry& e) {
    if (e.dset && r.images.dset_pool) r.vk.vkFreeDescriptorSets(r.device, r.images.dset_pool, 1, &e.dset);
    if (e.view) r.vk.vkDestroyImageView(r.device, e.view, nullptr);
    if (e.image) r.vk.vkDestroyImage(r.device, e.image, nullptr);
    if (e.mem) r.vk.vkFreeMemory(r.device, e.mem, nullptr);
    // Clearing the handles makes a second release of the same entry do nothing.
    e = {};
}

// Keeps the entry's objects until the frames that may sample it have completed: those
// already submitted and the one being drawn now.
void retire(Renderer& r, Image_Entry e) {
    // With 41 submissions made, the frame being drawn becomes number 42, so the entry is stamped
    // 42.
    r.images.retired.push_back({e, r.submits + 1});
}

// Copies one level's pixels into a new staging buffer and records the copy into the image, which
// must already be in the transfer-destination layout. The staging buffer has to outlive the
// execution of `cmd`, so it is handed to the caller's list instead of being freed here. No flush
// follows the write, so the memory must be host-coherent.
bool upload_level(Renderer& r, VkCommandBuffer cmd, VkImage image, std::uint32_t level, std::uint32_t w,
                  std::uint32_t h, std::span<const std::uint8_t> px, std::vector<Gpu_Buffer>& staging) {
    Gpu_Buffer b;
    b.mem = vk_make_buffer(r, px.size(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, &b.buf);
    if (!b.mem) return false;
    // Listed before the mapping is tried, so that `end_levels` frees the buffer even when mapping
    // fails.
    staging.push_back(b);
    void* mapped = nullptr;
    if (r.vk.vkMapMemory(r.device, b.mem, 0, px.size(), 0, &mapped) != VK_SUCCESS) return false;
    std::memcpy(mapped, px.data(), px.size());
    r.vk.vkUnmapMemory(r.device, b.mem);
    // Row length and image height stay zero, which tells Vulkan that the rows are tightly packed.
    VkBufferImageCopy copy{.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, 0, 1}, .imageExtent = {w, h, 1}};
    r.vk.vkCmdCopyBufferToImage(cmd, b.buf, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
    return true;
}

// Every level of the entry from the pixels, level 0 as given and each further one reduced
// from the one before, into `staging` buffers that `end_levels` lets go once the copies ran.
bool record_levels(Renderer& r, VkCommandBuffer cmd, const Image_Entry& e, std::span<const std::uint8_t> px,
                   std::vector<Gpu_Buffer>& staging) {
    // The first failed upload ends the loop; copies recorded before it stay in the command buffer,
    // which the caller still has to finish through `end_levels`.
    bool ok = upload_level(r, cmd, e.image, 0, e.width, e.height, px, staging);
    std::vector<std::uint8_t> prev(px.begin(), px.end()), next;
    std::uint32_t pw = e.width, ph = e.height;
    for (std::uint32_t level = 1; ok && level < e.mip_count; ++level) {
        // Halves with rounding down but not below 1, matching the extents Vulkan gives the levels:
        // 5×3 goes to 2×1 and then 1×1.
        std::uint32_t nw = std::max(1u, pw / 2), nh = std::max(1u, ph / 2);
        next.resize(std::size_t(nw) * nh * 4);
        downsample_mip(prev, pw, ph, next, nw, nh);
        ok = upload_level(r, cmd, e.image, level, nw, nh, next, staging);
        // The level just made becomes the source of the next, and the old source's storage is
        // reused for the output.
        prev.swap(next);
        pw = nw;
        ph = nh;
    }
    return ok;
}

// Makes every level readable by the fragment stage, runs the copies and frees the staging.
void end_levels(Renderer& r, VkCommandBuffer cmd, const Image_Entry& e, std::vector<Gpu_Buffer>& staging) {
    // Covers the whole chain, including levels that a failed `record_levels` never wrote, so the
    // image ends in one uniform layout either way.
    VkImageSubresourceRange all{VK_IMAGE_ASPECT_COLOR_BIT, 0, e.mip_count, 0, 1};
    vk_image_barrier(r, cmd, e.image, all, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
                     VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                     VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
    // The staging buffers are read by the copies submitted here, so destroying them must stay
    // after this call.
    vk_end_one_shot(r, cmd);
    for (Gpu_Buffer& b : staging) {
        r.vk.vkDestroyBuffer(r.device, b.buf, nullptr);
        r.vk.vkFreeMemory(r.device, b.mem, nullptr);
    }
    staging.clear();
}

// Leaves what it managed to create in the entry. If the set cannot be made the view stays there,
// and the caller's `release` destroys it.
bool make_view_dset(Renderer& r, Image_Entry& e, VkFormat format) {
    VkImageViewCreateInfo v{.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO,
                            .image = e.image,
                            .viewType = VK_IMAGE_VIEW_TYPE_2D,
                            .format = format,
                            .subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, e.mip_count, 0, 1}};
    VkResult res = r.vk.vkCreateImageView(r.device, &v, nullptr, &e.view);
    if (res != VK_SUCCESS) {
        // The output handle cannot be relied on after a failed create, so it is nulled to keep
        // `release` away from it.
        e.view = VK_NULL_HANDLE;
        std::fprintf(stderr, "morrin: CreateImageView (image): %s\n", vk_result_name(res));
        return false;
    }
    return vk_sampler_set(r, r.images.dset_pool, e.view, "image", &e.dset);
}

// Texture, mips, view and set for the pixels, added under `key`; null on failure.
const Image_Entry* insert(Renderer& r, const std::string& key, std::uint32_t w, std::uint32_t h,
                          std::span<const std::uint8_t> px) {
    // The product is taken in `size_t` because 32 bits would wrap: 65536 × 65536 would come out as
    // 0. Once the sizes agree, the level 0 copy cannot read past its staging buffer.
    if (px.size() != std::size_t(w) * h * 4) {
        std::fprintf(stderr, "morrin: image_cache_insert size mismatch (w=%u h=%u, %zu bytes given)\n", w, h,
                     px.size());
        return nullptr;
    }
    // This count sizes the image, the barriers, the view and the loop in `record_levels`, so they
    // all have to take it from the entry.
    Image_Entry e{.width = w, .height = h, .mip_count = mip_levels(w, h)};
    // The sRGB format makes the sampler decode to linear, in step with the mips being averaged in
    // linear light. The usage flags cover just the copies in and sampling by shaders.
    VkImageCreateInfo info{.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO,
                           .imageType = VK_IMAGE_TYPE_2D,
                           .format = VK_FORMAT_R8G8B8A8_SRGB,
                           .extent = {w, h, 1},
                           .mipLevels = e.mip_count,
                           .arrayLayers = 1,
                           .samples = VK_SAMPLE_COUNT_1_BIT,
                           .tiling = VK_IMAGE_TILING_OPTIMAL,
                           .usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                           .initialLayout = VK_IMAGE_LAYOUT_UNDEFINED};
    VkResult res = r.vk.vkCreateImage(r.device, &info, nullptr, &e.image);
    if (res != VK_SUCCESS) {
        std::fprintf(stderr, "morrin: CreateImage (image): %s\n", vk_result_name(res));
        return nullptr;
    }
    VkMemoryRequirements req;
    // The driver states the size and the allowed memory types; an optimally tiled image may need
    // more than w × h × 4 bytes.
    r.vk.vkGetImageMemoryRequirements(r.device, e.image, &req);
    VkMemoryAllocateInfo alloc{
        .sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO,
        .allocationSize = req.size,
        .memoryTypeIndex = vk_find_mem_type(r, req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT)};
    if ((res = r.vk.vkAllocateMemory(r.device, &alloc, nullptr, &e.mem)) != VK_SUCCESS) {
        // Nulled so that `release` destroys the image without trying to free memory that was never
        // allocated.
        e.mem = VK_NULL_HANDLE;
        std::fprintf(stderr, "morrin: AllocateMemory (image): %s\n", vk_result_name(res));
        release(r, e);
        return nullptr;
    }
    r.vk.vkBindImageMemory(r.device, e.image, e.mem, 0);
    VkCommandBuffer cmd = vk_begin_one_shot(r);
    if (!cmd) {
        release(r, e);
        return nullptr;
    }
    VkImageSubresourceRange all{VK_IMAGE_ASPECT_COLOR_BIT, 0, e.mip_count, 0, 1};
    // Starting from the undefined layout lets the driver discard the old contents, which is fine
    // for a new image, and there is no earlier access to wait for.
    vk_image_barrier(r, cmd, e.image, all, 0, VK_ACCESS_TRANSFER_WRITE_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                     VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                     VK_PIPELINE_STAGE_TRANSFER_BIT);
    std::vector<Gpu_Buffer> staging;
    bool ok = record_levels(r, cmd, e, px, staging);
    // Runs even when recording failed, because the command buffer still has to be finished and the
    // staging buffers freed.
    end_levels(r, cmd, e, staging);
    if (!ok || !make_view_dset(r, e, VK_FORMAT_R8G8B8A8_SRGB)) {
        release(r, e);
        return nullptr;
    }
    // Both callers advance the counter before coming here, so the new entry counts as the most
    // recently used.
    e.last_use = r.images.use_counter;
    // Assigning over an existing key would lose its Vulkan handles, so the key must be absent by
    // now: `image_cache_get` has returned on a hit, and `image_load_pixels` has retired and erased
    // the old entry.
    auto [it, fresh] = r.images.entries.insert_or_assign(key, e);
    // Map nodes do not move, so the pointer stays good until this key is erased.
    return &it->second;
}

}  // namespace

// `bit_width` gives floor(log2) + 1 directly: 1920×1080 has 11 levels. The 1 in the maximum makes
// a zero size count as one level.
std::uint32_t mip_levels(std::uint32_t w, std::uint32_t h) {
    std::uint32_t m = std::max({w, h, 1u});
    return std::uint32_t(std::bit_width(m));
}

// Each output texel averages the 2×2 source block at twice its coordinates. When an odd size is
// halved, the last row or column is left out: 5 wide to 2 reads columns 0 to 3. Source sides must
// be at least 1, because `sw - 1` and `sh - 1` are unsigned and would wrap.
void downsample_mip(std::span<const std::uint8_t> src, std::uint32_t sw, std::uint32_t sh, std::span<std::uint8_t> dst,
                    std::uint32_t dw, std::uint32_t dh) {
    const float* lin = srgb().to_linear;
    for (std::uint32_t y = 0; y < dh; ++y)
        for (std::uint32_t x = 0; x < dw; ++x) {
            // The clamp matters when a side is already 1: both samples then land on texel 0, which
            // is counted twice and leaves the average right.
            std::uint32_t x0 = std::min(2 * x, sw - 1), x1 = std::min(2 * x + 1, sw - 1);
            std::uint32_t y0 = std::min(2 * y, sh - 1), y1 = std::min(2 * y + 1, sh - 1);
            const std::uint8_t* p[4] = {&src[(std::size_t(y0) * sw + x0) * 4], &src[(std::size_t(y0) * sw + x1) * 4],
                                        &src[(std::size_t(y1) * sw + x0) * 4], &src[(std::size_t(y1) * sw + x1) * 4]};
            std::uint8_t* out = &dst[(std::size_t(y) * dw + x) * 4];
            for (int c = 0; c < 3; ++c)
                out[c] = encode((lin[p[0][c]] + lin[p[1][c]] + lin[p[2][c]] + lin[p[3][c]]) * 0.25f);
            // Alpha is stored linearly, so it is averaged without the table: 255, 255, 0 and 0
            // give 127.5, rounded to 128.
            out[3] = std::uint8_t(float(p[0][3] + p[1][3] + p[2][3] + p[3][3]) * 0.25f + 0.5f);
        }
}

// The free-set flag on the pool is what allows `release` to hand back single descriptor sets;
// without it Vulkan permits only resetting the whole pool.
bool image_cache_init(Image_Cache& c, Renderer& r) {
    VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 256};
    VkDescriptorPoolCreateInfo info{.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO,
                                    .flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT,
                                    .maxSets = 256,
                                    .poolSizeCount = 1,
                                    .pPoolSizes = &size};
    VkResult res = r.vk.vkCreateDescriptorPool(r.device, &info, nullptr, &c.dset_pool);
    if (res != VK_SUCCESS) {
        c.dset_pool = VK_NULL_HANDLE;
        std::fprintf(stderr, "morrin: CreateDescriptorPool (images): %s\n", vk_result_name(res));
        return false;
    }
    return true;
}

// Destroys live and retired entries at once without looking at any fence, so the device must be
// idle. The pool goes last, since `release` returns sets to it, and `release` takes the pool from
// `r.images`, so `c` has to be that cache.
void image_cache_destroy(Image_Cache& c, Renderer& r) {
    for (auto& [key, e] : c.entries) release(r, e);
    for (auto& old : c.retired) release(r, old.entry);
    c.entries.clear();
    c.retired.clear();
    if (c.dset_pool) r.vk.vkDestroyDescriptorPool(r.device, c.dset_pool, nullptr);
    c.dset_pool = VK_NULL_HANDLE;
}

// Scans all entries for the smallest use stamp. The entry is copied into the retired list before
// it is erased, so its handles are not lost, and the GPU objects live on until they are collected.
void image_cache_evict_lru(Image_Cache& c, Renderer& r) {
    if (c.entries.empty()) return;
    auto oldest = std::ranges::min_element(c.entries, {}, [](const auto& kv) { return kv.second.last_use; });
    retire(r, oldest->second);
    c.entries.erase(oldest);
}

void image_cache_collect(Image_Cache& c, Renderer& r) {
    if (c.retired.empty()) return;
    // An entry goes only if no window target objects; with no targets at all it is released
    // straight away.
    std::erase_if(c.retired, [&](Image_Retired& old) {
        for (Window_Target* t : r.targets) {
            if (t->frame_valid && r.submits < old.serial) return false;  // the open frame may use it
            // Only slots submitted at or before the entry's serial matter. For serial 42, a slot
            // holding 41 must have its fence signalled, while one holding 43 was submitted after
            // the entry had left the map. Slots with serial 0 are skipped.
            for (int s = 0; s < frames_in_flight; ++s)
                if (t->slot_serial[s] != 0 && t->slot_serial[s] <= old.serial &&
                    r.vk.vkGetFenceStatus(r.device, t->in_flight[s]) != VK_SUCCESS)
                    return false;
        }
        release(r, old.entry);
        return true;
    });
}

// A plain lookup that loads nothing and leaves the use stamp alone, so finding an entry does not
// delay its eviction.
const Image_Entry* image_cache_find(Renderer& r, const std::string& key) {
    auto it = r.images.entries.find(key);
    return it == r.images.entries.end() ? nullptr : &it->second;
}

// A hit only refreshes the use stamp. A miss reads, decodes and uploads during the call. Failures
// are not remembered, so asking for the same path again repeats the attempt.
const Image_Entry* image_cache_get(Renderer& r, const std::string& path) {
    if (!r.device) return nullptr;
    Image_Cache& c = r.images;
    c.use_counter += 1;
    if (auto it = c.entries.find(path); it != c.entries.end()) {
        it->second.last_use = c.use_counter;
        return &it->second;
    }
    if (c.entries.size() >= image_cache_max) image_cache_evict_lru(c, r);
    std::string bytes = files::read_small_file(path, std::size_t(256) << 20);
    auto data = std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    // Empty contents skip the decoder, and the message below then reports an unreadable file.
    auto img = bytes.empty() ? std::nullopt : veska::image_load(data, image_pixels_cap);
    if (!img || img->width <= 0 || img->height <= 0) {
        std::fprintf(stderr, "morrin: image decode failed: %s (%s)\n", path.c_str(),
                     bytes.empty() ? "cannot read the file" : "not a picture it can decode");
        return nullptr;
    }
    // An animation's grid: its first frame.
    std::uint32_t w = std::uint32_t(img->width), h = std::uint32_t(img->height);
    // Frames lie in a grid of `cols` columns, with the rows rounded up: 10 frames in 4 columns
    // make 3 rows, so a 400×300 picture holds 100×100 frames.
    if (img->frames > 1 && img->cols > 0) {
        w /= std::uint32_t(img->cols);
        h /= std::uint32_t((img->frames + img->cols - 1) / img->cols);
        std::vector<std::uint8_t> first(std::size_t(w) * h * 4);
        // Source rows step by the full grid width and target rows by the frame width, which picks
        // out the top-left cell.
        for (std::uint32_t y = 0; y < h; ++y)
            std::memcpy(&first[std::size_t(y) * w * 4], &img->pixels[std::size_t(y) * std::uint32_t(img->width) * 4],
                        w * 4);
        // `insert` compares the byte count with w × h × 4, so the pixels have to shrink along with
        // the size.
        img->pixels.swap(first);
    }
    return insert(r, path, w, h, img->pixels);
}

bool image_load_pixels(Renderer& r, const std::string& key, std::uint32_t w, std::uint32_t h,
                       std::span<const std::uint8_t> pixels) {
    // Bad arguments are turned away before the cache is touched, so a refused call leaves the
    // picture under this key as it was.
    if (!r.device || w == 0 || h == 0) return false;
    if (pixels.size() != std::size_t(w) * h * 4) {
        std::fprintf(stderr, "morrin: image_load_pixels(%s): size mismatch (w=%u h=%u, %zu bytes given)\n", key.c_str(),
                     w, h, pixels.size());
        return false;
    }
    Image_Cache& c = r.images;
    // Replacing a key frees its own place, so another entry is evicted only when the key is new
    // and the cache is full.
    if (auto it = c.entries.find(key); it != c.entries.end()) {
        retire(r, it->second);
        c.entries.erase(it);
    } else if (c.entries.size() >= image_cache_max) {
        image_cache_evict_lru(c, r);
    }
    c.use_counter += 1;
    return insert(r, key, w, h, pixels) != nullptr;
}

// Keeps the image, view and descriptor set and changes only the texels, so entry pointers and sets
// already handed out stay valid. That is why the size must match exactly.
bool image_update_pixels(Renderer& r, const std::string& key, std::uint32_t w, std::uint32_t h,
                         std::span<const std::uint8_t> pixels) {
    if (!r.device || w == 0 || h == 0) return false;
    if (pixels.size() != std::size_t(w) * h * 4) {
        std::fprintf(stderr, "morrin: image_update_pixels(%s): size mismatch (w=%u h=%u, %zu bytes given)\n",
                     key.c_str(), w, h, pixels.size());
        return false;
    }
    auto it = r.images.entries.find(key);
    if (it == r.images.entries.end() || it->second.external || it->second.width != w || it->second.height != h)
        return false;
    Image_Entry& e = it->second;
    VkCommandBuffer cmd = vk_begin_one_shot(r);
    if (!cmd) return false;
    VkImageSubresourceRange all{VK_IMAGE_ASPECT_COLOR_BIT, 0, e.mip_count, 0, 1};
    // The copy waits for earlier frames that sample the picture.
    vk_image_barrier(r, cmd, e.image, all, VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                     VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                     VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
    std::vector<Gpu_Buffer> staging;
    bool ok = record_levels(r, cmd, e, pixels, staging);
    // Needed after a failed recording too: it returns the image to the shader-readable layout that
    // later draws and the next update's barrier expect.
    end_levels(r, cmd, e, staging);
    r.images.use_counter += 1;
    e.last_use = r.images.use_counter;
    return ok;
}

// Retires the entry instead of destroying it, as frames may still sample it; an unknown key is
// ignored.
void image_cache_drop(Renderer& r, const std::string& key) {
    if (auto it = r.images.entries.find(key); it != r.images.entries.end()) {
        retire(r, it->second);
        r.images.entries.erase(it);
    }
}

bool image_import_dmabuf(Renderer& r, const std::string& key, int fd, std::uint32_t w, std::uint32_t h,
                         std::uint32_t fourcc, std::uint64_t, std::uint32_t, std::uint32_t) {
    if (!r.device || !r.dmabuf_ok || w == 0 || h == 0 || fd < 0) return false;
    // Packs the four characters with the first in the lowest byte: 'A', 'R', '2', '4' becomes
    // 0x34325241.
    auto code = [](char a, char b, char c, char d) {
        return std::uint32_t(a) | std::uint32_t(b) << 8 | std::uint32_t(c) << 16 | std::uint32_t(d) << 24;
    };
    if (fourcc != code('A', 'R', '2', '4') && fourcc != code('X', 'R', '2', '4') &&
        fourcc != code('A', 'B', '2', '4') && fourcc != code('X', 'B', '2', '4')) {
        std::fprintf(stderr, "morrin: image_import_dmabuf(%s): unsupported fourcc 0x%X\n", key.c_str(), fourcc);
        return false;
    }
    // The zero-copy import itself is not made yet: callers fall back to pixels.
    std::fprintf(stderr, "morrin: image_import_dmabuf(%s): dma-buf import is not supported here\n", key.c_str());
    return false;
}

}  // namespace morrin
