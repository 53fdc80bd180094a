// Popup grabs: a popup takes the pointer and keyboard from whoever holds them only with the
// serial of a recent button, key or touch event that went to its own client (as xdg-shell
// asks), or as the child of a popup that holds the grab (a submenu). Another grab while
// another client holds the pointer or the keyboard, say with serial 0 from a client that
// never had the input, is refused: the popup is dismissed at once. Where nobody holds them
// (a menu a screen reader opened on an idle seat) there is nothing to take, and the grab is
// let be.
//
// The requests and events are seen through the display's protocol logger: the grab before
// wlroots takes it, the input events with the serials they carry as they are sent. A refused
// popup is dismissed once its request has been handled, and before any input is passed on.
#include "comp/server/server.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace comp {

namespace {

struct Input_Serial {
    wl_client* client = nullptr;
    std::uint32_t serial = 0;
};

// The serials of the last input events sent (of every client).
constexpr std::size_t recent_inputs = 64;
std::array<Input_Serial, recent_inputs> g_recent;
std::size_t g_next = 0;

std::vector<wlr_xdg_popup*> g_refused;
wl_event_source* g_settle = nullptr;

bool is_input_event(const wl_message* m) {
    return m == &wl_pointer_interface.events[WL_POINTER_BUTTON] ||
           m == &wl_keyboard_interface.events[WL_KEYBOARD_KEY] || m == &wl_touch_interface.events[WL_TOUCH_DOWN] ||
           m == &wl_touch_interface.events[WL_TOUCH_UP];
}

bool own_recent_serial(wl_client* client, std::uint32_t serial) {
    return std::ranges::any_of(g_recent,
                               [&](const Input_Serial& x) { return x.client == client && x.serial == serial; });
}

void settle_idle(void*) {
    g_settle = nullptr;
    popup_grabs_settle();
}

}  // namespace

void popup_grab_watch(wl_protocol_logger_type type, const wl_protocol_logger_message* m) {
    if (type == WL_PROTOCOL_LOGGER_EVENT) {
        // Every input event of these kinds carries its serial first.
        if (!is_input_event(m->message) || m->arguments_count < 1) return;
        g_recent[g_next] = {wl_resource_get_client(m->resource), m->arguments[0].u};
        g_next = (g_next + 1) % recent_inputs;
        return;
    }
    if (m->message_opcode != 1 || m->arguments_count < 2 || std::strcmp(m->message->name, "grab") != 0 ||
        std::strcmp(wl_resource_get_class(m->resource), "xdg_popup") != 0)
        return;
    wlr_xdg_popup* popup = wlr_xdg_popup_from_resource(m->resource);
    if (!popup || std::ranges::find(g_refused, popup) != g_refused.end()) return;
    const std::uint32_t serial = m->arguments[1].u;
    wl_client* client = wl_resource_get_client(m->resource);
    if (own_recent_serial(client, serial)) return;
    wlr_xdg_popup* parent = popup->parent ? wlr_xdg_popup_try_from_wlr_surface(popup->parent) : nullptr;
    if (parent && parent->seat) return;
    auto* seat_resource = reinterpret_cast<wl_resource*>(m->arguments[0].o);
    const wlr_seat_client* sc = seat_resource ? wlr_seat_client_from_resource(seat_resource) : nullptr;
    if (!sc) return;  // an inert seat: wlroots takes no grab
    const auto other = [&](const wlr_seat_client* holder) { return holder && holder->client != client; };
    if (!other(sc->seat->pointer_state.focused_client) && !other(sc->seat->keyboard_state.focused_client)) return;
    wlr_log(WLR_INFO,
            "tanvo-comp: a popup's grab with serial %u refused (no recent press or key of its own, and another "
            "client has the input); dismissed",
            serial);
    g_refused.push_back(popup);
    if (!g_settle && g_display)
        g_settle = wl_event_loop_add_idle(wl_display_get_event_loop(g_display), settle_idle, nullptr);
}

void popup_grabs_settle() {
    while (!g_refused.empty()) {
        wlr_xdg_popup* popup = g_refused.back();
        g_refused.pop_back();
        wlr_xdg_popup_destroy(popup);  // popup_done; the grab, if taken, ends with it
    }
}

void popup_grab_forget(wlr_xdg_popup* popup) {
    std::erase(g_refused, popup);
}

}  // namespace comp
