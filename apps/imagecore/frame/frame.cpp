// Whole-picture geometry and depth: a new frame (crop, canvas size), resampling every layer
// and mask (image size, turns and flips) and converting every layer to another format. Each
// is one structure step that gives the layers new canvases and leaves the old to the history.
#include <algorithm>
#include <cmath>
#include <type_traits>

#include "apps/imagecore/history/history_parts.hpp"
#include "apps/imagecore/imagecore.hpp"

namespace imagecore {

namespace {

// Kinds whose canvas make_all replaces. Text and shapes count because their drawn picture is kept
// in a canvas too.
bool owns_pixels(Layer_Kind k) {
    return k == Layer_Kind::Pixels || k == Layer_Kind::Text || k == Layer_Kind::Shape;
}

// Kinds that can be drawn again from properties. Callers test this before mark_stale and
// scale_geometry.
bool vector_kind(Layer_Kind k) {
    return k == Layer_Kind::Text || k == Layer_Kind::Shape;
}

// Undoes the making of a set of canvases after a failure. It must run before take_canvases, since
// after that the layers and the document refer to the same handles.
void destroy_all(veska::Canvas_Host* host, std::vector<veska::Canvas>& made) {
    for (veska::Canvas c : made) veska::canvas_destroy(host, c);
    made.clear();
}

// Forgets the selection without destroying its canvas. Called inside an open edit, so undoing the
// step brings the selection back.
void drop_selection(Document& doc) {
    doc.sel = 0;
    doc.sel_on = false;
    doc.sel_rect = {};
    doc.sel_version += 1;
}

// Text and shape layers are drawn again from their properties before they next show.
void mark_stale(Layer& l) {
    // Resetting the record of what was last drawn makes it differ from the layer's properties,
    // which is what calls for the redraw.
    l.text_drawn = {};
    l.shape_drawn = {};
}

// New canvases for the layers of the stack, in stack order: pixels (0 for layers without)
// and masks (0 for entries without).
struct Made {
    // `pixels` and `masks` are indexed like the stack. `all` holds the same handles in one list,
    // including one whose filling then failed, so cleanup and hand-over need not walk the stack.
    std::vector<veska::Canvas> pixels, masks, all;
};

// Points the layers at their new canvases and adds these to the document's list. A 0 entry leaves
// the layer's present canvas alone, which is how doc_convert keeps the masks. The old canvases are
// not destroyed here, as undo needs them.
void take_canvases(Document& doc, Made& made) {
    for (std::size_t i = 0; i < doc.stack.size(); ++i) {
        Layer* l = layer(doc, doc.stack[i].id);
        if (!l) continue;
        if (made.pixels[i]) l->canvas = made.pixels[i];
        if (made.masks[i]) l->mask = made.masks[i];
    }
    doc.canvases.insert(doc.canvases.end(), made.all.begin(), made.all.end());
}

// Records the canvas before anything is drawn into it, so a later failure still finds it in
// `made.all`.
veska::Canvas make_into(Document& doc, Made& made, std::int64_t w, std::int64_t h, gpu::Canvas_Format f) {
    veska::Canvas c = veska::canvas_create(doc.host, w, h, f, doc.space);
    if (c) made.all.push_back(c);
    return c;
}

// New canvases w × h for every entry of the stack: pixels in `format` for the layers that
// have them, filled by `pixels` (stack index, old canvas, new canvas), and white RGBA8
// masks for the entries with one, filled by `mask`; false at the first that fails (what
// was made stays in `made`, for the caller to destroy).
template <class Pixels, class Mask>
bool make_all(Document& doc, std::int64_t w, std::int64_t h, gpu::Canvas_Format format, Made& made, Pixels pixels,
              Mask mask) {
    made.pixels.assign(doc.stack.size(), 0);
    made.masks.assign(doc.stack.size(), 0);
    for (std::size_t i = 0; i < doc.stack.size(); ++i) {
        const Layer* l = layer(doc, doc.stack[i].id);
        if (!l) continue;
        if (owns_pixels(l->kind) && l->canvas) {
            veska::Canvas c = make_into(doc, made, w, h, format);
            if (!c) return false;
            made.pixels[i] = c;
            if (!pixels(i, *l, c)) return false;
        }
        // Passing nullptr for `mask` removes this branch at compile time; a plain `if` would not
        // compile, because nullptr cannot be called.
        if constexpr (!std::is_same_v<Mask, std::nullptr_t>) {
            if (l->mask) {
                veska::Canvas c = make_into(doc, made, w, h, gpu::Canvas_Format::RGBA8);
                if (!c) return false;
                made.masks[i] = c;
                // White first, so that whatever the mask callback leaves uncovered hides nothing
                // of the layer.
                veska::canvas_fill(doc.host, c, 0, 0, w, h, {1, 1, 1, 1});
                if (!mask(*l, c)) return false;
            }
        }
    }
    return true;
}

// Multiplies positions and sizes by k about the picture's origin: with k = 2, text at (10, 20) of
// size 12 goes to (20, 40) and size 24. Any kind but Text is taken for a shape, so pass vector
// kinds alone.
void scale_geometry(Layer& l, float k) {
    if (l.kind == Layer_Kind::Text) {
        Text_Props& t = l.props.text;
        t.at = {t.at[0] * k, t.at[1] * k};
        t.size *= k;
        t.width *= k;
    } else {
        Shape_Props& sh = l.props.shape;
        sh.a = {sh.a[0] * k, sh.a[1] * k};
        sh.b = {sh.b[0] * k, sh.b[1] * k};
        sh.radius *= k;
        sh.stroke_w *= k;
    }
}

// The source drawn into `dst` through M; with a margin, through a copy bordered by its own
// repeated edges so that the filter's reach never meets transparent texels.
bool draw_bordered(Document& doc, veska::Canvas src, veska::Canvas dst, veska::Canvas& border, gpu::Canvas_Format f,
                   std::int64_t margin, const Matrix& m, const Matrix& bordered, veska::Resample filter) {
    veska::Canvas_Host* host = doc.host;
    const std::int64_t W = doc.size[0], H = doc.size[1];
    // Without a margin the source is drawn straight through `m`, and `border` and `bordered` are
    // not used.
    if (margin == 0) return veska::canvas_transform(host, src, 0, 0, W, H, dst, m, filter, 0, 1);
    const std::int64_t bw = W + 2 * margin, bh = H + 2 * margin;
    // Made for the first layer that needs it and kept by the caller for the next ones, which have
    // the same size and format.
    if (!border) border = veska::canvas_create(host, bw, bh, f, doc.space);
    if (!border) return false;
    // The canvas is shared between layers, so what the last one left is cleared first.
    veska::canvas_fill(host, border, 0, 0, bw, bh, {0, 0, 0, 0});
    if (!veska::canvas_copy(host, src, 0, 0, W, H, border, margin, margin)) return false;
    const float mg = float(margin);
    // Stretches a source strip (x, y, w, h) over the border rectangle at (dx, dy) of size dw × dh.
    auto stretch = [&](std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h, float dx, float dy, float dw,
                       float dh) {
        // Scale and offset that carry the strip onto its target. For the right edge with W = 7 and
        // a margin of 3, x = 6, dw = 3 and dx = 10 give a scale of 3 and an offset of 10 − 18 =
        // −8, so 6 goes to 10 and 7 to 13.
        const float sx = dw / float(w), sy = dh / float(h);
        const Matrix s{sx, 0, 0, 0, sy, 0, dx - float(x) * sx, dy - float(y) * sy, 1};
        return veska::canvas_transform(host, src, x, y, w, h, border, s, veska::Resample::Nearest, 0, 1);
    };
    const float fw = float(W), fh = float(H);
    // Four sides from the outermost rows and columns, then four corners from single texels. The
    // chain stops at the first that fails.
    bool ok = stretch(0, 0, 1, H, 0, mg, mg, fh) && stretch(W - 1, 0, 1, H, mg + fw, mg, mg, fh) &&
              stretch(0, 0, W, 1, mg, 0, fw, mg) && stretch(0, H - 1, W, 1, mg, mg + fh, fw, mg) &&
              stretch(0, 0, 1, 1, 0, 0, mg, mg) && stretch(W - 1, 0, 1, 1, mg + fw, 0, mg, mg) &&
              stretch(0, H - 1, 1, 1, 0, mg + fh, mg, mg) && stretch(W - 1, H - 1, 1, 1, mg + fw, mg + fh, mg, mg);
    if (!ok) return false;
    return veska::canvas_transform(host, border, 0, 0, bw, bh, dst, bordered, filter, 0, 1);
}

}  // namespace

// Longest side a canvas may have. Without a host or a device it is 0, which makes the callers
// refuse any size, as they ask for at least 1.
std::int64_t largest_side(const Document& doc) {
    if (!doc.host) return 0;
    if (gpu::Renderer* r = doc.host->r) return r->device ? std::int64_t(r->max_image_dim) : 0;
    return 32768;
}

// The range is tested first, so that a value outside the enum never reaches the renderer's set of
// formats. A host without a renderer takes each format in range.
bool format_allowed(const Document& doc, gpu::Canvas_Format f) {
    if (!doc.host || std::uint32_t(f) >= gpu::canvas_format_count) return false;
    if (gpu::Renderer* r = doc.host->r) return r->device && gpu::has(r->canvas_formats, f);
    return true;
}

// Gives the picture a w × h frame with the old origin at (ox, oy); negative offsets cut from the
// left and top. Refused while a stroke, move or transform is active, and when neither size nor
// offset would change.
bool doc_reframe(Document& doc, std::int64_t w, std::int64_t h, std::int64_t ox, std::int64_t oy,
                 std::optional<std::array<float, 4>> fill, std::string_view name) {
    const std::int64_t W = doc.size[0], H = doc.size[1], side = largest_side(doc);
    if (w < 1 || h < 1 || (w == W && h == H && ox == 0 && oy == 0) || w > side || h > side || doc.stroke.active ||
        doc.move.active || doc.xform.active)
        return false;
    edit_begin(doc, name, 0);
    edit_structure(doc);
    // The part of the old picture that lands inside the new frame, in old coordinates. Going from
    // 8 to 5 wide with ox = −1 gives x0 = 1 and x1 = min(8, 6) = 6: five columns, written from x0
    // + ox = 0.
    const std::int64_t x0 = std::max<std::int64_t>(0, -ox), x1 = std::min(W, w - ox);
    const std::int64_t y0 = std::max<std::int64_t>(0, -oy), y1 = std::min(H, h - oy);
    const bool copies = x1 > x0 && y1 > y0;
    auto copy_in = [&](veska::Canvas from, veska::Canvas to) {
        if (copies) veska::canvas_copy(doc.host, from, x0, y0, x1 - x0, y1 - y0, to, x0 + ox, y0 + oy);
        return true;
    };
    Made made;
    const bool ok = make_all(
        doc, w, h, doc.format, made,
        [&](std::size_t i, const Layer& l, veska::Canvas c) {
            // Stack index 0 is the bottom layer. The whole canvas is filled before the old picture
            // is copied over it, so the colour remains just around the copy.
            if (i == 0 && fill) veska::canvas_fill(doc.host, c, 0, 0, w, h, *fill);
            return copy_in(l.canvas, c);
        },
        [&](const Layer& l, veska::Canvas c) { return copy_in(l.mask, c); });
    // Tested before take_canvases, while the layers still hold their old canvases, so destroying
    // the new ones is enough to go back.
    if (!ok || !size_changed(doc, {w, h})) {
        destroy_all(doc.host, made.all);
        edit_end(doc);  // the structure is as it was: no step
        return false;
    }
    take_canvases(doc, made);
    // Vector geometry moves by the same offset as the pixels. The redraw also brings back parts of
    // a text or shape that lay outside the old frame and so were missing from the copied canvas.
    const float fx = float(ox), fy = float(oy);
    for (const Stack_Entry& e : doc.stack) {
        Layer* l = layer(doc, e.id);
        if (!l) continue;
        if (l->kind == Layer_Kind::Text) l->props.text.at = {l->props.text.at[0] + fx, l->props.text.at[1] + fy};
        if (l->kind == Layer_Kind::Shape) {
            Shape_Props& sh = l->props.shape;
            sh.a = {sh.a[0] + fx, sh.a[1] + fy};
            sh.b = {sh.b[0] + fx, sh.b[1] + fy};
        }
        if (vector_kind(l->kind)) mark_stale(*l);
    }
    drop_selection(doc);
    edit_end(doc);
    return true;
}

// The rectangle is clipped to the picture first: {3, 2, 10, 30} on a 20 × 20 picture becomes 10 ×
// 18. One that covers the whole picture is then refused by doc_reframe as no change.
bool crop(Document& doc, const Rect& rect) {
    const Rect r = doc_clip(doc, rect);
    if (rect_empty(r)) return false;
    return doc_reframe(doc, r.w, r.h, -r.x, -r.y, std::nullopt, "Crop");
}

bool canvas_size(Document& doc, std::int64_t w, std::int64_t h, Anchor anchor,
                 std::optional<std::array<float, 4>> fill) {
    // Anchors count row by row from the top left, so a % 3 is the column and a / 3 the row.
    const auto a = std::uint8_t(anchor);
    if (a > 8) return false;
    const std::int64_t dw = w - doc.size[0], dh = h - doc.size[1];
    // Share of the size change put before the old picture: none, half or all. Halves round towards
    // zero, so growing 5 to 8 moves it by 1 and shrinking 8 to 5 by −1.
    const std::array<std::int64_t, 3> xs{0, dw / 2, dw}, ys{0, dh / 2, dh};
    return doc_reframe(doc, w, h, xs[a % 3], ys[a / 3], fill, "Canvas Size");
}

bool doc_resize(Document& doc, std::int64_t w, std::int64_t h, Resample mode) {
    if (w <= 0 || h <= 0 || (w == doc.size[0] && h == doc.size[1])) return false;
    // These numbers are turned into veska::Resample by doc_resample and must match its values.
    const std::uint8_t filter = mode == Resample::Smooth ? 2 : mode == Resample::Sharp ? 3 : 0;
    const float sx = float(w) / float(doc.size[0]), sy = float(h) / float(doc.size[1]);
    std::int64_t margin = 0;
    if (filter != 0) {
        // The filter's reach in source texels, which widens by 1 / scale when shrinking. From 40
        // to 17 wide the scale is 0.425, so Smooth needs ceil(2.35 × 2) + 1 = 6 and Sharp
        // ceil(2.35 × 3) + 1 = 9.
        const float reach = filter == 2 ? 2.0f : 3.0f;
        margin = std::int64_t(std::ceil(std::max(1.0f / std::min(sx, sy), 1.0f) * reach)) + 1;
    }
    const Matrix m{sx, 0, 0, 0, sy, 0, 0, 0, 1};
    // Scales within one percent of each other count as uniform, since rounding to whole texels
    // rarely keeps them equal: 100 × 100 to 200 × 201 gives 2. Otherwise 0, which makes
    // doc_resample turn text and shapes into pixels.
    const float uniform = std::abs(sx - sy) <= 0.01f * std::max(sx, sy) ? sx : 0.0f;
    return doc_resample(doc, w, h, m, filter, margin, uniform, "Image Size");
}

// Draws each layer and mask through `m` into new w × h canvases. `uniform` above 0 keeps text and
// shapes editable by scaling their geometry; 0 rasterizes them.
bool doc_resample(Document& doc, std::int64_t w, std::int64_t h, const Matrix& m, std::uint8_t filter,
                  std::int64_t margin, float uniform, std::string_view name) {
    const std::int64_t W = doc.size[0], H = doc.size[1], side = largest_side(doc);
    if (w < 1 || h < 1 || w > side || h > side || doc.stroke.active || doc.move.active || doc.xform.active)
        return false;
    margin = std::max<std::int64_t>(0, margin);
    // A bordered copy too large for a canvas is given up, and the picture is drawn without a
    // border.
    if (W + 2 * margin > side || H + 2 * margin > side) margin = 0;
    const float mg = float(margin);
    Matrix bordered = m;
    // Takes the margin off before applying `m`, so that (x + margin, y + margin) lands where `m`
    // puts (x, y). At scale 2 with a margin of 3, m[6] becomes −6 and old x = 0, now at 3, still
    // goes to 0.
    bordered[6] = m[6] - mg * (m[0] + m[3]);
    bordered[7] = m[7] - mg * (m[1] + m[4]);
    bordered[8] = m[8] - mg * (m[2] + m[5]);
    const auto resample = veska::Resample(filter & 3);
    // Border canvases of the previous call are freed here, not when that call ended.
    for (veska::Canvas c : doc.spent) veska::canvas_destroy(doc.host, c);
    doc.spent.clear();
    // One for pixels and one for masks, because their formats can differ.
    veska::Canvas border_px = 0, border_mask = 0;
    Made made;
    const bool ok = make_all(
        doc, w, h, doc.format, made,
        [&](std::size_t, const Layer& l, veska::Canvas c) {
            veska::canvas_fill(doc.host, c, 0, 0, w, h, {0, 0, 0, 0});
            if (uniform > 0 && vector_kind(l.kind)) return true;  // drawn again from its scaled geometry
            return draw_bordered(doc, l.canvas, c, border_px, doc.format, margin, m, bordered, resample);
        },
        [&](const Layer& l, veska::Canvas c) {
            return draw_bordered(doc, l.mask, c, border_mask, gpu::Canvas_Format::RGBA8, margin, m, bordered,
                                 resample);
        });
    auto drop_borders = [&] {
        for (veska::Canvas c : {border_px, border_mask})
            if (c) doc.spent.push_back(c);
    };
    edit_begin(doc, name, 0);
    edit_structure(doc);
    if (!ok || !size_changed(doc, {w, h})) {
        destroy_all(doc.host, made.all);
        drop_borders();
        edit_end(doc);  // nothing changed: no step
        return false;
    }
    take_canvases(doc, made);
    for (const Stack_Entry& e : doc.stack) {
        Layer* l = layer(doc, e.id);
        if (!l || !vector_kind(l->kind)) continue;
        mark_stale(*l);
        // Pixels were already resampled above for the case without a uniform scale, so changing
        // the kind is enough. The properties stay as they were, and undo restores the kind.
        if (uniform > 0)
            scale_geometry(*l, uniform);
        else
            l->kind = Layer_Kind::Pixels;
    }
    drop_selection(doc);
    edit_end(doc);
    drop_borders();
    return true;
}

// Turns and flips carry texel centres onto texel centres, so the nearest filter without a margin
// loses nothing.
bool doc_turn(Document& doc, Turn turn) {
    const auto t = std::size_t(turn);
    if (t >= TURN_NAMES.size()) return false;
    const float W = float(doc.size[0]), H = float(doc.size[1]);
    const bool quarter = turn == Turn::Right || turn == Turn::Left;
    const std::int64_t w = quarter ? doc.size[1] : doc.size[0], h = quarter ? doc.size[0] : doc.size[1];
    // (x, y) goes to: Right (H − y, x), Half (W − x, H − y), Left (y, W − x), across (W − x, y), down (x, H − y).
    const std::array<Matrix, 5> turns{{{0, 1, 0, -1, 0, 0, H, 0, 1},
                                       {-1, 0, 0, 0, -1, 0, W, H, 1},
                                       {0, -1, 0, 1, 0, 0, 0, W, 1},
                                       {-1, 0, 0, 0, 1, 0, W, 0, 1},
                                       {1, 0, 0, 0, -1, 0, 0, H, 1}}};
    const Matrix& m = turns[t];
    return doc_resample(doc, w, h, m, 0, 0, 0, TURN_NAMES[t]);
}

// Also the name of the history step that doc_convert makes.
std::string_view depth_name(gpu::Canvas_Format f) {
    switch (f) {
        case gpu::Canvas_Format::RGBA8: return "8 Bits a Channel";
        case gpu::Canvas_Format::RGBA16: return "16 Bits a Channel";
        case gpu::Canvas_Format::RGBA32F: return "32 Bits a Channel";
        default: return "";
    }
}

// Copies each layer into a canvas of the new format. The size stays the same, so the selection is
// kept.
bool doc_convert(Document& doc, gpu::Canvas_Format format) {
    if (format == doc.format || doc.stroke.active || doc.move.active || !format_allowed(doc, format)) return false;
    const std::int64_t W = doc.size[0], H = doc.size[1];
    Made made;
    // Masks keep their canvases.
    if (!make_all(
            doc, W, H, format, made,
            [&](std::size_t, const Layer& l, veska::Canvas c) {
                return veska::canvas_copy(doc.host, l.canvas, 0, 0, W, H, c, 0, 0);
            },
            nullptr)) {
        destroy_all(doc.host, made.all);
        return false;
    }
    edit_begin(doc, depth_name(format), 0);
    edit_structure(doc);
    const gpu::Canvas_Format old = doc.format;
    // Set before size_changed, which is called with an unchanged size so that the composite gets
    // the new format; on failure the old format is put back.
    doc.format = format;
    if (!size_changed(doc, doc.size)) {
        doc.format = old;
        destroy_all(doc.host, made.all);
        edit_end(doc);
        return false;
    }
    take_canvases(doc, made);
    for (const Stack_Entry& e : doc.stack)
        if (Layer* l = layer(doc, e.id); l && vector_kind(l->kind)) mark_stale(*l);
    edit_end(doc);
    return true;
}

}  // namespace imagecore
