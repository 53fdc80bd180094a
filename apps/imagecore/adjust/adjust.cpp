// Adjustment layers: the settings record, the colour maths of each kind, the tone curves,
// and drawing through a look-up table built on the CPU only when the settings change.
#include <algorithm>
#include <cmath>
#include <vector>

#include "apps/imagecore/imagecore.hpp"
#include "veska/surface/canvas_texel.hpp"

namespace imagecore {

const std::array<std::string_view, adjust_kinds> ADJUST_NAMES = {
    "",           "Brightness/Contrast", "Levels",         "Curves",        "Exposure",
    "Hue/Saturation", "Vibrance",        "Colour Balance", "Black & White", "Photo Filter",
    "Channel Mixer",  "Gradient Map",    "Invert",         "Threshold",     "Posterize"};

namespace {

using K = Adjust_Kind;

// 33 points along an axis make 32 equal steps with both 0 and 1 on the grid. The colour table is
// stored flat, 33 * 33 = 1089 wide and 33 high.
constexpr std::int64_t table_1d = 1024, grid = 33;
constexpr std::size_t slot_adjust = 10;

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
// The weights add up to 1, so a grey keeps its value and adding d to all three channels raises the
// result by d. keep_luma relies on this.
float luma(float r, float g, float b) { return 0.299f * r + 0.587f * g + 0.114f * b; }

// Visits every number of the record in field order; switches go through a float.
template <class A, class F>
void each_number(A& a, F&& f) {
    // The callback gets references, so one walk serves both reading and writing. The order below
    // is the layout of the number array: moving or inserting a field shifts the meaning of the
    // numbers after it. Any value other than 0 switches a flag on.
    auto flag = [&](auto& b) {
        float v = b ? 1.0f : 0.0f;
        f(v);
        b = v != 0;
    };
    f(a.brightness), f(a.contrast);
    for (auto& row : a.levels)
        for (auto& v : row) f(v);
    for (auto& c : a.curve)
        for (auto& p : c) f(p[0]), f(p[1]);
    // The point count is rounded and held to 0..16 on the way back, so 2.6 becomes 3 and 40
    // becomes 16.
    for (auto& n : a.curve_n) {
        float v = n;
        f(v);
        n = std::uint8_t(std::clamp(std::round(v), 0.0f, 16.0f));
    }
    f(a.exposure), f(a.offset), f(a.gamma), f(a.hue), f(a.saturation), f(a.lightness);
    flag(a.colorize);
    f(a.vibrance);
    for (auto& row : a.balance)
        for (auto& v : row) f(v);
    flag(a.keep_light);
    for (auto& v : a.bw) f(v);
    for (auto& v : a.tint) f(v);
    f(a.density);
    for (auto& row : a.mixer)
        for (auto& v : row) f(v);
    flag(a.monochrome);
    for (auto& v : a.map_from) f(v);
    for (auto& v : a.map_to) f(v);
    f(a.threshold), f(a.steps);
}

// One shift for all channels brings the luma to l while keeping their differences: (0.2, 0.4, 0.6)
// has luma 0.363, and with l = 0.463 becomes (0.3, 0.5, 0.7). Where a channel hits 0 or 1 the
// clamp wins and the luma is missed by a little.
std::array<float, 3> keep_luma(std::array<float, 3> c, float l) {
    const float d = l - luma(c[0], c[1], c[2]);
    for (float& v : c) v = clamp01(v + d);
    return c;
}

// A row is input black, input white, gamma, output black, output white. With {0.2, 0.8, 1, 0, 1}
// an x of 0.5 gives 0.3 / 0.6 = 0.5. The lower bounds keep equal black and white, or a gamma of 0,
// from dividing by zero; an output black above output white inverts.
float levels_row(const std::array<float, 5>& row, float x) {
    auto [b, w, g, ob, ow] = row;
    float t = std::clamp((x - b) / std::max(w - b, 0.0001f), 0.0f, 1.0f);
    t = std::pow(t, 1 / std::max(g, 0.01f));
    return ob + t * (ow - ob);
}

}  // namespace

// k is the spread between the largest and smallest channel and m the smallest channel. Hue 90 with
// k = 1 and m = 0 is sector 1.5, so x = 0.5 and the result is (0.5, 1, 0). The hue must not be
// negative; callers wrap it first.
std::array<float, 3> hue_rgb(float hue, float k, float m) {
    const float sector = hue / 60;
    const float x = k * (1 - std::abs(std::fmod(sector, 2.0f) - 1));
    std::array<float, 3> c = sector < 1   ? std::array{k, x, 0.0f}
                             : sector < 2 ? std::array{x, k, 0.0f}
                             : sector < 3 ? std::array{0.0f, k, x}
                             : sector < 4 ? std::array{0.0f, x, k}
                             : sector < 5 ? std::array{x, 0.0f, k}
                                          : std::array{k, 0.0f, x};
    for (float& v : c) v += m;
    return c;
}

Adjust adjust_start(Adjust_Kind kind) {
    Adjust a;
    a.kind = kind;
    // These values leave a channel in 0..1 unchanged, as do the mixer rows below, which take 100
    // percent of the matching input and no constant.
    for (auto& row : a.levels) row = {0, 1, 1, 0, 1};
    for (std::size_t c = 0; c < 4; ++c) {
        a.curve[c][1] = {1, 1};
        a.curve_n[c] = 2;
    }
    a.gamma = 1;
    a.keep_light = true;
    a.bw = {40, 60, 40, 60, 20, 80};
    a.tint = {0.925f, 0.541f, 0};
    a.density = 25;
    a.mixer = {{{100, 0, 0, 0}, {0, 100, 0, 0}, {0, 0, 100, 0}}};
    a.map_to = {1, 1, 1};
    a.threshold = 128;
    a.steps = 4;
    return a;
}

std::array<float, adjust_number_count> adjust_numbers(const Adjust& a) {
    std::array<float, adjust_number_count> out{};
    // each_number writes through its references, so it needs a copy of the const record. The array
    // size must match the count of numbers it visits. The kind is not among them and has to be
    // stored separately.
    Adjust copy = a;
    std::size_t i = 0;
    each_number(copy, [&](float& v) { out[i++] = v; });
    return out;
}

Adjust adjust_from_numbers(Adjust_Kind kind, std::span<const float> numbers) {
    Adjust a = adjust_start(kind);
    std::size_t i = 0;
    each_number(a, [&](float& v) {
        // A span that is too short leaves the remaining fields at their starting values, and
        // surplus numbers are ignored.
        if (i < numbers.size()) v = numbers[i];
        i += 1;
    });
    return a;
}

// These are the kinds whose output channel depends on the same input channel alone. The list must
// agree with the cases of adjust_channel: a kind named here without a case there would pass
// colours through unchanged.
bool adjust_is_1d(Adjust_Kind kind) {
    return kind == K::Brightness_Contrast || kind == K::Levels || kind == K::Curves || kind == K::Exposure ||
           kind == K::Invert || kind == K::Posterize;
}

// Curve 0 is shared by all channels and 1 to 3 belong to red, green and blue. Points must be in
// rising x order. Outside the first and last point the curve stays flat, and with fewer than two
// points x is returned as it is.
float curve_at(const Adjust& a, int k, float x) {
    if (k < 0 || k > 3) return x;
    const auto& p = a.curve[std::size_t(k)];
    const int n = std::min<int>(a.curve_n[std::size_t(k)], 16);
    if (n < 2) return x;
    if (x <= p[0][0]) return p[0][1];
    if (x >= p[std::size_t(n - 1)][0]) return p[std::size_t(n - 1)][1];
    int e = 0;
    while (e < n - 2 && x > p[std::size_t(e + 1)][0]) e += 1;
    auto chord = [&](int j) {  // slope from point j to j + 1
        const auto& u = p[std::size_t(j)];
        const auto& v = p[std::size_t(j + 1)];
        return (v[1] - u[1]) / std::max(v[0] - u[0], 1e-6f);
    };
    // An inner point takes the mean of its two neighbouring slopes, or 0 where they differ in sign
    // or one is flat, so a peak or dip stays at the point itself.
    auto tangent = [&](int j) {
        if (j == 0) return chord(0);
        if (j == n - 1) return chord(n - 2);
        const float l = chord(j - 1), r = chord(j);
        return l * r <= 0 ? 0.0f : (l + r) / 2;
    };
    const auto& u = p[std::size_t(e)];
    const auto& v = p[std::size_t(e + 1)];
    const float h = std::max(v[0] - u[0], 1e-6f), t = (x - u[0]) / h;
    const float t2 = t * t, t3 = t2 * t;
    // A cubic Hermite segment; h scales the slopes because t runs from 0 to 1 across it. For the
    // points (0, 0) and (1, 1) at x = 0.25 the terms are 0 + 0.140625 + 0.15625 - 0.046875 = 0.25,
    // a straight line.
    return (2 * t3 - 3 * t2 + 1) * u[1] + (t3 - 2 * t2 + t) * h * tangent(e) + (-2 * t3 + 3 * t2) * v[1] +
           (t3 - t2) * h * tangent(e + 1);
}

float adjust_channel(const Adjust& a, int channel, float x) {
    switch (a.kind) {
        case K::Brightness_Contrast: {
            // Brightness bends the tone with a power, so 0 and 1 stay fixed: at 150 an x of 0.5
            // becomes 1 - 0.5^2.5, about 0.82, and at -150 about 0.18.
            const float e = a.brightness / 150;
            if (e > 0) x = 1 - std::pow(1 - x, 1 + 1.5f * e);
            if (e < 0) x = std::pow(x, 1 - 1.5f * e);
            const float f = a.contrast / 100;
            // The slope turns around 0.5. Contrast 100 gives a slope of 10 and -100 a slope of
            // 0.5.
            const float k = f > 0 ? 1 / std::max(1 - 0.9f * f, 0.05f) : 1 + 0.5f * f;
            return clamp01((x - 0.5f) * k + 0.5f);
        }
        case K::Levels:
            // The channel's own row runs first and the shared row 0 works on its result; the
            // curves below keep the same order.
            return clamp01(levels_row(a.levels[0], levels_row(a.levels[std::size_t(channel + 1)], x)));
        case K::Curves:
            return clamp01(curve_at(a, 0, curve_at(a, channel + 1, x)));
        case K::Exposure: {
            // Each unit of exposure doubles the value before the offset is added. Negative results
            // are cut to 0 first, since pow of a negative number with a fractional exponent is
            // NaN.
            const float y = std::exp2(a.exposure) * x + a.offset;
            return clamp01(std::pow(std::max(y, 0.0f), 1 / std::max(a.gamma, 0.01f)));
        }
        case K::Invert:
            return 1 - x;
        case K::Posterize: {
            // Four steps give n = 3 and the outputs 0, 1/3, 2/3 and 1, so 0.4 becomes 1/3. At
            // least two steps are kept, or n could reach 0 and divide by zero.
            const float n = std::clamp(a.steps, 2.0f, 255.0f) - 1;
            return std::round(x * n) / n;
        }
        default:
            return x;
    }
}

std::array<float, 3> hsl_of(float r, float g, float b) {
    const float mx = std::max({r, g, b}), mn = std::min({r, g, b});
    const float l = (mx + mn) / 2, d = mx - mn;
    if (d <= 0) return {0, 0, l};
    const float s = l > 0 && l < 1 ? d / (1 - std::abs(2 * l - 1)) : 0;
    // The hue is measured from the largest channel: (0.2, 0.4, 0.6) gives -0.5 + 4 = 3.5 sectors,
    // or 210 degrees. It comes out negative when red leads and blue exceeds green, hence the wrap
    // below.
    float h = mx == r ? (g - b) / d : mx == g ? (b - r) / d + 2 : (r - g) / d + 4;
    h *= 60;
    if (h < 0) h += 360;
    return {h, s, l};
}

std::array<float, 3> adjust_colour(const Adjust& a, std::array<float, 3> c) {
    auto [r, g, b] = c;
    const float L = luma(r, g, b);
    const float mx = std::max({r, g, b}), mn = std::min({r, g, b});
    auto clamped = [](std::array<float, 3> v) {
        for (float& x : v) x = clamp01(x);
        return v;
    };
    switch (a.kind) {
        case K::Hue_Saturation: {
            auto [h, s, l] = hsl_of(r, g, b);
            float nh, ns;
            if (!a.colorize) {
                // fmod keeps the sign of its input, so 360 is added before wrapping to keep a
                // negative shift from giving a negative hue.
                nh = std::fmod(h + a.hue + 360, 360.0f);
                const float p = a.saturation / 100;
                // Raising saturation scales with s itself, so greys stay grey: at +100 an s of 0.5
                // becomes 0.75 and 0 stays 0. At -100 the result is 0.
                ns = clamp01(p > 0 ? s + (1 - s) * p * s : s * (1 + p));
            } else {
                nh = std::fmod(a.hue + 360, 360.0f);
                ns = a.saturation <= -100 ? 0 : clamp01(a.saturation / 100 + 0.25f);
            }
            // This undoes hsl_of: k is the channel spread for the new saturation, and l - k / 2
            // the smallest channel.
            const float k = (1 - std::abs(2 * l - 1)) * ns;
            std::array<float, 3> o = hue_rgb(nh, k, l - k / 2);
            const float q = a.lightness / 100;
            for (float& v : o) v = q > 0 ? v + q * (1 - v) : q < 0 ? v * (1 + q) : v;
            return clamped(o);
        }
        case K::Vibrance: {
            const float w = r > g && g > b ? 0.5f : 1.0f;
            // Vibrance acts less on colours that are already strong: at 100 a spread of 0.2 gives
            // k = 1.8, and 0.8 gives 1.2. The lower bound of 0 stops at grey instead of crossing
            // to the opposite hue.
            const float k = std::max(0.0f, 1 + a.saturation / 100 + a.vibrance / 100 * (1 - (mx - mn)) * w);
            return clamped({L + k * (r - L), L + k * (g - L), L + k * (b - L)});
        }
        case K::Colour_Balance: {
            // Weights for dark, middle and light tones: at L = 0 they are 1, 0, 0, at L = 0.5 they
            // are 0.15, 1, 0.15, and at L = 1 they are 0, 0, 1. A balance of 100 at full weight
            // moves a channel by 0.25.
            const float S = 0.3f * (1 - L) + 0.7f * clamp01(1 - 3 * L);
            const float M = 1 - 2 * std::abs(L - 0.5f);
            const float H = 0.3f * L + 0.7f * clamp01(3 * (L - 0.66f));
            std::array<float, 3> o{};
            for (std::size_t j = 0; j < 3; ++j)
                o[j] = clamp01(c[j] + (S * a.balance[0][j] + M * a.balance[1][j] + H * a.balance[2][j]) / 400);
            return a.keep_light ? keep_luma(o, L) : o;
        }
        case K::Black_White: {
            const float h = hsl_of(r, g, b)[0];
            const int i = std::clamp(int(std::floor(h / 60)), 0, 5);
            const float f = h / 60 - float(i);
            // The six weights lie 60 degrees apart from red on, and the two around the hue are
            // blended; the index wraps from the last to the first. Hue 90 takes half of bw[1] and
            // half of bw[2], which with the starting values is 0.5.
            const float w = ((1 - f) * a.bw[std::size_t(i)] + f * a.bw[std::size_t((i + 1) % 6)]) / 100;
            const float G = clamp01(mn + (mx - mn) * w);
            if (!a.colorize) return {G, G, G};
            std::array<float, 3> o{};
            for (std::size_t j = 0; j < 3; ++j) o[j] = 1.5f * G * a.tint[j] + 0.5f * (1 - a.tint[j]) * G * G;
            return clamped(o);
        }
        case K::Photo_Filter: {
            const float d = a.density / 100;
            std::array<float, 3> o{};
            // At density 25 a channel is scaled by 0.75 + 0.5 * tint, so a tint of 0.5 leaves it
            // alone, 0 darkens it to 0.75 and 0.925 lifts it to about 1.21 times.
            for (std::size_t j = 0; j < 3; ++j) o[j] = clamp01(c[j] * (1 - d) + 2 * d * a.tint[j] * c[j]);
            return a.keep_light ? keep_luma(o, L) : o;
        }
        case K::Channel_Mixer: {
            std::array<float, 3> o{};
            for (std::size_t i = 0; i < 3; ++i) {
                // Monochrome uses row 0 for all three outputs, which makes them equal.
                const auto& m = a.mixer[a.monochrome ? 0 : i];
                o[i] = (m[0] * r + m[1] * g + m[2] * b) / 100 + m[3] / 100;
            }
            return clamped(o);
        }
        case K::Gradient_Map: {
            std::array<float, 3> o{};
            for (std::size_t j = 0; j < 3; ++j) o[j] = a.map_from[j] + L * (a.map_to[j] - a.map_from[j]);
            return o;
        }
        case K::Threshold: {
            // A luma exactly at the threshold counts as white.
            const float v = a.threshold <= 255 * L ? 1.0f : 0.0f;
            return {v, v, v};
        }
        default:
            return c;
    }
}

// Filters the target's pixels through the layer's table into a scratch canvas, then blends that
// back over the target with the layer's mode, opacity and mask. A handle of 0 means no canvas, and
// then nothing is drawn.
void draw_adjustment(Document& doc, Layer& l, veska::Canvas target, veska::Canvas mask, std::size_t level,
                     const Rect& r) {
    veska::Canvas work = scratch(doc, slot_adjust, level);
    if (work == 0) return;
    const Adjust& a = l.props.adjust;
    // The settings the table was built from are kept beside it, so an unchanged layer skips the
    // rebuild.
    if (l.table == 0 || l.table_for != a) {
        const bool is_3d = !adjust_is_1d(a.kind);
        const std::int64_t w = is_3d ? grid * grid : table_1d, h = is_3d ? grid : 1;
        std::vector<veska::Texel> texels(std::size_t(w * h));
        if (is_3d) {
            for (std::int64_t b = 0; b < grid; ++b)
                for (std::int64_t g = 0; g < grid; ++g)
                    for (std::int64_t rr = 0; rr < grid; ++rr) {
                        auto o = adjust_colour(a, {float(rr) / 32, float(g) / 32, float(b) / 32});
                        // Red runs fastest, blue picks one of 33 tiles side by side and green
                        // picks the row. Red 1, green 2, blue 3 lands at 2 * 1089 + 3 * 33 + 1 =
                        // 2278.
                        texels[std::size_t(g * w + b * grid + rr)] = {o[0], o[1], o[2], 1};
                    }
        } else {
            for (std::int64_t i = 0; i < table_1d; ++i) {
                // Dividing by 1023 puts the last entry exactly at 1.
                const float x = float(i) / float(table_1d - 1);
                texels[std::size_t(i)] = {adjust_channel(a, 0, x), adjust_channel(a, 1, x), adjust_channel(a, 2, x),
                                          x};
            }
        }
        // The two table shapes differ in size, 1024 x 1 against 1089 x 33, so a change of shape
        // needs a new canvas. Otherwise the old one is overwritten.
        if (l.table != 0 && l.table_3d != is_3d) {
            veska::canvas_destroy(doc.host, l.table);
            l.table = 0;
        }
        if (l.table == 0)
            l.table = veska::canvas_create(doc.host, w, h, gpu::Canvas_Format::RGBA32F, gpu::Color_Space::Linear);
        if (l.table == 0) return;
        std::vector<std::uint8_t> bytes(texels.size() * 16);
        for (std::size_t i = 0; i < texels.size(); ++i) {
            auto t = veska::canvas_encode(gpu::Canvas_Format::RGBA32F, texels[i]);
            std::copy_n(t.begin(), 16, bytes.begin() + std::ptrdiff_t(i * 16));
        }
        // After a failed write the table is dropped, so the next draw builds it again instead of
        // using doubtful contents.
        if (!veska::canvas_write(doc.host, l.table, 0, 0, w, h, bytes)) {
            veska::canvas_destroy(doc.host, l.table);
            l.table = 0;
            return;
        }
        // Recorded after the upload has succeeded, so a failed build never passes for a current
        // table.
        l.table_3d = is_3d;
        l.table_for = a;
    }
    gpu::Filter f{};
    f.kind = l.table_3d ? gpu::Filter_Kind::Lut : gpu::Filter_Kind::Curves;
    if (const veska::Canvas_Entry* t = veska::canvas_entry(doc.host, l.table)) f.table = t->page;
    // When the filter doesn't run, the scratch canvas doesn't hold this layer's result, so it must
    // not be blended.
    if (!veska::canvas_filter_run(doc.host, target, r.x, r.y, r.w, r.h, work, r.x, r.y, f, l.table)) return;
    veska::canvas_blend(doc.host, work, r.x, r.y, r.w, r.h, target, r.x, r.y, l.props.mode, l.props.opacity, mask,
                        l.id, false);
}

}  // namespace imagecore
