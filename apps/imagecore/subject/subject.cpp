// The pixel work on either side of the subject finder: the guide picture it is sent, and
// its low-resolution mask fitted back to the picture with a guided filter.
#include <algorithm>
#include <cmath>

#include "apps/imagecore/files/files.hpp"
#include "apps/imagecore/imagecore.hpp"

namespace imagecore {

namespace {

// Checks that bytes covers w × h items of the given size, with both products guarded against
// overflow. Callers depend on it before they index or take subspans.
bool holds(std::span<const std::uint8_t> bytes, std::int64_t w, std::int64_t h, std::uint64_t each) {
    std::uint64_t n = 0;
    return w >= 1 && h >= 1 && !__builtin_mul_overflow(std::uint64_t(w), std::uint64_t(h), &n) &&
           !__builtin_mul_overflow(n, each, &n) && bytes.size() >= n;
}

// Brightness with the BT.601 weights, which add up to 1. Channels are clamped first, so the result
// stays within 0 to 1 even for formats that hold values outside it.
float luma(std::array<float, 4> c) {
    return 0.299f * std::clamp(c[0], 0.0f, 1.0f) + 0.587f * std::clamp(c[1], 0.0f, 1.0f) +
           0.114f * std::clamp(c[2], 0.0f, 1.0f);
}

}  // namespace

// Shrinks the picture to at most 2048 on its longer side by averaging blocks of source pixels, and
// doesn't enlarge a smaller one. Only the three colour channels are read. An unknown format or a
// short buffer gives back a Guide that was not filled in.
Guide subject_guide(std::span<const std::uint8_t> pixels, std::int64_t w, std::int64_t h, gpu::Canvas_Format format) {
    Guide g;
    if (std::uint8_t(format) >= gpu::canvas_format_count) return g;
    const auto bpp = std::uint64_t(format_bytes(format));
    if (!holds(pixels, w, h, bpp)) return g;
    const double s = std::min(2048.0 / double(std::max<std::int64_t>({w, h, 1})), 1.0);
    // The floor of 1 keeps very thin pictures valid: at 10000 × 1 the height scales to 0.2 and
    // would round to 0.
    g.w = std::max<std::int64_t>(std::llround(double(w) * s), 1);
    g.h = std::max<std::int64_t>(std::llround(double(h) * s), 1);
    g.rgb.assign(std::size_t(g.w * g.h * 3), 0);
    for (std::int64_t gy = 0; gy < g.h; ++gy) {
        // Integer bounds make neighbouring blocks meet without gaps or overlap, though their sizes
        // may differ. From 3000 to 2048 columns, guide column 1 covers source column 1, while
        // guide column 2 averages columns 2 and 3.
        const std::int64_t y0 = gy * h / g.h, y1 = std::max((gy + 1) * h / g.h, y0 + 1);
        for (std::int64_t gx = 0; gx < g.w; ++gx) {
            const std::int64_t x0 = gx * w / g.w, x1 = std::max((gx + 1) * w / g.w, x0 + 1);
            double sum[3] = {0, 0, 0};
            for (std::int64_t y = y0; y < y1; ++y)
                for (std::int64_t x = x0; x < x1; ++x) {
                    const auto c = texel_get(pixels.subspan(std::size_t(y * w + x) * bpp, bpp), format);
                    for (int k = 0; k < 3; ++k) sum[k] += std::clamp(c[std::size_t(k)], 0.0f, 1.0f);
                }
            const double n = double((x1 - x0) * (y1 - y0));
            for (int k = 0; k < 3; ++k)
                g.rgb[std::size_t((gy * g.w + gx) * 3 + k)] = std::uint8_t(std::trunc(sum[k] / n * 255 + 0.5));
        }
    }
    return g;
}

// Mean over a square of side 2r + 1, done as rows and then columns. Positions past the border
// repeat the edge value and still count, so the divisor is the same everywhere. r must be 0 or
// more.
std::vector<float> box(std::span<const float> plane, std::int64_t w, std::int64_t h, std::int64_t r) {
    if (w < 1 || h < 1 || plane.size() < std::size_t(w * h)) return {};
    std::vector<float> rows(std::size_t(w * h)), out(std::size_t(w * h));
    const float n = float(2 * r + 1);
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x) {
            float sum = 0;
            for (std::int64_t k = -r; k <= r; ++k) sum += plane[std::size_t(y * w + std::clamp(x + k, std::int64_t(0), w - 1))];
            rows[std::size_t(y * w + x)] = sum / n;
        }
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x) {
            float sum = 0;
            for (std::int64_t k = -r; k <= r; ++k) sum += rows[std::size_t(std::clamp(y + k, std::int64_t(0), h - 1) * w + x)];
            out[std::size_t(y * w + x)] = sum / n;
        }
    return out;
}

// Samples between pixels, with whole coordinates falling on pixel centres. Coordinates outside the
// plane are clamped to the edge, and a plane too short for its size reads as 0.
float bilinear_f32(std::span<const float> plane, std::int64_t w, std::int64_t h, float x, float y) {
    if (w < 1 || h < 1 || plane.size() < std::size_t(w * h)) return 0;
    x = std::clamp(x, 0.0f, float(w - 1));
    y = std::clamp(y, 0.0f, float(h - 1));
    const auto x0 = std::int64_t(x), y0 = std::int64_t(y);
    const std::int64_t x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
    const float fx = x - float(x0), fy = y - float(y0);
    auto v = [&](std::int64_t i, std::int64_t j) { return plane[std::size_t(j * w + i)]; };
    const float top = v(x0, y0) + (v(x1, y0) - v(x0, y0)) * fx, bottom = v(x0, y1) + (v(x1, y1) - v(x0, y1)) * fx;
    return top + (bottom - top) * fy;
}

// Guided filter: within each window the mask is modelled as a · brightness + b, fitted on the
// guide and then evaluated with the full-size picture's own brightness, so mask edges follow
// picture edges. The guide should therefore show the same picture as pixels. On refusal out is
// left empty.
bool subject_fit(std::span<const std::uint8_t> mask, std::int64_t mw, std::int64_t mh, const Guide& guide,
                 std::span<const std::uint8_t> pixels, std::int64_t w, std::int64_t h, gpu::Canvas_Format format,
                 std::int64_t r, bool hard, std::vector<std::uint8_t>& out) {
    out.clear();
    if (std::uint8_t(format) >= gpu::canvas_format_count) return false;
    const auto bpp = std::uint64_t(format_bytes(format));
    const std::int64_t gw = guide.w, gh = guide.h;
    if (!holds(pixels, w, h, bpp) || !holds(mask, mw, mh, 1) || !holds(guide.rgb, gw, gh, 3)) return false;
    const std::size_t gn = std::size_t(gw * gh);
    std::vector<float> in(gn), p(gn), ip(gn), ii(gn), m(std::size_t(mw * mh));
    for (std::size_t i = 0; i < m.size(); ++i) m[i] = float(mask[i]);
    for (std::int64_t y = 0; y < gh; ++y)
        for (std::int64_t x = 0; x < gw; ++x) {
            const std::size_t i = std::size_t(y * gw + x);
            const std::uint8_t* c = &guide.rgb[i * 3];
            in[i] = (0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2]) / 255;
            // The half-pixel shifts line up centres rather than corners. For a mask 4 wide and a
            // guide 8 wide, x = 1 samples at 1.5 · 4 / 8 - 0.5 = 0.25.
            const float sx = (float(x) + 0.5f) * float(mw) / float(gw) - 0.5f;
            const float sy = (float(y) + 0.5f) * float(mh) / float(gh) - 0.5f;
            p[i] = bilinear_f32(m, mw, mh, sx, sy) / 255;
            // Hard mode makes the resampled mask two-valued before the fit, so soft finder values
            // don't carry into it.
            if (hard) p[i] = p[i] >= 0.5f ? 1.0f : 0.0f;
            ip[i] = in[i] * p[i];
            ii[i] = in[i] * in[i];
        }
    const auto mi = box(in, gw, gh, r), mp = box(p, gw, gh, r), mip = box(ip, gw, gh, r), mii = box(ii, gw, gh, r);
    std::vector<float> a(gn), b(gn);
    for (std::size_t i = 0; i < gn; ++i) {
        // Covariance of brightness and mask over the variance of brightness. The small constant
        // keeps the divisor above zero where the guide is flat; there a falls towards 0 and b
        // towards the local mask mean.
        a[i] = (mip[i] - mi[i] * mp[i]) / (mii[i] - mi[i] * mi[i] + 0.0001f);
        b[i] = mp[i] - a[i] * mi[i];
    }
    // Each pixel lies in many windows, so their coefficients are averaged. It is these smooth
    // planes that are enlarged, not the mask.
    const auto ma = box(a, gw, gh, r), mb = box(b, gw, gh, r);
    out.assign(std::size_t(w * h), 0);
    for (std::int64_t y = 0; y < h; ++y) {
        const float gy = (float(y) + 0.5f) * float(gh) / float(h) - 0.5f;
        for (std::int64_t x = 0; x < w; ++x) {
            const float gx = (float(x) + 0.5f) * float(gw) / float(w) - 0.5f;
            const float av = bilinear_f32(ma, gw, gh, gx, gy), bv = bilinear_f32(mb, gw, gh, gx, gy);
            const float l = luma(texel_get(pixels.subspan(std::size_t(y * w + x) * bpp, bpp), format));
            // Stretches the range so that 0.04 and below become 0 and 0.96 and above become 1,
            // while 0.5 stays in place. This removes faint haze and fills nearly solid areas.
            const float q = std::clamp((av * l + bv - 0.04f) / 0.92f, 0.0f, 1.0f);
            out[std::size_t(y * w + x)] = std::uint8_t(std::trunc(q * 255 + 0.5f));
        }
    }
    return true;
}

}  // namespace imagecore
