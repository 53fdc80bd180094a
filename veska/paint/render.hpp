// The render step: a surface's flattened paint list becomes renderer commands in device
// pixels.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "gpu/cmd.hpp"
#include "veska/paint/paint.hpp"

namespace veska {

struct Tree;

// The renderer's page procedures, filled by the run loop; any may be missing.
struct Page_Host {
    void* user = nullptr;
    gpu::Page (*atlas_create)(void* user, std::uint32_t format, std::array<std::int32_t, 2> size) = nullptr;
    void (*atlas_upload)(void* user, gpu::Page page, int x, int y, int w, int h,
                         std::span<const std::uint8_t> bytes) = nullptr;
    gpu::Page (*picture_create)(void* user, std::array<std::int32_t, 2> size) = nullptr;
    void (*page_destroy)(void* user, gpu::Page page) = nullptr;
};

// What one call of `render_draw` works with; the engine's drawing procedures get it.
struct Render_State {
    Tree* tree = nullptr;
    Page_Host* host = nullptr;
    std::vector<gpu::Cmd>* out = nullptr;
    float scale = 1;       // device pixels per logical unit, above 0
    gpu::Vec4 clip{};      // current clip in device pixels (culling only)
    Glow glow;             // in force for text and icons
};

// Device pixels of a logical rectangle, snapped edge by edge.
gpu::Vec4 snap_rect(Rect r, float scale);
// Where a picture of w × h pixels goes: the source clamped to it (all zero = whole),
// then fitted into `dest`. False when nothing is left to draw.
bool image_place(Rect dest, Rect source, Image_Fit fit, float w, float h, Rect& dst, Rect& src);
// The width of a one-pixel line: max(1, round(scale)).
float hairline(float scale);

// Appends the renderer commands of `cmds`, moved by −offset, at the given scale.
void render_draw(Tree& t, std::span<const Draw_Cmd> cmds, Page_Host* host, std::vector<gpu::Cmd>& out, Vec2 offset,
                 float scale);

}  // namespace veska
