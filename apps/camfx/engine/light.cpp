// Fix the lighting: brighten an underexposed picture, pull a colour cast towards grey and
// lift a backlit person's mid-tones, measured on the small picture and its mask.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "apps/camfx/engine/fx.hpp"

namespace camfx {

namespace {

// Lightness counts in 64 equal steps of 0 to 1. `add` doesn't check its bin, so the caller must
// clamp it to 0..63.
struct Histogram {
    std::uint64_t bins[64] = {};
    std::uint64_t n = 0;
    void add(int bin) {
        ++bins[bin];
        ++n;
    }
    // Gives the centre of the first bin whose running count passes f × n: with n = 200 and f =
    // 0.99 the limit is 198, so the 199th darkest value decides. An empty histogram falls through
    // to the top bin.
    float percentile(float f) const {
        const auto limit = std::uint64_t(double(n) * f);
        std::uint64_t run = 0;
        for (int l = 0; l < 64; ++l) {
            run += bins[l];
            if (run > limit) return (l + 0.5f) / 64;
        }
        return 63.5f / 64;
    }
};

}  // namespace

Light_Targets light_targets(const std::uint8_t* small, const float* mask) {
    int top = grid_side, end = 0;
    if (mask) {
        for (int y = 0; y < grid_side; ++y)
            for (int x = 0; x < grid_side; ++x)
                if (mask[y * grid_side + x] > 0.5f) {
                    top = std::min(top, y);
                    end = y + 1;
                    break;
                }
    }
    // The upper third of the person's rows counts as the face: rows 60 to 179 give 60 + 120 / 3 =
    // 100. With no person it is 256 + 4, and `face` stays empty.
    const int face_end = top + std::max((end - top) / 3, 4);
    Histogram all, face, back;
    double sum[3] = {0, 0, 0};
    for (int y = 0; y < grid_side; ++y)
        for (int x = 0; x < grid_side; ++x) {
            const std::uint8_t* p = small + (std::size_t(y) * grid_side + x) * 3;
            const float l = 0.299f * p[0] / 255 + 0.587f * p[1] / 255 + 0.114f * p[2] / 255;
            const int bin = std::clamp(int(l * 64), 0, 63);
            all.add(bin);
            for (int c = 0; c < 3; ++c) sum[c] += p[c] / 255.0;
            if (!mask) continue;
            const float m = mask[y * grid_side + x];
            if (m > 0.5f && y < face_end) face.add(bin);
            if (m < 0.2f) back.add(bin);
        }
    Light_Targets t;
    if (all.n >= 200) {
        const float p99 = all.percentile(0.99f);
        if (p99 < 0.8f) t.exposure = std::clamp(0.88f / std::max(p99, 0.05f), 1.0f, 1.8f);
    }
    if (face.n >= 200 && back.n >= 200) {
        // Both levels are taken as exposure will leave them, because light_update applies gamma
        // after it.
        const float back_level = std::min(back.percentile(0.5f) * t.exposure, 0.98f);
        const float face_level = std::min(face.percentile(0.5f) * t.exposure, 0.98f);
        // Gamma solves face^gamma = goal, the goal being 0.7 of the background but at most twice
        // the face. Face 0.4 and background 0.8 give log 0.56 / log 0.4 = 0.63.
        if (back_level > 0.5f && face_level < 0.55f * back_level)
            t.gamma = std::clamp(std::log(std::min(0.7f * back_level, 2 * face_level)) / std::log(std::max(face_level, 0.02f)),
                                 0.6f, 1.0f);
    }
    float mean[3];
    for (int c = 0; c < 3; ++c) mean[c] = float(sum[c] / grid_cells);
    const float grey = (mean[0] + mean[1] + mean[2]) / 3;
    // Only 40 % of the cast is removed: a channel mean of 0.5 against a grey of 0.4 gets 1 − 0.2 ×
    // 0.4 = 0.92.
    for (int c = 0; c < 3; ++c) t.gains[c] = std::clamp(1 + (grey / std::max(mean[c], 0.01f) - 1) * 0.4f, 0.88f, 1.12f);
    return t;
}

void light_update(Fx& fx, const Light_Targets& t) {
    auto follow = [&](float& v, float target) { v = fx.light_valid ? v + (target - v) * 0.08f : target; };
    follow(fx.exposure, t.exposure);
    follow(fx.gamma, t.gamma);
    for (int c = 0; c < 3; ++c) follow(fx.gains[c], t.gains[c]);
    // Set only after all five values have followed; earlier, the first frame would glide from the
    // old values.
    fx.light_valid = true;
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v) {
            const float x = std::clamp(v / 255.f * fx.gains[c] * fx.exposure, 0.f, 1.f);
            fx.person_table[c][v] = std::uint8_t(std::clamp(std::pow(x, fx.gamma) * 255 + 0.5f, 0.f, 255.f));
            fx.background_table[c][v] = std::uint8_t(std::clamp(x * 255 + 0.5f, 0.f, 255.f));
        }
}

}  // namespace camfx
