// SVG paint servers and layer effects: fills and strokes as shaders (colours, linear and
// radial gradients, pattern tiles), and the clip paths and masks that reduce a layer.
#include <algorithm>
#include <cmath>

#include "veska/picture/svg/svg.hpp"

namespace veska {

namespace {

// Counts the starting element too, so a server can draw on at most 15 others.
constexpr std::size_t chain_max = 16;
// In pixels. A larger tile is drawn at this size and stretched when the shader samples it.
constexpr int tile_side_max = 1024;

// Takes a straight colour. Shaders and colour tables hold premultiplied ones, so passing a colour
// through here twice would darken it.
Rgba premultiplied(Rgba c) {
    return {c[0] * c[3], c[1] * c[3], c[2] * c[3], c[3]};
}

// Returns true whatever the colour, so that callers can return its result as their own. Visibility
// is for the caller to judge.
bool solid(Rgba straight, Svg_Shader* out) {
    *out = Svg_Shader{.kind = Svg_Shader_Kind::Solid, .color = premultiplied(straight)};
    return true;
}

// A box of zero width or height is refused because its matrix would have no inverse. NaN edges
// fail the comparisons and are refused too.
bool usable(const Svg_Box& b) {
    return b.valid && b.min[0] < b.max[0] && b.min[1] < b.max[1];
}

// Maps the unit square onto the box. A box from (10, 20) to (110, 70) gives {100, 0, 0, 50, 10,
// 20}, which takes (0.5, 0.5) to (60, 45).
Svg_Xform box_matrix(const Svg_Box& b) {
    return {b.max[0] - b.min[0], 0, 0, b.max[1] - b.min[1], b.min[0], b.min[1]};
}

// Text and nodes of other kinds do not count, so a pattern holding just white space or comments
// passes as empty and takes its content from further along its chain.
bool children_elements(const Svg_Doc& doc, std::uint32_t e) {
    for (const auto& c : doc.xml.elements[e].children)
        if (auto* ref = std::get_if<Xml_Element_Ref>(&c); ref && doc.xml.elements[ref->index].kind == Xml_Kind::Element)
            return true;
    return false;
}

// One colour stop, as collected by gradient_stops: the offset lies in 0..1 and is never below that
// of the stop before it.
struct Stop {
    float offset = 0;
    Rgba color{};  // straight
};

// The stops of the first server of the chain that has any. Every stop is a child of its
// server, so one style for the server serves them all.
std::vector<Stop> gradient_stops(Svg_Doc* doc, std::span<const std::uint32_t> chain) {
    std::vector<Stop> stops;
    for (std::uint32_t g : chain) {
        // Filled at the first stop found, so a server without stops costs no style lookup.
        std::optional<Svg_Style> server_style;
        for (const auto& c : doc->xml.elements[g].children) {
            auto* ref = std::get_if<Xml_Element_Ref>(&c);
            if (!ref || doc->xml.elements[ref->index].kind != Xml_Kind::Element || svg_name(*doc, ref->index) != "stop")
                continue;
            if (!server_style) server_style = svg_style_chain(doc, g);
            const Svg_Style s = svg_style(doc, ref->index, *server_style);
            Stop stop;
            // A percentage becomes a fraction and a plain number is taken as it is, so "50%" and
            // "0.5" both give 0.5. An offset that does not parse stays 0.
            if (auto l = svg_parse_length(svg_attr(doc->xml.elements[ref->index], "offset")))
                stop.offset = l->unit == Svg_Unit::Percent ? l->value / 100 : l->value;
            // NaN is tested first because clamp would hand it back unchanged.
            stop.offset = std::isnan(stop.offset) ? 0 : std::clamp(stop.offset, 0.0f, 1.0f);
            // Offsets may not go down, since color_table walks the stops forward: 0.6 followed by
            // 0.4 becomes 0.6 twice, which is a hard edge.
            if (!stops.empty()) stop.offset = std::max(stop.offset, stops.back().offset);
            // A stop colour of another kind than the two below stays transparent black.
            Rgba color{};
            if (s.stop_color.kind == Svg_Paint_Kind::Current)
                color = s.color;
            else if (s.stop_color.kind == Svg_Paint_Kind::Color)
                color = s.stop_color.color;
            // The opacity goes into alpha alone; the colour stays straight until color_table or
            // solid premultiplies it.
            color[3] *= s.stop_opacity;
            stop.color = color;
            stops.push_back(stop);
        }
        // Stops are not merged along the chain: one stop here hides those of the servers further
        // on.
        if (!stops.empty()) break;
    }
    return stops;
}

// Samples the gradient at t = m / 255 into premultiplied colours. Needs at least two stops in
// rising order of offset, as stops[pair + 1] is read without a check. The pair index just moves
// forward, since t grows with m.
void color_table(const std::vector<Stop>& stops, std::array<Rgba, 256>* lut) {
    std::size_t pair = 0;
    for (int m = 0; m < 256; ++m) {
        const float t = static_cast<float>(m) / 255;
        while (pair + 2 < stops.size() && t > stops[pair + 1].offset) ++pair;
        // With offsets 0, 0.5, 0.5 and 1, entry 127 (t = 0.498) still blends the first pair, while
        // entry 128 (t = 0.502) has skipped the empty middle pair and starts from the third stop.
        const Stop& s0 = stops[pair];
        const Stop& s1 = stops[pair + 1];
        // Blending premultiplied colours keeps hidden colour out: opaque white to transparent
        // black gives (0.5, 0.5, 0.5, 0.5) halfway, which is half-transparent white and not grey.
        const Rgba c0 = premultiplied(s0.color), c1 = premultiplied(s1.color);
        Rgba& out = (*lut)[static_cast<std::size_t>(m)];
        // The two outer tests also cover t before the first stop and after the last, and they
        // catch pairs of equal offset, so the division below never has a zero divisor.
        if (t <= s0.offset) {
            out = c0;
        } else if (t >= s1.offset) {
            out = c1;
        } else {
            const float w = (t - s0.offset) / (s1.offset - s0.offset);
            for (std::size_t k = 0; k < 4; ++k) out[k] = (1 - w) * c0[k] + w * c1[k];
        }
    }
}

// A missing or unknown value means Pad.
Svg_Spread spread_of(std::string_view v) {
    if (v == "repeat") return Svg_Spread::Repeat;
    if (v == "reflect") return Svg_Spread::Reflect;
    return Svg_Spread::Pad;
}

// A coordinate of a paint server: the first value along its chain, else the fallback.
std::optional<Svg_Length> paint_length(const Svg_Doc& doc, std::span<const std::uint32_t> chain, std::string_view name,
                                       std::string_view fallback) {
    // A value that is present but does not parse goes straight to the fallback; servers further
    // along the chain are not asked.
    auto l = svg_parse_length(svg_chain_attr(doc, chain, name));
    return l ? l : svg_parse_length(fallback);
}

// In bounding-box units the result is a fraction of the box, and a unit other than percent is
// ignored. Otherwise it is a user-space length, with 16 as the font size for font-relative units.
// No length gives 0.
float paint_resolve(const Svg_Doc& doc, const std::optional<Svg_Length>& l, Svg_Axis axis, bool bbox_units) {
    if (!l) return 0;
    if (bbox_units) return l->unit == Svg_Unit::Percent ? l->value / 100 : l->value;
    return svg_resolve_length(*l, axis, doc.viewport, 16);
}

// What a gradient server says, read once a render whatever the number of shapes it fills.
const Svg_Gradient& gradient_of(Svg_Doc* doc, std::uint32_t server) {
    // The entry is made before it is filled, and a gradient without stops is kept as well, so
    // neither is read twice. Shaders point into the entry's lut, so it must stay in place while
    // one is in use.
    auto [it, fresh] = doc->gradients.try_emplace(server);
    Svg_Gradient& g = it->second;
    if (!fresh) return g;
    const auto chain = svg_href_chain(*doc, server, false);
    const auto stops = gradient_stops(doc, chain);
    // Callers need to tell apart just none, one, and two or more, so the count stops at 2.
    g.stops = static_cast<int>(std::min<std::size_t>(stops.size(), 2));
    if (stops.empty()) return g;
    // Straight colours, because they are painted through solid, which premultiplies.
    g.first = stops.front().color;
    g.last = stops.back().color;
    // With one stop the table stays unfilled, and gradient returns a solid colour before it would
    // point a shader at it.
    if (stops.size() >= 2) color_table(stops, &g.lut);
    // The server's own name decides the kind. A radial gradient may take stops and attributes from
    // a linear one in its chain and stays radial.
    g.radial = svg_name(*doc, server) == "radialGradient";
    g.bbox_units = svg_chain_attr(*doc, chain, "gradientUnits") != "userSpaceOnUse";
    g.transform = svg_transform(svg_chain_attr(*doc, chain, "gradientTransform"));
    g.spread = spread_of(svg_chain_attr(*doc, chain, "spreadMethod"));
    using Named = std::pair<std::string_view, std::string_view>;  // a coordinate and its fallback
    // The order is a contract with gradient, which reads coords by index and pairs them with its
    // axis tables. Change a list here and the axis table there together.
    static constexpr Named linear[] = {{"x1", "0%"}, {"y1", "0%"}, {"x2", "100%"}, {"y2", "0%"}};
    static constexpr Named radial[] = {{"cx", "50%"}, {"cy", "50%"}, {"r", "50%"},
                                       {"fr", "0%"},  {"fx", "50%"}, {"fy", "50%"}};
    std::size_t k = 0;
    for (auto [name, fallback] : g.radial ? std::span<const Named>(radial) : std::span<const Named>(linear))
        g.coords[k++] = paint_length(*doc, chain, name, fallback);
    // An absent fx or fy must follow cx or cy, which the parsed 50% fallback cannot show, so
    // whether each was given is kept apart.
    g.focus_given = {!svg_chain_attr(*doc, chain, "fx").empty(), !svg_chain_attr(*doc, chain, "fy").empty()};
    return g;
}

// Turns the cached gradient into a shader for one shape. False means that nothing is to be
// painted. The shader borrows the colour table from the document's cache and does not own it.
bool gradient(Svg_Doc* doc, std::uint32_t server, const Svg_Xform& m, const Svg_Box& box, Svg_Shader* out) {
    const Svg_Gradient& g = gradient_of(doc, server);
    if (g.stops == 0) return false;
    // Comes before the box test, so a shape without area, such as a horizontal line, still gets
    // the colour of a single-stop gradient.
    if (g.stops == 1) return solid(g.first, out);
    if (g.bbox_units && !usable(box)) return false;
    // The rightmost matrix acts first: gradientTransform, then the box, then m. The shader gets
    // the inverse, to go from canvas points back to gradient space, so a matrix without one paints
    // nothing.
    Svg_Xform M = g.bbox_units ? svg_xf_mul(m, box_matrix(box)) : m;
    M = svg_xf_mul(M, g.transform);
    auto inverse = svg_xf_invert(M);
    if (!inverse) return false;
    // Indexed like the coordinate lists in gradient_of. The axis picks the viewport measure for
    // percentages; radii use the diagonal.
    static constexpr Svg_Axis linear_axes[] = {Svg_Axis::Width, Svg_Axis::Height, Svg_Axis::Width, Svg_Axis::Height};
    static constexpr Svg_Axis radial_axes[] = {Svg_Axis::Width,    Svg_Axis::Height, Svg_Axis::Diagonal,
                                               Svg_Axis::Diagonal, Svg_Axis::Width,  Svg_Axis::Height};
    auto coord = [&](std::size_t k) {
        return paint_resolve(*doc, g.coords[k], (g.radial ? radial_axes : linear_axes)[k], g.bbox_units);
    };
    if (!g.radial) {
        const float x1 = coord(0), y1 = coord(1), x2 = coord(2), y2 = coord(3);
        // Coinciding ends leave no direction to measure along, so the last stop's colour fills the
        // shape.
        if (x1 == x2 && y1 == y2) return solid(g.last, out);
        *out = Svg_Shader{.kind = Svg_Shader_Kind::Linear,
                          .inverse = *inverse,
                          .p0 = {x1, y1},
                          .p1 = {x2, y2},
                          .spread = g.spread,
                          .lut = &g.lut};
        return true;
    }
    const float cx = coord(0), cy = coord(1), r = coord(2);
    float fr = coord(3);
    const float fx = g.focus_given[0] ? coord(4) : cx, fy = g.focus_given[1] ? coord(5) : cy;
    // Written as a negation so that a NaN radius ends here too, along with zero and negative ones.
    if (!(r > 0)) return solid(g.last, out);
    fr = std::max(fr, 0.0f);
    std::array<float, 2> focus{fx, fy};
    // A point focus on or outside the circle is pulled back to 0.999 of the radius. With cx = 50,
    // r = 50 and fx = 120 on the same height, d is 70 and the focus lands at 99.95. Here d exceeds
    // 0.999 r, which is above zero, so the division holds.
    if (fr == 0) {
        const float dx = fx - cx, dy = fy - cy, d = std::sqrt(dx * dx + dy * dy);
        if (d > 0.999f * r) focus = {cx + dx * 0.999f * r / d, cy + dy * 0.999f * r / d};
    }
    *out = Svg_Shader{.kind = Svg_Shader_Kind::Radial,
                      .inverse = *inverse,
                      .p0 = {cx, cy},
                      .p1 = focus,
                      .r = r,
                      .fr = fr,
                      .spread = g.spread,
                      .lut = &g.lut};
    return true;
}

// Renders one tile of the pattern into its own canvas and makes a shader that repeats it. On
// success the tile stays on doc->tiles until svg_shader_done takes it off.
bool pattern(Svg_Doc* doc, std::uint32_t server, const Svg_Xform& m, const Svg_Box& box, Svg_Shader* out) {
    // A pattern whose content is painted with the same pattern would recurse without end, so the
    // inner use paints nothing.
    if (std::find(doc->ref_stack.begin(), doc->ref_stack.end(), server) != doc->ref_stack.end()) return false;
    const auto chain = svg_href_chain(*doc, server, true);
    // The two units have opposite defaults: the tile rectangle is in box units unless told
    // otherwise, the content in user space.
    const bool bbox_units = svg_chain_attr(*doc, chain, "patternUnits") != "userSpaceOnUse";
    const bool bbox_content = svg_chain_attr(*doc, chain, "patternContentUnits") == "objectBoundingBox";
    if ((bbox_units || bbox_content) && !usable(box)) return false;
    auto coord = [&](std::string_view name, Svg_Axis axis) {
        return svg_paint_coord(*doc, chain, name, axis, "0", bbox_units);
    };
    float x = coord("x", Svg_Axis::Width), y = coord("y", Svg_Axis::Height);
    float width = coord("width", Svg_Axis::Width), height = coord("height", Svg_Axis::Height);
    const float bw = box.max[0] - box.min[0], bh = box.max[1] - box.min[1];
    // Fractions become user-space lengths. With a box starting at 10 and 200 wide, x = 0.1 becomes
    // 30 and width = 0.25 becomes 50.
    if (bbox_units) x = box.min[0] + x * bw, y = box.min[1] + y * bh, width *= bw, height *= bh;
    if (!(width > 0) || !(height > 0)) return false;
    // Content comes whole from the first server in the chain with child elements, while each
    // attribute is looked up along the chain on its own.
    const auto holder =
        std::find_if(chain.begin(), chain.end(), [&](std::uint32_t p) { return children_elements(*doc, p); });
    if (holder == chain.end()) return false;
    const Svg_Xform M = svg_xf_mul(m, svg_transform(svg_chain_attr(*doc, chain, "patternTransform")));
    auto inverse = svg_xf_invert(M);
    if (!inverse) return false;
    // Rounds up and keeps the side within 1 to tile_side_max. NaN is sorted out first, as
    // converting it to int is undefined.
    auto side = [](float v) {
        const float s = std::ceil(v);
        return std::isnan(s) ? 1 : static_cast<int>(std::clamp(s, 1.0f, static_cast<float>(tile_side_max)));
    };
    // The length of a matrix column is the scale along that axis, even under rotation: a tile 20
    // units wide at scale 2 gets 40 pixels.
    const int tw = side(width * std::sqrt(M.a * M.a + M.b * M.b));
    const int th = side(height * std::sqrt(M.c * M.c + M.d * M.d));
    // The tile costs what a layer of its size does; past the budget nothing is rendered.
    doc->paint_work += 2 * std::int64_t{tw} * th;
    // The cost stays charged after a refusal, so later work sees the budget as spent too.
    if (doc->paint_work > doc->paint_budget) return false;
    // Maps the tile's width and height exactly onto whole pixels, so rounding leaves no gap at the
    // seams: 10.3 units on 11 pixels scale by 11 / 10.3.
    Svg_Xform C{static_cast<float>(tw) / width, 0, 0, static_cast<float>(th) / height, 0, 0};
    // Percentages inside the content resolve against the viewBox when there is one, so the
    // viewport is swapped for the drawing and must be put back after it.
    const auto saved = doc->viewport;
    bool viewbox = false;
    // The first viewBox that parses wins, and it overrides patternContentUnits.
    for (std::uint32_t p : chain) {
        auto vb = svg_parse_viewbox(svg_attr(doc->xml.elements[p], "viewBox"));
        if (!vb) continue;
        C = svg_xf_mul(C, svg_fit(svg_aspect(svg_chain_attr(*doc, chain, "preserveAspectRatio")), {vb->x, vb->y},
                                  {vb->width, vb->height}, {0, 0}, {width, height}));
        doc->viewport = {vb->width, vb->height};
        viewbox = true;
        break;
    }
    if (!viewbox && bbox_content) C = svg_xf_mul(C, Svg_Xform{bw, 0, 0, bh, 0, 0});
    // Drawing the content can add and remove tiles of nested patterns, so this reference needs a
    // container that leaves its elements in place.
    Svg_Canvas& tile = doc->tiles.emplace_back(svg_layer(doc, tw, th));
    // Pushed just around the drawing, so that the test at the top sees this server in nested uses.
    doc->ref_stack.push_back(server);
    const Svg_Style style = svg_style_chain(doc, *holder);
    for (const auto& c : doc->xml.elements[*holder].children)
        if (auto* ref = std::get_if<Xml_Element_Ref>(&c)) svg_draw(doc, ref->index, style, C, tile, false);
    doc->ref_stack.pop_back();
    doc->viewport = saved;
    *out = Svg_Shader{
        .kind = Svg_Shader_Kind::Pattern, .inverse = *inverse, .p0 = {x, y}, .p1 = {width, height}, .tile = &tile};
    return true;
}

// Whether the layer effect may run: not within its own application.
bool enter(Svg_Doc* doc, std::uint32_t e, Svg_Canvas layer) {
    // An effect that reaches itself clears the layer, so the inner use shows nothing. The
    // ref_stack is shared with patterns.
    if (std::find(doc->ref_stack.begin(), doc->ref_stack.end(), e) != doc->ref_stack.end()) {
        std::fill(layer.pixels.begin(), layer.pixels.end(), 0.0f);
        return false;
    }
    // After a true result the caller owns this entry and must pop it on every way out, early
    // returns included.
    doc->ref_stack.push_back(e);
    return true;
}

// The element's own box for bounding-box units; none when it has no area.
std::optional<Svg_Box> element_box(Svg_Doc* doc, std::uint32_t element) {
    Svg_Box box;
    // Measured with the identity matrix, so the box is in the element's user space and callers
    // still have to apply m.
    svg_bbox_add(doc, element, Svg_Xform{}, false, doc->root_style, &box);
    if (!usable(box)) return std::nullopt;
    return box;
}

// Multiplies every pixel of the layer by a factor of the scratch canvas's pixel.
template <typename Factor>
void scale_layer(Svg_Canvas layer, const Svg_Canvas& scratch, Factor factor) {
    // The scratch canvas must be at least as large as the layer, which scratch_for sees to. Pixels
    // are four floats, and colour is scaled along with alpha because it is premultiplied.
    const std::size_t n = static_cast<std::size_t>(layer.width) * static_cast<std::size_t>(layer.height);
    for (std::size_t i = 0; i < n; ++i) {
        const float f = factor(&scratch.pixels[i * 4]);
        for (std::size_t k = 0; k < 4; ++k) layer.pixels[i * 4 + k] *= f;
    }
}

// Charges the budget like a pattern tile but does not refuse when it is exceeded. The caller gives
// the canvas back through doc->spare.
Svg_Canvas scratch_for(Svg_Doc* doc, const Svg_Canvas& layer) {
    doc->paint_work += 2 * std::int64_t{layer.width} * layer.height;
    return svg_layer(doc, layer.width, layer.height);
}

}  // namespace

// Call it after painting with a shader from svg_shader. Tiles come off the end, so shaders must be
// finished in the reverse order of their making. The canvas is copied to the spare list before the
// pop, as shader.tile points into doc->tiles.
void svg_shader_done(Svg_Doc* doc, const Svg_Shader& shader) {
    if (shader.tile) {
        doc->spare.push_back(*shader.tile);
        doc->tiles.pop_back();
    }
}

// Starts with e itself, so the result is never empty. It ends at a link that does not resolve, at
// one already in the chain, at a server of the wrong family, or at chain_max. Linear and radial
// gradients may refer to each other; patterns only to patterns.
std::vector<std::uint32_t> svg_href_chain(const Svg_Doc& doc, std::uint32_t e, bool patterns) {
    std::vector<std::uint32_t> chain{e};
    while (chain.size() < chain_max) {
        auto next = svg_ref(doc, svg_href(doc.xml.elements[chain.back()]));
        if (!next || std::find(chain.begin(), chain.end(), *next) != chain.end()) break;
        const std::string_view name = svg_name(doc, *next);
        if (patterns ? name != "pattern" : name != "linearGradient" && name != "radialGradient") break;
        chain.push_back(*next);
    }
    return chain;
}

// The nearest server wins. An empty value counts as absent: the break leaves just the attribute
// loop and the search goes on with the next server.
std::string_view svg_chain_attr(const Svg_Doc& doc, std::span<const std::uint32_t> chain, std::string_view name) {
    for (std::uint32_t e : chain) {
        for (const auto& a : doc.xml.elements[e].attrs) {
            if (a.key != name) continue;
            if (!a.value.empty()) return a.value;
            break;
        }
    }
    return {};
}

// With bbox_units the result is still a fraction; scaling it by the box is left to the caller, as
// pattern does.
float svg_paint_coord(const Svg_Doc& doc, std::span<const std::uint32_t> chain, std::string_view name, Svg_Axis axis,
                      std::string_view fallback, bool bbox_units) {
    return paint_resolve(doc, paint_length(doc, chain, name, fallback), axis, bbox_units);
}

// Fills out and returns true when there is something to paint. A successful pattern leaves a tile
// that needs svg_shader_done.
bool svg_shader(Svg_Doc* doc, const Svg_Paint& paint, const Svg_Style& style, const Svg_Xform& m, const Svg_Box& box,
                Svg_Shader* out) {
    *out = {};
    // A fully transparent colour counts as no paint, which spares the caller the drawing.
    auto visible = [&](Rgba c) { return c[3] > 0 && solid(c, out); };
    switch (paint.kind) {
        case Svg_Paint_Kind::None:
            return false;
        case Svg_Paint_Kind::Color:
            return visible(paint.color);
        case Svg_Paint_Kind::Current:
            return visible(style.color);
        case Svg_Paint_Kind::Url:
            break;
    }
    auto server = doc->ids.find(paint.ref);
    const std::string_view name = server != doc->ids.end() ? svg_name(*doc, server->second) : std::string_view{};
    bool ok = false;
    if (name == "linearGradient" || name == "radialGradient") {
        ok = gradient(doc, server->second, m, box, out);
    } else if (name == "pattern") {
        ok = pattern(doc, server->second, m, box, out);
    } else {
        // The fallback serves only a reference that names no paint server. A server that exists
        // but cannot paint, say for want of stops, gives no paint at all.
        if (paint.fallback == Svg_Paint_Kind::Color) return solid(paint.fallback_color, out);
        if (paint.fallback == Svg_Paint_Kind::Current) return solid(style.color, out);
        return false;
    }
    if (!ok) *out = {};
    return ok;
}

// Draws the clip's children into a scratch canvas and multiplies the layer by the alpha found
// there, so antialiased edges carry over.
void svg_clip_apply(Svg_Doc* doc, std::string_view id, std::uint32_t element, const Svg_Xform& m, Svg_Canvas layer) {
    auto it = doc->ids.find(id);
    // A reference to nothing, or to another kind of element, leaves the layer untouched.
    if (it == doc->ids.end() || svg_name(*doc, it->second) != "clipPath") return;
    const std::uint32_t clip = it->second;
    if (!enter(doc, clip, layer)) return;
    const Svg_Style style = svg_style_chain(doc, clip);
    Svg_Xform T = svg_xf_mul(m, svg_transform(svg_attr(doc->xml.elements[clip], "transform")));
    if (svg_attr(doc->xml.elements[clip], "clipPathUnits") == "objectBoundingBox") {
        auto box = element_box(doc, element);
        // Without a box there is no clip shape, and so nothing of the layer remains.
        if (!box) {
            std::fill(layer.pixels.begin(), layer.pixels.end(), 0.0f);
            doc->ref_stack.pop_back();
            return;
        }
        // Box units act first, then the clip's own transform, then m.
        T = svg_xf_mul(T, box_matrix(*box));
    }
    Svg_Canvas scratch = scratch_for(doc, layer);
    for (const auto& c : doc->xml.elements[clip].children)
        if (auto* ref = std::get_if<Xml_Element_Ref>(&c)) svg_draw(doc, ref->index, style, T, scratch, true);
    // The clip path may itself be clipped. That reduces the scratch before it is used, with m and
    // not T, as the outer clip's transform and units do not apply to it. A cycle ends in enter,
    // which clears the scratch and so the layer.
    if (!style.clip_path.empty()) svg_clip_apply(doc, style.clip_path, element, m, scratch);
    scale_layer(layer, scratch, [](const float* p) { return p[3]; });
    doc->spare.push_back(scratch);
    doc->ref_stack.pop_back();
}

// Works like svg_clip_apply, but the drawn content is cut to the mask's region and weighs the
// layer by luminance or alpha.
void svg_mask_apply(Svg_Doc* doc, std::string_view id, std::uint32_t element, const Svg_Xform& m, Svg_Canvas layer) {
    auto it = doc->ids.find(id);
    if (it == doc->ids.end() || svg_name(*doc, it->second) != "mask") return;
    const std::uint32_t mask = it->second;
    if (!enter(doc, mask, layer)) return;
    const Xml_Element& el = doc->xml.elements[mask];
    const Svg_Style style = svg_style_chain(doc, mask);
    const bool bbox_region = svg_attr(el, "maskUnits") != "userSpaceOnUse";
    const bool bbox_content = svg_attr(el, "maskContentUnits") == "objectBoundingBox";
    Svg_Box box;
    // The box is measured when either unit needs it. With both in user space it stays at its
    // default, and an element without area can still be masked.
    if (bbox_region || bbox_content) {
        auto b = element_box(doc, element);
        if (!b) {
            std::fill(layer.pixels.begin(), layer.pixels.end(), 0.0f);
            doc->ref_stack.pop_back();
            return;
        }
        box = *b;
    }
    const auto region = svg_region(*doc, mask, bbox_region, box);
    Svg_Canvas scratch = scratch_for(doc, layer);
    const Svg_Xform T = bbox_content ? svg_xf_mul(m, box_matrix(box)) : m;
    // Counts the masks whose content is being drawn, nested ones included, so it must go down
    // again as soon as the children are done.
    doc->mask_depth += 1;
    for (const auto& c : el.children)
        if (auto* ref = std::get_if<Xml_Element_Ref>(&c)) svg_draw(doc, ref->index, style, T, scratch, false);
    doc->mask_depth -= 1;
    // Uses m and not T, because the region follows maskUnits and the content maskContentUnits. It
    // must come before scaling, since it limits what the scratch lets through.
    svg_clip_rect(doc, scratch, m, region);
    // The luminance is taken from premultiplied colour, so alpha is already in it: opaque white
    // keeps the layer whole, half-transparent white halves it, and opaque red leaves 0.2125.
    if (style.mask_alpha)
        scale_layer(layer, scratch, [](const float* p) { return p[3]; });
    else
        scale_layer(layer, scratch, [](const float* p) { return 0.2125f * p[0] + 0.7154f * p[1] + 0.0721f * p[2]; });
    doc->spare.push_back(scratch);
    doc->ref_stack.pop_back();
}

}  // namespace veska
