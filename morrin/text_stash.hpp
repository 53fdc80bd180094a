// The font stash: the text back end used when the text engine cannot start. Faces over
// stb_truetype with fallback lists of their own, one growing single-channel atlas, and
// the changed texels since the last upload.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morrin {

struct Font_Stash;

// One placed glyph of a run: the face that has it, its pen advance in pixels and the byte
// offset of the character it came from.
struct Stash_Glyph {
    int face = 0;
    int glyph = 0;
    float advance = 0;
    std::uint32_t cluster = 0;
};
// Where a rasterised glyph sits in the atlas (texels) and where it goes from the pen (pixels).
struct Stash_Slot {
    int x = 0, y = 0, w = 0, h = 0;
    int bearing_x = 0, bearing_y = 0;
};
struct Stash_Metrics {
    float ascent = 0, descent = 0, line_gap = 0;  // pixels; descent below the baseline is negative
};

inline constexpr int stash_max_fallbacks = 20;
inline constexpr int stash_max_side = 4096;

Font_Stash* stash_new(int width, int height);
void stash_free(Font_Stash* fs);
// A face from bytes the caller keeps alive; its handle, or -1 when refused.
int stash_add_font(Font_Stash& fs, std::string name, std::span<const std::uint8_t> data);
// A face from bytes the stash keeps.
int stash_add_font_owned(Font_Stash& fs, std::string name, std::vector<std::uint8_t> data);
// Draws the face bold from its regular outlines (for a face with no bold of its own):
// wider advances, ink spread to the right; false when the handle names no face.
bool stash_embolden(Font_Stash& fs, int face);
int stash_face_count(const Font_Stash& fs);
// Appends `fallback` to the faces tried after `base`; false when the list is full or a handle names no face.
bool stash_add_fallback(Font_Stash& fs, int base, int fallback);
std::span<const int> stash_fallbacks(const Font_Stash& fs, int base);
// Metrics at a size measured from ascent to descent (so ascent - descent == size).
Stash_Metrics stash_metrics(const Font_Stash& fs, int face, float size);
// The run of a UTF-8 string: each character from the first face that has it (the face itself
// when none does), with kerning between neighbours of one face.
void stash_layout(const Font_Stash& fs, int face, std::string_view text, float size, std::vector<Stash_Glyph>& out);
// The glyph rasterised at a size and quarter-pixel phase, once; null when the atlas is full
// at its largest. A full atlas doubles (width first) before giving up.
const Stash_Slot* stash_glyph(Font_Stash& fs, int face, int glyph, float size, int phase);

std::array<int, 2> stash_size(const Font_Stash& fs);
std::span<const std::uint8_t> stash_pixels(const Font_Stash& fs);
// The texels changed since the last call (x0, y0, x1, y1; empty when x0 >= x1), then none.
std::array<int, 4> stash_take_dirty(Font_Stash& fs);
// Whether the atlas grew since the last call.
bool stash_take_grown(Font_Stash& fs);

}  // namespace morrin
