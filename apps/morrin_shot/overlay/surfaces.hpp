// The overlay's Wayland side on the classic glue: the single-instance lock, one full-screen
// overlay-layer surface on each output (at most 16), the seat's pointer and keyboard
// handed to the overlay's input with the slot they came from, and the loop step.
#pragma once

#include <cstdint>
#include <string>

#include "apps/morrin_shot/overlay/model.hpp"

struct wl_display;
struct wl_surface;

namespace morrin_shot {

// The lock's file: in the runtime folder, else in a folder of this user's alone in /tmp.
std::string lock_path();
// 0 when this process may run the overlay (the lock then lives as long as the process, or
// there was no lock to take); nonzero when another overlay holds it.
int tqo_single_instance();

// Connects and binds the globals; the outputs fill `o.slots` (present, name, place). False
// without a compositor, a layer shell or an output.
bool tqo_init(Ov& o);
// A layer surface on every present output, waited for until each is configured (at most
// 200 roundtrips); their sizes go into `o.slots`. The number of slots.
int tqo_create_all(Ov& o);
// Input from now on changes `o`.
void tqo_set_handlers(Ov& o);
wl_display* tqo_display();
wl_surface* tqo_surface_at(int slot);
// Dispatches events, waiting up to `timeout_ms`; negative once the connection is gone.
int tqo_pump(int timeout_ms);
// The layer surfaces gone, then the glue and the connection.
void tqo_teardown();

}  // namespace morrin_shot
