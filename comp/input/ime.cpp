// The input-method relay between text-input v3 fields and one input-method v2 program.
#include "comp/input/ime.hpp"

#include "comp/server/clock.hpp"
#include "comp/server/server.hpp"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace comp {

namespace {

struct tanvo_text_input {
    wlr_text_input_v3* input;
    wlr_surface* pending_focused_surface;  // entered once an input method is bound
    // Entered without an input method: for dictation, or for a screen reader's keyboard monitor,
    // which learns from an enabled field whether a password field has the keys.
    bool dictating;
    bool withheld;  // a password's or a PIN's: the input method is not activated for it
    wl_list link;
    wl_listener enable, commit, disable, destroy, pending_focused_surface_destroy;
};

struct tanvo_ime_popup {
    wlr_input_popup_surface_v2* popup;
    wlr_scene_tree* tree;
    wl_list link;
    wl_listener commit, destroy;
};

struct tanvo_ime_relay {
    tanvo_server* server = nullptr;
    wlr_input_method_manager_v2* im_manager = nullptr;
    wlr_text_input_manager_v3* ti_manager = nullptr;
    wl_list text_inputs;  // tanvo_text_input.link
    wl_list popups;       // tanvo_ime_popup.link
    wlr_input_method_v2* input_method = nullptr;
    wl_listener new_text_input, new_input_method, focus_change;
    wl_listener im_commit, im_grab_keyboard, im_new_popup, im_destroy, keyboard_grab_destroy;
    bool dictation_active = false, dictation_listening = false;
    bool reader_watching = false;
    // What the focus moved to is not known yet (while a reader watches): from a move of the
    // keyboard focus, or a key or press that may move it within the client, until the client,
    // having answered the ping sent since, commits its text input or the focused surface, or,
    // with no field enabled, has answered a second ping sent at the first answer. A client
    // that can't be pinged (it has no xdg_wm_base) is waited for at most a bound.
    struct {
        wl_client* client = nullptr;
        std::uint32_t serial = 0;  // of the ping sent for it; 0: none could be sent
        bool answered = false;
        bool asked_again = false;   // the first answer came with no field enabled: `serial` is a second ping's
        std::int64_t until_ns = 0;  // for a client that can't be pinged
        wl_protocol_logger* pongs = nullptr;  // sees the answer come, while one is awaited
        bool press = false;                   // a press started it: it asks again at the frame
        wl_listener surface_commit, surface_destroy;
    } doubt;
};

// How long keys stay secret after a focus move when the client can't be pinged and tells
// nothing of its fields.
constexpr std::int64_t unpinged_doubt_ns = 500'000'000;

tanvo_ime_relay g_ime;

bool enters_without_method() {
    return g_ime.dictation_active || g_ime.reader_watching;
}

bool is_password(const wlr_text_input_v3* ti) {
    constexpr std::uint32_t purpose_password = 8, purpose_pin = 9;  // text-input v3's content purposes
    const std::uint32_t purpose = ti->current.content_type.purpose;
    return ti->current_enabled && (purpose == purpose_password || purpose == purpose_pin);
}

wl_client* client_of(wlr_surface* surface) {
    return wl_resource_get_client(surface->resource);
}
wl_client* client_of(wlr_text_input_v3* ti) {
    return wl_resource_get_client(ti->resource);
}

tanvo_text_input* focused_record() {
    tanvo_text_input* ti;
    wl_list_for_each(ti, &g_ime.text_inputs, link) if (ti->input->focused_surface) return ti;
    return nullptr;
}

void set_pending(tanvo_text_input* ti, wlr_surface* surface);

// The client's xdg_wm_base that the focused surface came through, else any it bound; none for
// a client that bound none.
wlr_xdg_client* xdg_client_of(wl_client* client) {
    wlr_surface* focused = g_ime.server->seat->keyboard_state.focused_surface;
    wlr_xdg_surface* xdg = focused ? wlr_xdg_surface_try_from_wlr_surface(focused) : nullptr;
    if (xdg && xdg->client && xdg->client->client == client) return xdg->client;
    wlr_xdg_client* c;
    wl_list_for_each(c, &g_ime.server->xdg_shell->clients, link) if (c->client == client) return c;
    return nullptr;
}

bool has_text_input(wl_client* client) {
    tanvo_text_input* ti;
    wl_list_for_each(ti, &g_ime.text_inputs, link) if (client_of(ti->input) == client) return true;
    return false;
}

bool has_enabled_text_input(wl_client* client) {
    tanvo_text_input* ti;
    wl_list_for_each(ti, &g_ime.text_inputs, link) {
        if (client_of(ti->input) == client && ti->input->current_enabled) return true;
    }
    return false;
}

// A ping of the doubt's own, with a serial of its own: the compositor's not-responding timer,
// which only a close runs, is not started, and a close's ping is not taken for this one. Its
// answer comes once the client has read every key sent before, so what it commits after the
// answer comes of a turn that handled those keys: its text input then says which field they
// left the keys in. A newer doubt's ping supersedes it: its answer is not waited for.
std::uint32_t ping(wl_client* client) {
    constexpr std::uint32_t xdg_wm_base_ping = 0;  // the event's opcode
    wlr_xdg_client* c = xdg_client_of(client);
    if (!c || !c->resource) return 0;
    std::uint32_t serial = wl_display_next_serial(wl_client_get_display(client));
    if (serial == 0) serial = wl_display_next_serial(wl_client_get_display(client));
    wl_resource_post_event(c->resource, xdg_wm_base_ping, serial);
    return serial;
}

// Every request goes by while a ping's answer is awaited: its pong is the one looked for.
void request_seen(void*, wl_protocol_logger_type direction, const wl_protocol_logger_message* m) {
    constexpr int xdg_wm_base_pong = 3;  // the request's opcode
    if (direction != WL_PROTOCOL_LOGGER_REQUEST || m->message_opcode != xdg_wm_base_pong || m->arguments_count != 1 ||
        g_ime.doubt.answered || !g_ime.doubt.serial)
        return;
    if (wl_resource_get_client(m->resource) != g_ime.doubt.client ||
        std::strcmp(wl_resource_get_class(m->resource), "xdg_wm_base") != 0)
        return;
    if (m->arguments[0].u != g_ime.doubt.serial) return;
    // A client with no field enabled may enable one in the turn that reads the keys, after this
    // answer went; the answer to a ping sent now comes after that turn, and what its text input
    // says then is where the keys went (a password's field keeps its keys secret by itself).
    if (!g_ime.doubt.asked_again && !has_enabled_text_input(g_ime.doubt.client))
        if (std::uint32_t again = ping(g_ime.doubt.client)) {
            g_ime.doubt.serial = again;
            g_ime.doubt.asked_again = true;
            return;
        }
    g_ime.doubt.answered = true;
}

void end_doubt() {
    g_ime.doubt.client = nullptr;
    g_ime.doubt.serial = 0;
    g_ime.doubt.answered = g_ime.doubt.asked_again = false;
    g_ime.doubt.press = false;
    if (g_ime.doubt.pongs) wl_protocol_logger_destroy(g_ime.doubt.pongs);
    g_ime.doubt.pongs = nullptr;
    listener_detach(&g_ime.doubt.surface_commit);
    listener_detach(&g_ime.doubt.surface_destroy);
}

void doubted_surface_commit(wl_listener*, void*) {
    if (g_ime.doubt.answered) end_doubt();
}

void doubted_surface_gone(wl_listener*, void*) {
    end_doubt();
}

void doubt_focus(wlr_surface* surface) {
    end_doubt();
    if (!surface || !g_ime.reader_watching) return;
    g_ime.doubt.client = client_of(surface);
    g_ime.doubt.until_ns = now_ns() + unpinged_doubt_ns;
    // The answer can come only once the loop turns again, after the logger is there.
    g_ime.doubt.serial = ping(g_ime.doubt.client);
    if (g_ime.doubt.serial)
        g_ime.doubt.pongs = wl_display_add_protocol_logger(g_ime.server->display, request_seen, nullptr);
    if (!g_ime.doubt.pongs) g_ime.doubt.serial = 0;
    listen(&surface->events.commit, &g_ime.doubt.surface_commit, doubted_surface_commit);
    listen(&surface->events.destroy, &g_ime.doubt.surface_destroy, doubted_surface_gone);
}

// The client's text input told of its field: the doubt ends when this comes after the answer to
// the ping (a surface that takes no ping: at once).
void field_told(tanvo_text_input* ti) {
    if (g_ime.doubt.client && client_of(ti->input) == g_ime.doubt.client &&
        (!g_ime.doubt.serial || g_ime.doubt.answered))
        end_doubt();
}

void pending_surface_gone(wl_listener* l, void*) {
    tanvo_text_input* ti = wl_container_of(l, ti, pending_focused_surface_destroy);
    set_pending(ti, nullptr);
}

void set_pending(tanvo_text_input* ti, wlr_surface* surface) {
    if (ti->pending_focused_surface == surface) return;
    if (ti->pending_focused_surface) listener_detach(&ti->pending_focused_surface_destroy);
    ti->pending_focused_surface = surface;
    if (surface) listen(&surface->events.destroy, &ti->pending_focused_surface_destroy, pending_surface_gone);
}

void popup_position(tanvo_ime_popup* p) {
    tanvo_text_input* ti = focused_record();
    if (!ti) return;
    tanvo_toplevel* t = toplevel_from_surface(g_ime.server, ti->input->focused_surface);
    if (!t || !t->scene_tree) return;
    int wx = 0, wy = 0;
    wlr_scene_node_coords(&t->scene_tree->node, &wx, &wy);
    wlr_box rect = ti->input->current.cursor_rectangle;
    wlr_scene_node_set_position(&p->tree->node, wx + rect.x, wy + rect.y + rect.height);
    wlr_input_popup_surface_v2_send_text_input_rectangle(p->popup, &rect);
}

void popups_position() {
    tanvo_ime_popup* p;
    wl_list_for_each(p, &g_ime.popups, link) popup_position(p);
}

void send_im_state(tanvo_text_input* ti) {
    wlr_input_method_v2* im = g_ime.input_method;
    if (!im) return;
    const wlr_text_input_v3_state& st = ti->input->current;
    if (ti->input->active_features & WLR_TEXT_INPUT_V3_FEATURE_SURROUNDING_TEXT)
        wlr_input_method_v2_send_surrounding_text(im, st.surrounding.text ? st.surrounding.text : "",
                                                  st.surrounding.cursor, st.surrounding.anchor);
    wlr_input_method_v2_send_text_change_cause(im, st.text_change_cause);
    if (ti->input->active_features & WLR_TEXT_INPUT_V3_FEATURE_CONTENT_TYPE)
        wlr_input_method_v2_send_content_type(im, st.content_type.hint, st.content_type.purpose);
    wlr_input_method_v2_send_done(im);
    popups_position();
}

void set_focus(wlr_surface* surface) {
    tanvo_text_input* ti;
    wl_list_for_each(ti, &g_ime.text_inputs, link) {
        if (ti->pending_focused_surface && ti->pending_focused_surface != surface) set_pending(ti, nullptr);
        if (wlr_surface* entered = ti->input->focused_surface) {
            if (entered == surface) continue;
            if (g_ime.input_method && !ti->withheld) {
                wlr_input_method_v2_send_deactivate(g_ime.input_method);
                send_im_state(ti);
            }
            wlr_text_input_v3_send_leave(ti->input);
            ti->dictating = ti->withheld = false;
        }
        if (!surface || client_of(surface) != client_of(ti->input)) continue;
        if (g_ime.input_method) {
            set_pending(ti, nullptr);
            wlr_text_input_v3_send_enter(ti->input, surface);
        } else {
            set_pending(ti, surface);
            if (enters_without_method()) {
                wlr_text_input_v3_send_enter(ti->input, surface);
                ti->dictating = true;
            }
        }
    }
}

void focus_change(wl_listener*, void* data) {
    wlr_surface* surface = static_cast<wlr_seat_keyboard_focus_change_event*>(data)->new_surface;
    set_focus(surface);
    doubt_focus(surface);
}

// A password's field is the field's own: the input method is not activated for it, and one
// active when the field turns into a password's is deactivated.
void ti_enable(wl_listener* l, void*) {
    tanvo_text_input* ti = wl_container_of(l, ti, enable);
    ti->withheld = is_password(ti->input);
    field_told(ti);
    if (!g_ime.input_method || ti->withheld) return;
    wlr_input_method_v2_send_activate(g_ime.input_method);
    send_im_state(ti);
}

void ti_commit(wl_listener* l, void*) {
    tanvo_text_input* ti = wl_container_of(l, ti, commit);
    if (!ti->input->current_enabled) return;
    const bool was = ti->withheld;
    ti->withheld = is_password(ti->input);
    field_told(ti);
    if (!g_ime.input_method || (was && ti->withheld)) return;
    if (was != ti->withheld) {
        if (ti->withheld)
            wlr_input_method_v2_send_deactivate(g_ime.input_method);
        else
            wlr_input_method_v2_send_activate(g_ime.input_method);
    }
    send_im_state(ti);
}

void ti_disable(wl_listener* l, void*) {
    tanvo_text_input* ti = wl_container_of(l, ti, disable);
    field_told(ti);
    if (std::exchange(ti->withheld, false) || !g_ime.input_method) return;
    wlr_input_method_v2_send_deactivate(g_ime.input_method);
    send_im_state(ti);
}

void ti_destroy(wl_listener* l, void*) {
    tanvo_text_input* ti = wl_container_of(l, ti, destroy);
    if (ti->input->current_enabled && g_ime.input_method && !ti->withheld) {
        wlr_input_method_v2_send_deactivate(g_ime.input_method);
        send_im_state(ti);
    }
    set_pending(ti, nullptr);
    for (wl_listener* x : {&ti->enable, &ti->commit, &ti->disable, &ti->destroy}) listener_detach(x);
    wl_list_remove(&ti->link);
    std::free(ti);
}

void new_text_input(wl_listener*, void* data) {
    auto* input = static_cast<wlr_text_input_v3*>(data);
    tanvo_server* s = g_ime.server;
    if (input->seat != s->seat) return;
    auto* ti = static_cast<tanvo_text_input*>(std::calloc(1, sizeof(tanvo_text_input)));
    ti->input = input;
    listen(&input->events.enable, &ti->enable, ti_enable);
    listen(&input->events.commit, &ti->commit, ti_commit);
    listen(&input->events.disable, &ti->disable, ti_disable);
    listen(&input->events.destroy, &ti->destroy, ti_destroy);
    wl_list_insert(&g_ime.text_inputs, &ti->link);
    wlr_surface* focused = s->seat->keyboard_state.focused_surface;
    if (!focused || client_of(focused) != client_of(input)) return;
    if (g_ime.input_method) {
        wlr_text_input_v3_send_enter(input, focused);
        return;
    }
    set_pending(ti, focused);
    // A field made while a reader watches says at once whether it is a password's.
    if (enters_without_method()) {
        wlr_text_input_v3_send_enter(input, focused);
        ti->dictating = true;
    }
}

void im_commit(wl_listener*, void*) {
    tanvo_text_input* ti = focused_record();
    wlr_input_method_v2* im = g_ime.input_method;
    if (!ti || !im || ti->withheld) return;
    const wlr_input_method_v2_state& st = im->current;
    if (st.preedit.text)
        wlr_text_input_v3_send_preedit_string(ti->input, st.preedit.text, st.preedit.cursor_begin,
                                              st.preedit.cursor_end);
    if (st.commit_text) wlr_text_input_v3_send_commit_string(ti->input, st.commit_text);
    if (st.delete_.before_length || st.delete_.after_length)
        wlr_text_input_v3_send_delete_surrounding_text(ti->input, st.delete_.before_length, st.delete_.after_length);
    wlr_text_input_v3_send_done(ti->input);
}

void keyboard_grab_destroy(wl_listener*, void*) {
    listener_detach(&g_ime.keyboard_grab_destroy);
}

void im_grab_keyboard(wl_listener*, void* data) {
    auto* grab = static_cast<wlr_input_method_keyboard_grab_v2*>(data);
    wlr_input_method_keyboard_grab_v2_set_keyboard(grab, wlr_seat_get_keyboard(g_ime.server->seat));
    listener_detach(&g_ime.keyboard_grab_destroy);
    listen(&grab->events.destroy, &g_ime.keyboard_grab_destroy, keyboard_grab_destroy);
}

void popup_commit(wl_listener* l, void*) {
    tanvo_ime_popup* p = wl_container_of(l, p, commit);
    popup_position(p);
}

void popup_destroy(wl_listener* l, void*) {
    tanvo_ime_popup* p = wl_container_of(l, p, destroy);
    listener_detach(&p->commit);
    listener_detach(&p->destroy);
    wl_list_remove(&p->link);
    wlr_scene_node_destroy(&p->tree->node);
    std::free(p);
}

void im_new_popup(wl_listener*, void* data) {
    auto* popup = static_cast<wlr_input_popup_surface_v2*>(data);
    auto* p = static_cast<tanvo_ime_popup*>(std::calloc(1, sizeof(tanvo_ime_popup)));
    p->popup = popup;
    p->tree = wlr_scene_tree_create(g_ime.server->unmanaged);
    wlr_scene_subsurface_tree_create(p->tree, popup->surface);
    listen(&popup->surface->events.commit, &p->commit, popup_commit);
    listen(&popup->events.destroy, &p->destroy, popup_destroy);
    wl_list_insert(&g_ime.popups, &p->link);
    popup_position(p);
}

void im_destroy(wl_listener*, void*) {
    for (wl_listener* x : {&g_ime.im_commit, &g_ime.im_grab_keyboard, &g_ime.im_new_popup, &g_ime.im_destroy,
                           &g_ime.keyboard_grab_destroy})
        listener_detach(x);
    g_ime.input_method = nullptr;
    if (tanvo_text_input* ti = focused_record()) wlr_text_input_v3_send_leave(ti->input);
}

void new_input_method(wl_listener*, void* data) {
    auto* im = static_cast<wlr_input_method_v2*>(data);
    tanvo_server* s = g_ime.server;
    if (im->seat != s->seat) return;
    if (g_ime.input_method) {
        wlr_input_method_v2_send_unavailable(im);
        return;
    }
    g_ime.input_method = im;
    listen(&im->events.commit, &g_ime.im_commit, im_commit);
    listen(&im->events.grab_keyboard, &g_ime.im_grab_keyboard, im_grab_keyboard);
    listen(&im->events.new_popup_surface, &g_ime.im_new_popup, im_new_popup);
    listen(&im->events.destroy, &g_ime.im_destroy, im_destroy);
    set_focus(s->seat->keyboard_state.focused_surface);
    tanvo_text_input* ti = focused_record();
    if (ti && ti->input->current_enabled) {
        wlr_input_method_v2_send_activate(im);
        send_im_state(ti);
    }
}

}  // namespace

void ime_init(tanvo_server* s) {
    g_ime = tanvo_ime_relay{};
    g_ime.server = s;
    wl_list_init(&g_ime.text_inputs);
    wl_list_init(&g_ime.popups);
    g_ime.im_manager = wlr_input_method_manager_v2_create(s->display);
    g_ime.ti_manager = wlr_text_input_manager_v3_create(s->display);
    sandbox_hide(g_ime.im_manager->global);
    listen(&g_ime.ti_manager->events.new_text_input, &g_ime.new_text_input, new_text_input);
    listen(&g_ime.im_manager->events.new_input_method, &g_ime.new_input_method, new_input_method);
    listen(&s->seat->keyboard_state.events.focus_change, &g_ime.focus_change, focus_change);
}

void ime_finish() {
    end_doubt();
    for (wl_listener* x : {&g_ime.new_text_input, &g_ime.new_input_method, &g_ime.focus_change}) listener_detach(x);
}

wlr_input_method_keyboard_grab_v2* ime_keyboard_grab(wlr_keyboard* kb) {
    wlr_input_method_v2* im = g_ime.input_method;
    if (!im || !im->keyboard_grab) return nullptr;
    // An input method types back through a virtual keyboard of its own; those keys go on.
    if (wlr_virtual_keyboard_v1* v = wlr_input_device_get_virtual_keyboard(&kb->base))
        if (wl_resource_get_client(v->resource) == wl_resource_get_client(im->keyboard_grab->resource)) return nullptr;
    return im->keyboard_grab;
}

bool ime_input_method_bound() {
    return g_ime.input_method != nullptr;
}

wlr_text_input_v3* ime_focused_text_input() {
    tanvo_text_input* ti = focused_record();
    return ti ? ti->input : nullptr;
}

bool ime_focus_is_password() {
    const wlr_text_input_v3* ti = ime_focused_text_input();
    return ti && is_password(ti);
}

void ime_focus_may_move() {
    doubt_focus(g_ime.server->seat->keyboard_state.focused_surface);
}

void ime_press_reached(wlr_surface* pressed) {
    wlr_surface* focused = g_ime.server->seat->keyboard_state.focused_surface;
    if (!g_ime.reader_watching || !pressed || !focused || client_of(pressed) != client_of(focused) ||
        !has_text_input(client_of(focused)))
        return;
    doubt_focus(focused);
    g_ime.doubt.press = true;
}

void ime_pointer_frame() {
    if (!g_ime.doubt.press) return;
    wlr_surface* focused = g_ime.server->seat->keyboard_state.focused_surface;
    if (focused && client_of(focused) == g_ime.doubt.client) doubt_focus(focused);
}

bool ime_focus_unknown() {
    wl_client* client = g_ime.doubt.client;
    if (!client) return false;
    wlr_surface* focused = g_ime.server->seat->keyboard_state.focused_surface;
    // One that can't be asked is waited for a while; one that was asked, until it answers (twice
    // when it had no field enabled: then its text input says where the keys went, drawn or not).
    // A client with no text input tells nothing of its fields: nothing to wait for.
    const bool waited_out = !g_ime.doubt.serial && now_ns() >= g_ime.doubt.until_ns;
    const bool answered_twice = g_ime.doubt.answered && g_ime.doubt.asked_again;
    if (!focused || client_of(focused) != client || !has_text_input(client) || waited_out || answered_twice)
        end_doubt();
    return g_ime.doubt.client != nullptr;
}

bool dictation_listening() {
    return g_ime.dictation_listening;
}

namespace {

// Enters the focused client's fields that no input method entered.
void enter_without_method() {
    if (g_ime.input_method) return;
    wlr_surface* focused = g_ime.server->seat->keyboard_state.focused_surface;
    if (!focused) return;
    tanvo_text_input* ti;
    wl_list_for_each(ti, &g_ime.text_inputs, link) {
        if (ti->input->focused_surface || client_of(ti->input) != client_of(focused)) continue;
        wlr_text_input_v3_send_enter(ti->input, focused);
        ti->dictating = true;
    }
}

void leave_without_method() {
    if (enters_without_method()) return;
    tanvo_text_input* ti;
    wl_list_for_each(ti, &g_ime.text_inputs, link) {
        if (!ti->dictating) continue;
        ti->dictating = ti->withheld = false;
        if (ti->input->focused_surface) wlr_text_input_v3_send_leave(ti->input);
    }
}

}  // namespace

void dictation_set_listening(bool listening) {
    g_ime.dictation_listening = listening;
    if (!listening || g_ime.dictation_active) return;
    g_ime.dictation_active = true;
    enter_without_method();
}

void dictation_stop() {
    g_ime.dictation_listening = false;
    g_ime.dictation_active = false;
    leave_without_method();
}

void ime_set_reader_watching(bool watching) {
    if (g_ime.reader_watching == watching) return;
    g_ime.reader_watching = watching;
    if (watching)
        enter_without_method();
    else
        leave_without_method();
}

}  // namespace comp
