// Drawing tablets: a tool's events move the pointer's picture (not the pointer's focus)
// and reach the surface under it through the tablet protocol. Pads are not handled.
#include "comp/input/tablet.hpp"

#include "comp/server/server.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace comp {

namespace {

// Relays drawing-tablet events from the shared cursor to clients. tablet_attach makes a record for
// a device and hangs it on the wlroots data pointer; tool_get does the same for a tool when its
// first event comes. The event handlers look up both records, drop the event if either is missing,
// and pass the rest to the tool's tablet-v2 object. Position changes go through tool_moved, which
// warps the cursor and then finds the surface there. tablets_init has to run before tablet_attach,
// which needs the manager kept in g_tablets.
struct Tablet {
    wlr_tablet* device;
    wlr_tablet_v2_tablet* tablet_v2;
    wl_listener destroy;
};

// One physical tool, from its first event to its destruction.
struct Tablet_Tool {
    wlr_tablet_v2_tablet_tool* tool_v2;
    // Kept because an axis event may bring only one coordinate: after (0.25, 0.5), an event with
    // just x = 0.3 moves the tool to (0.3, 0.5).
    double x, y;  // the last position, 0..1 over the tablet's area
    wl_listener destroy;
};

// The handlers get only the event, so the seat, cursor and scene are reached through here. A null
// manager means tablets_init has not run.
struct Tablets {
    tanvo_server* server = nullptr;
    wlr_tablet_manager_v2* manager = nullptr;
    wl_listener axis{}, proximity{}, tip{}, button{};
} g_tablets;

void tool_destroy(wl_listener* l, void*) {
    Tablet_Tool* t = wl_container_of(l, t, destroy);
    // The listener lies inside the record, so it has to leave the signal's list before the memory
    // is freed.
    listener_detach(&t->destroy);
    std::free(t);
}

// The tool's record, made on its first event; none when it cannot be made.
Tablet_Tool* tool_get(wlr_tablet_tool* tool) {
    // Later events take this path, so a tool keeps one record, and its last position, whichever
    // handler asks.
    if (tool->data) return static_cast<Tablet_Tool*>(tool->data);
    auto* t = static_cast<Tablet_Tool*>(std::calloc(1, sizeof(Tablet_Tool)));
    if (!t) return nullptr;
    t->tool_v2 = wlr_tablet_tool_create(g_tablets.manager, g_tablets.server->seat, tool);
    if (!t->tool_v2) {
        std::free(t);
        return nullptr;
    }
    // Set only once the tablet-v2 object exists: a failed attempt leaves data null, and the tool's
    // next event tries again.
    tool->data = t;
    listen(&tool->events.destroy, &t->destroy, tool_destroy);
    return t;
}

// Null when tablet_attach made no record for the device or tablet_destroy has freed it; callers
// then drop the event.
Tablet* tablet_of(wlr_tablet* tablet) {
    return static_cast<Tablet*>(tablet->data);
}

// The surface under the pointer's picture, in its own coordinates.
wlr_surface* surface_under(tanvo_server* s, double* sx, double* sy) {
    // The node's own coordinates are written to sx and sy only when a node is hit, so callers use
    // them only after a non-null result.
    wlr_scene_node* node = wlr_scene_node_at(&s->scene->tree.node, s->cursor->x, s->cursor->y, sx, sy);
    // Plain rectangles and empty space have no surface; a buffer node may also belong to no
    // client, which the try_from_buffer call answers with null.
    if (!node || node->type != WLR_SCENE_NODE_BUFFER) return nullptr;
    wlr_scene_surface* ss = wlr_scene_surface_try_from_buffer(wlr_scene_buffer_from_node(node));
    return ss ? ss->surface : nullptr;
}

// Moves the picture to the tool and tells the surface under it, entering it first when
// the tool comes from elsewhere.
void tool_moved(Tablet* tablet, Tablet_Tool* t) {
    tanvo_server* s = g_tablets.server;
    // Warped before the lookup, because surface_under reads the cursor's position. Over a lone
    // 1280 × 720 output, (0.5, 0.25) lands at (640, 180).
    wlr_cursor_warp_absolute(s->cursor, &tablet->device->base, t->x, t->y);
    double sx, sy;
    wlr_surface* surface = surface_under(s, &sx, &sy);
    if (!surface) return;
    if (t->tool_v2->focused_surface != surface)
        wlr_tablet_v2_tablet_tool_notify_proximity_in(t->tool_v2, tablet->tablet_v2, surface);
    wlr_tablet_v2_tablet_tool_notify_motion(t->tool_v2, sx, sy);
}

void on_axis(wl_listener*, void* data) {
    auto* ev = static_cast<wlr_tablet_tool_axis_event*>(data);
    Tablet* tablet = tablet_of(ev->tablet);
    Tablet_Tool* t = tablet ? tool_get(ev->tool) : nullptr;
    if (!t) return;
    const std::uint32_t a = ev->updated_axes;
    if (a & WLR_TABLET_TOOL_AXIS_X) t->x = ev->x;
    if (a & WLR_TABLET_TOOL_AXIS_Y) t->y = ev->y;
    // Position goes first, so that a tool crossing into another window has entered it before the
    // pressure, tilt or other axes of the same event are sent.
    if (a & (WLR_TABLET_TOOL_AXIS_X | WLR_TABLET_TOOL_AXIS_Y)) tool_moved(tablet, t);
    if (a & WLR_TABLET_TOOL_AXIS_PRESSURE) wlr_tablet_v2_tablet_tool_notify_pressure(t->tool_v2, ev->pressure);
    if (a & WLR_TABLET_TOOL_AXIS_DISTANCE) wlr_tablet_v2_tablet_tool_notify_distance(t->tool_v2, ev->distance);
    if (a & (WLR_TABLET_TOOL_AXIS_TILT_X | WLR_TABLET_TOOL_AXIS_TILT_Y))
        wlr_tablet_v2_tablet_tool_notify_tilt(t->tool_v2, ev->tilt_x, ev->tilt_y);
    if (a & WLR_TABLET_TOOL_AXIS_ROTATION) wlr_tablet_v2_tablet_tool_notify_rotation(t->tool_v2, ev->rotation);
    if (a & WLR_TABLET_TOOL_AXIS_SLIDER) wlr_tablet_v2_tablet_tool_notify_slider(t->tool_v2, ev->slider);
    // The wheel's movement is carried by the delta alone; the click count is passed as 0.
    if (a & WLR_TABLET_TOOL_AXIS_WHEEL) wlr_tablet_v2_tablet_tool_notify_wheel(t->tool_v2, ev->wheel_delta, 0);
}

void on_proximity(wl_listener*, void* data) {
    auto* ev = static_cast<wlr_tablet_tool_proximity_event*>(data);
    Tablet* tablet = tablet_of(ev->tablet);
    Tablet_Tool* t = tablet ? tool_get(ev->tool) : nullptr;
    if (!t) return;
    if (ev->state == WLR_TABLET_TOOL_PROXIMITY_IN) {
        t->x = ev->x;
        t->y = ev->y;
        tool_moved(tablet, t);
        return;
    }
    // Leaving: held buttons are released and the tip lifted before the tool goes.
    wlr_tablet_v2_tablet_tool* tool = t->tool_v2;
    // A copy, since each release takes an entry out of pressed_buttons. Walking the live list with
    // two buttons held would shrink it to one after the first release and leave the second
    // pressed.
    std::uint32_t held[16];
    const std::size_t n = std::min<std::size_t>(tool->num_buttons, 16);
    std::copy_n(tool->pressed_buttons, n, held);
    for (std::size_t i = 0; i < n; ++i)
        wlr_tablet_v2_tablet_tool_notify_button(tool, held[i], ZWP_TABLET_PAD_V2_BUTTON_STATE_RELEASED);
    if (tool->is_down) wlr_tablet_v2_tablet_tool_notify_up(tool);
    wlr_tablet_v2_tablet_tool_notify_proximity_out(tool);
}

void on_tip(wl_listener*, void* data) {
    auto* ev = static_cast<wlr_tablet_tool_tip_event*>(data);
    Tablet_Tool* t = tablet_of(ev->tablet) ? tool_get(ev->tool) : nullptr;
    if (!t) return;
    if (ev->state == WLR_TABLET_TOOL_TIP_DOWN) {
        // The down is sent before the grab starts. The grab then keeps the stroke with the surface
        // it began on, even when the pen crosses into another window before it is lifted.
        wlr_tablet_v2_tablet_tool_notify_down(t->tool_v2);
        wlr_tablet_tool_v2_start_implicit_grab(t->tool_v2);
    } else {
        wlr_tablet_v2_tablet_tool_notify_up(t->tool_v2);
    }
}

void on_button(wl_listener*, void* data) {
    auto* ev = static_cast<wlr_tablet_tool_button_event*>(data);
    Tablet_Tool* t = tablet_of(ev->tablet) ? tool_get(ev->tool) : nullptr;
    if (!t) return;
    // wlroots takes the pad's button-state enum for tool buttons too, hence the PAD names in a
    // tool event.
    wlr_tablet_v2_tablet_tool_notify_button(t->tool_v2, ev->button,
                                            ev->state == WLR_BUTTON_PRESSED ? ZWP_TABLET_PAD_V2_BUTTON_STATE_PRESSED
                                                                            : ZWP_TABLET_PAD_V2_BUTTON_STATE_RELEASED);
}

void tablet_destroy(wl_listener* l, void*) {
    Tablet* t = wl_container_of(l, t, destroy);
    listener_detach(&t->destroy);
    // The handlers read this pointer through tablet_of, so clearing it makes them ignore the
    // device from here on instead of using the freed record.
    t->device->data = nullptr;
    std::free(t);
}

}  // namespace

void tablets_init(tanvo_server* s) {
    g_tablets.server = s;
    g_tablets.manager = wlr_tablet_v2_create(s->display);
    // The cursor passes on the tool events of the devices attached to it, so one set of listeners
    // serves every tablet.
    listen(&s->cursor->events.tablet_tool_axis, &g_tablets.axis, on_axis);
    listen(&s->cursor->events.tablet_tool_proximity, &g_tablets.proximity, on_proximity);
    listen(&s->cursor->events.tablet_tool_tip, &g_tablets.tip, on_tip);
    listen(&s->cursor->events.tablet_tool_button, &g_tablets.button, on_button);
}

void tablets_finish() {
    for (wl_listener* l : {&g_tablets.axis, &g_tablets.proximity, &g_tablets.tip, &g_tablets.button})
        listener_detach(l);
}

void tablet_attach(tanvo_server* s, wlr_input_device* dev) {
    // Without the manager there is nothing to create the protocol object from, so the device is
    // left without a record.
    if (!g_tablets.manager) return;
    wlr_tablet* tablet = wlr_tablet_from_input_device(dev);
    auto* t = static_cast<Tablet*>(std::calloc(1, sizeof(Tablet)));
    if (!t) return;
    t->device = tablet;
    t->tablet_v2 = wlr_tablet_create(g_tablets.manager, s->seat, dev);
    // From here on the handlers accept this device's events.
    tablet->data = t;
    listen(&dev->events.destroy, &t->destroy, tablet_destroy);
}

}  // namespace comp
