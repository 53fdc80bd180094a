// Pen tablets (tablet-v2): one record per tool, its axis and button events gathered per
// frame into Ev_Pen records in a fixed order, and the surface's cursor for a tool that
// hovers over it.
#include <algorithm>

#include "platform/wayland/state.hpp"

namespace platform::wayland {

namespace {

// Every tool event arrives with the Tool_State that on_tool_added registered as listener data, and
// tool gets it back by a plain cast. Between frames the handlers mostly store values and raise
// one-shot flags; on_frame then turns them into Ev_Pen records and lowers the flags. A new handler
// that changes an axis must set moved, or on_frame has no reason to send a Move.
Tool_State& tool(void* data) {
    return *static_cast<Tool_State*>(data);
}

// Destroys the helper objects made for the tool before the tool's own proxy. With no display the
// proxies are left alone and just the record is freed. It does not touch s.tools, so the caller
// must drop the pointer from that list. The record must go back to s.alloc, from which
// on_tool_added took it.
void tool_free(State& s, Tool_State* t) {
    if (s.display) {
        if (t->shape_device) wl::wp_cursor_shape_device_v1_destroy(t->shape_device);
        if (t->cursor_viewport) wl::wp_viewport_destroy(t->cursor_viewport);
        if (t->cursor_surface) wl::wl_surface_destroy(t->cursor_surface);
        wl::zwp_tablet_tool_v2_destroy(t->tool);
    }
    std::pmr::polymorphic_allocator<>(s.alloc).delete_object(t);
}

// Needs a proximity serial from the tool's current hover, since the compositor ties cursor
// requests to it; without a surface there is nothing to do.
void tool_apply_cursor(State& s, Tool_State& t) {
    Surface_State* r = t.surface;
    if (!r) return;
    if (r->cursor == Cursor::Picture && r->picture.buffer) {
        // The cursor surface is made on first need and kept until tool_free, so later pictures
        // reuse it. The viewport stays null where the compositor has no viewporter, and
        // cursor_picture_show is handed that null.
        if (!t.cursor_surface) {
            t.cursor_surface = wl::wl_compositor_create_surface(s.compositor);
            if (s.viewporter) t.cursor_viewport = wl::wp_viewporter_get_viewport(s.viewporter, t.cursor_surface);
        }
        Vec2i hot = cursor_picture_show(s, t.cursor_surface, t.cursor_viewport, r->picture);
        wl::zwp_tablet_tool_v2_set_cursor(t.tool, t.proximity_serial, t.cursor_surface, hot[0], hot[1]);
    } else if (r->cursor == Cursor::Hidden) {
        // A null surface is how the protocol hides the tool's cursor.
        wl::zwp_tablet_tool_v2_set_cursor(t.tool, t.proximity_serial, nullptr, 0, 0);
    } else if (t.shape_device) {
        // A Picture whose buffer does not exist also ends here, not just the named shapes. Without
        // a shape device the compositor's cursor stays as it was.
        wl::wp_cursor_shape_device_v1_set_shape(t.shape_device, t.proximity_serial, cursor_shape(r->cursor));
    }
    flush(s);
}

// Types 0x140 to 0x147 become 0 to 7, for example 0x141 - 0x140 = 1, so the enumerators of
// Pen_Tool must keep that order. A type outside the range leaves the stored one unchanged.
void on_type(void* data, wl::Zwp_Tablet_Tool_V2*, std::uint32_t type) {
    if (type >= 0x140 && type <= 0x147) tool(data).type = static_cast<Pen_Tool>(type - 0x140);
}
// Events nobody reads still need a handler, because libwayland aborts when an event meets a null
// listener slot.
void on_hardware_serial(void*, wl::Zwp_Tablet_Tool_V2*, std::uint32_t, std::uint32_t) {}
void on_hardware_id(void*, wl::Zwp_Tablet_Tool_V2*, std::uint32_t, std::uint32_t) {}
void on_capability(void*, wl::Zwp_Tablet_Tool_V2*, std::uint32_t) {}
void on_done(void*, wl::Zwp_Tablet_Tool_V2*) {}

// Fills the tool's slot with the last pointer and pops the end, so removal moves one element but
// does not keep the order of s.tools. When the tool is itself last, it is copied onto itself and
// popped.
void on_removed(void* data, wl::Zwp_Tablet_Tool_V2*) {
    Tool_State* t = &tool(data);
    State& s = *t->backend;
    auto it = std::find(s.tools.begin(), s.tools.end(), t);
    if (it != s.tools.end()) {
        *it = s.tools.back();
        s.tools.pop_back();
    }
    tool_free(s, t);
}

void on_proximity_in(void* data, wl::Zwp_Tablet_Tool_V2*, std::uint32_t serial, wl::Zwp_Tablet_V2*,
                     wl::Wl_Surface* surface) {
    Tool_State& t = tool(data);
    t.surface = surface_of(*t.backend, surface);
    t.proximity_serial = serial;
    t.near = true;
    tool_apply_cursor(*t.backend, t);
}
// The surface is not cleared yet: the frame that closes this group still needs it to address its
// Up, Button and Away events. on_frame clears it after sending Away.
void on_proximity_out(void* data, wl::Zwp_Tablet_Tool_V2*) {
    tool(data).away = true;
}
// down lasts for one frame and yields the Down event, while contact stays set until on_up.
// down_serial goes into the later pen events, and input_serial is the backend-wide copy.
void on_down(void* data, wl::Zwp_Tablet_Tool_V2*, std::uint32_t serial) {
    Tool_State& t = tool(data);
    t.contact = t.down = true;
    t.down_serial = serial;
    t.backend->input_serial = serial;
}
void on_up(void* data, wl::Zwp_Tablet_Tool_V2*) {
    Tool_State& t = tool(data);
    t.contact = false;
    t.up = true;
}
void on_motion(void* data, wl::Zwp_Tablet_Tool_V2*, wl_fixed_t x, wl_fixed_t y) {
    Tool_State& t = tool(data);
    t.pos = {fixed(x), fixed(y)};
    t.moved = true;
}
// Scales the protocol's 0 to 65535 to 0 to 1, so 32768 becomes about 0.5. The division is done in
// double and then narrowed.
void on_pressure(void* data, wl::Zwp_Tablet_Tool_V2*, std::uint32_t p) {
    Tool_State& t = tool(data);
    t.pressure = static_cast<float>(p / 65535.0);
    t.moved = true;
}
void on_distance(void* data, wl::Zwp_Tablet_Tool_V2*, std::uint32_t d) {
    Tool_State& t = tool(data);
    t.distance = static_cast<float>(d / 65535.0);
    t.moved = true;
}
void on_tilt(void* data, wl::Zwp_Tablet_Tool_V2*, wl_fixed_t x, wl_fixed_t y) {
    Tool_State& t = tool(data);
    t.tilt = {fixed(x), fixed(y)};
    t.moved = true;
}
void on_rotation(void* data, wl::Zwp_Tablet_Tool_V2*, wl_fixed_t degrees) {
    Tool_State& t = tool(data);
    t.rotation = fixed(degrees);
    t.moved = true;
}
void on_slider(void*, wl::Zwp_Tablet_Tool_V2*, std::int32_t) {}
void on_wheel(void*, wl::Zwp_Tablet_Tool_V2*, wl_fixed_t, std::int32_t) {}

void on_button(void* data, wl::Zwp_Tablet_Tool_V2*, std::uint32_t serial, std::uint32_t code, std::uint32_t state) {
    Tool_State& t = tool(data);
    std::uint8_t button;
    switch (code) {
        case 331:  // BTN_STYLUS
            button = 0;
            break;
        case 332:  // BTN_STYLUS2
            button = 1;
            break;
        case 329:  // BTN_STYLUS3
            button = 2;
            break;
        // Other codes return before any state changes, so they leave neither a serial nor a
        // pending event.
        default:
            return;
    }
    bool pressed = state == 1;
    // buttons holds the mask of what is held now, while pending_buttons keeps each change in
    // order. With button 0 held, pressing button 2 gives 1 | 4 = 5, and releasing it gives 5 & ~4
    // = 1.
    auto bit = static_cast<std::uint8_t>(1u << button);
    t.buttons = pressed ? static_cast<std::uint8_t>(t.buttons | bit) : static_cast<std::uint8_t>(t.buttons & ~bit);
    t.backend->input_serial = serial;
    t.pending_buttons.push_back({button, pressed, serial});
}

// Sends what the group of events amounts to: Near first and Away last, with Up before Away so that
// contact ends before the tool leaves. Without a surface nothing is sent, but the flags and
// pending buttons are still cleared so they cannot leak into a later frame.
void on_frame(void* data, wl::Zwp_Tablet_Tool_V2*, std::uint32_t time) {
    Tool_State& t = tool(data);
    State& s = *t.backend;
    if (t.surface) {
        // Reads the state as the whole frame left it, so events of one frame share position, axes
        // and button mask. The initialiser is positional and must follow the field order of
        // Ev_Pen.
        auto pen = [&](Pen_Phase phase) {
            return Ev_Pen{static_cast<Surface>(t.surface->id),
                          phase,
                          t.type,
                          t.pos,
                          t.pressure,
                          t.tilt,
                          t.rotation,
                          t.distance,
                          t.contact,
                          t.buttons,
                          0,
                          false,
                          s.mods,
                          time,
                          t.down_serial};
        };
        if (t.near) push(s, pen(Pen_Phase::Near));
        if (t.down) push(s, pen(Pen_Phase::Down));
        // Near already carries the position and axes, so entering with motion and a touch gives
        // Near then Down, with no Move.
        if (t.moved && !t.near) push(s, pen(Pen_Phase::Move));
        for (auto& b : t.pending_buttons) {
            Ev_Pen e = pen(Pen_Phase::Button);
            e.button = b.button;
            e.pressed = b.pressed;
            // A button event replaces down_serial with the serial of its own press or release.
            e.serial = b.serial;
            push(s, e);
        }
        if (t.up) push(s, pen(Pen_Phase::Up));
        if (t.away) {
            push(s, pen(Pen_Phase::Away));
            t.surface = nullptr;
        }
    }
    t.pending_buttons.clear();
    t.near = t.moved = t.down = t.up = t.away = false;
}

// The slots are positional and must follow the event order of the protocol interface; handlers
// with equal signatures could be swapped without a compile error.
const wl::Zwp_Tablet_Tool_V2_Listener tool_listener{
    on_type,    on_hardware_serial, on_hardware_id,   on_capability, on_done,
    on_removed, on_proximity_in,    on_proximity_out, on_down,       on_up,
    on_motion,  on_pressure,        on_distance,      on_tilt,       on_rotation,
    on_slider,  on_wheel,           on_button,        on_frame};

// Nothing is read of a tablet itself (its tools carry the events); its proxy is kept until
// the end, since the tools' proximity events name it.
void on_tablet_added(void* data, wl::Zwp_Tablet_Seat_V2*, wl::Zwp_Tablet_V2* tablet) {
    state_data(data).tablets.push_back(tablet);
}
void on_tool_added(void* data, wl::Zwp_Tablet_Seat_V2*, wl::Zwp_Tablet_Tool_V2* proxy) {
    State& s = state_data(data);
    auto* t = std::pmr::polymorphic_allocator<>(s.alloc).new_object<Tool_State>(s.alloc);
    t->backend = &s;
    t->tool = proxy;
    // The listener is attached inside the callback that announced the tool, before any of the
    // tool's own events can be dispatched.
    wl::add_listener(proxy, &tool_listener, t);
    if (s.cursor_shape_manager)
        t->shape_device = wl::wp_cursor_shape_manager_v1_get_tablet_tool_v2(s.cursor_shape_manager, proxy);
    s.tools.push_back(t);
}
void on_pad_added(void*, wl::Zwp_Tablet_Seat_V2*, wl::Zwp_Tablet_Pad_V2*) {}

const wl::Zwp_Tablet_Seat_V2_Listener tablet_seat_listener{on_tablet_added, on_tool_added, on_pad_added};

}  // namespace

// Does nothing until both the tablet manager and the seat are known, and nothing again once the
// tablet seat exists, so repeated calls are harmless.
void tablet_init(State& s) {
    if (!s.tablet_manager || !s.seat || s.tablet_seat) return;
    s.tablet_seat = wl::zwp_tablet_manager_v2_get_tablet_seat(s.tablet_manager, s.seat);
    wl::add_listener(s.tablet_seat, &tablet_seat_listener, &s);
    debugf(s, "tablet: seat bound");
}

// Used when a surface's cursor changes while tools hover over it; it reuses the serial of each
// tool's last proximity_in.
void tools_apply_cursor(State& s, Surface_State& r) {
    for (auto* t : s.tools)
        if (t->surface == &r) tool_apply_cursor(s, *t);
}

// Tools hold raw pointers to surfaces, so this must run before a Surface_State is freed. A tool
// cleared here sends nothing until its next proximity_in finds a surface.
void tools_forget_surface(State& s, Surface_State* r) {
    for (auto* t : s.tools)
        if (t->surface == r) t->surface = nullptr;
}

// Takes things down from the inside out: tools, tablets, tablet seat, manager. Proxies are
// destroyed only while the display exists, but the lists and pointers are reset either way.
void tablet_release(State& s) {
    for (auto* t : s.tools) tool_free(s, t);
    s.tools.clear();
    if (s.display)
        for (auto* t : s.tablets) wl::zwp_tablet_v2_destroy(t);
    s.tablets.clear();
    if (s.display) {
        if (s.tablet_seat) wl::zwp_tablet_seat_v2_destroy(s.tablet_seat);
        if (s.tablet_manager) wl::zwp_tablet_manager_v2_destroy(s.tablet_manager);
    }
    s.tablet_seat = nullptr;
    s.tablet_manager = nullptr;
}

}  // namespace platform::wayland
