// Pointer and keyboard: core key, button, motion, crossing and focus events, with the
// keyboard state kept by xkbcommon over the server's keymap.
#include <dlfcn.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <cstdlib>

#include "platform/x11/state.hpp"

namespace platform::x11 {

namespace {

// One list used twice: to declare the pointers in Xkb_X11 and to build the symbol table in
// keyboard_start, so a function added here appears in both.
#define TANVO_XKB_X11_FUNCTIONS(X) \
    X(xkb_x11_setup_xkb_extension) \
    X(xkb_x11_get_core_keyboard_device_id) X(xkb_x11_keymap_new_from_device) X(xkb_x11_state_new_from_device)

struct Xkb_X11 {
    void* lib = nullptr;
// decltype takes each pointer's type from the library's header, so a call is checked against the
// real signature although the function is looked up at run time.
#define TANVO_X(f) decltype(&::f) f = nullptr;
    TANVO_XKB_X11_FUNCTIONS(TANVO_X)
#undef TANVO_X
};

// One table for the whole process, shared by every State, so the library is loaded only once.
Xkb_X11& xkb_x11() {
    static Xkb_X11 t;
    return t;
}

Vec2 logical(const State& s, std::int32_t x, std::int32_t y) {
    float scale = effective_scale(s);
    return {static_cast<float>(x) / scale, static_cast<float>(y) / scale};
}

// Events may still be queued for a window that is already closed; those give null here and the
// handlers drop them.
Window_State* live(State& s, std::uint32_t xid) {
    Window_State* w = window_of(s, xid);
    return w && w->alive ? w : nullptr;
}

// The new keymap is complete before the old one is released, so a failed fetch from the server
// leaves the previous keymap and state in use.
bool install_keymap(State& s) {
    auto& k = s.kb;
    auto& t = xkb_x11();
    xkb_keymap* keymap = t.xkb_x11_keymap_new_from_device(k.context, s.conn, s.kb_device, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) return false;
    xkb_state* device = t.xkb_x11_state_new_from_device(keymap, s.conn, s.kb_device);
    if (!device) {
        k.xkb_keymap_unref(keymap);
        return false;
    }
    // The device's state is fetched but not kept. The state created below starts with no key held
    // down, which is what keys_released relies on.
    k.xkb_state_unref(device);
    if (k.state) k.xkb_state_unref(k.state);
    if (k.keymap) k.xkb_keymap_unref(k.keymap);
    k.keymap = keymap;
    k.state = k.xkb_state_new(keymap);
    return k.state != nullptr;
}

// Without this a held key arrives as release and press pairs. Each release clears last_keycode in
// on_key, so the repeats would look like fresh presses.
void ask_detectable_repeat(State& s) {
    void* h = dlopen("libxcb-xkb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        debugf(s, "libxcb-xkb unavailable: a held key will arrive as press/release pairs");
        return;
    }
    using Flags = xcb_void_cookie_t (*)(xcb_connection_t*, std::uint16_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                        std::uint32_t, std::uint32_t);
    // xcb_xkb_per_client_flags returns a cookie for a reply, which is dropped here.
    if (auto f = reinterpret_cast<Flags>(dlsym(h, "xcb_xkb_per_client_flags"))) {
        f(s.conn, 0x100, 1, 1, 0, 0, 0);
        flush(s);
        debugf(s, "detectable auto-repeat asked for");
    } else {
        debugf(s, "libxcb-xkb has no xcb_xkb_per_client_flags");
    }
    dlclose(h);
}

}  // namespace

// Reads the core protocol's modifier bits: a state of 5 is 1 + 4, so Shift and Ctrl. Bits not
// tested here, such as those for held buttons, are ignored.
Mods mods_of(std::uint16_t state) {
    Mods m;
    m.set(Mod::Shift, state & 1);
    m.set(Mod::Caps_Lock, state & 2);
    m.set(Mod::Ctrl, state & 4);
    m.set(Mod::Alt, state & 8);
    m.set(Mod::Num_Lock, state & 16);
    m.set(Mod::Super, state & 64);
    return m;
}

// Buttons 4 to 7 are the wheel and are handled in on_button before it gets here; other numbers
// give no button and no event.
std::optional<Mouse_Button> button_of(std::uint8_t detail) {
    switch (detail) {
        case 1:
            return Mouse_Button::Left;
        case 2:
            return Mouse_Button::Middle;
        case 3:
            return Mouse_Button::Right;
        case 8:
            return Mouse_Button::Back;
        case 9:
            return Mouse_Button::Forward;
        default:
            return std::nullopt;
    }
}

// The steps depend on each other: both libraries, then the server's extension, then the device,
// then its keymap. If a first start fails anywhere, kb.state stays null and on_key ignores all
// keys.
bool keyboard_start(State& s) {
    auto& k = s.kb;
    if (auto r = xkb::load(k); !r.ok) {
        debugf(s, "libxkbcommon unavailable (%s): the keyboard will report nothing", r.error.c_str());
        return false;
    }
    auto& t = xkb_x11();
    if (!t.lib) {
        // Filled in a local and copied only when every symbol was found, so the shared table never
        // holds a partial set.
        Xkb_X11 next;
        std::string missing;
#define TANVO_X(f) TANVO_X11_SYMBOL(next, f)
        const Symbol symbols[] = {TANVO_XKB_X11_FUNCTIONS(TANVO_X)};
#undef TANVO_X
        void* h = open_library("libxkbcommon-x11.so.0", symbols, missing);
        if (!h) {
            // An empty list means that the library itself could not be opened; otherwise it names
            // the functions it lacks.
            if (missing.empty())
                debugf(s, "libxkbcommon-x11 unavailable: the keyboard will report nothing");
            else
                debugf(s, "libxkbcommon-x11 is missing [%s]: the keyboard will report nothing", missing.c_str());
            return false;
        }
        next.lib = h;
        t = next;
    }
    std::uint16_t major = 0, minor = 0;
    std::uint8_t event = 0, error = 0;
    if (!t.xkb_x11_setup_xkb_extension(s.conn, 1, 0, XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, &major, &minor, &event,
                                       &error)) {
        debugf(s, "this X server has no XKB extension: the keyboard will report nothing");
        return false;
    }
    s.kb_device = t.xkb_x11_get_core_keyboard_device_id(s.conn);
    if (s.kb_device == -1) {
        debugf(s, "the X server named no core keyboard");
        return false;
    }
    if (!install_keymap(s)) return false;
    ask_detectable_repeat(s);
    auto info = xkb::keyboard(k);
    const char* name = k.xkb_keymap_layout_get_name(k.keymap, info.layout);
    debugf(s, "keyboard: XKB %u.%u, device %d, layout %u of %u \"%s\"", major, minor, s.kb_device, info.layout + 1,
           info.layouts, name ? name : "");
    return true;
}

void keyboard_release(State& s) {
    xkb::unload(s.kb);
    s.kb_device = -1;
    s.last_keycode = 0;
}

// Called when the focus is lost: the releases of keys still held then go to another window, and
// without a fresh state a modifier such as Shift would seem stuck.
void keys_released(State& s) {
    if (!s.kb.state) return;
    s.last_keycode = 0;
    install_keymap(s);
}

void on_key(State& s, const xcb_key_press_event_t& e, bool pressed) {
    auto& k = s.kb;
    if (!k.state) return;
    Window_State* w = live(s, e.event);
    if (!w) return;
    std::uint32_t code = e.detail;
    // The state is updated before the modifiers are read, so the press of Shift itself already
    // reports Shift, and its release no longer does.
    k.xkb_state_update_key(k.state, code, pressed ? XKB_KEY_DOWN : XKB_KEY_UP);
    Mods mods = xkb::mods(k);
    // A second press of the same key without a release between them is a repeat. Releasing another
    // key does not disturb it: with A and then B held, letting go of A leaves B repeating.
    bool repeat = pressed && code == s.last_keycode;
    if (pressed)
        s.last_keycode = code;
    else if (code == s.last_keycode)
        s.last_keycode = 0;
    auto t = xkb::translate(k, code, s.text_arena);
    debugf(s, "key %.*s (keycode %u, sym %#x) %s%s -> \"%.*s\"", static_cast<int>(name(t.key).size()),
           name(t.key).data(), code, t.keysym, pressed ? "pressed" : "released", repeat ? " (repeat)" : "",
           static_cast<int>(t.text.size()), t.text.data());
    push(s, Ev_Key{.surface = w->id,
                   .key = t.key,
                   .native = t.keysym,
                   .pressed = pressed,
                   .repeat = repeat,
                   .mods = mods,
                   .code = code,
                   .text = t.text});
    // Text is pushed only for presses, repeats included. Keys combined with Ctrl, Alt or Super are
    // left as shortcuts and send only Ev_Key.
    if (pressed && !t.text.empty() && !mods.has(Mod::Ctrl) && !mods.has(Mod::Alt) && !mods.has(Mod::Super))
        push(s, Ev_Text{w->id, t.text});
}

void pointer_moved(State& s, std::uint32_t window, std::int32_t x, std::int32_t y, std::int32_t root_x,
                   std::int32_t root_y, std::uint32_t time, Mods mods) {
    // During a drag every motion goes to the drag, in root coordinates, because the target may be
    // any client's window. The surfaces see no motion until it ends.
    if (s.drag_active) {
        drag_out_motion(s, root_x, root_y);
        return;
    }
    Window_State* w = live(s, window);
    if (!w) return;
    Vec2 p = logical(s, x, y);
    // Drops a motion that repeats the last position, so the same movement reported twice gives one
    // event.
    if (w->pointer_inside && p == w->pointer_pos) return;
    // A motion may come before its crossing event; the enter is then sent from here, and
    // pointer_inside keeps on_crossing from sending it again.
    if (!w->pointer_inside) {
        w->pointer_inside = true;
        push(s, Ev_Pointer_Enter{w->id, p});
    }
    w->pointer_pos = p;
    push(s, Ev_Pointer_Motion{.surface = w->id, .pos = p, .time_ms = time, .mods = mods});
}

void on_button(State& s, const xcb_button_press_event_t& e, bool pressed) {
    // The release of any button ends the drag and is not passed on as a button event.
    if (s.drag_active && !pressed) {
        drag_out_release(s);
        return;
    }
    Window_State* w = live(s, e.event);
    if (!w) return;
    Vec2 pos = logical(s, e.event_x, e.event_y);
    Mods mods = mods_of(e.state);
    if (e.detail >= 4 && e.detail <= 7) {
        // A wheel notch arrives as a press and a release; only the press scrolls, or each notch
        // would count twice.
        if (!pressed) return;
        if (s.xi_opcode && !s.scroll_axes.empty()) {
            // When scroll axes are known, the same turn of the wheel may already have been
            // reported through XInput 2, and taking the button as well would scroll twice.
            if (wheel_press_repeats_xi2(s.last_xi_scroll, e.detail, e.time)) return;
            debugf(s, "wheel button %u honoured: no valuator moved with it (injected?)", e.detail);
        }
        // Indexed by the button number minus 4: up, down, left, right. Button 5 takes entry 1, a
        // delta of (0, 48).
        static constexpr Vec2 notch[] = {{0, -48}, {0, 48}, {-48, 0}, {48, 0}};
        push(s, Ev_Scroll{.surface = w->id, .delta = notch[e.detail - 4], .pos = pos, .precise = false, .mods = mods});
        return;
    }
    auto button = button_of(e.detail);
    if (!button) return;
    // Presses and releases both take a new serial, so each button event has its own.
    ++s.button_serial;
    push(s, Ev_Pointer_Button{.surface = w->id,
                              .button = *button,
                              .pressed = pressed,
                              .pos = pos,
                              .mods = mods,
                              .serial = s.button_serial,
                              .time_ms = e.time});
}

void on_crossing(State& s, const xcb_enter_notify_event_t& e, bool entered) {
    // Grabs and ungrabs also produce crossing events although the pointer has not moved; they are
    // ignored so that surfaces see no false leave and enter.
    if (e.mode != XCB_NOTIFY_MODE_NORMAL) return;
    Window_State* w = live(s, e.event);
    if (!w) return;
    if (entered) {
        w->pointer_pos = logical(s, e.event_x, e.event_y);
        if (w->pointer_inside) return;
        w->pointer_inside = true;
        push(s, Ev_Pointer_Enter{w->id, w->pointer_pos});
    } else {
        if (!w->pointer_inside) return;
        w->pointer_inside = false;
        push(s, Ev_Pointer_Leave{w->id});
    }
}

void on_focus(State& s, const xcb_focus_in_event_t& e, bool focused) {
    // A keyboard grab, such as a window manager's shortcut, sends focus events with another mode;
    // ignoring them keeps the surface active meanwhile.
    if (e.mode != XCB_NOTIFY_MODE_NORMAL) return;
    Window_State* w = live(s, e.event);
    if (!w || w->activated == focused) return;
    w->activated = focused;
    push(s, Ev_Focus{w->id, focused});
    // Being active is also part of the window's configuration, so it is sent again, but not before
    // the first configure has gone out.
    if (w->configured) emit_configure(s, *w);
    if (focused)
        s.focused = w;
    else if (s.focused == w) {
        // Reached only if this window still is the focused one; when another has already taken the
        // focus, its pointer and key state are left alone.
        s.focused = nullptr;
        keys_released(s);
    }
}

std::pmr::string key_name(Backend& b, std::uint32_t keysym, std::pmr::memory_resource* alloc) {
    State& s = st(b);
    std::pmr::string out(alloc);
    if (!s.kb.state || keysym == 0) return out;
    char buf[64];
    int n = s.kb.xkb_keysym_get_name(keysym, buf, sizeof buf);
    // The returned length leaves out the terminating zero, so 63 is the longest name that fits the
    // buffer. An invalid keysym gives -1, and a longer name would be cut off; both yield an empty
    // string.
    if (n >= 1 && n <= 63) out.assign(buf, static_cast<std::size_t>(n));
    return out;
}

}  // namespace platform::x11
