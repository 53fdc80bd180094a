// Annotation text with stb_truetype over the system's DejaVu Sans (else Noto Sans).
#include <algorithm>
#include <cmath>

#include "apps/morrin_shot/paint/raster.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/files/small_file.hpp"

// The library is compiled here, static: what this file does not call goes unused.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>
#pragma GCC diagnostic pop

namespace morrin_shot {

namespace {

// `data` must stay as it is for as long as `font` is in use. `tried` is kept apart from `ok` so
// that a failed load is remembered too.
struct Font_State {
    bool tried = false, ok = false;
    std::vector<std::uint8_t> data;  // the font record points into it
    stbtt_fontinfo font{};
};
Font_State& font_state() {
    static Font_State s;
    return s;
}

bool load(Font_State& s, const char* path) {
    auto bytes = files::read_file_bytes(path, std::uint64_t(64) << 20);
    if (!bytes || bytes->empty()) return false;
    // The bytes move into the state before the font is set up, because `stbtt_InitFont` stores the
    // address it is given.
    s.data = std::move(*bytes);
    // Font 0 is the first of a collection, or the file's single font; the result is negative when
    // the data is no font.
    const int offset = stbtt_GetFontOffsetForIndex(s.data.data(), 0);
    if (offset < 0 || !stbtt_InitFont(&s.font, s.data.data(), offset)) {
        s.data.clear();
        return false;
    }
    return true;
}

// `bmp` holds one coverage byte per pixel, `bw` to a row. Pixels are clipped one at a time, so a
// glyph across an edge loses its outer part and keeps its place.
void blend(Picture& p, const unsigned char* bmp, int bw, int bh, int bx, int by, const std::uint8_t c[3]) {
    for (int i = 0; i < bh; ++i) {
        const int y = by + i;
        if (y < 0 || y >= p.height) continue;
        for (int j = 0; j < bw; ++j) {
            const int x = bx + j;
            if (x < 0 || x >= p.width) continue;
            const float a = float(bmp[std::size_t(i) * std::size_t(bw) + std::size_t(j)]) / 255;
            if (a <= 0) continue;
            std::uint8_t* px = p.pixels.data() + (std::size_t(y) * std::size_t(p.width) + std::size_t(x)) * 4;
            // White at coverage 128 over black gives 128; the half rounds to nearest. The mix
            // works on the sRGB bytes directly, unlike `mark`.
            for (int k = 0; k < 3; ++k) px[k] = std::uint8_t(a * float(c[k]) + (1 - a) * float(px[k]) + 0.5f);
            px[3] = std::uint8_t(std::min(255.f, a * 255 + (1 - a) * float(px[3]) + 0.5f));
        }
    }
}

}  // namespace

bool ensure_font() {
    Font_State& s = font_state();
    if (!s.tried) {
        // Set before loading, so a system with neither font is not searched again for each text.
        s.tried = true;
        s.ok = load(s, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf") ||
               load(s, "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf");
    }
    return s.ok;
}

void raster_text(Picture& p, int x, int y, Rgbf colour, std::string_view text, int size) {
    if (text.empty() || size < 1 || p.empty() || !ensure_font()) return;
    const stbtt_fontinfo* f = &font_state().font;
    const float scale = stbtt_ScaleForPixelHeight(f, float(size));
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(f, &ascent, &descent, &gap);
    // stb_truetype places glyphs relative to the baseline, while y is the top of the line, so the
    // scaled ascent is added once here.
    const int baseline = y + int(float(ascent) * scale + 0.5f);
    const std::uint8_t ink[3] = {channel_byte(colour[0]), channel_byte(colour[1]), channel_byte(colour[2])};
    const std::uint8_t black[3] = {0, 0, 0};
    // Kept as a float so that the rounding of single glyph positions does not add up along the
    // line.
    float pen = float(x);
    for (std::size_t pos = 0; pos < text.size();) {
        const ostel::ucd::Decoded d = ostel::ucd::decode_strict(text, pos);
        // At least one byte forward, so the loop ends whatever size the decoder reports.
        pos += std::max<std::size_t>(d.size, 1);
        int w = 0, h = 0, xoff = 0, yoff = 0;
        unsigned char* bmp = stbtt_GetCodepointBitmap(f, scale, scale, d.cp, &w, &h, &xoff, &yoff);
        // A glyph without an outline, such as a space, yields no bitmap but still moves the pen
        // below.
        if (bmp) {
            const int px = int(std::floor(pen + 0.5f)) + xoff, py = baseline + yoff;
            // The shadow goes down first so the glyph's own ink covers it. This is done glyph by
            // glyph, so a shadow may touch the ink of the glyph before.
            blend(p, bmp, w, h, px + 1, py + 1, black);
            blend(p, bmp, w, h, px, py, ink);
            stbtt_FreeBitmap(bmp, nullptr);
        }
        int advance = 0, lsb = 0;
        stbtt_GetCodepointHMetrics(f, d.cp, &advance, &lsb);
        pen += float(advance) * scale;
    }
}

}  // namespace morrin_shot
