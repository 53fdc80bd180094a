/*
 * Builds complete themes from one seed colour, an eleven-slot palette, or a ground and ink pair.
 * Colours are held as linear-light channels plus alpha; they pass into OKLCH to be shifted in
 * lightness and come back with their chroma reduced to fit the gamut. A builder fills the colour
 * roles first, then solves the hover and press weights and the code colours, repairs contrast, and
 * ends with shadows, glass materials and fills. That order matters because these derived values
 * are snapshots of the roles at the time of the call. The palette builder layers its slots over a
 * seed theme, while the ground builder reworks a copy of an existing one.
 */
#include "veska/theme/theme_seed.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "sys/files/ini.hpp"

namespace veska {

// No clamp here, unlike srgb_encode, so the caller keeps x within 0..1. rgb does so by dividing a
// byte by 255.
float srgb_decode(float x) {
    return x <= 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f);
}
float srgb_encode(float x) {
    x = std::clamp(x, 0.0f, 1.0f);
    return x <= 0.0031308f ? x * 12.92f : 1.055f * std::pow(x, 1 / 2.4f) - 0.055f;
}

namespace {

// Inverse of the matrices in oklch_of, with the cubes undoing its cube roots. Channels come out
// below 0 or above 1 when the chroma is more than sRGB can show, so both callers limit the result.
std::array<float, 3> oklab_to_linear(float l, float a, float b) {
    float l_ = l + 0.3963377774f * a + 0.2158037573f * b;
    float m_ = l - 0.1055613458f * a - 0.0638541728f * b;
    float s_ = l - 0.0894841775f * a - 1.2914855480f * b;
    float L = l_ * l_ * l_, M = m_ * m_ * m_, S = s_ * s_ * s_;
    return {4.0767416621f * L - 3.3077115913f * M + 0.2309699292f * S,
            -1.2684380046f * L + 2.6097574011f * M - 0.3413193965f * S,
            -0.0041960863f * L - 0.7034186147f * M + 1.7076147010f * S};
}

Color with_alpha(Color c, float a) {
    return {c[0], c[1], c[2], a};
}

// `top` over `bottom` at alpha a, in linear light.
std::array<float, 3> over(std::array<float, 3> bottom, std::array<float, 3> top, float a) {
    return {bottom[0] * (1 - a) + top[0] * a, bottom[1] * (1 - a) + top[1] * a, bottom[2] * (1 - a) + top[2] * a};
}
// Weights the encoded channels, where relative_luminance weights the linear ones, so the two
// aren't interchangeable: glass alphas are solved with this one and contrast ratios with the
// other.
float luma709(std::array<float, 3> c) {
    return 0.2126f * srgb_encode(c[0]) + 0.7152f * srgb_encode(c[1]) + 0.0722f * srgb_encode(c[2]);
}
std::array<float, 3> rgb3(Color c) {
    return {c[0], c[1], c[2]};
}

}  // namespace

// Bits above the low 24 are masked away. 0x909D8A splits into 144, 157 and 138 out of 255 before
// decoding.
Color rgb(std::uint32_t hex, float alpha) {
    return {srgb_decode(static_cast<float>((hex >> 16) & 0xff) / 255),
            srgb_decode(static_cast<float>((hex >> 8) & 0xff) / 255), srgb_decode(static_cast<float>(hex & 0xff) / 255),
            alpha};
}

std::optional<Color> color_parse_hex(std::string_view text) {
    auto t = files::trim_ascii(text);
    if (t.starts_with('#')) t.remove_prefix(1);
    // Checking the length before reading digits keeps v within 24 bits, so it can't overflow. An
    // empty string or an eight-digit form yields nothing.
    if (t.size() != 6 && t.size() != 3) return {};
    std::uint32_t v = 0;
    for (char ch : t) {
        int d = ch >= '0' && ch <= '9'   ? ch - '0'
                : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                         : -1;
        if (d < 0) return {};
        v = v * 16 + static_cast<std::uint32_t>(d);
        // In the short form a digit counts twice: f80 grows through 0xff and 0xff88 to 0xff8800,
        // the same value as the six-digit spelling.
        if (t.size() == 3) v = v * 16 + static_cast<std::uint32_t>(d);
    }
    return rgb(v);
}

// Alpha is dropped, so callers carry it over themselves. For a grey, a and b are close to 0 and
// the hue is rounding noise, which is why code_colors and theme_from_seed look at the chroma
// before relying on h.
Oklch oklch_of(Color c) {
    float l = 0.4122214708f * c[0] + 0.5363325363f * c[1] + 0.0514459929f * c[2];
    float m = 0.2119034982f * c[0] + 0.6806995451f * c[1] + 0.1073969566f * c[2];
    float s = 0.0883024619f * c[0] + 0.2817188376f * c[1] + 0.6299787005f * c[2];
    l = std::cbrt(l), m = std::cbrt(m), s = std::cbrt(s);
    float L = 0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s;
    float a = 1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s;
    float b = 0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s;
    float h = std::atan2(b, a) * 180 / std::numbers::pi_v<float>;
    // atan2 answers in -180..180; the negative half moves up a turn, so -90 becomes 270.
    if (h < 0) h += 360;
    return {L, std::sqrt(a * a + b * b), h};
}

// Holds lightness and hue and gives up chroma, so a tone too vivid for sRGB turns paler instead of
// changing hue. A pass keeps 85 percent, and 24 passes leave about 2 percent of the chroma asked
// for. A lightness clearly above 1 is out of gamut even as a grey, so there the final clamp is
// what bounds the result.
Color oklch(float l, float c, float h, float alpha) {
    float rad = h * std::numbers::pi_v<float> / 180;
    auto out_of_gamut = [](const std::array<float, 3>& v) {
        // The tolerance keeps rounding errors near 0 and 1 from costing chroma. NaN fails both
        // comparisons, so it doesn't prolong the loop and is turned into 0 below.
        return std::ranges::any_of(v, [](float x) { return x > 1.0005f || x < -0.0005f; });
    };
    auto v = oklab_to_linear(l, c * std::cos(rad), c * std::sin(rad));
    for (int i = 0; i < 24 && out_of_gamut(v); ++i) {
        c *= 0.85f;
        v = oklab_to_linear(l, c * std::cos(rad), c * std::sin(rad));
    }
    Color out{0, 0, 0, alpha};
    for (std::size_t k = 0; k < 3; ++k) out[k] = std::isnan(v[k]) ? 0 : std::clamp(v[k], 0.0f, 1.0f);
    return out;
}

// Converts once with no search, so lightness and hue may drift when a channel is cut.
Color oklch_clamped(float l, float c, float h, float alpha) {
    const float rad = h * std::numbers::pi_v<float> / 180;
    const auto v = oklab_to_linear(l, c * std::cos(rad), c * std::sin(rad));
    Color out{0, 0, 0, alpha};
    for (std::size_t k = 0; k < 3; ++k) out[k] = std::isnan(v[k]) ? 0 : std::clamp(v[k], 0.0f, 1.0f);
    return out;
}

std::string color_hex(Color c) {
    int v[3];
    for (std::size_t k = 0; k < 3; ++k) {
        float x = std::isnan(c[k]) ? 0 : std::clamp(c[k], 0.0f, 1.0f);
        // Adding 0.5 before truncating rounds to the nearest code, so 127.6 becomes 128. The clamp
        // holds each channel to two hex digits, which is what lets eight bytes fit the hash sign,
        // six digits and the terminator.
        v[k] = std::clamp(int(std::trunc(srgb_encode(x) * 255 + 0.5f)), 0, 255);
    }
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", v[0], v[1], v[2]);
    return buf;
}

float relative_luminance(Color c) {
    return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
}

// The lighter luminance goes on top, so the argument order doesn't matter. White on black gives
// 1.05 / 0.05 = 21 and equal colours give 1. Alpha is ignored: a translucent colour is judged as
// if it were opaque.
float contrast_ratio(Color a, Color b) {
    float ya = relative_luminance(a), yb = relative_luminance(b);
    return (std::max(ya, yb) + 0.05f) / (std::min(ya, yb) + 0.05f);
}

// A pair that already passes returns fg untouched. Otherwise `near` stays at a lightness that
// fails and `far` at one that passes, or at the untested extreme, so the result is the smallest
// shift found. From 0.5 towards 1 the gap halves eight times, to 0.00195, and the loop stops. When
// no candidate passes, the answer is plain white or black and may still miss the ratio, so callers
// that need certainty must measure again, as ensure_contrast_flip does.
Color ensure_contrast(Color fg, Color bg, float ratio) {
    if (contrast_ratio(fg, bg) >= ratio) return fg;
    auto f = oklch_of(fg);
    // Equal lightness goes towards white.
    float end = oklch_of(bg).l <= f.l ? 1.0f : 0.0f;
    float near = f.l, far = end;
    bool have = false;
    Color best{};
    for (int i = 0; i < 20 && std::abs(far - near) >= 0.002f; ++i) {
        float mid = (near + far) / 2;
        auto candidate = oklch(mid, f.c, f.h, fg[3]);
        if (contrast_ratio(candidate, bg) >= ratio) {
            far = mid;
            best = candidate;
            have = true;
        } else {
            near = mid;
        }
    }
    return have ? best : oklch(end, 0, f.h, fg[3]);
}

// Measures how far ink at base_alpha moves the luma of the reference, then bisects for the alpha
// that moves the tinted glass as far. `under` is a layer painted before the ink, such as an edge
// beneath a highlight. It has separate alphas for the glass and the reference because its alpha on
// the glass has usually been solved by an earlier call.
float glass_token_alpha(std::array<float, 3> ink, float base_alpha, Color tint, std::array<float, 3> under,
                        float under_alpha, float reference_under_alpha) {
    if (base_alpha <= 0) return 0;
    auto backdrop = rgb3(rgb(0x909D8A));
    auto reference = reference_under_alpha > 0 ? over(backdrop, under, reference_under_alpha) : backdrop;
    float target = std::abs(luma709(over(reference, ink, base_alpha)) - luma709(reference));
    auto glass = over(backdrop, rgb3(tint), tint[3]);
    if (under_alpha > 0) glass = over(glass, under, under_alpha);
    float base = luma709(glass);
    // The search relies on the luma change growing with alpha. If even 0.95 falls short of the
    // target, as with ink that matches the glass, lo keeps rising and the answer settles at 0.95.
    float lo = 0, hi = 0.95f;
    for (int i = 0; i < 40; ++i) {
        float mid = (lo + hi) / 2;
        if (std::abs(luma709(over(glass, ink, mid)) - base) < target)
            lo = mid;
        else
            hi = mid;
    }
    return (lo + hi) / 2;
}

// Finds how much on_surface to blend into surface for hover and press, so both roles must be set
// first. The blend happens in linear light but is judged by OKLCH lightness, hence a search rather
// than a formula. The focus, drag and disabled values are left alone.
void theme_states(Theme& t) {
    float ls = oklch_of(t.color.surface).l;
    // The mode's numeric value picks the row, so the rows must follow the order of the enum. High
    // contrast scales the target: 0.07 becomes 0.105.
    static constexpr float targets[3][2] = {{0.07f, 0.105f}, {0.13f, 0.19f}, {0.185f, 0.25f}};
    float k = t.contrast == Theme_Contrast::High ? 1.5f : 1.0f;
    auto solve = [&](float target) {
        // When text and surface are too close in lightness to reach the target, the weight ends
        // near the upper bound of 0.8.
        float lo = 0, hi = 0.8f;
        for (int i = 0; i < 20; ++i) {
            float w = (lo + hi) / 2;
            Color trial{};
            for (std::size_t c = 0; c < 3; ++c) trial[c] = t.color.surface[c] * (1 - w) + t.color.on_surface[c] * w;
            trial[3] = 1;
            if (std::abs(oklch_of(trial).l - ls) < target)
                lo = w;
            else
                hi = w;
        }
        return (lo + hi) / 2;
    };
    auto m = static_cast<std::size_t>(t.mode);
    t.state.hover = solve(targets[m][0] * k);
    t.state.press = solve(targets[m][1] * k);
}

// Spreads the token hues around the primary's hue at one starting lightness, then has
// ensure_contrast repair them against surface_variant. With H at 262, keywords land at 302 and
// types at 192. Strings get 462, which needs no wrapping because oklch feeds it to sine and
// cosine.
void code_colors(Theme& t) {
    auto p = oklch_of(t.color.primary);
    // Below this chroma the measured hue is noise, so a fixed one replaces it and a grey theme
    // gets stable code colours.
    float H = p.c < 0.01f ? 262 : p.h;
    bool high = t.contrast == Theme_Contrast::High;
    float K = t.dark ? 0.11f : 0.14f;
    float lc = high ? (t.dark ? 0.88f : 0.30f) : (t.dark ? 0.80f : 0.42f);
    float ratio = high ? 7 : 4.5f;
    auto& bg = t.color.surface_variant;
    auto tone = [&](float chroma, float hue) { return ensure_contrast(oklch(lc, chroma, hue, 1), bg, ratio); };
    auto& c = t.color.code;
    c.keyword = tone(K + 0.02f, H + 40);
    c.type = tone(K, H - 70);
    c.string = tone(K, H + 200);
    c.number = c.constant = tone(K, H + 130);
    c.attribute = tone(K - 0.03f, H + 90);
    c.operator_ = c.punct = t.color.on_surface_muted;
    c.comment =
        high ? t.color.on_surface_muted : ensure_contrast(oklch(t.dark ? 0.66f : 0.52f, 0.02f, H + 200, 1), bg, 4.5f);
    // A faint wash behind text, not text itself, so it skips the contrast repair; the match colour
    // below does too.
    c.current_line = oklch(0.6f, 0.05f, H, t.dark ? 0.10f : 0.08f);
    c.gutter = t.color.on_surface_muted;
    c.gutter_current = t.color.on_surface;
    c.match = oklch(0.7f, 0.12f, H, 0.35f);
}

namespace {

// Settings for one glass level in one mode. sheet_alpha also serves the window and, lowered on the
// translucent levels, the sidebar.
struct Glass_Row {
    float panel_alpha, panel_blur, panel_sat, popover_alpha, popover_blur, popover_sat, sheet_alpha;
};
// [level][mode]
constexpr Glass_Row glass_rows[3][3] = {
    {{0.14f, 22, 2.1f, 0.36f, 26, 2.0f, 0.48f},
     {0.22f, 22, 1.6f, 0.50f, 26, 1.5f, 0.72f},
     {0.24f, 22, 1.6f, 0.52f, 26, 1.5f, 0.72f}},
    {{0.42f, 36, 1.95f, 0.50f, 28, 1.85f, 0.55f},
     {0.62f, 36, 1.4f, 0.70f, 28, 1.3f, 0.82f},
     {0.62f, 36, 1.4f, 0.72f, 28, 1.3f, 0.82f}},
    {{0.97f, 0, 1.0f, 0.98f, 0, 1.0f, 0.99f},
     {0.97f, 0, 1.0f, 0.98f, 0, 1.0f, 0.99f},
     {0.97f, 0, 1.0f, 0.98f, 0, 1.0f, 0.99f}},
};
// Apart from popover_shadow, which is used as it stands, these are strengths on the reference
// backdrop; glass_token_alpha turns them into the alphas a given glass needs.
struct Glass_Tokens {
    float fill, fill_strong, edge, highlight_frosted, highlight_clear, popover_shadow;
};
constexpr Glass_Tokens glass_tokens_light{0.045f, 0.09f, 0.08f, 0.75f, 0.95f, 0.30f};
constexpr Glass_Tokens glass_tokens_dark{0.07f, 0.12f, 0.07f, 0.10f, 0.18f, 0.40f};

// Dim shares the dark set, since anything but Light takes it.
const Glass_Tokens& glass_tokens(const Theme& t) {
    return t.mode == Theme_Mode::Light ? glass_tokens_light : glass_tokens_dark;
}

}  // namespace

// Rebuilds the materials of the three glass levels, not just the one t.glass names, and replaces
// what t.material held. Changes made to a material before this call are lost.
void theme_materials(Theme& t) {
    auto m = static_cast<std::size_t>(t.mode);
    auto& tok = glass_tokens(t);
    for (std::size_t level = 0; level < 3; ++level) {
        auto& row = glass_rows[level][m];
        bool solid = level == static_cast<std::size_t>(Glass_Level::Solid);
        float B = solid ? 0 : 40, noise = solid ? 0 : 0.012f;
        Materials mat{};
        mat.popover = {.tint = with_alpha(t.color.surface_high, row.popover_alpha),
                       .blur = row.popover_blur,
                       .saturation = row.popover_sat};
        // A sheet alpha of 0.82 gives the sidebar 0.72, so more shows through it; the solid level
        // keeps the full value.
        mat.sidebar = {.tint = with_alpha(t.color.surface_variant,
                                          solid ? row.sheet_alpha : std::min(row.sheet_alpha - 0.1f, 0.9f)),
                       .blur = 0.8f * B,
                       .saturation = solid ? 1.0f : 1.1f};
        mat.sheet = {.tint = with_alpha(t.color.surface, row.sheet_alpha), .blur = B, .saturation = row.popover_sat};
        mat.panel = {
            .tint = with_alpha(t.color.bg, row.panel_alpha), .blur = row.panel_blur, .saturation = row.panel_sat};
        mat.window = {.tint = with_alpha(t.color.bg, row.sheet_alpha), .blur = B, .saturation = solid ? 1.0f : 1.15f};
        for (auto* x : {&mat.popover, &mat.sidebar, &mat.sheet, &mat.panel, &mat.window}) x->noise = noise;
        if (level == static_cast<std::size_t>(Glass_Level::Clear)) {
            mat.glow.color = t.mode == Theme_Mode::Light ? Color{1, 1, 1, 0.7f} : Color{0, 0, 0, 0.55f};
            mat.glow.radius = 5;
            mat.glow.passes = 0;
        }
        // The solid level keeps the value-initialised edge, highlights and popover shadow.
        if (!solid) {
            std::array<float, 3> ink =
                t.mode == Theme_Mode::Light ? rgb3(t.color.on_surface) : std::array<float, 3>{1, 1, 1};
            std::array<float, 3> white{1, 1, 1};
            float hb =
                level == static_cast<std::size_t>(Glass_Level::Clear) ? tok.highlight_clear : tok.highlight_frosted;
            // The edge is solved first because the popover highlight is modelled as lying over it:
            // e is the edge's alpha on this glass, tok.edge its alpha on the reference. The sheet
            // and panel highlights are solved on the bare tint.
            float e = glass_token_alpha(ink, tok.edge, mat.popover.tint);
            mat.popover.edge = {ink[0], ink[1], ink[2], e};
            mat.popover.highlight = {1, 1, 1, glass_token_alpha(white, hb, mat.popover.tint, ink, e, tok.edge)};
            mat.sheet.highlight = {1, 1, 1, glass_token_alpha(white, hb, mat.sheet.tint)};
            mat.panel.highlight = {1, 1, 1, glass_token_alpha(white, hb, mat.panel.tint)};
            mat.popover.shadow = {.offset = {0, 16}, .blur = 40, .color = {0, 0, 0, tok.popover_shadow}};
        }
        t.material[level] = mat;
    }
}

// Call this once the roles have their final values, since a role changed later doesn't reach the
// shadows, materials or fills. With both flags false, t.glass keeps its level.
void theme_settle(Theme& t, bool high_contrast, bool solid) {
    auto& c = t.color;
    // The low shadow takes 60 percent of the role's alpha, so 0.30 becomes 0.18.
    t.elev.low = {.offset = {0, 1}, .blur = 3, .color = with_alpha(c.shadow, c.shadow[3] * 0.6f)};
    t.elev.mid = {.offset = {0, 6}, .blur = 16, .color = c.shadow};
    t.elev.high = {.offset = {0, 16}, .blur = 40, .color = c.shadow};
    theme_materials(t);
    float k = high_contrast ? 1.8f : 1.0f;
    auto& tok = glass_tokens(t);
    // Needs theme_materials to have run. The fills are solved for the frosted popover whichever
    // level the theme uses.
    auto popover_tint = t.material[static_cast<std::size_t>(Glass_Level::Frosted)].popover.tint;
    auto ink = rgb3(c.on_surface);
    float fill = glass_token_alpha(ink, tok.fill * k, popover_tint);
    c.fill = with_alpha(c.on_surface, fill);
    // Solved as a layer over the plain fill, which enters with its solved alpha on the glass and
    // its raw strength on the reference. High contrast raises the raw strengths first: 0.045 * 1.8
    // = 0.081.
    c.fill_strong =
        with_alpha(c.on_surface, glass_token_alpha(ink, tok.fill_strong * k, popover_tint, ink, fill, tok.fill * k));
    // Has to follow theme_materials, which would write translucent tints back. The three levels
    // are all made opaque, so choosing another t.glass later doesn't bring transparency back.
    if (high_contrast || solid) {
        t.glass = Glass_Level::Solid;
        for (auto& mat : t.material) {
            for (auto* x : {&mat.popover, &mat.sidebar, &mat.sheet, &mat.panel, &mat.window}) x->tint[3] = 1;
            mat.glow = {};
        }
    }
}

// White text on a background of luminance 0.3 reaches 1.05 / 0.35 = 3 and can't go lighter.
// Started from black it gets 0.35 / 0.05 = 7, which wins against a required 4.5. If neither side
// reaches the ratio, the better one is returned; a tie keeps the first.
Color ensure_contrast_flip(Color fg, Color bg, float ratio) {
    auto fixed = ensure_contrast(fg, bg, ratio);
    if (contrast_ratio(fixed, bg) >= ratio) return fixed;
    auto f = oklch_of(fg);
    auto other = ensure_contrast(oklch(f.l >= 0.5f ? 0.0f : 1.0f, f.c, f.h, fg[3]), bg, ratio);
    return contrast_ratio(other, bg) > contrast_ratio(fixed, bg) ? other : fixed;
}

namespace {

// Weight 0 gives a and weight 1 gives b; alpha is blended along with the channels.
Color mix(Color a, Color b, float w) {
    Color out{};
    for (std::size_t k = 0; k < 4; ++k) out[k] = a[k] + (b[k] - a[k]) * w;
    return out;
}

}  // namespace

// Starting from a seed theme gives empty slots a usable role. In high contrast that seed theme is
// returned as it is, so the palette then contributes its accent and nothing else.
Theme theme_from_palette(const Theme_Palette& palette, Theme_Mode mode, Theme_Contrast contrast,
                         std::string_view name) {
    auto set = [&](std::size_t i) { return palette[i][3] > 0; };
    auto t = theme_from_seed(set(8) ? palette[8] : Color{0.04f, 0.22f, 0.9f, 1}, mode, contrast, name);
    if (contrast == Theme_Contrast::High) return t;
    auto& c = t.color;
    // The order must match palette slots 0 to 9. Slot 10 is handled after the loop, because
    // accent_text falls back to the primary the loop may just have replaced.
    Color* roles[10] = {&c.bg,         &c.surface,          &c.surface_variant, &c.surface_high, &c.on_bg,
                        &c.on_surface, &c.on_surface_muted, &c.outline,         &c.primary,      &c.on_primary};
    for (std::size_t i = 0; i < 10; ++i)
        if (set(i)) *roles[i] = palette[i];
    c.accent_text = set(10) ? palette[10] : c.primary;
    if (set(7)) {
        auto o = oklch_of(palette[7]);
        // Steps 0.07 towards the surface to make a fainter line: an outline at 0.83 on a surface
        // at 0.99 gives 0.90.
        float l = oklch_of(c.surface).l >= o.l ? o.l + 0.07f : o.l - 0.07f;
        c.outline_variant = oklch(std::clamp(l, 0.0f, 1.0f), o.c, o.h, palette[7][3]);
    }
    if (set(5) || set(1)) {
        auto s = oklch_of(c.surface);
        // Steps towards the text's lightness, so the secondary is darker than a light surface and
        // lighter than a dark one.
        float dir = oklch_of(c.on_surface).l >= s.l ? 1.0f : -1.0f;
        c.secondary = oklch(std::clamp(s.l + dir * 0.085f, 0.0f, 1.0f), s.c, s.h, c.surface[3]);
        c.on_secondary = c.on_surface;
    }
    if (set(8)) {
        // The weight is the background's share, which leaves a fifth of the accent.
        c.primary_container = mix(c.primary, c.bg, 0.8f);
        c.on_primary_container = mix(c.primary, c.on_surface, 0.45f);
        c.focus_ring = palette[8];
        c.selection = with_alpha(palette[8], 0.3f);
    }
    // Solved again because theme_from_seed worked from roles the palette may have replaced.
    theme_states(t);
    code_colors(t);
    // Text roles may flip to the opposite extreme, as a palette can put ink on a mid-tone. The
    // primary keeps the colour it was given, and accent_text takes the shift needed for reading on
    // the surface.
    c.on_bg = ensure_contrast_flip(c.on_bg, c.bg, 7);
    c.on_surface = ensure_contrast_flip(c.on_surface, c.surface, 7);
    c.on_surface_muted = ensure_contrast_flip(c.on_surface_muted, c.surface_variant, 4.5f);
    c.accent_text = ensure_contrast(c.accent_text, c.surface, 4.5f);
    c.on_primary = ensure_contrast_flip(c.on_primary, c.primary, 4.5f);
    c.on_primary_container = ensure_contrast_flip(c.on_primary_container, c.primary_container, 4.5f);
    c.on_secondary = ensure_contrast_flip(c.on_secondary, c.secondary, 4.5f);
    // danger comes before on_danger, which is measured against the adjusted danger.
    c.danger = ensure_contrast(c.danger, c.surface, 3);
    c.on_danger = ensure_contrast(c.on_danger, c.danger, 4.5f);
    c.warning = ensure_contrast(c.warning, c.surface, 3);
    c.success = ensure_contrast(c.success, c.surface, 3);
    c.focus_ring = ensure_contrast(c.focus_ring, c.bg, 3);
    c.outline = ensure_contrast(c.outline, c.surface, 1.35f);
    theme_settle(t, false, t.glass == Glass_Level::Solid);
    return t;
}

// Works on a copy, so radii, type, motion, status hues and the contrast setting carry over from
// base. Mode and darkness come from the ground's lightness instead, whatever base used.
Theme theme_on_ground(const Theme& base, Color ground, Color ink, std::string_view name, std::optional<Color> accent_given) {
    Theme t = base;
    t.name = std::string(name);
    auto g = oklch_of(ground);
    t.dark = g.l < 0.5f;
    t.mode = g.l >= 0.5f ? Theme_Mode::Light : g.l >= 0.22f ? Theme_Mode::Dim : Theme_Mode::Dark;
    bool high = t.contrast == Theme_Contrast::High;
    // Surfaces step lighter unless the ground is within 0.08 of white, where there is no room. A
    // black ground gives 0.045, 0.075 and 0.11; a white one gives about 0.955, 0.925 and 0.89.
    float dir = 1 - g.l >= 0.08f ? 1.0f : -1.0f;
    auto& c = t.color;
    c.bg = ground;
    c.surface = oklch(std::clamp(g.l + dir * 0.045f, 0.0f, 1.0f), g.c, g.h, 1);
    c.surface_variant = oklch(std::clamp(g.l + dir * 0.075f, 0.0f, 1.0f), g.c, g.h, 1);
    c.surface_high = oklch(std::clamp(g.l + dir * 0.11f, 0.0f, 1.0f), g.c, g.h, 1);
    c.on_bg = c.on_surface = c.on_secondary = ink;
    // The weight is the ground's share: muted text keeps 58 percent ink normally and 70 percent in
    // high contrast.
    c.on_surface_muted = mix(ink, ground, high ? 0.30f : 0.42f);
    c.outline = mix(ink, ground, 0.62f);
    c.outline_variant = mix(ink, ground, 0.78f);
    c.secondary = mix(ink, ground, 0.86f);
    Color accent = accent_given ? *accent_given : base.seed[3] > 0 ? base.seed : ink;
    if (accent_given && accent[3] > 0) t.seed = accent;
    c.primary = accent;
    // A first pick of whichever contrasts more with the accent; it is repaired below once the
    // primary has settled.
    c.on_primary = contrast_ratio(accent, ground) >= contrast_ratio(accent, ink) ? ground : ink;
    c.primary_container = mix(accent, ground, 0.8f);
    c.on_primary_container = mix(accent, ink, 0.45f);
    c.focus_ring = accent;
    c.selection = with_alpha(accent, 0.3f);
    theme_states(t);
    code_colors(t);
    float body = high ? 10 : 7;
    c.on_bg = ensure_contrast(c.on_bg, c.bg, body);
    c.on_surface = ensure_contrast(c.on_surface, c.surface, body);
    c.on_surface_muted = ensure_contrast(c.on_surface_muted, c.surface_variant, high ? 7 : 4.5f);
    c.on_primary_container = ensure_contrast(c.on_primary_container, c.primary_container, 4.5f);
    c.on_secondary = ensure_contrast(c.on_secondary, c.secondary, 4.5f);
    c.primary = c.accent_text = ensure_contrast(c.primary, c.surface, 4.5f);
    // Against the primary as it ends: a light accent darkened for a white ground would
    // otherwise keep dark text picked for its lighter self.
    c.on_primary = ensure_contrast_flip(c.on_primary, c.primary, 4.5f);
    c.danger = ensure_contrast(c.danger, c.surface, 3);
    c.on_danger = ensure_contrast(c.on_danger, c.danger, 4.5f);
    c.warning = ensure_contrast(c.warning, c.surface, 3);
    c.success = ensure_contrast(c.success, c.surface, 3);
    c.focus_ring = ensure_contrast(c.focus_ring, c.bg, 3);
    c.outline = ensure_contrast(c.outline, c.surface, high ? 3 : 1.35f);
    // A solid base stays solid; otherwise the copy already carries the base's glass level.
    theme_settle(t, high, base.glass == Glass_Level::Solid);
    return t;
}

// The seed gives its hue, and its chroma decides how much tint to allow; its lightness doesn't
// affect the roles. Two seeds of equal hue with chroma 0.02 or more therefore yield the same
// colours.
Theme theme_from_seed(Color seed, Theme_Mode mode, Theme_Contrast contrast, std::string_view name) {
    Theme t{};
    t.name = name.empty() ? std::string("Custom") : std::string(name);
    t.mode = mode;
    t.contrast = contrast;
    t.dark = mode != Theme_Mode::Light;
    t.seed = seed;
    t.state = {.hover = 0.08f, .press = 0.14f, .focus = 0.12f, .drag = 0.16f, .disabled_alpha = 0.45f};
    t.radius = {.none = 0, .xs = 4, .sm = 6, .md = 8, .lg = 12, .xl = 16, .full = 9999};
    t.space = {0, 2, 4, 8, 12, 16, 24, 32, 48};
    t.type = {.display = {32, 1.2f, Font_Weight::Semibold, {}},
              .headline = {24, 1.25f, Font_Weight::Semibold, {}},
              .title = {18, 1.3f, Font_Weight::Semibold, {}},
              .body = {15, 1.45f, Font_Weight::Regular, {}},
              .label = {13, 1.35f, Font_Weight::Semibold, {}},
              .caption = {12, 1.35f, Font_Weight::Regular, {}}};
    t.motion = {.fast = 100, .base = 200, .slow = 350, .reduce = false};
    t.glass = Glass_Level::Frosted;

    auto s = oklch_of(seed);
    // tt fades the tint in: a chroma of 0.01 gives tt 0.5 and n 0.003. A pure grey gives 0 for
    // both, which keeps its meaningless hue out of the roles below.
    float tt = std::clamp(s.c / 0.02f, 0.0f, 1.0f), n = 0.006f * tt, h = s.h;
    bool high = contrast == Theme_Contrast::High;
    auto m = static_cast<std::size_t>(mode);
    // Triples are indexed by the mode's numeric value, like the tables above, so a new mode needs
    // an entry in each of them.
    auto pick = [&](std::array<float, 3> v) { return v[m]; };
    auto two = [&](std::array<float, 3> normal, std::array<float, 3> hc) { return high ? hc[m] : normal[m]; };
    auto& c = t.color;
    c.bg = oklch(pick({0.938f, 0.29f, 0.185f}), pick({0.8f * n, n, n}), h);
    c.surface = oklch(pick({0.99f, 0.33f, 0.225f}), pick({0.3f * n, n, n}), h);
    c.surface_variant = oklch(pick({0.965f, 0.37f, 0.265f}), n, h);
    c.surface_high = oklch(pick({1.0f, 0.42f, 0.315f}), pick({0, n, n}), h);
    c.on_bg = c.on_surface = oklch(two({0.25f, 0.93f, 0.90f}, {0.12f, 0.985f, 0.98f}), n, h);
    c.on_surface_muted = oklch(two({0.50f, 0.74f, 0.70f}, {0.32f, 0.88f, 0.85f}), n, h);
    c.outline = oklch(two({0.83f, 0.47f, 0.37f}, {0.62f, 0.66f, 0.58f}), pick({2 * n, 1.5f * n, 1.5f * n}), h);
    c.outline_variant = oklch(two({0.90f, 0.41f, 0.30f}, {0.74f, 0.55f, 0.46f}), pick({2 * n, 1.5f * n, 1.5f * n}), h);
    c.primary = oklch(pick({0.56f, 0.78f, 0.74f}), pick({0.19f, 0.12f, 0.13f}) * tt, h);
    c.on_primary = oklch(pick({0.99f, 0.22f, 0.18f}), pick({0.01f, 0.04f, 0.04f}) * tt, h);
    c.primary_container = oklch(pick({0.92f, 0.45f, 0.36f}), pick({0.05f, 0.08f, 0.09f}) * tt, h);
    c.on_primary_container = oklch(pick({0.34f, 0.95f, 0.93f}), pick({0.12f, 0.04f, 0.05f}) * tt, h);
    c.secondary = oklch(pick({0.92f, 0.42f, 0.31f}), pick({0.012f, 0.02f, 0.02f}) * tt, h);
    c.on_secondary = oklch(pick({0.25f, 0.94f, 0.92f}), n, h);
    // Status colours use fixed hues and skip tt, so they stay distinct under a grey seed.
    c.danger = oklch(pick({0.57f, 0.72f, 0.68f}), pick({0.20f, 0.16f, 0.17f}), 25);
    c.on_danger = oklch(pick({0.99f, 0.18f, 0.15f}), pick({0.01f, 0.05f, 0.05f}), 25);
    c.warning = oklch(pick({0.66f, 0.80f, 0.78f}), pick({0.16f, 0.14f, 0.15f}), mode == Theme_Mode::Light ? 72 : 75);
    c.success = oklch(pick({0.60f, 0.76f, 0.74f}), pick({0.16f, 0.13f, 0.14f}), 150);
    c.focus_ring = oklch(two({0.56f, 0.84f, 0.80f}, {0.40f, 0.92f, 0.90f}), pick({0.19f, 0.10f, 0.12f}) * tt, h);
    c.selection = oklch(pick({0.62f, 0.64f, 0.60f}), pick({0.17f, 0.13f, 0.14f}) * tt, h, pick({0.30f, 0.35f, 0.35f}));
    c.scrim = {0, 0, 0, pick({0.35f, 0.45f, 0.50f})};
    c.shadow = {0, 0, 0, pick({0.30f, 0.40f, 0.50f})};

    theme_states(t);
    code_colors(t);
    // Hover and press need nothing here, as theme_states has already scaled them for high
    // contrast.
    if (high) {
        c.primary = oklch(mode == Theme_Mode::Light ? 0.42f : 0.86f, 0.14f * tt, h);
        c.on_primary = oklch(mode == Theme_Mode::Light ? 0.99f : 0.12f, 0.02f * tt, h);
        t.state.focus = 0.20f;
        t.state.drag = 0.24f;
        t.state.disabled_alpha = 0.55f;
    }
    float body = high ? 10 : 7, muted = high ? 7 : 4.5f, outline = high ? 3 : 1.35f;
    c.on_bg = ensure_contrast(c.on_bg, c.bg, body);
    c.on_surface = ensure_contrast(c.on_surface, c.surface, body);
    c.on_surface_muted = ensure_contrast(c.on_surface_muted, c.surface_variant, muted);
    c.on_primary = ensure_contrast(c.on_primary, c.primary, 4.5f);
    c.on_primary_container = ensure_contrast(c.on_primary_container, c.primary_container, 4.5f);
    c.on_secondary = ensure_contrast(c.on_secondary, c.secondary, 4.5f);
    c.on_danger = ensure_contrast(c.on_danger, c.danger, 4.5f);
    // One repaired tone serves both roles here, whereas theme_from_palette keeps them apart.
    c.primary = c.accent_text = ensure_contrast(c.primary, c.surface, 4.5f);
    c.danger = ensure_contrast(c.danger, c.surface, 3);
    c.focus_ring = ensure_contrast(c.focus_ring, c.bg, 3);
    c.outline = ensure_contrast(c.outline, c.surface, outline);

    // Passing false for solid is enough: high contrast forces opaque glass by itself.
    theme_settle(t, high, false);
    return t;
}

}  // namespace veska
