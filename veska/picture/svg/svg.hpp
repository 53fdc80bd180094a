// SVG documents: reading, style sheets and the cascade, and rendering into pictures.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "veska/picture/image.hpp"
#include "veska/picture/svg/path.hpp"
#include "veska/picture/svg/svg_values.hpp"
#include "veska/xml/xml.hpp"

namespace ostel {
struct Font;
}

namespace veska {

enum class Svg_Role : std::uint8_t { None, Text, Highlight, Positive, Neutral, Negative };

// What a render painted with.
struct Svg_Usage {
    bool themed = false;     // some paint came from the theme colours
    bool text_only = false;  // only the Text colour was painted
};

enum class Svg_Kind : std::uint8_t {
    Other, Svg, Group, Use, Switch, Path, Rect, Circle, Ellipse, Line, Polyline, Polygon, Image, Text,
};

// The computed style of one element; a value, copied from the parent's.
struct Svg_Style {
    Svg_Paint fill{.kind = Svg_Paint_Kind::Color, .color = {0, 0, 0, 1}};
    Svg_Paint stroke{};
    float fill_opacity = 1;
    float stroke_opacity = 1;
    std::uint8_t fill_rule = 0;  // 0 nonzero, 1 evenodd
    std::uint8_t clip_rule = 0;
    Svg_Length stroke_width{1, Svg_Unit::Px};
    std::uint8_t line_cap = 0;   // butt, round, square
    std::uint8_t line_join = 0;  // miter, round, bevel
    float miter_limit = 4;
    std::span<const Svg_Length> dash_array;
    Svg_Length dash_offset{};
    Rgba color{0, 0, 0, 1};
    Svg_Role color_role = Svg_Role::None;
    bool visible = true;
    Svg_Role role = Svg_Role::None;
    bool linear_filters = true;
    float font_size = 16;
    std::string_view font_family;
    float font_weight = 400;
    bool italic = false;
    std::uint8_t text_anchor = 0;
    Svg_Length letter_spacing{};
    Svg_Length word_spacing{};
    bool preserve_space = false;
    // Not inherited:
    float opacity = 1;
    bool display = true;
    std::string_view clip_path, mask, filter;
    Svg_Paint stop_color{.kind = Svg_Paint_Kind::Color, .color = {0, 0, 0, 1}};
    Svg_Paint flood_color{.kind = Svg_Paint_Kind::Color, .color = {0, 0, 0, 1}};
    float stop_opacity = 1;
    float flood_opacity = 1;
    bool mask_alpha = false;
    Svg_Paint lighting_color{.kind = Svg_Paint_Kind::Color, .color = {1, 1, 1, 1}};
};

struct Svg_Decl {
    std::string_view name;
    std::string_view value;
    bool important = false;
};

struct Svg_Step {
    std::string_view tag;
    std::string_view id;
    std::vector<std::string_view> classes;
    bool child = false;  // the step to the left must match the parent
};

struct Svg_Rule {
    std::vector<Svg_Step> steps;
    int specificity = 0;
    std::span<const Svg_Decl> decls;
};

// A drawing surface: premultiplied RGBA, four floats a pixel, or (the drawing's own
// canvas, which only has shapes and layers composited over it) the output picture's straight
// RGBA8 in `narrow`, a quarter of the memory; exactly one of the two is set.
struct Svg_Canvas {
    std::span<float> pixels;
    int width = 0, height = 0;
    std::span<std::uint8_t> narrow;
};

enum class Svg_Shader_Kind : std::uint8_t { Solid, Linear, Radial, Pattern, Picture };
enum class Svg_Spread : std::uint8_t { Pad, Reflect, Repeat };

struct Svg_Shader {
    Svg_Shader_Kind kind = Svg_Shader_Kind::Solid;
    Rgba color{};  // premultiplied
    Svg_Xform inverse{};
    std::array<float, 2> p0{}, p1{};
    float r = 0, fr = 0;
    Svg_Spread spread = Svg_Spread::Pad;
    std::array<Rgba, 256> const* lut = nullptr;
    const Svg_Canvas* tile = nullptr;
    const Image* picture = nullptr;
};

struct Svg_Picture {
    std::vector<Image> levels;  // level 0 decoded; each further one half the size
};

struct Svg_Box {
    std::array<float, 2> min{}, max{};
    bool valid = false;
};

// A linear or radial gradient server as its href chain resolves it: its stops' colour
// table and what its coordinates are given as (resolved for each shape it fills).
struct Svg_Gradient {
    int stops = 0;         // 0, 1, or 2 for two or more
    Rgba first{}, last{};  // straight
    std::array<Rgba, 256> lut{};
    bool radial = false;
    bool bbox_units = true;
    Svg_Xform transform{};
    Svg_Spread spread = Svg_Spread::Pad;
    std::array<std::optional<Svg_Length>, 6> coords{};  // x1 y1 x2 y2, or cx cy r fr fx fy
    std::array<bool, 2> focus_given{};                  // fx, fy
};

// Frees a font parsed for text.
struct Svg_Font_Free {
    void operator()(ostel::Font* font) const;
};

// An opened document and the state of one render of it.
struct Svg_Doc {
    Xml_Doc xml;
    std::uint32_t root = 0;
    std::unordered_map<std::string_view, std::uint32_t> ids;
    std::vector<Svg_Rule> rules;
    const Svg_Colors* colors = nullptr;
    std::array<Rgba, 6> role_colors{};
    Svg_Style root_style;
    // Storage the spans above point into.
    std::deque<std::vector<Svg_Decl>> decl_lists;
    std::deque<std::vector<Svg_Length>> dash_lists;
    std::deque<std::string> texts;
    // Render state.
    std::array<float, 2> viewport{};
    int depth = 0;
    int visited = 0;
    std::vector<std::uint32_t> use_stack;
    std::vector<std::uint32_t> ref_stack;
    struct Raster_Slot {
        std::vector<float> plane;
        Svg_Raster raster;
    };
    std::deque<Raster_Slot> rasters;
    std::deque<std::vector<float>> canvas_store;
    std::vector<Svg_Canvas> spare;
    // The pattern tiles of the shaders in use, innermost last; the gradient servers read so
    // far, by element.
    std::deque<Svg_Canvas> tiles;
    std::unordered_map<std::uint32_t, Svg_Gradient> gradients;
    std::unordered_map<std::string_view, std::unique_ptr<Svg_Picture>> pictures;
    bool used_text = false, used_role = false, used_fixed = false;
    int mask_depth = 0;
    std::int64_t match_work = 0;      // what selector matching has read so far
    std::int64_t paint_work = 0;      // canvas pixels (and edges) painted so far
    std::int64_t paint_budget = 0;    // what painting may do before the walk stops
    std::int64_t picture_pixels = 0;  // what embedded pictures may still hold
    // The built-in faces text has asked for, by slot and weight (slot << 16 | weight),
    // parsed once a render; null where one did not load.
    std::unordered_map<std::uint32_t, std::unique_ptr<ostel::Font, Svg_Font_Free>> fonts;
};

// Reading.
bool svg_open(Svg_Doc* doc, std::string_view bytes, const Svg_Colors* colors);
struct Svg_Local {
    std::string_view name;
    bool ok = false;
};
Svg_Local svg_local(std::string_view qualified);
std::string_view svg_name(const Svg_Doc& doc, std::uint32_t element);
Svg_Kind svg_kind_of(std::string_view local);
std::string_view svg_attr(const Xml_Element& e, std::string_view name);
std::string_view svg_href(const Xml_Element& e);
std::optional<std::uint32_t> svg_ref(const Svg_Doc& doc, std::string_view ref);

// Styles.
std::vector<Svg_Decl> svg_decls(std::string_view text);
void svg_read_sheet(Svg_Doc* doc, std::string_view text);
// Whether steps 0..step of a selector match with `step` at the element; adds what the
// test read to `*work` when given.
bool svg_match_from(const Svg_Doc& doc, std::uint32_t element, std::span<const Svg_Step> steps, std::size_t step,
                    std::int64_t* work = nullptr);
// The selector matching one document may do (in what `svg_match_from` counts) before its
// style sheet stops applying to further elements: far beyond any real drawing's needs.
inline constexpr std::int64_t svg_match_budget = std::int64_t{1} << 25;
// How deep elements (text spans included) nest before deeper ones are left out.
inline constexpr int svg_depth_limit = 48;
// How many elements every walk of the expanded tree of one render (drawing, bounding
// boxes) visits together before each stops: `<use>` copies that fan out cost no more than
// this, whichever walk follows them.
inline constexpr int svg_visit_limit = 100000;
// Counts one visit; false once the render's walks have spent the limit.
inline bool svg_visit(Svg_Doc* doc) {
    if (doc->visited >= svg_visit_limit) return false;
    doc->visited += 1;
    return true;
}
// Every element drawn may cover the whole canvas, so the walk stops once a document has
// painted five hundred canvases' worth of pixels (at least 2^23, at most 2^31): the time
// a drawing takes follows the canvas, whatever the length of the file. Embedded pictures
// are decoded while the document's pictures hold fewer than 2^26 pixels.
inline constexpr std::int64_t svg_paint_passes = 512;
inline constexpr std::int64_t svg_paint_least = std::int64_t{1} << 23;
inline constexpr std::int64_t svg_paint_most = std::int64_t{1} << 31;
inline constexpr std::int64_t svg_picture_pixels = std::int64_t{1} << 26;
Svg_Style svg_style(Svg_Doc* doc, std::uint32_t element, const Svg_Style& parent);
Svg_Style svg_style_chain(Svg_Doc* doc, std::uint32_t element);
void svg_declare(Svg_Doc* doc, Svg_Style* style, const Svg_Style& parent, std::string_view name, std::string_view value);

// Rendering.
std::optional<Image> svg_render(std::string_view bytes, int width, int height, const Svg_Colors* colors = nullptr,
                                Svg_Usage* usage = nullptr);
std::optional<std::array<float, 2>> svg_size(std::string_view bytes);

// The tree walk: one element and its children into a canvas; in clip mode only the
// filled outlines of shapes, text and references, as opaque white.
void svg_draw(Svg_Doc* doc, std::uint32_t element, const Svg_Style& parent, const Svg_Xform& m, Svg_Canvas canvas,
              bool clip);

// Fills and strokes an outline in user space as the style says; paint servers in
// bounding-box units measure `box` when given, else the outline itself.
void svg_paint_path(Svg_Doc* doc, const Path& outline, const Svg_Style& style, const Svg_Xform& m, Svg_Canvas canvas,
                    bool clip, float opacity, bool may_fill, const Svg_Box* box = nullptr);

// Text elements: laid out with the built-in faces and painted like shapes; their
// outlines' box in the space of `m`.
void svg_draw_text(Svg_Doc* doc, std::uint32_t element, const Svg_Style& style, const Svg_Xform& m, Svg_Canvas canvas,
                   bool clip);
void svg_text_box(Svg_Doc* doc, std::uint32_t element, const Svg_Style& style, const Svg_Xform& m, Svg_Box* box);

// Paint servers: a fill or stroke as a shader (false: nothing to paint), with the
// element's transform and its box in user space.
bool svg_shader(Svg_Doc* doc, const Svg_Paint& paint, const Svg_Style& style, const Svg_Xform& m, const Svg_Box& box,
                Svg_Shader* out);
// Gives back what the last shader made took (its table, its tile) once it has painted.
void svg_shader_done(Svg_Doc* doc, const Svg_Shader& shader);
// A paint server and the servers its href names in turn (at most 16, none twice), of the
// pattern kind or of the gradient kinds.
std::vector<std::uint32_t> svg_href_chain(const Svg_Doc& doc, std::uint32_t element, bool patterns);
// The first non-empty value of an attribute along a chain.
std::string_view svg_chain_attr(const Svg_Doc& doc, std::span<const std::uint32_t> chain, std::string_view name);
float svg_paint_coord(const Svg_Doc& doc, std::span<const std::uint32_t> chain, std::string_view name, Svg_Axis axis,
                      std::string_view fallback, bool bbox_units);

// Where the filter `id` applies to an element drawn with `m` on a width × height canvas:
// none when `id` names no filter it may apply (the element is drawn unfiltered).
struct Svg_Filter_Place {
    std::uint32_t filter = 0;
    bool bbox_region = true, bbox_primitives = false;
    Svg_Box box;                         // the element's own, when the filter's units need it
    bool vanishes = false;               // bounding-box units over an element of no area: nothing shows
    bool given_up = false;               // a region too large for the filter's store: the element shows unfiltered
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the filter region in canvas pixels, clipped to the canvas
};
std::optional<Svg_Filter_Place> svg_filter_place(Svg_Doc* doc, std::string_view id, std::uint32_t element,
                                                 const Svg_Xform& m, int width, int height);

// Layer effects. A filter runs over the element's layer, which covers the filter region
// exactly (`m` maps into the layer); the clip path or mask `id` applies to a layer.
void svg_filter_apply(Svg_Doc* doc, const Svg_Filter_Place& place, const Svg_Xform& m, Svg_Canvas layer);
void svg_clip_apply(Svg_Doc* doc, std::string_view id, std::uint32_t element, const Svg_Xform& m, Svg_Canvas layer);
void svg_mask_apply(Svg_Doc* doc, std::string_view id, std::uint32_t element, const Svg_Xform& m, Svg_Canvas layer);

// Pieces of the renderer that other parts of the toolkit use too.
Svg_Canvas svg_canvas_make(Svg_Doc* doc, int width, int height);
Svg_Canvas svg_layer(Svg_Doc* doc, int width, int height);
// `src` over `dst` with its top left at (x, y) of `dst` (which holds it whole).
void svg_canvas_over(Svg_Canvas dst, const Svg_Canvas& src, float opacity, int x = 0, int y = 0);
Svg_Raster* svg_raster_for(Svg_Doc* doc, const Svg_Canvas& canvas);
void svg_clip_rect(Svg_Doc* doc, Svg_Canvas canvas, const Svg_Xform& m, std::array<float, 4> rect);
// Composites rows top to end of the canvas through the shader, by the coverage of a band
// whose first row is `top`.
void svg_composite(Svg_Canvas canvas, const Svg_Raster& raster, const Svg_Shader& shader, float opacity, int top,
                   int end);
Rgba svg_lut(const Svg_Shader& shader, float t);
Rgba svg_sample_image(const Image& img, float x, float y);
std::optional<Path> svg_shape_path(Svg_Doc* doc, std::uint32_t element, Svg_Kind kind, const Svg_Style& style,
                                   const Svg_Xform& m);
void svg_path_data(Path* path, std::string_view d);
void svg_path_box(const Path& path, const Svg_Xform& m, Svg_Box* box);
void svg_bbox_add(Svg_Doc* doc, std::uint32_t element, const Svg_Xform& m, bool own, const Svg_Style& parent,
                  Svg_Box* box);
// The region (x, y, width, height) of a mask or filter element, in bounding-box or user-space units.
std::array<float, 4> svg_region(const Svg_Doc& doc, std::uint32_t element, bool bbox_units, const Svg_Box& box);

}  // namespace veska
