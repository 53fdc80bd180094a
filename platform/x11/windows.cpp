// Top-level windows: creation from a description, titles, hints, window-manager state,
// the session scale, closing and keep-awake.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <span>

#include "ostel/ucd/ucd.hpp"
#include "platform/x11/state.hpp"

namespace platform::x11 {

namespace {

// Turns operations on surface ids into X11 requests and keeps the Window_State records they act
// on. A surface id is its slot in s.surfaces plus one: creation fills a slot, window_at resolves
// an id back to the record, and destruction nulls the slot for reuse. Titles, hints and initial
// state are written as properties before the window is mapped; later fullscreen and activation
// changes are sent as messages to the root window, and the resulting state is read back from
// _NET_WM_STATE. Keep-awake is a flag on the record, combined over the live surfaces into one
// session-wide wish.
std::uint16_t pixels16(float v) {
    if (!(v > 0)) return 0;
    return static_cast<std::uint16_t>(std::min(v, 65535.0f));
}

// Replaces the whole property. The count is in items of the given format, so bytes for 8 and words
// for 32. The request is just queued; callers flush when it has to go out.
void set_property(State& s, std::uint32_t window, Atom property, Atom type, std::uint8_t format, std::uint32_t count,
                  const void* data) {
    api().xcb_change_property(s.conn, XCB_PROP_MODE_REPLACE, window, property, type, format, count, data);
}

}  // namespace

// Waits for the server's reply, so each call costs a round trip. The atom is created if it does
// not exist yet; 0 means the request failed, and callers treat that as the feature being absent.
Atom intern_atom(State& s, std::string_view name) {
    auto& x = api();
    auto cookie = x.xcb_intern_atom(s.conn, 0, static_cast<std::uint16_t>(name.size()), name.data());
    xcb_intern_atom_reply_t* r = x.xcb_intern_atom_reply(s.conn, cookie, nullptr);
    Atom a = r ? r->atom : 0;
    std::free(r);
    return a;
}

namespace {

// The record keeps the cleaned title, and both properties are written from that copy, so it has to
// be updated before they are sent.
void set_title(State& s, Window_State& w, std::string_view title) {
    const std::string text = ostel::ucd::valid_utf8(title.empty() ? std::string_view("Veska") : title);
    if (std::string_view(text) != w.title) w.title.assign(text);
    auto n = static_cast<std::uint32_t>(w.title.size());
    set_property(s, w.window, predefined::wm_name, predefined::string, 8, n, w.title.data());
    if (s.atoms.net_wm_name && s.atoms.utf8_string)
        set_property(s, w.window, s.atoms.net_wm_name, s.atoms.utf8_string, 8, n, w.title.data());
}

// _NET_WM_ICON: width, height, then the pixels, one ARGB word each.
void set_icon(State& s, std::uint32_t window, const Window_Icon& icon) {
    // Checked before the casts below, which would turn a negative size into a huge unsigned one.
    if (icon.width <= 0 || icon.height <= 0) return;
    // The product is taken in 64 bits: 65536 by 65536 would wrap to 0 in 32 bits and pass the size
    // check.
    auto n = static_cast<std::uint64_t>(icon.width) * static_cast<std::uint64_t>(icon.height);
    // The property must fit one request: its words and the request's own header.
    std::uint64_t limit = api().xcb_get_maximum_request_length(s.conn);
    // The limit counts 4-byte units, as n does: 2 words for width and height, 8 kept for the
    // header. A 256 by 256 icon needs 65536 + 10 = 65546, so a limit of 65535 skips it. A pixel
    // span shorter than n is refused too, since the insert below would read past its end.
    if (icon.argb.size() < n || n + 2 + 8 > limit) return;
    Atom net_wm_icon = intern_atom(s, "_NET_WM_ICON");
    if (!net_wm_icon) return;
    std::pmr::vector<std::uint32_t> words(s.allocator);
    words.reserve(static_cast<std::size_t>(n) + 2);
    words.push_back(static_cast<std::uint32_t>(icon.width));
    words.push_back(static_cast<std::uint32_t>(icon.height));
    words.insert(words.end(), icon.argb.begin(), icon.argb.begin() + static_cast<std::ptrdiff_t>(n));
    set_property(s, window, net_wm_icon, predefined::cardinal, 32, static_cast<std::uint32_t>(words.size()),
                 words.data());
}

}  // namespace

// The atoms of an ATOM-typed property, or none.
std::pmr::vector<Atom> prop_atoms(State& s, std::uint32_t window, Atom property, std::pmr::memory_resource* a) {
    std::pmr::vector<Atom> out(a);
    if (!property) return out;
    auto& x = api();
    // Offset and length are in 4-byte units, so at most 4096 atoms are read; the 0 after the
    // connection leaves the property in place.
    auto cookie = x.xcb_get_property(s.conn, 0, window, property, predefined::atom, 0, 4096);
    xcb_get_property_reply_t* r = x.xcb_get_property_reply(s.conn, cookie, nullptr);
    // An absent property still gets a reply, with type 0, so the type test covers that case as
    // well as a property of another type.
    if (r && r->type == predefined::atom && r->format == 32) {
        // The value length is in bytes, and an atom on the wire takes 4.
        int n = x.xcb_get_property_value_length(r) / 4;
        auto* v = static_cast<const Atom*>(x.xcb_get_property_value(r));
        out.assign(v, v + std::max(n, 0));
    }
    std::free(r);
    return out;
}

namespace {

// Reads maximized and fullscreen from _NET_WM_STATE; true when either changed.
bool read_state_flags(State& s, Window_State& w) {
    std::pmr::unsynchronized_pool_resource scratch(s.allocator);
    auto atoms = prop_atoms(s, w.window, s.atoms.net_wm_state, &scratch);
    // An atom that could not be interned is 0 and must count as not set rather than be searched
    // for.
    auto has = [&](Atom a) { return a != 0 && std::find(atoms.begin(), atoms.end(), a) != atoms.end(); };
    // A window maximized along one axis alone does not count as maximized.
    bool maximized = has(s.atoms.net_wm_state_maximized_horz) && has(s.atoms.net_wm_state_maximized_vert);
    bool fullscreen = has(s.atoms.net_wm_state_fullscreen);
    // Compared before the record is overwritten, as the old flags are lost after that.
    bool changed = maximized != w.maximized || fullscreen != w.fullscreen;
    w.maximized = maximized;
    w.fullscreen = fullscreen;
    return changed;
}

// The session gets one answer for all windows: awake if at least one live surface asks for it. The
// wish is stored just when there is a connection to apply it on, so a call made without one leaves
// the difference to be noticed by a later call.
void apply_keep_awake(State& s) {
    bool wanted = std::any_of(s.surfaces.begin(), s.surfaces.end(),
                              [](const Window_State* w) { return w && w->alive && w->keep_awake; });
    if (s.xdg.conn && wanted != s.xdg.keep_awake_wanted) {
        s.xdg.keep_awake_wanted = wanted;
        xdg::idle_apply(s.xdg);
    }
}

// Asks the window manager to act on a window. The event goes to the root with the substructure
// masks, which is where a window manager listens, while the window field names the target. The
// five words in data mean whatever the message type defines.
void wm_message(State& s, std::uint32_t window, Atom type, std::array<std::uint32_t, 5> data) {
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = window;
    e.type = type;
    std::copy(data.begin(), data.end(), e.data.data32);
    api().xcb_send_event(s.conn, 0, s.screen->root,
                         XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                         reinterpret_cast<const char*>(&e));
    flush(s);
}

}  // namespace

// Ids start at 1, so 0 stands for no surface. A freed slot gives null, and a slot can be filled
// again, so an id is meaningful just until its surface is destroyed.
Window_State* window_at(State& s, Surface id) {
    auto i = static_cast<std::size_t>(id);
    if (i == 0 || i > s.surfaces.size()) return nullptr;
    return s.surfaces[i - 1];
}

// Searches by X window id, for events that carry no surface id; freed slots are null and are
// skipped.
Window_State* window_of(State& s, std::uint32_t xid) {
    for (Window_State* w : s.surfaces)
        if (w && w->window == xid) return w;
    return nullptr;
}

// Falls back to 1 for zero, negative or NaN, so callers can divide by the result.
float effective_scale(const State& s) {
    return s.scale > 0 ? s.scale : 1.0f;
}

// Scans the resource text line by line for the first usable Xft.dpi and divides it by 96, the dpi
// that counts as scale 1. "Xft.dpi: 144" gives 144 / 96 = 1.5; without a usable line the scale is
// 1.
float scale_of_resources(std::string_view db) {
    auto trim = [](std::string_view t) {
        while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
        while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
        return t;
    };
    while (!db.empty()) {
        auto end = db.find('\n');
        std::string_view line = trim(db.substr(0, end));
        // The text is advanced before the line is judged, so every continue below makes progress.
        // A last line without a newline leaves the text empty and ends the loop.
        db = end == std::string_view::npos ? std::string_view{} : db.substr(end + 1);
        if (line.size() < 7 || !line.starts_with("Xft.dpi")) continue;
        auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        // Copied into a string because strtod needs a terminating null, which a view into the
        // middle of the text lacks.
        std::string value(trim(line.substr(colon + 1)));
        if (value.empty()) continue;
        char* stop = nullptr;
        double v = std::strtod(value.c_str(), &stop);
        // The whole value must be a number: "144dpi" stops early and is passed over, as are zero,
        // negatives, NaN and infinity. The search then goes on with the next line.
        if (stop != value.c_str() + value.size() || !(v > 0) || !std::isfinite(v)) continue;
        return static_cast<float>(v / 96.0);
    }
    return 1;
}

float session_scale(State& s) {
    if (!s.screen || !s.conn) return 1;
    auto& x = api();
    // The length of 4096 is in 4-byte units, so up to 16384 bytes of the resource text are read. A
    // failed or empty reply leaves db empty, which gives scale 1.
    auto cookie =
        x.xcb_get_property(s.conn, 0, s.screen->root, predefined::resource_manager, predefined::string, 0, 4096);
    xcb_get_property_reply_t* r = x.xcb_get_property_reply(s.conn, cookie, nullptr);
    std::string db;
    if (r) {
        int n = x.xcb_get_property_value_length(r);
        if (n > 0) db.assign(static_cast<const char*>(x.xcb_get_property_value(r)), static_cast<std::size_t>(n));
    }
    std::free(r);
    return scale_of_resources(db);
}

// Refreshes the flags silently; wm_state_changed is the variant that reports a change.
void read_wm_state(State& s, Window_State& w) {
    read_state_flags(s, w);
}

// The property also carries states not tracked here, so a configure is emitted just when maximized
// or fullscreen really differs.
void wm_state_changed(State& s, Window_State& w) {
    if (!read_state_flags(s, w)) return;
    debugf(s, "surface %u: the window manager says maximized=%s fullscreen=%s", static_cast<unsigned>(w.id),
           w.maximized ? "true" : "false", w.fullscreen ? "true" : "false");
    emit_configure(s, w);
}

// Undoes everything that points at the record before freeing it. It is marked dead first, so the
// keep-awake recount no longer includes it, and the focus and drag pointers are cleared because
// they would otherwise dangle.
void window_destroy(State& s, Window_State* w) {
    w->alive = false;
    if (w->keep_awake) {
        w->keep_awake = false;
        apply_keep_awake(s);
    }
    if (s.focused == w) s.focused = nullptr;
    if (s.dnd_surface == w) s.dnd_surface = nullptr;
    if (w->picture_cursor && s.conn) api().xcb_free_cursor(s.conn, w->picture_cursor);
    if (w->window != 0 && s.conn) {
        api().xcb_destroy_window(s.conn, w->window);
        flush(s);
    }
    auto i = static_cast<std::size_t>(w->id);
    // The slot is nulled, not erased: erasing would shift the later entries and change the ids of
    // the other surfaces. The comparison leaves the slot alone if it holds another window.
    if (i >= 1 && i <= s.surfaces.size() && s.surfaces[i - 1] == w) s.surfaces[i - 1] = nullptr;
    std::pmr::polymorphic_allocator<>(s.allocator).delete_object(w);
}

Surface surface_create(Backend& b, const Surface_Desc& d) {
    State& s = st(b);
    if (!s.conn || !s.screen) return {};
    auto& x = api();
    // Sizes that are NaN, negative or below one pixel come back as 0, which selects the 640 by 480
    // defaults axis by axis; larger ones are capped at 65535, the most the protocol's 16 bits
    // hold.
    std::uint16_t width = pixels16(d.size[0]), height = pixels16(d.size[1]);
    if (width == 0) width = 640;
    if (height == 0) height = 480;
    bool placed = d.placed;
    auto coord16 = [](std::int32_t v) { return static_cast<std::int16_t>(std::clamp(v, -32768, 32767)); };
    std::int16_t px = placed ? coord16(d.pos[0]) : 0, py = placed ? coord16(d.pos[1]) : 0;

    std::uint32_t window = x.xcb_generate_id(s.conn);
    std::uint32_t mask = XCB_CW_BACK_PIXMAP | XCB_CW_BIT_GRAVITY | XCB_CW_EVENT_MASK;
    // The values must follow the order of the mask bits, lowest first. With no background the
    // server does not paint over the window before it is redrawn, and north-west gravity keeps the
    // old contents at the top left on a resize.
    std::uint32_t values[] = {XCB_BACK_PIXMAP_NONE, XCB_GRAVITY_NORTH_WEST, 0x62807F};
    x.xcb_create_window(s.conn, XCB_COPY_FROM_PARENT, window, s.screen->root, px, py, width, height, 0,
                        XCB_WINDOW_CLASS_INPUT_OUTPUT, s.screen->root_visual, mask, values);

    // A fixed window gets its own size as both minimum and maximum, which is how the window
    // manager learns that it cannot be resized.
    std::uint16_t min_w = width, min_h = height, max_w = width, max_h = height;
    if (!d.fixed) {
        min_w = pixels16(d.min_size[0]);
        min_h = pixels16(d.min_size[1]);
        max_w = pixels16(d.max_size[0]);
        max_h = pixels16(d.max_size[1]);
    }
    // The 18 words of WM_SIZE_HINTS; word 0 says which of the others count. 3 marks position and
    // size, 0x10 the minimum, 0x20 the maximum. A placed, fixed 400 by 300 window gets 0x33, with
    // 400 and 300 in all three size pairs.
    std::uint32_t hints[18]{};
    if (placed) hints[0] |= 3;
    if (min_w || min_h) hints[0] |= 0x10;
    if (max_w || max_h) hints[0] |= 0x20;
    hints[1] = static_cast<std::uint32_t>(px);
    hints[2] = static_cast<std::uint32_t>(py);
    hints[3] = width;
    hints[4] = height;
    hints[5] = min_w;
    hints[6] = min_h;
    hints[7] = max_w;
    hints[8] = max_h;
    if (hints[0]) set_property(s, window, predefined::wm_normal_hints, predefined::wm_size_hints, 32, 18, hints);

    auto* w = std::pmr::polymorphic_allocator<>(s.allocator).new_object<Window_State>(s.allocator);
    w->x11 = &s;
    w->window = window;
    w->kind = d.kind;
    w->width = width;
    w->height = height;
    w->alive = true;
    // Takes the first freed slot, or appends. With slots 1 and 3 in use and 2 freed, the new
    // surface gets id 2.
    auto slot = std::find(s.surfaces.begin(), s.surfaces.end(), nullptr);
    if (slot == s.surfaces.end()) slot = s.surfaces.insert(slot, w);
    *slot = w;
    w->id = static_cast<Surface>(slot - s.surfaces.begin() + 1);

    set_title(s, *w, d.title);
    if (s.atoms.wm_class) {
        const std::string app = ostel::ucd::valid_utf8(d.app_id.empty() ? std::string_view("veska") : d.app_id);
        // WM_CLASS is two null-terminated strings, instance and class, here both the app id. The
        // nulls count towards the length: "veska" gives 12 bytes.
        std::string cls;
        cls.append(app).push_back('\0');
        cls.append(app).push_back('\0');
        set_property(s, window, s.atoms.wm_class, predefined::string, 8, static_cast<std::uint32_t>(cls.size()),
                     cls.data());
    }
    set_icon(s, window, d.icon);
    // The new window already has its slot here, so a parent id whose slot was just reused would
    // find the window itself; it must not become transient for itself.
    if (Window_State* parent = window_at(s, d.parent); parent && parent != w && d.kind == Surface_Kind::Window)
        set_property(s, window, predefined::wm_transient_for, predefined::window, 32, 1, &parent->window);
    // Announcing the delete protocol makes the window manager send a close message instead of
    // cutting the connection.
    if (s.atoms.wm_protocols && s.atoms.wm_delete_window)
        set_property(s, window, s.atoms.wm_protocols, predefined::atom, 32, 1, &s.atoms.wm_delete_window);
    if (s.atoms.xdnd_aware) {
        std::uint32_t version = 5;
        set_property(s, window, s.atoms.xdnd_aware, predefined::atom, 32, 1, &version);
    }
    // Does nothing while there is no scroll axis; if one appears later, the device change handler
    // selects motion on the windows that exist by then.
    xi2_select_motion(s, window);
    // Before mapping, the state property may be written directly and the window manager takes it
    // as the initial state. Once mapped, a change has to be requested by message.
    if (d.maximized && d.kind == Surface_Kind::Window && s.atoms.net_wm_state && s.atoms.net_wm_state_maximized_horz &&
        s.atoms.net_wm_state_maximized_vert) {
        Atom both[] = {s.atoms.net_wm_state_maximized_horz, s.atoms.net_wm_state_maximized_vert};
        set_property(s, window, s.atoms.net_wm_state, predefined::atom, 32, 2, both);
    }
    // Mapped after the properties are set, so the window manager finds title, hints and state
    // complete when it first handles the window.
    x.xcb_map_window(s.conn, window);
    flush(s);
    static constexpr const char* kinds[] = {"window", "layer", "lock", "applet"};
    debugf(s, "surface %u created (%s, window %u, %dx%d)", static_cast<unsigned>(w->id),
           kinds[static_cast<int>(d.kind) & 3], window, width, height);
    return w->id;
}

void surface_destroy(Backend& b, Surface id) {
    State& s = st(b);
    if (Window_State* w = window_at(s, id)) window_destroy(s, w);
}

void surface_set_title(Backend& b, Surface id, std::string_view title) {
    State& s = st(b);
    Window_State* w = window_at(s, id);
    if (!w || !s.conn) return;
    set_title(s, *w, title);
    flush(s);
}

void surface_set_dark(Backend& b, Surface id, bool dark) {
    State& s = st(b);
    Window_State* w = window_at(s, id);
    if (!w || !s.conn || !s.atoms.utf8_string) return;
    // Interned on each call, which waits for the server. The property is a hint that some window
    // managers use to pick a dark or light frame.
    Atom variant = intern_atom(s, "_GTK_THEME_VARIANT");
    if (!variant) return;
    std::string_view v = dark ? "dark" : "light";
    set_property(s, w->window, variant, s.atoms.utf8_string, 8, static_cast<std::uint32_t>(v.size()), v.data());
    flush(s);
}

// Answers from the recorded pixel size without asking the server: 1500 pixels at scale 1.5 are
// reported as 1000. An unknown id gives an empty size with scale 1.
Geometry surface_geometry(Backend& b, Surface id) {
    State& s = st(b);
    Window_State* w = window_at(s, id);
    if (!w) return {.size = {}, .size_px = {}, .scale = 1};
    float scale = effective_scale(s);
    return {.size = {static_cast<float>(w->width) / scale, static_cast<float>(w->height) / scale},
            .size_px = {w->width, w->height},
            .scale = scale};
}

Surface_Pos surface_position(Backend& b, Surface id) {
    State& s = st(b);
    Window_State* w = window_at(s, id);
    if (!s.conn || !s.screen || !w || !w->alive) return {};
    auto& x = api();
    // Asks the server where the window's own corner lies on the root, which stays right when the
    // window manager has put the window inside a frame. This waits for a reply, and the result is
    // in unscaled pixels.
    auto cookie = x.xcb_translate_coordinates(s.conn, w->window, s.screen->root, 0, 0);
    xcb_translate_coordinates_reply_t* r = x.xcb_translate_coordinates_reply(s.conn, cookie, nullptr);
    if (!r) return {};
    Surface_Pos out{.pos = {r->dst_x, r->dst_y}, .ok = true};
    std::free(r);
    return out;
}

void surface_set_size(Backend& b, Surface id, Vec2 size) {
    State& s = st(b);
    Window_State* w = window_at(s, id);
    // Written as negated comparisons so that NaN is refused as well.
    if (!w || !s.conn || !(size[0] > 0) || !(size[1] > 0)) return;
    std::uint32_t values[] = {static_cast<std::uint32_t>(std::min(size[0], 65535.0f)),
                              static_cast<std::uint32_t>(std::min(size[1], 65535.0f))};
    // This is a request the window manager may alter, so the recorded width and height are left
    // untouched here.
    api().xcb_configure_window(s.conn, w->window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    flush(s);
}

// True means the request was sent, not that it was granted; the record's flag follows once the
// state property is read again.
bool surface_set_fullscreen(Backend& b, Surface id, bool on) {
    State& s = st(b);
    Window_State* w = window_at(s, id);
    if (!w || !s.conn || !s.screen || !s.atoms.net_wm_state || !s.atoms.net_wm_state_fullscreen) return false;
    // The words are the action, 1 to add and 0 to remove, then the state atom, no second atom, and
    // 1 for a request from an ordinary application.
    wm_message(s, w->window, s.atoms.net_wm_state, {on ? 1u : 0u, s.atoms.net_wm_state_fullscreen, 0, 1, 0});
    return true;
}

void surface_activate(Backend& b, Surface id, std::string_view) {
    State& s = st(b);
    Window_State* w = window_at(s, id);
    if (!w || !s.conn || !s.screen || !s.atoms.net_active_window) return;
    // The words are 1 for an ordinary application, no timestamp, and the window of ours that has
    // the focus now, or 0 if none has.
    wm_message(s, w->window, s.atoms.net_active_window, {1, 0, s.focused ? s.focused->window : 0, 0, 0});
}

// Queues the same event as a close by the user. The window stays until surface_destroy is called.
void surface_post_close(Backend& b, Surface id) {
    State& s = st(b);
    Window_State* w = window_at(s, id);
    if (w && w->alive) push(s, Ev_Close{w->id, Close_Reason::User});
}

// Sets this surface's wish and recounts all of them: if two windows ask and one lets go, the
// session stays awake.
void keep_awake(Backend& b, Surface id, bool on) {
    State& s = st(b);
    Window_State* w = window_at(s, id);
    if (!w) return;
    if (w->keep_awake != on) w->keep_awake = on;
    apply_keep_awake(s);
}

}  // namespace platform::x11
