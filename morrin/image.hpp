// The image cache: pictures on the GPU under string keys, decoded from files through the
// picture hub or put in as raw pixels (window previews, screenshots), each an sRGB texture
// with a mip chain made in linear light and a descriptor set of its own. At most 256
// entries; the least recently used goes first. An evicted or replaced entry is released
// only once no frame that may sample it is still on the GPU.
#pragma once

#include <vulkan/vulkan_core.h>

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace morrin {

struct Renderer;

inline constexpr std::size_t image_cache_max = 256;
// Decoded pictures larger than this many pixels are refused (64 megapixels).
inline constexpr std::int64_t image_pixels_cap = std::int64_t{1} << 26;

struct Image_Entry {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory mem = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkDescriptorSet dset = VK_NULL_HANDLE;
    std::uint32_t width = 0, height = 0;
    std::uint32_t mip_count = 0;
    bool external = false;
    std::uint64_t last_use = 0;
};

// An entry let go while frames that may sample it are in flight.
struct Image_Retired {
    Image_Entry entry;
    std::uint64_t serial = 0;  // the frame submissions up to this one may use it
};

struct Image_Cache {
    std::map<std::string, Image_Entry> entries;
    std::uint64_t use_counter = 0;
    VkDescriptorPool dset_pool = VK_NULL_HANDLE;
    std::vector<Image_Retired> retired;
};

// Levels of a full mip chain: floor(log2(max(w, h))) + 1.
std::uint32_t mip_levels(std::uint32_t w, std::uint32_t h);
// One 2×2 reduction of tightly packed sRGB RGBA, colour averaged in linear light.
void downsample_mip(std::span<const std::uint8_t> src, std::uint32_t sw, std::uint32_t sh, std::span<std::uint8_t> dst,
                    std::uint32_t dw, std::uint32_t dh);

bool image_cache_init(Image_Cache& c, Renderer& r);
void image_cache_destroy(Image_Cache& c, Renderer& r);
// The entry for a picture file, decoded on first use; null (with a line) when it cannot be.
const Image_Entry* image_cache_get(Renderer& r, const std::string& path);
// Puts raw pixels (width × height × 4 bytes, sRGB RGBA) under `key`, replacing what was there.
bool image_load_pixels(Renderer& r, const std::string& key, std::uint32_t w, std::uint32_t h,
                       std::span<const std::uint8_t> pixels);
// Rewrites an existing entry's texels (and mips) in place; false when there is none of that
// size (load the pixels then) or the entry is imported.
bool image_update_pixels(Renderer& r, const std::string& key, std::uint32_t w, std::uint32_t h,
                         std::span<const std::uint8_t> pixels);
const Image_Entry* image_cache_find(Renderer& r, const std::string& key);
void image_cache_drop(Renderer& r, const std::string& key);
void image_cache_evict_lru(Image_Cache& c, Renderer& r);
// Releases the retired entries whose frames have all completed.
void image_cache_collect(Image_Cache& c, Renderer& r);
// A single-plane dma-buf imported without a copy; false where the device cannot.
bool image_import_dmabuf(Renderer& r, const std::string& key, int fd, std::uint32_t w, std::uint32_t h,
                         std::uint32_t fourcc, std::uint64_t modifier, std::uint32_t stride, std::uint32_t offset);

}  // namespace morrin
