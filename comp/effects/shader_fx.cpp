/*
 * Holds the processor side of the shader effects: which kind an effect number plays, how long it
 * lasts, its colours and the extra room it draws in. It also decides how a shadow fares during an
 * effect, by fading or as a picture. `shadow_as_picture` tells whether a kind and size qualify,
 * `Shadow_Slots::pick` finds or claims a slot for the key, and `shadow_pixels` draws the picture
 * from that same key. Apart from the slots, nothing here keeps state between calls.
 */
#include "comp/effects/shader_fx.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace comp {

namespace {

struct Named_Pair {
    std::string_view word;
    Fx_Colours c;
};
constexpr Named_Pair named_pairs[] = {
    {"fire", {{1.00f, 0.82f, 0.35f}, {0.95f, 0.28f, 0.04f}}},
    {"purple", {{0.93f, 0.72f, 1.00f}, {0.58f, 0.16f, 0.98f}}},
    {"ice", {{0.80f, 0.96f, 1.00f}, {0.12f, 0.50f, 1.00f}}},
    {"toxic", {{0.86f, 1.00f, 0.50f}, {0.22f, 0.86f, 0.12f}}},
    {"rose", {{1.00f, 0.86f, 0.78f}, {0.88f, 0.42f, 0.48f}}},
};

// Takes exactly six hex digits without a leading sign such as #. Comparing `end` rejects pairs
// like "1g", where parsing stops after one digit. "ff8000" gives 1, about 0.502 and 0.
std::optional<std::array<float, 3>> hex_colour(std::string_view w) {
    if (w.size() != 6) return std::nullopt;
    std::array<float, 3> c{};
    for (int i = 0; i < 3; ++i) {
        unsigned v = 0;
        const char* first = w.data() + 2 * i;
        const auto [end, ec] = std::from_chars(first, first + 2, v, 16);
        if (ec != std::errc() || end != first + 2) return std::nullopt;
        c[i] = static_cast<float>(v) / 255.f;
    }
    return c;
}

double smoothstep01(double x) {
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3 - 2 * x);
}

// erf by the four-term rational approximation the renderer's shadow uses.
double erf_approx(double x) {
    // The approximation holds for positive x only, so it works on the absolute value and puts the
    // sign back at the end.
    const double a = std::fabs(x);
    const double d = 1 + 0.278393 * a + 0.230389 * a * a + 0.078108 * a * a * a * a;
    const double d2 = d * d;
    const double v = 1 - 1 / (d2 * d2);
    return x < 0 ? -v : v;
}

// Signed distance from (x, y) to a rounded box (negative inside); the corner radius of
// the quadrant the point is in.
double rounded_box_distance(double x, double y, const Box& b, const Look_Corners& c) {
    const double hw = b.width / 2.0, hh = b.height / 2.0;
    const double px = x - (b.x + hw), py = y - (b.y + hh);
    double r = px < 0 ? (py < 0 ? c.tl : c.bl) : (py < 0 ? c.tr : c.br);
    // A radius above half the shorter side would make the corner circles overlap.
    r = std::clamp(r, 0.0, std::min(hw, hh));
    // Measured from the centre of the corner's circle. In a 100 × 100 box with radius 10, the
    // middle of the right edge gives qx = 10 and qy = -40, hence a distance of 0.
    const double qx = std::fabs(px) - hw + r, qy = std::fabs(py) - hh + r;
    const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    return outside + std::min(std::max(qx, qy), 0.0) - r;
}

}  // namespace

int fx_shader_kind(int fx) {
    if (fx == 5 || fx == 16) return Sh_Burn;  // burn, ignite
    // The kinds from 2 to 14 must stay in the order of the effect numbers, since 17 maps to 2 and
    // 29 to 14.
    if (fx >= 17 && fx <= 29) return fx - 15;  // dissolve … explode
    return Sh_None;
}

int fx_shader_ms(int fx) {
    // Indexed by fx - 17, one entry for each effect from 17 to 29; a new effect needs its time
    // here as well as its kind above.
    static constexpr int ms[] = {560, 460, 400, 460, 480, 700, 950, 850, 620, 460, 560, 1100, 800};
    return fx >= 17 && fx <= 29 ? ms[fx - 17] : 700;
}

Fx_Colours fx_colours(std::string_view word, const std::array<float, 3>& accent) {
    for (const Named_Pair& p : named_pairs)
        if (p.word == word) return p.c;
    // A word that is neither a name, "accent" nor a hex colour ends up with this one.
    std::array<float, 3> base = {0.95f, 0.28f, 0.04f};
    if (word == "accent")
        base = accent;
    else if (auto hex = hex_colour(word))
        base = *hex;
    Fx_Colours c;
    c.b = base;
    // The second colour is the base moved 60% towards white: a channel of 0.5 becomes 0.8.
    for (int i = 0; i < 3; ++i) c.a[i] = base[i] + (1 - base[i]) * 0.6f;
    return c;
}

// Margins are given as left, top, right, bottom, in pixels beyond the snapshot's box.
Fx_Margins fx_shader_margins(int kind, const Box& now, std::optional<int> output_bottom, const Box& target) {
    // Room below the snapshot down to its output's bottom edge, for effects that fall.
    const int below = output_bottom ? std::max(300, *output_bottom - (now.y + now.height) + 40) : 300;
    switch (kind) {
        case Sh_Glitch:
            return {130, 0, 130, 0};
        case Sh_Lightning:
            return {0, 270, 0, 0};
        case Sh_Dust:
            return {0, 190, 300, 0};
        // With the output ending at 1080 and the snapshot at 700, `below` is 420; near or past the
        // edge it stays at 300.
        case Sh_Melt:
            return {0, 0, 0, below};
        case Sh_Shatter:
            return {140, 0, 140, below};
        case Sh_Explode:
            return {360, 360, 360, 360};
        case Sh_Genie: {
            // Only sides where the target sticks out get room, with 4 px to spare: a target
            // reaching 100 px further down asks for 104 below.
            const auto out = [](int by) { return by > 0 ? by + 4 : 0; };
            return {out(now.x - target.x), out(now.y - target.y), out(target.x + target.width - (now.x + now.width)),
                    out(target.y + target.height - (now.y + now.height))};
        }
        default:
            return {};
    }
}

// Picks the part with the largest inner area, or -1 when only shadows and empty parts are there.
// Of equal areas the first wins.
int shader_main_part(std::span<const Shader_Part> parts) {
    int best = -1;
    long long best_area = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const Shader_Part& p = parts[i];
        if (p.shadow || p.inner.width <= 0 || p.inner.height <= 0) continue;
        // Widened before multiplying, so large sides cannot overflow an int.
        const long long area = static_cast<long long>(p.inner.width) * p.inner.height;
        if (area > best_area) {
            best_area = area;
            best = static_cast<int>(i);
        }
    }
    return best;
}

double shader_shadow_fade(int kind, double g, double wobble_reach) {
    // The wobble goes by how far the window is bent, not by progress: a reach of 12 leaves half
    // the shadow, 24 none.
    if (kind == Sh_Wobble) return wobble_reach >= 24 ? 0 : 1 - smoothstep01(std::max(wobble_reach, 0.0) / 24);
    return g < 0.4 ? 1 - smoothstep01(std::max(g, 0.0) / 0.4) : 0;
}

bool shadow_as_picture(int kind, int w, int h) {
    switch (kind) {
        case Sh_Burn:
        case Sh_Dissolve:
        case Sh_Pixelate:
        case Sh_Glitch:
        case Sh_Switch:
        case Sh_Dust:
        case Sh_Melt:
        case Sh_Shatter:
        case Sh_Explode:
        case Sh_Wobble:
            return w >= 1 && h >= 1 && w <= shadow_picture_max_side && h <= shadow_picture_max_side;
        default:
            return false;
    }
}

// Blurs the rounded box analytically: exactly along x through erf, and along y with four weighted
// samples. `out` needs h rows of `stride` pixels each, counted in pixels and not bytes, with
// `stride` at least w.
void shadow_pixels(const Shadow_Key& key, std::uint32_t* out, int stride) {
    const int w = key.w, h = key.h;
    if (w < 1 || h < 1) return;
    // The blurred box: the shadow's box inset by sigma, blurred with sigma / 2.
    const double sigma = std::max(0.5, double(key.sigma));
    const double sd = sigma / 2;
    // A shadow smaller than twice sigma has no box left after the inset, so the halves stop at 0.
    const double half_w = std::max(0.0, w / 2.0 - sigma), half_h = std::max(0.0, h / 2.0 - sigma);
    const double corner = std::clamp(double(key.radius), 0.0, std::min(half_w, half_h));
    const double inv = std::sqrt(0.5) / sd;
    // Four samples over ±sigma; scaled so that the middle of a large shadow is exactly
    // the colour's alpha.
    double plateau = 0;
    // These are the weights `fill_row` gives a row far from the top and bottom edges, so `norm`
    // makes them add up to 1 there.
    for (int i = 0; i < 4; ++i) {
        const double s = -sigma + sigma / 2 * (i + 0.5);
        plateau += std::exp(-s * s / (2 * sd * sd)) * sigma / 2;
    }
    const double norm = 1 / plateau;

    // The value at (x, y) from the centre; symmetric in both, so each row is computed for
    // x >= 0 only, rows only down to the middle, and the rows whose samples all miss the
    // corners (the straight middle) once.
    std::vector<double> row(static_cast<std::size_t>(w));
    const auto fill_row = [&](double y) {
        const double low = y - half_h, high = y + half_h;
        // Samples are limited to where the box lies. Near an edge the range shrinks and the row
        // gets fainter; further than sigma outside, start equals end and the row is 0.
        const double start = std::clamp(-sigma, low, high), end = std::clamp(sigma, low, high);
        const double step = (end - start) / 4;
        double s[4], gw[4], curved[4];
        for (int i = 0; i < 4; ++i) {
            s[i] = start + step * (i + 0.5);
            gw[i] = std::exp(-s[i] * s[i] / (2 * sd * sd)) * step * norm;
            // `delta` is negative only where the sample lies in the band of the corners. There the
            // half width follows the corner's circle; elsewhere the root is `corner` and the full
            // half width remains.
            const double delta = std::min(half_h - corner - std::fabs(y - s[i]), 0.0);
            curved[i] = half_w - corner + std::sqrt(std::max(0.0, corner * corner - delta * delta));
        }
        // With an odd width the middle column is its own mirror image and is written twice with
        // the same value.
        for (int x = w / 2; x < w; ++x) {
            const double px = x + 0.5 - w / 2.0;
            double v = 0;
            for (int i = 0; i < 4; ++i)
                v += (erf_approx((px + curved[i]) * inv) - erf_approx((px - curved[i]) * inv)) * 0.5 * gw[i];
            row[static_cast<std::size_t>(x)] = v;
            row[static_cast<std::size_t>(w - 1 - x)] = v;
        }
    };
    const bool clipped = key.clip.width >= 1 && key.clip.height >= 1;
    const Box inset = {key.clip.x, key.clip.y, key.clip.width, key.clip.height};
    const double a = std::clamp(double(key.colour[3]), 0.0, 1.0);
    // The clip is applied here and not in `row`, because rows are mirrored and reused while the
    // clip need not be centred. `row` itself must stay unchanged for the second store.
    const auto store = [&](int y) {
        std::uint32_t* line = out + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < w; ++x) {
            double v = row[static_cast<std::size_t>(x)] * a;
            if (clipped && v > 0.002) {
                // Removed inside the clip box inset by 0.75 px, with a one-pixel soft edge.
                const double d = rounded_box_distance(x + 0.5, y + 0.5, inset, key.clip_corners) + 0.75;
                v *= smoothstep01(d + 0.5);
            }
            if (v <= 0.002) {
                line[x] = 0;
                continue;
            }
            v = std::min(v, 1.0);
            const auto ch = [&](double c) {
                return static_cast<std::uint32_t>(std::clamp(c, 0.0, 1.0) * v * 255 + 0.5);
            };
            // Alpha is in the top byte and the colours are premultiplied: full red at v = 0.5
            // gives 128 for both alpha and red.
            line[x] = static_cast<std::uint32_t>(v * 255 + 0.5) << 24 | ch(key.colour[0]) << 16 |
                      ch(key.colour[1]) << 8 | ch(key.colour[2]);
        }
    };
    // For h = 400, sigma 20 and radius 10 this is 150, so 300 rows share one computation. In a
    // small shadow it is negative and each row is computed by itself.
    const double straight = half_h - corner - sigma;  // rows with |y| up to this are alike
    bool middle_done = false;
    std::vector<double> middle;
    for (int y = 0; y < (h + 1) / 2; ++y) {
        const double py = y + 0.5 - h / 2.0;
        if (std::fabs(py) <= straight) {
            if (!middle_done) {
                // Row 0 can stand for them all: their samples span the full ±sigma and miss the
                // corners.
                fill_row(0);
                middle = row;
                middle_done = true;
            } else {
                row = middle;
            }
        } else {
            fill_row(py);
        }
        store(y);
        // The middle row of an odd height has no partner.
        if (h - 1 - y != y) store(h - 1 - y);
    }
}

// Keeps four shadow pictures and gives up the one unused for longest. The key is recorded at once,
// so after a `false` the picture has to be drawn into the slot; the next pick of that key already
// reports a hit.
Shadow_Slots::Pick Shadow_Slots::pick(const Shadow_Key& k) {
    ++tick;
    for (int i = 0; i < 4; ++i)
        if (full[i] && key[i] == k) {
            used[i] = tick;
            return {i, true};
        }
    int slot = 0;
    // An empty slot is taken before any full one is replaced.
    for (int i = 0; i < 4; ++i) {
        if (!full[i]) {
            slot = i;
            break;
        }
        if (used[i] < used[slot]) slot = i;
    }
    key[slot] = k;
    full[slot] = true;
    used[slot] = tick;
    return {slot, false};
}

}  // namespace comp
