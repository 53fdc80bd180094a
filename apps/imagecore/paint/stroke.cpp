// Brush, eraser, mask and clone strokes: pointer samples become round dabs spaced along
// the path, stamped into the document's coverage buffer, which the composite lays over the
// layer until the commit lays it once inside one edit.
#include <algorithm>
#include <cmath>

#include "apps/imagecore/imagecore.hpp"

namespace imagecore {

namespace {

// The slots must differ: previewing a clone stroke uses the stroked layer, the shifted source and
// the masked coverage at the same time.
constexpr std::size_t slot_stroked = 3, slot_cover = 5, slot_clone = 9;

float pressure_factor(bool on, float q) {
    return on ? std::clamp(q, 0.0f, 1.0f) : 1.0f;
}

gpu::Dab dab_at(const Brush& b, std::array<float, 2> c, float q) {
    float size = b.size * pressure_factor(b.size_pressure, q);
    float strength = std::clamp(b.flow, 0.0f, 1.0f) * pressure_factor(b.flow_pressure, q);
    return {c, std::max(size * 0.5f, 0.5f), b.hardness, strength, b.angle};
}

// The box is wider than the dab because the casts cut off fractions. A radius of 3 at centre 10
// gives a start of 6 and a side of 10.
Rect dab_box(const gpu::Dab& d) {
    float reach = d.radius + 1;
    auto side = std::int64_t(2 * reach) + 2;
    return {std::int64_t(d.centre[0] - reach), std::int64_t(d.centre[1] - reach), side, side};
}

}  // namespace

// No edit is opened here and the layer stays untouched until the commit. The layer's id is stored,
// so a later change of the active layer does not redirect the stroke.
bool stroke_begin(Document& doc, const Brush& brush, bool erase, bool on_mask, std::array<float, 4> colour,
                  float opacity) {
    const Layer* l = layer(doc, doc.active);
    if (!l || l->kind != Layer_Kind::Pixels || l->props.locked || (on_mask && l->mask == 0)) return false;
    Stroke& s = doc.stroke;
    // The buffer is created once and reused by later strokes, which relies on stroke_clear leaving
    // it transparent.
    if (s.buffer == 0) {
        s.buffer = veska::canvas_create(doc.host, doc.size[0], doc.size[1], gpu::Canvas_Format::RGBA16, doc.space);
        if (s.buffer == 0) return false;
    }
    // A stroke started over one still open first clears what that one stamped, so that its
    // coverage cannot reach the new stroke.
    if (s.active) stroke_clear(doc);
    if (on_mask) {
        // A mask is painted in grey, so the colour is reduced to its luminance: pure red becomes
        // 0.2126.
        float grey = 0.2126f * colour[0] + 0.7152f * colour[1] + 0.0722f * colour[2];
        colour = {grey, grey, grey, 1};
    }
    s.active = true;
    s.layer = l->id;
    s.on_mask = on_mask;
    s.colour = colour;
    s.opacity = std::clamp(opacity, 0.0f, 1.0f);
    s.mode = gpu::Blend_Mode::Normal;
    s.erase = erase;
    s.brush = brush;
    s.clone = false;
    s.clone_offset = {};
    s.last = {};
    s.last_pressure = 0;
    s.travelled = 0;
    s.has_last = false;
    s.bounds = {};
    s.dabs.clear();
    s.stroke_dabs.clear();
    return true;
}

// Spacing is measured along the path and not per sample, so the dabs do not depend on how often
// the pointer reports.
void stroke_to(Document& doc, std::array<float, 2> p, float pressure) {
    Stroke& s = doc.stroke;
    if (!s.active) return;
    s.dabs.clear();
    const Brush& b = s.brush;
    if (!s.has_last) {
        s.dabs.push_back(dab_at(b, p, pressure));
        s.travelled = 0;
        s.has_last = true;
    } else {
        std::array<float, 2> d{p[0] - s.last[0], p[1] - s.last[1]};
        if (d[0] == 0 && d[1] == 0) return;
        // The floor of 0.5 keeps the loop below advancing even for a tiny brush or a spacing of 0.
        float step = std::max(std::max(b.spacing, 0.01f) * b.size, 0.5f);
        float length = std::hypot(d[0], d[1]);
        // The distance since the last dab carries over between samples. With a step of 4 and a
        // segment of 10, dabs fall at 4 and 8, and the remaining 2 put the next one 2 into the
        // following segment.
        float t = step - s.travelled;
        for (; t <= length; t += step) {
            float f = t / length;
            float q = std::clamp(s.last_pressure + f * (pressure - s.last_pressure), 0.0f, 1.0f);
            s.dabs.push_back(dab_at(b, {s.last[0] + f * d[0], s.last[1] + f * d[1]}, q));
        }
        s.travelled = length + step - t;
    }
    // The position is stored before the return for an empty list, so several short movements add
    // up until a dab is due.
    s.last = p;
    s.last_pressure = pressure;
    if (s.dabs.empty()) return;
    s.stroke_dabs.insert(s.stroke_dabs.end(), s.dabs.begin(), s.dabs.end());
    if (doc.host && s.buffer) veska::canvas_dabs(doc.host, s.buffer, s.dabs);
    Rect box;
    for (const gpu::Dab& d : s.dabs) box = rect_join(box, dab_box(d));
    box = doc_clip(doc, box);
    if (rect_empty(box)) return;
    s.bounds = rect_join(s.bounds, box);
    doc_dirty(doc, box);
}

// Without a usable selection this is the buffer itself. Otherwise it is a scratch copy that the
// next call overwrites, so the result must be used at once.
veska::Canvas coverage(Document& doc, const Rect& r) {
    Stroke& s = doc.stroke;
    if (!doc.sel_on || doc.sel == 0) return s.buffer;
    veska::Canvas c = scratch(doc, slot_cover, 0);
    if (c == 0) return s.buffer;
    // The buffer made opaque before the selection multiplies it: over a coverage of 0 the
    // multiply would otherwise give the selection itself.
    gpu::Filter opaque{};
    opaque.kind = gpu::Filter_Kind::Matrix;
    opaque.colors = {{{1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, 0, 1}}};
    if (!veska::canvas_filter_run(doc.host, s.buffer, r.x, r.y, r.w, r.h, c, r.x, r.y, opaque, 0)) return s.buffer;
    veska::canvas_blend(doc.host, doc.sel, r.x, r.y, r.w, r.h, c, r.x, r.y, gpu::Blend_Mode::Multiply, 1, 0, 0, false);
    return c;
}

// The preview and the commit both go through here, so what is shown during the stroke matches what
// is stored.
void lay(Document& doc, const Layer& l, veska::Canvas target, const Rect& r) {
    Stroke& s = doc.stroke;
    if (rect_empty(r)) return;
    if (s.clone) {
        veska::Canvas c = scratch(doc, slot_clone, 0);
        if (c == 0) return;
        // The clone source is gathered in a separate canvas before the target is painted, because
        // at the commit the target can be the source layer itself. Where the source lies outside
        // the document the canvas stays transparent and adds nothing.
        veska::canvas_fill(doc.host, c, r.x, r.y, r.w, r.h, {0, 0, 0, 0});
        auto [dx, dy] = s.clone_offset;
        Rect from = doc_clip(doc, {r.x - dx, r.y - dy, r.w, r.h});
        if (!rect_empty(from))
            veska::canvas_copy(doc.host, l.canvas, from.x, from.y, from.w, from.h, c, from.x + dx, from.y + dy);
        veska::canvas_blend(doc.host, c, r.x, r.y, r.w, r.h, target, r.x, r.y, gpu::Blend_Mode::Normal, s.opacity,
                            coverage(doc, r), 0, false);
        return;
    }
    veska::canvas_paint(doc.host, target, r.x, r.y, r.w, r.h, s.colour, s.opacity, s.mode, coverage(doc, r), s.erase);
}

// The stroke is laid over a copy, leaving the layer's own pixels alone. A result of 0 means there
// is no such preview, as for mask strokes or other layers.
veska::Canvas stroke_pixels(Document& doc, const Layer& l, const Rect& r) {
    const Stroke& s = doc.stroke;
    if (!s.active || s.on_mask || s.layer != l.id || l.canvas == 0) return 0;
    veska::Canvas c = scratch(doc, slot_stroked, 0);
    if (c == 0) return 0;
    veska::canvas_copy(doc.host, l.canvas, r.x, r.y, r.w, r.h, c, r.x, r.y);
    lay(doc, l, c, r);
    return c;
}

// Only the joined bounds of the stamped dabs are wiped, so stroke_to must add each stamped area to
// them. They are also marked dirty so that the display loses the stroke.
void stroke_clear(Document& doc) {
    Stroke& s = doc.stroke;
    if (!rect_empty(s.bounds)) {
        veska::canvas_fill(doc.host, s.buffer, s.bounds.x, s.bounds.y, s.bounds.w, s.bounds.h, {0, 0, 0, 0});
        doc_dirty(doc, s.bounds);
    }
    s.active = false;
    s.bounds = {};
    s.dabs.clear();
    s.stroke_dabs.clear();
}

// A stroke that never touched the document opens no edit and returns false, but is still cleared.
bool stroke_commit(Document& doc, std::string_view name) {
    Stroke& s = doc.stroke;
    if (!s.active) return false;
    bool laid = false;
    const Layer* l = layer(doc, s.layer);
    veska::Canvas target = l ? (s.on_mask ? l->mask : l->canvas) : 0;
    if (target != 0 && !rect_empty(s.bounds)) {
        edit_begin(doc, name, 0);
        if (edit_pixels(doc, s.layer, s.on_mask, s.bounds)) {
            // The gathered coverage is laid once, so the opacity applies to the stroke as a whole
            // and does not build up where dabs overlap.
            lay(doc, *l, target, s.bounds);
            laid = true;
        }
        edit_end(doc);
    }
    // Clearing comes last because laying the stroke still reads the buffer and its bounds.
    stroke_clear(doc);
    return laid;
}

}  // namespace imagecore
