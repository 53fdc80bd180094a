// The tint of a big cover (the dominant colourful hue over about 64 × 64 samples) and the
// Now Playing background made from it.
#include <cmath>
#include <numbers>

#include "apps/veska_music/covers/covers.hpp"
#include "veska/theme/theme_seed.hpp"

namespace veska_music {

// Sorts sampled pixels into 36 hue bins of ten degrees, each weighted by chroma, so a few vivid
// pixels can outweigh many dull ones. Gives nothing when the size is below one pixel or the buffer
// is shorter than four bytes a pixel.
std::optional<Tint> cover_tint(std::span<const std::uint8_t> rgba, int width, int height) {
    if (width < 1 || height < 1 || rgba.size() < static_cast<std::size_t>(width) * height * 4) return std::nullopt;
    struct Bin {
        float weight = 0, chroma = 0, sin = 0, cos = 0;
    };
    Bin bins[36]{};
    // A 640 × 640 cover has 409600 pixels; over 4096 that is 100, whose root gives a step of 10
    // and 64 × 64 samples. Small covers are held at step 1, as a step of 0 would never end the
    // loops.
    const int step = std::max(1, static_cast<int>(std::sqrt(static_cast<double>(width) * height / 4096)));
    for (int y = 0; y < height; y += step)
        for (int x = 0; x < width; x += step) {
            const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
            const veska::Oklch c = veska::oklch_of(
                {veska::srgb_decode(p[0] / 255.0f), veska::srgb_decode(p[1] / 255.0f), veska::srgb_decode(p[2] / 255.0f), 1});
            if (c.c < 0.04f || c.l < 0.15f || c.l > 0.95f) continue;
            // The remainder keeps a hue of exactly 360 inside the table: it lands in bin 0 instead
            // of 36.
            Bin& b = bins[static_cast<int>(c.h / 10) % 36];
            const float rad = c.h * std::numbers::pi_v<float> / 180;
            b.weight += c.c;
            b.chroma += c.c * c.c;
            b.sin += c.c * std::sin(rad);
            b.cos += c.c * std::cos(rad);
        }
    int best = 0;
    float best_weight = -1;
    // Judges each bin together with its two neighbours, so a colour lying across a bin edge is not
    // split. Adding 36 before the remainder lets bin 0 reach bin 35.
    for (int centre = 0; centre < 36; ++centre) {
        float w = 0;
        for (int d = -1; d <= 1; ++d) w += bins[(centre + d + 36) % 36].weight;
        if (w > best_weight) {
            best_weight = w;
            best = centre;
        }
    }
    // The weight is summed chroma: at a chroma of 0.1 it takes about ten samples to pass. This
    // also keeps the division by best_weight below away from zero.
    if (best_weight < 1.0f) return std::nullopt;
    float chroma = 0, sin = 0, cos = 0;
    for (int d = -1; d <= 1; ++d) {
        const Bin& b = bins[(best + d + 36) % 36];
        chroma += b.chroma;
        sin += b.sin;
        cos += b.cos;
    }
    // The angle of the summed vectors is a mean that works across the wrap: 358 and 2 degrees meet
    // at 0, where a plain average would say 180.
    float hue = std::atan2(sin, cos) * 180 / std::numbers::pi_v<float>;
    if (hue < 0) hue += 360;
    return Tint{.hue = hue, .chroma = chroma / best_weight};
}

veska::Color tint_background(Tint t, bool dark) {
    // Only the upper end of the chroma is limited, so a pale cover keeps its own weaker tint.
    const float chroma = std::min(t.chroma, dark ? 0.07f : 0.035f);
    const veska::Color c = veska::oklch_clamped(dark ? 0.27f : 0.955f, chroma, t.hue);
    // Through its hex text, so the page takes whole sRGB bytes like any colour setting.
    return veska::color_parse_hex(veska::color_hex(c)).value_or(c);
}

// Goes from the current path to its track, then from that track's art path to the tint kept for
// it; a miss at any step gives no tint.
std::optional<Tint> playing_tint(const State& s) {
    if (s.show != Show::Playing || !s.loaded) return std::nullopt;
    const auto it = s.lib.by_path.find(s.order.current);
    if (it == s.lib.by_path.end()) return std::nullopt;
    const auto t = s.tints.find(s.lib.tracks[static_cast<std::size_t>(it->second)].art);
    if (t == s.tints.end()) return std::nullopt;
    return t->second;
}

}  // namespace veska_music
