// The smart eraser's masks and pictures: outlines rasterised even-odd at pixel centres,
// areas cleaned and grown by the reach, previews, the ERASE grid, and the filled picture
// laid back by Catmull–Rom resampling with the picture's own grain measured by tile.
#include "apps/veska_paint/smart/erase.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "apps/imagecore/files/files.hpp"
#include "apps/modelwire/subject.hpp"

namespace veska_paint {

namespace {

// Pixel count of a w × h picture, or nothing when a side is below 1, the product overflows, or 16
// bytes a pixel (four floats) would not fit a ptrdiff_t. The functions below call it before they
// index by w and h.
std::optional<std::size_t> area(std::int64_t w, std::int64_t h) {
    std::uint64_t n = 0;
    if (w < 1 || h < 1 || __builtin_mul_overflow(std::uint64_t(w), std::uint64_t(h), &n) ||
        n > std::uint64_t(PTRDIFF_MAX) / 16)
        return std::nullopt;
    return std::size_t(n);
}

std::size_t count_set(std::span<const std::uint8_t> alpha) {
    return std::size_t(std::count_if(alpha.begin(), alpha.end(), [](std::uint8_t v) { return v >= 128; }));
}

float luma(const std::array<float, 4>& c) {
    return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
}

// The grain of a residual list: the median absolute deviation scaled to a deviation.
float grain_of(std::vector<float>& residuals) {
    // The list must not be empty, since *mid is read; the callers ask for at least 33 and 24
    // entries. Its order is changed, and an even count takes the upper of the two middle values.
    auto mid = residuals.begin() + std::ptrdiff_t(residuals.size() / 2);
    std::nth_element(residuals.begin(), mid, residuals.end());
    // A value less the mean of nine that include it keeps 8/9 of the variance of independent
    // noise; dividing by √(8/9) ≈ 0.943 undoes that loss.
    return *mid * 1.4826f / 0.943f;
}

// |L − the mean of L over the 3 × 3 block| at (x, y), not on the border.
float residual(std::span<const float> l, std::int64_t w, std::int64_t x, std::int64_t y) {
    float sum = 0;
    for (std::int64_t v = y - 1; v <= y + 1; ++v)
        for (std::int64_t u = x - 1; u <= x + 1; ++u) sum += l[std::size_t(v * w + u)];
    return std::abs(l[std::size_t(y * w + x)] - sum / 9);
}

// Weights for the samples at −1, 0, 1 and 2 around t in [0, 1); they sum to 1. At t = 0 they are
// 0, 1, 0, 0 and at t = 0.5 they are −1/16, 9/16, 9/16, −1/16, so a result can overshoot its
// samples.
std::array<float, 4> catmull_rom(float t) {
    const float t2 = t * t, t3 = t2 * t;
    return {(-t3 + 2 * t2 - t) / 2, (3 * t3 - 5 * t2 + 2) / 2, (-3 * t3 + 4 * t2 + t) / 2, (t3 - t2) / 2};
}

// Uniform values in [0, 1) from a 32-bit state stepped in place.
float hash_step(std::uint32_t& x) {
    x ^= x >> 30;
    x *= 0x2C1B3C6Du;
    x ^= x >> 12;
    x *= 0x297A2D39u;
    // Uses the low 16 bits, so the largest value is 65535/65536 and 1 is not reached.
    return float((x ^ (x >> 15)) & 0xFFFFu) * (1.0f / 65536);
}

}  // namespace

imagecore::Rect erase_window(const imagecore::Rect& box, std::int64_t w, std::int64_t h) {
    // A box of 100 × 300 at (50, 600) in a 2000 × 1500 picture gives a side of 300 × 2.6 = 780.
    // Centred on the box its left edge would be −290, which the clamp slides to 0, so the square
    // keeps its full size: x 0, y 360. Since sw and sh are at most w and h, the clamp's bounds
    // stay in order.
    const auto side = std::int64_t(std::max(512.0f, float(std::max(box.w, box.h)) * 2.6f));
    const std::int64_t sw = std::min(side, w), sh = std::min(side, h);
    const imagecore::Rect square{std::clamp(box.x + box.w / 2 - sw / 2, std::int64_t(0), w - sw),
                      std::clamp(box.y + box.h / 2 - sh / 2, std::int64_t(0), h - sh), sw, sh};
    // An empty box has no extent to include, so the square alone serves.
    const imagecore::Rect window = box.w < 1 || box.h < 1 ? square : imagecore::rect_join(box, square);
    return imagecore::rect_meet(window, {0, 0, w, h});
}

// Clears the mask beyond a reach around the outline, and puts the outline's own area in its place
// if too little is left. Fewer than three points, a bad size or a short mask leave it untouched.
void erase_outline(std::span<std::uint8_t> mask, std::int64_t w, std::int64_t h,
                   std::span<const std::array<float, 2>> outline, float keep) {
    const auto n = area(w, h);
    if (outline.size() < 3 || !n || mask.size() < *n) return;
    float low = outline[0][1], high = outline[0][1];
    for (const auto& p : outline) low = std::min(low, p[1]), high = std::max(high, p[1]);
    std::vector<std::uint8_t> poly(*n, 0);
    std::size_t inside = 0;
    std::vector<float> cross;
    const auto y_end = std::min<double>(double(h), std::floor(double(high)) + 1);
    for (std::int64_t y = std::max<std::int64_t>(0, std::int64_t(std::floor(low))); double(y) < y_end; ++y) {
        const float line = float(y) + 0.5f;
        cross.clear();
        for (std::size_t i = 0; i < outline.size(); ++i) {
            const auto& a = outline[i];
            const auto& b = outline[(i + 1) % outline.size()];
            // Each edge owns one of its two ends, so a vertex on the line is not counted twice and
            // a closed outline crosses it an even number of times. Level edges are skipped too,
            // which keeps b[1] - a[1] from being 0 below.
            if ((a[1] <= line) == (b[1] <= line)) continue;
            cross.push_back(a[0] + (line - a[1]) * (b[0] - a[0]) / (b[1] - a[1]));
        }
        std::sort(cross.begin(), cross.end());
        for (std::size_t i = 0; i + 1 < cross.size(); i += 2) {
            // A pixel belongs when its centre lies between the crossings: 2.3 and 5.7 give
            // ceil(1.8) = 2 to floor(5.2) = 5, whose centres run from 2.5 to 5.5.
            const double x0 = std::max(0.0, std::ceil(double(cross[i]) - 0.5));
            const double x1 = std::min(double(w - 1), std::floor(double(cross[i + 1]) - 0.5));
            for (auto x = std::int64_t(x0); double(x) <= x1; ++x) {
                auto& p = poly[std::size_t(y * w + x)];
                // Neighbouring spans can share a pixel whose centre lies right on a crossing, so
                // it is counted only the first time.
                inside += p == 0;
                p = 1;
            }
        }
    }
    // An outline too thin to hold any pixel centre changes nothing.
    if (inside == 0) return;
    const auto d = imagecore::distance_to(poly, w, h);
    const double reach = 3.0 * double(keep);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < *n; ++i) {
        if (double(d[i]) > reach) mask[i] = 0;
        kept += mask[i] >= 128;
    }
    // With 1000 pixels inside, 99 kept replace the mask by the outline's area, while 100 leave the
    // trimmed mask.
    if (10 * kept < inside)
        for (std::size_t i = 0; i < *n; ++i) mask[i] = poly[i] ? 255 : 0;
}

// Works in place on the mask's own pixels. Specks go before the count, because the count sets how
// far the area grows and they would inflate it. The result is an empty rectangle when the sizes do
// not fit or nothing is left set.
imagecore::Rect erase_area(const veska::Mask& m, imagecore::Erase_Reach reach) {
    const auto n = area(m.size[0], m.size[1]);
    if (!n || m.alpha.size() < *n) return {};
    imagecore::erase_specks(m);
    const std::size_t set = count_set(m.alpha.first(*n));
    if (set == 0) return {};
    return imagecore::mask_grow(m, imagecore::reach_distance(m.size[0], m.size[1], std::int64_t(set), reach));
}

Preview hover_preview(std::span<const std::uint8_t> answer, std::int64_t mw, std::int64_t mh, std::int64_t w,
                      std::int64_t h, bool eraser, imagecore::Erase_Reach reach) {
    Preview p;
    const auto an = area(mw, mh);
    if (!an || answer.size() < *an || !area(w, h)) return p;
    // The longer side becomes at most 768 and small pictures are not enlarged: 3072 × 2048 gives s
    // = 0.25 and a preview of 768 × 512.
    const double s = std::min(768.0 / double(std::max(w, h)), 1.0);
    p.w = std::max<std::int64_t>(1, std::int64_t(std::floor(0.5 + s * double(w))));
    p.h = std::max<std::int64_t>(1, std::int64_t(std::floor(0.5 + s * double(h))));
    const std::vector<float> plane(answer.begin(), answer.begin() + std::ptrdiff_t(*an));
    p.alpha.resize(std::size_t(p.w * p.h));
    for (std::int64_t y = 0; y < p.h; ++y) {
        // Maps pixel centre to pixel centre: with 256 answer rows for 512 preview rows, row 0
        // samples at −0.25.
        const float sy = (float(y) + 0.5f) * float(mh) / float(p.h) - 0.5f;
        for (std::int64_t x = 0; x < p.w; ++x) {
            const float sx = (float(x) + 0.5f) * float(mw) / float(p.w) - 0.5f;
            const float v = imagecore::bilinear_f32(plane, mw, mh, sx, sy);
            // Steepens the edge fourfold about the middle: values up to about 95.6 become 0, those
            // from about 159.4 become 255, and 127.5 stays.
            p.alpha[std::size_t(y * p.w + x)] = std::uint8_t(std::clamp((v - 127.5f) * 4 + 127.5f, 0.0f, 255.0f));
        }
    }
    if (!eraser) return p;
    // The mask views p.alpha, so removing specks and growing change the preview itself.
    const veska::Mask m{{0, 0}, {int(p.w), int(p.h)}, p.alpha};
    imagecore::erase_specks(m);
    const std::size_t set = count_set(p.alpha);
    if (set == 0) return p;
    // The reach is worked out for the full picture and then shrunk by s, so the preview grows in
    // proportion to the real erase. At s = 0.25, 1000 set pixels stand for 16000.
    const auto full = std::int64_t(double(set) / (s * s));
    imagecore::mask_grow(m, float(s) * imagecore::reach_distance(w, h, full, reach));
    return p;
}

Erase_Data erase_data(std::span<const std::uint8_t> pixels, std::int64_t w, std::int64_t h,
                      gpu::Canvas_Format format, std::span<const std::uint8_t> fill) {
    constexpr std::int64_t side = modelwire::erase_side;
    // Both grids start at zero and are returned so when the sizes do not fit.
    Erase_Data e{std::vector<std::uint8_t>(side * side * 3, 0), std::vector<std::uint8_t>(side * side, 0)};
    const auto n = area(w, h);
    const std::size_t bpp = imagecore::pixel_bytes(format);
    if (!n || pixels.size() / bpp < *n || fill.size() < *n) return e;
    for (std::int64_t r = 0; r < side; ++r) {
        // Each cell covers at least one pixel, so count below is not 0. With h half of side, rows
        // 0 and 1 both read pixel row 0.
        const std::int64_t y0 = r * h / side, y1 = std::max(y0 + 1, (r + 1) * h / side);
        for (std::int64_t c = 0; c < side; ++c) {
            const std::int64_t x0 = c * w / side, x1 = std::max(x0 + 1, (c + 1) * w / side);
            double sum[3] = {0, 0, 0};
            bool any = false;
            for (std::int64_t y = y0; y < y1; ++y)
                for (std::int64_t x = x0; x < x1; ++x) {
                    const auto i = std::size_t(y * w + x);
                    const auto t = imagecore::texel_get(pixels.subspan(i * bpp, bpp), format);
                    // Clamped before summing, so values outside 0 to 1 cannot outweigh their
                    // neighbours or leave the byte range.
                    for (int k = 0; k < 3; ++k) sum[k] += std::clamp(t[std::size_t(k)], 0.0f, 1.0f);
                    any |= fill[i] != 0;
                }
            const double count = double((y1 - y0) * (x1 - x0));
            const auto cell = std::size_t(r * side + c);
            for (int k = 0; k < 3; ++k) e.rgb[cell * 3 + std::size_t(k)] = std::uint8_t(std::floor(255 * sum[k] / count + 0.5));
            // One filled pixel marks the whole cell, so thin parts of the hole are not lost in the
            // grid.
            e.fill[cell] = any ? 255 : 0;
        }
    }
    return e;
}

// Returns an empty view on success, otherwise a message, and in that case the pixels are
// untouched. The answer may have another size than the picture; it is stretched to w × h.
std::string_view erase_lay_back(std::span<std::uint8_t> pixels, std::int64_t w, std::int64_t h,
                                gpu::Canvas_Format format, std::span<const std::uint8_t> fill,
                                std::span<const std::uint8_t> answer, std::int64_t pw, std::int64_t ph,
                                std::uint64_t serial) {
    const auto an = area(pw, ph);
    // Dividing the byte count by 3 instead of multiplying the area avoids any overflow.
    if (!an || answer.size() / 3 < *an) return erase_senseless;
    const auto n = area(w, h);
    const std::size_t bpp = imagecore::pixel_bytes(format);
    if (!n || pixels.size() / bpp < *n || fill.size() < *n) return erase_nothing;
    std::vector<std::uint8_t> in(*n), out(*n);
    // The two masks are complements: d_out tells how deep a hole pixel lies, d_in how far a pixel
    // is from the hole.
    for (std::size_t i = 0; i < *n; ++i) in[i] = fill[i] != 0, out[i] = !in[i];
    if (std::find(in.begin(), in.end(), 1) == in.end()) return erase_nothing;
    const auto d_out = imagecore::distance_to(out, w, h), d_in = imagecore::distance_to(in, w, h);

    // The answer resampled over the hole and its first ring, and the luma of both pictures.
    std::vector<std::array<float, 3>> filled(*n, {0, 0, 0});
    std::vector<float> l_fill(*n, 0), l_orig(*n, 0);
    for (std::int64_t y = 0; y < h; ++y) {
        const float sy = (float(y) + 0.5f) * float(ph) / float(h) - 0.5f, fy = std::floor(sy);
        const auto wy = catmull_rom(sy - fy);
        for (std::int64_t x = 0; x < w; ++x) {
            const auto i = std::size_t(y * w + x);
            // Taken for every pixel before the blend at the end overwrites any, so the grain is
            // measured on the picture as it came.
            l_orig[i] = luma(imagecore::texel_get(pixels.subspan(i * bpp, bpp), format));
            if (d_in[i] >= 4) continue;
            const float sx = (float(x) + 0.5f) * float(pw) / float(w) - 0.5f, fx = std::floor(sx);
            const auto wx = catmull_rom(sx - fx);
            std::array<float, 3> c{0, 0, 0};
            for (int j = 0; j < 4; ++j) {
                // The four rows run from fy − 1 to fy + 2; past the answer's edge its last row or
                // column repeats.
                const auto ty = std::clamp<std::int64_t>(std::int64_t(fy) - 1 + j, 0, ph - 1);
                for (int k = 0; k < 4; ++k) {
                    const auto tx = std::clamp<std::int64_t>(std::int64_t(fx) - 1 + k, 0, pw - 1);
                    const float wgt = wy[std::size_t(j)] * wx[std::size_t(k)];
                    for (int ch = 0; ch < 3; ++ch) c[std::size_t(ch)] += wgt * float(answer[std::size_t((ty * pw + tx) * 3 + ch)]);
                }
            }
            // The negative weights can overshoot, so the result is brought back to 0 to 1.
            for (auto& v : c) v = std::clamp(v / 255, 0.0f, 1.0f);
            filled[i] = c;
            l_fill[i] = luma({c[0], c[1], c[2], 1});
        }
    }

    // The answer's grain deep in the hole, and the picture's in a ring around it by tile.
    std::vector<float> res;
    // The outermost pixels are left out because residual reads all eight neighbours.
    for (std::int64_t y = 1; y + 1 < h; ++y)
        for (std::int64_t x = 1; x + 1 < w; ++x)
            if (d_out[std::size_t(y * w + x)] >= 4) res.push_back(residual(l_fill, w, x, y));
    // Too few samples count as no grain, so the picture's full grain is then added.
    const float sigma_fill = res.size() >= 33 ? grain_of(res) : 0;
    // Tiles are 16 pixels square and rounded up: a width of 100 gives 7, the last one partial.
    const std::int64_t tw = (w + 15) / 16, th = (h + 15) / 16;
    std::vector<std::vector<float>> tile_res(std::size_t(tw * th));
    for (std::int64_t y = 1; y + 1 < h; ++y)
        for (std::int64_t x = 1; x + 1 < w; ++x) {
            const std::int32_t d = d_in[std::size_t(y * w + x)];
            // The lower limit keeps the hole's old content out of the measure, the upper keeps it
            // near the hole.
            if (d >= 4 && d <= 144) tile_res[std::size_t((y / 16) * tw + x / 16)].push_back(residual(l_orig, w, x, y));
        }
    std::vector<float> sigma(tile_res.size(), 0);
    std::vector<std::uint8_t> known(tile_res.size(), 0);
    for (std::size_t t = 0; t < tile_res.size(); ++t)
        if (tile_res[t].size() >= 24) sigma[t] = grain_of(tile_res[t]), known[t] = 1;
    // Tiles without enough samples take the mean of known neighbours, one ring of tiles per pass.
    // Each pass reads copies from the one before, so the scan order has no effect. It stops when
    // nothing changes, also when no tile was known, and then every sigma stays 0.
    for (bool changed = true; changed;) {
        changed = false;
        const auto was = known;
        const auto prev = sigma;
        for (std::int64_t ty = 0; ty < th; ++ty)
            for (std::int64_t tx = 0; tx < tw; ++tx) {
                const auto t = std::size_t(ty * tw + tx);
                if (was[t]) continue;
                float sum = 0;
                int count = 0;
                for (std::int64_t v = ty - 1; v <= ty + 1; ++v)
                    for (std::int64_t u = tx - 1; u <= tx + 1; ++u)
                        if (u >= 0 && v >= 0 && u < tw && v < th && was[std::size_t(v * tw + u)])
                            sum += prev[std::size_t(v * tw + u)], ++count;
                if (count) sigma[t] = sum / float(count), known[t] = 1, changed = true;
            }
    }
    std::vector<float> amp(sigma.size());
    // Variances of independent noise add, so this is what the answer lacks: 0.05 wanted and 0.03
    // present give 0.04. An answer that is already grainier gets none.
    for (std::size_t t = 0; t < sigma.size(); ++t)
        amp[t] = std::sqrt(std::max(0.0f, sigma[t] * sigma[t] - sigma_fill * sigma_fill));

    // The blend into the hole, with the same noise for the same serial and place.
    const std::int64_t blend = std::max<std::int64_t>(2, std::int64_t(double(std::max(w, h)) / 512 * 1.5));
    const auto seed = serial | 1;
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x) {
            const auto i = std::size_t(y * w + x);
            if (!in[i]) continue;
            const float weight = std::min(1.0f, float(d_out[i]) / float(3 * blend));
            // Coordinates count from tile centres, so the strength changes smoothly and tile
            // borders do not show.
            const float a = imagecore::bilinear_f32(amp, tw, th, (float(x) + 0.5f) / 16 - 0.5f,
                                                    (float(y) + 0.5f) / 16 - 0.5f);
            std::uint32_t state = std::uint32_t(seed) ^ std::uint32_t(seed >> 32) * 0xC2B2AE3Du ^
                                  std::uint32_t(y) * 0x9E3779B1u ^ std::uint32_t(x) * 0x85EBCA77u;
            float u = 0;
            for (int k = 0; k < 4; ++k) u += hash_step(state);
            // Four uniform values sum to a mean of 2 and a variance of 4/12, so this gives mean 0
            // and variance about 1, within ±3.47. One value serves all three channels, so the
            // grain carries no colour of its own.
            const float z = (u - 2) * std::sqrt(3.0f), grain = a * z;
            auto t = imagecore::texel_get(pixels.subspan(i * bpp, bpp), format);
            // Moves from the old colour towards the filled one by weight; the fourth channel keeps
            // its value.
            for (std::size_t ch = 0; ch < 3; ++ch) t[ch] += weight * (filled[i][ch] + grain - t[ch]);
            imagecore::texel_put(pixels.subspan(i * bpp, bpp), format, t);
        }
    return {};
}

}  // namespace veska_paint
