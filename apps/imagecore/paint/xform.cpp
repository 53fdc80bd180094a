// Free transform: the targets are drawn resampled through the caller's matrix while it
// drags, and the commit resamples the stored pixels once, as one step.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "apps/imagecore/imagecore.hpp"

namespace imagecore {

namespace {

constexpr std::size_t slot_part = 7, slot_live = 15, slot_live_mask = 16;

bool targeted(const Document& doc, std::uint32_t id) {
    return std::ranges::find(doc.xform.targets, id) != doc.xform.targets.end();
}

bool resample(Document& doc, veska::Canvas src, veska::Canvas dst) {
    const Xform& x = doc.xform;
    const Rect& b = x.box;
    return veska::canvas_transform(doc.host, src, b.x, b.y, b.w, b.h, dst, x.matrix, veska::Resample(x.sampling & 3),
                                   0, 1);
}

void erase_selected(Document& doc, veska::Canvas c, const Rect& r) {
    veska::canvas_paint(doc.host, c, r.x, r.y, r.w, r.h, {0, 0, 0, 1}, 1, gpu::Blend_Mode::Normal, doc.sel, true);
}

}  // namespace

Matrix xform_matrix(const Rect& box, std::array<float, 2> centre, std::array<float, 2> scale, float angle) {
    float c = std::cos(angle), s = std::sin(angle);
    double quarters = double(angle) / (std::numbers::pi / 2);
    double n = std::round(quarters);
    if (std::abs(quarters - n) <= 1e-6) {
        constexpr float cs[4] = {1, 0, -1, 0}, sn[4] = {0, 1, 0, -1};
        auto k = std::size_t(std::uint64_t(std::int64_t(n)) & 3);
        c = cs[k];
        s = sn[k];
    }
    float cx = float(box.x) + 0.5f * float(box.w), cy = float(box.y) + 0.5f * float(box.h);
    Matrix m{};
    m[0] = scale[0] * c;
    m[1] = scale[0] * s;
    m[3] = -scale[1] * s;
    m[4] = scale[1] * c;
    m[8] = 1;
    m[6] = centre[0] - (m[0] * cx + m[3] * cy);
    m[7] = centre[1] - (m[1] * cx + m[4] * cy);
    return m;
}

Rect xform_bounds(const Matrix& m, const Rect& r) {
    float lx = INFINITY, ly = INFINITY, hx = -INFINITY, hy = -INFINITY;
    for (auto [x, y] : {std::array<std::int64_t, 2>{r.x, r.y}, {r.x + r.w, r.y}, {r.x, r.y + r.h},
                        {r.x + r.w, r.y + r.h}}) {
        float X = m[0] * float(x) + m[3] * float(y) + m[6], Y = m[1] * float(x) + m[4] * float(y) + m[7];
        if (!std::isnan(X)) lx = std::min(lx, X), hx = std::max(hx, X);
        if (!std::isnan(Y)) ly = std::min(ly, Y), hy = std::max(hy, Y);
    }
    if (!(lx <= hx) || !(ly <= hy) || !std::isfinite(lx) || !std::isfinite(hx) || !std::isfinite(ly) ||
        !std::isfinite(hy))
        return {};
    auto x0 = std::int64_t(std::floor(lx + 0.001f)), y0 = std::int64_t(std::floor(ly + 0.001f));
    auto x1 = std::int64_t(std::ceil(hx - 0.001f)), y1 = std::int64_t(std::ceil(hy - 0.001f));
    return {x0, y0, x1 - x0, y1 - y0};
}

bool xform_targets(const Document& doc, std::vector<std::uint32_t>& out) {
    out.clear();
    const Layer* a = layer(doc, doc.active);
    if (!a) return false;
    if (a->kind == Layer_Kind::Group) {
        bool drawn_kind = false;
        std::int64_t first = span_start(doc, a->id), end = stack_index(doc, a->id);
        for (std::int64_t i = std::max<std::int64_t>(first, 0); i >= 0 && i < end; ++i) {
            const Layer* l = layer(doc, doc.stack[std::size_t(i)].id);
            if (!l) continue;
            if (l->kind == Layer_Kind::Text || l->kind == Layer_Kind::Shape) drawn_kind = true;
            if (l->kind == Layer_Kind::Pixels && !l->props.locked) out.push_back(l->id);
        }
        return drawn_kind;
    }
    if (a->kind == Layer_Kind::Text || a->kind == Layer_Kind::Shape) return true;
    if (a->kind == Layer_Kind::Pixels && !a->props.locked) out.push_back(a->id);
    return false;
}

bool xform_begin(Document& doc, const Rect& content) {
    Xform& x = doc.xform;
    if (x.active || doc.move.active || doc.stroke.active) return false;
    const Layer* a = layer(doc, doc.active);
    if (!a) return false;
    std::vector<std::uint32_t> targets;
    xform_targets(doc, targets);
    if (targets.empty()) return false;
    bool part = doc.sel_on && doc.sel != 0 && a->kind == Layer_Kind::Pixels;
    Rect box = doc_clip(doc, part ? doc.sel_rect : content);
    if (rect_empty(box)) return false;
    if (part) {
        veska::Canvas hold = scratch(doc, slot_part, 0);
        if (hold == 0) return false;
        veska::canvas_fill(doc.host, hold, box.x, box.y, box.w, box.h, {0, 0, 0, 0});
        veska::canvas_blend(doc.host, a->canvas, box.x, box.y, box.w, box.h, hold, box.x, box.y,
                            gpu::Blend_Mode::Normal, 1, doc.sel, 0, false);
    }
    x.targets = std::move(targets);
    x.selection_part = part;
    x.layer = a->id;
    x.box = box;
    x.matrix = matrix_identity;
    x.sampling = 2;
    x.active = true;
    doc.dirty = doc_rect(doc);
    return true;
}

veska::Canvas xform_pixels(Document& doc, const Layer& l, const Rect& r) {
    const Xform& x = doc.xform;
    if (!x.active || l.canvas == 0 || rect_empty(r)) return 0;
    veska::Canvas live = 0, src = 0;
    if (x.selection_part) {
        if (l.id != x.layer) return 0;
        live = scratch(doc, slot_live, 0);
        src = scratch(doc, slot_part, 0);
        if (live == 0 || src == 0) return 0;
        veska::canvas_copy(doc.host, l.canvas, r.x, r.y, r.w, r.h, live, r.x, r.y);
        erase_selected(doc, live, r);
    } else {
        if (!targeted(doc, l.id)) return 0;
        live = scratch(doc, slot_live, 0);
        if (live == 0) return 0;
        veska::canvas_fill(doc.host, live, r.x, r.y, r.w, r.h, {0, 0, 0, 0});
        src = l.canvas;
    }
    resample(doc, src, live);
    return live;
}

veska::Canvas xform_mask(Document& doc, const Layer& l, const Rect& r) {
    const Xform& x = doc.xform;
    if (!x.active || x.selection_part || l.mask == 0 || !targeted(doc, l.id) || rect_empty(r)) return 0;
    veska::Canvas live = scratch(doc, slot_live_mask, 0);
    if (live == 0) return 0;
    veska::canvas_fill(doc.host, live, r.x, r.y, r.w, r.h, {1, 1, 1, 1});
    resample(doc, l.mask, live);
    return live;
}

bool xform_end(Document& doc, std::string_view name) {
    Xform& x = doc.xform;
    if (!x.active) return false;
    x.active = false;
    doc.dirty = doc_rect(doc);
    const Matrix& m = x.matrix;
    if (m == matrix_identity || std::abs(m[0] * m[4] - m[1] * m[3]) < 1e-6f) return false;
    Rect dest = doc_clip(doc, xform_bounds(m, x.box));
    const std::int64_t W = doc.size[0], H = doc.size[1];
    bool changed = false;
    edit_begin(doc, name, 0);
    if (x.selection_part) {
        veska::Canvas part = scratch(doc, slot_part, 0), sel_copy = scratch(doc, slot_mask_copy, 0);
        const Layer* l = layer(doc, x.layer);
        Rect rec = rect_join(x.box, dest);
        if (part && sel_copy && l && doc.sel && edit_pixels(doc, l->id, false, rec) &&
            edit_pixels(doc, selection_id, false, rec)) {
            const Rect& b = x.box;
            erase_selected(doc, l->canvas, b);
            resample(doc, part, l->canvas);
            veska::canvas_copy(doc.host, doc.sel, b.x, b.y, b.w, b.h, sel_copy, b.x, b.y);
            veska::canvas_fill(doc.host, doc.sel, b.x, b.y, b.w, b.h, {0, 0, 0, 1});
            resample(doc, sel_copy, doc.sel);
            doc.sel_rect = dest;
            doc.sel_on = dest.w > 0 && dest.h > 0;
            doc.sel_version += 1;
            changed = true;
        }
    } else {
        veska::Canvas pixels_copy = scratch(doc, slot_pixels_copy, 0), mask_copy = scratch(doc, slot_mask_copy, 0);
        if (pixels_copy && mask_copy) {
            for (std::uint32_t id : x.targets) {
                const Layer* l = layer(doc, id);
                if (!l || !edit_pixels(doc, id, false, doc_rect(doc))) continue;
                veska::canvas_copy(doc.host, l->canvas, 0, 0, W, H, pixels_copy, 0, 0);
                veska::canvas_fill(doc.host, l->canvas, 0, 0, W, H, {0, 0, 0, 0});
                resample(doc, pixels_copy, l->canvas);
                if (l->mask && edit_pixels(doc, id, true, doc_rect(doc))) {
                    veska::canvas_copy(doc.host, l->mask, 0, 0, W, H, mask_copy, 0, 0);
                    veska::canvas_fill(doc.host, l->mask, 0, 0, W, H, {1, 1, 1, 1});
                    resample(doc, mask_copy, l->mask);
                }
            }
            changed = true;
        }
    }
    edit_end(doc);
    return changed;
}

void xform_cancel(Document& doc) {
    if (!doc.xform.active) return;
    doc.xform.active = false;
    doc.dirty = doc_rect(doc);
}

}  // namespace imagecore
