/*
 * Turns attribute text into numbers, lengths, colours, paints and transforms, and does the affine
 * arithmetic that places them. svg_scan_number is the base: lengths, opacities, colour functions,
 * transform lists and viewBox values read their numbers through it, each moving a position along
 * its own text. Unreadable text mostly gives nullopt, but svg_transform falls back to the
 * identity, svg_aspect passes over words it does not know, and svg_url_id returns an empty view.
 * No call keeps state for the next. Url ids, also those held in a paint, are views into the
 * caller's text, which must outlive them.
 */
#include "veska/picture/svg/svg_values.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "ostel/ucd/ucd.hpp"

namespace veska {

namespace {

constexpr float pi = 3.1415927f;

// A comma counts just like white space, so "10,20", "10 20" and "10 , 20" scan alike, and repeated
// commas are skipped too.
bool list_separator(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ','; }
bool digit(char c) { return c >= '0' && c <= '9'; }

// Changes ASCII letters alone, so the result does not depend on the locale and bytes above 127
// pass through untouched.
std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

struct Named {
    std::string_view name;
    std::uint32_t rgb;
};

// Values are 0xRRGGBB. The lookup compares exactly, so names must stay in lower case here; it is a
// linear search, so their order does not matter.
constexpr Named colour_names[] = {
    {"aliceblue", 0xF0F8FF}, {"antiquewhite", 0xFAEBD7}, {"aqua", 0x00FFFF}, {"aquamarine", 0x7FFFD4},
    {"azure", 0xF0FFFF}, {"beige", 0xF5F5DC}, {"bisque", 0xFFE4C4}, {"black", 0x000000},
    {"blanchedalmond", 0xFFEBCD}, {"blue", 0x0000FF}, {"blueviolet", 0x8A2BE2}, {"brown", 0xA52A2A},
    {"burlywood", 0xDEB887}, {"cadetblue", 0x5F9EA0}, {"chartreuse", 0x7FFF00}, {"chocolate", 0xD2691E},
    {"coral", 0xFF7F50}, {"cornflowerblue", 0x6495ED}, {"cornsilk", 0xFFF8DC}, {"crimson", 0xDC143C},
    {"cyan", 0x00FFFF}, {"darkblue", 0x00008B}, {"darkcyan", 0x008B8B}, {"darkgoldenrod", 0xB8860B},
    {"darkgray", 0xA9A9A9}, {"darkgreen", 0x006400}, {"darkgrey", 0xA9A9A9}, {"darkkhaki", 0xBDB76B},
    {"darkmagenta", 0x8B008B}, {"darkolivegreen", 0x556B2F}, {"darkorange", 0xFF8C00}, {"darkorchid", 0x9932CC},
    {"darkred", 0x8B0000}, {"darksalmon", 0xE9967A}, {"darkseagreen", 0x8FBC8F}, {"darkslateblue", 0x483D8B},
    {"darkslategray", 0x2F4F4F}, {"darkslategrey", 0x2F4F4F}, {"darkturquoise", 0x00CED1}, {"darkviolet", 0x9400D3},
    {"deeppink", 0xFF1493}, {"deepskyblue", 0x00BFFF}, {"dimgray", 0x696969}, {"dimgrey", 0x696969},
    {"dodgerblue", 0x1E90FF}, {"firebrick", 0xB22222}, {"floralwhite", 0xFFFAF0}, {"forestgreen", 0x228B22},
    {"fuchsia", 0xFF00FF}, {"gainsboro", 0xDCDCDC}, {"ghostwhite", 0xF8F8FF}, {"gold", 0xFFD700},
    {"goldenrod", 0xDAA520}, {"gray", 0x808080}, {"grey", 0x808080}, {"green", 0x008000},
    {"greenyellow", 0xADFF2F}, {"honeydew", 0xF0FFF0}, {"hotpink", 0xFF69B4}, {"indianred", 0xCD5C5C},
    {"indigo", 0x4B0082}, {"ivory", 0xFFFFF0}, {"khaki", 0xF0E68C}, {"lavender", 0xE6E6FA},
    {"lavenderblush", 0xFFF0F5}, {"lawngreen", 0x7CFC00}, {"lemonchiffon", 0xFFFACD}, {"lightblue", 0xADD8E6},
    {"lightcoral", 0xF08080}, {"lightcyan", 0xE0FFFF}, {"lightgoldenrodyellow", 0xFAFAD2}, {"lightgray", 0xD3D3D3},
    {"lightgreen", 0x90EE90}, {"lightgrey", 0xD3D3D3}, {"lightpink", 0xFFB6C1}, {"lightsalmon", 0xFFA07A},
    {"lightseagreen", 0x20B2AA}, {"lightskyblue", 0x87CEFA}, {"lightslategray", 0x778899},
    {"lightslategrey", 0x778899}, {"lightsteelblue", 0xB0C4DE}, {"lightyellow", 0xFFFFE0}, {"lime", 0x00FF00},
    {"limegreen", 0x32CD32}, {"linen", 0xFAF0E6}, {"magenta", 0xFF00FF}, {"maroon", 0x800000},
    {"mediumaquamarine", 0x66CDAA}, {"mediumblue", 0x0000CD}, {"mediumorchid", 0xBA55D3},
    {"mediumpurple", 0x9370DB}, {"mediumseagreen", 0x3CB371}, {"mediumslateblue", 0x7B68EE},
    {"mediumspringgreen", 0x00FA9A}, {"mediumturquoise", 0x48D1CC}, {"mediumvioletred", 0xC71585},
    {"midnightblue", 0x191970}, {"mintcream", 0xF5FFFA}, {"mistyrose", 0xFFE4E1}, {"moccasin", 0xFFE4B5},
    {"navajowhite", 0xFFDEAD}, {"navy", 0x000080}, {"oldlace", 0xFDF5E6}, {"olive", 0x808000},
    {"olivedrab", 0x6B8E23}, {"orange", 0xFFA500}, {"orangered", 0xFF4500}, {"orchid", 0xDA70D6},
    {"palegoldenrod", 0xEEE8AA}, {"palegreen", 0x98FB98}, {"paleturquoise", 0xAFEEEE}, {"palevioletred", 0xDB7093},
    {"papayawhip", 0xFFEFD5}, {"peachpuff", 0xFFDAB9}, {"peru", 0xCD853F}, {"pink", 0xFFC0CB},
    {"plum", 0xDDA0DD}, {"powderblue", 0xB0E0E6}, {"purple", 0x800080}, {"rebeccapurple", 0x663399},
    {"red", 0xFF0000}, {"rosybrown", 0xBC8F8F}, {"royalblue", 0x4169E1}, {"saddlebrown", 0x8B4513},
    {"salmon", 0xFA8072}, {"sandybrown", 0xF4A460}, {"seagreen", 0x2E8B57}, {"seashell", 0xFFF5EE},
    {"sienna", 0xA0522D}, {"silver", 0xC0C0C0}, {"skyblue", 0x87CEEB}, {"slateblue", 0x6A5ACD},
    {"slategray", 0x708090}, {"slategrey", 0x708090}, {"snow", 0xFFFAFA}, {"springgreen", 0x00FF7F},
    {"steelblue", 0x4682B4}, {"tan", 0xD2B48C}, {"teal", 0x008080}, {"thistle", 0xD8BFD8},
    {"tomato", 0xFF6347}, {"turquoise", 0x40E0D0}, {"violet", 0xEE82EE}, {"wheat", 0xF5DEB3},
    {"white", 0xFFFFFF}, {"whitesmoke", 0xF5F5F5}, {"yellow", 0xFFFF00}, {"yellowgreen", 0x9ACD32},
};

// Returns -1 for anything but a hex digit. svg_parse_color tests every digit first, so -1 never
// reaches its arithmetic.
int hex_value(char c) {
    if (digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Takes the hue in turns, saturation and lightness in 0 to 1. q is the highest level a channel
// reaches and p the lowest, mirrored about l; red, green and blue read the same curve a third of a
// turn apart. With h = 0, s = 1, l = 0.5, q is 1 and p is 0: red samples the curve at 1/3 and gets
// 1, green samples it at 0 and gets 0.
Rgba hsl_to_rgb(float h, float s, float l, float a) {
    float q = l < 0.5f ? l * (1 + s) : l + s - l * s;
    float p = 2 * l - q;
    auto channel = [&](float t) {
        // Wraps into one turn, so a negative hue or one past 360 degrees works, as do the thirds
        // added and subtracted below. The curve then rises for a sixth, holds q up to a half,
        // falls until two thirds and stays at p.
        t -= std::floor(t);
        if (t < 1.0f / 6) return p + (q - p) * 6 * t;
        if (t < 0.5f) return q;
        if (t < 2.0f / 3) return p + (q - p) * (2.0f / 3 - t) * 6;
        return p;
    };
    return {channel(h + 1.0f / 3), channel(h), channel(h - 1.0f / 3), a};
}

}  // namespace

std::string_view svg_trim(std::string_view s) { return ostel::ucd::trim_white_space(s); }

// On success `*pos` stands just after the number. On failure it has still moved past the leading
// separators, so a caller that needs its old position must scan with a copy.
std::optional<float> svg_scan_number(std::string_view t, std::size_t* pos) {
    std::size_t i = *pos;
    while (i < t.size() && list_separator(t[i])) ++i;
    *pos = i;
    if (i >= t.size()) return std::nullopt;
    bool negative = false;
    if (t[i] == '+' || t[i] == '-') negative = t[i++] == '-';
    // Digits on both sides of the point gather in one whole mantissa, and the fraction count
    // corrects the power of ten at the end. "1.25e1" gives mantissa 125, fraction 2 and exponent
    // 1, so the net power is -1 and the value 12.5.
    double mantissa = 0;
    int digits = 0, fraction = 0;
    while (i < t.size() && digit(t[i])) mantissa = mantissa * 10 + (t[i++] - '0'), ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && digit(t[i])) mantissa = mantissa * 10 + (t[i++] - '0'), ++digits, ++fraction;
    }
    // One digit on either side of the point is enough: "5." and ".5" are numbers, a lone sign or
    // point is not.
    if (digits == 0) return std::nullopt;
    long exponent = 0;
    // The exponent is read ahead with k and taken only when a digit follows. Otherwise i stays at
    // the "e", so that "2em" scans as 2 and leaves "em" for svg_parse_length to read as the unit.
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        std::size_t k = i + 1;
        bool exp_negative = false;
        if (k < t.size() && (t[k] == '+' || t[k] == '-')) exp_negative = t[k++] == '-';
        // The cap at 10000 keeps a long run of exponent digits from overflowing the long.
        if (k < t.size() && digit(t[k])) {
            while (k < t.size() && digit(t[k])) exponent = std::min(exponent * 10 + (t[k++] - '0'), 10000L);
            if (exp_negative) exponent = -exponent;
            i = k;
        }
    }
    long net = std::clamp(exponent - fraction, -330L, 330L);
    double v = mantissa * std::pow(10.0, static_cast<double>(net));
    *pos = i;
    return static_cast<float>(negative ? -v : v);
}

// Absolute units become px at once, at 96 to the inch: "12pt" is 12 * 4 / 3 = 16. Percent, em and
// ex depend on the viewport or font, so they keep their unit until svg_resolve_length. Units are
// matched in lower case, white space before them is allowed, and an unknown unit or further text
// makes the whole length unreadable.
std::optional<Svg_Length> svg_parse_length(std::string_view text) {
    std::string_view t = svg_trim(text);
    std::size_t pos = 0;
    auto n = svg_scan_number(t, &pos);
    if (!n) return std::nullopt;
    std::string_view unit = svg_trim(t.substr(pos));
    float v = *n;
    if (unit.empty() || unit == "px") return Svg_Length{v, Svg_Unit::Px};
    if (unit == "pt") return Svg_Length{v * 4 / 3, Svg_Unit::Px};
    if (unit == "pc") return Svg_Length{v * 16, Svg_Unit::Px};
    if (unit == "mm") return Svg_Length{v * 96 / 25.4f, Svg_Unit::Px};
    if (unit == "cm") return Svg_Length{v * 96 / 2.54f, Svg_Unit::Px};
    if (unit == "in") return Svg_Length{v * 96, Svg_Unit::Px};
    if (unit == "%") return Svg_Length{v, Svg_Unit::Percent};
    if (unit == "em") return Svg_Length{v, Svg_Unit::Em};
    if (unit == "ex") return Svg_Length{v, Svg_Unit::Ex};
    return std::nullopt;
}

float svg_resolve_length(Svg_Length len, Svg_Axis axis, std::array<float, 2> viewport, float font_size) {
    switch (len.unit) {
        case Svg_Unit::Percent: {
            // Lengths along neither axis use the root mean square of the two sides, which for a
            // square viewport is its side. For 100 by 700 it is sqrt(500000 / 2) = 500, so 10%
            // gives 50.
            float ref = axis == Svg_Axis::Width    ? viewport[0]
                        : axis == Svg_Axis::Height ? viewport[1]
                                                   : std::sqrt((viewport[0] * viewport[0] + viewport[1] * viewport[1]) / 2);
            return len.value / 100 * ref;
        }
        case Svg_Unit::Em: return len.value * font_size;
        // An ex is taken as half the font size; no font is measured.
        case Svg_Unit::Ex: return len.value * font_size * 0.5f;
        case Svg_Unit::Px: break;
    }
    return len.value;
}

// "50%" and "0.5" give the same result, and values out of range are clamped, not refused. The
// percent sign must follow the number directly; other text after it is ignored.
std::optional<float> svg_parse_opacity(std::string_view t) {
    std::size_t pos = 0;
    auto n = svg_scan_number(t, &pos);
    if (!n) return std::nullopt;
    float v = *n;
    if (pos < t.size() && t[pos] == '%') v /= 100;
    return std::clamp(v, 0.0f, 1.0f);
}

// The name must already be in lower case and trimmed, as svg_parse_color passes it.
std::optional<std::uint32_t> svg_color_name(std::string_view name) {
    for (const auto& c : colour_names)
        if (c.name.size() == name.size() && c.name == name) return c.rgb;
    return std::nullopt;
}

// Tries three forms in turn: hex digits after "#", a function with brackets, then a name. "none"
// and "currentColor" are no colours here; svg_parse_paint deals with them before calling this.
std::optional<Rgba> svg_parse_color(std::string_view text) {
    std::string_view t = svg_trim(text);
    if (t.empty()) return std::nullopt;
    if (t[0] == '#') {
        std::string_view h = t.substr(1);
        for (char c : h)
            if (hex_value(c) < 0) return std::nullopt;
        Rgba out{0, 0, 0, 1};
        if (h.size() == 3 || h.size() == 4) {
            // One digit stands for two equal ones, and d * 17 is that pair: in "#f80" the 8
            // becomes 136, which is 0x88. A fourth digit replaces the alpha of 1 set above.
            for (std::size_t k = 0; k < h.size(); ++k) out[k] = static_cast<float>(hex_value(h[k]) * 17) / 255;
        } else if (h.size() == 6 || h.size() == 8) {
            for (std::size_t k = 0; k < h.size() / 2; ++k)
                out[k] = static_cast<float>(hex_value(h[2 * k]) * 16 + hex_value(h[2 * k + 1])) / 255;
        } else {
            return std::nullopt;
        }
        return out;
    }
    std::string low = lower(t);
    std::string_view s = low;
    if (std::size_t open = s.find('('); open != std::string_view::npos) {
        std::size_t close = s.rfind(')');
        if (close == std::string_view::npos || close < open) return std::nullopt;
        std::string_view name = svg_trim(s.substr(0, open));
        std::string_view args = s.substr(open + 1, close - open - 1);
        float v[4] = {};
        bool percent[4] = {};
        int count = 0;
        std::size_t pos = 0;
        while (count < 4) {
            // The slash has to be skipped here because svg_scan_number does not treat it as a
            // separator; this is what lets "rgb(0 0 0 / 50%)" reach its alpha.
            while (pos < args.size() && (args[pos] == '\t' || args[pos] == ' ' || args[pos] == ',' || args[pos] == '/'))
                ++pos;
            if (pos >= args.size()) break;
            auto n = svg_scan_number(args, &pos);
            if (!n) return std::nullopt;
            v[count] = *n;
            // The sign is remembered for each argument because it changes the divisor later.
            // Letters that follow are passed over, so "120deg" reads as 120.
            if (pos < args.size() && args[pos] == '%') percent[count] = true, ++pos;
            while (pos < args.size() && args[pos] >= 'a' && args[pos] <= 'z') ++pos;
            ++count;
        }
        if (count < 3) return std::nullopt;
        float alpha = 1;
        if (count == 4) alpha = std::clamp(percent[3] ? v[3] / 100 : v[3], 0.0f, 1.0f);
        if (name == "rgb" || name == "rgba") {
            Rgba out{0, 0, 0, alpha};
            // Each channel picks its own scale: 51 gives 51 / 255 = 0.2 and 50% gives 0.5, even in
            // the same colour. Excess is clamped, so 300 counts as 255.
            for (int k = 0; k < 3; ++k) out[static_cast<std::size_t>(k)] = std::clamp(percent[k] ? v[k] / 100 : v[k] / 255, 0.0f, 1.0f);
            return out;
        }
        // The hue goes from degrees to turns and is left unclamped, since hsl_to_rgb wraps it.
        // Saturation and lightness are divided by 100 with or without a percent sign.
        if (name == "hsl" || name == "hsla")
            return hsl_to_rgb(v[0] / 360, std::clamp(v[1] / 100, 0.0f, 1.0f), std::clamp(v[2] / 100, 0.0f, 1.0f), alpha);
        return std::nullopt;
    }
    // Kept out of the name table, whose entries have no alpha.
    if (s == "transparent") return Rgba{0, 0, 0, 0};
    auto rgb = svg_color_name(s);
    if (!rgb) return std::nullopt;
    return Rgba{static_cast<float>(*rgb >> 16 & 0xFF) / 255, static_cast<float>(*rgb >> 8 & 0xFF) / 255,
                static_cast<float>(*rgb & 0xFF) / 255, 1};
}

// Only a reference within the same document yields an id: "url('#a')" gives "a". Another
// document's address, a missing bracket or a bare "#" gives an empty view.
std::string_view svg_url_id(std::string_view t) {
    if (t.substr(0, 4) != "url(") return {};
    std::size_t close = t.find(')');
    if (close == std::string_view::npos) return {};
    std::string_view inside = svg_trim(t.substr(4, close - 4));
    while (!inside.empty() && (inside.front() == '\'' || inside.front() == '"')) inside.remove_prefix(1);
    while (!inside.empty() && (inside.back() == '\'' || inside.back() == '"')) inside.remove_suffix(1);
    if (inside.size() < 2 || inside[0] != '#') return {};
    return inside.substr(1);
}

// The keywords are compared as they stand, without trimming; only the colour forms allow white
// space around them. A url may be followed by a fallback: "url(#g) red" gives ref "g" with the
// fallback colour red.
std::optional<Svg_Paint> svg_parse_paint(std::string_view t) {
    if (t == "currentColor" || t == "currentcolor") return Svg_Paint{.kind = Svg_Paint_Kind::Current};
    if (t == "none") return Svg_Paint{};
    if (t.substr(0, 4) == "url(") {
        std::size_t close = t.find(')');
        if (close == std::string_view::npos) return std::nullopt;
        Svg_Paint p{.kind = Svg_Paint_Kind::Url, .ref = svg_url_id(t.substr(0, close + 1))};
        std::string_view rest = svg_trim(t.substr(close + 1));
        // A fallback that cannot be read does not spoil the paint: it stays a Url with the default
        // fallback of None.
        if (rest.empty() || rest == "none") {
            p.fallback = Svg_Paint_Kind::None;
        } else if (rest == "currentColor" || rest == "currentcolor") {
            p.fallback = Svg_Paint_Kind::Current;
        } else if (auto c = svg_parse_color(rest)) {
            p.fallback = Svg_Paint_Kind::Color;
            p.fallback_color = *c;
        }
        return p;
    }
    auto c = svg_parse_color(t);
    if (!c) return std::nullopt;
    return Svg_Paint{.kind = Svg_Paint_Kind::Color, .color = *c};
}

// The product applies n first, then m. With m a translation by 10 in x and n a scale by 2, x
// becomes 2x + 10.
Svg_Xform svg_xf_mul(const Svg_Xform& m, const Svg_Xform& n) {
    return {m.a * n.a + m.c * n.b,       m.b * n.a + m.d * n.b,       m.a * n.c + m.c * n.d,
            m.b * n.c + m.d * n.d,       m.a * n.e + m.c * n.f + m.e, m.b * n.e + m.d * n.f + m.f};
}

float svg_xf_stretch(const Svg_Xform& m) {
    // S is the sum of the squared singular values and D, up to sign, their product, so the larger
    // square is the larger root of a quadratic. For scale(3, 2), S = 13 and D = 6, giving (13 +
    // sqrt(169 - 144)) / 2 = 9 and a stretch of 3. The max with 0 matters when both values are
    // equal, as in a rotation, where rounding can push the difference below zero.
    float S = m.a * m.a + m.b * m.b + m.c * m.c + m.d * m.d, D = m.a * m.d - m.b * m.c;
    return std::sqrt((S + std::sqrt(std::max(S * S - 4 * D * D, 0.0f))) / 2);
}

std::optional<Svg_Xform> svg_xf_invert(const Svg_Xform& m) {
    // Computed in double, because the two products may nearly cancel and float would lose the
    // digits that remain.
    const double det = static_cast<double>(m.a) * m.d - static_cast<double>(m.b) * m.c;
    // Written as a negated comparison so that a NaN determinant is refused as well.
    if (!(std::abs(det) >= 1e-12)) return std::nullopt;
    const auto f = [&](double v) { return static_cast<float>(v / det); };
    const float ia = f(m.d), ib = f(-m.b), ic = f(-m.c), id = f(m.a);
    // The translation is the inverse linear part applied to (e, f) and negated, so the point (e,
    // f) goes back to the origin.
    return Svg_Xform{ia, ib, ic, id, -(ia * m.e + ic * m.f), -(ib * m.e + id * m.f)};
}

// Multiplies the functions from left to right, so the last one written acts on a point first. Any
// mistake returns the identity for the whole list, dropping functions already read; empty text
// gives the identity too.
Svg_Xform svg_transform(std::string_view t) {
    Svg_Xform result;
    std::size_t i = 0;
    auto space = [](char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; };
    for (;;) {
        while (i < t.size() && list_separator(t[i])) ++i;
        if (i >= t.size()) return result;
        std::size_t name_start = i;
        while (i < t.size() && ((t[i] >= 'a' && t[i] <= 'z') || (t[i] >= 'A' && t[i] <= 'Z'))) ++i;
        std::string_view name = t.substr(name_start, i - name_start);
        while (i < t.size() && space(t[i])) ++i;
        if (i >= t.size() || t[i] != '(') return {};
        ++i;
        float v[6];
        int n = 0;
        // Stops at six numbers, the most any function takes. A seventh is then found where the
        // closing bracket should be, and the list is rejected.
        while (n < 6) {
            std::size_t at = i;
            auto x = svg_scan_number(t, &at);
            if (!x) break;
            v[n++] = *x;
            i = at;
        }
        while (i < t.size() && list_separator(t[i])) ++i;
        if (i >= t.size() || t[i] != ')') return {};
        ++i;
        Svg_Xform m;
        if (name == "matrix" && n == 6) {
            m = {v[0], v[1], v[2], v[3], v[4], v[5]};
        } else if (name == "translate" && (n == 1 || n == 2)) {
            // A missing second number means 0 for translate, while scale repeats its first.
            m = {1, 0, 0, 1, v[0], n == 2 ? v[1] : 0};
        } else if (name == "scale" && (n == 1 || n == 2)) {
            m = {v[0], 0, 0, n == 2 ? v[1] : v[0], 0, 0};
        } else if (name == "rotate" && (n == 1 || n == 3)) {
            float th = v[0] * pi / 180, c = std::cos(th), s = std::sin(th);
            m = {c, s, -s, c, 0, 0};
            if (n == 3) {
                float cx = v[1], cy = v[2];
                // These offsets keep (cx, cy) fixed. For "rotate(90 10 0)", c is 0 and s is 1, so
                // e = 10 and f = -10, and the point (10, 0) lands on itself.
                m.e = cx - cx * c + cy * s;
                m.f = cy - cx * s - cy * c;
            }
        } else if (name == "skewX" && n == 1) {
            m = {1, 0, std::tan(v[0] * pi / 180), 1, 0, 0};
        } else if (name == "skewY" && n == 1) {
            m = {1, std::tan(v[0] * pi / 180), 0, 1, 0, 0};
        } else {
            return {};
        }
        result = svg_xf_mul(result, m);
    }
}

// Starts from centred and whole-box fitting, then takes words in any order. "meet" needs no case
// because it is the default, and it does not undo an earlier "slice".
Svg_Aspect svg_aspect(std::string_view t) {
    Svg_Aspect a;
    std::size_t i = 0;
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (i < t.size()) {
        while (i < t.size() && ws(t[i])) ++i;
        std::size_t b = i;
        while (i < t.size() && !ws(t[i])) ++i;
        std::string_view tok = t.substr(b, i - b);
        // An empty token comes only from white space at the end, where i has reached the size and
        // the loop finishes.
        if (tok.empty()) continue;
        if (tok == "none") {
            a.none = true;
        } else if (tok == "slice") {
            a.slice = true;
        } else if (tok.size() == 8 && tok[0] == 'x' && tok[4] == 'Y') {
            // Anything other than "Min" or "Max" counts as the middle: "xMinYMax" gives {0, 1}.
            auto frac = [](std::string_view s) { return s == "Min" ? 0.0f : s == "Max" ? 1.0f : 0.5f; };
            a.align = {frac(tok.substr(1, 3)), frac(tok.substr(5, 3))};
        }
    }
    return a;
}

// Maps the box at vo with size vs into the port at po with size ps. Unless the aspect is none, one
// scale serves both axes: the smaller shows the whole box, the larger covers the port. The
// alignment shares out the space left, which is negative when the box overhangs. A 100 by 50 box
// in a 200 by 200 port takes min(2, 4) = 2, leaving 200 - 100 = 100 in height, so centring moves
// it down 50.
Svg_Xform svg_fit(const Svg_Aspect& asp, std::array<float, 2> vo, std::array<float, 2> vs, std::array<float, 2> po,
                  std::array<float, 2> ps) {
    float sx = ps[0] / vs[0], sy = ps[1] / vs[1];
    if (asp.none) return {sx, 0, 0, sy, po[0] - vo[0] * sx, po[1] - vo[1] * sy};
    // sx is NaN when both widths are 0, and then the height decides. A NaN sy needs no test:
    // comparisons with it are false, so min and max return their first argument, sx.
    float s = std::isnan(sx) ? sy : asp.slice ? std::max(sx, sy) : std::min(sx, sy);
    float tx = po[0] - vo[0] * s + asp.align[0] * (ps[0] - vs[0] * s);
    float ty = po[1] - vo[1] * s + asp.align[1] * (ps[1] - vs[1] * s);
    return {s, 0, 0, s, tx, ty};
}

// Text after the fourth number is ignored.
std::optional<Svg_Viewbox> svg_parse_viewbox(std::string_view t) {
    if (t.empty()) return std::nullopt;
    float v[4];
    std::size_t pos = 0;
    for (float& x : v) {
        auto n = svg_scan_number(t, &pos);
        if (!n) return std::nullopt;
        x = *n;
    }
    // The negated test also refuses NaN sizes. svg_fit divides by width and height, so a viewBox
    // from here never makes it divide by zero.
    if (!(v[2] > 0 && v[3] > 0)) return std::nullopt;
    return Svg_Viewbox{v[0], v[1], v[2], v[3]};
}

}  // namespace veska
