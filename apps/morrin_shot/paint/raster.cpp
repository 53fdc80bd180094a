/*
 * Draws on RGBA pictures in place and moves them to and from PNG files. The rectangle functions
 * first cut their area to the picture and then reach pixels through one unchecked address helper,
 * so the cut has to come first. Colours come in as sRGB floats and are turned into bytes by
 * `channel_byte`; `mark` alone goes through linear light. `bake_annots` shifts layout coordinates
 * to picture coordinates and picks the drawing function, in the order of the span, so a later blur
 * also smears what was burnt in before it.
 */
#include "apps/morrin_shot/paint/raster.hpp"

#include <algorithm>
#include <cmath>

#include "ostel/ucd/ucd.hpp"
#include "sys/files/atomic.hpp"
#include "sys/files/small_file.hpp"
#include "veska/picture/image.hpp"

namespace morrin_shot {

namespace {

// No bounds check: the caller keeps x and y inside the picture. The sum is done in `size_t` so
// large pictures do not overflow an int; at width 5, pixel (2, 1) starts at byte (5 + 2) · 4 = 28.
std::uint8_t* at(Picture& p, int x, int y) {
    return p.pixels.data() + (std::size_t(y) * std::size_t(p.width) + std::size_t(x)) * 4;
}

// The rectangle cut to the picture; false when nothing is left.
bool clip(const Picture& p, int& x0, int& y0, int& x1, int& y1) {
    // The caller's own variables are narrowed, even when the answer is false. `p.empty()` also
    // refuses a pixel buffer shorter than the width and height call for.
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, p.width);
    y1 = std::min(y1, p.height);
    return !p.empty() && x0 < x1 && y0 < y1;
}

}  // namespace

std::uint8_t channel_byte(float k) {
    // Written as a negation so that NaN, for which each comparison is false, ends up as 0 and
    // never reaches the cast.
    if (!(k >= 0)) return 0;
    if (k >= 1) return 255;
    // The cast drops the fraction, so the added half rounds to nearest: 0.5 gives 127.5 + 0.5 =
    // 128.
    return std::uint8_t(k * 255 + 0.5f);
}

// Inverse of `srgb_encode`. The straight piece near zero joins the power curve at the threshold,
// so the two thresholds and 12.92 belong together.
float srgb_decode(float v) {
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

float srgb_encode(float l) {
    return l <= 0.0031308f ? l * 12.92f : 1.055f * std::pow(l, 1 / 2.4f) - 0.055f;
}

void raster_outline(Picture& p, int left, int top, int right, int bottom, Rgbf colour) {
    if (!clip(p, left, top, right, bottom)) return;
    const std::uint8_t c[3] = {channel_byte(colour[0]), channel_byte(colour[1]), channel_byte(colour[2])};
    auto set = [&](int x, int y) {
        std::uint8_t* px = at(p, x, y);
        px[0] = c[0], px[1] = c[1], px[2] = c[2], px[3] = 255;
    };
    // On narrow rectangles the two bands overlap or reach past the other side, hence the check.
    // With left 3 and right 5 the candidates are 3, 4, 4, 3, 5, 2, and the last two are skipped.
    for (int y = top; y < bottom; ++y)
        for (int x : {left, right - 1, left + 1, right - 2, left + 2, right - 3})
            if (x >= left && x < right) set(x, y);
    for (int x = left; x < right; ++x)
        for (int y : {top, bottom - 1, top + 1, bottom - 2, top + 2, bottom - 3})
            if (y >= top && y < bottom) set(x, y);
}

void pixelate(Picture& p, int x0, int y0, int x1, int y1, int block) {
    if (!clip(p, x0, y0, x1, y1)) return;
    // A block below 1 would keep both loops from moving forward.
    block = std::max(block, 1);
    for (int by = y0; by < y1; by += block)
        for (int bx = x0; bx < x1; bx += block) {
            const int ex = std::min(bx + block, x1), ey = std::min(by + block, y1);
            std::uint64_t sum[4] = {};
            for (int y = by; y < ey; ++y)
                for (int x = bx; x < ex; ++x)
                    for (int k = 0; k < 4; ++k) sum[k] += at(p, x, y)[k];
            // Never zero, as a block starts inside the rectangle and so keeps at least one pixel.
            // The division below truncates: a sum of 50 over 4 pixels gives 12.
            const std::uint64_t n = std::uint64_t(ex - bx) * std::uint64_t(ey - by);
            for (int y = by; y < ey; ++y)
                for (int x = bx; x < ex; ++x)
                    for (int k = 0; k < 4; ++k) at(p, x, y)[k] = std::uint8_t(sum[k] / n);
        }
}

void box_blur(Picture& p, int x0, int y0, int x1, int y1) {
    if (!clip(p, x0, y0, x1, y1)) return;
    const int w = x1 - x0, h = y1 - y0, radius = 9;
    // `a` holds the colour as floats and `b` is scratch of the same size; working on copies keeps
    // the rounding to bytes for the very end.
    std::vector<float> a(std::size_t(w) * std::size_t(h) * 3), b(a.size());
    auto idx = [&](int x, int y) { return (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 3; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k) a[idx(x, y) + std::size_t(k)] = at(p, x0 + x, y0 + y)[k];
    // One pass along a line of `n` values `step` apart, from `src` into `dst`: running sums
    // over the window that lies inside the line.
    auto pass = [&](const float* src, float* dst, int n, std::size_t step) {
        for (int k = 0; k < 3; ++k) {
            double sum = 0;
            int lo = 0, hi = 0;  // the window [lo, hi) in the sum
            for (int i = 0; i < n; ++i) {
                // Both ends only move forward, so the cost per line does not depend on the radius.
                // With n = 40, value 0 averages [0, 10) and value 20 averages [11, 30), 19 values.
                // The window contains i itself, so `hi - lo` is at least 1.
                const int want_lo = std::max(0, i - radius), want_hi = std::min(n, i + radius + 1);
                while (hi < want_hi) sum += src[std::size_t(hi++) * step + std::size_t(k)];
                while (lo < want_lo) sum -= src[std::size_t(lo++) * step + std::size_t(k)];
                dst[std::size_t(i) * step + std::size_t(k)] = float(sum / double(hi - lo));
            }
        }
    };
    // Rows go from `a` to `b` and columns back from `b` to `a`, so each round ends with its result
    // in `a`, ready for the next one.
    for (int round = 0; round < 3; ++round) {
        for (int y = 0; y < h; ++y) pass(&a[idx(0, y)], &b[idx(0, y)], w, 3);
        // Going down a column, neighbours lie one row of the rectangle apart: w · 3 floats.
        for (int x = 0; x < w; ++x) pass(&b[idx(x, 0)], &a[idx(x, 0)], h, std::size_t(w) * 3);
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k)
                at(p, x0 + x, y0 + y)[k] = std::uint8_t(std::clamp(a[idx(x, y) + std::size_t(k)] + 0.5f, 0.f, 255.f));
}

void mark(Picture& p, int x0, int y0, int x1, int y1, Rgbf colour) {
    if (!clip(p, x0, y0, x1, y1)) return;
    float add[3];
    // The colour's share is the same for each pixel, so it is decoded and weighted once, outside
    // the loops.
    for (int k = 0; k < 3; ++k) add[k] = srgb_decode(colour[std::size_t(k)]) * 0.32f;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            for (int k = 0; k < 3; ++k) {
                std::uint8_t& v = at(p, x, y)[k];
                v = channel_byte(srgb_encode(srgb_decode(float(v) / 255) * 0.68f + add[k]));
            }
}

bool write_png(const Picture& p, const std::string& path) {
    if (p.empty()) return false;
    auto img = veska::image_from_rgba(p.width, p.height, p.pixels);
    if (!img) return false;
    auto png = veska::image_encode_png(*img);
    if (!png) return false;
    return files::write_atomic(path, *png).has_value();
}

Picture read_picture(const std::string& path) {
    auto bytes = files::read_file_bytes(path, std::uint64_t(1) << 30, files::Links::Refuse);
    if (!bytes) return {};
    auto img = veska::image_load(*bytes);
    // The sizes are checked before they are cast to `size_t` below, where a negative one would
    // become huge.
    if (!img || img->width < 1 || img->height < 1) return {};
    Picture p{.width = img->width, .height = img->height};
    p.pixels.assign(img->pixels.begin(),
                    img->pixels.begin() + std::ptrdiff_t(std::size_t(p.width) * std::size_t(p.height) * 4));
    return p;
}

void bake_annots(Picture& p, std::span<const Ov_Annot> annots, int ox, int oy, std::int64_t current_size) {
    for (const Ov_Annot& a : annots) {
        // Unpacks 0xRRGGBB: 0xF8E71C gives 248, 231 and 28, each divided by 255. The shift binds
        // tighter than the mask.
        const Rgbf colour{float(a.colour >> 16 & 0xFF) / 255, float(a.colour >> 8 & 0xFF) / 255,
                          float(a.colour & 0xFF) / 255};
        // Text is taken out before the rectangle arithmetic because it has no x1 and y1 of its
        // own. It may start left of or above the picture; `raster_text` cuts it pixel by pixel.
        if (a.kind == Ov_Tool::Text) {
            if (!a.text.empty() && ensure_font())
                raster_text(p, round_px(a.x0) - ox, round_px(a.y0) - oy, colour, a.text,
                            int(a.size < 1 ? current_size : a.size));
            continue;
        }
        // Coordinates are rounded before the origin is taken off, so the same layout edge lands on
        // the same screen pixel whatever the origin: 101 with `ox` 100 becomes column 1.
        const int left = std::max(0, round_px(a.x0) - ox), right = std::min(p.width, round_px(a.x1) - ox);
        const int top = std::max(0, round_px(a.y0) - oy), bottom = std::min(p.height, round_px(a.y1) - oy);
        if (left >= right || top >= bottom) continue;
        switch (a.kind) {
            case Ov_Tool::Box:
                raster_outline(p, left, top, right, bottom, colour);
                break;
            case Ov_Tool::Mark:
                mark(p, left, top, right, bottom, colour);
                break;
            case Ov_Tool::Blur:
                box_blur(p, left, top, right, bottom);
                break;
            default:
                break;
        }
    }
}

}  // namespace morrin_shot
