// Popup grabs: a popup takes the pointer and keyboard from whoever holds them only with the
// serial of the latest button press, key or touch that the seat sent its own client (or of
// the release that followed it), while that client still holds the focus it held then (the
// pointer for a button, the keyboard for a key, either or a touch point for a touch); or as
// the child of a popup that holds the grab (a submenu). Any other grab while another client
// holds the pointer or the keyboard, say one made from an old press while another window has
// the focus, or with serial 0 from a client that never had the input, is refused: the popup
// is dismissed at once. Where no other client holds them (a menu a screen reader opened from
// the bus, on an idle seat or over the program's own focused window) there is nothing to
// take, and the grab is let be.
//
// The requests and events are seen through the display's protocol logger: the grab before
// wlroots takes it, the input events with the serials they carry as they are sent. A refused
// popup is dismissed there and then, before wlroots sees the grab: it takes nothing, not even
// for the rest of the loop turn, and its popup_done leaves with the next flush.
#include "comp/server/server.hpp"
#include "comp/server/session.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace comp {

namespace {

// The latest input of a client that a grab may name.
struct Last_Input {
    wl_client* client = nullptr;
    std::uint32_t press = 0;    // the latest button press, key press or touch down it was sent
    std::uint32_t release = 0;  // the release that followed it, 0 before one
    bool pointer = false, keyboard = false, touch = false;  // what it held then
    wl_listener gone;
};

std::vector<Last_Input*> g_last;  // one per client that was sent any

void last_input_gone(wl_listener* l, void*) {
    Last_Input* r = wl_container_of(l, r, gone);
    wl_list_remove(&r->gone.link);
    std::erase(g_last, r);
    delete r;
}

Last_Input* last_input(wl_client* client, bool make) {
    for (Last_Input* r : g_last)
        if (r->client == client) return r;
    if (!make) return nullptr;
    auto* r = new Last_Input{client};
    r->gone.notify = last_input_gone;
    wl_client_add_destroy_listener(client, &r->gone);
    g_last.push_back(r);
    return r;
}

// See popup_grab_expect_desktop: until when, and the one program asked of (0: any of them).
std::chrono::steady_clock::time_point g_desktop_asked_until{};
pid_t g_desktop_asked_pid = 0;

enum class Input_Kind : std::uint8_t { None, Button, Key, Touch };

// The kind of an input event and whether it presses (a release otherwise).
Input_Kind input_kind(const wl_protocol_logger_message* m, bool* press) {
    const wl_message* e = m->message;
    if (e == &wl_pointer_interface.events[WL_POINTER_BUTTON] && m->arguments_count >= 4) {
        *press = m->arguments[3].u == WL_POINTER_BUTTON_STATE_PRESSED;
        return Input_Kind::Button;
    }
    if (e == &wl_keyboard_interface.events[WL_KEYBOARD_KEY] && m->arguments_count >= 4) {
        *press = m->arguments[3].u != WL_KEYBOARD_KEY_STATE_RELEASED;
        return Input_Kind::Key;
    }
    if (e == &wl_touch_interface.events[WL_TOUCH_DOWN] || e == &wl_touch_interface.events[WL_TOUCH_UP]) {
        *press = e == &wl_touch_interface.events[WL_TOUCH_DOWN];
        return Input_Kind::Touch;
    }
    return Input_Kind::None;
}

bool has_touch_point(const wlr_seat* seat, wl_client* client) {
    const wlr_touch_point* p;
    wl_list_for_each(p, &seat->touch_state.touch_points,
                     link) if (p->client && p->client->client == client) return true;
    return false;
}

bool holds(const wlr_seat_client* holder, wl_client* client) {
    return holder && holder->client == client;
}

// The serial names the client's latest input, and the client still holds what it held then.
bool latest_own_input(const wlr_seat* seat, wl_client* client, std::uint32_t serial) {
    const Last_Input* r = last_input(client, false);
    if (!r || serial == 0 || (serial != r->press && serial != r->release)) return false;
    const bool pointer = holds(seat->pointer_state.focused_client, client);
    const bool keyboard = holds(seat->keyboard_state.focused_client, client);
    return (r->pointer && pointer) || (r->keyboard && keyboard) ||
           (r->touch && (pointer || keyboard || has_touch_point(seat, client)));
}

// The popup the desktop's own program opens because the compositor asked it to: on one of its
// layer surfaces, from the shell or a classic panel the compositor started, soon after asking.
bool asked_desktop_popup(tanvo_server* s, wl_client* client, const wlr_xdg_popup* popup) {
    if (std::chrono::steady_clock::now() >= g_desktop_asked_until) return false;
    if (!popup->parent || !wlr_layer_surface_v1_try_from_wlr_surface(popup->parent)) return false;
    const pid_t pid = client_pid(client);
    return (g_desktop_asked_pid == 0 || pid == g_desktop_asked_pid) && session_desktop_program(s, pid);
}

}  // namespace

void popup_grab_watch(tanvo_server* s, wl_protocol_logger_type type, const wl_protocol_logger_message* m) {
    if (type == WL_PROTOCOL_LOGGER_EVENT) {
        // Every input event of these kinds carries its serial first.
        bool press = false;
        const Input_Kind kind = input_kind(m, &press);
        if (kind == Input_Kind::None || m->arguments_count < 1) return;
        wl_client* client = wl_resource_get_client(m->resource);
        Last_Input* r = last_input(client, true);
        if (!press) {
            r->release = m->arguments[0].u;
            return;
        }
        r->press = m->arguments[0].u;
        r->release = 0;
        r->pointer = holds(s->seat->pointer_state.focused_client, client);
        r->keyboard = holds(s->seat->keyboard_state.focused_client, client);
        r->touch = kind == Input_Kind::Touch;
        return;
    }
    if (m->message_opcode != 1 || m->arguments_count < 2 || std::strcmp(m->message->name, "grab") != 0 ||
        std::strcmp(wl_resource_get_class(m->resource), "xdg_popup") != 0)
        return;
    wlr_xdg_popup* popup = wlr_xdg_popup_from_resource(m->resource);
    if (!popup) return;  // dismissed already: wlroots ignores the request
    const std::uint32_t serial = m->arguments[1].u;
    wl_client* client = wl_resource_get_client(m->resource);
    wlr_xdg_popup* parent = popup->parent ? wlr_xdg_popup_try_from_wlr_surface(popup->parent) : nullptr;
    if (parent && parent->seat) return;
    auto* seat_resource = reinterpret_cast<wl_resource*>(m->arguments[0].o);
    const wlr_seat_client* sc = seat_resource ? wlr_seat_client_from_resource(seat_resource) : nullptr;
    if (!sc) return;  // an inert seat: wlroots takes no grab
    const wlr_seat* seat = sc->seat;
    if (latest_own_input(seat, client, serial)) return;
    if (asked_desktop_popup(s, client, popup)) {
        g_desktop_asked_until = {};  // what the compositor asked for, once
        return;
    }
    const auto other = [&](const wlr_seat_client* holder) { return holder && holder->client != client; };
    if (!other(seat->pointer_state.focused_client) && !other(seat->keyboard_state.focused_client)) return;
    wlr_log(WLR_INFO,
            "tanvo-comp: a popup's grab with serial %u refused (not its client's latest press or key while it "
            "holds the input, and another client has the input); dismissed",
            serial);
    // popup_done now; the resource is left inert, so wlroots finds no popup to grab for.
    wlr_xdg_popup_destroy(popup);
}

void popup_grab_expect_desktop(pid_t only) {
    g_desktop_asked_until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    g_desktop_asked_pid = only;
}

}  // namespace comp
