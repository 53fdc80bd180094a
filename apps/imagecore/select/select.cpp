// The selection: coverage combined into the selection canvas, paths, select all,
// deselect, invert, feather, and clearing and filling the selected area of a layer.
#include <algorithm>
#include <cmath>

#include "apps/imagecore/imagecore.hpp"

namespace imagecore {

namespace {

// The scratch slot where select_mask draws incoming coverage before combining it with the
// selection.
constexpr std::size_t slot_saved_mask = 6;

Rect rect_of(const veska::Mask& m) {
    return {m.origin[0], m.origin[1], m.size[0], m.size[1]};
}

// The coverage at (x, y) counted from the mask's own corner; 0 outside it.
std::uint8_t mask_local_coverage_at(const veska::Mask& m, std::int64_t x, std::int64_t y) {
    // An alpha buffer shorter than its size claims also reads as 0, so callers may walk the full
    // size.
    if (x < 0 || y < 0 || x >= m.size[0] || y >= m.size[1]) return 0;
    std::size_t at = std::size_t(y) * std::size_t(m.size[0]) + std::size_t(x);
    return at < m.alpha.size() ? m.alpha[at] : 0;
}

// A pixel layer that may be painted on, and the canvas to paint.
veska::Canvas paint_target(Document& doc, std::uint32_t id, bool on_mask) {
    // Returns 0 for a missing, locked or non-pixel layer. Both callers test for 0 before they open
    // an edit, so a refusal leaves no history step.
    const Layer* l = layer(doc, id);
    if (!l || l->kind != Layer_Kind::Pixels || l->props.locked) return 0;
    return on_mask ? l->mask : l->canvas;
}

}  // namespace

// Creates the selection canvas on first use, at document size and opaque black, which means
// nothing selected. Coverage is kept as grey in the colour channels while alpha stays 1.
std::optional<veska::Canvas> sel_canvas(Document& doc) {
    if (doc.sel) return doc.sel;
    veska::Canvas c = veska::canvas_create(doc.host, doc.size[0], doc.size[1], gpu::Canvas_Format::RGBA8, doc.space);
    if (c == 0) return std::nullopt;
    veska::canvas_fill(doc.host, c, 0, 0, doc.size[0], doc.size[1], {0, 0, 0, 1});
    doc.canvases.push_back(c);
    doc.sel = c;
    return c;
}

// Draws the coverage into a scratch canvas, then combines that with the selection by a blend mode
// per op. Returns false with the selection unchanged if there is nothing to subtract from or
// intersect with, or if a canvas or the pixel edit is refused. A mask wholly outside the document
// is still a valid edit: Replace then ends with no selection.
bool select_mask(Document& doc, const veska::Mask& coverage, Select_Op op, std::string_view name) {
    Rect m = doc_clip(doc, rect_of(coverage));
    Rect old = doc.sel_rect;
    if (!doc.sel_on) {
        if (op == Select_Op::Subtract || op == Select_Op::Intersect) return false;
        // deselect leaves old pixels and sel_rect behind, so adding to them would bring back
        // coverage the user had dropped. Replace wipes that area first.
        if (op == Select_Op::Add) op = Select_Op::Replace;
    }
    auto sel = sel_canvas(doc);
    if (!sel) return false;
    veska::Canvas work = scratch(doc, slot_saved_mask, 0);
    if (work == 0) return false;
    // The area must hold everything the switch below may write: Replace clears old, and Intersect
    // multiplies over all of old. Add touches only m.
    Rect e = op == Select_Op::Add || rect_empty(old) ? m : rect_join(m, old);
    edit_begin(doc, name, 0);
    edit_structure(doc);
    if (!rect_empty(e)) {
        if (!edit_pixels(doc, selection_id, false, e)) {
            // The edit is already open, so it has to be closed on this path too.
            edit_end(doc);
            return false;
        }
        // Black beyond m is what lets Intersect reach 0 where old lies outside the new coverage.
        veska::canvas_fill(doc.host, work, e.x, e.y, e.w, e.h, {0, 0, 0, 1});
    }
    if (!rect_empty(m)) {
        std::vector<std::uint8_t> px(std::size_t(m.w * m.h) * 4);
        for (std::int64_t y = 0; y < m.h; ++y)
            for (std::int64_t x = 0; x < m.w; ++x) {
                std::uint8_t v =
                    mask_local_coverage_at(coverage, m.x + x - coverage.origin[0], m.y + y - coverage.origin[1]);
                std::uint8_t* o = px.data() + std::size_t(y * m.w + x) * 4;
                o[0] = o[1] = o[2] = v;
                o[3] = 255;
            }
        veska::canvas_write(doc.host, work, m.x, m.y, m.w, m.h, px);
    }
    auto blend = [&](const Rect& r, gpu::Blend_Mode mode) {
        if (!rect_empty(r))
            veska::canvas_blend(doc.host, work, r.x, r.y, r.w, r.h, *sel, r.x, r.y, mode, 1, 0, 0, false);
    };
    switch (op) {
        case Select_Op::Replace:
            // Clears the old area first, since the copy covers only m and coverage outside it
            // would survive.
            if (old.w > 0) veska::canvas_fill(doc.host, *sel, old.x, old.y, old.w, old.h, {0, 0, 0, 1});
            if (!rect_empty(m)) veska::canvas_copy(doc.host, work, m.x, m.y, m.w, m.h, *sel, m.x, m.y);
            doc.sel_rect = m;
            doc.sel_on = !rect_empty(m);
            break;
        case Select_Op::Add:
            // Lighten keeps the larger value per pixel: 255 with 128 stays 255, and coverage never
            // sums past full.
            blend(m, gpu::Blend_Mode::Lighten);
            doc.sel_rect = rect_join(old, m);
            doc.sel_on = !rect_empty(doc.sel_rect);
            break;
        case Select_Op::Subtract:
            // sel_rect is kept, because finding a tighter box would mean reading pixels back. It
            // bounds the coverage but may be larger than what is left.
            blend(m, gpu::Blend_Mode::Subtract);
            doc.sel_on = !rect_empty(old);
            break;
        case Select_Op::Intersect:
            // Blends over old rather than the overlap, so pixels outside the new coverage drop to
            // 0. Old {10, 10, 35, 20} met with {0, 0, 20, 160} leaves {10, 10, 10, 20}.
            blend(old, gpu::Blend_Mode::Multiply);
            doc.sel_rect = rect_meet(old, m);
            doc.sel_on = !rect_empty(doc.sel_rect);
            break;
    }
    doc.sel_version += 1;
    edit_end(doc);
    return true;
}

// Rasterizes only the part of bounds inside the document, so bounds must enclose the path or it is
// cut off. When nothing remains, Replace means deselecting, recorded under that name, while the
// other ops return false and change nothing.
bool select_path(Document& doc, const veska::Path& path, const Rect& bounds, Select_Op op, std::string_view name) {
    Rect b = doc_clip(doc, bounds);
    if (rect_empty(b)) return op == Select_Op::Replace ? deselect(doc) : false;
    std::vector<std::uint8_t> bytes(std::size_t(b.w) * std::size_t(b.h), 0);
    veska::Mask m{.origin = {int(b.x), int(b.y)}, .size = {int(b.w), int(b.h)}, .alpha = bytes};
    veska::path_fill(path, &m);
    return select_mask(doc, m, op, name);
}

// Cuts the mask to the box of its nonzero pixels before select_mask, which takes the mask's whole
// rectangle as the selection's bounds. Coverage with no ink returns false before any edit, so the
// existing selection stays.
bool select_subject(Document& doc, const veska::Mask& coverage, Select_Op op, std::string_view name) {
    // Starting inverted lets the first covered pixel set all four sides, and x1 still at -1 means
    // none was found.
    std::int64_t x0 = coverage.size[0], y0 = coverage.size[1], x1 = -1, y1 = -1;
    for (std::int64_t y = 0; y < coverage.size[1]; ++y)
        for (std::int64_t x = 0; x < coverage.size[0]; ++x)
            if (mask_local_coverage_at(coverage, x, y)) {
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
    if (x1 < 0) return false;
    std::int64_t w = x1 - x0 + 1, h = y1 - y0 + 1;
    std::vector<std::uint8_t> bytes(std::size_t(w * h));
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x)
            bytes[std::size_t(y * w + x)] = mask_local_coverage_at(coverage, x0 + x, y0 + y);
    veska::Mask cut{.origin = {int(coverage.origin[0] + x0), int(coverage.origin[1] + y0)},
                    .size = {int(w), int(h)},
                    .alpha = bytes};
    return select_mask(doc, cut, op, name);
}

// State changes only once edit_pixels accepts the whole canvas; the edit is closed either way.
bool select_all(Document& doc) {
    auto sel = sel_canvas(doc);
    if (!sel) return false;
    edit_begin(doc, "Select All", 0);
    edit_structure(doc);
    bool ok = edit_pixels(doc, selection_id, false, doc_rect(doc));
    if (ok) {
        veska::canvas_fill(doc.host, *sel, 0, 0, doc.size[0], doc.size[1], {1, 1, 1, 1});
        doc.sel_on = true;
        doc.sel_rect = doc_rect(doc);
        doc.sel_version += 1;
    }
    edit_end(doc);
    return ok;
}

bool deselect(Document& doc) {
    if (!doc.sel_on) return false;
    edit_begin(doc, "Deselect", 0);
    edit_structure(doc);
    doc.sel_on = false;
    doc.sel_version += 1;
    edit_end(doc);
    return true;
}

// With no selection the inverse is everything, so it hands over to select_all.
void select_invert(Document& doc) {
    if (!doc.sel_on) {
        select_all(doc);
        return;
    }
    auto sel = sel_canvas(doc);
    if (!sel) return;
    edit_begin(doc, "Inverse", 0);
    edit_structure(doc);
    if (edit_pixels(doc, selection_id, false, doc_rect(doc))) {
        gpu::Filter f{};
        f.kind = gpu::Filter_Kind::Matrix;
        // Each colour row computes 1 - c, so 200 becomes 55; the last row keeps alpha.
        f.colors = {{{-1, 0, 0, 0, 1}, {0, -1, 0, 0, 1}, {0, 0, -1, 0, 1}, {0, 0, 0, 1, 0}}};
        veska::canvas_filter_run(doc.host, *sel, 0, 0, doc.size[0], doc.size[1], *sel, 0, 0, f, 0);
        // Pixels outside the old rectangle were black and are now fully selected, so the bounds
        // become the whole document.
        doc.sel_rect = doc_rect(doc);
        doc.sel_version += 1;
    }
    edit_end(doc);
}

// The negated test also turns away a NaN radius.
void select_feather(Document& doc, float radius) {
    if (!doc.sel_on || !(radius > 0)) return;
    auto sel = sel_canvas(doc);
    if (!sel) return;
    // Sigma is half the radius, so 1.5 radii are three sigmas, where a Gaussian has all but faded;
    // one more pixel is spare. Radius 4 gives 7, growing {100, 100, 50, 50} to {93, 93, 64, 64}.
    std::int64_t p = std::int64_t(std::ceil(1.5 * double(radius))) + 1;
    Rect s = doc.sel_rect;
    Rect a = doc_clip(doc, {s.x - p, s.y - p, s.w + 2 * p, s.h + 2 * p});
    edit_begin(doc, "Feather", 0);
    edit_structure(doc);
    if (edit_pixels(doc, selection_id, false, a)) {
        gpu::Filter f{};
        f.kind = gpu::Filter_Kind::Blur;
        f.sigma = radius / 2;
        veska::canvas_filter_run(doc.host, *sel, a.x, a.y, a.w, a.h, *sel, a.x, a.y, f, 0);
        doc.sel_rect = a;
        doc.sel_version += 1;
    }
    edit_end(doc);
}

// Needs a selection, unlike fill_selection. On a layer the paint call erases towards transparent,
// on a mask it paints black; the last argument makes the difference.
bool clear_selection(Document& doc, std::uint32_t id, bool on_mask) {
    veska::Canvas target = paint_target(doc, id, on_mask);
    if (target == 0 || !doc.sel_on) return false;
    Rect area = doc.sel_rect;
    edit_begin(doc, "Clear", 0);
    bool ok = edit_pixels(doc, id, on_mask, area);
    if (ok) {
        veska::canvas_paint(doc.host, target, area.x, area.y, area.w, area.h, {0, 0, 0, 1}, 1, gpu::Blend_Mode::Normal,
                            doc.sel, !on_mask);
        doc_dirty(doc, area);
    }
    edit_end(doc);
    return ok;
}

bool fill_selection(Document& doc, std::uint32_t id, bool on_mask, std::array<float, 4> color) {
    veska::Canvas target = paint_target(doc, id, on_mask);
    if (target == 0) return false;
    Rect area = doc.sel_on ? doc.sel_rect : doc_rect(doc);
    edit_begin(doc, "Fill", 0);
    bool ok = edit_pixels(doc, id, on_mask, area);
    if (ok) {
        veska::canvas_paint(doc.host, target, area.x, area.y, area.w, area.h, color, 1, gpu::Blend_Mode::Normal,
                            doc.sel_on ? doc.sel : 0, false);
        doc_dirty(doc, area);
    }
    edit_end(doc);
    return ok;
}

}  // namespace imagecore
