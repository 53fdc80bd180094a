// SVG text: white space, positions, chunks and anchors, faces from the built-in fonts,
// shaping and glyph outlines, painted like shapes.
#include "veska/picture/svg/svg_text.hpp"

#include <algorithm>
#include <cmath>

#include "ostel/parse/font.hpp"
#include "ostel/ucd/ucd.hpp"

namespace veska {

namespace {

// What laying out text counts against the painting budget: every byte shaped, every
// glyph and every outline point, so text repeated by references or drawn huge stops
// with the rest of the drawing.
constexpr std::int64_t byte_work = 256;
// Two bytes shaped into two glyphs cost 2 * 256 + 2 * 1024 = 2560, before their outline points.
constexpr std::int64_t glyph_work = 1024;
constexpr std::int64_t point_work = 16;

bool over_budget(const Svg_Doc& doc) {
    return doc.paint_work > doc.paint_budget;
}

// The points of the path's subpaths from `first` on.
std::int64_t points_from(const Path& path, std::size_t first) {
    // Counting from `first` charges a glyph for its own points alone, though the run gathers its
    // glyphs in one path.
    std::int64_t n = 0;
    for (std::size_t i = first; i < path.subpaths.size(); ++i)
        n += static_cast<std::int64_t>(path.subpaths[i].points.size());
    return n;
}

// ASCII only and independent of the locale; bytes of multi-byte characters pass unchanged.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Returns a font owned by doc->fonts, or null when the face cannot be loaded. The weight, at most
// 900 after svg_text_face, fits in the low 16 bits of the key, so slots and weights do not
// collide.
const ostel::Font* face_font(Svg_Doc* doc, Svg_Face face) {
    const std::uint32_t key = static_cast<std::uint32_t>(face.slot) << 16 | static_cast<std::uint32_t>(face.weight);
    if (auto found = doc->fonts.find(key); found != doc->fonts.end()) return found->second.get();
    std::unique_ptr<ostel::Font, Svg_Font_Free> font;
    const std::span<const std::uint8_t> bytes = builtin_face_bytes(face.slot);
    if (auto loaded = bytes.empty() ? std::unexpected(ostel::Font_Error::Not_Found) : ostel::font_load(bytes)) {
        font.reset(new ostel::Font(std::move(*loaded)));
        // At 400 the font is used as loaded. The result of setting another weight is dropped, so a
        // failure there does not stop the text.
        if (face.weight != 400)
            (void)ostel::font_set_variation(*font, ostel::parse::make_tag("wght"), static_cast<float>(face.weight));
    }
    // A failed load is stored as null, so it is not tried again for each string.
    return doc->fonts.emplace(key, std::move(font)).first->second.get();
}

// Percentages refer to the viewport's width, for word and letter spacing alike.
float spacing(const Svg_Doc& doc, Svg_Length len, float font_size) {
    return svg_resolve_length(len, Svg_Axis::Width, doc.viewport, font_size);
}

}  // namespace

// Matches the plain new in face_font: font_destroy releases what the font holds, then delete frees
// the object itself.
void Svg_Font_Free::operator()(ostel::Font* font) const {
    ostel::font_destroy(font);
    delete font;
}

Svg_Face svg_text_face(const Svg_Style& style) {
    Svg_Face face{.slot = style.italic ? Font_Slot::Italic : Font_Slot::UI};
    // Just the first family of the list is looked at; later ones do not serve as fallbacks.
    std::string_view family = style.font_family.substr(0, style.font_family.find(','));
    family = svg_trim(family);
    while (!family.empty() && (family.front() == '\'' || family.front() == '"')) family.remove_prefix(1);
    while (!family.empty() && (family.back() == '\'' || family.back() == '"')) family.remove_suffix(1);
    std::string name(family);
    std::transform(name.begin(), name.end(), name.begin(), lower);
    // A match by part of the name, so "DejaVu Sans Mono" and "Consolas" both select Mono. This
    // replaces the italic slot chosen above.
    if (name == "monospace" || name.contains("mono") || name.contains("courier") || name.contains("consol"))
        face.slot = Font_Slot::Mono;
    // NaN is handled first, since clamp would pass it on to lround.
    const float w = std::isnan(style.font_weight) ? 400 : std::clamp(style.font_weight, 100.0f, 900.0f);
    face.weight = static_cast<int>(std::lround(w));
    return face;
}

Svg_Text_Coord svg_text_coord(const Svg_Doc& doc, std::uint32_t element, std::string_view name, Svg_Axis axis,
                              float font_size) {
    std::string_view v = svg_trim(svg_attr(doc.xml.elements[element], name));
    // Takes the first value of a list, so "10 20 30" gives 10 and the others are ignored. Trimming
    // comes before it, or a leading space would leave nothing.
    v = v.substr(0, v.find_first_of(" ,\t\r\n"));
    // Not found also means a value of 0, which svg_text_element relies on when it adds dx and dy
    // unchecked.
    if (v.empty()) return {};
    auto len = svg_parse_length(v);
    if (!len) return {};
    return {svg_resolve_length(*len, axis, doc.viewport, font_size), true};
}

void svg_glyph_path(Path* path, const ostel::parse::Outline& o, Path_Point origin, float scale) {
    // Font outlines have y pointing up and SVG has it down, hence the minus. With origin (100,
    // 200) and scale 0.01, the point (500, 700) lands at (105, 193).
    auto at = [&](std::int64_t x, std::int64_t y) {
        return Path_Point{origin[0] + static_cast<float>(x) * scale, origin[1] - static_cast<float>(y) * scale};
    };
    // A quadratic from the current point through c to p, as the equal cubic.
    auto quad = [&](Path_Point c, Path_Point p) {
        // Starts from path->current, so the path must already be at the end of the previous
        // segment. In one dimension, 0 through 3 to 6 gives the controls 2 and 4.
        const Path_Point p0 = path->current;
        svg_path_cubic(path, {p0[0] + 2.0f / 3 * (c[0] - p0[0]), p0[1] + 2.0f / 3 * (c[1] - p0[1])},
                       {p[0] + 2.0f / 3 * (c[0] - p[0]), p[1] + 2.0f / 3 * (c[1] - p[1])}, p);
    };
    std::size_t start = 0;
    for (const std::uint16_t end_index : o.contour_ends) {
        const std::size_t end = end_index;
        // End indices are inclusive. One that runs backwards or past the points ends the glyph,
        // keeping the contours before it.
        if (end < start || end >= o.points.size()) break;
        const auto pts = std::span(o.points).subspan(start, end - start + 1);
        // Moved on before the short contours are skipped, so the next contour still starts at the
        // right point.
        start = end + 1;
        const std::size_t n = pts.size();
        if (n < 2) continue;
        std::size_t f = 0;
        while (f < n && !pts[f].on_curve) ++f;
        // A contour of control points only starts halfway between its last and first,
        // and walks every point from the first.
        Path_Point first;
        if (f < n) {
            first = at(pts[f].x, pts[f].y);
        } else {
            const Path_Point a = at(pts[n - 1].x, pts[n - 1].y), b = at(pts[0].x, pts[0].y);
            first = {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2};
            // With f at the last point, the walk below starts at index 0.
            f = n - 1;
        }
        path->open = false;
        path->current = first;
        svg_path_poly(path);
        bool pending = false;
        Path_Point c{};
        // Runs to n inclusive, so it comes back to point f and draws the closing edge or curve.
        for (std::size_t k = 1; k <= n; ++k) {
            const auto& q = pts[(f + k) % n];
            const Path_Point p = at(q.x, q.y);
            if (!q.on_curve) {
                // Two control points in a row imply an on-curve point halfway between them:
                // controls at 0 and 10 end the first curve at 5.
                if (pending) quad(c, {(c[0] + p[0]) / 2, (c[1] + p[1]) / 2});
                c = p;
                pending = true;
                continue;
            }
            if (pending)
                quad(c, p);
            else
                svg_path_line(path, p);
            pending = false;
        }
        // Reached with a control pending just when the contour has no on-curve point; otherwise
        // the walk ended on one.
        if (pending) quad(c, first);
        path->subpaths.back().closed = true;
        path->open = false;
        path->current = path->start;
    }
}

// Normalises the white space, shapes the result and appends one run of outlines, moving the pen.
// The white space state lives in the layout, so it carries over between spans.
void svg_text_string(Svg_Text_Layout* lay, std::string_view text, const Svg_Style& style) {
    Svg_Doc* doc = lay->doc;
    std::string& kept = lay->kept;
    kept.clear();
    for (std::size_t i = 0; i < text.size();) {
        const auto d = ostel::ucd::decode_strict(text, i);
        std::string_view piece = text.substr(i, d.size);
        i += d.size;
        // Malformed bytes become U+FFFD, which keeps the text given to the shaper valid UTF-8. A
        // U+FFFD in the source stays as it is.
        if (d.cp == 0xFFFD && piece != "\xEF\xBF\xBD") piece = "\xEF\xBF\xBD";
        if (style.preserve_space) {
            kept.append(d.cp == '\n' || d.cp == '\r' || d.cp == '\t' ? std::string_view(" ") : piece);
            lay->emitted = true;
            continue;
        }
        // Line breaks vanish without leaving a space: "a", a newline and "b" give "ab".
        if (d.cp == '\n' || d.cp == '\r') continue;
        if (d.cp == '\t' || d.cp == ' ') {
            // A space waits until a visible character follows. So leading and trailing spaces
            // disappear and runs collapse: "  a   b " becomes "a b", even when a span begins in
            // between.
            if (lay->emitted) lay->space_pending = true;
            continue;
        }
        if (lay->space_pending) kept.push_back(' ');
        kept.append(piece);
        lay->emitted = true;
        lay->space_pending = false;
    }
    if (kept.empty() || !(style.font_size > 0) || !std::isfinite(style.font_size)) return;
    const Svg_Face face = svg_text_face(style);
    const ostel::Font* font = face_font(doc, face);
    if (!font || font->units_per_em == 0) return;
    // Charged before shaping, so a very long string is turned away without being shaped.
    doc->paint_work += static_cast<std::int64_t>(kept.size()) * byte_work;
    if (over_budget(*doc)) return;

    lay->glyphs.clear();
    const ostel::shape::Shape_Request request{.script = ostel::parse::make_tag("latn"),
                                              .language = ostel::parse::make_tag("dflt")};
    ostel::shape::shape_run(ostel::shape::font_view(*font), request, kept, lay->glyphs, style.font_size);

    // The index of the current chunk. svg_text_element opens one before it passes on text, so it
    // is not negative here.
    Svg_Text_Run run{.style = style, .chunk = static_cast<std::int64_t>(lay->chunks.size()) - 1};
    // Keeps curves within 0.05 of a canvas unit after the transform: a stretch of 10 gives 0.005.
    // The lower bound prevents division by zero.
    run.path.tolerance = 0.05f / std::max(svg_xf_stretch(lay->xform), 0.000001f);
    const float letter = spacing(*doc, style.letter_spacing, style.font_size);
    const float word = spacing(*doc, style.word_spacing, style.font_size);
    // For outlines, which are in font units. The shaper was given the font size, so advances and
    // offsets are added to the pen unscaled.
    const float scale = style.font_size / static_cast<float>(font->units_per_em);
    for (const auto& g : lay->glyphs) {
        doc->paint_work += glyph_work;
        if (over_budget(*doc)) break;
        // A glyph without an outline, such as a space, draws nothing but still advances the pen
        // below.
        if (ostel::font_glyph_outline(*font, g.glyph_id, &lay->outline) == ostel::Font_Error::None &&
            !lay->outline.contour_ends.empty()) {
            const std::size_t before = run.path.subpaths.size();
            svg_glyph_path(&run.path, lay->outline, {lay->pen[0] + g.x_offset, lay->pen[1] - g.y_offset}, scale);
            doc->paint_work += points_from(run.path, before) * point_work;
        }
        lay->pen[0] += g.x_advance + letter;
        lay->pen[1] -= g.y_advance;
        // The cluster is a byte index into kept, which is how a glyph is traced back to a space.
        if (g.cluster < kept.size() && kept[g.cluster] == ' ') lay->pen[0] += word;
    }
    // Recorded after the last glyph, with its letter spacing included, and used for anchoring.
    if (!lay->chunks.empty()) lay->chunks.back().end = lay->pen[0];
    lay->runs.push_back(std::move(run));
}

// Lays out an element and, by recursion, its tspans. Pen, chunks and white space state are shared
// through lay, so text after a span continues where the span ended.
void svg_text_element(Svg_Text_Layout* lay, std::uint32_t e, const Svg_Style& style, bool is_text) {
    Svg_Doc* doc = lay->doc;
    const float fs = style.font_size;
    const auto x = svg_text_coord(*doc, e, "x", Svg_Axis::Width, fs);
    const auto y = svg_text_coord(*doc, e, "y", Svg_Axis::Height, fs);
    const auto dx = svg_text_coord(*doc, e, "dx", Svg_Axis::Width, fs);
    const auto dy = svg_text_coord(*doc, e, "dy", Svg_Axis::Height, fs);
    // An absolute position starts a new chunk, which is anchored on its own. The last condition
    // guarantees that chunks.back() exists below.
    if (is_text || x.found || y.found || lay->chunks.empty()) {
        if (x.found) lay->pen[0] = x.value;
        if (y.found) lay->pen[1] = y.value;
        lay->chunks.push_back({.start = lay->pen[0], .end = lay->pen[0], .anchor = style.text_anchor});
    }
    // Applied after the chunk's start is set, so the shift counts in its width: x = 100, dx = 10
    // and 40 of advance give 100 to 150.
    lay->pen[0] += dx.value;
    lay->pen[1] += dy.value;
    lay->chunks.back().end = lay->pen[0];
    for (const auto& c : doc->xml.elements[e].children) {
        if (over_budget(*doc)) return;
        if (const auto* t = std::get_if<Xml_Text>(&c)) {
            svg_text_string(lay, t->text, style);
            continue;
        }
        const auto* ref = std::get_if<Xml_Element_Ref>(&c);
        if (!ref) continue;
        const Xml_Element& child = doc->xml.elements[ref->index];
        if (child.kind != Xml_Kind::Element || svg_name(*doc, ref->index) != "tspan") continue;
        // Spans nest no deeper than elements do.
        if (doc->depth >= svg_depth_limit) continue;
        const Svg_Style span = svg_style(doc, ref->index, style);
        if (!span.display) continue;
        doc->depth += 1;
        svg_text_element(lay, ref->index, span, false);
        doc->depth -= 1;
    }
}

// Lays the text out as if anchored at its start, then shifts each chunk, since its width is known
// only at the end. Runs of one chunk move together, whatever span they come from.
std::vector<Svg_Text_Run> svg_text_layout(Svg_Doc* doc, std::uint32_t e, const Svg_Style& style, const Svg_Xform& m) {
    Svg_Text_Layout lay{.doc = doc, .xform = m};
    svg_text_element(&lay, e, style, true);
    for (Svg_Text_Run& run : lay.runs) {
        const Svg_Text_Chunk& chunk = lay.chunks[static_cast<std::size_t>(run.chunk)];
        const float w = chunk.end - chunk.start;
        // A chunk from 100 to 160 moves by -30 for anchor 1, which centres it, and by -60 for
        // anchor 2, which makes it end at 100.
        const float shift = chunk.anchor == 1 ? -w / 2 : chunk.anchor == 2 ? -w : 0;
        if (shift == 0) continue;
        for (Subpath& s : run.path.subpaths)
            for (Path_Point& p : s.points) p[0] += shift;
    }
    return std::move(lay.runs);
}

// Lays the text out afresh, so measuring draws on the painting budget as drawing does. Invisible
// runs count towards the box.
void svg_text_box(Svg_Doc* doc, std::uint32_t e, const Svg_Style& style, const Svg_Xform& m, Svg_Box* box) {
    for (const Svg_Text_Run& run : svg_text_layout(doc, e, style, m)) svg_path_box(run.path, m, box);
}

void svg_draw_text(Svg_Doc* doc, std::uint32_t e, const Svg_Style& style, const Svg_Xform& m, Svg_Canvas canvas,
                   bool clip) {
    const std::vector<Svg_Text_Run> runs = svg_text_layout(doc, e, style, m);
    Svg_Box box;
    // The box covers the runs of the whole element in user space and is complete before painting
    // starts, so a gradient in bounding-box units spans the text and does not restart at each
    // span.
    for (const Svg_Text_Run& run : runs) svg_path_box(run.path, Svg_Xform{}, &box);
    for (const Svg_Text_Run& run : runs)
        if (run.style.visible && !run.path.subpaths.empty())
            svg_paint_path(doc, run.path, run.style, m, canvas, clip, 1, true, &box);
}

}  // namespace veska
