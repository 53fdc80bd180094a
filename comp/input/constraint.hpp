// Pointer constraints (lock and confine) of the seat.
#pragma once

struct wl_listener;
struct wlr_surface;

namespace comp {

struct tanvo_server;

void server_new_constraint(wl_listener* l, void* data);
// Makes the surface's constraint the active one (none clears it).
void constrain_to_surface(tanvo_server* s, wlr_surface* surface);
// The constraint of the pointer-focused surface when it also has the keyboard, else none.
void constraint_follow_focus(tanvo_server* s);
// An active lock: the pointer stays where it is.
bool constraint_holds_pointer(tanvo_server* s);
// Relative motion under an active confinement: the confined layout point, false when no
// confinement applies.
bool constraint_confine(tanvo_server* s, double dx, double dy, double* to_x, double* to_y);

}  // namespace comp
