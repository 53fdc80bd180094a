// Parsers of SVG attribute and property values: numbers, lengths, opacities,
// colours, paints, url references, transforms, viewBox and preserveAspectRatio.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace veska {

using Rgba = std::array<float, 4>;  // straight alpha, as written (sRGB encoded)

// Theme colours for recolouring: linear light, straight alpha.
struct Svg_Colors {
    Rgba text{}, highlight{}, positive{}, neutral{}, negative{};
    bool symbolic = false;  // every painted fill and stroke takes its element's role colour
};

// An affine transform (a, b, c, d, e, f): (x, y) -> (a x + c y + e, b x + d y + f).
struct Svg_Xform {
    float a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    friend bool operator==(const Svg_Xform&, const Svg_Xform&) = default;
};

enum class Svg_Unit : std::uint8_t { Px, Percent, Em, Ex };
enum class Svg_Axis : std::uint8_t { Width, Height, Diagonal };

struct Svg_Length {
    float value = 0;
    Svg_Unit unit = Svg_Unit::Px;
    friend bool operator==(const Svg_Length&, const Svg_Length&) = default;
};

enum class Svg_Paint_Kind : std::uint8_t { None, Color, Current, Url };

struct Svg_Paint {
    Svg_Paint_Kind kind = Svg_Paint_Kind::None;
    Rgba color{};
    std::string_view ref;  // for Url: the id inside the document; empty for other documents
    Svg_Paint_Kind fallback = Svg_Paint_Kind::None;
    Rgba fallback_color{};
};

struct Svg_Aspect {
    bool none = false;
    bool slice = false;
    std::array<float, 2> align{0.5f, 0.5f};
};

struct Svg_Viewbox {
    float x = 0, y = 0, width = 0, height = 0;
};

// Scans one number at `*pos` (separators before it skipped); advances past it.
std::optional<float> svg_scan_number(std::string_view text, std::size_t* pos);
std::optional<Svg_Length> svg_parse_length(std::string_view text);
// A length in user units: percentages against the viewport, em and ex against the font size.
float svg_resolve_length(Svg_Length len, Svg_Axis axis, std::array<float, 2> viewport, float font_size);
std::optional<float> svg_parse_opacity(std::string_view text);
std::optional<Rgba> svg_parse_color(std::string_view text);
std::optional<std::uint32_t> svg_color_name(std::string_view name);
std::optional<Svg_Paint> svg_parse_paint(std::string_view text);
std::string_view svg_url_id(std::string_view text);
Svg_Xform svg_transform(std::string_view text);
Svg_Xform svg_xf_mul(const Svg_Xform& m, const Svg_Xform& n);
// The largest stretch of a transform's linear part (its larger singular value).
float svg_xf_stretch(const Svg_Xform& m);
// None when the transform is singular (|determinant| below 1e-12).
std::optional<Svg_Xform> svg_xf_invert(const Svg_Xform& m);
Svg_Aspect svg_aspect(std::string_view text);
Svg_Xform svg_fit(const Svg_Aspect& aspect, std::array<float, 2> vb_origin, std::array<float, 2> vb_size,
                  std::array<float, 2> port_origin, std::array<float, 2> port_size);
// The four numbers of a viewBox value; none unless width and height are above 0.
std::optional<Svg_Viewbox> svg_parse_viewbox(std::string_view text);
// Unicode white space trimmed at both ends.
std::string_view svg_trim(std::string_view text);

}  // namespace veska
