/*
 * Turns interleaved 8-bit pictures into the planar floats the models take, and model outputs back
 * into bytes. resample works out the source neighbours of each row and column once through taps
 * and blends four pixels per output value; fit runs it and then normalises the result in place.
 * erase_cells shrinks the area by coverage and not by blending, so that thin strokes survive.
 * Nothing is shared between calls, and callers supply output buffers of the full size.
 */
#include "apps/tanvo-subject/resample.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "apps/modelwire/subject.hpp"

namespace subjectfinder {
namespace {

struct Tap {
    int lo = 0, hi = 0;
    float frac = 0;
};

// Where output index i of `side` reads a source of `n`: the two neighbours and the fraction.
std::vector<Tap> taps(int n, int side) {
    std::vector<Tap> out(static_cast<std::size_t>(side));
    for (int i = 0; i < side; ++i) {
        // For n = 4000 and side = 1024, index 0 reads at 0.5 × 3.90625 - 0.5 = 1.453, so lo is 1,
        // hi is 2 and frac is 0.453. When enlarging, the ends fall outside the source: n = 2 and
        // side = 4 give -0.25 and 1.25, which the clamp turns into 0 and 1. The clamp needs n to
        // be at least 1.
        float s = (static_cast<float>(i) + 0.5f) * static_cast<float>(n) / static_cast<float>(side) - 0.5f;
        s = std::clamp(s, 0.0f, static_cast<float>(n - 1));
        // s isn't negative here, so the cast rounds down. At the last pixel hi stays equal to lo,
        // which keeps the read inside the source.
        const int lo = static_cast<int>(s);
        out[static_cast<std::size_t>(i)] = {lo, lo + 1 < n ? lo + 1 : lo, s - static_cast<float>(lo)};
    }
    return out;
}

constexpr float mean[3] = {0.485f, 0.456f, 0.406f};
constexpr float sdev[3] = {0.229f, 0.224f, 0.225f};

}  // namespace

void resample(const Picture& p, int side, float* out) {
    const auto rows = taps(p.height, side), cols = taps(p.width, side);
    const std::size_t stride = static_cast<std::size_t>(p.width) * 3;
    const std::size_t plane = static_cast<std::size_t>(side) * static_cast<std::size_t>(side);
    for (int i = 0; i < side; ++i) {
        const Tap& r = rows[static_cast<std::size_t>(i)];
        const std::uint8_t* top = p.rgb + static_cast<std::size_t>(r.lo) * stride;
        const std::uint8_t* bottom = p.rgb + static_cast<std::size_t>(r.hi) * stride;
        float* row = out + static_cast<std::size_t>(i) * static_cast<std::size_t>(side);
        for (int j = 0; j < side; ++j) {
            const Tap& c = cols[static_cast<std::size_t>(j)];
            const std::size_t a = static_cast<std::size_t>(c.lo) * 3, b = static_cast<std::size_t>(c.hi) * 3;
            for (std::size_t ch = 0; ch < 3; ++ch) {
                const float t0 = top[a + ch], t1 = top[b + ch], b0 = bottom[a + ch], b1 = bottom[b + ch];
                const float t = t0 + (t1 - t0) * c.frac, u = b0 + (b1 - b0) * c.frac;
                // Blended along the two rows first, then between them. Each channel goes to its
                // own plane.
                row[ch * plane + static_cast<std::size_t>(j)] = t + (u - t) * r.frac;
            }
        }
    }
}

void fit(const Picture& p, float* out) {
    constexpr int side = modelwire::subject_side;
    resample(p, side, out);
    const std::size_t plane = std::size_t{side} * side;
    for (std::size_t ch = 0; ch < 3; ++ch) {
        float* v = out + ch * plane;
        // A red byte of 255 becomes (1 - 0.485) / 0.229, about 2.25.
        for (std::size_t k = 0; k < plane; ++k) v[k] = (v[k] / 255.0f - mean[ch]) / sdev[ch];
    }
}

void erase_cells(std::span<const std::uint8_t> area, int width, int height, float* out) {
    constexpr std::size_t side = modelwire::erase_side;
    const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    for (std::size_t r = 0; r < side; ++r) {
        // The start rounds down and the end rounds up, so each source row is in at least one cell
        // and no cell is empty. With h = 3000 and side = 512, cell 0 covers rows 0 to 5 and cell 1
        // rows 5 to 11; row 5 counts for both.
        const std::size_t y0 = r * h / side, y1 = (r * h + h + side - 1) / side;
        for (std::size_t c = 0; c < side; ++c) {
            const std::size_t x0 = c * w / side, x1 = (c * w + w + side - 1) / side;
            bool any = false;
            for (std::size_t y = y0; y < y1 && y < h && !any; ++y) {
                const std::uint8_t* row = area.data() + y * w;
                for (std::size_t x = x0; x < x1 && x < w; ++x) {
                    if (row[x] != 0) {
                        any = true;
                        break;
                    }
                }
            }
            out[r * side + c] = any ? 1.0f : 0.0f;
        }
    }
}

std::uint8_t mask_byte(float logit) {
    // A logit of 0 gives 127.5 + 0.5, so 128. A large one reaches 255.5 and is held at 255 below.
    const float g = 255.0f / (1.0f + std::exp(-logit)) + 0.5f;
    // Written as a negation so that NaN gives 0 too and never reaches the cast.
    if (!(g > 0.0f)) return 0;
    if (g >= 255.0f) return 255;
    return static_cast<std::uint8_t>(g);
}

std::uint8_t picture_byte(float v) {
    if (!(v > 0.0f)) return 0;
    if (v > 255.0f) return 255;
    // The min keeps a value such as 254.8, which rounds up to 255.3, within a byte.
    return static_cast<std::uint8_t>(std::min(v + 0.5f, 255.0f));
}

}  // namespace subjectfinder
