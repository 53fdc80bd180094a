// Pointer constraints: a client locks the pointer or confines it to a region of its
// surface. At most one constraint is active, that of the surface with both pointer and
// keyboard focus.
#include "comp/input/constraint.hpp"

#include "comp/server/server.hpp"

#include <cmath>
#include <cstdlib>

namespace comp {

namespace {

// One record per constraint, made in server_new_constraint and freed by its own destroy handler,
// so it lives exactly as long as the constraint.
struct tanvo_constraint {
    tanvo_server* server;
    wlr_pointer_constraint_v1* constraint;
    wl_listener destroy;
};

const char* type_word(const wlr_pointer_constraint_v1* c) {
    return c->type == WLR_POINTER_CONSTRAINT_V1_LOCKED ? "locked" : "confined";
}

// The layout position of the constrained surface's origin, false when no window shows it.
bool surface_origin(tanvo_server* s, wlr_surface* surface, double* x, double* y) {
    tanvo_toplevel* t = toplevel_from_surface(s, surface);
    // Without a scene tree there is no position to report; the callers then skip the warp or the
    // confinement.
    if (!t || !t->scene_tree) return false;
    int lx = 0, ly = 0;
    wlr_scene_node_coords(&t->scene_tree->node, &lx, &ly);
    *x = lx;
    *y = ly;
    return true;
}

// A lock with a cursor hint leaves the pointer at the hinted spot.
void warp_to_hint(tanvo_server* s, wlr_pointer_constraint_v1* c) {
    // Confinements and locks without a hint leave the pointer where it is.
    if (c->type != WLR_POINTER_CONSTRAINT_V1_LOCKED || !c->current.cursor_hint.enabled) return;
    double x, y;
    if (!surface_origin(s, c->surface, &x, &y)) return;
    // The hint is relative to the surface. The cursor needs layout coordinates and the seat
    // surface ones: with the origin at (300, 100) and a hint of (20, 30), the cursor goes to (320,
    // 130) and the seat is told (20, 30).
    wlr_cursor_warp(s->cursor, nullptr, x + c->current.cursor_hint.x, y + c->current.cursor_hint.y);
    wlr_seat_pointer_warp(s->seat, c->current.cursor_hint.x, c->current.cursor_hint.y);
}

void constraint_handle_destroy(wl_listener* l, void*) {
    tanvo_constraint* rec = wl_container_of(l, rec, destroy);
    tanvo_server* s = rec->server;
    wlr_pointer_constraint_v1* c = rec->constraint;
    const bool active = s->active_constraint == c;
    wlr_log(WLR_INFO, "constraint: destroyed (%s, was %s)", type_word(c), active ? "ACTIVE" : "inactive");
    // The active pointer must be cleared here, as the constraint is about to be freed and the
    // motion code would go on reading it. The hint is used first, while the constraint can still
    // be read.
    if (active) {
        warp_to_hint(s, c);
        s->active_constraint = nullptr;
    }
    listener_detach(&rec->destroy);
    std::free(rec);
}

}  // namespace

void server_new_constraint(wl_listener* l, void* data) {
    tanvo_server* s = wl_container_of(l, s, new_constraint);
    auto* c = static_cast<wlr_pointer_constraint_v1*>(data);
    auto* rec = static_cast<tanvo_constraint*>(std::calloc(1, sizeof(tanvo_constraint)));
    rec->server = s;
    rec->constraint = c;
    listen(&c->events.destroy, &rec->destroy, constraint_handle_destroy);
    // Keyboard focus decides whether the new constraint is activated at once; pointer focus only
    // goes into the log.
    const bool kb = s->seat->keyboard_state.focused_surface == c->surface;
    const bool ptr = s->seat->pointer_state.focused_surface == c->surface;
    wlr_log(WLR_INFO, "constraint: new (%s) kb-focus=%d ptr-focus=%d%s", type_word(c), kb ? 1 : 0, ptr ? 1 : 0,
            kb ? " \xe2\x80\x94 activating" : "");
    if (kb) constrain_to_surface(s, c->surface);
}

void constrain_to_surface(tanvo_server* s, wlr_surface* surface) {
    // A null surface, or one without a constraint for this seat, gives null, which deactivates the
    // current constraint and activates none.
    wlr_pointer_constraint_v1* c =
        surface ? wlr_pointer_constraints_v1_constraint_for_surface(s->pointer_constraints, surface, s->seat) : nullptr;
    // Also covers none to none, and keeps a repeated focus change from sending the client a second
    // activation.
    if (c == s->active_constraint) return;
    if (wlr_pointer_constraint_v1* old = s->active_constraint) {
        wlr_log(WLR_INFO, "constraint: deactivate (%s)", type_word(old));
        // The hint is applied before the deactivation is sent, because wlroots destroys a one-shot
        // constraint on deactivation and it could not be read afterwards.
        warp_to_hint(s, old);
        wlr_pointer_constraint_v1_send_deactivated(old);
    }
    // Set after the deactivation: if that destroyed the old constraint, constraint_handle_destroy
    // has just reset this field to null, and an earlier assignment could confuse the two.
    s->active_constraint = c;
    if (!c) return;
    wlr_log(WLR_INFO, "constraint: activate (%s) cursor=%.0f,%.0f", type_word(c), s->cursor->x, s->cursor->y);
    wlr_pointer_constraint_v1_send_activated(c);
}

void constraint_follow_focus(tanvo_server* s) {
    wlr_surface* ptr = s->seat->pointer_state.focused_surface;
    // When the two focuses differ or the pointer is over no surface, null is passed and the active
    // constraint ends.
    constrain_to_surface(s, ptr && ptr == s->seat->keyboard_state.focused_surface ? ptr : nullptr);
}

bool constraint_holds_pointer(tanvo_server* s) {
    return s->active_constraint && s->active_constraint->type == WLR_POINTER_CONSTRAINT_V1_LOCKED;
}

// Writes the target only when it returns true. Otherwise the caller's values stay as they were.
bool constraint_confine(tanvo_server* s, double dx, double dy, double* to_x, double* to_y) {
    wlr_pointer_constraint_v1* c = s->active_constraint;
    if (!c || c->type != WLR_POINTER_CONSTRAINT_V1_CONFINED) return false;
    double ox, oy;
    if (!surface_origin(s, c->surface, &ox, &oy)) return false;
    // The region is in surface coordinates, so the cursor is converted by subtracting the origin,
    // and the result is converted back by adding it. With the origin at x = 100 and the cursor at
    // 150, a move of 30 is checked from 50 to 80.
    const double sx = s->cursor->x - ox, sy = s->cursor->y - oy;
    double cx, cy;
    // Fails when the cursor starts outside the region, in which case the motion is not confined.
    if (!wlr_region_confine(&c->region, sx, sy, sx + dx, sy + dy, &cx, &cy)) return false;
    *to_x = ox + cx;
    *to_y = oy + cy;
    return true;
}

}  // namespace comp
