// Moving layers and lifted selections by whole pixels: nothing moves in the stored pixels
// during the drag; the end moves them inside the edit the beginning opened, so the whole
// move is one step "Move", and a cancel puts back what the lift cut and leaves no step.
#include <algorithm>

#include "apps/imagecore/history/history_parts.hpp"
#include "apps/imagecore/imagecore.hpp"

namespace imagecore {

namespace {

// This scratch canvas holds the lifted pixels from the beginning of the move to its end, so
// nothing else may use the slot while a move is active.
constexpr std::size_t slot_floating = 7;

bool movable(const Layer& l) {
    return !l.props.locked &&
           (l.kind == Layer_Kind::Pixels || l.kind == Layer_Kind::Text || l.kind == Layer_Kind::Shape);
}

Rect shifted(const Rect& r, std::int64_t dx, std::int64_t dy) {
    return {r.x + dx, r.y + dy, r.w, r.h};
}

}  // namespace

// On success the edit stays open, and either move_end or move_cancel must close it. On false no
// edit is left open.
bool move_begin(Document& doc) {
    Move& m = doc.move;
    if (m.active || doc.stroke.active || doc.xform.active) return false;
    const Layer* a = layer(doc, doc.active);
    if (!a) return false;
    m.moved.clear();
    if (a->kind == Layer_Kind::Group) {
        // The members occupy the entries from the span's start up to the group's own entry, which
        // is left out. Locked layers and kinds that cannot move are skipped and stay where they
        // are.
        std::int64_t first = span_start(doc, a->id), end = stack_index(doc, a->id);
        for (std::int64_t i = std::max<std::int64_t>(first, 0); i >= 0 && i < end; ++i) {
            const Layer* l = layer(doc, doc.stack[std::size_t(i)].id);
            if (l && movable(*l)) m.moved.push_back(l->id);
        }
    } else if (movable(*a)) {
        m.moved.push_back(a->id);
    }
    // An empty group, or one with nothing movable, is refused here, before an edit exists.
    if (m.moved.empty()) return false;
    m.offset = {0, 0};
    m.floating_layer = a->id;
    m.floating = false;
    edit_begin(doc, "Move", 0);
    // These marks record what the open edit already held. A rollback goes back to them and not to
    // the start of the edit, which matters if this move is nested in an outer one.
    m.tiles_before = doc.history.open.tiles.size();
    m.structural_before = doc.history.open.structural;
    if (doc.sel_on && doc.sel != 0 && a->kind == Layer_Kind::Pixels) {
        Rect r = doc.sel_rect;
        veska::Canvas hold = scratch(doc, slot_floating, 0);
        // Both the layer and the selection are saved before anything is drawn. If one save fails,
        // the other is rolled back and the edit is closed.
        bool saved = hold != 0 && edit_pixels(doc, a->id, false, r) && edit_pixels(doc, selection_id, false, r);
        if (!saved) {
            edit_rollback(doc, m.tiles_before, m.structural_before);
            edit_end(doc);
            return false;
        }
        edit_structure(doc);
        // Scratch canvases may hold older content, and the blend below would lay the lifted pixels
        // over it.
        veska::canvas_fill(doc.host, hold, r.x, r.y, r.w, r.h, {0, 0, 0, 0});
        // The pixels are copied out before they are erased, both through the selection's coverage.
        // A partly selected texel is therefore split between the hold and the layer.
        veska::canvas_blend(doc.host, a->canvas, r.x, r.y, r.w, r.h, hold, r.x, r.y, gpu::Blend_Mode::Normal, 1,
                            doc.sel, 0, false);
        veska::canvas_paint(doc.host, a->canvas, r.x, r.y, r.w, r.h, {0, 0, 0, 1}, 1, gpu::Blend_Mode::Normal, doc.sel,
                            true);
        m.floating = true;
        m.floating_rect = r;
    }
    m.active = true;
    doc.dirty = doc_rect(doc);
    return true;
}

void move_end(Document& doc) {
    Move& m = doc.move;
    if (!m.active) return;
    auto [dx, dy] = m.offset;
    const std::int64_t W = doc.size[0], H = doc.size[1];
    if (m.floating) {
        // Whatever lands outside the document is dropped. A rectangle at x 0 with width 10, moved
        // by -4, leaves a destination at x 0 with width 6, read from x 4 of the hold.
        Rect dest = doc_clip(doc, shifted(m.floating_rect, dx, dy));
        veska::Canvas hold = scratch(doc, slot_floating, 0);
        const Layer* l = layer(doc, m.floating_layer);
        if (!rect_empty(dest) && l && edit_pixels(doc, l->id, false, dest))
            veska::canvas_blend(doc.host, hold, dest.x - dx, dest.y - dy, dest.w, dest.h, l->canvas, dest.x, dest.y,
                                gpu::Blend_Mode::Normal, 1, 0, 0, false);
        veska::Canvas sel_copy = scratch(doc, slot_mask_copy, 0);
        // Only the destination is saved here, because move_begin already saved the area the
        // selection leaves.
        if (sel_copy != 0 && edit_pixels(doc, selection_id, false, dest)) {
            const Rect& f = m.floating_rect;
            // The selection goes through a copy because its old and new places can overlap. The
            // old place is cleared to black before the copy is laid down, or it would stay
            // selected.
            veska::canvas_copy(doc.host, doc.sel, f.x, f.y, f.w, f.h, sel_copy, f.x, f.y);
            veska::canvas_fill(doc.host, doc.sel, f.x, f.y, f.w, f.h, {0, 0, 0, 1});
            if (!rect_empty(dest))
                veska::canvas_copy(doc.host, sel_copy, dest.x - dx, dest.y - dy, dest.w, dest.h, doc.sel, dest.x,
                                   dest.y);
            doc.sel_rect = dest;
            doc.sel_on = dest.w > 0 && dest.h > 0;
            doc.sel_version += 1;
        }
    } else if (dx != 0 || dy != 0) {
        // This is the part of the old content that is still inside after the shift. With a width
        // of 32, a dx of 5 keeps x 0 to 26, and a dx of -5 keeps x 5 to 31. A shift by the full
        // width or more keeps nothing.
        Rect kept{std::max<std::int64_t>(0, -dx), std::max<std::int64_t>(0, -dy), 0, 0};
        kept.w = std::min(W, W - dx) - kept.x;
        kept.h = std::min(H, H - dy) - kept.y;
        veska::Canvas pixels_copy = scratch(doc, slot_pixels_copy, 0), mask_copy = scratch(doc, slot_mask_copy, 0);
        for (std::uint32_t id : m.moved) {
            if (pixels_copy == 0 || mask_copy == 0) break;
            Layer* l = layer(doc, id);
            if (!l) continue;
            if (l->kind == Layer_Kind::Text || l->kind == Layer_Kind::Shape) {
                edit_structure(doc);
                if (l->kind == Layer_Kind::Text) {
                    // Text and shapes move by their stored coordinates, so no pixels are copied
                    // for them.
                    l->props.text.at[0] += float(dx);
                    l->props.text.at[1] += float(dy);
                } else {
                    Shape_Props& sh = l->props.shape;
                    sh.a = {sh.a[0] + float(dx), sh.a[1] + float(dy)};
                    sh.b = {sh.b[0] + float(dx), sh.b[1] + float(dy)};
                }
                continue;
            }
            // The whole canvas is saved and copied aside first, since source and destination
            // overlap in most shifts.
            auto shift = [&](veska::Canvas c, veska::Canvas copy, bool on_mask, std::array<float, 4> uncovered) {
                if (!edit_pixels(doc, id, on_mask, doc_rect(doc))) return;
                veska::canvas_copy(doc.host, c, 0, 0, W, H, copy, 0, 0);
                veska::canvas_fill(doc.host, c, 0, 0, W, H, uncovered);
                if (!rect_empty(kept))
                    veska::canvas_copy(doc.host, copy, kept.x, kept.y, kept.w, kept.h, c, kept.x + dx, kept.y + dy);
            };
            // The strip the shift uncovers becomes transparent in the pixels but white in the
            // mask, so the mask hides nothing there.
            shift(l->canvas, pixels_copy, false, {0, 0, 0, 0});
            if (l->mask) shift(l->mask, mask_copy, true, {1, 1, 1, 1});
        }
    }
    m.active = false;
    edit_end(doc);
    doc.dirty = doc_rect(doc);
}

// The offset needs no undoing, as only move_end applies it. The rollback has to come before the
// edit is closed, while the saved tiles can still be dropped.
void move_cancel(Document& doc) {
    Move& m = doc.move;
    if (!m.active) return;
    m.active = false;
    // Only the lift changed anything: put it back from the open edit and drop it there,
    // so that no step is recorded and neither the redo tail nor the oldest step is lost.
    if (m.floating) edit_rollback(doc, m.tiles_before, m.structural_before);
    edit_end(doc);
    doc.dirty = doc_rect(doc);
}

}  // namespace imagecore
