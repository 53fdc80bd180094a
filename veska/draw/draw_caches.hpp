// What the render step keeps in the text engine between frames: renderer pages of the
// atlases, the built-in icon and wave cache, the picture caches and the terminal shapes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory_resource>
#include <unordered_map>
#include <vector>

#include "gpu/cmd.hpp"
#include "ostel/raster/atlas.hpp"
#include "veska/picture/image.hpp"
#include "veska/draw/page_states.hpp"

namespace ostel {
struct Font;
}

namespace veska {

// One cached atlas placement; `ok` false records a failure so it is not tried again.
struct Glyph_Entry {
    ostel::raster::Atlas_Slot slot;
    bool ok = false;
};

// A built-in icon at a bitmap size; a wave tile uses icon 0 and its tile width.
struct Icon_Key {
    std::uint16_t icon = 0, px = 0;
    friend bool operator==(const Icon_Key&, const Icon_Key&) = default;
};
struct Icon_Key_Hash {
    std::size_t operator()(const Icon_Key& k) const { return std::hash<std::uint32_t>{}(std::uint32_t{k.icon} << 16 | k.px); }
};
struct Image_Key_Hash {
    std::size_t operator()(const Image_Key& k) const {
        return std::hash<std::uint64_t>{}(k.id * 0x9e3779b97f4a7c15ull ^ k.version);
    }
};

// A picture with a renderer page of its own.
struct Picture_Page {
    gpu::Page page{};
    std::uint64_t version = 0;           // of the uploaded content
    std::array<std::int64_t, 2> size{};  // of the page
    std::int64_t bytes = 0;              // charged: pixels plus a mipmap chain
    double drawn_ms = 0;                 // last drawn, monotonic clock
    bool real = false;                   // the page came from the renderer
    std::uint64_t touched = 0;           // the picture's touched value at the last upload
    bool failed = false;                 // the renderer gave no page for this size
};

// A terminal line-art shape of one cell.
struct Cell_Shape_Key {
    char32_t r = 0;
    std::uint16_t w = 0, h = 0;
    friend bool operator==(const Cell_Shape_Key&, const Cell_Shape_Key&) = default;
};
struct Cell_Shape_Key_Hash {
    std::size_t operator()(const Cell_Shape_Key& k) const {
        return std::hash<std::uint64_t>{}(std::uint64_t{k.r} << 32 | std::uint64_t{k.w} << 16 | k.h);
    }
};

inline constexpr std::int64_t picture_budget_default = 201'326'592;  // 192 MiB

struct Draw_Caches {
    std::pmr::memory_resource* allocator = nullptr;
    // Renderer pages of the glyph atlas (by `Atlas_Format`) and of the picture atlas.
    std::array<std::pmr::vector<Page_State>, 2> pages;
    std::pmr::vector<Page_State> image_pages;
    std::uint32_t next_page = 0;  // last page number handed out without a renderer
    std::pmr::vector<std::uint8_t> upload;  // a dirty rectangle gathered for uploading, its room kept
    ostel::raster::Atlas image_atlas;

    std::pmr::unordered_map<Icon_Key, Glyph_Entry, Icon_Key_Hash> icons;
    std::pmr::unordered_map<Image_Key, Glyph_Entry, Image_Key_Hash> images;
    std::pmr::unordered_map<std::uint64_t, Picture_Page> pictures;
    std::pmr::unordered_map<Cell_Shape_Key, Glyph_Entry, Cell_Shape_Key_Hash> cell_shapes;

    std::int64_t picture_budget = picture_budget_default;
    std::int64_t image_frame_px = 0;  // picture-atlas pixels drawn this frame
    bool images_full = false;
    bool picture_said = false;  // the went-away message was printed
    std::int64_t atlas_resets_seen = 0;  // the glyph atlas emptyings the slots above know of
    std::int64_t icons_made = 0;
    double icon_ms = 0, flush_ms = 0;
    // The bold monospace face of terminal cells, made on first need (nil when it failed).
    ostel::Font* mono_bold = nullptr;
    bool mono_bold_tried = false;
    // The monotonic clock in milliseconds; nil reads the system's. Tests inject one.
    double (*clock_ms)() = nullptr;
};

void draw_caches_init(Draw_Caches& d, std::pmr::memory_resource* mem);
void draw_caches_destroy(Draw_Caches& d);
double draw_now_ms(const Draw_Caches& d);

}  // namespace veska
