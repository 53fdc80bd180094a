// The bitmap a drag carries when it leaves its window: a small card drawn on the CPU
// in the window's theme.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "ostel/ostel.hpp"
#include "ostel/raster/atlas_slot.hpp"
#include "veska/tree/geometry.hpp"
#include "veska/paint/icon.hpp"
#include "veska/tree/node.hpp"

namespace veska {

struct Tree;
struct Image;
struct Text_Engine;

// What is being dragged, as the drag code knows it.
struct Drag_Look {
    std::string_view label;
    Icon icon = Icon::None;
    std::string_view theme_icon, theme_icon_dir;  // a desktop theme icon, when named
    const Image* picture = nullptr;
    float picture_size = 0;  // wanted side, logical units
    std::int64_t count = 1;
};

// RGBA8, sRGB-encoded, straight alpha, rows top to bottom; all zero when there is none.
struct Drag_Picture {
    std::vector<std::uint8_t> pixels;
    int width = 0, height = 0;
    std::array<int, 2> hotspot{};
    float scale = 0;
};

Drag_Picture drag_picture_make(Tree& t, const Drag_Look& look, float scale);

// The working canvas: linear RGB premultiplied by alpha, then alpha, four floats a pixel.
struct Drag_Canvas {
    std::vector<float> px;
    int w = 0, h = 0;
};
void drag_blend(Drag_Canvas& c, int x, int y, Color color, float coverage);
void drag_rrect(Drag_Canvas& c, float x, float y, float w, float h, float radius, Color fill, Color border,
                float border_w);
// An atlas slot copied at (x, y), nearest-neighbour, scaled to size × size when size > 0.
void drag_slot_into(Text_Engine& e, Drag_Canvas& c, const ostel::raster::Atlas_Slot& slot, bool colour, float x,
                    float y, Color color, float size);
void drag_glyph_into(Text_Engine& e, Drag_Canvas& c, const ostel::Paragraph_Glyph& g, float pen, float baseline,
                     float size, Color color);
void drag_text_into(Text_Engine& e, Drag_Canvas& c, std::span<const ostel::Paragraph_Glyph> line, float line_w,
                    Font_Weight weight, Family_Id family, float pen, float baseline, float box_w, float size,
                    Color color);
// One canvas pixel as straight sRGB bytes.
std::array<std::uint8_t, 4> drag_pixel_out(const float* premultiplied);

}  // namespace veska
