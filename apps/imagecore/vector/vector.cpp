// Text and shape layers: their properties' text and family fields, and the pixels drawn
// from them into the layer's canvas over the smallest rectangle that changes.
#include <algorithm>
#include <cmath>
#include <vector>

#include "apps/imagecore/files/files.hpp"
#include "apps/imagecore/imagecore.hpp"

namespace imagecore {

namespace {

constexpr float flatness = 0.05f;
constexpr float least_alpha = 0.000001f;
// Floor under an arrow's length: with both ends at one point the direction is 0 / 0.001 = 0
// instead of no number.
constexpr float least_arrow = 0.001f;

bool continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Clears what was drawn before: the recorded rectangle when it is on this canvas, else
// the whole picture.
void clear_drawn(Document& doc, const Layer& l) {
    // Has to run before record_drawn, which overwrites the rectangle and canvas read here. An
    // empty record also clears the whole picture.
    const Rect r = !rect_empty(l.drawn_rect) && l.drawn_canvas == l.canvas ? l.drawn_rect : doc_rect(doc);
    veska::canvas_fill(doc.host, l.canvas, r.x, r.y, r.w, r.h, {0, 0, 0, 0});
}

void record_drawn(Document& doc, Layer& l, const Rect& now) {
    // A canvas not drawn on before counts as wholly changed. The old rectangle is joined in so
    // that pixels just erased are dirtied too, even when the new one is empty.
    const Rect before = l.drawn_canvas == l.canvas ? l.drawn_rect : doc_rect(doc);
    l.drawn_canvas = l.canvas;
    l.drawn_rect = now;
    const Rect changed = doc_clip(doc, rect_join(before, now));
    if (!rect_empty(changed)) doc_dirty(doc, changed);
}

// A rectangle from float bounds, clipped to the document; empty for bounds that are not
// numbers, so no float reaches an integer it does not fit.
Rect clipped(const Document& doc, double x0, double y0, double x1, double y1) {
    if (!(std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1))) return {};
    const double w = double(doc.size[0]), h = double(doc.size[1]);
    // Clamping comes before the casts, so 1e30 on a picture 64 wide becomes 64. A rectangle wholly
    // to the right ends as 64 to 64, which has no width and comes back as Rect{}.
    x0 = std::clamp(x0, 0.0, w), x1 = std::clamp(x1, 0.0, w);
    y0 = std::clamp(y0, 0.0, h), y1 = std::clamp(y1, 0.0, h);
    Rect r{std::int64_t(x0), std::int64_t(y0), std::int64_t(x1) - std::int64_t(x0), std::int64_t(y1) - std::int64_t(y0)};
    return rect_empty(r) ? Rect{} : r;
}

veska::Mask mask_over(const Rect& r, std::vector<std::uint8_t>& alpha) {
    // shape_draw uses one buffer for the fill and the stroke, so it is zeroed here or the stroke
    // would start from the fill's coverage.
    alpha.assign(std::size_t(r.w * r.h), 0);
    return {.origin = {int(r.x), int(r.y)}, .size = {int(r.w), int(r.h)}, .alpha = alpha};
}

std::uint8_t coverage_at(const veska::Mask& m, std::int64_t x, std::int64_t y) {
    // Takes document coordinates. Outside the mask, or past the end of a short alpha buffer, the
    // coverage is 0.
    const std::int64_t mx = x - m.origin[0], my = y - m.origin[1];
    if (mx < 0 || my < 0 || mx >= m.size[0] || my >= m.size[1]) return 0;
    const std::size_t at = std::size_t(my * m.size[0] + mx);
    return at < m.alpha.size() ? m.alpha[at] : 0;
}

bool finite_all(std::span<const float> v) {
    return std::all_of(v.begin(), v.end(), [](float x) { return std::isfinite(x); });
}

void hold(std::span<float> v, float lo, float hi) {
    for (float& x : v) x = std::clamp(x, lo, hi);
}

}  // namespace

// Brings values into range in place, so size 0 becomes 1 and 5000 becomes 4000. Numbers that are
// not finite are refused, and that test comes first, so a refused text is left unchanged.
bool text_sound(Text_Props& t) {
    if (!finite_all(std::array{t.size, t.line, t.tracking, t.width}) || !finite_all(t.colour) || !finite_all(t.at)) return false;
    t.n = std::uint16_t(std::min<std::size_t>(t.n, text_capacity));
    t.family_n = std::uint8_t(std::min<std::size_t>(t.family_n, family_capacity));
    t.align = std::min<std::uint8_t>(t.align, 2);
    t.size = std::clamp(t.size, 1.0f, 4000.0f);
    hold(t.colour, 0, 1);
    hold(t.at, -geometry_limit, geometry_limit);
    t.line = std::clamp(t.line, -geometry_limit, geometry_limit);
    t.tracking = std::clamp(t.tracking, -geometry_limit, geometry_limit);
    t.width = std::clamp(t.width, -geometry_limit, geometry_limit);
    return true;
}

// An unknown kind or a number that is not finite is refused before anything is changed. A negative
// stroke width becomes 0, while a negative radius stays and rounded_rect draws it with square
// corners.
bool shape_sound(Shape_Props& s) {
    if (std::uint8_t(s.kind) > std::uint8_t(Shape_Kind::Arrow)) return false;
    if (!finite_all(s.a) || !finite_all(s.b) || !finite_all(s.fill) || !finite_all(s.stroke) ||
        !finite_all(std::array{s.radius, s.stroke_w}))
        return false;
    hold(s.a, -geometry_limit, geometry_limit);
    hold(s.b, -geometry_limit, geometry_limit);
    hold(s.fill, 0, 1);
    hold(s.stroke, 0, 1);
    s.radius = std::clamp(s.radius, -geometry_limit, geometry_limit);
    s.stroke_w = std::clamp(s.stroke_w, 0.0f, geometry_limit);
    return true;
}

std::string_view text_of(const Text_Props& t) {
    return {t.chars.data(), std::min<std::size_t>(t.n, text_capacity)};
}

std::string_view cut_at_char(std::string_view s, std::size_t max) {
    if (s.size() <= max) return s;
    // s is longer than max here, so s[n] is a valid read. With a 3-byte character at 2047 and max
    // 2048, s[2048] is a continuation byte and s[2047] is not, so 2047 bytes stay.
    std::size_t n = max;
    while (n > 0 && continuation(s[n])) --n;
    return s.substr(0, n);
}

void text_set(Text_Props& t, std::string_view s) {
    const std::string_view kept = cut_at_char(s, text_capacity);
    // Bytes past the new length keep what a longer text left there, so chars is to be read through
    // text_of.
    std::copy_n(kept.data(), kept.size(), t.chars.data());
    t.n = std::uint16_t(kept.size());
}

std::string_view family_of(const Text_Props& t) {
    return {t.family.data(), std::min<std::size_t>(t.family_n, family_capacity)};
}

void family_set(Text_Props& t, std::string_view name) {
    const std::size_t n = std::min(name.size(), family_capacity);
    std::copy_n(name.data(), n, t.family.data());
    t.family_n = std::uint8_t(n);
}

bool text_stale(const Layer& l) {
    // The canvas test catches a layer whose properties are the same but whose canvas has been
    // replaced and does not hold the drawing.
    return l.kind == Layer_Kind::Text && (l.props.text != l.text_drawn || l.drawn_canvas != l.canvas);
}

bool shape_stale(const Layer& l) {
    return l.kind == Layer_Kind::Shape && (l.props.shape != l.shape_drawn || l.drawn_canvas != l.canvas);
}

// Lays colour c over straight-alpha pixels by source-over, with s the coverage times the colour's
// alpha. A buffer too short for r is left untouched.
void lay_colour(std::span<std::uint8_t> pixels, const Rect& r, const veska::Mask& mask, gpu::Canvas_Format format,
                std::array<float, 4> c) {
    const std::size_t bytes = pixel_bytes(format);
    if (pixels.size() < std::size_t(r.w * r.h) * bytes) return;
    for (std::int64_t y = 0; y < r.h; ++y) {
        for (std::int64_t x = 0; x < r.w; ++x) {
            const float s = float(coverage_at(mask, r.x + x, r.y + y)) / 255.0f * c[3];
            if (!(s > 0)) continue;
            auto px = pixels.subspan(std::size_t(y * r.w + x) * bytes, bytes);
            const auto p = texel_get(px, format);
            const float a = (1 - s) * p[3] + s;
            const float k = std::max(a, least_alpha);
            std::array<float, 4> out{};
            // Colours are weighted by alpha and divided by the result's. Blue at 0.5 over opaque
            // red gives (0.5, 0, 0.5) at alpha 1; over nothing, p[3] is 0 and c comes out undimmed
            // at alpha 0.5.
            for (int i = 0; i < 3; ++i) out[i] = (p[i] * p[3] * (1 - s) + c[i] * s) / k;
            out[3] = a;
            texel_put(px, format, out);
        }
    }
}

// Goes round from the top edge's left end. For corners {10, 20} and {50, 30} and r = 5 it starts
// at (15, 20), runs to (45, 20) and arcs to (50, 25). r may be at most half the shorter side, or
// the edges would double back; shape_draw sees to that.
void rounded_rect(veska::Path& path, std::array<float, 2> lo, std::array<float, 2> hi, float r) {
    if (!(r > 0)) {
        veska::path_rect(&path, lo, {hi[0] - lo[0], hi[1] - lo[1]});
        return;
    }
    veska::path_move(&path, {lo[0] + r, lo[1]});
    veska::path_line(&path, {hi[0] - r, lo[1]});
    veska::path_arc(&path, {r, r}, {hi[0], lo[1] + r});
    veska::path_line(&path, {hi[0], hi[1] - r});
    veska::path_arc(&path, {r, r}, {hi[0] - r, hi[1]});
    veska::path_line(&path, {lo[0] + r, hi[1]});
    veska::path_arc(&path, {r, r}, {lo[0], hi[1] - r});
    veska::path_line(&path, {lo[0], lo[1] + r});
    veska::path_arc(&path, {r, r}, {lo[0] + r, lo[1]});
    veska::path_close(&path);
}

void text_drawn(Document& doc, std::uint32_t id, const veska::Mask* mask) {
    Layer* l = layer(doc, id);
    if (!l || l->kind != Layer_Kind::Text || l->canvas == 0) return;
    clear_drawn(doc, *l);
    Rect now;
    if (mask) now = doc_clip(doc, {mask->origin[0], mask->origin[1], mask->size[0], mask->size[1]});
    if (rect_empty(now)) now = {};
    // The present text is recorded as drawn, with or without a mask, so the mask must be made from
    // these same properties: a change made in between would not show as stale.
    l->text_drawn = l->props.text;
    record_drawn(doc, *l, now);
    if (rect_empty(now)) return;
    const std::size_t bytes = pixel_bytes(doc.format);
    std::vector<std::uint8_t> buffer(std::size_t(now.w * now.h) * bytes, 0);
    const auto& c = l->props.text.colour;
    for (std::int64_t y = 0; y < now.h; ++y) {
        for (std::int64_t x = 0; x < now.w; ++x) {
            const float a = float(coverage_at(*mask, now.x + x, now.y + y)) / 255.0f * c[3];
            // The buffer starts transparent and a pixel is set once, so the colour goes in as it
            // is, with no blend.
            if (a > 0)
                texel_put(std::span(buffer).subspan(std::size_t(y * now.w + x) * bytes, bytes), doc.format,
                          {c[0], c[1], c[2], a});
        }
    }
    veska::canvas_write(doc.host, l->canvas, now.x, now.y, now.w, now.h, buffer);
}

void shape_draw(Document& doc, Layer& l) {
    if (l.kind != Layer_Kind::Shape || l.canvas == 0) return;
    clear_drawn(doc, l);
    const Shape_Props& s = l.props.shape;
    std::array<float, 2> lo{}, hi{};
    for (int i = 0; i < 2; ++i) {
        // This covers a NaN in a; min and max keep their first argument when b is NaN, so one NaN
        // shrinks the axis to the other corner. Two NaN stay and make clipped return an empty
        // rectangle.
        const float a = std::isnan(s.a[i]) ? s.b[i] : s.a[i];
        lo[i] = std::min(a, s.b[i]);
        hi[i] = std::max(a, s.b[i]);
    }
    const std::array<float, 2> size{hi[0] - lo[0], hi[1] - lo[1]};
    // Room for what reaches beyond the outline. With width 2, m is 4, and 18 for an arrow, whose
    // head is 12 long and reaches 6 to either side.
    double m = 2.0 + double(s.stroke_w);
    if (s.kind == Shape_Kind::Arrow) m += 3.0 * double(s.stroke_w) + 8.0;
    const double x0 = std::floor(double(lo[0]) - m), y0 = std::floor(double(lo[1]) - m);
    const Rect r = clipped(doc, x0, y0, x0 + std::ceil(double(size[0]) + 2 * m) + 1,
                           y0 + std::ceil(double(size[1]) + 2 * m) + 1);
    // Recorded even when r is empty, so a shape outside the picture does not stay stale.
    l.shape_drawn = s;
    record_drawn(doc, l, r);
    if (rect_empty(r)) return;

    veska::Path fill_path{.tolerance = flatness}, stroke_path{.tolerance = flatness};
    const bool boxed = s.kind == Shape_Kind::Rectangle || s.kind == Shape_Kind::Rounded || s.kind == Shape_Kind::Ellipse;
    switch (s.kind) {
    case Shape_Kind::Rectangle:
        for (veska::Path* p : {&fill_path, &stroke_path}) veska::path_rect(p, lo, size);
        break;
    case Shape_Kind::Rounded: {
        // Radius 40 on a box of 40 by 10 becomes 5, so the arcs at either end meet without
        // crossing.
        const float rr = std::min({s.radius, size[0] / 2, size[1] / 2});
        for (veska::Path* p : {&fill_path, &stroke_path}) rounded_rect(*p, lo, hi, rr);
        break;
    }
    case Shape_Kind::Ellipse:
        for (veska::Path* p : {&fill_path, &stroke_path})
            veska::path_ellipse(p, {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2}, {size[0] / 2, size[1] / 2});
        break;
    case Shape_Kind::Line:
    case Shape_Kind::Arrow:
        veska::path_move(&stroke_path, s.a);
        veska::path_line(&stroke_path, s.b);
        if (s.kind == Shape_Kind::Arrow) {
            const float dx = s.b[0] - s.a[0], dy = s.b[1] - s.a[1];
            const float len = std::max(std::hypot(dx, dy), least_arrow);
            // From (10, 30) to (50, 30) at width 2, d is (1, 0) and n is (0, 1); the head is 12
            // long, its base centre lies at (38, 30) and its corners at (38, 36) and (38, 24).
            const std::array<float, 2> d{dx / len, dy / len}, n{-d[1], d[0]};
            const float head = std::max(4 * s.stroke_w, 12.0f);
            const std::array<float, 2> base{s.b[0] - d[0] * head, s.b[1] - d[1] * head};
            veska::path_move(&fill_path, s.b);
            veska::path_line(&fill_path, {base[0] + n[0] * head / 2, base[1] + n[1] * head / 2});
            veska::path_line(&fill_path, {base[0] - n[0] * head / 2, base[1] - n[1] * head / 2});
            veska::path_close(&fill_path);
        }
        break;
    }

    const std::size_t bytes = pixel_bytes(doc.format);
    std::vector<std::uint8_t> buffer(std::size_t(r.w * r.h) * bytes, 0);
    std::vector<std::uint8_t> alpha;
    // An arrow's head is filled in the stroke colour whatever fill_on says, and even at width 0,
    // where no shaft is drawn.
    if (s.kind == Shape_Kind::Arrow || (boxed && s.fill_on)) {
        veska::Mask m = mask_over(r, alpha);
        veska::path_fill(fill_path, &m);
        lay_colour(buffer, r, m, doc.format, s.kind == Shape_Kind::Arrow ? s.stroke : s.fill);
    }
    // Laid after the fill, so the stroke's inner half covers the fill's edge. Lines and arrows
    // ignore stroke_on; a width of 0 leaves the stroke out.
    if (s.stroke_w > 0 && (s.stroke_on || !boxed)) {
        veska::Mask m = mask_over(r, alpha);
        const bool round = s.kind == Shape_Kind::Rounded || s.kind == Shape_Kind::Ellipse;
        veska::path_stroke(stroke_path, &m, s.stroke_w, round ? veska::Line_Join::Round : veska::Line_Join::Miter,
                           boxed ? veska::Line_Cap::Butt : veska::Line_Cap::Round, {}, 0);
        lay_colour(buffer, r, m, doc.format, s.stroke);
    }
    veska::canvas_write(doc.host, l.canvas, r.x, r.y, r.w, r.h, buffer);
}

}  // namespace imagecore
