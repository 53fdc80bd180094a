// Application windows over xdg-shell, their popups and activation requests, with the
// small part of window management they rely on: workspaces, placement, focus.
#include "comp/effects/bg_effect.hpp"
#include "comp/effects/fx.hpp"
#include "comp/server/config.hpp"
#include "comp/server/power.hpp"
#include "comp/server/server.hpp"
#include "comp/server/session.hpp"
#include "comp/wm/system_prompt.hpp"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace comp {

namespace {

wlr_box usable_under_pointer(tanvo_server* s) {
    tanvo_output* o = current_output(s);
    if (!o) return {0, 0, 1280, 720};
    if (o->usable.width > 0 && o->usable.height > 0) return o->usable;
    wlr_box b;
    output_box(o, &b);
    return b;
}

// Places a floating window at a corner of the usable area (place 1..4) or centres it, its
// title bar inside the area too.
void place_toplevel(tanvo_toplevel* t, int place) {
    wlr_box u = usable_under_pointer(t->server);
    wlr_box g = t->xdg_toplevel->base->geometry;
    const int tb = t->ssd ? titlebar_h() : 0;
    int x = u.x + (u.width - g.width) / 2, y = u.y + tb + (u.height - tb - g.height) / 2;
    if (place == 1 || place == 3) x = u.x + u.width - g.width - 16;
    if (place == 2 || place == 4) x = u.x + 16;
    if (place == 1 || place == 2) y = u.y + tb + 16;
    if (place == 3 || place == 4) y = u.y + u.height - g.height - 16;
    const Box fit = float_fit({u.x, u.y, u.width, u.height}, {x, y, g.width, g.height}, tb);
    tl_move(t, fit.x, fit.y);
}

int fit_timeout(void* data);

// Where a new window first shows, once it has its size: a rule's corner; a window of its own
// where it covers the least of the others (float_place), a dialog and a system prompt
// centred; a remembered place over either.
void place_new(tanvo_toplevel* t) {
    center_toplevel(t);
    if (t->floating && t->place)
        place_toplevel(t, t->place);
    else if (!t->xdg_toplevel->parent && !t->system_prompt)
        place_floating(t);
    place_restore(t);
}

void reveal(tanvo_toplevel* t) {
    window_facts_changed();  // placed and shown at last, from a timer as well
    t->await_fit = false;
    if (t->fit_timer) wl_event_source_remove(t->fit_timer);
    t->fit_timer = nullptr;
    if (t->fullscreen || t->maximized || tile_participates(t)) arrange_workspace(t->workspace);
    else
        place_new(t);
    tl_set_shown(t, !t->minimized);
    // Focus only when nobody moved it elsewhere during the wait.
    if (t->fit_focus && t->server->active_toplevel == t->fit_focus_was && t->workspace && t->workspace->output)
        focus_toplevel(t, true);
    t->fit_focus = false;
    t->fit_focus_was = 0;
}

int fit_timeout(void* data) {
    auto* t = static_cast<tanvo_toplevel*>(data);
    t->fit_timer = nullptr;
    reveal(t);
    return 0;
}

// The largest window the usable area under the pointer holds, told before the first
// configure. The bounds are of the window's own area: the title bar takes its height from
// them, so they are told again when the title bar comes or goes before the window maps.
void bounds_send(tanvo_toplevel* t) {
    wlr_box u = usable_under_pointer(t->server);
    wlr_xdg_toplevel_set_bounds(t->xdg_toplevel, u.width, std::max(1, u.height - (t->ssd ? titlebar_h() : 0)));
}

void xdg_toplevel_commit(wl_listener* l, void*) {
    tanvo_toplevel* t = wl_container_of(l, t, commit);
    tanvo_server* s = t->server;
    wlr_xdg_surface* xs = t->xdg_toplevel->base;
    effects_committed(t);
    if (bg_effect_wanted(xs->surface, nullptr)) window_glass_update(t);
    ++t->commits;
    t->last_commit_ms = mono_ms();
    if (t->unresponsive) {
        t->unresponsive = false;
        dec_layout(t);
        ipc_broadcast(s, 2);
    }
    if (xs->initial_commit) {
        wlr_box u = usable_under_pointer(s);
        bounds_send(t);
        wlr_xdg_toplevel_set_wm_capabilities(t->xdg_toplevel, WLR_XDG_TOPLEVEL_WM_CAPABILITIES_WINDOW_MENU |
                                                                  WLR_XDG_TOPLEVEL_WM_CAPABILITIES_MAXIMIZE |
                                                                  WLR_XDG_TOPLEVEL_WM_CAPABILITIES_FULLSCREEN |
                                                                  WLR_XDG_TOPLEVEL_WM_CAPABILITIES_MINIMIZE);
        if (t->xdg_toplevel->requested.maximized) {
            wlr_xdg_toplevel_set_maximized(t->xdg_toplevel, true);
            wlr_xdg_toplevel_set_size(t->xdg_toplevel, u.width, u.height);
        } else if (int w, h; place_size_for(t, &w, &h) || last_size_for(t, &w, &h)) {
            wlr_xdg_toplevel_set_size(t->xdg_toplevel, w, h);
        } else {
            wlr_xdg_toplevel_set_size(t->xdg_toplevel, 0, 0);
        }
        t->configured = true;
        return;
    }
    if (s->cursor_mode == TANVO_CURSOR_RESIZE && s->grabbed_toplevel == t->id &&
        (s->resize_edges & (WLR_EDGE_LEFT | WLR_EDGE_TOP))) {
        wlr_box g = xs->geometry;
        int x = t->scene_tree->node.x, y = t->scene_tree->node.y;
        if (s->resize_edges & WLR_EDGE_LEFT) x = s->grab_geobox.x + s->grab_geobox.width - g.width;
        if (s->resize_edges & WLR_EDGE_TOP) y = s->grab_geobox.y + s->grab_geobox.height - g.height;
        wlr_scene_node_set_position(&t->scene_tree->node, x, y);
    }
    int w = xs->geometry.width, h = xs->geometry.height;
    if (tile_participates(t) && t->want_w > 0 &&
        s->grabbed_toplevel != t->id && (w != t->last_w || h != t->last_h) && (w != t->want_w || h != t->want_h))
        wlr_xdg_toplevel_set_size(t->xdg_toplevel, t->want_w, t->want_h);
    t->last_w = w;
    t->last_h = h;
    if (t->await_fit && w > 0 && h > 0 && w <= t->fit_w && h <= t->fit_h) reveal(t);
    dec_layout(t);
    enforce_fullscreen_pos(t);
}

void xdg_toplevel_map(wl_listener* l, void*) {
    tanvo_toplevel* t = wl_container_of(l, t, map);
    tanvo_server* s = t->server;
    wlr_xdg_toplevel* x = t->xdg_toplevel;
    t->mapped = true;
    wl_list_insert(&s->toplevels, &t->link);
    window_facts_changed();  // the window list's order
    tl_set_shown(t, !t->minimized);
    const char* app = x->app_id ? x->app_id : "";
    if (std::strcmp(app, "tanvo-exit") == 0 || std::strcmp(app, "tanvo-clips-overlay") == 0) {
        t->floating = true;
        t->skip_taskbar = true;
        if (std::strcmp(app, "tanvo-exit") == 0) g_session.exit_spawned_ms = 0;
    }
    tanvo_output* o = current_output(s);
    tanvo_workspace* ws = o && o->current_ws ? o->current_ws : workspace_by_num(s, 1);
    const bool fixed = x->current.min_width > 0 && x->current.min_height > 0 &&
                       x->current.min_width == x->current.max_width && x->current.min_height == x->current.max_height;
    if (fixed || x->parent) t->floating = true;
    // A system prompt floats above every window, whatever opens after it.
    if (system_prompt_client(wl_resource_get_client(x->resource))) {
        t->system_prompt = t->overlay_lift = t->floating = true;
        toplevel_reparent(t);
    }
    // A window opening while a prompt has the keys leaves them there.
    const bool takes_focus = t->system_prompt || !prompt_has_keyboard(s);
    bool rule_fullscreen = false;
    const Rule_Wish wish = config_apply_rules(t, app);
    if (wish.ws_num >= 1) ws = workspace_by_num(s, wish.ws_num);
    rule_fullscreen = wish.fullscreen;
    toplevel_set_workspace(t, ws);
    if (t->scene_tree->node.parent == &s->staging->tree) toplevel_reparent(t);
    wlr_box u = usable_under_pointer(s);
    wlr_box g = x->base->geometry;
    // Too large for the usable area with its title bar: asked to be smaller, and shown once it is.
    const int tb = t->ssd ? titlebar_h() : 0;
    if (!x->requested.fullscreen && (g.width > u.width || g.height + tb > u.height)) {
        t->fit_w = std::min(g.width, u.width);
        t->fit_h = std::min(g.height, std::max(1, u.height - tb));
        wlr_xdg_toplevel_set_size(x, t->fit_w, t->fit_h);
        t->await_fit = true;
        tl_set_shown(t, false);
        t->fit_timer = wl_event_loop_add_timer(s->loop, fit_timeout, t);
        wl_event_source_timer_update(t->fit_timer, 400);
    }
    // A window asked to be smaller is placed at that size now, so that windows opening
    // meanwhile leave it room, and placed again once it is that size (reveal).
    place_new(t);
    toplevel_geometry(t, &t->float_geo);
    arrange_soon(t);
    if (t->rule_follow && t->workspace && !t->workspace->output) goto_workspace(s, t->workspace->num);
    if (takes_focus && !t->await_fit && toplevel_visible(t)) focus_toplevel(t, true);
    if (takes_focus && t->await_fit) {
        t->fit_focus = true;
        t->fit_focus_was = s->active_toplevel;
    }
    if ((x->requested.fullscreen || rule_fullscreen) && !t->fullscreen) toplevel_set_fullscreen(t, true);
    else if (x->requested.maximized && !t->maximized) toplevel_toggle_maximize(t);
    anim_open_start(t);
    bg_frames_kick(s);  // frames go on while no screen shows it
    ipc_broadcast(s, 2);
    if (!t->show_queued) cursor_rebase(s);  // else once its tree is in the scene
}

void xdg_toplevel_unmap(wl_listener* l, void*) {
    tanvo_toplevel* t = wl_container_of(l, t, unmap);
    tanvo_server* s = t->server;
    if (t->fit_timer) wl_event_source_remove(t->fit_timer);
    t->fit_timer = nullptr;
    t->await_fit = false;
    if (t->mapped) place_remember(t);
    if (t->mapped) last_size_remember(t);
    if (t->mapped && !t->leaving) effect_close(t);  // a leaving client's played as it went
    standins_forget(t);
    if (switcher_active()) switcher_window_gone(s);
    effects_forget(t);
    if (s->active_toplevel == t->id) s->active_toplevel = 0;
    if (s->grabbed_toplevel == t->id) reset_cursor_mode(s);
    if (t->mapped) wl_list_remove(&t->link);
    window_facts_changed();  // the window list's order
    t->mapped = false;
    // What the compositor draws around the window (its title bar, border, dimming) goes
    // with it; a close effect plays on a copy of its own.
    tl_set_shown(t, false);
    // The windows of a leaving client tell the rest of the desktop once, after the last.
    if (t->leaving) return;
    overview_window_gone(s);
    ipc_broadcast(s, 2);
    wlr_surface* focused = s->seat->keyboard_state.focused_surface;
    if (!focused || focused == tl_surface(t) || !focused->mapped) focus_first_visible(s);
    arrange_workspace(t->workspace);
    idle_recompute(s);
    cursor_rebase(s);
}

void xdg_toplevel_destroy(wl_listener* l, void*) {
    tanvo_toplevel* t = wl_container_of(l, t, destroy);
    tanvo_server* s = t->server;
    wl_list_remove(&t->all_link);
    showing_forget(t);
    if (t->fit_timer) wl_event_source_remove(t->fit_timer);
    if (s->active_toplevel == t->id) s->active_toplevel = 0;
    tanvo_workspace* ws = t->workspace;
    if (t->workspace) wl_list_remove(&t->ws_link);
    for (wl_listener* x : {&t->map, &t->unmap, &t->commit, &t->destroy, &t->request_move, &t->request_resize,
                           &t->request_maximize, &t->request_fullscreen, &t->request_minimize, &t->request_window_menu,
                           &t->set_title, &t->set_app_id, &t->ping_timeout})
        listener_detach(x);
    // The window's tree holds the title bar and the other pictures drawn around it; the
    // client's surfaces in it are gone already.
    wlr_scene_node_destroy(&t->scene_tree->node);
    t->xdg_toplevel->base->data = nullptr;
    const bool leaving = t->leaving;
    tl_fullscreen_flag(t, false);
    std::free(t->tag);
    std::free(t);
    if (!leaving) arrange_workspace(ws);
}

bool valid_grab_serial(tanvo_server* s, std::uint32_t serial) {
    return wlr_seat_validate_pointer_grab_serial(s->seat, nullptr, serial);
}

void xdg_toplevel_request_move(wl_listener* l, void* data) {
    tanvo_toplevel* t = wl_container_of(l, t, request_move);
    auto* ev = static_cast<wlr_xdg_toplevel_move_event*>(data);
    if (valid_grab_serial(t->server, ev->serial)) begin_interactive(t, TANVO_CURSOR_MOVE, 0);
}

void xdg_toplevel_request_resize(wl_listener* l, void* data) {
    tanvo_toplevel* t = wl_container_of(l, t, request_resize);
    auto* ev = static_cast<wlr_xdg_toplevel_resize_event*>(data);
    if (valid_grab_serial(t->server, ev->serial)) begin_interactive(t, TANVO_CURSOR_RESIZE, ev->edges);
}

void xdg_toplevel_request_maximize(wl_listener* l, void*) {
    tanvo_toplevel* t = wl_container_of(l, t, request_maximize);
    if (!t->xdg_toplevel->base->initialized) return;
    if (t->xdg_toplevel->requested.maximized != t->maximized && t->mapped) toplevel_toggle_maximize(t);
    wlr_xdg_toplevel_set_maximized(t->xdg_toplevel, t->maximized);
    wlr_xdg_surface_schedule_configure(t->xdg_toplevel->base);
}

void xdg_toplevel_request_fullscreen(wl_listener* l, void*) {
    tanvo_toplevel* t = wl_container_of(l, t, request_fullscreen);
    if (!t->xdg_toplevel->base->initialized) return;
    if (t->mapped) toplevel_set_fullscreen(t, t->xdg_toplevel->requested.fullscreen);
    else wlr_xdg_surface_schedule_configure(t->xdg_toplevel->base);
}

void xdg_toplevel_request_minimize(wl_listener* l, void*) {
    tanvo_toplevel* t = wl_container_of(l, t, request_minimize);
    if (!t->xdg_toplevel->base->initialized || t->minimized || !t->mapped) return;
    toplevel_minimize(t);
}

// The window menu a window's request opened last: each press opens it once, so a window
// that asks again and again, with a serial it holds, neither redraws it nor keeps it open
// against the user.
struct Window_Menu_Asked {
    wl_client* client = nullptr;
    std::uint32_t press_serial = 0;  // the button press that opened it
    std::uint64_t key_press = 0;     // the key press that opened it, as counted by the seat
    std::uint32_t key_serial = 0;    // and the serial the window named then
};

// Serials wrap: one is later when it lies less than half the range ahead.
bool serial_after(std::uint32_t serial, std::uint32_t than) {
    return static_cast<std::int32_t>(serial - than) > 0;
}
Window_Menu_Asked g_window_menu;

// A window's menu, asked for by a click on its title bar or a key it took: the compositor's
// menu, the one its key opens, at the point the window names. A request that answers no
// button held on the window and no key it was sent is let go, as is one while the menu it
// opened is shown, or one for a press that opened it already.
void xdg_toplevel_request_window_menu(wl_listener* l, void* data) {
    tanvo_toplevel* t = wl_container_of(l, t, request_window_menu);
    auto* ev = static_cast<wlr_xdg_toplevel_show_window_menu_event*>(data);
    tanvo_server* s = t->server;
    wlr_surface* surface = t->xdg_toplevel->base->surface;
    if (!t->mapped || t->minimized || !t->surface_node) return;
    wl_client* asker = wl_resource_get_client(surface->resource);
    if (menu_is_open() && g_window_menu.client == asker) return;
    const wlr_seat_pointer_state& ps = s->seat->pointer_state;
    const bool clicked = ps.button_count > 0 && ev->serial != g_window_menu.press_serial &&
                         valid_grab_serial(s, ev->serial) && ps.focused_surface &&
                         wl_resource_get_client(ps.focused_surface->resource) == asker;
    wlr_seat_client* client = wlr_seat_client_for_wl_client(s->seat, asker);
    const bool keyed = !clicked && s->seat->keyboard_state.focused_surface == surface && client &&
                       s->key_press_client == asker && s->key_presses_sent != g_window_menu.key_press &&
                       (g_window_menu.key_press == 0 || serial_after(ev->serial, g_window_menu.key_serial)) &&
                       wlr_seat_client_validate_event_serial(client, ev->serial);
    if (!clicked && !keyed) return;
    int x = 0, y = 0;
    wlr_scene_node_coords(t->surface_node, &x, &y);
    const wlr_box& geometry = t->xdg_toplevel->base->geometry;
    const std::uint32_t button = clicked ? ps.buttons[ps.button_count - 1].button : 0;
    if (!menu_open(s, x + ev->x - geometry.x, y + ev->y - geometry.y, button, button != 0)) return;
    g_window_menu.client = asker;
    if (clicked)
        g_window_menu.press_serial = ev->serial;
    else {
        g_window_menu.key_press = s->key_presses_sent;
        g_window_menu.key_serial = ev->serial;
    }
}

void xdg_toplevel_ping_timeout(wl_listener* l, void*) {
    tanvo_toplevel* t = wl_container_of(l, t, ping_timeout);
    tl_ping_timeout(t);
}

void xdg_toplevel_set_title(wl_listener* l, void*) {
    tanvo_toplevel* t = wl_container_of(l, t, set_title);
    t->title_w = -1;
    dec_layout(t);
    ipc_broadcast(t->server, 2);
}

void xdg_toplevel_set_app_id(wl_listener* l, void*) {
    tanvo_toplevel* t = wl_container_of(l, t, set_app_id);
    ipc_broadcast(t->server, 2);
}

// ---- popups ----

// The surface at the root of a popup's parents, with the offset of the popup's parent from it.
wlr_surface* popup_root(wlr_xdg_popup* popup, double* ox, double* oy) {
    wlr_surface* root = popup->parent;
    for (int depth = 0; root && depth < 16; ++depth) {
        wlr_xdg_popup* up = wlr_xdg_popup_try_from_wlr_surface(root);
        if (!up) break;
        *ox += up->current.geometry.x;
        *oy += up->current.geometry.y;
        root = up->parent;
    }
    return root;
}

wl_list g_kb_popups = {&g_kb_popups, &g_kb_popups};

tanvo_popup* holding_popup_of(wlr_surface* surface) {
    tanvo_popup* p;
    wl_list_for_each(p, &g_kb_popups, kb_link) if (p->xdg_popup->base->surface == surface) return p;
    return nullptr;
}

void popup_kb_return_gone(wl_listener* l, void*) {
    tanvo_popup* p = wl_container_of(l, p, kb_return_destroy);
    listener_detach(&p->kb_return_destroy);
    p->kb_return = nullptr;
}

void popup_kb_release(tanvo_popup* p) {
    if (!p->kb_held) return;
    tanvo_server* s = p->server;
    p->kb_held = false;
    wl_list_remove(&p->kb_link);
    listener_detach(&p->kb_return_destroy);
    wlr_surface* back = p->kb_return;
    p->kb_return = nullptr;
    if (s->locked || s->seat->keyboard_state.focused_surface != p->xdg_popup->base->surface) return;
    if (tanvo_popup* parent = holding_popup_of(p->xdg_popup->parent)) {
        seat_keyboard_enter(s, parent->xdg_popup->base->surface);
        return;
    }
    seat_keyboard_enter(s, back && back->mapped ? back : nullptr);
}

// Menus of panels take the keyboard while they hold the pointer grab.
void xdg_popup_map(wl_listener* l, void*) {
    tanvo_popup* p = wl_container_of(l, p, map);
    tanvo_server* s = p->server;
    if (s->locked || p->kb_held || !wlr_seat_pointer_has_grab(s->seat)) return;
    double ox = 0, oy = 0;
    wlr_surface* root = popup_root(p->xdg_popup, &ox, &oy);
    if (!root || !wlr_layer_surface_v1_try_from_wlr_surface(root)) return;
    wlr_surface* cur = s->seat->keyboard_state.focused_surface;
    if (tanvo_popup* h = holding_popup_of(cur)) cur = h->kb_return;
    p->kb_return = cur;
    if (cur) listen(&cur->events.destroy, &p->kb_return_destroy, popup_kb_return_gone);
    p->kb_held = true;
    wl_list_insert(&g_kb_popups, &p->kb_link);
    seat_keyboard_enter(s, p->xdg_popup->base->surface);
}

void xdg_popup_unmap(wl_listener* l, void*) {
    tanvo_popup* p = wl_container_of(l, p, unmap);
    popup_kb_release(p);
}

// Places a popup by its rules within its output (a window's: the area the bars leave). The
// box is in the coordinates of the popup's root surface, whatever popups lie between: wlroots
// takes the place of each of those away itself.
void popup_unconstrain(tanvo_popup* p) {
    tanvo_server* s = p->server;
    wlr_xdg_popup* popup = p->xdg_popup;
    double ox = 0, oy = 0;
    wlr_surface* root = popup_root(popup, &ox, &oy);
    if (!root) return;
    if (auto* ls = wlr_layer_surface_v1_try_from_wlr_surface(root)) {
        tanvo_layer_surface* rec = static_cast<tanvo_layer_surface*>(ls->data);
        if (!rec || !ls->output) return;
        wlr_box ob;
        wlr_output_layout_get_box(s->output_layout, ls->output, &ob);
        wlr_box box = {ob.x - rec->scene->tree->node.x, ob.y - rec->scene->tree->node.y, ob.width, ob.height};
        wlr_xdg_popup_unconstrain_from_box(popup, &box);
        return;
    }
    tanvo_toplevel* t = toplevel_from_surface(s, root);
    if (!t) return;
    int wx = t->scene_tree->node.x, wy = t->scene_tree->node.y;
    tanvo_output* o = output_at(s, wx + 1, wy + 1);
    if (!o) return;
    // A window's menus stay on the area the bars leave, as the window does; a full-screen
    // window's may take the whole output. The window's tree is at its window geometry, which
    // lies that far into its surface.
    wlr_box ob;
    output_box(o, &ob);
    if (!t->fullscreen && o->usable.width > 0 && o->usable.height > 0) ob = o->usable;
    const wlr_box& g = t->xdg_toplevel->base->geometry;
    wlr_box box = {ob.x - wx + g.x, ob.y - wy + g.y, ob.width, ob.height};
    wlr_xdg_popup_unconstrain_from_box(popup, &box);
}

void xdg_popup_commit(wl_listener* l, void*) {
    tanvo_popup* p = wl_container_of(l, p, commit);
    if (p->xdg_popup->base->initial_commit) {
        popup_unconstrain(p);
        wlr_xdg_surface_schedule_configure(p->xdg_popup->base);
    }
    if (bg_effect_wanted(p->xdg_popup->base->surface, nullptr)) bg_effect_apply(p->server, p->xdg_popup->base->surface);
}

void xdg_popup_reposition(wl_listener* l, void*) {
    tanvo_popup* p = wl_container_of(l, p, reposition);
    popup_unconstrain(p);
}

void xdg_popup_destroy(wl_listener* l, void*) {
    tanvo_popup* p = wl_container_of(l, p, destroy);
    popup_kb_release(p);
    for (wl_listener* x : {&p->commit, &p->reposition, &p->destroy, &p->map, &p->unmap}) listener_detach(x);
    std::free(p);
}

void decoration_request_mode(wl_listener* l, void* data);
void decoration_destroy(wl_listener* l, void* data);

struct tanvo_decoration {
    wlr_xdg_toplevel_decoration_v1* deco;
    wl_listener request_mode, destroy, commit;
};

void decoration_apply(tanvo_decoration* d) {
    if (!d->deco->toplevel->base->initialized) return;
    auto mode = d->deco->requested_mode == WLR_XDG_TOPLEVEL_DECORATION_V1_MODE_CLIENT_SIDE
                    ? WLR_XDG_TOPLEVEL_DECORATION_V1_MODE_CLIENT_SIDE
                    : WLR_XDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE;
    wlr_xdg_toplevel_decoration_v1_set_mode(d->deco, mode);
    if (auto* tree = static_cast<wlr_scene_tree*>(d->deco->toplevel->base->data))
        if (auto* t = static_cast<tanvo_toplevel*>(tree->node.data)) {
            const bool ssd = mode == WLR_XDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE;
            if (ssd != t->ssd) {
                t->ssd = ssd;
                // Decided in the same commit as the first configure: that one says the bounds
                // the window keeps, with or without its title bar.
                if (!t->mapped) bounds_send(t);
                dec_layout(t);
                arrange_workspace(t->workspace);
            }
        }
}

void decoration_request_mode(wl_listener* l, void*) {
    tanvo_decoration* d = wl_container_of(l, d, request_mode);
    decoration_apply(d);
}

void decoration_commit(wl_listener* l, void*) {
    tanvo_decoration* d = wl_container_of(l, d, commit);
    if (d->deco->toplevel->base->initial_commit) decoration_apply(d);
}

void decoration_destroy(wl_listener* l, void*) {
    tanvo_decoration* d = wl_container_of(l, d, destroy);
    listener_detach(&d->request_mode);
    listener_detach(&d->destroy);
    listener_detach(&d->commit);
    std::free(d);
}

}  // namespace

void kb_popups_yield(tanvo_server* s, tanvo_toplevel* raised) {
    wlr_surface* raised_surface = raised ? tl_surface(raised) : nullptr;
    wl_client* owner = raised_surface ? wl_resource_get_client(raised_surface->resource) : nullptr;
    tanvo_popup *p, *next;
    wl_list_for_each_safe(p, next, &g_kb_popups, kb_link) {
        if (wlr_seat_pointer_has_grab(s->seat) && p->xdg_popup->base->client->client != owner)
            wlr_seat_pointer_end_grab(s->seat);
        p->kb_held = false;
        wl_list_remove(&p->kb_link);
        listener_detach(&p->kb_return_destroy);
        p->kb_return = nullptr;
    }
}

void server_new_decoration(wl_listener*, void* data) {
    auto* deco = static_cast<wlr_xdg_toplevel_decoration_v1*>(data);
    auto* d = static_cast<tanvo_decoration*>(std::calloc(1, sizeof(tanvo_decoration)));
    d->deco = deco;
    listen(&deco->events.request_mode, &d->request_mode, decoration_request_mode);
    listen(&deco->events.destroy, &d->destroy, decoration_destroy);
    listen(&deco->toplevel->base->surface->events.commit, &d->commit, decoration_commit);
    decoration_apply(d);
}

void popup_track(tanvo_server* s, wlr_scene_tree* parent, wlr_xdg_popup* popup) {
    auto* p = static_cast<tanvo_popup*>(std::calloc(1, sizeof(tanvo_popup)));
    if (!p) return;
    p->xdg_popup = popup;
    p->server = s;
    wlr_scene_tree* tree = wlr_scene_xdg_surface_create(parent, popup->base);
    popup->base->data = tree;
    listen(&popup->base->surface->events.commit, &p->commit, xdg_popup_commit);
    listen(&popup->events.reposition, &p->reposition, xdg_popup_reposition);
    listen(&popup->events.destroy, &p->destroy, xdg_popup_destroy);
    listen(&popup->base->surface->events.map, &p->map, xdg_popup_map);
    listen(&popup->base->surface->events.unmap, &p->unmap, xdg_popup_unmap);
}

void server_new_xdg_popup(wl_listener* l, void* data) {
    tanvo_server* s = wl_container_of(l, s, new_xdg_popup);
    auto* popup = static_cast<wlr_xdg_popup*>(data);
    if (!popup->parent) return;
    wlr_xdg_surface* parent = wlr_xdg_surface_try_from_wlr_surface(popup->parent);
    if (!parent || !parent->data) return;  // layer-surface popups are tracked by their layer surface
    popup_track(s, static_cast<wlr_scene_tree*>(parent->data), popup);
}

void server_new_xdg_toplevel(wl_listener* l, void* data) {
    tanvo_server* s = wl_container_of(l, s, new_xdg_toplevel);
    auto* x = static_cast<wlr_xdg_toplevel*>(data);
    auto* t = static_cast<tanvo_toplevel*>(std::calloc(1, sizeof(tanvo_toplevel)));
    t->server = s;
    t->id = ++s->next_toplevel_id;
    t->kind = ZVO_XDG;
    t->xdg_toplevel = x;
    wl_list_insert(&s->xdg_all, &t->all_link);
    // The window's tree sits at the client area's origin, decorations lie above it; the
    // scene's xdg-surface node keeps its own origin at the window geometry's corner, so
    // a border the client draws around it (shadows) lies outside the client area.
    t->scene_tree = wlr_scene_tree_create(&s->staging->tree);
    t->scene_tree->node.data = t;
    // Disabled (it shows nothing yet) until it joins the scene as it maps (toplevel_reparent
    // moves it there): what is made in it meanwhile costs the scene nothing.
    t->scene_tree->node.enabled = false;
    t->show_pending = true;
    wlr_scene_tree* surfaces = wlr_scene_xdg_surface_create(t->scene_tree, x->base);
    surfaces->node.data = t;
    t->surface_node = &surfaces->node;
    x->base->data = surfaces;
    listen(&x->base->events.ping_timeout, &t->ping_timeout, xdg_toplevel_ping_timeout);
    dec_create(t);
    listen(&x->base->surface->events.map, &t->map, xdg_toplevel_map);
    listen(&x->base->surface->events.unmap, &t->unmap, xdg_toplevel_unmap);
    listen(&x->base->surface->events.commit, &t->commit, xdg_toplevel_commit);
    listen(&x->events.destroy, &t->destroy, xdg_toplevel_destroy);
    listen(&x->events.request_move, &t->request_move, xdg_toplevel_request_move);
    listen(&x->events.request_resize, &t->request_resize, xdg_toplevel_request_resize);
    listen(&x->events.request_maximize, &t->request_maximize, xdg_toplevel_request_maximize);
    listen(&x->events.request_fullscreen, &t->request_fullscreen, xdg_toplevel_request_fullscreen);
    listen(&x->events.request_minimize, &t->request_minimize, xdg_toplevel_request_minimize);
    listen(&x->events.request_show_window_menu, &t->request_window_menu, xdg_toplevel_request_window_menu);
    listen(&x->events.set_title, &t->set_title, xdg_toplevel_set_title);
    listen(&x->events.set_app_id, &t->set_app_id, xdg_toplevel_set_app_id);
}

namespace {
// The data of a token whose maker held the keyboard when it made it.
char g_made_with_the_keyboard;

bool same_client(wlr_surface* a, wlr_surface* b) {
    return a && b && wl_resource_get_client(a->resource) == wl_resource_get_client(b->resource);
}
}  // namespace

void server_xdg_activation_new_token(wl_listener* l, void* data) {
    tanvo_server* s = wl_container_of(l, s, xdg_activation_new_token);
    auto* token = static_cast<wlr_xdg_activation_token_v1*>(data);
    // The seat and serial are an input the maker had (wlroots checks); the keyboard was its.
    if (token->seat && same_client(token->surface, s->seat->keyboard_state.focused_surface))
        token->data = &g_made_with_the_keyboard;
}

void server_xdg_activation_activate(wl_listener* l, void* data) {
    tanvo_server* s = wl_container_of(l, s, xdg_activation_activate);
    auto* ev = static_cast<wlr_xdg_activation_v1_request_activate_event*>(data);
    tanvo_toplevel* t = toplevel_from_surface(s, ev->surface);
    wlr_surface* focused = s->seat->keyboard_state.focused_surface;
    if (!t || !t->mapped || focused == ev->surface) return;
    // A token of the client with the keyboard, or one its maker made while it held the
    // keyboard (the launcher a program was started from, closed since).
    bool legit = ev->token->seat &&
                 (ev->token->data == &g_made_with_the_keyboard || same_client(ev->token->surface, focused)) &&
                 (t->system_prompt || !prompt_has_keyboard(s));
    bool blocked = false;
    tanvo_output* o = t->workspace && t->workspace->output ? t->workspace->output : current_output(s);
    if (o) {
        tanvo_toplevel* x;
        wl_list_for_each(x, &s->toplevels, link) if (x != t && x->fullscreen && toplevel_visible(x) &&
                                                     x->workspace->output == o) blocked = true;
    }
    if (legit && !blocked) {
        if (t->workspace && !t->workspace->output) {
            if (tanvo_output* cur = current_output(s)) output_set_current(cur, t->workspace);
        }
        t->urgent = false;
        focus_toplevel(t, true);
        return;
    }
    if (!t->urgent) {
        t->urgent = true;
        ipc_broadcast(s, 2);
    }
}

void toplevel_handle_tag(wl_listener* l, void* data) {
    tanvo_server* s = wl_container_of(l, s, toplevel_tag);
    auto* ev = static_cast<wlr_xdg_toplevel_tag_manager_v1_set_tag_event*>(data);
    tanvo_toplevel* t;
    wl_list_for_each(t, &s->xdg_all, all_link) {
        if (t->xdg_toplevel != ev->toplevel) continue;
        std::free(t->tag);
        t->tag = nullptr;
        std::size_t n = ev->tag ? std::strlen(ev->tag) : 0;
        if (n > 0 && n < 160 && !std::strpbrk(ev->tag, "\t\n")) t->tag = strdup(ev->tag);
        ipc_broadcast(s, 2);
        return;
    }
}

namespace {

// The close effect plays for this many of a leaving client's windows, the topmost.
constexpr int leaving_close_effects = 8;

// The box what shows of a subtree covers, in layout coordinates.
struct Extent {
    int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
    bool unsized = false;  // it holds a node whose size the scene keeps to itself
};

// Adds a node and its shown subtree, its parent at x, y.
void extent_add(Extent& e, wlr_scene_node* n, int x, int y) {
    if (!n->enabled) return;
    x += n->x;
    y += n->y;
    int w = 0, h = 0;
    Shadow_Look look;
    if (n->type == WLR_SCENE_NODE_TREE) {
        wlr_scene_node* child;
        wl_list_for_each(child, &wlr_scene_tree_from_node(n)->children, link) extent_add(e, child, x, y);
        return;
    } else if (n->type == WLR_SCENE_NODE_RECT) {
        const wlr_scene_rect* r = wlr_scene_rect_from_node(n);
        w = r->width, h = r->height;
    } else if (n->type == WLR_SCENE_NODE_BUFFER) {
        const wlr_scene_buffer* b = wlr_scene_buffer_from_node(n);
        w = b->dst_width, h = b->dst_height;
        if ((w < 1 || h < 1) && b->buffer) {
            w = b->buffer->width, h = b->buffer->height;
            if (b->transform & WL_OUTPUT_TRANSFORM_90) std::swap(w, h);
        }
    } else if (fx_shadow_of(n, &look)) {
        w = look.width, h = look.height;
    } else {
        e.unsized = true;
        return;
    }
    if (w < 1 || h < 1) return;
    e.x0 = std::min(e.x0, x), e.y0 = std::min(e.y0, y);
    e.x1 = std::max(e.x1, x + w), e.y1 = std::max(e.y1, y + h);
}

// Disables a node and every node below it without the scene's update of each (which walks
// every node shown); the scene still holds what they showed until an update over their box.
void disable_quietly(wlr_scene_node* n) {
    n->enabled = false;
    if (n->type != WLR_SCENE_NODE_TREE) return;
    wlr_scene_node* child;
    wl_list_for_each(child, &wlr_scene_tree_from_node(n)->children, link) disable_quietly(child);
}

// A clear rectangle in a tree of its own, disabled, kept for scene_change_at_once: sized and
// placed while its tree is disabled (which costs the scene nothing), then shown (one update).
struct Scene_Probe {
    wlr_scene_tree* tree = nullptr;
    wlr_scene_rect* rect = nullptr;
    wl_listener gone;
};
Scene_Probe g_probe;

wlr_scene_rect* scene_probe(tanvo_server* s) {
    if (g_probe.rect) return g_probe.rect;
    g_probe.tree = wlr_scene_tree_create(&s->scene->tree);
    if (!g_probe.tree) return nullptr;
    wlr_scene_node_set_enabled(&g_probe.tree->node, false);
    const float clear[4] = {0, 0, 0, 0};
    g_probe.rect = wlr_scene_rect_create(g_probe.tree, 0, 0, clear);
    if (!g_probe.rect) {
        wlr_scene_node_destroy(&g_probe.tree->node);
        g_probe.tree = nullptr;
        return nullptr;
    }
    listen(&g_probe.tree->node.events.destroy, &g_probe.gone, [](wl_listener* l, void*) {
        listener_detach(l);
        g_probe.tree = nullptr;
        g_probe.rect = nullptr;
    });
    return g_probe.rect;
}

// Shows or hides windows with one update of the scene: each tree is enabled or disabled
// quietly, and the clear probe, placed over their box, shown and disabled quietly again, has
// the scene work out what shows there now (and on which outputs each surface is) and draw it
// again (the probe is clear: what shows under it is the same whether it is there or not). The
// scene's own update of each window, and of each of its nodes as it is made, moved or
// destroyed, walks every node shown: thousands of windows would cost the square of their
// number; a probe made, placed, sized and destroyed each time walked it four times.
void scene_change_at_once(tanvo_server* s, const std::vector<tanvo_toplevel*>& windows, bool show) {
    if (windows.empty()) return;
    wlr_scene_rect* probe = scene_probe(s);
    if (!probe) {  // each window changes by itself (a hidden one as it is destroyed)
        if (show)
            for (tanvo_toplevel* t : windows) wlr_scene_node_set_enabled(&t->scene_tree->node, true);
        return;
    }
    Extent e;
    for (tanvo_toplevel* t : windows) {
        if (!t->scene_tree) continue;
        wlr_scene_node* top = &t->scene_tree->node;
        if (show) top->enabled = true;
        if (int x, y; wlr_scene_node_coords(top, &x, &y)) extent_add(e, top, x - top->x, y - top->y);
        if (!show) disable_quietly(top);
    }
    if (e.unsized) {
        wlr_box all;
        wlr_output_layout_get_box(s->output_layout, nullptr, &all);
        e.x0 = std::min(e.x0, all.x), e.y0 = std::min(e.y0, all.y);
        e.x1 = std::max(e.x1, all.x + all.width), e.y1 = std::max(e.y1, all.y + all.height);
    }
    if (e.x1 <= e.x0 || e.y1 <= e.y0) return;
    wlr_scene_node_set_position(&probe->node, e.x0, e.y0);
    wlr_scene_rect_set_size(probe, e.x1 - e.x0, e.y1 - e.y0);
    wlr_scene_node_set_enabled(&g_probe.tree->node, true);
    g_probe.tree->node.enabled = false;
}

// The windows shown in this loop turn whose trees join the scene at its end, and the
// workspaces they mapped on, laid out then.
std::vector<tanvo_toplevel*> g_showing;
std::vector<tanvo_workspace*> g_arranging;
wl_event_source* g_showing_idle;

// The end of a turn in which windows were shown: the workspaces they mapped on are laid out
// (their trees still out of the scene, where moving them costs it nothing), the trees join the
// scene in one update of it, and the pointer finds what is under it now.
void showing_end(void* data) {
    auto* s = static_cast<tanvo_server*>(data);
    g_showing_idle = nullptr;
    std::vector<tanvo_workspace*> arranging;
    arranging.swap(g_arranging);
    tanvo_workspace* ws;
    wl_list_for_each(ws, &s->workspaces, link) {
        if (std::ranges::find(arranging, ws) != arranging.end()) arrange_workspace(ws);
    }
    std::vector<tanvo_toplevel*> shown;
    shown.reserve(g_showing.size());
    for (tanvo_toplevel* t : g_showing) {
        t->show_queued = false;
        if (t->show_pending) shown.push_back(t);
        t->show_pending = false;
    }
    g_showing.clear();
    scene_change_at_once(s, shown, true);
    for (tanvo_toplevel* t : shown) x_stack_raised(t);  // each joined its tree on top
    cursor_rebase(s);
}

}  // namespace

void arrange_soon(tanvo_toplevel* t) {
    if (!t->show_queued) {
        arrange_workspace(t->workspace);
        return;
    }
    if (t->workspace && std::ranges::find(g_arranging, t->workspace) == g_arranging.end())
        g_arranging.push_back(t->workspace);
}

void showing_forget(tanvo_toplevel* t) {
    if (t->show_queued) std::erase(g_showing, t);
    t->show_queued = t->show_pending = false;
}

Leaving_Windows client_windows_leaving(tanvo_server* s, wl_client* client) {
    std::vector<tanvo_toplevel*> going;
    Leaving_Windows out;
    auto& ws = out.workspaces;
    tanvo_toplevel* t;
    wl_list_for_each(t, &s->xdg_all, all_link) {
        // X11 windows are Xwayland's, whose going they follow by themselves.
        if (t->kind != ZVO_XDG || t->xdg_toplevel->base->client->client != client) continue;
        t->leaving = true;
        going.push_back(t);
        if (t->workspace && std::find(ws.begin(), ws.end(), t->workspace) == ws.end()) ws.push_back(t->workspace);
    }
    out.count = static_cast<int>(going.size());
    if (going.empty()) return out;
    int effects = 0;
    wl_list_for_each(t, &s->toplevels, link) {
        if (effects == leaving_close_effects) break;
        if (t->leaving) effect_close(t), ++effects;
    }
    scene_change_at_once(s, going, false);
    return out;
}

void client_windows_gone(tanvo_server* s, const Leaving_Windows& gone) {
    if (gone.count == 0) return;
    wlr_surface* focused = s->seat->keyboard_state.focused_surface;
    if (!focused || !focused->mapped) focus_first_visible(s);
    for (tanvo_workspace* ws : gone.workspaces) arrange_workspace(ws);
    overview_window_gone(s);
    ipc_broadcast(s, 2);
    idle_recompute(s);
    cursor_rebase(s);
}

void scene_set_enabled(wlr_scene_node* n, bool on) {
    int x, y;
    if (n->enabled != on && n->parent && !wlr_scene_node_coords(&n->parent->node, &x, &y))
        n->enabled = on;
    else
        wlr_scene_node_set_enabled(n, on);
}

void scene_reparent(wlr_scene_node* n, wlr_scene_tree* parent) {
    if (n->enabled || n->parent == parent) {
        wlr_scene_node_reparent(n, parent);
        return;
    }
    wl_list_remove(&n->link);
    n->parent = parent;
    wl_list_insert(parent->children.prev, &n->link);  // on top, as the scene's own does
}

void scene_raise_in_order(std::span<wlr_scene_node* const> nodes) {
    if (nodes.empty()) return;
    const wl_list* at = &nodes.back()->parent->children;
    bool in_order = true;
    for (auto n = nodes.rbegin(); n != nodes.rend() && in_order; ++n) {
        in_order = at->prev == &(*n)->link;
        at = at->prev;
    }
    if (in_order) return;
    for (wlr_scene_node* n : nodes) wlr_scene_node_raise_to_top(n);
}

void tl_set_shown(tanvo_toplevel* t, bool shown) {
    if (!t->show_pending) {
        wlr_scene_node_set_enabled(&t->scene_tree->node, shown);
        return;
    }
    if (!shown) {  // its tree is disabled already
        t->show_pending = false;
        return;
    }
    if (t->show_queued) return;
    if (!g_showing_idle) g_showing_idle = wl_event_loop_add_idle(t->server->loop, showing_end, t->server);
    if (!g_showing_idle) {
        showing_forget(t);
        wlr_scene_node_set_enabled(&t->scene_tree->node, true);
        return;
    }
    g_showing.push_back(t);
    t->show_queued = true;
}

tanvo_toplevel* toplevel_by_id(tanvo_server* s, std::uint32_t id) {
    if (!id) return nullptr;
    tanvo_toplevel* t;
    wl_list_for_each(t, &s->xdg_all, all_link) if (t->id == id) return t;
    return nullptr;
}

tanvo_toplevel* toplevel_from_surface(tanvo_server* s, wlr_surface* surface) {
    if (!surface) return nullptr;
    wlr_surface* root = wlr_surface_get_root_surface(surface);
    if (tanvo_toplevel* t = xwl_toplevel_of(root)) return t;
    wlr_xdg_toplevel* x = wlr_xdg_toplevel_try_from_wlr_surface(root);
    if (!x) return nullptr;
    tanvo_toplevel* t;
    wl_list_for_each(t, &s->xdg_all, all_link) if (t->xdg_toplevel == x) return t;
    return nullptr;
}

tanvo_toplevel* desktop_toplevel_at(tanvo_server* s, double lx, double ly, wlr_surface** surface, double* sx,
                                    double* sy) {
    wlr_scene_node* node = wlr_scene_node_at(&s->scene->tree.node, lx, ly, sx, sy);
    *surface = nullptr;
    if (!node || node->type != WLR_SCENE_NODE_BUFFER) return nullptr;
    wlr_scene_surface* ss = wlr_scene_surface_try_from_buffer(wlr_scene_buffer_from_node(node));
    if (!ss) return nullptr;
    *surface = ss->surface;
    for (wlr_scene_tree* tree = node->parent; tree; tree = tree->node.parent) {
        if (tree->node.data) {
            auto* t = static_cast<tanvo_toplevel*>(tree->node.data);
            tanvo_toplevel* x;
            wl_list_for_each(x, &s->xdg_all, all_link) if (x == t) return t;
            return nullptr;
        }
    }
    return nullptr;
}

void toplevel_geometry(tanvo_toplevel* t, wlr_box* box) {
    const Box b = tl_box(t);
    *box = {b.x, b.y, b.width, b.height};
}

}  // namespace comp
