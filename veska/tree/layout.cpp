// The layout pass: dirty roots, the per-node step with its constraint cache, and
// absolute placement with damage and move animation.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory_resource>
#include <optional>
#include <utility>
#include <vector>

#include "veska/rich/document.hpp"
#include "veska/tree/measure.hpp"
#include "veska/tree/scroll.hpp"
#include "veska/edit/text_area.hpp"
#include "veska/edit/text_moves.hpp"
#include "veska/tree/tree.hpp"

namespace veska {

namespace {

// Turns parent-relative rects into absolute ones for n and its subtree. The origin is the parent's
// absolute corner, and shift is how far the parent's content moved in this pass, so a child's own
// move can be told from a ride along with its parent.
void resolve_abs(Ui& ui, Node n, Vec2 origin, Rect clip, Vec2 shift) {
    Tree& t = ui.tree;
    Node_Data* d = node_get(t, n);
    if (!d) return;
    bool saved_off = t.damage_off;
    // Damage stays off for the whole subtree of a popup. The saved value is put back on both ways
    // out, so siblings visited later are not affected.
    if (d->parent == t.overlay && t.popups_on && t.popup_candidate && t.popup_candidate(t, n)) t.damage_off = true;

    Rect now{origin.x + d->rect.x, origin.y + d->rect.y, d->rect.w, d->rect.h};
    Vec2 child_shift{};
    if (now != d->abs) {
        // The old bounds must be taken before d->abs changes, since this damage covers the place
        // the node leaves.
        Rect before = rect_intersect(paint_bounds(t, n, focus_ring_margin(t.theme)), clip);
        if (t.debug_damage && !t.damage_off) damage_log(t, n, "moved", before);
        damage_add(t, before);
        Rect old = d->abs;
        d->abs = now;
        mark_paint_dirty(t, n);
        if (d->has(Node_Flag::Layer)) mark_layer_dirty_above(t, n);

        // A zero rectangle stands for a node without an earlier place. It has nowhere to glide
        // from, and its children get no shift from it.
        bool first = old == Rect{};
        if (!first) child_shift = {now.x - old.x, now.y - old.y};
        const Node_Data* p = node_get(t, d->parent);
        // Only movement relative to the parent remains here. If the parent moved 10 to the right
        // and the child went from 50 to 60, the jump is 10 + (50 - 60) = 0 and nothing animates.
        Vec2 jump{shift.x + (old.x - now.x), shift.y + (old.y - now.y)};
        if (!first && p && p->has(Node_Flag::Animate_Moves) &&
            (p->has(Node_Flag::Animate_Resize) || !t.viewport_changed) && !d->has(Node_Flag::Exiting) &&
            !d->has(Node_Flag::Hidden) && !t.theme.motion.reduce &&
            (std::abs(jump.x) > 0.01f || std::abs(jump.y) > 0.01f)) {
            // The running glide is read before the restart and its remainder is added, so an
            // interrupted move goes on from where it appears. With 20 * 0.5 = 10 left and a new
            // jump of -5, the next glide starts at 5.
            float cur = anim_value(t, n, Anim_Prop::Move);
            d->move_from = {jump.x + d->move_from.x * cur, jump.y + d->move_from.y * cur};
            anim_restart(t, n, Anim_Prop::Move, Easing::Ease_Out, 1, 0, t.theme.motion.base);
        }
    }
    if (d->has(Node_Flag::Hidden)) {
        t.damage_off = saved_off;
        return;
    }
    // A clipping node narrows the area for its children only; its own damage above used the
    // inherited clip.
    Rect child_clip = d->has(Node_Flag::Clips) ? rect_intersect(clip, d->abs) : clip;
    // Movement caused by scrolling is taken out of the children's jump, so scrolled content does
    // not glide after the scroll. The amount is zeroed once used, or the next pass would count it
    // twice.
    if (Scroll_State* s = t.scrolls.find(n)) {
        child_shift.x -= s->shift_since_layout.x;
        child_shift.y -= s->shift_since_layout.y;
        s->shift_since_layout = {};
    }
    Vec2 at{d->abs.x, d->abs.y};
    for (Node c = d->first; const Node_Data* cd = node_get(t, c); c = cd->next)
        resolve_abs(ui, c, at, child_clip, child_shift);
    t.damage_off = saved_off;
}

bool is_popup(const Tree& t, Node c) {
    return t.popups_on && t.popup_candidate && t.popup_candidate(t, c);
}

// The child of the overlay root that holds n, or none.
Node overlay_child_of(const Tree& t, Node n) {
    // The climb starts at n itself, so a direct child of the overlay root returns itself. The
    // overlay root and nodes outside it end in no_node.
    for (Node up = n; const Node_Data* u = node_get(t, up); up = u->parent)
        if (u->parent == t.overlay) return up;
    return no_node;
}

// With start 100, extent 80 and size 40, End gives 140 and Center 120. A size larger than the
// extent hangs over before the start for End and on both sides for Center. Other values, Stretch
// included, keep the start.
float align_along(Align a, float start, float extent, float size) {
    switch (a) {
        case Align::End:
            return start + extent - size;
        case Align::Center:
            return start + (extent - size) / 2;
        default:
            return start;
    }
}

// Where an overlay with this rule and size goes in a window of size v; none leaves it
// where it is (a dead anchor, a popup not placed yet).
std::optional<Vec2> overlay_position(const Tree& t, Node c, const Overlay_Rule& r, Vec2 size, Vec2 v) {
    // The first matching rule wins: popup, window edge, fixed point, then anchor. For fixed and
    // anchored overlays a window extent of 0 switches off the checks against the far edge on that
    // axis.
    float w = size.x, h = size.y, vw = v.x, vh = v.y;
    if (is_popup(t, c)) {
        const Popup_Place* pp = t.popups.find(c);
        const Node_Data* o = node_get(t, t.overlay);
        // A popup's origin is absolute while rect is relative to the parent, so the overlay root's
        // corner is subtracted.
        if (!pp || !pp->placed || !o) return std::nullopt;
        return Vec2{pp->origin.x - o->abs.x, pp->origin.y - o->abs.y};
    }
    if (r.edge != Overlay_Edge::None) {
        // The stack index shifts the overlay by whole steps of its height plus the gap. Height 40,
        // gap 8 and index 2 give 96, so with a margin of 16 a top overlay sits at y 112, and a
        // bottom one in a 600 high window at 448.
        float s = (r.stack_gap + h) * static_cast<float>(r.stack);
        float y = r.edge == Overlay_Edge::Top ? r.edge_margin + s : std::max(vh - r.edge_margin - h - s, 0.0f);
        return Vec2{std::max((vw - w) / 2, 0.0f), y};
    }
    if (r.fixed) {
        Vec2 p = r.at;
        // An overlay that would cross the right edge flips to the left of its point: x 780 with
        // width 100 in a window of 800 gives 680. The vertical flip also clears at_avoid. Both
        // stop at 0.
        if (vw > 0 && r.at.x + w > vw) p.x = std::max(r.at.x - w, 0.0f);
        if (vh > 0 && r.at.y + h > vh) p.y = std::max(r.at.y - r.at_avoid - h, 0.0f);
        return p;
    }
    const Node_Data* a = node_get(t, r.anchor);
    if (!a) return std::nullopt;
    // The anchor's absolute rectangle must be final by now, which is why place_overlays makes
    // overlays with anchors in other overlays wait.
    Rect ar = a->abs;
    float g = r.gap;
    float below = ar.y + ar.h + g, above = ar.y - g - h;
    float right = ar.x + ar.w + g, left = ar.x - g - w;
    Vec2 p;
    switch (r.placement) {
        case Placement::Below:
            // Below flips up only if the space above can hold the overlay; otherwise it stays
            // below and the final clamp moves it. An anchor at y 560, height 30, gap 4 and overlay
            // height 100 in a 600 high window give 594 below, which overflows, so 456 is used.
            p = {align_along(r.align, ar.x, ar.w, w), vh > 0 && below + h > vh && above >= 0 ? above : below};
            break;
        case Placement::Above:
            p = {align_along(r.align, ar.x, ar.w, w), above < 0 ? below : above};
            break;
        case Placement::Right:
            p = {vw > 0 && right + w > vw && left >= 0 ? left : right, align_along(r.align, ar.y, ar.h, h)};
            break;
        case Placement::Left:
            p = {left < 0 ? right : left, align_along(r.align, ar.y, ar.h, h)};
            break;
        case Placement::Over:
            p = {align_along(r.align, ar.x, ar.w, w), ar.y};
            break;
    }
    p.x += r.nudge.x;
    p.y += r.nudge.y;
    // The inner max keeps the upper bound from dropping under the lower one, which std::clamp does
    // not allow. An overlay wider than the node it must stay within lines up with that node's left
    // edge.
    if (const Node_Data* wd = node_get(t, r.within); wd && wd->abs.w > 0)
        p.x = std::clamp(p.x, wd->abs.x, std::max(wd->abs.x, wd->abs.x + wd->abs.w - w));
    // The window clamp comes last, so it overrides the nudge and the limits of the within node.
    if (vw > 0) p.x = std::clamp(p.x, 0.0f, std::max(vw - w, 0.0f));
    if (vh > 0) p.y = std::clamp(p.y, 0.0f, std::max(vh - h, 0.0f));
    return p;
}

// After layout every child of the overlay root goes where its rule says. An overlay
// anchored inside another overlay waits until that one is placed; eight sweeps at most.
void place_overlays(Ui& ui) {
    Tree& t = ui.tree;
    const Node_Data* o = node_get(t, t.overlay);
    if (!o) return;
    // Popups get their layer before the early return below, so this also happens when there are no
    // overlay rules.
    if (t.popups_on && t.popup_candidate)
        for (Node c = o->first; const Node_Data* cd = node_get(t, c); c = cd->next)
            if (t.popup_candidate(t, c)) set_layer(t, c, true);
    if (t.overlay_rules.empty()) return;
    std::array<std::byte, 512> buf;
    std::pmr::monotonic_buffer_resource arena(buf.data(), buf.size());
    std::pmr::vector<Node> placed(&arena);
    auto done = [&](Node n) { return std::ranges::find(placed, n) != placed.end(); };
    // The clip starts practically endless, from -5e29 to 5e29 on both axes, and is narrowed by the
    // clipping nodes from the overlay root upwards.
    Rect clip{-5e29f, -5e29f, 1e30f, 1e30f};
    for (Node up = t.overlay; const Node_Data* u = node_get(t, up); up = u->parent)
        if (u->has(Node_Flag::Clips)) clip = rect_intersect(clip, u->abs);
    for (int sweep = 0; sweep < 8; ++sweep) {
        bool added = false;
        for (Node c = node_get(t, t.overlay)->first; Node_Data* cd = node_get(t, c); c = cd->next) {
            if (done(c)) continue;
            const Overlay_Rule* r = t.overlay_rules.find(c);
            // Only anchored overlays have to wait. An anchor outside the overlay root, or inside
            // this same overlay, does not hold it back.
            if (r && !r->cover && r->edge == Overlay_Edge::None && !r->fixed) {
                Node holder = overlay_child_of(t, r->anchor);
                if (holder != no_node && holder != c && !done(holder)) continue;
            }
            // An overlay counts as done even without a rule or a position, so those anchored
            // inside it can proceed in this or the next sweep.
            placed.push_back(c);
            added = true;
            if (!r || r->cover) continue;
            std::optional<Vec2> p = overlay_position(t, c, *r, {cd->rect.w, cd->rect.h}, t.viewport);
            if (!p || (p->x == cd->rect.x && p->y == cd->rect.y)) continue;
            cd->rect.x = p->x;
            cd->rect.y = p->y;
            const Node_Data* od = node_get(t, t.overlay);
            resolve_abs(ui, c, {od->abs.x, od->abs.y}, clip, {});
        }
        // A sweep without progress means that all are done or that the rest wait on each other in
        // a circle; those keep the place they have.
        if (!added) break;
    }
}

void layout_pass(Ui& ui) {
    Tree& t = ui.tree;
    while (!t.dirty_roots.empty()) {
        Node n = t.dirty_roots.back();
        t.dirty_roots.pop_back();
        Node_Data* d = node_get(t, n);
        if (!d) continue;
        d->clear(Node_Flag::Dirty_Root);
        // Layout of an ancestor may already have covered this node and cleared its flag, so the
        // queued entry has nothing left to do.
        if (!d->has(Node_Flag::Dirty_Layout)) continue;
        if (t.layout_here) t.layouts += 1;

        bool top = n == t.root || n == t.overlay;
        Constraints c;
        Vec2 origin{};
        if (top) {
            // The two top nodes get equal minimum and maximum, which makes them fill the window.
            // Other dirty roots are measured again under the constraints of their last layout.
            c = {t.viewport, t.viewport};
        } else {
            const Node_Data* p = node_get(t, d->parent);
            if (!p) continue;
            c = d->cached_c;
            origin = {p->abs.x, p->abs.y};
        }
        // The size is saved before layout_node overwrites it. If it comes out the same, the
        // parent's layout still holds and only this subtree needs placing.
        Vec2 old{d->rect.w, d->rect.h};
        Vec2 size = layout_node(ui, n, c);
        // Overlays placed beside anchors follow them when the window's content moves.
        if (n == t.root && !t.overlay_rules.empty()) mark_layout_dirty(t, t.overlay);
        if (top) {
            d->rect = {0, 0, size.x, size.y};
        } else if (size != old) {
            // The parent places this subtree once its own pass runs.
            mark_layout_dirty(t, d->parent);
            continue;
        }

        if (t.popups_on && t.popup_candidate) {
            // A dirty root deep inside a popup starts resolve_abs below the popup node, where its
            // own popup check would not match, so the ancestors are searched here.
            for (Node up = n; const Node_Data* u = node_get(t, up); up = u->parent)
                if (u->parent == t.overlay) {
                    if (t.popup_candidate(t, up)) t.damage_off = true;
                    break;
                }
        }
        Rect clip{-5e29f, -5e29f, 1e30f, 1e30f};
        // The walk starts at the parent because resolve_abs applies the node's own clip to its
        // children.
        for (Node up = d->parent; const Node_Data* u = node_get(t, up); up = u->parent)
            if (u->has(Node_Flag::Clips)) clip = rect_intersect(clip, u->abs);
        resolve_abs(ui, n, origin, clip, {});
        t.damage_off = false;
    }
    // Overlays are placed after the queue is empty, since their positions depend on the absolute
    // rectangles of their anchors.
    place_overlays(ui);
    t.layout_here = false;
}

}  // namespace

void layout(Ui& ui, Vec2 viewport) {
    Tree& t = ui.tree;
    if (viewport != t.viewport) {
        t.viewport = viewport;
        // This flag stays set through the repeated passes below. It keeps resolve_abs from
        // animating moves caused by a resize, except under parents with Animate_Resize.
        t.viewport_changed = true;
        mark_layout_dirty(t, t.overlay);
        mark_layout_dirty(t, t.root);
    }
    layout_pass(ui);

    // After a resize, scrollable tab lists bring their selected tab back into view.
    if (t.viewport_changed) {
        // The lists are gathered first, so the scrolling happens outside the walk over t.scrolls.
        std::vector<Node> tab_lists;
        for (auto& [n, s] : t.scrolls)
            if (const Node_Data* d = node_get(t, n); d && d->access.role == Role::Tab_List) tab_lists.push_back(n);
        bool moved = false;
        for (Node n : tab_lists) {
            const Node_Data* d = node_get(t, n);
            for (Node c = d ? d->first : no_node; const Node_Data* cd = node_get(t, c); c = cd->next)
                if (cd->access.states & (1u << unsigned(A11y_State::Selected))) {
                    moved |= scroll_rect_into_view(ui, c, true, cd->abs);
                    break;
                }
        }
        // One more pass is enough for all the tab lists together, and it runs before the reveal
        // below so that d->abs is current there.
        if (moved) layout_pass(ui);
    }
    // The pending reveal glides into view now that positions are final.
    if (Node n = std::exchange(t.reveal, no_node); const Node_Data* d = node_get(t, n))
        if (scroll_rect_into_view(ui, n, false, d->abs)) layout_pass(ui);
    t.viewport_changed = false;
    areas_after_layout(t);
}

// Brings a block index and byte offset into the document's range. Without blocks it returns false
// and leaves both values alone.
bool reveal_clamp(const Document& doc, std::int64_t& block, std::int64_t& off) {
    if (doc.blocks.empty()) return false;
    block = std::clamp<std::int64_t>(block, 0, static_cast<std::int64_t>(doc.blocks.size()) - 1);
    const std::string& text = doc.blocks[static_cast<std::size_t>(block)].text;
    std::int64_t len = static_cast<std::int64_t>(text.size());
    off = std::clamp<std::int64_t>(off, 0, len);
    // Passing off + 1 lets off itself be the answer when it is already a boundary; an offset
    // inside a grapheme moves back to its start. The two ends of the text need no such step.
    if (off > 0 && off < len) off = grapheme_prev(text, off + 1);
    return true;
}

// Finds only the size of n under c; x and y are left to the parent or to place_overlays. The
// constraints are stored with the result, and a clean node asked with equal constraints returns
// its stored size without visiting its children.
Vec2 layout_node(Ui& ui, Node n, Constraints c) {
    Tree& t = ui.tree;
    Node_Data* d = node_get(t, n);
    if (!d) return {};
    if (d->has(Node_Flag::Hidden)) {
        d->rect.w = d->rect.h = 0;
        d->cached_c = c;
        d->clear(Node_Flag::Dirty_Layout);
        return {};
    }
    if (!d->has(Node_Flag::Dirty_Layout) && c == d->cached_c) return {d->rect.w, d->rect.h};
    d->cached_c = c;
    t.stats.layout_nodes += 1;

    Vec2 lo = c.min, hi = c.max;
    const Layout_Props& L = d->layout;
    // A fixed size closes the range to one value but still obeys the incoming limits: width 500
    // under a maximum of 300 gives 300. Maximum limits are applied after minimum ones and win, so
    // min_w 200 with max_w 150 gives 150.
    if (L.width > 0) lo.x = hi.x = std::min(hi.x, std::max(lo.x, L.width));
    if (L.height > 0) lo.y = hi.y = std::min(hi.y, std::max(lo.y, L.height));
    if (L.min_w > 0) lo.x = std::max(lo.x, std::min(L.min_w, hi.x));
    if (L.min_h > 0) lo.y = std::max(lo.y, std::min(L.min_h, hi.y));
    if (L.max_w > 0) {
        hi.x = std::min(hi.x, L.max_w);
        lo.x = std::min(lo.x, hi.x);
    }
    if (L.max_h > 0) {
        hi.y = std::min(hi.y, L.max_h);
        lo.y = std::min(lo.y, hi.y);
    }

    bool target = d->has(Node_Flag::Focusable) || role_is_control(d->access.role);
    float target_h = 0;
    if (target) {
        // Controls get a least size for pointing, as far as the upper limit allows. With touch and
        // a theme minimum of 24, the least width is 24 and the least height 44.
        float tw = std::max(t.theme.min_target, 0.0f);
        target_h = t.touch ? std::max(t.theme.min_target, 44.0f) : tw;
        lo.x = std::max(lo.x, std::min(hi.x, tw));
        lo.y = std::max(lo.y, std::min(hi.y, target_h));
    }

    Vec2 size;
    switch (kind_tag(d->kind)) {
        case Kind_Tag::Text: size = measure_text_node(ui, n, lo, hi, target, target_h); break;
        case Kind_Tag::Text_Input: size = measure_text_input(ui, n, lo, hi); break;
        case Kind_Tag::Custom: {
            // A measure function comes first and its answer is taken as returned. A set size is
            // clamped to the range, where a zero on one axis becomes that axis's minimum. Without
            // either, the node is laid out as a box.
            const Custom_Kind& ck = std::get<Custom_Kind>(d->kind);
            if (ck.measure)
                size = ck.measure(ui, n, {lo, hi});
            else if (ck.size.x != 0 || ck.size.y != 0)
                size = clamp_size(ck.size, lo, hi);
            else
                size = layout_box(ui, n, {lo, hi});
            break;
        }
        default: size = layout_box(ui, n, {lo, hi}); break;
    }
    d->rect.w = size.x;
    d->rect.h = size.y;
    d->clear(Node_Flag::Dirty_Layout);
    return size;
}

}  // namespace veska
