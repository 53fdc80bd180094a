// The text engine on ostel: parsed faces, the fallback chain, the shaping cache, the CPU
// glyph pages with where each rasterised glyph sits, and the GPU copies of the pages.
#pragma once

#include <vulkan/vulkan_core.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "morrin/image.hpp"
#include "morrin/text.hpp"
#include "ostel/cache.hpp"
#include "ostel/parse/font.hpp"
#include "ostel/raster/atlas.hpp"

namespace morrin {

struct Glyph_Key {
    const ostel::Font* font = nullptr;
    std::uint16_t gid = 0;
    std::uint32_t size_q = 0;  // em size in physical pixels × 4, truncated
    std::uint8_t subpx = 0;    // horizontal phase in quarter pixels
    bool operator==(const Glyph_Key&) const = default;
};
struct Glyph_Key_Hash {
    std::size_t operator()(const Glyph_Key& k) const;
};

// The GPU copy of one coverage page beyond page 0 (which is the renderer's atlas image).
struct Ostel_Alpha_Page {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkDescriptorSet dset = VK_NULL_HANDLE;
    std::uint32_t w = 0, h = 0;
};

struct Text_Ostel {
    ostel::Cache cache;
    ostel::raster::Atlas atlas;
    std::vector<std::unique_ptr<ostel::Font>> fonts;
    std::deque<std::vector<std::uint8_t>> font_bytes;  // faces loaded from bytes the engine keeps
    std::vector<std::int64_t> fallback_chain;
    std::unordered_map<Glyph_Key, ostel::raster::Atlas_Slot, Glyph_Key_Hash> glyph_cache;
    std::vector<bool> color_atlas_registered;
    std::vector<const ostel::Font*> stack_buf;
    std::vector<Ostel_Alpha_Page> alpha_pages;
    std::uint64_t color_page_loads = 0;  // colour pages put into the image cache (again after eviction)
};

Text_Ostel* text_ostel_new(std::uint32_t page_w, std::uint32_t page_h);
void text_ostel_free(Text_Ostel* e);
bool text_ostel_add_font(Text_Ostel& e, std::span<const std::uint8_t> data);
// The font stack for a face: the face itself (face 0 for a handle out of range), then the chain.
std::span<const ostel::Font* const> text_ostel_stack(Text_Ostel& e, Font font);
std::string text_ostel_color_key(std::size_t page);
// Pixels per em for a text size measured ascent to descent.
float em_size(const ostel::Font& face, float size_px);
// Whether the glyph draws from colour layers (measured 15 % wider).
bool is_color_glyph(const ostel::Font& face, std::uint16_t gid);
inline constexpr float color_glyph_widen = 1.15f;

// GPU side: page 0 into the renderer's atlas image, later coverage pages on first use,
// colour pages as image-cache entries.
bool text_gpu_init(Renderer& r);  // page 0
void text_upload_dirty(Renderer& r);
Ostel_Alpha_Page* text_ostel_ensure_alpha_page(Renderer& r, std::size_t page);
// The colour page's image, put into the image cache again when it was evicted.
const Image_Entry* text_color_page(Renderer& r, std::size_t page);
void text_gpu_destroy(Renderer& r);
void text_gpu_destroy_page0(Renderer& r);

}  // namespace morrin
