/*
 * Opens a native window through SDL, or wraps a surface supplied by a host, and turns SDL events
 * into the input state and flags stored in a Window. window_open picks the video driver, creates
 * the window and reads its sizes; window_init_embedded fills the same struct from the host's
 * values and leaves the SDL handle empty, which later calls test for. Events enter through
 * event_route, which finds the addressed window, and go on to event_apply, which updates that
 * window alone. Deltas, scroll, text and pressed or released marks build up across events and
 * aren't cleared here, whereas held state follows the down and up events.
 */
#include "morrin/platform.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace morrin {

// Clamps sizes so that neither the division nor later users meet a zero. A missing pixel size
// falls back to the logical one. The scale is the mean of both axes and never below 1: 800x600
// logical with 1200x900 pixels gives (1.5 + 1.5) / 2 = 1.5.
void window_apply_metrics(Window& w, int logical_w, int logical_h, int pixel_w, int pixel_h) {
    logical_w = std::max(logical_w, 1);
    logical_h = std::max(logical_h, 1);
    if (pixel_w < 1) pixel_w = logical_w;
    if (pixel_h < 1) pixel_h = logical_h;
    w.size_logical = {std::uint32_t(logical_w), std::uint32_t(logical_h)};
    w.size_px = {std::uint32_t(pixel_w), std::uint32_t(pixel_h)};
    w.scale = std::max(1.0f, (float(pixel_w) / float(logical_w) + float(pixel_h) / float(logical_h)) / 2);
}

// The sizes start at zero, so if SDL reports nothing, window_apply_metrics turns them into a 1x1
// window at scale 1.
void window_read_metrics(Window& w) {
    int lw = 0, lh = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(w.handle, &lw, &lh);
    SDL_GetWindowSizeInPixels(w.handle, &pw, &ph);
    window_apply_metrics(w, lw, lh, pw, ph);
}

namespace {

// libX11, opened by name only where SDL's X11 driver runs.
struct Xlib {
    // decltype takes each signature from the X11 headers without calling the function, so the
    // program need not link against libX11.
    decltype(&XOpenDisplay) open_display = nullptr;
    decltype(&XCloseDisplay) close_display = nullptr;
    decltype(&XGetVisualInfo) get_visual_info = nullptr;
    decltype(&XFree) free = nullptr;
    decltype(&XInternAtom) intern_atom = nullptr;
    decltype(&XChangeProperty) change_property = nullptr;
    decltype(&XFlush) flush = nullptr;
};

// Returns the table only when every symbol was found, so callers test one pointer rather than
// seven. The lookup runs once, on the first call, and a failure is remembered as well.
const Xlib* xlib() {
    static const Xlib table = [] {
        Xlib x;
        // The library is never closed, because the function pointers in the static table stay in
        // use for the rest of the run.
        void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return x;
        auto get = [&](auto& slot, const char* name) {
            // dlsym returns a plain void pointer; the cast gives it the slot's own function type,
            // with decay_t removing the reference that decltype adds. A missing symbol leaves the
            // slot null.
            slot = reinterpret_cast<std::decay_t<decltype(slot)>>(dlsym(lib, name));
        };
        get(x.open_display, "XOpenDisplay");
        get(x.close_display, "XCloseDisplay");
        get(x.get_visual_info, "XGetVisualInfo");
        get(x.free, "XFree");
        get(x.intern_atom, "XInternAtom");
        get(x.change_property, "XChangeProperty");
        get(x.flush, "XFlush");
        return x;
    }();
    bool complete = table.open_display && table.close_display && table.get_visual_info && table.free &&
                    table.intern_atom && table.change_property && table.flush;
    return complete ? &table : nullptr;
}

// A 32-bit visual with an alpha channel, for a transparent window under X11.
void pick_x11_argb_visual() {
    // Does its work over a short-lived connection of its own and passes the result on as an SDL
    // hint. It has to run before SDL_CreateWindow, which reads that hint. If no visual fits, the
    // hint stays unset and SDL chooses.
    const Xlib* x = xlib();
    if (!x) return;
    Display* d = x->open_display(nullptr);
    if (!d) return;
    XVisualInfo want{};
    want.depth = 32;
    int n = 0;
    XVisualInfo* infos = x->get_visual_info(d, VisualDepthMask, &want, &n);
    for (int i = 0; i < n; ++i) {
        const XVisualInfo& v = infos[i];
        bool colour = v.c_class == TrueColor || v.c_class == DirectColor;
        // Bits of the 32 that no colour mask claims are taken as alpha. Masks 0xFF0000, 0xFF00 and
        // 0xFF join to 0xFFFFFF, leaving the top eight bits free, so that visual qualifies; masks
        // covering all 32 bits leave no room.
        if (colour && (v.red_mask | v.green_mask | v.blue_mask) != 0xFFFFFFFFul) {
            char id[32];
            std::snprintf(id, sizeof id, "0x%lx", static_cast<unsigned long>(v.visualid));
            SDL_SetHint("SDL_VIDEO_X11_WINDOW_VISUALID", id);
            break;
        }
    }
    if (infos) x->free(infos);
    x->close_display(d);
}

// Writes the title on SDL's own X connection. If SDL has no X11 window to offer or libX11 didn't
// load, nothing is changed.
void set_x11_name(SDL_Window* win, const std::string& title) {
    SDL_PropertiesID props = SDL_GetWindowProperties(win);
    auto* d = static_cast<Display*>(SDL_GetPointerProperty(props, SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr));
    // The leading colons select Xlib's Window, since the plain name means this namespace's struct
    // here.
    auto xw = ::Window(SDL_GetNumberProperty(props, SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
    const Xlib* x = xlib();
    if (!d || !xw || !x) return;
    Atom name = x->intern_atom(d, "_NET_WM_NAME", False), utf8 = x->intern_atom(d, "UTF8_STRING", False);
    // Format 8 means the length counts bytes, not characters, so a two-byte UTF-8 letter counts as
    // 2.
    x->change_property(d, xw, name, utf8, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()),
                       int(title.size()));
    // Xlib buffers requests, so without the flush the new name could wait until something else
    // sends the queue.
    x->flush(d);
}

bool driver_is(const char* name) {
    // The driver name is null until the video subsystem is up, and that counts as no match.
    const char* d = SDL_GetCurrentVideoDriver();
    return d && std::strcmp(d, name) == 0;
}

}  // namespace

bool window_open(const std::string& title, std::array<std::int32_t, 2> size, const Window_Geometry& geometry,
                 std::uint64_t flags, Window* out) {
    *out = {};
    // Prefers Wayland when a session is present and the user named no driver under either
    // variable. This must happen before SDL_InitSubSystem, which selects the driver.
    if (std::getenv("WAYLAND_DISPLAY") && !std::getenv("SDL_VIDEODRIVER") && !std::getenv("SDL_VIDEO_DRIVER"))
        setenv("SDL_VIDEODRIVER", "wayland", 0);
    SDL_SetHint("SDL_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR", "0");
    if (!SDL_InitSubSystem(SDL_INIT_VIDEO)) {
        std::fprintf(stderr, "morrin: SDL.Init failed: %s\n", SDL_GetError());
        return false;
    }
    // A stored geometry wins over the requested size, separately for each axis; zero or less means
    // not stored.
    int w = geometry.w > 0 ? geometry.w : size[0];
    int h = geometry.h > 0 ? geometry.h : size[1];
    // Zero flags stand for the default, a resizable window. Other values are kept as given and
    // don't become resizable by themselves, but high density and Vulkan are added in both cases,
    // since the renderer draws in pixels through Vulkan.
    if (flags == 0)
        flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY | SDL_WINDOW_VULKAN;
    else
        flags |= SDL_WINDOW_HIGH_PIXEL_DENSITY | SDL_WINDOW_VULKAN;
    if ((flags & SDL_WINDOW_TRANSPARENT) && driver_is("x11")) pick_x11_argb_visual();
    SDL_Window* win = SDL_CreateWindow(title.c_str(), w, h, SDL_WindowFlags(flags));
    if (!win) {
        std::fprintf(stderr, "morrin: SDL.CreateWindow failed: %s\n", SDL_GetError());
        return false;
    }
    if (driver_is("x11")) set_x11_name(win, title);
    // A position of 0,0 counts as unset and leaves placement to the window system.
    if (geometry.x != 0 || geometry.y != 0) SDL_SetWindowPosition(win, geometry.x, geometry.y);
    if (geometry.maximized) SDL_MaximizeWindow(win);
    out->handle = win;
    out->transparent = (flags & SDL_WINDOW_TRANSPARENT) != 0;
    // Read last, so that the sizes reflect what the window system has granted so far rather than
    // what was asked for.
    window_read_metrics(*out);
    return true;
}

void window_leave_screen(Window& w) {
    if (!w.handle) return;  // an embedded surface is its owner's
    SDL_HideWindow(w.handle);
    SDL_SyncWindow(w.handle);  // a round trip: the compositor has had the hide
}

// The host keeps ownership of the surface. Without both callbacks the call fails and *out stays
// empty.
bool window_init_embedded(const Embedded_Surface& s, Window* out) {
    *out = {};
    if (!s.get_instance_proc_addr || !s.create_surface) {
        std::fprintf(stderr, "morrin: window_init_embedded needs get_instance_proc_addr + create_surface\n");
        return false;
    }
    // A scale of zero or less becomes 1, so the divisions below are defined. Logical sizes are cut
    // to whole units: 1001 pixels at scale 2 give 500.
    out->scale = s.scale > 0 ? s.scale : 1.0f;
    out->size_px = s.size_px;
    out->size_logical = {std::uint32_t(float(s.size_px[0]) / out->scale),
                         std::uint32_t(float(s.size_px[1]) / out->scale)};
    out->transparent = s.transparent;
    out->embedded = true;
    out->emb_instance_exts = s.instance_exts;
    out->emb_get_proc_addr = s.get_instance_proc_addr;
    out->emb_create_surface = s.create_surface;
    out->emb_user = s.user;
    return true;
}

// Maps physical key positions, not the characters a layout prints on them. The ranges rely on Key
// listing A to Z, 1 to 9 and F1 to F12 without gaps: scancode 6 becomes A + 2, which is C. Keys
// not listed give nullopt, and callers then record no key.
std::optional<Key> sdl_scancode_to_key(int sc) {
    if (sc >= 4 && sc <= 29) return Key(int(Key::A) + sc - 4);
    if (sc >= 30 && sc <= 38) return Key(int(Key::N1) + sc - 30);
    if (sc >= 58 && sc <= 69) return Key(int(Key::F1) + sc - 58);
    switch (sc) {
        // Zero sits apart because scancodes put it after 9, so it can't join the range that starts
        // at N1.
        case 39:
            return Key::N0;
        case 40:
        // The main Enter, the keypad's and a second Return code all report as the same key.
        case 88:
        case 158:
            return Key::Enter;
        case 41:
            return Key::Escape;
        case 42:
            return Key::Backspace;
        case 43:
            return Key::Tab;
        case 44:
            return Key::Space;
        case 45:
            return Key::Minus;
        case 46:
            return Key::Equals;
        case 47:
            return Key::Left_Bracket;
        case 48:
            return Key::Right_Bracket;
        case 49:
            return Key::Backslash;
        case 51:
            return Key::Semicolon;
        case 52:
            return Key::Apostrophe;
        case 53:
            return Key::Grave;
        case 54:
            return Key::Comma;
        case 55:
            return Key::Period;
        case 56:
            return Key::Slash;
        case 74:
            return Key::Home;
        case 75:
            return Key::Page_Up;
        case 76:
            return Key::Delete;
        case 77:
            return Key::End;
        case 78:
            return Key::Page_Down;
        case 79:
            return Key::Right;
        case 80:
            return Key::Left;
        case 81:
            return Key::Down;
        case 82:
            return Key::Up;
        default:
            return std::nullopt;
    }
}

// Each mask joins the left and right bits of one modifier, so either side sets it. 0x0041 yields
// Shift and Ctrl; lock keys such as Caps Lock lie outside the masks and are ignored.
Modifier_Set modifiers_of(std::uint16_t m) {
    Modifier_Set s;
    s[std::size_t(Modifier::Shift)] = (m & 0x0003) != 0;
    s[std::size_t(Modifier::Ctrl)] = (m & 0x00C0) != 0;
    s[std::size_t(Modifier::Alt)] = (m & 0x0300) != 0;
    s[std::size_t(Modifier::Super)] = (m & 0x0C00) != 0;
    return s;
}

namespace {

// The window id an event names, when its type carries one.
std::optional<SDL_WindowID> event_window(const SDL_Event& e) {
    if (e.type >= SDL_EVENT_WINDOW_FIRST && e.type <= SDL_EVENT_WINDOW_LAST) return e.window.windowID;
    switch (e.type) {
        case SDL_EVENT_KEY_DOWN:
        case SDL_EVENT_KEY_UP:
            return e.key.windowID;
        case SDL_EVENT_TEXT_INPUT:
            return e.text.windowID;
        case SDL_EVENT_MOUSE_MOTION:
            return e.motion.windowID;
        case SDL_EVENT_MOUSE_BUTTON_DOWN:
        case SDL_EVENT_MOUSE_BUTTON_UP:
            return e.button.windowID;
        case SDL_EVENT_MOUSE_WHEEL:
            return e.wheel.windowID;
        case SDL_EVENT_DROP_FILE:
        case SDL_EVENT_DROP_TEXT:
        case SDL_EVENT_DROP_BEGIN:
        case SDL_EVENT_DROP_COMPLETE:
        case SDL_EVENT_DROP_POSITION:
            return e.drop.windowID;
        case SDL_EVENT_PEN_PROXIMITY_IN:
        case SDL_EVENT_PEN_PROXIMITY_OUT:
            return e.pproximity.windowID;
        case SDL_EVENT_PEN_DOWN:
        case SDL_EVENT_PEN_UP:
            return e.ptouch.windowID;
        case SDL_EVENT_PEN_BUTTON_DOWN:
        case SDL_EVENT_PEN_BUTTON_UP:
            return e.pbutton.windowID;
        case SDL_EVENT_PEN_MOTION:
            return e.pmotion.windowID;
        case SDL_EVENT_PEN_AXIS:
            return e.paxis.windowID;
        default:
            return std::nullopt;
    }
}

}  // namespace

void event_route(std::span<Window* const> windows, const SDL_Event& e) {
    if (windows.empty()) return;
    Window* target = windows.front();
    auto id = event_window(e);
    // Events without an id, or with id 0, such as a quit, go to the first window. An id that
    // matches no window in the list is dropped rather than handed to the wrong one. Windows
    // without an SDL handle can't match by id.
    if (id && *id != 0) {
        target = nullptr;
        for (Window* w : windows)
            if (w->handle && SDL_GetWindowID(w->handle) == *id) target = w;
        if (!target) return;
    }
    target->had_events = true;
    event_apply(*target, e);
}

void event_apply(Window& w, const SDL_Event& e) {
    Input& in = w.input;
    // Turns SDL's 1-based button into an array index, or -1 for extra buttons, which are then
    // ignored: 3 becomes 2, while 4 becomes -1.
    auto button = [](Uint8 b) { return b >= 1 && b <= 3 ? int(b) - 1 : -1; };
    // SDL numbers the middle button 2 and the right one 3, as Mouse_Button does.
    switch (e.type) {
        case SDL_EVENT_WINDOW_RESIZED:
        case SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED:
        case SDL_EVENT_WINDOW_DISPLAY_CHANGED:
        case SDL_EVENT_WINDOW_DISPLAY_SCALE_CHANGED:
            // An embedded window has no SDL handle to query, so it keeps its host's sizes and is
            // only marked as resized.
            if (w.handle) window_read_metrics(w);
            w.resized = true;
            break;
        case SDL_EVENT_WINDOW_FOCUS_LOST:
            w.focus_lost = true;
            break;
        case SDL_EVENT_WINDOW_CLOSE_REQUESTED:
        case SDL_EVENT_QUIT:
            w.close_requested = true;
            break;
        case SDL_EVENT_SYSTEM_THEME_CHANGED:
            w.system_theme_changed = true;
            break;
        case SDL_EVENT_KEY_DOWN:
            in.modifiers = modifiers_of(e.key.mod);
            if (auto k = sdl_scancode_to_key(e.key.scancode)) {
                // Auto-repeat counts as another press, so holding a key such as Backspace keeps
                // acting, but only the first, real press marks the key as held.
                in.keys_pressed.set(std::size_t(*k));
                if (!e.key.repeat) in.keys_down.set(std::size_t(*k));
            }
            break;
        case SDL_EVENT_KEY_UP:
            in.modifiers = modifiers_of(e.key.mod);
            if (auto k = sdl_scancode_to_key(e.key.scancode)) {
                in.keys_released.set(std::size_t(*k));
                in.keys_down.reset(std::size_t(*k));
            }
            break;
        case SDL_EVENT_TEXT_INPUT:
            if (e.text.text) in.text += e.text.text;
            break;
        case SDL_EVENT_WINDOW_MOUSE_ENTER:
            in.mouse_in = true;
            break;
        case SDL_EVENT_WINDOW_MOUSE_LEAVE:
            in.mouse_in = false;
            break;
        case SDL_EVENT_MOUSE_MOTION:
            in.mouse_in = true;
            // The delta must be taken before mouse_pos is overwritten. It adds up over several
            // events: from x = 10, moves to 14 and 20 give 4 + 6 = 10.
            in.mouse_delta[0] += e.motion.x - in.mouse_pos[0];
            in.mouse_delta[1] += e.motion.y - in.mouse_pos[1];
            in.mouse_pos = {e.motion.x, e.motion.y};
            // SDL also makes mouse motion out of touch and pen input. Those move the pointer but
            // don't count as movement of a real mouse.
            if (e.motion.which != SDL_TOUCH_MOUSEID && e.motion.which != SDL_PEN_MOUSEID)
                in.mouse_physical_moved = true;
            break;
        case SDL_EVENT_MOUSE_BUTTON_DOWN:
            if (int b = button(e.button.button); b >= 0) {
                in.mouse_buttons[b] = in.mouse_pressed[b] = in.mouse_pressed_raw[b] = true;
                in.mouse_click_count[b] = e.button.clicks;
                in.mouse_pos = {e.button.x, e.button.y};
            }
            break;
        case SDL_EVENT_MOUSE_BUTTON_UP:
            if (int b = button(e.button.button); b >= 0) {
                in.mouse_buttons[b] = false;
                in.mouse_released[b] = true;
                in.mouse_pos = {e.button.x, e.button.y};
            }
            break;
        case SDL_EVENT_MOUSE_WHEEL:
            in.scroll[0] += e.wheel.x;
            in.scroll[1] += e.wheel.y;
            break;
        case SDL_EVENT_DROP_FILE:
            // A drop of several files sends one event per file, so the paths are collected in a
            // list.
            if (e.drop.data) in.dropped_files.emplace_back(e.drop.data);
            in.drop_pos = {e.drop.x, e.drop.y};
            break;
        case SDL_EVENT_DROP_BEGIN:
            in.drag_active = true;
            break;
        case SDL_EVENT_DROP_POSITION:
            in.drag_active = true;
            in.drag_pos = {e.drop.x, e.drop.y};
            break;
        case SDL_EVENT_DROP_COMPLETE:
            in.drag_active = false;
            in.drag_pos = {0, 0};
            break;
        case SDL_EVENT_PEN_PROXIMITY_IN:
            in.pen_in_proximity = true;
            break;
        case SDL_EVENT_PEN_PROXIMITY_OUT:
            // A pen that leaves range may send no further events, so contact, eraser and held
            // buttons are cleared together to keep them from sticking.
            in.pen_in_proximity = in.pen_down = in.pen_eraser = false;
            in.pen_buttons_down = {};
            break;
        case SDL_EVENT_PEN_DOWN:
            in.pen_down = in.pen_pressed = true;
            in.pen_pos = {e.ptouch.x, e.ptouch.y};
            in.pen_eraser = e.ptouch.eraser;
            // Contact can arrive before any pressure value, or from a pen that has none. Full
            // pressure stands in, so that the first sample isn't weightless; a later pressure
            // event replaces it.
            if (in.pen_pressure == 0) in.pen_pressure = 1.0f;
            pen_sample_push(in);
            break;
        case SDL_EVENT_PEN_UP:
            in.pen_pos = {e.ptouch.x, e.ptouch.y};
            // The last sample is pushed while pen_down is still true, so the end point is recorded
            // before the stroke is marked as over.
            pen_sample_push(in);
            in.pen_down = false;
            in.pen_released = true;
            break;
        case SDL_EVENT_PEN_BUTTON_DOWN:
        case SDL_EVENT_PEN_BUTTON_UP: {
            // Pen buttons count from 1, so 1 to 5 map to 0 to 4. Others change no button state,
            // but their position is still sampled.
            int b = int(e.pbutton.button) - 1;
            in.pen_pos = {e.pbutton.x, e.pbutton.y};
            if (b >= 0 && b < 5) {
                bool down = e.type == SDL_EVENT_PEN_BUTTON_DOWN;
                in.pen_buttons_down[b] = down;
                (down ? in.pen_buttons_pressed : in.pen_buttons_released)[b] = true;
            }
            pen_sample_push(in);
            break;
        }
        case SDL_EVENT_PEN_MOTION:
            in.pen_pos = {e.pmotion.x, e.pmotion.y};
            pen_sample_push(in);
            break;
        case SDL_EVENT_PEN_AXIS:
            in.pen_pos = {e.paxis.x, e.paxis.y};
            // Each axis event carries a single value, so the other axes keep their last reading
            // and the sample pushed below combines them.
            if (e.paxis.axis == SDL_PEN_AXIS_PRESSURE) in.pen_pressure = e.paxis.value;
            if (e.paxis.axis == SDL_PEN_AXIS_XTILT) in.pen_tilt[0] = e.paxis.value;
            if (e.paxis.axis == SDL_PEN_AXIS_YTILT) in.pen_tilt[1] = e.paxis.value;
            pen_sample_push(in);
            break;
        default:
            break;
    }
}

void cursor_apply_shape(Cursor_Shape shape) {
    // Shared by all windows and kept between calls: asking for the same shape again costs one
    // comparison, and each system cursor is created once, on first use, then reused.
    static Cursor_Shape applied = Cursor_Shape::Default;
    static SDL_Cursor* made[10] = {};
    if (shape == applied) return;
    applied = shape;
    // Indexed by the value of Cursor_Shape, so the order here must follow that enum. A new shape
    // needs an entry here and larger bounds in both arrays and the check below.
    static const SDL_SystemCursor system[10] = {SDL_SYSTEM_CURSOR_DEFAULT,     SDL_SYSTEM_CURSOR_POINTER,
                                                SDL_SYSTEM_CURSOR_TEXT,        SDL_SYSTEM_CURSOR_CROSSHAIR,
                                                SDL_SYSTEM_CURSOR_MOVE,        SDL_SYSTEM_CURSOR_NS_RESIZE,
                                                SDL_SYSTEM_CURSOR_EW_RESIZE,   SDL_SYSTEM_CURSOR_NWSE_RESIZE,
                                                SDL_SYSTEM_CURSOR_NESW_RESIZE, SDL_SYSTEM_CURSOR_NOT_ALLOWED};
    auto i = std::size_t(shape);
    if (i >= 10) return;
    if (!made[i]) made[i] = SDL_CreateSystemCursor(system[i]);
    if (made[i]) SDL_SetCursor(made[i]);
}

}  // namespace morrin
