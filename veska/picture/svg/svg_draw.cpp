// Rendering SVG documents: the entry points, the tree walk, shapes and path data,
// painting, canvases and compositing, and embedded pictures.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <sodium.h>

#include "veska/picture/svg/svg.hpp"

namespace veska {

namespace {

// Turns the bytes of an SVG document into pixels, or into the size it asks for. A render opens the
// document, fixes the root transform and viewport, then recurses over the elements, handing each
// one its parent's style, transform and canvas. Shapes become paths, paths become raster edges,
// and the edges' coverage is blended through a shader a band of rows at a time. An element that
// must be treated as a whole is drawn into a float layer first and then blended back. The document
// object carries the shared state (viewport, depth, stack of uses, work counter, pools of layers
// and rasters), and a function that changes the viewport, depth or stack puts it back before
// returning.
constexpr int depth_limit = svg_depth_limit;

// Points are columns, so in a product svg_xf_mul(m, t) the right-hand transform acts on the point
// first. {1, 0, 0, 1, 5, 7} takes (2, 3) to (7, 10).
std::array<float, 2> apply(const Svg_Xform& m, float x, float y) { return {m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f}; }

Svg_Xform translate(float x, float y) { return {1, 0, 0, 1, x, y}; }

// Percentages are measured against doc.viewport as it stands at the call, so the viewport must
// already be that of the element whose length is read.
float resolve(const Svg_Doc& doc, Svg_Length len, Svg_Axis axis, float font_size) {
    return svg_resolve_length(len, axis, doc.viewport, font_size);
}

// An attribute length in user units; `fallback` when missing or unreadable.
float attr_length(const Svg_Doc& doc, const Xml_Element& e, std::string_view name, Svg_Axis axis, Svg_Length fallback,
                  float font_size) {
    auto l = svg_parse_length(svg_attr(e, name));
    return resolve(doc, l ? *l : fallback, axis, font_size);
}

// Like attr_length, but a missing length stays distinguishable from a zero one, which the corner
// and ellipse radii depend on.
std::optional<float> optional_length(const Svg_Doc& doc, const Xml_Element& e, std::string_view name, Svg_Axis axis,
                                     float font_size) {
    auto l = svg_parse_length(svg_attr(e, name));
    if (!l) return std::nullopt;
    return resolve(doc, *l, axis, font_size);
}

Svg_Kind kind_of(const Svg_Doc& doc, std::uint32_t e) {
    auto l = svg_local(doc.xml.elements[e].name);
    return l.ok ? svg_kind_of(l.name) : Svg_Kind::Other;
}

// Rests on the order of the enumerators: the shapes must stay contiguous from Path to Polygon.
// svg_draw's default case hands whatever its other cases don't name to the shape code.
bool is_shape(Svg_Kind k) { return k >= Svg_Kind::Path && k <= Svg_Kind::Polygon; }

// A canvas pixel's four channels read as floats and written back, from either store.
void px_load(const float* p, float* v) {
    std::copy_n(p, 4, v);
}
// Bytes hold straight colour while the floats are premultiplied, so colour is multiplied by alpha
// on the way in. A byte pixel of 255 with alpha 128 loads as about 0.502 in both colour and alpha.
void px_load(const std::uint8_t* p, float* v) {
    const float a = static_cast<float>(p[3]) * (1.0f / 255);
    for (int k = 0; k < 3; ++k) v[k] = static_cast<float>(p[k]) * (1.0f / 255) * a;
    v[3] = a;
}
void px_store(float* p, const float* v) {
    std::copy_n(v, 4, p);
}
// Straight colour keeps its 8 bits however faint the pixel; a pixel whose alpha rounds to
// nothing is transparent black.
void px_store(std::uint8_t* p, const float* v) {
    const float a = v[3] > 0 ? (v[3] < 1 ? v[3] : 1) : 0;  // NaN to 0
    const auto alpha = static_cast<std::uint8_t>(a * 255 + 0.5f);
    // Leaving here also keeps the division by alpha below from ever seeing a zero.
    if (alpha == 0) {
        std::memset(p, 0, 4);
        return;
    }
    for (int k = 0; k < 3; ++k) {
        // Undoes the premultiplying. With v[k] 0.25 and alpha 0.5 the straight colour is 0.5,
        // stored as 128. The clamp catches colour slightly above its alpha, and NaN falls to 0.
        const float c = v[k] / a;
        p[k] = static_cast<std::uint8_t>((c > 0 ? (c < 1 ? c : 1) : 0) * 255 + 0.5f);
    }
    p[3] = alpha;
}

// Calls f with the canvas's first pixel, of whichever store it has.
template <typename F>
void with_pixels(const Svg_Canvas& c, F f) {
    // f must accept both pointer types, so callers pass a lambda taking auto*. The narrow store
    // wins when present; svg_render's output canvas has one, while canvases from svg_canvas_make
    // hold floats.
    if (!c.narrow.empty())
        f(c.narrow.data());
    else
        f(c.pixels.data());
}

std::int64_t canvas_area(const Svg_Canvas& c) {
    // One factor is widened first so the product is computed in 64 bits.
    return std::int64_t{c.width} * c.height;
}

// What a fill and its compositing cost: the pixels of its bounds, twice, and its edges.
void count_fill(Svg_Doc* doc, const Svg_Raster& r, std::size_t edges) {
    auto [x0, y0, x1, y1] = r.bounds;
    const std::int64_t area = x1 > x0 && y1 > y0 ? std::int64_t{x1 - x0} * (y1 - y0) : 0;
    // Bounds of 10 by 20 pixels with 4 edges add 2 * 200 + 4 = 404. svg_draw compares the running
    // total with the budget before it starts an element, so an element already under way is
    // finished even if it overshoots.
    doc->paint_work += 2 * area + static_cast<std::int64_t>(edges);
}

// Fills the raster's edges and composites their coverage through the shader, a band of
// rows at a time, and counts what that cost.
void fill_composite(Svg_Doc* doc, Svg_Canvas canvas, Svg_Raster* r, bool evenodd, const Svg_Shader& sh, float opacity) {
    // Read before the fill, so the count doesn't depend on what filling leaves in the edge list.
    const std::size_t edges = r->edges.size();
    svg_raster_fill(r, evenodd, [&](int y0, int y1) { svg_composite(canvas, *r, sh, opacity, y0, y1); });
    count_fill(doc, *r, edges);
}

// A root length for sizing: not a percentage and above 0; em 16 and ex 8 pixels.
std::optional<float> root_size(const Xml_Element& e, std::string_view name) {
    auto l = svg_parse_length(svg_attr(e, name));
    // A percentage has nothing to be a percentage of at the root, so it counts as no size given.
    // "2em" gives 32.
    if (!l || l->unit == Svg_Unit::Percent) return std::nullopt;
    float v = l->unit == Svg_Unit::Em ? l->value * 16 : l->unit == Svg_Unit::Ex ? l->value * 8 : l->value;
    // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
    if (!(v > 0)) return std::nullopt;
    return v;
}

Svg_Xform fit_box(const Svg_Aspect& a, float x, float y, float w, float h, float px, float py, float pw, float ph) {
    return svg_fit(a, {x, y}, {w, h}, {px, py}, {pw, ph});
}

void svg_children(Svg_Doc* doc, std::uint32_t e, const Svg_Style& style, const Svg_Xform& m, Svg_Canvas canvas,
                  bool clip) {
    // Children are painted in document order, so later ones land on top. Text nodes and other
    // non-element content are passed over.
    for (const auto& c : doc->xml.elements[e].children)
        if (auto* ref = std::get_if<Xml_Element_Ref>(&c)) svg_draw(doc, ref->index, style, m, canvas, clip);
}

void svg_viewport(Svg_Doc* doc, std::uint32_t e, const Svg_Style& style, const Svg_Xform& m, Svg_Canvas canvas,
                  bool own_layer, std::array<float, 2> pos, std::array<float, 2> size) {
    // pos and size are in the coordinates of m, the outer system, while the children are drawn
    // through t, the inner one. With a viewBox of 0 0 10 10 in a 100 by 100 area, t scales by 10,
    // and a child's width of 50% is 5 inner units, or 50 outer ones.
    const Xml_Element& el = doc->xml.elements[e];
    Svg_Xform t = svg_xf_mul(m, translate(pos[0], pos[1]));
    // Lengths below this element resolve against the new viewport; siblings drawn afterwards need
    // the old one, so it is put back at the end.
    auto saved = doc->viewport;
    if (auto vb = svg_parse_viewbox(svg_attr(el, "viewBox"))) {
        Svg_Aspect a = svg_aspect(svg_attr(el, "preserveAspectRatio"));
        t = svg_xf_mul(m, fit_box(a, vb->x, vb->y, vb->width, vb->height, pos[0], pos[1], size[0], size[1]));
        doc->viewport = {vb->width, vb->height};
    } else {
        doc->viewport = size;
    }
    // svg_clip_rect wipes whatever lies outside the rectangle, so the target may hold nothing but
    // this element's drawing. A nested svg element already gets its layer from needs_layer; a
    // symbol drawn by a use has none and asks for one here.
    Svg_Canvas target = own_layer ? svg_layer(doc, canvas.width, canvas.height) : canvas;
    if (own_layer) doc->paint_work += 2 * canvas_area(canvas);
    for (const auto& c : el.children)
        if (auto* ref = std::get_if<Xml_Element_Ref>(&c)) svg_draw(doc, ref->index, style, t, target, false);
    // Clipped through m rather than t, because the rectangle is given in outer coordinates.
    svg_clip_rect(doc, target, m, {pos[0], pos[1], size[0], size[1]});
    if (own_layer) {
        svg_canvas_over(canvas, target, 1);
        // Handed back only after it has been blended, since svg_layer clears a spare canvas and
        // gives it out again.
        doc->spare.push_back(target);
    }
    doc->viewport = saved;
}

void svg_draw_use(Svg_Doc* doc, const Xml_Element& el, std::uint32_t index, const Svg_Style& style, const Svg_Xform& m,
                  Svg_Canvas canvas, bool clip) {
    auto target = svg_ref(*doc, svg_href(el));
    if (!target) return;
    // The stack holds the uses now being expanded. A use inside the very group it refers to would
    // otherwise recurse until the depth limit; its second visit ends here. Drawing the same use
    // again later is fine, as it has been popped by then.
    if (std::find(doc->use_stack.begin(), doc->use_stack.end(), index) != doc->use_stack.end()) return;
    doc->use_stack.push_back(index);
    float x = attr_length(*doc, el, "x", Svg_Axis::Width, {}, style.font_size);
    float y = attr_length(*doc, el, "y", Svg_Axis::Height, {}, style.font_size);
    if (svg_name(*doc, *target) == "symbol") {
        // A symbol adds nothing to a clip path.
        if (!clip) {
            // The symbol doesn't pass through svg_draw, so its style is worked out and its display
            // checked here. x and y become the viewport's position instead of a translation.
            Svg_Style sym = svg_style(doc, *target, style);
            float w = attr_length(*doc, el, "width", Svg_Axis::Width, {100, Svg_Unit::Percent}, style.font_size);
            float h = attr_length(*doc, el, "height", Svg_Axis::Height, {100, Svg_Unit::Percent}, style.font_size);
            if (sym.display && w > 0 && h > 0) svg_viewport(doc, *target, sym, m, canvas, true, {x, y}, {w, h});
        }
    } else {
        // The offset sits outside the target's own transform, which svg_draw multiplies in on the
        // right.
        svg_draw(doc, *target, style, svg_xf_mul(m, translate(x, y)), canvas, clip);
    }
    doc->use_stack.pop_back();
}

void record_usage(Svg_Doc* doc, Svg_Role role) {
    if (role == Svg_Role::Text) {
        doc->used_text = true;
    } else if (role == Svg_Role::None) {
        doc->used_fixed = true;
    } else {
        // A role colour makes the picture themed and also rules out text_only, which svg_render
        // reports only when used_fixed was never set.
        doc->used_role = true;
        doc->used_fixed = true;
    }
}

}  // namespace

void svg_paint_path(Svg_Doc* doc, const Path& outline, const Svg_Style& style, const Svg_Xform& m, Svg_Canvas canvas,
                    bool clip, float opacity, bool may_fill, const Svg_Box* given_box) {
    // Fill goes down before stroke, so the stroke covers the inner half of its own width. opacity
    // multiplies both, and is 1 when the caller has put the element on a layer.
    Svg_Raster* r = svg_raster_for(doc, canvas);
    if (clip) {
        svg_raster_path(r, outline, m);
        // For clipping only the alpha left on the canvas matters, so the outline is filled with
        // solid white, and the element's paints, stroke and opacity are ignored.
        fill_composite(doc, canvas, r, style.clip_rule == 1,
                       Svg_Shader{.kind = Svg_Shader_Kind::Solid, .color = {1, 1, 1, 1}}, 1);
        return;
    }
    Svg_Paint fill = style.fill, stroke = style.stroke;
    const bool symbolic = doc->colors && doc->colors->symbolic;
    // In a symbolic drawing an element without a role takes the text colour.
    Svg_Role r_role = style.role == Svg_Role::None ? Svg_Role::Text : style.role;
    if (symbolic) {
        // Gradients and patterns are replaced along with plain colours; a paint of None stays
        // None, so the set of painted areas is unchanged.
        for (Svg_Paint* p : {&fill, &stroke})
            if (p->kind != Svg_Paint_Kind::None)
                *p = Svg_Paint{.kind = Svg_Paint_Kind::Color, .color = doc->role_colors[static_cast<std::size_t>(r_role)]};
    }
    auto diag = Svg_Axis::Diagonal;
    float width = resolve(*doc, style.stroke_width, diag, style.font_size);
    // Outside symbolic mode a plain colour or a paint server has no role and counts as a fixed
    // colour. A paint that follows the current colour carries the role that colour came with.
    auto paint_role = [&](const Svg_Paint& p) {
        if (p.kind == Svg_Paint_Kind::Color) return symbolic ? r_role : Svg_Role::None;
        if (p.kind == Svg_Paint_Kind::Current) return style.color_role;
        return Svg_Role::None;
    };
    // Painting done while a mask is in progress doesn't touch the usage flags.
    if (doc->mask_depth == 0) {
        if (fill.kind != Svg_Paint_Kind::None && may_fill) record_usage(doc, paint_role(fill));
        if (stroke.kind != Svg_Paint_Kind::None && width > 0) record_usage(doc, paint_role(stroke));
    }
    // Paint servers in bounding-box units measure the outline in user space.
    Svg_Box box;
    // A box from the caller takes precedence. Otherwise the outline is walked only when a paint
    // refers to a server, as nothing else here needs the box.
    if (given_box) box = *given_box;
    else if (fill.kind == Svg_Paint_Kind::Url || stroke.kind == Svg_Paint_Kind::Url) svg_path_box(outline, Svg_Xform{}, &box);
    Svg_Shader sh;
    // When no shader can be made the fill is skipped and the stroke still gets its turn. Each
    // successful svg_shader is paired with svg_shader_done after the pixels are written.
    if (fill.kind != Svg_Paint_Kind::None && may_fill && svg_shader(doc, fill, style, m, box, &sh)) {
        svg_raster_path(r, outline, m);
        fill_composite(doc, canvas, r, style.fill_rule == 1, sh, style.fill_opacity * opacity);
        svg_shader_done(doc, sh);
    }
    if (stroke.kind != Svg_Paint_Kind::None && width > 0) {
        if (!svg_shader(doc, stroke, style, m, box, &sh)) return;
        r = svg_raster_for(doc, canvas);
        std::vector<float> dashes;
        float offset = 0;
        if (!style.dash_array.empty()) {
            std::size_t n = style.dash_array.size();
            // An odd list is repeated once so that dashes and gaps alternate: 5 3 2 becomes 5 3 2
            // 5 3 2.
            std::size_t count = n % 2 == 1 ? 2 * n : n;
            float total = 0;
            bool valid = true;
            for (std::size_t i = 0; i < count; ++i) {
                float d = resolve(*doc, style.dash_array[i % n], diag, style.font_size);
                // The negated test catches NaN as well as negative lengths. One bad entry discards
                // the whole list.
                if (!(d >= 0)) valid = false;
                total += d;
                dashes.push_back(d);
            }
            // With no usable dashes, or lengths that add up to zero, the line is drawn solid and
            // the offset stays 0.
            if (!valid || !(total > 0)) dashes.clear();
            else offset = resolve(*doc, style.dash_offset, diag, style.font_size);
        }
        // The style keeps these as raw bytes; anything above 2 is folded to 2 before the cast to
        // an enumerator.
        Stroke_Style ss{.line_cap = static_cast<Line_Cap>(std::min<std::uint8_t>(style.line_cap, 2)),
                        .line_join = static_cast<Svg_Join>(std::min<std::uint8_t>(style.line_join, 2)),
                        .miter_limit = style.miter_limit};
        svg_stroke(r, outline, ss, m, dashes, width, offset);
        // Filled nonzero whatever the element's fill rule: under even-odd, a stroke that crosses
        // itself would have a hole at the crossing.
        fill_composite(doc, canvas, r, false, sh, style.stroke_opacity * opacity);
        svg_shader_done(doc, sh);
    }
}

namespace {

void svg_draw_shape(Svg_Doc* doc, std::uint32_t e, Svg_Kind kind, const Svg_Style& style, const Svg_Xform& m,
                    Svg_Canvas canvas, float opacity, bool clip) {
    // Visibility is tested at the leaves and not in svg_draw, so a hidden group can still have
    // visible children. A line is passed on as not fillable, since it encloses no area.
    if (!style.visible) return;
    auto outline = svg_shape_path(doc, e, kind, style, m);
    if (!outline) return;
    svg_paint_path(doc, *outline, style, m, canvas, clip, opacity, kind != Svg_Kind::Line);
}

// ---- embedded pictures ----

// A picture of at most `max_pixels` pixels from a data URI, through the decoding hub.
std::optional<Image> decode_data_uri(std::string_view href, std::int64_t max_pixels) {
    if (href.size() <= 4 || href.substr(0, 5) != "data:") return std::nullopt;
    std::size_t comma = href.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    // For "data:image/png;base64,..." the header is "image/png;base64". The length test that
    // follows keeps size() - 7 from wrapping below zero.
    std::string_view header = href.substr(5, comma - 5);
    if (header.size() <= 6 || header.substr(header.size() - 7) != ";base64") return std::nullopt;
    std::string payload;
    // The decoder is given no set of characters to ignore, so line breaks and spaces inside the
    // attribute must be taken out first.
    for (char c : href.substr(comma + 1))
        if (c != '\t' && c != '\n' && c != '\r' && c != ' ') payload.push_back(c);
    // Four characters make three bytes, and the extra three cover a remainder: 10 characters
    // reserve 9 bytes, where at most 7 are needed.
    std::vector<std::uint8_t> bytes(payload.size() / 4 * 3 + 3);
    std::size_t len = 0;
    // This variant expects padding, and with no end pointer passed, a payload that can't be read
    // to its last character is an error, not a short result.
    if (sodium_base642bin(bytes.data(), bytes.size(), payload.data(), payload.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    bytes.resize(len);
    Image img;
    // Only the start of the header is compared, so further parameters may follow the type.
    // image/jpg is accepted as another spelling of image/jpeg.
    bool png = header.substr(0, 9) == "image/png";
    bool jpeg = header.substr(0, 10) == "image/jpeg" || header.substr(0, 9) == "image/jpg";
    if (!(png || jpeg) || !picture_decode(png ? "image/png" : "image/jpeg", bytes, &img, max_pixels))
        return std::nullopt;
    return img;
}

Image half_level(const Image& src) {
    // Odd sizes round up so no column or row is lost: a picture 5 wide gives 3, and its last
    // column reads source columns 4 and 5, the latter clamped back to 4.
    int w = (src.width + 1) / 2, h = (src.height + 1) / 2;
    Image out;
    out.width = w;
    out.height = h;
    out.version = 1;
    out.pixels.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4, 0);
    auto px = [&](int x, int y) {
        x = std::min(x, src.width - 1);
        y = std::min(y, src.height - 1);
        return &src.pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(src.width) + static_cast<std::size_t>(x)) * 4];
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* q[4] = {px(2 * x, 2 * y), px(2 * x + 1, 2 * y), px(2 * x, 2 * y + 1), px(2 * x + 1, 2 * y + 1)};
            // Colour is weighted by alpha so that transparent pixels don't darken their
            // neighbours. One opaque red pixel among three empty ones gives full red with alpha
            // 64, not a dark red.
            int S = q[0][3] + q[1][3] + q[2][3] + q[3][3];
            // The output starts zeroed, so a fully transparent block is already right, and the
            // division by S is avoided.
            if (S == 0) continue;
            std::uint8_t* o = &out.pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 4];
            for (int c = 0; c < 3; ++c) {
                float sum = 0;
                for (auto* p : q) sum += static_cast<float>(p[c]) * p[3];
                o[c] = static_cast<std::uint8_t>(sum / static_cast<float>(S) + 0.5f);
            }
            o[3] = static_cast<std::uint8_t>(static_cast<float>(S) / 4 + 0.5f);
        }
    return out;
}

void svg_draw_image(Svg_Doc* doc, const Xml_Element& el, const Svg_Style& style, const Svg_Xform& m, Svg_Canvas canvas,
                    float opacity) {
    if (!style.visible) return;
    std::string_view href = svg_href(el);
    // Decoded pictures are kept by their href for the life of the document. A failed decode is
    // stored as null, so a broken picture used many times is tried only once.
    auto found = doc->pictures.find(href);
    if (found == doc->pictures.end()) {
        std::unique_ptr<Svg_Picture> pic;
        if (auto img = decode_data_uri(href, doc->picture_pixels)) {
            // The pixel allowance is shared by all pictures in the document; each later one may
            // use only what is left.
            doc->picture_pixels -= std::int64_t{img->width} * img->height;
            pic = std::make_unique<Svg_Picture>();
            pic->levels.push_back(std::move(*img));
        }
        found = doc->pictures.emplace(href, std::move(pic)).first;
    }
    Svg_Picture* pic = found->second.get();
    if (!pic) return;
    // A picture's colours don't follow the theme, so it counts as fixed colour.
    if (doc->mask_depth == 0) doc->used_fixed = true;
    const float iw = static_cast<float>(pic->levels[0].width), ih = static_cast<float>(pic->levels[0].height);
    auto length = [&](std::string_view name, Svg_Axis axis, float fallback) {
        auto l = svg_parse_length(svg_attr(el, name));
        return l ? resolve(*doc, *l, axis, style.font_size) : fallback;
    };
    float x = length("x", Svg_Axis::Width, 0), y = length("y", Svg_Axis::Height, 0);
    // -1 stands for missing, and a negative value in the document is treated the same way. For a
    // 200 by 100 picture with only a width of 50, the height becomes 50 * 100 / 200 = 25.
    float w = length("width", Svg_Axis::Width, -1), h = length("height", Svg_Axis::Height, -1);
    if (w < 0 && h < 0) w = iw, h = ih;
    else if (w < 0) w = h * iw / ih;
    else if (h < 0) h = w * ih / iw;
    if (!(w > 0) || !(h > 0)) return;
    Svg_Aspect a = svg_aspect(svg_attr(el, "preserveAspectRatio"));
    Svg_Xform place;
    float sx = w / iw, sy = h / ih;
    if (a.none) {
        place = {sx, 0, 0, sy, x, y};
    } else {
        // The larger scale covers the whole box, the smaller one fits inside it. A 100 by 50
        // picture in a 100 by 100 box, not sliced, gets scale 1 and 50 units of spare height; an
        // alignment of 0.5 moves it down by 25. When slicing, the spare is negative and the
        // picture overhangs the box.
        float s = std::isnan(sx) ? sy : a.slice ? std::max(sx, sy) : std::min(sx, sy);
        place = {s, 0, 0, s, x + a.align[0] * (w - iw * s), y + a.align[1] * (h - ih * s)};
    }
    Svg_Xform M = svg_xf_mul(m, place);
    // The lengths of the transform's columns tell how many canvas pixels one picture pixel covers
    // along each of its axes.
    float c0 = std::sqrt(M.a * M.a + M.b * M.b), c1 = std::sqrt(M.c * M.c + M.d * M.d);
    float mm = std::isnan(c0) ? c1 : std::min(c0, c1);
    std::size_t level = 0;
    // Sampling blends just four pixels, so shrinking below half size would skip some altogether.
    // Halved copies are used instead: at a scale of 0.2 level 1 brings it to 0.4 and level 2 to
    // 0.8, where the loop stops.
    if (mm < 0.5f) {
        float scale = mm;
        for (;;) {
            const Image& cur = pic->levels[level];
            if (cur.width == 1 && cur.height == 1) break;
            // Levels are built on first need and kept with the picture. cur must not be read after
            // this, as adding a level may move the others.
            if (level + 1 >= pic->levels.size()) pic->levels.push_back(half_level(cur));
            ++level;
            scale *= 2;
            if (scale >= 0.5f) break;
        }
    }
    // Taken once the chain has stopped growing, because the shader keeps a pointer to this level
    // until compositing is done.
    const Image& use = pic->levels[level];
    // Maps pixels of the chosen level to the canvas. The ratio is taken from the actual sizes
    // because of the rounding up: 5 wide against a level 3 wide is 5/3, not 2.
    Svg_Xform sampling = svg_xf_mul(M, Svg_Xform{iw / static_cast<float>(use.width), 0, 0, ih / static_cast<float>(use.height), 0, 0});
    auto inverse = svg_xf_invert(sampling);
    // A transform that flattens the picture to a line or point leaves nothing to draw.
    if (!inverse) return;
    Svg_Shader sh{.kind = Svg_Shader_Kind::Picture, .inverse = *inverse, .picture = &use};
    Svg_Raster* r = svg_raster_for(doc, canvas);
    // A sliced picture overhangs its box, so the box itself is the shape filled. Otherwise the
    // picture's own rectangle is used.
    if (a.slice && !a.none) {
        Path_Point rect[4] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
        svg_raster_piece(r, m, rect);
    } else {
        Path_Point rect[4] = {{0, 0}, {iw, 0}, {iw, ih}, {0, ih}};
        svg_raster_piece(r, M, rect);
    }
    svg_raster_fill(r, false, [&](int y0, int y1) { svg_composite(canvas, *r, sh, opacity, y0, y1); });
    count_fill(doc, *r, 4);
}

// ---- the walk ----

bool needs_layer(const Svg_Style& s, Svg_Kind kind, std::uint32_t e, bool clip, bool filtered) {
    // While a clip path is being drawn, paint effects don't matter; only a clip path on the
    // clipping element itself needs a layer.
    if (clip) return !s.clip_path.empty();
    if (!s.mask.empty() || !s.clip_path.empty() || filtered) return true;
    // A nested svg element is clipped to its viewport by wiping everything outside it, so it needs
    // a canvas with nothing else on it. Element 0 is the root and is drawn straight onto the
    // canvas it is given.
    if (kind == Svg_Kind::Svg && e != 0) return true;
    // A picture applies its own opacity while sampling. A shape with only a fill or only a stroke
    // can multiply it in directly; with both, the fill would show through the half-transparent
    // stroke where they overlap.
    if (s.opacity < 1 && kind != Svg_Kind::Image) {
        if (!is_shape(kind)) return true;
        return s.fill.kind != Svg_Paint_Kind::None && s.stroke.kind != Svg_Paint_Kind::None;
    }
    return false;
}

}  // namespace

// Draws one element and what is below it. parent is the style to inherit from and pm the transform
// outside the element's own. With clip set, the element adds its shape to a clip path instead of
// being painted.
void svg_draw(Svg_Doc* doc, std::uint32_t e, const Svg_Style& parent, const Svg_Xform& pm, Svg_Canvas canvas, bool clip) {
    const Xml_Element& el = doc->xml.elements[e];
    if (el.kind != Xml_Kind::Element) return;
    auto local = svg_local(el.name);
    if (!local.ok) return;
    Svg_Kind kind = svg_kind_of(local.name);
    if (kind == Svg_Kind::Other) return;
    // Groups are refused too, so a use inside a clip path that points at a group adds nothing.
    if (clip && !(is_shape(kind) || kind == Svg_Kind::Text || kind == Svg_Kind::Use)) return;
    // Running into a limit drops the element without an error; whatever was drawn before stays.
    // From the next line on, every way out must take the depth back down.
    if (doc->depth >= depth_limit || doc->paint_work > doc->paint_budget || !svg_visit(doc)) return;
    doc->depth += 1;
    Svg_Style style = svg_style(doc, e, parent);
    // This drops the whole subtree, unlike a hidden element, whose children are still visited.
    if (!style.display) {
        doc->depth -= 1;
        return;
    }
    Svg_Xform m = svg_xf_mul(pm, svg_transform(svg_attr(el, "transform")));
    // A filter's layer covers only its region: nothing outside it reaches the output. A
    // filter given up before it starts leaves the element drawn as it is, with no layer.
    std::optional<Svg_Filter_Place> filter;
    if (!clip && !style.filter.empty()) {
        filter = svg_filter_place(doc, style.filter, e, m, canvas.width, canvas.height);
        if (filter && filter->given_up) filter.reset();
        // A filter whose result is nothing, or whose region is empty, hides the element, so
        // drawing it would be wasted work.
        if (filter && (filter->vanishes || filter->x0 == filter->x1 || filter->y0 == filter->y1)) {
            doc->depth -= 1;
            return;
        }
    }
    const int left = filter ? filter->x0 : 0, top = filter ? filter->y0 : 0;
    bool layered = needs_layer(style, kind, e, clip, filter.has_value());
    Svg_Canvas target = !layered ? canvas
                        : filter ? svg_layer(doc, filter->x1 - filter->x0, filter->y1 - filter->y0)
                                 : svg_layer(doc, canvas.width, canvas.height);
    if (layered) doc->paint_work += 2 * canvas_area(target);
    // Shifts the drawing so the region's corner falls on the layer's pixel (0, 0). With a corner
    // at (40, 30), what was at (50, 50) lands at (10, 20). This comes after svg_filter_place,
    // which works in the coordinates of the full canvas; the final blend adds the offset back.
    if (filter) m = svg_xf_mul(translate(static_cast<float>(-left), static_cast<float>(-top)), m);
    // A layer gets the opacity when it is blended back. Applying it here as well would turn 0.5
    // into 0.25.
    float opacity = layered || clip ? 1 : style.opacity;
    switch (kind) {
        case Svg_Kind::Svg:
            // The root's placement and viewport were settled by svg_render, so only a nested svg
            // element reads its own position and size here.
            if (e != 0) {
                float x = attr_length(*doc, el, "x", Svg_Axis::Width, {}, style.font_size);
                float y = attr_length(*doc, el, "y", Svg_Axis::Height, {}, style.font_size);
                float w = attr_length(*doc, el, "width", Svg_Axis::Width, {100, Svg_Unit::Percent}, style.font_size);
                float h = attr_length(*doc, el, "height", Svg_Axis::Height, {100, Svg_Unit::Percent}, style.font_size);
                // No extra layer is asked for, since needs_layer has already given this element
                // one.
                if (w > 0 && h > 0) svg_viewport(doc, e, style, m, target, false, {x, y}, {w, h});
                break;
            }
            svg_children(doc, e, style, m, target, clip);
            break;
        case Svg_Kind::Group: svg_children(doc, e, style, m, target, clip); break;
        case Svg_Kind::Use: svg_draw_use(doc, el, e, style, m, target, clip); break;
        case Svg_Kind::Switch:
            // Only the first child of a known kind is drawn. Its display or visibility is not
            // looked at here, so a hidden first child doesn't pass the turn on to the next.
            for (const auto& c : el.children) {
                auto* ref = std::get_if<Xml_Element_Ref>(&c);
                if (!ref || kind_of(*doc, ref->index) == Svg_Kind::Other) continue;
                svg_draw(doc, ref->index, style, m, target, clip);
                break;
            }
            break;
        case Svg_Kind::Image: svg_draw_image(doc, el, style, m, target, opacity); break;
        case Svg_Kind::Text: svg_draw_text(doc, e, style, m, target, clip); break;
        default: svg_draw_shape(doc, e, kind, style, m, target, opacity, clip); break;
    }
    if (layered) {
        // The order is fixed by SVG: filter, then clip, then mask, then opacity. The clip and mask
        // therefore also cut what a filter has spread beyond the shape.
        if (filter) svg_filter_apply(doc, *filter, m, target);
        if (!style.clip_path.empty()) svg_clip_apply(doc, style.clip_path, e, m, target);
        if (!clip && !style.mask.empty()) svg_mask_apply(doc, style.mask, e, m, target);
        svg_canvas_over(canvas, target, clip ? 1 : style.opacity, left, top);
        // The layer may be given out and cleared from here on, so nothing may read target after
        // this.
        doc->spare.push_back(target);
    }
    doc->depth -= 1;
}

// ---- canvases ----

Svg_Canvas svg_canvas_make(Svg_Doc* doc, int width, int height) {
    // The document owns the floats. A Svg_Canvas is a view of them, so copies passed by value
    // write to the same pixels and must not outlive the document.
    auto& store = doc->canvas_store.emplace_back(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0.0f);
    return Svg_Canvas{store, width, height};
}

Svg_Canvas svg_layer(Svg_Doc* doc, int width, int height) {
    // A spare canvas is reused only at exactly the same size. It is removed by moving the last one
    // into its slot, so the order of the pool carries no meaning.
    for (std::size_t i = doc->spare.size(); i-- > 0;) {
        Svg_Canvas c = doc->spare[i];
        if (c.width != width || c.height != height) continue;
        doc->spare[i] = doc->spare.back();
        doc->spare.pop_back();
        // Leftovers from the previous use would otherwise show through, since a new layer is
        // expected to be transparent.
        std::fill(c.pixels.begin(), c.pixels.end(), 0.0f);
        return c;
    }
    return svg_canvas_make(doc, width, height);
}

// src must be a float canvas and must fit inside dst at (x, y); neither is tested here. Both sides
// are premultiplied when blended, so colour is scaled by opacity alone and not by alpha again.
void svg_canvas_over(Svg_Canvas dst, const Svg_Canvas& src, float opacity, int x, int y) {
    const auto w = static_cast<std::size_t>(src.width);
    with_pixels(dst, [&](auto* pixels) {
        for (int row = 0; row < src.height; ++row) {
            const float* s = &src.pixels[static_cast<std::size_t>(row) * w * 4];
            auto* d = pixels + (static_cast<std::size_t>(y + row) * static_cast<std::size_t>(dst.width) +
                                static_cast<std::size_t>(x)) *
                                   4;
            for (std::size_t i = 0; i < w; ++i, s += 4, d += 4) {
                // A pixel of alpha 0.5 under an opacity of 0.5 covers a quarter of what is below:
                // dst keeps 0.75 of itself.
                float a = s[3] * opacity;
                if (!(a > 0)) continue;
                float v[4];
                px_load(d, v);
                for (int k = 0; k < 3; ++k) v[k] = v[k] * (1 - a) + s[k] * opacity;
                v[3] = a + (1 - a) * v[3];
                px_store(d, v);
            }
        }
    });
}

// At a width of 4096 this makes a band of 64 rows. A canvas 512 wide gets up to 512 rows, and
// never more than its height.
constexpr int coverage_band_floats = 1 << 18;

Svg_Raster* svg_raster_for(Svg_Doc* doc, const Svg_Canvas& canvas) {
    // There is one raster per canvas size, shared by all fills of that size, so a fill has to be
    // finished before another begins on the same raster.
    for (auto& slot : doc->rasters)
        if (slot.raster.width == canvas.width && slot.raster.height == canvas.height) return &slot.raster;
    auto& slot = doc->rasters.emplace_back();
    // The coverage of a band of rows at a time: a fill over the whole canvas holds a sliver
    // of it, not another plane of the canvas's size.
    const int rows = std::clamp(coverage_band_floats / std::max(canvas.width, 1), 1, std::max(canvas.height, 1));
    // The plane is sized first because the raster is then built around it.
    slot.plane.assign(static_cast<std::size_t>(canvas.width) * static_cast<std::size_t>(rows), 0.0f);
    slot.raster = plane_raster_make(canvas.width, canvas.height, slot.plane);
    return &slot.raster;
}

void svg_clip_rect(Svg_Doc* doc, Svg_Canvas canvas, const Svg_Xform& m, std::array<float, 4> rect) {
    Svg_Raster* r = svg_raster_for(doc, canvas);
    auto [x, y, w, h] = rect;
    Path_Point pts[4] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
    // The transformed rectangle is rasterised like any shape, so a rotated or fractional edge
    // fades instead of cutting whole pixels.
    svg_raster_piece(r, m, pts);
    const auto stride = static_cast<std::size_t>(canvas.width);
    // Row py of the canvas scaled by its coverage: none outside the rectangle's bounds.
    auto scale_row = [&](int py, const float* coverage) {
        const auto [x0, y0, x1, y1] = r->bounds;
        for (int px = 0; px < canvas.width; ++px) {
            const bool inside = coverage && px >= x0 && px < x1;
            const float f = inside ? coverage[px] : 0.0f;
            // Fully covered pixels keep their value, so they are left unread.
            if (f >= 1) continue;
            const std::size_t at = (static_cast<std::size_t>(py) * stride + static_cast<std::size_t>(px)) * 4;
            with_pixels(canvas, [&](auto* pixels) {
                float v[4];
                px_load(pixels + at, v);
                for (float& c : v) c *= f;
                px_store(pixels + at, v);
            });
        }
    };
    svg_raster_fill(r, false, [&](int top, int end) {
        // The coverage plane holds just the current band, hence the row is counted from top and
        // not from the canvas's first row.
        for (int py = top; py < end; ++py) scale_row(py, &r->coverage[static_cast<std::size_t>(py - top) * stride]);
    });
    const auto [x0, y0, x1, y1] = r->bounds;
    // The fill reports nothing for rows the rectangle doesn't reach, and those must be wiped too.
    // Bounds without width wipe every row.
    for (int py = 0; py < canvas.height; ++py)
        if (py < y0 || py >= y1 || x0 >= x1) scale_row(py, nullptr);
}

Rgba svg_lut(const Svg_Shader& sh, float t) {
    switch (sh.spread) {
        case Svg_Spread::Pad: break;
        // The period is 2: 1.3 folds to 0.7, 2.25 to 0.25, and -0.25 to 0.25.
        case Svg_Spread::Reflect: {
            float u = std::abs(t);
            u = u - 2 * std::floor(u / 2);
            t = u > 1 ? 2 - u : u;
            break;
        }
        // floor rounds down, so negative values wrap upwards: -0.25 becomes 0.75.
        case Svg_Spread::Repeat: t = t - std::floor(t); break;
    }
    // std::clamp passes NaN through, and casting that to an index is undefined, so it is turned
    // into 0 first. An in-range t picks one of the entries 0 to 255: 0.5 gives 128.
    t = std::isnan(t) ? 0 : std::clamp(t, 0.0f, 1.0f);
    return (*sh.lut)[static_cast<std::size_t>(t * 255 + 0.5f)];
}

Rgba svg_sample_image(const Image& img, float x, float y) {
    if (img.pixels.empty() || img.width < 1 || img.height < 1) return {};
    // Pixel centres lie at halves, so 0.5 is exactly pixel 0. At x = 2.75, sx is 2.25 and the
    // result is three quarters of column 2 and one quarter of column 3.
    float sx = x - 0.5f, sy = y - 0.5f;
    // Keeps the casts to int below within range, and refuses NaN.
    if (!(std::abs(sx) < 1e7f) || !(std::abs(sy) < 1e7f)) return {};
    float fx = std::floor(sx), fy = std::floor(sy);
    float wx = sx - fx, wy = sy - fy;
    // Coordinates outside the picture repeat its border pixels, so edges don't fade to transparent
    // here; the raster's coverage does the edge.
    auto col = [&](float v) { return static_cast<std::size_t>(std::clamp(static_cast<int>(v), 0, img.width - 1)); };
    auto row = [&](float v) { return static_cast<std::size_t>(std::clamp(static_cast<int>(v), 0, img.height - 1)); };
    auto c = [&](std::size_t cx, std::size_t cy) {
        const std::uint8_t* p = &img.pixels[(cy * static_cast<std::size_t>(img.width) + cx) * 4];
        // Premultiplied before blending, so the hidden colour of a transparent pixel doesn't bleed
        // into its neighbours.
        float a = static_cast<float>(p[3]) / 255;
        return Rgba{static_cast<float>(p[0]) / 255 * a, static_cast<float>(p[1]) / 255 * a, static_cast<float>(p[2]) / 255 * a, a};
    };
    Rgba p00 = c(col(fx), row(fy)), p10 = c(col(fx + 1), row(fy)), p01 = c(col(fx), row(fy + 1)), p11 = c(col(fx + 1), row(fy + 1));
    Rgba out;
    for (std::size_t k = 0; k < 4; ++k)
        out[k] = (1 - wy) * ((1 - wx) * p00[k] + wx * p10[k]) + wy * ((1 - wx) * p01[k] + wx * p11[k]);
    return out;
}

static Rgba sample_tile(const Svg_Canvas& t, float sx, float sy) {
    float fx = std::floor(sx), fy = std::floor(sy);
    float wx = sx - fx, wy = sy - fy;
    // % keeps the sign in C++, so n is added back for negative positions: with n = 8, -1 gives 7.
    // The tile thus joins its opposite edges without a seam.
    auto wrap = [](long k, int n) { return static_cast<std::size_t>(((k % n) + n) % n); };
    auto c = [&](long x, long y) {
        const float* p = &t.pixels[(wrap(y, t.height) * static_cast<std::size_t>(t.width) + wrap(x, t.width)) * 4];
        return Rgba{p[0], p[1], p[2], p[3]};
    };
    // The caller has already bounded sx and sy and taken off the half pixel, so the casts are in
    // range.
    long x0 = static_cast<long>(fx), y0 = static_cast<long>(fy);
    Rgba p00 = c(x0, y0), p10 = c(x0 + 1, y0), p01 = c(x0, y0 + 1), p11 = c(x0 + 1, y0 + 1);
    Rgba out;
    for (std::size_t k = 0; k < 4; ++k)
        out[k] = (1 - wy) * ((1 - wx) * p00[k] + wx * p10[k]) + wy * ((1 - wx) * p01[k] + wx * p11[k]);
    return out;
}

// Blends rows top to end of the raster's coverage onto the canvas. The coverage plane begins at
// row top and has the canvas's width as its stride, so the raster must be one made for a canvas of
// this size.
void svg_composite(Svg_Canvas canvas, const Svg_Raster& r, const Svg_Shader& sh, float opacity, int top, int end) {
    auto [x0, y0, x1, y1] = r.bounds;
    if (!(opacity > 0) || x0 >= x1 || y0 >= y1) return;
    const auto w = static_cast<std::size_t>(canvas.width);
    for (int y = std::max(y0, top); y < std::min(y1, end); ++y) {
        for (int x = x0; x < x1; ++x) {
            std::size_t at = static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x);
            float f = r.coverage[static_cast<std::size_t>(y - top) * w + static_cast<std::size_t>(x)] * opacity;
            if (!(f > 0)) continue;
            Rgba s{};
            if (sh.kind == Svg_Shader_Kind::Solid) {
                s = sh.color;
            } else {
                // Gradients, patterns and pictures are evaluated at the pixel's centre, taken back
                // through the inverse transform into the paint's own space.
                auto p = apply(sh.inverse, static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
                if (sh.kind == Svg_Shader_Kind::Linear) {
                    float dx = sh.p1[0] - sh.p0[0], dy = sh.p1[1] - sh.p0[1];
                    // The point is projected onto the line from p0 to p1, giving 0 at p0 and 1 at
                    // p1. From (0, 0) to (10, 0), the point (5, 3) gives 50 / 100 = 0.5.
                    s = svg_lut(sh, ((p[0] - sh.p0[0]) * dx + (p[1] - sh.p0[1]) * dy) / (dx * dx + dy * dy));
                } else if (sh.kind == Svg_Shader_Kind::Radial) {
                    // The colour circles run from centre p1 with radius fr at t = 0 to centre p0
                    // with radius r at t = 1. Asking for the circle through the point gives A*t*t
                    // - 2*B*t + C = 0. With both centres at the origin, fr 0, r 10 and a point 5
                    // away: A = -100, B = 0, C = 25, and the roots are -0.5 and 0.5.
                    float cdx = sh.p0[0] - sh.p1[0], cdy = sh.p0[1] - sh.p1[1];
                    float pdx = p[0] - sh.p1[0], pdy = p[1] - sh.p1[1], dr = sh.r - sh.fr;
                    float A = cdx * cdx + cdy * cdy - dr * dr, B = pdx * cdx + pdy * cdy + sh.fr * dr;
                    float C = pdx * pdx + pdy * pdy - sh.fr * sh.fr;
                    float t;
                    // Without the square term the equation is linear, and dividing by A would blow
                    // up.
                    if (std::abs(A) < 1e-6f) {
                        if (std::abs(B) < 1e-9f) continue;
                        t = C / (2 * B);
                    } else {
                        float D = B * B - A * C;
                        // No circle of the family passes through this point, so it stays
                        // unpainted.
                        if (D < 0) continue;
                        float t1 = (B + std::sqrt(D)) / A, t2 = (B - std::sqrt(D)) / A;
                        t = std::isnan(t1) ? t2 : std::max(t1, t2);
                        // The larger t wins, as later circles lie on top, but only if its radius
                        // isn't negative. Otherwise the smaller root is tried, and if that fails
                        // too the pixel is left alone.
                        if (sh.fr + dr * t < 0) t = std::min(t1, t2);
                        if (sh.fr + dr * t < 0) continue;
                    }
                    s = svg_lut(sh, t);
                } else if (sh.kind == Svg_Shader_Kind::Pattern) {
                    // p0 is the corner of a cell and p1 its size. With a cell 20 wide starting at
                    // 0, position 50 is 2.5 cells along; the fraction 0.5 on a tile 64 pixels wide
                    // gives 32 - 0.5 = 31.5.
                    float u = (p[0] - sh.p0[0]) / sh.p1[0], v = (p[1] - sh.p0[1]) / sh.p1[1];
                    u -= std::floor(u);
                    v -= std::floor(v);
                    float sx = u * static_cast<float>(sh.tile->width) - 0.5f, sy = v * static_cast<float>(sh.tile->height) - 0.5f;
                    if (!(std::abs(sx) < 1e7f) || !(std::abs(sy) < 1e7f)) continue;
                    s = sample_tile(*sh.tile, sx, sy);
                } else {
                    // The inverse built in svg_draw_image already leads to the pixels of the
                    // chosen level, so no further scaling is needed.
                    s = svg_sample_image(*sh.picture, p[0], p[1]);
                }
            }
            float sa = s[3] * f;
            if (!(sa > 0)) continue;
            with_pixels(canvas, [&](auto* pixels) {
                float v[4];
                px_load(pixels + at * 4, v);
                // s is premultiplied, so it is scaled by f (coverage times opacity) and not by sa,
                // which would count its alpha twice.
                for (int k = 0; k < 3; ++k) v[k] = v[k] * (1 - sa) + s[static_cast<std::size_t>(k)] * f;
                v[3] = sa + (1 - sa) * v[3];
                px_store(pixels + at * 4, v);
            });
        }
    }
}

// ---- geometry ----

void svg_path_data(Path* path, std::string_view d) {
    // Reading stops at the first thing that can't be understood, and the segments added up to
    // there stay in the path.
    std::size_t i = 0;
    // An absolute point: the second control point after a cubic, the single one after a quadratic.
    // Whether it may be used is decided from prev.
    Path_Point last_ctrl{};
    char prev = 0;
    auto sep = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ','; };
    auto num = [&](float* out) {
        auto v = svg_scan_number(d, &i);
        if (!v) return false;
        *out = *v;
        return true;
    };
    // A flag is a single digit and needs no separator after it. In "0110" the two flags are 0 and
    // 1 and the number that follows is 10; a number scan would swallow all four digits.
    auto flag = [&](bool* out) {
        while (i < d.size() && sep(d[i])) ++i;
        if (i < d.size() && (d[i] == '0' || d[i] == '1')) {
            *out = d[i++] == '1';
            return true;
        }
        return false;
    };
    for (;;) {
        while (i < d.size() && sep(d[i])) ++i;
        if (i >= d.size()) return;
        char c = d[i];
        char cmd;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            cmd = c;
            ++i;
        } else {
            // Numbers without a letter repeat the previous command, except that further pairs
            // after a move are lines: "M0 0 10 0" draws to (10, 0). With nothing to repeat, at the
            // start or after a close, reading ends.
            if (prev == 0) return;
            cmd = prev == 'M' ? 'L' : prev == 'm' ? 'l' : prev;
        }
        bool rel = cmd >= 'a' && cmd <= 'z';
        // Copied once per command, so all points of a relative curve are offsets from where the
        // curve begins, not from one another.
        Path_Point cur = path->current;
        auto pt = [&](Path_Point* p) {
            float x, y;
            if (!num(&x) || !num(&y)) return false;
            *p = rel ? Path_Point{cur[0] + x, cur[1] + y} : Path_Point{x, y};
            return true;
        };
        char up = static_cast<char>(rel ? cmd - 32 : cmd);
        Path_Point p, c1, c2;
        switch (up) {
            case 'M':
                if (!pt(&p)) return;
                path->open = false;
                path->current = p;
                svg_path_poly(path);
                break;
            case 'L':
                if (!pt(&p)) return;
                svg_path_line(path, p);
                break;
            case 'H':
            case 'V': {
                float v;
                if (!num(&v)) return;
                p = cur;
                if (up == 'H') p[0] = rel ? cur[0] + v : v;
                else p[1] = rel ? cur[1] + v : v;
                svg_path_line(path, p);
                break;
            }
            case 'C':
                if (!pt(&c1) || !pt(&c2) || !pt(&p)) return;
                svg_path_cubic(path, c1, c2, p);
                last_ctrl = c2;
                break;
            case 'S': {
                bool reflect = prev == 'C' || prev == 'c' || prev == 'S' || prev == 's';
                // The mirror image of the last control point keeps the join smooth: at (10, 10)
                // after a control point (8, 6) it is (12, 14). After any other kind of command the
                // current point itself is used.
                c1 = reflect ? Path_Point{2 * cur[0] - last_ctrl[0], 2 * cur[1] - last_ctrl[1]} : cur;
                if (!pt(&c2) || !pt(&p)) return;
                svg_path_cubic(path, c1, c2, p);
                last_ctrl = c2;
                break;
            }
            case 'Q':
            case 'T': {
                Path_Point q;
                if (up == 'Q') {
                    if (!pt(&q) || !pt(&p)) return;
                } else {
                    bool reflect = prev == 'Q' || prev == 'q' || prev == 'T' || prev == 't';
                    q = reflect ? Path_Point{2 * cur[0] - last_ctrl[0], 2 * cur[1] - last_ctrl[1]} : cur;
                    if (!pt(&p)) return;
                }
                // Raises the quadratic to an identical cubic. On one axis, from 0 over 3 to 6, the
                // control points become 2 and 4.
                c1 = {cur[0] + 2.0f / 3 * (q[0] - cur[0]), cur[1] + 2.0f / 3 * (q[1] - cur[1])};
                c2 = {p[0] + 2.0f / 3 * (q[0] - p[0]), p[1] + 2.0f / 3 * (q[1] - p[1])};
                svg_path_cubic(path, c1, c2, p);
                // Keeps the quadratic's own control point, since that is what a following T
                // mirrors.
                last_ctrl = q;
                break;
            }
            case 'A': {
                float rx, ry, rot;
                bool large, sweep;
                if (!num(&rx) || !num(&ry) || !num(&rot) || !flag(&large) || !flag(&sweep) || !pt(&p)) return;
                svg_path_arc(path, large, sweep, rx, ry, rot, p);
                break;
            }
            case 'Z':
                if (path->open && !path->subpaths.empty()) {
                    path->subpaths.back().closed = true;
                    path->open = false;
                    path->current = path->start;
                }
                // Clearing prev makes a bare number after a close end the path and keeps a
                // following S or T from mirroring an old control point; continue skips the
                // assignment at the loop's end.
                prev = 0;
                continue;
            default: return;
        }
        prev = cmd;
    }
}

// Builds the outline in the element's own units; m only sets how fine the curves are, so callers
// still have to transform the result. Returns nothing for a shape with no size or no segments.
std::optional<Path> svg_shape_path(Svg_Doc* doc, std::uint32_t e, Svg_Kind kind, const Svg_Style& style, const Svg_Xform& m) {
    const Xml_Element& el = doc->xml.elements[e];
    // The tolerance is 0.05 of a canvas pixel expressed in user units: at a stretch of 10 it is
    // 0.005. The lower bound keeps a collapsed transform from dividing by zero.
    Path path{.tolerance = 0.05f / std::max(svg_xf_stretch(m), 0.000001f)};
    auto len = [&](std::string_view name, Svg_Axis axis) {
        auto v = optional_length(*doc, el, name, axis, style.font_size);
        return v ? *v : 0.0f;
    };
    auto close = [&] {
        if (path.open && !path.subpaths.empty()) {
            path.subpaths.back().closed = true;
            path.open = false;
            path.current = path.start;
        }
    };
    auto move = [&](Path_Point p) {
        path.open = false;
        path.current = p;
        svg_path_poly(&path);
    };
    auto ellipse = [&](float cx, float cy, float rx, float ry) {
        if (!(rx > 0) || !(ry > 0)) return;
        move({cx + rx, cy});
        // Four quarter arcs, because an arc whose end equals its start draws nothing. They begin
        // at the rightmost point, which is also where dashes start.
        svg_path_arc(&path, false, true, rx, ry, 0, {cx, cy + ry});
        svg_path_arc(&path, false, true, rx, ry, 0, {cx - rx, cy});
        svg_path_arc(&path, false, true, rx, ry, 0, {cx, cy - ry});
        svg_path_arc(&path, false, true, rx, ry, 0, {cx + rx, cy});
        close();
    };
    switch (kind) {
        case Svg_Kind::Rect: {
            float x = len("x", Svg_Axis::Width), y = len("y", Svg_Axis::Height);
            float w = len("width", Svg_Axis::Width), h = len("height", Svg_Axis::Height);
            if (!(w > 0) || !(h > 0)) return std::nullopt;
            // A negative or missing radius takes the other one (or none).
            float given_rx = -1, given_ry = -1;
            if (auto o = optional_length(*doc, el, "rx", Svg_Axis::Width, style.font_size); o && *o >= 0) given_rx = *o;
            if (auto o = optional_length(*doc, el, "ry", Svg_Axis::Height, style.font_size); o && *o >= 0) given_ry = *o;
            float rx = given_rx >= 0 ? given_rx : std::max(given_ry, 0.0f);
            float ry = given_ry >= 0 ? given_ry : rx;
            // Clamped only after a missing radius has copied the other: with just rx = 30 on a 40
            // by 100 rectangle, both become 30, then rx drops to 20 while ry stays 30.
            rx = std::min(rx, w / 2);
            ry = std::min(ry, h / 2);
            if (rx > 0 && ry > 0) {
                move({x + rx, y});
                svg_path_line(&path, {x + w - rx, y});
                svg_path_arc(&path, false, true, rx, ry, 0, {x + w, y + ry});
                svg_path_line(&path, {x + w, y + h - ry});
                svg_path_arc(&path, false, true, rx, ry, 0, {x + w - rx, y + h});
                svg_path_line(&path, {x + rx, y + h});
                svg_path_arc(&path, false, true, rx, ry, 0, {x, y + h - ry});
                svg_path_line(&path, {x, y + ry});
                svg_path_arc(&path, false, true, rx, ry, 0, {x + rx, y});
            } else {
                move({x, y});
                svg_path_line(&path, {x + w, y});
                svg_path_line(&path, {x + w, y + h});
                svg_path_line(&path, {x, y + h});
            }
            close();
            break;
        }
        case Svg_Kind::Circle: {
            float r = attr_length(*doc, el, "r", Svg_Axis::Diagonal, {}, style.font_size);
            ellipse(len("cx", Svg_Axis::Width), len("cy", Svg_Axis::Height), r, r);
            break;
        }
        case Svg_Kind::Ellipse: {
            auto rxo = optional_length(*doc, el, "rx", Svg_Axis::Width, style.font_size);
            auto ryo = optional_length(*doc, el, "ry", Svg_Axis::Height, style.font_size);
            // A negative radius counts as missing, so it takes the other one; if both are missing,
            // the radii are 0 and nothing is drawn.
            if (rxo && *rxo < 0) rxo.reset();
            if (ryo && *ryo < 0) ryo.reset();
            if (!rxo) rxo = ryo;
            if (!ryo) ryo = rxo;
            ellipse(len("cx", Svg_Axis::Width), len("cy", Svg_Axis::Height), rxo.value_or(0), ryo.value_or(0));
            break;
        }
        case Svg_Kind::Line:
            move({len("x1", Svg_Axis::Width), len("y1", Svg_Axis::Height)});
            svg_path_line(&path, {len("x2", Svg_Axis::Width), len("y2", Svg_Axis::Height)});
            break;
        case Svg_Kind::Polyline:
        case Svg_Kind::Polygon: {
            std::string_view pts = svg_attr(el, "points");
            std::size_t i = 0;
            std::vector<Path_Point> points;
            for (;;) {
                auto x = svg_scan_number(pts, &i);
                if (!x) break;
                auto y = svg_scan_number(pts, &i);
                // A last x without its y is dropped: "0,0 10,0 10" gives two points.
                if (!y) break;
                points.push_back({*x, *y});
            }
            if (points.size() < 2) return std::nullopt;
            move(points[0]);
            for (std::size_t k = 1; k < points.size(); ++k) svg_path_line(&path, points[k]);
            if (kind == Svg_Kind::Polygon) close();
            break;
        }
        case Svg_Kind::Path: svg_path_data(&path, svg_attr(el, "d")); break;
        default: return std::nullopt;
    }
    if (path.subpaths.empty()) return std::nullopt;
    return path;
}

void svg_path_box(const Path& path, const Svg_Xform& m, Svg_Box* box) {
    for (const auto& sp : path.subpaths)
        for (const auto& p : sp.points) {
            auto q = apply(m, p[0], p[1]);
            // The first point sets both corners; later ones only widen the box. A caller can pass
            // the same box again to gather several paths. Stroke width plays no part.
            if (!box->valid) {
                box->min = box->max = q;
                box->valid = true;
            } else {
                box->min = {std::min(box->min[0], q[0]), std::min(box->min[1], q[1])};
                box->max = {std::max(box->max[0], q[0]), std::max(box->max[1], q[1])};
            }
        }
}

// Walks the subtree much as svg_draw does, with the same depth limit and guard against looping
// uses, but gathers extents instead of painting. With own false, the transform of e itself is left
// out while those of its descendants still apply.
void svg_bbox_add(Svg_Doc* doc, std::uint32_t e, const Svg_Xform& m, bool own, const Svg_Style& parent, Svg_Box* box) {
    const Xml_Element& el = doc->xml.elements[e];
    if (el.kind != Xml_Kind::Element || doc->depth >= depth_limit) return;
    Svg_Kind kind = kind_of(*doc, e);
    if (kind == Svg_Kind::Other || !svg_visit(doc)) return;
    doc->depth += 1;
    Svg_Style style = svg_style(doc, e, parent);
    if (style.display) {
        Svg_Xform t = own ? svg_xf_mul(m, svg_transform(svg_attr(el, "transform"))) : m;
        switch (kind) {
            case Svg_Kind::Svg:
            case Svg_Kind::Group:
            case Svg_Kind::Switch:
                for (const auto& c : el.children)
                    if (auto* ref = std::get_if<Xml_Element_Ref>(&c)) svg_bbox_add(doc, ref->index, t, true, style, box);
                break;
            case Svg_Kind::Use: {
                auto target = svg_ref(*doc, svg_href(el));
                if (!target || svg_name(*doc, *target) == "symbol" ||
                    std::find(doc->use_stack.begin(), doc->use_stack.end(), e) != doc->use_stack.end())
                    break;
                // The stack is shared with svg_draw_use, so a use that is already being drawn
                // isn't entered again from here.
                doc->use_stack.push_back(e);
                float x = attr_length(*doc, el, "x", Svg_Axis::Width, {}, style.font_size);
                float y = attr_length(*doc, el, "y", Svg_Axis::Height, {}, style.font_size);
                svg_bbox_add(doc, *target, svg_xf_mul(t, translate(x, y)), true, style, box);
                doc->use_stack.pop_back();
                break;
            }
            case Svg_Kind::Image: {
                float x = attr_length(*doc, el, "x", Svg_Axis::Width, {}, style.font_size);
                float y = attr_length(*doc, el, "y", Svg_Axis::Height, {}, style.font_size);
                float w = attr_length(*doc, el, "width", Svg_Axis::Width, {}, style.font_size);
                float h = attr_length(*doc, el, "height", Svg_Axis::Height, {}, style.font_size);
                Path corners;
                corners.subpaths.push_back(Subpath{.points = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}});
                svg_path_box(corners, t, box);
                break;
            }
            case Svg_Kind::Text: svg_text_box(doc, e, style, t, box); break;
            default:
                if (auto outline = svg_shape_path(doc, e, kind, style, t)) svg_path_box(*outline, t, box);
                break;
        }
    }
    doc->depth -= 1;
}

std::array<float, 4> svg_region(const Svg_Doc& doc, std::uint32_t e, bool bbox_units, const Svg_Box& box) {
    const Xml_Element& el = doc.xml.elements[e];
    const float bw = box.max[0] - box.min[0], bh = box.max[1] - box.min[1];
    auto value = [&](std::string_view name, float fallback_percent, bool horizontal) {
        auto l = svg_parse_length(svg_attr(el, name));
        // In box units a plain number is a fraction, so 0.1 and 10% mean the same. For a box 50
        // wide starting at 100, the defaults of -10% and 120% give x = 95 and a width of 60.
        if (bbox_units) {
            if (!l) return fallback_percent / 100;
            return l->unit == Svg_Unit::Percent ? l->value / 100 : l->value;
        }
        // In user units, percentages refer to the current viewport. There is no style at hand, so
        // em and ex use fixed sizes, as for the root.
        float ref = horizontal ? doc.viewport[0] : doc.viewport[1];
        if (!l) return fallback_percent / 100 * ref;
        switch (l->unit) {
            case Svg_Unit::Percent: return l->value / 100 * ref;
            case Svg_Unit::Em: return l->value * 16;
            case Svg_Unit::Ex: return l->value * 8;
            case Svg_Unit::Px: break;
        }
        return l->value;
    };
    float x = value("x", -10, true), y = value("y", -10, false);
    float w = value("width", 120, true), h = value("height", 120, false);
    if (bbox_units) return {box.min[0] + x * bw, box.min[1] + y * bh, w * bw, h * bh};
    return {x, y, w, h};
}

// ---- entry points ----

std::optional<Image> svg_render(std::string_view bytes, int width, int height, const Svg_Colors* colors, Svg_Usage* usage) {
    // Checked before anything is allocated or multiplied, which bounds the output at 4096 * 4096 *
    // 4 bytes.
    if (width < 1 || width > 4096 || height < 1 || height > 4096) return std::nullopt;
    Svg_Doc doc;
    if (!svg_open(&doc, bytes, colors)) return std::nullopt;
    // The budget grows with the output's area, within a lower bound for tiny pictures and an upper
    // one for large ones.
    doc.paint_budget = std::clamp(svg_paint_passes * width * height, svg_paint_least, svg_paint_most);
    doc.picture_pixels = svg_picture_pixels;
    // The drawing's own canvas is the output picture, straight RGBA8 composited through floats
    // a pixel at a time: a 4096-pixel drawing holds 64 MiB for it, where a canvas of its own
    // beside the output held 128 MiB more. Layers, which filters, masks and patterns read,
    // stay in floats.
    Image img;
    img.width = width;
    img.height = height;
    img.version = 1;
    img.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
    const Svg_Canvas canvas{.width = width, .height = height, .narrow = img.pixels};
    Svg_Style style = doc.root_style;
    const Xml_Element& root = doc.xml.elements[0];
    const float W = static_cast<float>(width), H = static_cast<float>(height);
    Svg_Xform m;
    std::optional<Svg_Viewbox> box = svg_parse_viewbox(svg_attr(root, "viewBox"));
    // Without a viewBox the root's own width and height serve as one, so the drawing scales with
    // the output: 24 by 24 rendered at 48 by 48 is doubled. If either is missing, user units are
    // output pixels.
    if (!box) {
        auto w = root_size(root, "width"), h = root_size(root, "height");
        if (w && h) box = Svg_Viewbox{0, 0, *w, *h};
    }
    if (box) {
        // Set before the walk begins, because percentage lengths are resolved against it from the
        // first element on.
        doc.viewport = {box->width, box->height};
        m = fit_box(svg_aspect(svg_attr(root, "preserveAspectRatio")), box->x, box->y, box->width, box->height, 0, 0, W, H);
    } else {
        doc.viewport = {W, H};
    }
    svg_draw(&doc, 0, style, m, canvas, false);
    if (usage) {
        // Read after the walk, when the flags cover everything that was painted.
        usage->themed = doc.used_text || doc.used_role;
        usage->text_only = doc.used_text && !doc.used_fixed;
    }
    return img;
}

std::optional<std::array<float, 2>> svg_size(std::string_view bytes) {
    Svg_Doc doc;
    if (!svg_open(&doc, bytes, nullptr)) return std::nullopt;
    const Xml_Element& root = doc.xml.elements[0];
    auto vb = svg_parse_viewbox(svg_attr(root, "viewBox"));
    auto w = root_size(root, "width"), h = root_size(root, "height");
    // The root's own size wins when complete. With one side given, the other follows from the
    // viewBox: 200 by 100 with a height of 50 gives 100 by 50. One side without a viewBox isn't
    // enough, and no size is returned.
    if (w && h) return std::array<float, 2>{*w, *h};
    if (vb && h) return std::array<float, 2>{vb->width * *h / vb->height, *h};
    if (vb && w) return std::array<float, 2>{*w, *w * vb->height / vb->width};
    if (vb && !w && !h) return std::array<float, 2>{vb->width, vb->height};
    return std::nullopt;
}

}  // namespace veska
