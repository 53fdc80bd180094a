/*
 * Starts and stops the text engines and carries their CPU glyph pixels to Vulkan images.
 * text_start fills a font stash first, then tries the ostel engine; a set ostel_state makes the
 * functions below work on ostel, a null one sends them to the stash. Glyphs drawn into the CPU
 * pages mark dirty rectangles, and text_upload_dirty copies those to the GPU: page 0 into the
 * renderer's atlas image, later coverage pages into images made on demand, colour pages into the
 * image cache. text_gpu_destroy has to run before text_stop, since the extra coverage pages are
 * reachable only through ostel_state.
 */
#include "morrin/text_ostel.hpp"

#include <cstdio>
#include <cstring>

#include "morrin/image.hpp"
#include "morrin/renderer.hpp"
#include "morrin/text_stash.hpp"
#include "ostel/parse/parse.hpp"
#include "veska/text/fonts/builtin_faces.hpp"

namespace morrin {

std::size_t Glyph_Key_Hash::operator()(const Glyph_Key& k) const {
    std::uint64_t h = std::uint64_t(reinterpret_cast<std::uintptr_t>(k.font)) * 0x9E3779B97F4A7C15ull;
    // The three fields take separate bits: subpx 0 to 7, size_q 8 to 39, gid 40 to 55. For gid 5,
    // size_q 64 and subpx 2 the mixed-in value is 5 << 40 | 0x4000 | 2. The last shift then folds
    // high bits into the low ones.
    h ^= (std::uint64_t(k.gid) << 40) ^ (std::uint64_t(k.size_q) << 8) ^ k.subpx;
    return std::size_t(h ^ (h >> 29));
}

Text_Ostel* text_ostel_new(std::uint32_t page_w, std::uint32_t page_h) {
    auto* e = new Text_Ostel{};
    ostel::cache_init(e->cache, 4096);
    // The atlas takes 16-bit sides, so page_w and page_h must stay at or below 65535; 65536 would
    // arrive as 0.
    e->atlas = ostel::raster::atlas_make(std::uint16_t(page_w), std::uint16_t(page_h));
    return e;
}

// Accepts null, which text_start and text_stop rely on. It frees CPU state only: the Vulkan
// handles in alpha_pages have no destructor, so text_gpu_destroy must have released them already.
void text_ostel_free(Text_Ostel* e) {
    if (!e) return;
    ostel::cache_destroy(e->cache);
    ostel::raster::atlas_destroy(e->atlas);
    for (auto& f : e->fonts) ostel::font_destroy(f.get());
    delete e;
}

bool text_ostel_add_font(Text_Ostel& e, std::span<const std::uint8_t> data) {
    // Font collections are refused. The size test comes first because memcmp reads four bytes.
    if (data.size() > 3 && std::memcmp(data.data(), "ttcf", 4) == 0) return false;
    auto loaded = ostel::font_load(data);
    if (!loaded) return false;
    // Each face has its own heap allocation, so its address stays the same when the vector grows.
    // Glyph_Key and stack_buf hold such raw pointers.
    e.fonts.push_back(std::make_unique<ostel::Font>(std::move(*loaded)));
    return true;
}

// The span views e.stack_buf, so it holds only until the next call. With six faces and the chain
// {4, 5}, font 2 gives faces 2, 4, 5 and font 9 gives 0, 4, 5. A face that is also in the chain
// appears twice. With no faces the span is empty.
std::span<const ostel::Font* const> text_ostel_stack(Text_Ostel& e, Font font) {
    e.stack_buf.clear();
    if (e.fonts.empty()) return {};
    std::size_t primary = font >= 0 && std::size_t(font) < e.fonts.size() ? std::size_t(font) : 0;
    e.stack_buf.push_back(e.fonts[primary].get());
    for (std::int64_t i : e.fallback_chain)
        if (i >= 0 && std::size_t(i) < e.fonts.size()) e.stack_buf.push_back(e.fonts[std::size_t(i)].get());
    return e.stack_buf;
}

// Loading, finding and updating a colour page in the image cache all build their key here, so they
// must keep agreeing on it.
std::string text_ostel_color_key(std::size_t page) {
    return "morrin://ostel-color-atlas/" + std::to_string(page);
}

float em_size(const ostel::Font& face, float size_px) {
    // A face without usable metrics takes the text size as its em size, which also avoids a
    // division by zero. Otherwise, 1000 units per em, ascent 900 and descent -300 turn a size of
    // 24 into 24 * 1000 / 1200 = 20.
    if (face.units_per_em == 0 || face.ascent <= face.descent) return size_px;
    return size_px * float(face.units_per_em) / (face.ascent - face.descent);
}

bool is_color_glyph(const ostel::Font& face, std::uint16_t gid) {
    return face._has_colr && ostel::parse::find_base_glyph_record(face._colr, gid).found;
}

// ---- the renderer's faces ----

namespace {

// Inter's weight axis for the bold faces.
bool add_builtin(Text_Ostel& e, veska::Font_Slot slot, float weight) {
    auto bytes = veska::builtin_face_bytes(slot);
    if (bytes.empty() || !text_ostel_add_font(e, bytes)) return false;
    // Weight 0 leaves the face at its default instance. The variation goes to the face just added;
    // regular and bold are separate Font objects even though they come from the same bytes.
    if (weight > 0) ostel::font_set_variation(*e.fonts.back(), ostel::parse::make_tag("wght"), weight);
    return true;
}

}  // namespace

namespace {

// Read only when text_start builds the engines, so a change does not affect text that is already
// running.
bool force_font_stash = false;

// The four built-in faces into the font stash under their names; false with the line of the first refused.
bool stash_builtin(Text& t) {
    struct Builtin {
        veska::Font_Slot slot;
        const char* name;
        const char* refused;
        Font* handle;
        bool bold;  // the built-in face is variable: the stash reads its regular instance only
    };
    const Builtin faces[] = {
        {veska::Font_Slot::UI, "inter", "morrin: failed to load embedded Inter font", &t.default_font, false},
        {veska::Font_Slot::UI, "inter-bold", "morrin: failed to load embedded Inter Bold", &t.bold_font, true},
        {veska::Font_Slot::Italic, "inter-italic", "morrin: failed to load embedded Inter Italic", &t.italic_font, false},
        {veska::Font_Slot::Italic, "inter-bold-italic", "morrin: failed to load embedded Inter Bold Italic",
         &t.bold_italic_font, true},
    };
    for (const Builtin& f : faces) {
        int id = stash_add_font(*t.fs, f.name, veska::builtin_face_bytes(f.slot));
        if (id < 0) {
            std::fprintf(stderr, "%s\n", f.refused);
            // Handles of faces added earlier in the loop stay written; text_start frees the whole
            // stash on this result.
            return false;
        }
        if (f.bold) stash_embolden(*t.fs, id);
        *f.handle = id;
    }
    return true;
}

}  // namespace

void text_force_font_stash(bool on) {
    force_font_stash = on;
}

bool text_start(Renderer& r) {
    Text& t = r.text;
    // Either engine being present means text has started, so repeated calls are harmless.
    if (t.ostel_state || t.fs) return true;
    // The stash is built even when ostel is going to be used, and a failure here fails the whole
    // start.
    t.fs = stash_new(int(t.atlas_w), int(t.atlas_h));
    if (!stash_builtin(t)) {
        stash_free(t.fs);
        t.fs = nullptr;
        return false;
    }
    Text_Ostel* e = force_font_stash ? nullptr : text_ostel_new(t.atlas_w, t.atlas_h);
    // The order of loading fixes the handles set below: regular 0, bold 1, italic 2, bold italic
    // 3. The chain stops at the first face refused.
    bool ok = e && add_builtin(*e, veska::Font_Slot::UI, 0) && add_builtin(*e, veska::Font_Slot::UI, 700) &&
              add_builtin(*e, veska::Font_Slot::Italic, 0) && add_builtin(*e, veska::Font_Slot::Italic, 700);
    if (ok) {
        t.ostel_state = e;
        t.default_font = 0;
        t.bold_font = 1;
        t.italic_font = 2;
        t.bold_italic_font = 3;
    } else {
        std::fprintf(stderr, "morrin: ostel font load failed; falling back to fontstash\n");
        // e is null when the font stash was forced. The handles from stash_builtin stay in force
        // from here on.
        text_ostel_free(e);
        std::fprintf(stderr, "morrin: ostel init failed; falling back to fontstash\n");
    }
    if (!t.default_emoji_font_loaded) {
        // Set before the attempt, so a refused emoji face is not tried again until text_stop
        // clears the flag.
        t.default_emoji_font_loaded = true;
        auto emoji = veska::builtin_emoji_face();
        if (t.ostel_state)
            t.default_emoji_font = text_ostel_add_font(*e, emoji) ? Font(e->fonts.size() - 1) : -1;
        else
            t.default_emoji_font = stash_add_font(*t.fs, "twemoji", emoji);
        // ostel_state must be settled by now, because font_add_fallback chooses the engine by it.
        // Adding emoji before icons also puts emoji first in the fallback order.
        if (t.default_emoji_font >= 0) font_add_fallback(r, t.default_font, t.default_emoji_font);
        // The icon face's code points lie in the private use area: no other face has them.
        auto icons = icon_face();
        Font icon_font = t.ostel_state ? (text_ostel_add_font(*e, icons) ? Font(e->fonts.size() - 1) : -1)
                                       : stash_add_font(*t.fs, "icons", icons);
        if (icon_font >= 0) font_add_fallback(r, t.default_font, icon_font);
    }
    return true;
}

void text_stop(Renderer& r) {
    text_ostel_free(r.text.ostel_state);
    r.text.ostel_state = nullptr;
    stash_free(r.text.fs);
    r.text.fs = nullptr;
    // Clearing the flag lets a later text_start load the emoji and icon faces into the new engine.
    r.text.default_emoji_font_loaded = false;
    r.text.default_emoji_font = -1;
    r.text.wrap_cache.clear();
}

void font_add_fallback(Renderer& r, Font font, Font fallback) {
    if (Text_Ostel* e = r.text.ostel_state) {
        // The ostel chain serves all faces, so `font` plays no part here. A fallback out of range
        // is dropped without a message.
        if (fallback >= 0 && std::size_t(fallback) < e->fonts.size()) e->fallback_chain.push_back(fallback);
    } else if (r.text.fs) {
        // The stash keeps a separate list for each face, so the fallback helps this one only.
        // Handle 0 stands for the default face.
        stash_add_fallback(*r.text.fs, int(font == 0 ? r.text.default_font : font), int(fallback));
    }
}

Font text_add_font(Renderer& r, std::vector<std::uint8_t> bytes) {
    Text_Ostel* e = r.text.ostel_state;
    if (!e) return r.text.fs ? stash_add_font_owned(*r.text.fs, "added", std::move(bytes)) : -1;
    // The bytes are stored before loading so that the face is parsed from memory the engine keeps.
    // A deque does not move its elements on push_back, so earlier faces' bytes stay in place too.
    e->font_bytes.push_back(std::move(bytes));
    if (!text_ostel_add_font(*e, e->font_bytes.back())) {
        e->font_bytes.pop_back();
        return -1;
    }
    return Font(e->fonts.size() - 1);
}

// ---- GPU pages ----

namespace {

// A one-channel page image, cleared to 0 and ready to sample.
bool make_r8_page(Renderer& r, std::uint32_t w, std::uint32_t h, const char* what, VkImage* image, VkDeviceMemory* mem,
                  VkImageView* view) {
    VkImageCreateInfo info{.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO,
                           .imageType = VK_IMAGE_TYPE_2D,
                           .format = VK_FORMAT_R8_UNORM,
                           .extent = {w, h, 1},
                           .mipLevels = 1,
                           .arrayLayers = 1,
                           .samples = VK_SAMPLE_COUNT_1_BIT,
                           .tiling = VK_IMAGE_TILING_OPTIMAL,
                           .usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                           .initialLayout = VK_IMAGE_LAYOUT_UNDEFINED};
    VkResult res = r.vk.vkCreateImage(r.device, &info, nullptr, image);
    // On a failure the handle that could not be made is set to null, while those made before it
    // stay in the out parameters for the destroy functions to release.
    if (res != VK_SUCCESS) {
        *image = VK_NULL_HANDLE;
        std::fprintf(stderr, "morrin: CreateImage (%s): %s\n", what, vk_result_name(res));
        return false;
    }
    VkMemoryRequirements req;
    r.vk.vkGetImageMemoryRequirements(r.device, *image, &req);
    VkMemoryAllocateInfo alloc{.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO,
                               .allocationSize = req.size,
                               .memoryTypeIndex = vk_find_mem_type(r, req.memoryTypeBits, 0)};
    if ((res = r.vk.vkAllocateMemory(r.device, &alloc, nullptr, mem)) != VK_SUCCESS) {
        *mem = VK_NULL_HANDLE;
        std::fprintf(stderr, "morrin: AllocateMemory (%s): %s\n", what, vk_result_name(res));
        return false;
    }
    // The image needs its memory bound before a view of it can be created.
    r.vk.vkBindImageMemory(r.device, *image, *mem, 0);
    VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    VkImageViewCreateInfo vi{.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO,
                             .image = *image,
                             .viewType = VK_IMAGE_VIEW_TYPE_2D,
                             .format = VK_FORMAT_R8_UNORM,
                             .subresourceRange = range};
    if ((res = r.vk.vkCreateImageView(r.device, &vi, nullptr, view)) != VK_SUCCESS) {
        *view = VK_NULL_HANDLE;
        std::fprintf(stderr, "morrin: CreateImageView (%s): %s\n", what, vk_result_name(res));
        return false;
    }
    VkCommandBuffer cmd = vk_begin_one_shot(r);
    if (!cmd) return false;
    // Starting from UNDEFINED discards whatever the memory held. The clear that follows matters
    // because later uploads write only dirty rectangles, so the remaining texels must already read
    // as no coverage.
    vk_image_barrier(r, cmd, *image, range, 0, VK_ACCESS_TRANSFER_WRITE_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                     VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                     VK_PIPELINE_STAGE_TRANSFER_BIT);
    VkClearColorValue zero{};
    r.vk.vkCmdClearColorImage(cmd, *image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &range);
    // Leaves the page in the shader-read layout, which vk_upload_r8_region names as the old layout
    // in its first barrier.
    vk_image_barrier(r, cmd, *image, range, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
                     VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                     VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
    vk_end_one_shot(r, cmd);
    return true;
}

// Copies a rectangle of a CPU page (rows `stride` bytes apart) into the same rectangle of a GPU page.
void vk_upload_r8_region(Renderer& r, VkImage image, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h,
                         const std::uint8_t* pixels, std::size_t stride) {
    VkBuffer staging = VK_NULL_HANDLE;
    VkDeviceMemory mem = vk_make_buffer(r, VkDeviceSize(w) * h, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, &staging);
    if (!mem) return;
    void* mapped = nullptr;
    r.vk.vkMapMemory(r.device, mem, 0, VkDeviceSize(w) * h, 0, &mapped);
    // Rows are packed tightly in the staging buffer. For x 10, y 20, w 30 and stride 1024, row 1
    // is read from byte 10 + 21 * 1024 = 21514 and written at byte 30.
    for (std::uint32_t row = 0; row < h; ++row)
        std::memcpy(static_cast<std::uint8_t*>(mapped) + std::size_t(row) * w,
                    pixels + x + (std::size_t(y) + row) * stride, w);
    r.vk.vkUnmapMemory(r.device, mem);
    VkCommandBuffer cmd = vk_begin_one_shot(r);
    if (cmd) {
        VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        vk_image_barrier(r, cmd, image, range, VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                         VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                         VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
        // The buffer row length is left at 0, which tells Vulkan that rows are w texels long,
        // matching the packing above.
        VkBufferImageCopy copy{.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                               .imageOffset = {std::int32_t(x), std::int32_t(y), 0},
                               .imageExtent = {w, h, 1}};
        r.vk.vkCmdCopyBufferToImage(cmd, staging, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
        vk_image_barrier(r, cmd, image, range, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
                         VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                         VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
        vk_end_one_shot(r, cmd);
    }
    // The buffer goes as soon as vk_end_one_shot returns, so that call must not return before the
    // copy has finished on the GPU.
    r.vk.vkDestroyBuffer(r.device, staging, nullptr);
    r.vk.vkFreeMemory(r.device, mem, nullptr);
}

void upload_page(Renderer& r, ostel::raster::Atlas_Page& page, VkImage image) {
    // dirty_max is exclusive: min {10, 20} and max {40, 22} send 30 × 2 texels. An empty rectangle
    // sends nothing.
    if (page.is_dirty && page.dirty_max[0] > page.dirty_min[0] && page.dirty_max[1] > page.dirty_min[1] && image)
        vk_upload_r8_region(r, image, page.dirty_min[0], page.dirty_min[1],
                            std::uint32_t(page.dirty_max[0] - page.dirty_min[0]),
                            std::uint32_t(page.dirty_max[1] - page.dirty_min[1]), page.pixels.data(), page.width);
    page.is_dirty = false;
    page.dirty_min = page.dirty_max = {0, 0};
}

bool register_color_page(Renderer& r, Text_Ostel& e, std::size_t page) {
    auto& p = e.atlas.pages_color[page];
    if (!image_load_pixels(r, text_ostel_color_key(page), p.width, p.height, p.pixels)) return false;
    if (e.color_atlas_registered.size() <= page) e.color_atlas_registered.resize(page + 1, false);
    // The flag records that the page was loaded once, not that the cache still holds it;
    // text_color_page looks it up to find out.
    e.color_atlas_registered[page] = true;
    ++e.color_page_loads;
    // The whole page has just gone in, so no dirty rectangle is left to send.
    p.is_dirty = false;
    p.dirty_min = p.dirty_max = {0, 0};
    return true;
}

}  // namespace

bool text_gpu_init(Renderer& r) {
    // Overwrites the three atlas handles, so an existing page 0 must be destroyed first, as
    // stash_upload_dirty does after growth.
    return make_r8_page(r, r.text.atlas_w, r.text.atlas_h, "atlas", &r.atlas_image, &r.atlas_mem, &r.atlas_view);
}

Ostel_Alpha_Page* text_ostel_ensure_alpha_page(Renderer& r, std::size_t page) {
    Text_Ostel* e = r.text.ostel_state;
    if (!e || page == 0) return nullptr;
    // Page 0 has no record, so page 3 sits at index 2 and needs a size of 3. Growing may move the
    // records, so a pointer returned earlier must not be kept across calls.
    if (e->alpha_pages.size() < page) e->alpha_pages.resize(page);
    Ostel_Alpha_Page& p = e->alpha_pages[page - 1];
    if (p.image) return &p;
    if (page >= e->atlas.pages_alpha.size()) return nullptr;
    const auto& src = e->atlas.pages_alpha[page];
    if (!make_r8_page(r, src.width, src.height, "ostel alpha page", &p.image, &p.memory, &p.view)) return &p;
    vk_sampler_set(r, r.pipeline.dset_pool, p.view, "ostel alpha page", &p.dset);
    p.w = src.width;
    p.h = src.height;
    return &p;
}

const Image_Entry* text_color_page(Renderer& r, std::size_t page) {
    Text_Ostel* e = r.text.ostel_state;
    if (!e || page >= e->atlas.pages_color.size()) return nullptr;
    std::string key = text_ostel_color_key(page);
    bool registered = page < e->color_atlas_registered.size() && e->color_atlas_registered[page];
    if (registered)
        if (const Image_Entry* img = image_cache_find(r, key)) return img;
    // Never put in, or evicted since: the page's pixels go in (again).
    if (!register_color_page(r, *e, page)) return nullptr;
    return image_cache_find(r, key);
}

namespace {

// The font stash's changed texels into page 0; a grown atlas makes page 0 anew at its size,
// whole, and points every target's default set at it.
void stash_upload_dirty(Renderer& r) {
    Text& t = r.text;
    Font_Stash& fs = *t.fs;
    // Taking the growth flag clears it, so it is carried over into needs_rebuild, which stays set
    // until a rebuild succeeds.
    if (stash_take_grown(fs)) t.needs_rebuild = true;
    if (t.needs_rebuild) {
        auto [w, h] = stash_size(fs);
        r.vk.vkQueueWaitIdle(r.queue);  // earlier frames may still sample the old page
        text_gpu_destroy_page0(r);
        t.atlas_w = std::uint32_t(w);
        t.atlas_h = std::uint32_t(h);
        // Leaving before stash_take_dirty keeps the dirty rectangle, which grow set to the whole
        // atlas, for the next attempt.
        if (!text_gpu_init(r)) return;  // tried again next frame
        for (Window_Target* target : r.targets)
            if (target->dset) vk_point_set(r, target->dset, r.atlas_view);
        t.needs_rebuild = false;
    }
    // Taken after the rebuild, because the rectangle is in the grown atlas's coordinates and
    // atlas_w serves as the row stride. An atlas grown from 1024 × 1024 gives {0, 0, 2048, 1024};
    // an unchanged one gives {w, h, 0, 0}, which fails the test below.
    auto [x0, y0, x1, y1] = stash_take_dirty(fs);
    if (x1 > x0 && y1 > y0)
        vk_upload_r8_region(r, r.atlas_image, std::uint32_t(x0), std::uint32_t(y0), std::uint32_t(x1 - x0),
                            std::uint32_t(y1 - y0), stash_pixels(fs).data(), t.atlas_w);
}

}  // namespace

void text_upload_dirty(Renderer& r) {
    // Without a device the dirty marks are left alone, so the changes can still be sent later.
    if (!r.device) return;
    Text_Ostel* e = r.text.ostel_state;
    if (!e) {
        if (r.text.fs) stash_upload_dirty(r);
        return;
    }
    auto& alpha = e->atlas.pages_alpha;
    for (std::size_t i = 0; i < alpha.size(); ++i) {
        if (!alpha[i].is_dirty) continue;
        VkImage image = r.atlas_image;
        if (i > 0) {
            Ostel_Alpha_Page* p = text_ostel_ensure_alpha_page(r, i);
            image = p ? p->image : VK_NULL_HANDLE;
        }
        upload_page(r, alpha[i], image);
    }
    for (std::size_t i = 0; i < e->atlas.pages_color.size(); ++i) {
        auto& p = e->atlas.pages_color[i];
        if (!p.is_dirty) continue;
        bool registered = i < e->color_atlas_registered.size() && e->color_atlas_registered[i];
        // An update is tried only for a page loaded before. If it fails, as for an entry no longer
        // in the cache, the whole page is loaded again.
        if (!registered || !image_update_pixels(r, text_ostel_color_key(i), p.width, p.height, p.pixels))
            register_color_page(r, *e, i);
        p.is_dirty = false;
        p.dirty_min = p.dirty_max = {0, 0};
    }
}

void text_gpu_destroy(Renderer& r) {
    if (Text_Ostel* e = r.text.ostel_state) {
        for (auto& p : e->alpha_pages) {
            // Sets are freed one by one only while their pool exists; destroying a pool frees its
            // sets with it. Views go before their images, and images before the memory bound to
            // them.
            if (p.dset && r.pipeline.dset_pool) r.vk.vkFreeDescriptorSets(r.device, r.pipeline.dset_pool, 1, &p.dset);
            if (p.view) r.vk.vkDestroyImageView(r.device, p.view, nullptr);
            if (p.image) r.vk.vkDestroyImage(r.device, p.image, nullptr);
            if (p.memory) r.vk.vkFreeMemory(r.device, p.memory, nullptr);
        }
        // With the records gone, text_ostel_ensure_alpha_page builds the pages afresh when asked
        // again.
        e->alpha_pages.clear();
    }
    text_gpu_destroy_page0(r);
}

void text_gpu_destroy_page0(Renderer& r) {
    if (r.atlas_view) r.vk.vkDestroyImageView(r.device, r.atlas_view, nullptr);
    if (r.atlas_image) r.vk.vkDestroyImage(r.device, r.atlas_image, nullptr);
    if (r.atlas_mem) r.vk.vkFreeMemory(r.device, r.atlas_mem, nullptr);
    // Null handles make a second call do nothing. The GPU must be done with the page before this
    // runs, which is why stash_upload_dirty waits for the queue first.
    r.atlas_view = VK_NULL_HANDLE;
    r.atlas_image = VK_NULL_HANDLE;
    r.atlas_mem = VK_NULL_HANDLE;
}

}  // namespace morrin
