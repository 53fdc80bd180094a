/*
 * Converts canvas texels between stored bytes and four floats, and mixes one source texel into one
 * backdrop texel. Blending runs through blend_texel: it optionally linearises both colours, scales
 * the source alpha by the opacity, gets a mixed colour from the luminosity helpers or channel by
 * channel from blend_sep, then composites and encodes back. Colours go in and come out
 * unpremultiplied. The functions share no state and depend on their arguments alone, so they can
 * be called in any order.
 */
#include "veska/surface/canvas_texel.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace veska {

namespace {

// The clamp comes before the scaling, so -0.2 gives 0 and 1.7 gives the full scale; 0.5 at scale
// 255 is 127.5 and becomes 128.
std::uint32_t unorm(float v, float scale) {
    return std::uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * scale));  // halves away from zero
}

}  // namespace

std::array<std::uint8_t, 16> canvas_encode(gpu::Canvas_Format format, Texel c) {
    std::array<std::uint8_t, 16> out{};
    switch (format) {
        case gpu::Canvas_Format::RGBA8:
            for (int i = 0; i < 4; ++i) out[i] = std::uint8_t(unorm(c[i], 255));
            break;
        case gpu::Canvas_Format::RGBA16:
            for (int i = 0; i < 4; ++i) {
                std::uint32_t v = unorm(c[i], 65535);
                // The low byte goes first whatever the host's byte order: 0.5 becomes 32768,
                // stored as 0x00, 0x80. canvas_decode's u16 must keep the same order.
                out[2 * i] = std::uint8_t(v), out[2 * i + 1] = std::uint8_t(v >> 8);
            }
            break;
        case gpu::Canvas_Format::RGBA32F:
            // A bit copy without clamping, so negatives and values above 1 survive a round trip.
            std::memcpy(out.data(), c.data(), 16);
            break;
        case gpu::Canvas_Format::R8:
            out[0] = std::uint8_t(unorm(c[0], 255));
            break;
        case gpu::Canvas_Format::R16: {
            std::uint32_t v = unorm(c[0], 65535);
            out[0] = std::uint8_t(v), out[1] = std::uint8_t(v >> 8);
            break;
        }
    }
    return out;
}

Texel canvas_decode(gpu::Canvas_Format format, const std::uint8_t* t) {
    // The index counts channels, not bytes. Joining single bytes also lets the texel pointer have
    // any alignment.
    auto u16 = [&](int i) { return float(std::uint32_t(t[2 * i]) | std::uint32_t(t[2 * i + 1]) << 8) / 65535.0f; };
    switch (format) {
        case gpu::Canvas_Format::RGBA8:
            return {t[0] / 255.0f, t[1] / 255.0f, t[2] / 255.0f, t[3] / 255.0f};
        case gpu::Canvas_Format::RGBA16:
            return {u16(0), u16(1), u16(2), u16(3)};
        case gpu::Canvas_Format::RGBA32F: {
            Texel c;
            std::memcpy(c.data(), t, 16);
            return c;
        }
        case gpu::Canvas_Format::R8:
            return {t[0] / 255.0f, 0, 0, 1};
        case gpu::Canvas_Format::R16:
            return {u16(0), 0, 0, 1};
    }
    return {};
}

float to_linear(float c, gpu::Color_Space s) {
    // A negative base with a fractional exponent would give NaN, hence the floor at 0.
    if (s == gpu::Color_Space::Adobe_RGB) return std::pow(std::max(c, 0.0f), 2.19921875f);
    if (s == gpu::Color_Space::Linear) return c;
    // The remaining spaces share the sRGB curve: 0.5 becomes about 0.214. Negative input stays on
    // the straight segment and never reaches pow.
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

float from_linear(float c, gpu::Color_Space s) {
    if (s == gpu::Color_Space::Adobe_RGB) return std::pow(std::max(c, 0.0f), 1.0f / 2.19921875f);
    if (s == gpu::Color_Space::Linear) return c;
    // The threshold is to_linear's seen from the other side: 12.92 * 0.0031308 is about 0.04045,
    // so the two functions undo each other.
    return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

float dissolve_dither(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
    std::uint32_t h = x * 1973u + y * 9277u + seed;
    h = h * 747796405u + 2891336453u;
    // The top four bits choose a shift of 4 to 19. The unsigned products wrap, which the hash
    // relies on.
    h = (h ^ (h >> ((h >> 28) + 4))) * 277803737u;
    // The first shift leaves 24 bits and the second alters only the lowest two, so the float is
    // exact and the result stays below 1.
    return float((h >> 8) ^ (h >> 30)) / 16777216.0f;
}

namespace {

// A white backdrop is tested first and stays white even under a black source; the second test
// keeps the division from zero. With cb 0.8 and cs 0.5 the result is 1 - 0.2 / 0.5 = 0.6.
float burn(float cb, float cs) {
    return cb >= 1 ? 1 : cs <= 0 ? 0 : 1 - std::min(1.0f, (1 - cb) / cs);
}
// The mirror of burn: a black backdrop stays black even under a white source. With cb 0.2 and cs
// 0.5 the result is 0.4.
float dodge(float cb, float cs) {
    return cb <= 0 ? 0 : cs >= 1 ? 1 : std::min(1.0f, cb / (1 - cs));
}

using Rgb = std::array<float, 3>;
float lum(Rgb c) {
    return 0.3f * c[0] + 0.59f * c[1] + 0.11f * c[2];
}
float cmax(Rgb c) {
    return std::max({c[0], c[1], c[2]});
}
float cmin(Rgb c) {
    return std::min({c[0], c[1], c[2]});
}
float sat(Rgb c) {
    return cmax(c) - cmin(c);
}
// Pulls channels towards the luminosity until the extreme one meets 0 or 1, which keeps the
// luminosity. {1.2, 0.5, 0.5} has luminosity 0.71 and becomes about {1, 0.586, 0.586}.
Rgb clip_color(Rgb c) {
    float l = lum(c), n = cmin(c), x = cmax(c);
    if (n < 0)
        for (float& v : c) v = l + (v - l) * l / (l - n);
    if (x > 1)
        for (float& v : c) v = l + (v - l) * (1 - l) / (x - l);
    return c;
}
// The weights in lum add up to 1, so adding d to each channel moves the luminosity by d;
// clip_color then repairs the range.
Rgb set_lum(Rgb c, float l) {
    float d = l - lum(c);
    for (float& v : c) v += d;
    return clip_color(c);
}
Rgb set_sat(Rgb c, float s) {
    float n = cmin(c), x = cmax(c);
    if (!(x > n)) return {0, 0, 0};
    for (float& v : c) v = (v - n) * s / (x - n);
    return c;
}

}  // namespace

float blend_sep(gpu::Blend_Mode mode, float cb, float cs) {
    using M = gpu::Blend_Mode;
    switch (mode) {
        case M::Darken:
            return std::min(cb, cs);
        case M::Multiply:
            return cb * cs;
        case M::Color_Burn:
            return burn(cb, cs);
        case M::Linear_Burn:
            return std::max(0.0f, cb + cs - 1);
        case M::Lighten:
            return std::max(cb, cs);
        case M::Screen:
            return cb + cs - cb * cs;
        case M::Color_Dodge:
            return dodge(cb, cs);
        case M::Linear_Dodge:
            return std::min(1.0f, cb + cs);
        case M::Overlay:
            return cb <= 0.5f ? 2 * cb * cs : 1 - 2 * (1 - cb) * (1 - cs);
        case M::Soft_Light: {
            if (cs <= 0.5f) return cb - (1 - 2 * cs) * cb * (1 - cb);
            // The two curves meet at cb 0.25, where both give 0.5.
            float d = cb <= 0.25f ? ((16 * cb - 12) * cb + 4) * cb : std::sqrt(cb);
            return cb + (2 * cs - 1) * (d - cb);
        }
        case M::Hard_Light:
            return cs <= 0.5f ? 2 * cb * cs : 1 - 2 * (1 - cb) * (1 - cs);
        case M::Vivid_Light:
            // Each half of the source range is stretched to 0..1: 0.25 burns with 0.5, 0.75 dodges
            // with 0.5. At 0.5 the backdrop is unchanged.
            return cs <= 0.5f ? burn(cb, 2 * cs) : dodge(cb, 2 * (cs - 0.5f));
        case M::Linear_Light:
            return std::clamp(cb + 2 * cs - 1, 0.0f, 1.0f);
        case M::Pin_Light:
            return cs <= 0.5f ? std::min(cb, 2 * cs) : std::max(cb, 2 * cs - 1);
        case M::Hard_Mix:
            return cb + cs >= 1 ? 1.0f : 0.0f;
        case M::Difference:
            return std::abs(cb - cs);
        case M::Exclusion:
            return cb + cs - 2 * cb * cs;
        case M::Subtract:
            return std::max(0.0f, cb - cs);
        case M::Divide:
            return cs <= 0 ? (cb > 0 ? 1.0f : 0.0f) : std::min(1.0f, cb / cs);
        default:
            return cs;
    }
}

Texel blend_texel(gpu::Blend_Mode mode, std::uint32_t x, std::uint32_t y, std::uint32_t seed, Texel cb, Texel cs,
                  float opacity, bool linear, gpu::Color_Space backdrop_space, gpu::Color_Space source_space) {
    using M = gpu::Blend_Mode;
    if (linear)
        for (int i = 0; i < 3; ++i) {
            cb[i] = to_linear(cb[i], backdrop_space);
            cs[i] = to_linear(cs[i], source_space);
        }
    float as = std::clamp(cs[3] * opacity, 0.0f, 1.0f), ab = std::clamp(cb[3], 0.0f, 1.0f);
    // Coverage becomes all or nothing: an alpha of 0.3 keeps roughly three texels in ten. As the
    // dither is below 1, alpha 1 keeps each texel and alpha 0 none.
    if (mode == M::Dissolve) as = dissolve_dither(x, y, seed) < as ? 1.0f : 0.0f;
    Rgb b{cs[0], cs[1], cs[2]}, crb{cb[0], cb[1], cb[2]}, crs{cs[0], cs[1], cs[2]};
    float sum_s = cs[0] + cs[1] + cs[2], sum_b = cb[0] + cb[1] + cb[2];
    switch (mode) {
        case M::Darker_Color:
            // Compares plain channel sums, not luminosity; a tie keeps the backdrop.
            b = sum_s < sum_b ? crs : crb;
            break;
        case M::Lighter_Color:
            b = sum_s > sum_b ? crs : crb;
            break;
        case M::Hue:
            b = set_lum(set_sat(crs, sat(crb)), lum(crb));
            break;
        case M::Saturation:
            b = set_lum(set_sat(crb, sat(crs)), lum(crb));
            break;
        case M::Color:
            b = set_lum(crs, lum(crb));
            break;
        case M::Luminosity:
            b = set_lum(crb, lum(crs));
            break;
        default:
            for (int i = 0; i < 3; ++i) b[i] = blend_sep(mode, cb[i], cs[i]);
    }
    float ao = as + ab * (1 - as);
    // Both texels are fully transparent here, and the division by ao below would fail.
    if (!(ao > 0)) return {0, 0, 0, ao};
    Texel out{0, 0, 0, ao};
    for (int i = 0; i < 3; ++i) {
        // The mixed colour counts only where the backdrop has coverage. With ab 0 the result is
        // cs; with ab 1 and as 0.5 it is halfway between cb and b.
        out[i] = ((1 - as) * ab * cb[i] + as * ((1 - ab) * cs[i] + ab * b[i])) / ao;
        // The result is encoded in the backdrop's space, even when the source came in another.
        if (linear) out[i] = from_linear(out[i], backdrop_space);
    }
    return out;
}

}  // namespace veska
