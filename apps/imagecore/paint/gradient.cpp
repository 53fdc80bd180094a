// Linear, radial and reflected gradients rendered into plain texels, off the loop thread.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "apps/imagecore/imagecore.hpp"

namespace imagecore {

namespace {

// Adding a half before the cast rounds to the nearest level, as 0.5 gives 32768. The clamp keeps
// the result within 16 bits.
std::uint16_t level16(float q) {
    return std::uint16_t(std::clamp(q, 0.0f, 1.0f) * 65535.0f + 0.5f);
}

// This truncates, so callers add their rounding offset first. The clamp comes before the cast
// because converting an out-of-range float to an integer is undefined.
std::uint8_t level8(float v) {
    return std::uint8_t(std::clamp(v, 0.0f, 255.0f));
}

}  // namespace

// Rows are packed from the top without padding. The rectangle's position counts in the same space
// as the two points, so a part can be rendered alone and its gradient still lines up. Refused
// input gives an empty vector.
std::vector<std::uint8_t> gradient_texels(Gradient_Kind kind, std::array<float, 2> from, std::array<float, 2> to,
                                          std::array<float, 4> c0, std::array<float, 4> c1, const Rect& r,
                                          gpu::Canvas_Format format) {
    if (std::uint8_t(format) >= gpu::canvas_format_count || std::uint8_t(kind) > 2 || r.w < 1 || r.h < 1) return {};
    const auto bpp = std::uint64_t(format_bytes(format));
    std::uint64_t count = 0, bytes = 0;
    constexpr std::uint64_t most = std::uint64_t(1) << 34;
    // The products are checked for overflow before the size is compared, since a wrapped value
    // could pass the limit of 2^34 bytes.
    if (__builtin_mul_overflow(std::uint64_t(r.w), std::uint64_t(r.h), &count) ||
        __builtin_mul_overflow(count, bpp, &bytes) || bytes > most)
        return {};
    std::vector<std::uint8_t> out(bytes);
    const float dx = to[0] - from[0], dy = to[1] - from[1];
    // The floor avoids a division by zero when both points coincide. A linear gradient is then all
    // the first colour.
    const float l2 = std::max(dx * dx + dy * dy, 0.000001f), l = std::sqrt(l2);
    std::uint8_t* p = out.data();
    for (std::int64_t i = 0; i < r.h; ++i)
        for (std::int64_t j = 0; j < r.w; ++j, p += bpp) {
            // Sampling is at texel centres. From x 0 to x 4, the first texel of a linear gradient
            // gets t = 0.5 * 4 / 16 = 0.125.
            const float vx = float(r.x + j) + 0.5f - from[0], vy = float(r.y + i) + 0.5f - from[1];
            float t = 0;
            switch (kind) {
                case Gradient_Kind::Linear:
                    t = (vx * dx + vy * dy) / l2;
                    break;
                case Gradient_Kind::Radial:
                    t = std::sqrt(vx * vx + vy * vy) / l;
                    break;
                case Gradient_Kind::Reflected:
                    t = std::fabs(vx * dx + vy * dy) / l2;
                    break;
            }
            t = std::clamp(t, 0.0f, 1.0f);
            std::array<float, 4> q;
            for (int c = 0; c < 4; ++c) q[std::size_t(c)] = c0[std::size_t(c)] + t * (c1[std::size_t(c)] - c0[std::size_t(c)]);
            switch (format) {
                case gpu::Canvas_Format::RGBA8: {
                    // An ordered dither of -0.5 to 0.4375 breaks up banding. A value of 100.25
                    // becomes 101 at 4 of every 16 positions along a row and 100 at the rest.
                    const float e = float((13 * i + 7 * j) % 16) * 0.0625f - 0.5f;
                    for (int c = 0; c < 4; ++c) p[c] = level8(q[std::size_t(c)] * 255.0f + 0.5f + e);
                    break;
                }
                case gpu::Canvas_Format::RGBA16:
                    for (int c = 0; c < 4; ++c) {
                        const std::uint16_t v = level16(q[std::size_t(c)]);
                        // Writing the bytes singly puts the low byte first on any host.
                        p[2 * c] = std::uint8_t(v & 0xFF);
                        p[2 * c + 1] = std::uint8_t(v >> 8);
                    }
                    break;
                case gpu::Canvas_Format::RGBA32F:
                    std::memcpy(p, q.data(), 16);
                    break;
                case gpu::Canvas_Format::R8:
                    p[0] = level8(q[0] * 255.0f + 0.5f);
                    break;
                case gpu::Canvas_Format::R16: {
                    const std::uint16_t v = level16(q[0]);
                    p[0] = std::uint8_t(v & 0xFF);
                    p[1] = std::uint8_t(v >> 8);
                    break;
                }
            }
        }
    return out;
}

}  // namespace imagecore
