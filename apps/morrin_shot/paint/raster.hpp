// The pixel work of morrin-shot on plain RGBA pictures (8-bit sRGB, rows packed): outlines,
// pixelation, text with the system's font, the overlay's annotations burnt in, and PNG files.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morrin_shot {

struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;  // width·height·4 bytes
    bool empty() const {
        return width < 1 || height < 1 || pixels.size() < std::size_t(width) * std::size_t(height) * 4;
    }
};

using Rgbf = std::array<float, 3>;  // sRGB channels in 0..1

// A layout or picture coordinate to the nearest whole pixel (halves up, negatives too).
inline int round_px(float v) {
    return int(std::floor(v + 0.5f));
}
// A colour channel in 0..1 as a byte (clamped, rounded).
std::uint8_t channel_byte(float k);
float srgb_decode(float v);
float srgb_encode(float l);

// A 3-pixel outline inside [left, right) × [top, bottom), which must lie in the picture;
// a rectangle under 6 pixels on a side is filled where the bands meet. Alpha becomes 255.
void raster_outline(Picture& p, int left, int top, int right, int bottom, Rgbf colour);
// Each block of `block` × `block` pixels of [x0, x1) × [y0, y1), from its top-left corner,
// set to the block's mean of R, G, B and alpha (the last blocks cut at the edges).
void pixelate(Picture& p, int x0, int y0, int x1, int y1, int block);
// The separable box blur of the annotations: three passes each way with a 19-pixel window
// that shrinks at the rectangle's edges; R, G, B only.
void box_blur(Picture& p, int x0, int y0, int x1, int y1);
// Multiplies R, G, B by 0.68 in linear light and adds 0.32 of the colour.
void mark(Picture& p, int x0, int y0, int x1, int y1, Rgbf colour);

// Loads DejaVu Sans (else Noto Sans) once; later calls give the first answer.
bool ensure_font();
// One line of UTF-8 text with its top-left at (x, y), `size` pixels high, in the colour
// over a 1-pixel black shadow; what falls outside the picture is clipped. Needs the font.
void raster_text(Picture& p, int x, int y, Rgbf colour, std::string_view text, int size);

// The picture as a PNG file (replaced whole, never half written); false when it is empty or
// the file cannot be written.
bool write_png(const Picture& p, const std::string& path);
// A PNG (or any picture the decoder knows) as RGBA; empty when it cannot be read. A link
// at the path is not followed.
Picture read_picture(const std::string& path);

// An annotation of the overlay, in layout coordinates.
enum class Ov_Tool : std::int64_t { None = 0, Box = 1, Mark = 2, Blur = 3, Text = 4 };
struct Ov_Annot {
    Ov_Tool kind = Ov_Tool::None;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // shapes: x1, y1 exclusive; text: its top-left in x0, y0
    std::string text;
    std::uint32_t colour = 0;  // 0xRRGGBB
    std::int64_t size = 0;     // text; below 1: `current_size`
};
// Burns the annotations in, in order, into a picture whose top-left lies at (ox, oy).
void bake_annots(Picture& p, std::span<const Ov_Annot> annots, int ox, int oy, std::int64_t current_size);

}  // namespace morrin_shot
