// What client-drawn window chrome asks of the compositor (move, resize, maximize,
// minimize, the window menu), raising windows through xdg-activation, idle and
// shortcut inhibition, key names, and window handles for other programs' dialogs
// (xdg-foreign).
#include <string>

#include "platform/wayland/state.hpp"

namespace platform::wayland {

namespace {

// One listener ends both kinds of request. A non-zero req->request came from activation_token and
// is answered with an event; zero came from activate_now, and the token is spent at once on the
// surface. That surface is looked up by id, not held as a pointer, because it may have gone while
// the compositor was answering.
void on_token_done(void* data, wl::Xdg_Activation_Token_V1* token, const char* text) {
    auto* req = static_cast<Token_Request*>(data);
    State& s = *req->backend;
    Surface_State* r = req->request ? nullptr : surface_at(s, static_cast<Surface>(req->surface));
    if (req->request) {
        // A null text becomes an empty token, so the program that asked still gets an event under
        // its request number.
        push(s, Ev_Activation_Token{req->request, arena_copy(s, text ? text : "")});
        debugf(s, "activation token %llu: given", static_cast<unsigned long long>(req->request));
    } else if (r && s.activation && text) {
        wl::xdg_activation_v1_activate(s.activation, text, r->wl_surface);
        flush(s);
        debugf(s, "activate surface %u with the token asked for", r->id);
    }
    // A token object answers once, so it ends here with its request. The request leaves the list
    // before its memory goes, otherwise token_requests_release would destroy and free it a second
    // time.
    wl::xdg_activation_token_v1_destroy(token);
    std::erase(s.token_requests, req);
    std::pmr::polymorphic_allocator<>(s.alloc).delete_object(req);
}
const wl::Xdg_Activation_Token_V1_Listener token_listener{on_token_done};

void on_inhibitor_active(void* data, wl::Zwp_Keyboard_Shortcuts_Inhibitor_V1*) {
    debugf(*static_cast<State*>(data), "shortcuts inhibit: the compositor stopped acting on its own");
}
void on_inhibitor_inactive(void* data, wl::Zwp_Keyboard_Shortcuts_Inhibitor_V1*) {
    debugf(*static_cast<State*>(data), "shortcuts inhibit: the compositor is acting on its own again");
}
const wl::Zwp_Keyboard_Shortcuts_Inhibitor_V1_Listener inhibitor_listener{on_inhibitor_active, on_inhibitor_inactive};

// zxdg_exported_v2.handle: replaces any earlier handle.
void surface_export_handle(void* data, wl::Zxdg_Exported_V2*, const char* handle) {
    auto* r = static_cast<Surface_State*>(data);
    // A handle abc is kept as wayland:abc, the form in which desktop portals take a parent window.
    r->exported_handle.assign("wayland:");
    r->exported_handle.append(handle ? handle : "");
}
const wl::Zxdg_Exported_V2_Listener exported_listener{surface_export_handle};

// xdg_toplevel.resize_edge for a set of edges: the bits of one side or one corner are
// the protocol's values; anything else is none.
std::uint32_t resize_edge(Window_Edges edges) {
    // Top is 1, bottom 2, left 4 and right 8, so 5 is the top left corner (1 + 4) and 10 the
    // bottom right one (2 + 8). Opposite sides together, such as 3 or 12, name no edge and give 0.
    switch (edges.bits) {
        case 1:
        case 2:
        case 4:
        case 5:
        case 6:
        case 8:
        case 9:
        case 10:
            return edges.bits;
        default:
            return 0;
    }
}

const char* act_name(Window_Act a) {
    switch (a) {
        case Window_Act::Move:
            return "Move";
        case Window_Act::Resize:
            return "Resize";
        case Window_Act::Maximize:
            return "Maximize";
        case Window_Act::Unmaximize:
            return "Unmaximize";
        case Window_Act::Minimize:
            return "Minimize";
        case Window_Act::Menu:
            return "Menu";
    }
    // Reached only by a value outside the enumerators. With no default case in the switch, the
    // compiler can warn when a new act lacks a name.
    return "?";
}

}  // namespace

// True means the request was sent, not that the desktop obeyed: a compositor may ignore it. A
// toplevel and a seat are required for every act, even those that pass no seat. Only Resize reads
// edges and only Menu reads pos.
bool surface_act(Backend& b, Surface id, Window_Act act, Window_Edges edges, Vec2 pos) {
    State& s = st(b);
    Surface_State* r = surface_at(s, id);
    if (!r || !r->xdg_toplevel || !s.seat) return false;
    switch (act) {
        case Window_Act::Move:
            // The serial ties the request to the user's input. A compositor may refuse a move
            // whose serial is no longer valid, so it has to be that of recent input.
            wl::xdg_toplevel_move(r->xdg_toplevel, s.seat, s.input_serial);
            break;
        case Window_Act::Resize:
            wl::xdg_toplevel_resize(r->xdg_toplevel, s.seat, s.input_serial, resize_edge(edges));
            break;
        case Window_Act::Maximize:
            wl::xdg_toplevel_set_maximized(r->xdg_toplevel);
            break;
        case Window_Act::Unmaximize:
            wl::xdg_toplevel_unset_maximized(r->xdg_toplevel);
            break;
        case Window_Act::Minimize:
            wl::xdg_toplevel_set_minimized(r->xdg_toplevel);
            break;
        case Window_Act::Menu:
            // The casts cut the fraction off towards zero: 12.7 becomes 12.
            wl::xdg_toplevel_show_window_menu(r->xdg_toplevel, s.seat, s.input_serial,
                                              static_cast<std::int32_t>(pos[0]), static_cast<std::int32_t>(pos[1]));
            break;
    }
    flush(s);
    debugf(s, "surface %u: asked the desktop for %s", r->id, act_name(act));
    return true;
}

// With a token the surface is activated at once. Without one this only starts the work: it asks
// the compositor for a token, and on_token_done activates the surface when the answer is
// dispatched.
void activate_now(State& s, Surface_State& r, std::string_view token) {
    if (!s.activation) return;
    if (!token.empty()) {
        debugf(s, "activate surface %u with a token", r.id);
        // A string_view need not end in a zero byte, which the C call relies on, hence the copy.
        std::string t(token);
        wl::xdg_activation_v1_activate(s.activation, t.c_str(), r.wl_surface);
        flush(s);
        return;
    }
    auto* token_object = wl::xdg_activation_v1_get_activation_token(s.activation);
    // The request belongs to s.token_requests until on_token_done or token_requests_release frees
    // it, and both use s.alloc, so it must be allocated from there. Its request number is not set
    // here; on_token_done takes zero to mean that the surface is to be activated.
    auto* req = std::pmr::polymorphic_allocator<>(s.alloc).new_object<Token_Request>();
    req->backend = &s;
    req->surface = r.id;
    req->token = token_object;
    s.token_requests.push_back(req);
    wl::add_listener(token_object, &token_listener, req);
    // Serial and surface describe the request and must come before the commit, which closes it.
    // With no input so far the serial is left out and the token is still asked for.
    if (s.seat && s.input_serial) wl::xdg_activation_token_v1_set_serial(token_object, s.input_serial, s.seat);
    wl::xdg_activation_token_v1_set_surface(token_object, r.wl_surface);
    wl::xdg_activation_token_v1_commit(token_object);
    flush(s);
    debugf(s, "activate surface %u: asked for a token", r.id);
}

// The token arrives later as an Ev_Activation_Token with the same request number. Zero is refused
// because on_token_done would take it for a request of activate_now. False means that nothing was
// asked and no event will follow.
bool activation_token(Backend& b, std::uint64_t request) {
    State& s = st(b);
    if (!s.activation || request == 0) return false;
    // The surface that had the last input may be gone, so the one with keyboard focus stands in.
    // With neither, the token is asked for without naming a surface.
    Surface_State* r = surface_at(s, static_cast<Surface>(s.input_surface));
    if (!r) r = s.keyboard_focus;
    auto* token_object = wl::xdg_activation_v1_get_activation_token(s.activation);
    auto* req = std::pmr::polymorphic_allocator<>(s.alloc).new_object<Token_Request>();
    req->backend = &s;
    req->request = request;
    req->token = token_object;
    s.token_requests.push_back(req);
    wl::add_listener(token_object, &token_listener, req);
    // The input the program just had, and where it came: what lets the program it starts show in front.
    if (s.seat && s.input_serial) wl::xdg_activation_token_v1_set_serial(token_object, s.input_serial, s.seat);
    if (r) wl::xdg_activation_token_v1_set_surface(token_object, r->wl_surface);
    wl::xdg_activation_token_v1_commit(token_object);
    flush(s);
    debugf(s, "activation token %llu: asked for", static_cast<unsigned long long>(request));
    return true;
}

void surface_activate(Backend& b, Surface id, std::string_view token) {
    State& s = st(b);
    Surface_State* r = surface_at(s, id);
    if (!r) return;
    if (!s.activation) {
        debugf(s, "activate surface %u: the compositor has no xdg_activation_v1", r->id);
        return;
    }
    if (r->shown) {
        activate_now(s, *r, token);
        return;
    }
    // Nothing is sent for a surface not yet shown; the wish and its token are only noted on its
    // record. A second call before then replaces the token.
    r->activation_pending = true;
    r->activation_token.assign(token);
}

// The inhibitor pointer is the whole state: asking twice for the same setting does nothing, and no
// count is kept, so a single off undoes any number of ons.
void keep_awake(Backend& b, Surface id, bool on) {
    State& s = st(b);
    Surface_State* r = surface_at(s, id);
    if (!r) return;
    if (on && !r->idle_inhibitor) {
        if (!s.idle_inhibit_manager) {
            debugf(s, "idle inhibit: the compositor does not offer it");
            return;
        }
        r->idle_inhibitor = wl::zwp_idle_inhibit_manager_v1_create_inhibitor(s.idle_inhibit_manager, r->wl_surface);
        flush(s);
        debugf(s, "idle inhibit: asked (the screen stays on while this window shows)");
    } else if (!on && r->idle_inhibitor) {
        wl::zwp_idle_inhibitor_v1_destroy(r->idle_inhibitor);
        // Cleared so that a later off does not destroy the object again and a later on makes a new
        // one.
        r->idle_inhibitor = nullptr;
        flush(s);
        debugf(s, "idle inhibit: released");
    }
}

void inhibit_shortcuts(Backend& b, Surface id, bool on) {
    State& s = st(b);
    Surface_State* r = surface_at(s, id);
    if (!r) return;
    // The protocol allows one inhibitor for a surface and seat and treats a second as an error, so
    // an existing one must stop the request here.
    if (on && !r->shortcuts_inhibitor) {
        if (!s.shortcuts_inhibit_manager || !s.seat) {
            debugf(s, "shortcuts inhibit: the compositor does not offer it");
            return;
        }
        r->shortcuts_inhibitor = wl::zwp_keyboard_shortcuts_inhibit_manager_v1_inhibit_shortcuts(
            s.shortcuts_inhibit_manager, r->wl_surface, s.seat);
        // The callbacks get the State rather than the surface record, since they only log.
        wl::add_listener(r->shortcuts_inhibitor, &inhibitor_listener, &s);
        flush(s);
        debugf(s, "shortcuts inhibit: asked");
    } else if (!on && r->shortcuts_inhibitor) {
        wl::zwp_keyboard_shortcuts_inhibitor_v1_destroy(r->shortcuts_inhibitor);
        r->shortcuts_inhibitor = nullptr;
        flush(s);
        debugf(s, "shortcuts inhibit: released");
    }
}

// Drops the requests still waiting for an answer. Without a display the token objects can no
// longer be destroyed through it, but the memory is freed either way. The list is cleared after
// the loop, as erasing inside it would upset the iteration.
void token_requests_release(State& s) {
    for (auto* req : s.token_requests) {
        if (s.display) wl::xdg_activation_token_v1_destroy(req->token);
        std::pmr::polymorphic_allocator<>(s.alloc).delete_object(req);
    }
    s.token_requests.clear();
}

// Blocks for a round trip the first time, then answers from the stored handle. The view points
// into the surface's own string, so it must not be kept beyond a change of the handle or the end
// of the record. An empty view means there is no handle.
std::string_view export_window(State& s, Surface_State& r) {
    if (!r.exported_handle.empty() || !r.xdg_toplevel || !s.display || s.lost) return r.exported_handle;
    if (!s.exporter) {
        debugf(s, "surface %u: the compositor has no zxdg_exporter_v2, so the window has no handle", r.id);
        return {};
    }
    // The export object is kept, so a call after a round trip that brought no handle waits again
    // without exporting the window twice.
    if (!r.exported) {
        r.exported = wl::zxdg_exporter_v2_export_toplevel(s.exporter, r.wl_surface);
        if (!r.exported) return {};
        wl::add_listener(r.exported, &exported_listener, &r);
    }
    // The compositor handles requests in order, so a handle sent in direct answer to the export is
    // dispatched before the round trip ends. Other waiting events are dispatched too, so their
    // handlers can run and change state inside this call.
    if (wl::lib().wl_display_roundtrip(s.display) < 0) {
        connection_lost(s);
        return {};
    }
    if (r.exported_handle.empty())
        debugf(s, "surface %u: the compositor sent no handle for its export", r.id);
    else
        debugf(s, "surface %u exported as \"%s\"", r.id, r.exported_handle.c_str());
    return r.exported_handle;
}

std::pmr::string key_name(Backend& b, std::uint32_t keysym, std::pmr::memory_resource* alloc) {
    auto& k = st(b).keymap;
    std::pmr::string out(alloc);
    if (!k.loaded || keysym == 0) return out;
    char buf[64];
    int n = k.xkb_keysym_get_name(keysym, buf, sizeof buf);
    // xkb returns -1 for an invalid keysym and otherwise the full length, even when the name did
    // not fit. With 64 bytes, 63 characters and the zero byte are the most that fit; a longer name
    // gives an empty result, not a cut one.
    if (n >= 1 && n <= 63) out.assign(buf, static_cast<std::size_t>(n));
    return out;
}

}  // namespace platform::wayland
