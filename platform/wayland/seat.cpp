// Pointer, touch and scroll input from the seat.
#include "platform/wayland/state.hpp"

namespace platform::wayland {

namespace {

// The surface must not be null; callers check the focus or lookup result first.
Surface id_of(const Surface_State* r) {
    return static_cast<Surface>(r->id);
}

// Scroll distance for one wheel notch.
constexpr float wheel_step = 48.0f;

// Turns the sums gathered since the last flush into at most one scroll event. High-resolution
// steps win over whole notches, and those over the raw axis distance; they describe the same
// movement, so adding them would count it twice. A value120 sum of 60 gives 60 * 48 / 120 = 24,
// and a discrete sum of 2 gives 96.
void flush_scroll(State& s) {
    if ((s.has_axis || s.has_value120 || s.has_discrete) && s.pointer_focus) {
        Vec2 d;
        if (s.has_value120)
            d = {static_cast<float>(s.scroll_value120[0]) * wheel_step / 120.0f,
                 static_cast<float>(s.scroll_value120[1]) * wheel_step / 120.0f};
        else if (s.has_discrete)
            d = {static_cast<float>(s.scroll_discrete[0]) * wheel_step,
                 static_cast<float>(s.scroll_discrete[1]) * wheel_step};
        else
            d = s.scroll_axis;
        if (d[0] != 0 || d[1] != 0) {
            // In wl_pointer, source 1 is a finger and 2 a continuous device; wheels and unknown
            // sources are not precise.
            bool precise = s.has_axis_source && (s.axis_source == 1 || s.axis_source == 2);
            push(s, Ev_Scroll{id_of(s.pointer_focus), d, s.pointer_pos, precise, s.mods});
        }
    }
    // Cleared even when nothing was sent, so scrolling without a focused surface does not leak
    // into the next frame.
    s.scroll_axis = {};
    s.scroll_value120[0] = s.scroll_value120[1] = 0;
    s.scroll_discrete[0] = s.scroll_discrete[1] = 0;
    s.has_axis = s.has_value120 = s.has_discrete = false;
    s.axis_source = 0;
    s.has_axis_source = false;
}

// Axis 0 (vertical) goes to y, axis 1 (horizontal) to x.
int slot_of(std::uint32_t axis) {
    return axis == 0 ? 1 : 0;
}

void on_enter(void* data, wl::Wl_Pointer*, std::uint32_t serial, wl::Wl_Surface* surface, wl_fixed_t x, wl_fixed_t y) {
    State& s = state_data(data);
    // Stored before the surface lookup and before apply_cursor, because wl_pointer's cursor
    // requests must quote the latest enter serial.
    s.pointer_enter_serial = serial;
    Surface_State* r = surface_of(s, surface);
    if (!r) return;
    s.pointer_focus = r;
    s.pointer_pos = {fixed(x), fixed(y)};
    apply_cursor(s, *r);
    push(s, Ev_Pointer_Enter{id_of(r), s.pointer_pos});
}

void on_leave(void* data, wl::Wl_Pointer*, std::uint32_t, wl::Wl_Surface* surface) {
    State& s = state_data(data);
    Surface_State* r = surface_of(s, surface);
    // The surface may no longer be known here, so the leave is then reported for the focused one.
    if (!r) r = s.pointer_focus;
    if (!r) {
        s.pointer_focus = nullptr;
        return;
    }
    push(s, Ev_Pointer_Leave{id_of(r)});
    // A leave for another surface does not take the focus away from the current one.
    if (s.pointer_focus == r) s.pointer_focus = nullptr;
}

// The position is updated even without a focus, but an event needs a surface to name.
void on_motion(void* data, wl::Wl_Pointer*, std::uint32_t time, wl_fixed_t x, wl_fixed_t y) {
    State& s = state_data(data);
    s.pointer_pos = {fixed(x), fixed(y)};
    if (s.pointer_focus) push(s, Ev_Pointer_Motion{id_of(s.pointer_focus), s.pointer_pos, time, s.mods});
}

void on_button(void* data, wl::Wl_Pointer*, std::uint32_t serial, std::uint32_t time, std::uint32_t button,
               std::uint32_t state) {
    State& s = state_data(data);
    // Recorded before the filter below, so a press that produces no event still supplies the
    // serial that primary_set needs.
    s.input_serial = serial;
    if (s.pointer_focus) s.input_surface = s.pointer_focus->id;
    // These are Linux button codes starting at BTN_LEFT, 272. Subtracting it gives 0 to 4, so the
    // middle button, 274, becomes 2.
    if (!s.pointer_focus || button < 272 || button > 276) return;
    push(s, Ev_Pointer_Button{id_of(s.pointer_focus), static_cast<Mouse_Button>(button - 272), state == 1,
                              s.pointer_pos, s.mods, serial, time});
}

void on_axis(void* data, wl::Wl_Pointer* p, std::uint32_t, std::uint32_t axis, wl_fixed_t value) {
    State& s = state_data(data);
    // There are two slots, one per known axis; any other axis is dropped.
    if (axis > 1) return;
    s.scroll_axis[slot_of(axis)] += fixed(value);
    s.has_axis = true;
    // Pointers before version 5 send no frame event, so each axis event is flushed by itself.
    if (version_of(p) < 5) flush_scroll(s);
}

// Ends a group of pointer events; the axis events before it become one scroll.
void on_frame(void* data, wl::Wl_Pointer*) {
    flush_scroll(state_data(data));
}

// Holds for the current frame, since flush_scroll resets it.
void on_axis_source(void* data, wl::Wl_Pointer*, std::uint32_t source) {
    State& s = state_data(data);
    s.axis_source = source;
    s.has_axis_source = true;
}

// Empty but required: libwayland aborts when an event arrives whose listener entry is null.
void on_axis_stop(void*, wl::Wl_Pointer*, std::uint32_t, std::uint32_t) {}

// Sums saturate: a compositor cannot overflow them.
std::int32_t add_sat(std::int32_t a, std::int32_t b) {
    // The sum of two 32-bit values always fits in 64 bits, so it can be clamped afterwards:
    // INT32_MAX plus 1 stays INT32_MAX.
    std::int64_t v = std::int64_t{a} + b;
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<std::int32_t>(v);
}

// Counts whole notches, which flush_scroll uses when the frame has no value120.
void on_axis_discrete(void* data, wl::Wl_Pointer*, std::uint32_t axis, std::int32_t discrete) {
    State& s = state_data(data);
    if (axis > 1) return;
    s.scroll_discrete[slot_of(axis)] = add_sat(s.scroll_discrete[slot_of(axis)], discrete);
    s.has_discrete = true;
}

// 120 units make one notch. Two events of 30 in one frame add up to 60, half a notch.
void on_axis_value120(void* data, wl::Wl_Pointer*, std::uint32_t axis, std::int32_t value) {
    State& s = state_data(data);
    if (axis > 1) return;
    s.scroll_value120[slot_of(axis)] = add_sat(s.scroll_value120[slot_of(axis)], value);
    s.has_value120 = true;
}

void on_axis_direction(void*, wl::Wl_Pointer*, std::uint32_t, std::uint32_t) {}

// The entries are matched by position. on_axis_discrete and on_axis_value120 have the same
// signature, as do on_axis_stop and on_axis_direction, so swapping either pair would still
// compile.
const wl::Wl_Pointer_Listener pointer_listener{on_enter,         on_leave,         on_motion,        on_button,
                                               on_axis,          on_frame,         on_axis_source,   on_axis_stop,
                                               on_axis_discrete, on_axis_value120, on_axis_direction};

void on_touch_down(void* data, wl::Wl_Touch*, std::uint32_t serial, std::uint32_t time, wl::Wl_Surface* surface,
                   std::int32_t id, wl_fixed_t x, wl_fixed_t y) {
    State& s = state_data(data);
    s.input_serial = serial;
    Surface_State* r = surface_of(s, surface);
    if (!r) return;
    s.input_surface = r->id;
    // Up and motion events carry no surface, so their handlers use the one remembered here.
    s.touch_focus = r;
    push(s, Ev_Touch{id_of(r), id, Touch_Phase::Down, {fixed(x), fixed(y)}, time});
}

// The protocol gives no position for an up, hence the zeros. The focus stays, as other fingers may
// still be down.
void on_touch_up(void* data, wl::Wl_Touch*, std::uint32_t, std::uint32_t time, std::int32_t id) {
    State& s = state_data(data);
    if (s.touch_focus) push(s, Ev_Touch{id_of(s.touch_focus), id, Touch_Phase::Up, {0, 0}, time});
}

void on_touch_motion(void* data, wl::Wl_Touch*, std::uint32_t time, std::int32_t id, wl_fixed_t x, wl_fixed_t y) {
    State& s = state_data(data);
    if (s.touch_focus) push(s, Ev_Touch{id_of(s.touch_focus), id, Touch_Phase::Move, {fixed(x), fixed(y)}, time});
}

void on_touch_frame(void*, wl::Wl_Touch*) {}

// A cancel ends all touch points at once, so the id is -1. With the focus cleared, later moves and
// ups are ignored until the next down.
void on_touch_cancel(void* data, wl::Wl_Touch*) {
    State& s = state_data(data);
    if (!s.touch_focus) return;
    push(s, Ev_Touch{id_of(s.touch_focus), -1, Touch_Phase::Cancel, {0, 0}});
    s.touch_focus = nullptr;
}

void on_touch_shape(void*, wl::Wl_Touch*, std::int32_t, wl_fixed_t, wl_fixed_t) {}
void on_touch_orientation(void*, wl::Wl_Touch*, std::int32_t, wl_fixed_t) {}

const wl::Wl_Touch_Listener touch_listener{on_touch_down,   on_touch_up,    on_touch_motion,     on_touch_frame,
                                           on_touch_cancel, on_touch_shape, on_touch_orientation};

// Needs a bound pointer. The cursor shape device goes first because it was made from that pointer.
// The release request exists from version 3; older objects are just destroyed on this side.
// Callers deal with the focus.
void pointer_release(State& s) {
    if (s.cursor_shape_device) wl::wp_cursor_shape_device_v1_destroy(s.cursor_shape_device);
    s.cursor_shape_device = nullptr;
    if (version_of(s.pointer) >= 3)
        wl::wl_pointer_release(s.pointer);
    else
        wl::wl_pointer_destroy(s.pointer);
    s.pointer = nullptr;
}

// Unlike pointer_release, this also clears the focus, and it sends no cancel event.
void touch_release(State& s) {
    if (version_of(s.touch) >= 3)
        wl::wl_touch_release(s.touch);
    else
        wl::wl_touch_destroy(s.touch);
    s.touch = nullptr;
    s.touch_focus = nullptr;
}

}  // namespace

// Compares the wanted devices with the bound ones, so a repeated event changes nothing. Caps of 3
// bind pointer and keyboard; a later 2 releases the pointer and keeps the keyboard.
void on_seat_capabilities(void* data, wl::Wl_Seat* seat, std::uint32_t caps) {
    State& s = state_data(data);
    bool want_pointer = caps & 1u, want_keyboard = caps & 2u, want_touch = caps & 4u;
    if (want_pointer && !s.pointer) {
        s.pointer = wl::wl_seat_get_pointer(seat);
        wl::add_listener(s.pointer, &pointer_listener, &s);
        if (s.cursor_shape_manager)
            s.cursor_shape_device = wl::wp_cursor_shape_manager_v1_get_pointer(s.cursor_shape_manager, s.pointer);
        debugf(s, "seat: pointer v%u", version_of(s.pointer));
    } else if (!want_pointer && s.pointer) {
        pointer_release(s);
        if (s.pointer_focus) {
            // A released pointer delivers no more events, so the leave is made up here to match
            // the earlier enter.
            push(s, Ev_Pointer_Leave{id_of(s.pointer_focus)});
            s.pointer_focus = nullptr;
        }
    }
    if (want_touch && !s.touch) {
        s.touch = wl::wl_seat_get_touch(seat);
        wl::add_listener(s.touch, &touch_listener, &s);
        push(s, Ev_Input_Caps{true});
        debugf(s, "seat: touch v%u", version_of(s.touch));
    } else if (!want_touch && s.touch) {
        touch_release(s);
        push(s, Ev_Input_Caps{false});
    }
    if (want_keyboard && !s.keyboard)
        keyboard_bind(s);
    else if (!want_keyboard && s.keyboard)
        keyboard_release(s);
}

// Drops the seat's devices without pushing the leave and capability events that
// on_seat_capabilities would send.
void seat_release(State& s) {
    if (!s.display) return;
    if (s.pointer) pointer_release(s);
    if (s.touch) touch_release(s);
    if (s.keyboard) {
        if (version_of(s.keyboard) >= 3)
            wl::wl_keyboard_release(s.keyboard);
        else
            wl::wl_keyboard_destroy(s.keyboard);
        s.keyboard = nullptr;
    }
    s.pointer_focus = s.keyboard_focus = nullptr;
}

}  // namespace platform::wayland
