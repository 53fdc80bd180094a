/*
 * Shrinks RGBA frames to small thumbnails by averaging, and turns picture files into fixed-size
 * tiles through camfx.
 */
#include "apps/veska_camera/thumbs/thumbs.hpp"

#include <algorithm>

#include "apps/camfx/pictures/pictures.hpp"

namespace veska_camera {

Thumb thumb_of(std::span<const std::uint8_t> rgba, int w, int h) {
    // Dividing the buffer's size avoids multiplying w by h, which could overflow.
    if (w < 1 || h < 1 || rgba.size() / 4 / std::size_t(w) < std::size_t(h)) return {};
    // Never below 1, so small frames aren't enlarged. 224 × 112 gives 2 and a thumbnail of 112 ×
    // 56.
    float s = std::max({float(w) / 112.0f, float(h) / 112.0f, 1.0f});
    Thumb t;
    t.w = std::max(1, int(float(w) / s));
    t.h = std::max(1, int(float(h) / s));
    t.pixels.resize(std::size_t(t.w) * std::size_t(t.h) * 4);
    for (int ty = 0; ty < t.h; ++ty) {
        // Integer edges make neighbouring boxes meet without gaps; with 112 rows into 56, row 1
        // covers source rows 2 and 3. The max keeps a box from being empty, so `n` is never 0.
        std::int64_t y0 = std::int64_t(ty) * h / t.h, y1 = std::max(y0 + 1, std::int64_t(ty + 1) * h / t.h);
        for (int tx = 0; tx < t.w; ++tx) {
            std::int64_t x0 = std::int64_t(tx) * w / t.w, x1 = std::max(x0 + 1, std::int64_t(tx + 1) * w / t.w);
            std::uint64_t sum[4] = {};
            for (std::int64_t y = y0; y < y1; ++y)
                for (std::int64_t x = x0; x < x1; ++x) {
                    const std::uint8_t* p = &rgba[std::size_t((y * w + x) * 4)];
                    for (int c = 0; c < 4; ++c) sum[c] += p[c];
                }
            std::uint64_t n = std::uint64_t((y1 - y0) * (x1 - x0));
            std::uint8_t* o = &t.pixels[(std::size_t(ty) * std::size_t(t.w) + std::size_t(tx)) * 4];
            for (int c = 0; c < 4; ++c) o[c] = std::uint8_t(sum[c] / n);
        }
    }
    return t;
}

std::vector<std::uint8_t> thumb_of_file(const std::string& path) {
    auto pic = camfx::picture_read(path);
    if (!pic) return {};
    // Sized before the call, since cover writes into this buffer.
    std::vector<std::uint8_t> tile(std::size_t(tile_w) * tile_h * 4);
    camfx::cover(pic->pixels, pic->w, pic->h, tile, tile_w, tile_h);
    return tile;
}

}  // namespace veska_camera
