// Frosted glass: a blur of what lies behind a scene node, drawn just below it. One record
// per node that ever had glass pairs it with its blur node; switched off, the record stays
// so switching on again reuses it, and blur nodes nothing uses are reaped when idle.
#pragma once

#include "comp/effects/fx.hpp"

#include <cstdint>

namespace comp {

// Glass may show: extras allowed, transparency not reduced and the glass level not solid.
bool glass_on();
// The blur strength of the glass level: 0.5 for clear glass, else 1.
float glass_strength();

// The loop the reaping of unused blur nodes waits on.
void glass_init(wl_event_loop* loop);
// Switches glass for a buffer or rectangle node; `region` (subject-local, or null for the
// whole node) limits the blur to its bounding box. Other nodes and nodes without a
// parent get none.
void glass_set(wlr_scene_node* subject, bool on, const pixman_region32_t* region);
// Brings every blur node in line with its subject: place, size, corners, opacity.
void glass_sync_all();
// Whether the subject has glass switched on.
bool glass_is_on(wlr_scene_node* subject);
// Gives `copy` the glass of `source` (same region) when that is on.
void glass_copy(wlr_scene_node* source, wlr_scene_node* copy);

// The glass of one subject as the effects layer was last told, for the window list.
struct Glass_Seen {
    std::uint32_t record = 0;  // the record's number; the same while the record lives
    bool on = false, shown = false;
    int x = 0, y = 0;  // the blur node's place in the subject's parent
    Fx_Blur blur;
};
bool glass_seen(wlr_scene_node* subject, Glass_Seen* out);
// Records alive now (reaped ones are gone).
int glass_records();
// Whether any record lives (no subject has glass to tell of while none does).
bool glass_any();

// Glass for the client buffers under `node` whose root surface is `surface` (the surface
// and its subsurfaces, not popups or applets shown inside it); `region` is relative to
// `surface` and is moved to each subsurface's own coordinates. A region that does not
// reach a buffer's surface frosts the whole buffer.
void effects_set_blur_surface(wlr_scene_node* node, wlr_surface* surface, bool enable, const pixman_region32_t* region);

}  // namespace comp
