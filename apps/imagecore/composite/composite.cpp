// The layer stack flattened onto the composite over the dirty rectangle: groups (isolated
// or passing through), clipping runs, masks, blend modes and opacity; and the pool of
// document-sized scratch canvases.
#include <algorithm>

#include "apps/imagecore/imagecore.hpp"

namespace imagecore {

namespace {

using F = gpu::Canvas_Format;

// The format of each scratch slot; None stands for the document's own.
enum class Slot_Format : std::uint8_t { Doc, Rgba8, Rgba16, Accumulate };
constexpr std::array<Slot_Format, scratch_slots> slot_formats = {
    Slot_Format::Doc,    Slot_Format::Rgba8, Slot_Format::Rgba8,     Slot_Format::Doc, Slot_Format::Rgba8,
    Slot_Format::Rgba16, Slot_Format::Rgba8, Slot_Format::Doc,       Slot_Format::Doc, Slot_Format::Doc,
    Slot_Format::Doc,    Slot_Format::Doc,   Slot_Format::Doc,       Slot_Format::Doc, Slot_Format::Doc,
    Slot_Format::Doc,    Slot_Format::Rgba8, Slot_Format::Accumulate};

F slot_format(const Document& doc, std::size_t slot) {
    switch (slot_formats[slot]) {
        case Slot_Format::Rgba8:
            return F::RGBA8;
        case Slot_Format::Rgba16:
            return F::RGBA16;
        case Slot_Format::Accumulate:
            return doc.format == F::RGBA8 ? F::RGBA16 : doc.format;
        case Slot_Format::Doc:
            break;
    }
    return doc.format;
}

constexpr std::size_t slot_group = 0, slot_clip = 1, slot_clip_mask = 2, slot_mask_stroke = 4, slot_floating = 7;

// What a layer's pixels look like with what is in progress on it: a free transform, else a
// stroke, else its stored pixels.
veska::Canvas live_source(Document& doc, const Layer& l, const Rect& r) {
    if (veska::Canvas c = xform_pixels(doc, l, r)) return c;
    if (veska::Canvas c = stroke_pixels(doc, l, r)) return c;
    if (veska::Canvas c = filter_pixels(doc, l, r)) return c;
    return l.canvas;
}

bool draws_pixels(Layer_Kind k) {
    return k == Layer_Kind::Pixels || k == Layer_Kind::Text || k == Layer_Kind::Shape;
}

void blend_rect(Document& doc, veska::Canvas src, veska::Canvas dst, const Rect& r, gpu::Blend_Mode mode, float opacity,
                veska::Canvas mask, std::uint32_t seed) {
    veska::canvas_blend(doc.host, src, r.x, r.y, r.w, r.h, dst, r.x, r.y, mode, opacity, mask, seed, false);
}

// The clipping mask of a base in slot 1: the base's alpha, times its mask.
veska::Canvas clip_mask(Document& doc, const Layer& base, std::size_t level, const Rect& r) {
    veska::Canvas m = scratch(doc, slot_clip, level);
    if (m == 0) return 0;
    gpu::Filter alpha{};
    alpha.kind = gpu::Filter_Kind::Matrix;
    alpha.colors = {{{0, 0, 0, 1, 0}, {0, 0, 0, 1, 0}, {0, 0, 0, 1, 0}, {0, 0, 0, 0, 1}}};
    veska::Canvas src = live_source(doc, base, r);
    if (!veska::canvas_filter_run(doc.host, src, r.x, r.y, r.w, r.h, m, r.x, r.y, alpha, 0)) return 0;
    veska::Canvas bm = mask_of(doc, base, r);
    if (bm != 0 && bm == base.mask)
        if (veska::Canvas t = xform_mask(doc, base, r)) bm = t;
    if (bm) blend_rect(doc, bm, m, r, gpu::Blend_Mode::Multiply, 1, 0, 0);
    return m;
}

}  // namespace

veska::Canvas scratch(Document& doc, std::size_t slot, std::size_t level) {
    if (slot >= scratch_slots) return 0;
    auto& list = doc.scratch[slot];
    if (list.size() <= level) list.resize(level + 1, 0);
    if (list[level] == 0)
        list[level] = veska::canvas_create(doc.host, doc.size[0], doc.size[1], slot_format(doc, slot), doc.space);
    return list[level];
}

void scratch_drop(Document& doc) {
    for (auto& list : doc.scratch) {
        for (veska::Canvas c : list)
            if (c) veska::canvas_destroy(doc.host, c);
        list.clear();
    }
}

veska::Canvas mask_of(Document& doc, const Layer& l, const Rect& r) {
    if (l.mask == 0 || !l.props.mask_on) return 0;
    const Stroke& s = doc.stroke;
    if (s.active && s.on_mask && s.layer == l.id && !rect_empty(r)) {
        if (veska::Canvas c = scratch(doc, slot_mask_stroke, 0)) {
            veska::canvas_copy(doc.host, l.mask, r.x, r.y, r.w, r.h, c, r.x, r.y);
            veska::canvas_paint(doc.host, c, r.x, r.y, r.w, r.h, s.colour, s.opacity, s.mode, coverage(doc, r),
                                s.erase);
            return c;
        }
    }
    return l.mask;
}

void draw_layer(Document& doc, const Layer& l, veska::Canvas target, veska::Canvas mask, const Rect& r) {
    if (l.canvas == 0) return;
    veska::Canvas src = live_source(doc, l, r);
    if (mask != 0 && mask == l.mask)
        if (veska::Canvas m = xform_mask(doc, l, r)) mask = m;
    std::int64_t dx = 0, dy = 0;
    bool floating = false;
    const Move& mv = doc.move;
    if (mv.active) {
        if (mv.floating)
            floating = l.id == mv.floating_layer;
        else if (std::ranges::find(mv.moved, l.id) != mv.moved.end())
            dx = mv.offset[0], dy = mv.offset[1];
    }
    if (dx != 0 || dy != 0) {
        Rect from = doc_clip(doc, {r.x - dx, r.y - dy, r.w, r.h});
        if (!rect_empty(from))
            veska::canvas_blend(doc.host, src, from.x, from.y, from.w, from.h, target, from.x + dx, from.y + dy,
                                l.props.mode, l.props.opacity, mask, l.id, false);
    } else {
        blend_rect(doc, src, target, r, l.props.mode, l.props.opacity, mask, l.id);
    }
    if (floating) {
        auto [fx, fy] = mv.offset;
        Rect part = doc_clip(doc, rect_meet({r.x - fx, r.y - fy, r.w, r.h}, mv.floating_rect));
        veska::Canvas held = scratch(doc, slot_floating, 0);
        if (!rect_empty(part) && held)
            veska::canvas_blend(doc.host, held, part.x, part.y, part.w, part.h, target, part.x + fx, part.y + fy,
                                l.props.mode, l.props.opacity, 0, l.id, false);
    }
}

void draw_span(Document& doc, std::int64_t first, std::int64_t last, std::uint32_t parent, veska::Canvas target,
               std::size_t level, const Rect& r) {
    const std::int64_t n = std::int64_t(doc.stack.size());
    last = std::min(last, n - 1);
    std::int64_t i = std::max<std::int64_t>(first, 0);
    while (i <= last) {
        Stack_Entry e = doc.stack[std::size_t(i)];
        Layer* l = layer(doc, e.id);
        if (!l) {
            i += 1;
            continue;
        }
        if (e.parent == parent) {
            if (l->kind == Layer_Kind::Adjustment) {
                if (l->props.visible) draw_adjustment(doc, *l, target, mask_of(doc, *l, r), level, r);
                i += 1;
                continue;
            }
            if (l->kind == Layer_Kind::Group) {  // a group reached here has no members in the span
                i += 1;
                continue;
            }
            std::int64_t end = i + 1;  // one past the clipping run
            while (end <= last) {
                Stack_Entry c = doc.stack[std::size_t(end)];
                const Layer* cl = layer(doc, c.id);
                if (!cl || c.parent != parent || cl->kind == Layer_Kind::Group || !cl->props.clip) break;
                end += 1;
            }
            if (l->props.visible) {
                draw_layer(doc, *l, target, mask_of(doc, *l, r), r);
                veska::Canvas clip = end > i + 1 ? clip_mask(doc, *l, level, r) : 0;
                for (std::int64_t j = i + 1; clip && j < end; ++j) {
                    Layer* m = layer(doc, doc.stack[std::size_t(j)].id);
                    const bool adjusts = m->kind == Layer_Kind::Adjustment;
                    if (!m->props.visible || (!adjusts && !draws_pixels(m->kind))) continue;
                    veska::Canvas through = clip;
                    if (veska::Canvas own = mask_of(doc, *m, r)) {
                        through = scratch(doc, slot_clip_mask, level);
                        if (through == 0) continue;
                        veska::canvas_copy(doc.host, clip, r.x, r.y, r.w, r.h, through, r.x, r.y);
                        blend_rect(doc, own, through, r, gpu::Blend_Mode::Multiply, 1, 0, 0);
                    }
                    // An adjustment in the run recolours only what the base covers.
                    if (adjusts)
                        draw_adjustment(doc, *m, target, through, level, r);
                    else
                        draw_layer(doc, *m, target, through, r);
                }
            }
            i = end;
            continue;
        }
        // Inside a group: climb to the child group of this span.
        std::uint32_t g = e.id;
        bool found = false;
        for (std::size_t guard = 0; guard <= doc.stack.size(); ++guard) {
            std::int64_t at = stack_index(doc, g);
            if (at < 0) break;
            std::uint32_t p = doc.stack[std::size_t(at)].parent;
            if (p == parent || p == 0) {
                found = p == parent;
                break;
            }
            g = p;
        }
        std::int64_t f = found ? stack_index(doc, g) : -1;
        if (f < i || f > last) return;
        const Layer* gl = layer(doc, g);
        if (!gl || !gl->props.visible) {
            i = f + 1;
            continue;
        }
        veska::Canvas m = mask_of(doc, *gl, r);
        if (gl->props.pass_through && gl->props.opacity >= 1.0f && m == 0) {
            draw_span(doc, i, f - 1, g, target, level + 1, r);
        } else if (veska::Canvas buf = scratch(doc, slot_group, level + 1)) {
            if (gl->props.pass_through)
                veska::canvas_copy(doc.host, target, r.x, r.y, r.w, r.h, buf, r.x, r.y);
            else
                veska::canvas_fill(doc.host, buf, r.x, r.y, r.w, r.h, {0, 0, 0, 0});
            draw_span(doc, i, f - 1, g, buf, level + 1, r);
            gpu::Blend_Mode mode = gl->props.pass_through ? gpu::Blend_Mode::Normal : gl->props.mode;
            blend_rect(doc, buf, target, r, mode, gl->props.opacity, m, g);
        }
        i = f + 1;
    }
}

void composite_update(Document& doc) {
    // Shapes whose pixels are older than their properties are drawn again first; that
    // dirties what they cover.
    for (const Stack_Entry& e : doc.stack)
        if (Layer* l = layer(doc, e.id); l && shape_stale(*l)) shape_draw(doc, *l);
    if (rect_empty(doc.dirty)) return;
    Rect r = doc.dirty;
    doc.dirty = {};
    veska::canvas_fill(doc.host, doc.composite, r.x, r.y, r.w, r.h, {0, 0, 0, 0});
    draw_span(doc, 0, std::int64_t(doc.stack.size()) - 1, 0, doc.composite, 0, r);
}

}  // namespace imagecore
