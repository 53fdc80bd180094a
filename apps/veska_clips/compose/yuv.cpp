// I420 frames onto RGBA canvases: the composer's upload shader, or the CPU conversion.
#include <algorithm>
#include <cmath>

#include "apps/veska_clips/compose/compose.hpp"
#include "apps/veska_clips/compose/shaders.hpp"

namespace veska_clips {

namespace {

// Puts an I420 picture on an RGBA canvas, by shader where possible and otherwise on the CPU.
// yuv_upload checks the size, copies the three planes into a one-channel staging canvas and lets
// the shader draw from it to the target. When a step of that path fails, it falls through to
// yuv_to_rgba and writes the finished pixels. The shader is kept in the Composer and the staging
// canvas in the caller's Sized_Canvas, so both last from one picture to the next.
bool alive(veska::Gpu g, veska::Canvas c) {
    return c != 0 && veska::canvas_entry(g.host, c) != nullptr;
}

}  // namespace

// Checks no sizes: w and h must be at least 2, `in` must hold the three planes and `out` w * h * 4
// bytes.
void yuv_to_rgba(std::span<const std::uint8_t> in, int w, int h, Yuv_Kind kind, std::span<std::uint8_t> out) {
    const bool b709 = kind == Yuv_Kind::BT709 || kind == Yuv_Kind::BT709_Full;
    const bool full = kind == Yuv_Kind::BT709_Full || kind == Yuv_Kind::BT601_Full;
    const float kr = b709 ? 0.2126f : 0.299f, kb = b709 ? 0.0722f : 0.114f;
    const int cw = w / 2, ch = h / 2;
    const std::uint8_t* U = in.data() + std::size_t(w) * std::size_t(h);
    const std::uint8_t* V = U + std::size_t(cw) * std::size_t(ch);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Each chroma sample serves 2x2 pixels. The clamps are for odd sizes: at w = 5 a
            // chroma row has 2 samples, and x = 4 would ask for index 2.
            const std::size_t c = std::size_t(std::min(y / 2, ch - 1)) * std::size_t(cw) + std::size_t(std::min(x / 2, cw - 1));
            const float Y = in[std::size_t(y) * std::size_t(w) + std::size_t(x)];
            float yy, cb, cr;
            if (full) {
                yy = Y / 255;
                cb = float(U[c]) / 255 - 0.5f;
                cr = float(V[c]) / 255 - 0.5f;
            } else {
                yy = (Y - 16) / 219;
                cb = (float(U[c]) - 128) / 224;
                cr = (float(V[c]) - 128) / 224;
            }
            // R and B follow from luma and one chroma each; G is what remains of the luma. For
            // BT.601 81, 90, 240: yy = 0.297, cr = 0.5, R = 0.297 + 1.402 * 0.5 = 0.998, stored as
            // 254.
            const float R = yy + 2 * (1 - kr) * cr, B = yy + 2 * (1 - kb) * cb;
            const float G = (yy - kr * R - kb * B) / (1 - kr - kb);
            std::uint8_t* o = &out[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
            for (int q = 0; q < 3; ++q) {
                const float v = q == 0 ? R : q == 1 ? G : B;
                // Clamped before the cast: B in that example is about -0.004, which would round to
                // -1 and wrap to 255.
                o[q] = std::uint8_t(std::lround(std::min(std::max(v, 0.f), 1.f) * 255));
            }
            o[3] = 255;
        }
}

bool yuv_upload(Composer& c, Sized_Canvas& staging, veska::Canvas dst, int w, int h, Yuv_Kind kind,
                std::span<const std::uint8_t> bytes) {
    if (w <= 1 || h <= 1 || bytes.size() < i420_size(w, h)) return false;
    // Marked as tried before the attempt, so a shader that couldn't be made isn't tried again for
    // each picture.
    if (!c.yuv_tried) {
        c.yuv_tried = true;
        if (!yuv_spirv().empty()) c.yuv_shader = veska::shader_create(c.gpu, yuv_spirv());
    }
    if (c.yuv_shader != gpu::Shader{}) {
        const int sh = h + h / 2;
        // The canvas is reused while it is alive and the size stays the same. A failed creation
        // stores canvas 0, which counts as not alive, so the next call tries again.
        if (!alive(c.gpu, staging.canvas) || staging.w != w || staging.h != sh) {
            if (alive(c.gpu, staging.canvas)) veska::canvas_destroy(c.gpu.host, staging.canvas);
            staging = {veska::canvas_create(c.gpu.host, w, sh, gpu::Canvas_Format::R8), w, sh};
        }
        // The canvas takes w * sh bytes, which for an odd width is more than the planes: 5x4 has
        // 20 + 4 + 4 = 28 bytes, the canvas 5 * 6 = 30.
        if (staging.canvas != 0 && bytes.size() >= std::size_t(w) * std::size_t(sh) &&
            veska::canvas_write(c.gpu.host, staging.canvas, 0, 0, w, sh, bytes.first(std::size_t(w) * std::size_t(sh)))) {
            std::array<std::int32_t, 4> u{w, h, std::int32_t(kind), 0};
            const veska::Canvas in[1]{staging.canvas};
            if (veska::canvas_shader(c.gpu, c.yuv_shader, dst, w, h, in,
                                     std::span(reinterpret_cast<const std::uint8_t*>(u.data()), sizeof u)))
                return true;
        }
    }
    std::vector<std::uint8_t> rgba(std::size_t(w) * std::size_t(h) * 4);
    yuv_to_rgba(bytes, w, h, kind, rgba);
    return veska::canvas_write(c.gpu.host, dst, 0, 0, w, h, rgba);
}

}  // namespace veska_clips
