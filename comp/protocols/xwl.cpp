// X11 programs through Xwayland: ordinary windows are managed like Wayland windows (a
// tanvo_toplevel of kind ZVO_XWL, shown and listed only while mapped); override-redirect
// windows (menus, tooltips, games that bypass window management) are shown unmanaged
// above normal windows. A window may change between the two kinds at run time. A window
// manager's connection that another X client cut has Xwayland started again.
#include "comp/protocols/stack_plan.hpp"
#include "comp/server/config.hpp"
#include "comp/server/power.hpp"
#include "comp/server/server.hpp"

#include "comp/server/log.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>
#include <xcb/res.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace comp {

namespace {

struct tanvo_unmanaged {
    wl_list link;  // server.xwl_unmanaged
    tanvo_server* server;
    wlr_xwayland_surface* xwl;
    wlr_scene_tree* scene_tree;  // while mapped
    wl_listener associate, dissociate, destroy, set_geometry, request_configure, map, unmap, set_override_redirect;
};

tanvo_toplevel* new_managed(tanvo_server* s, wlr_xwayland_surface* xwl);
tanvo_unmanaged* new_unmanaged(tanvo_server* s, wlr_xwayland_surface* xwl);
void managed_map(tanvo_toplevel* t);
void managed_unmap(tanvo_toplevel* t);
void managed_free(tanvo_toplevel* t);
void unmanaged_map_now(tanvo_unmanaged* u);
void unmanaged_unmap_now(tanvo_unmanaged* u);
void unmanaged_free(tanvo_unmanaged* u);
void um_associate(wl_listener* l, void*);
void x_window_seen(wlr_xwayland_surface* xwl);

bool tiled(tanvo_toplevel* t) {
    return tile_participates(t);
}

bool fixed_size(wlr_xwayland_surface* x) {
    const xcb_size_hints_t* h = x->size_hints;
    return h && h->min_width > 0 && h->min_height > 0 && h->min_width == h->max_width && h->min_height == h->max_height;
}

// ---- stacking ----

// The X server's stacking of the managed X windows follows the scene's order, put right once a
// turn. The scene's own restacking (of each X surface that a change of the scene covers whole,
// each restack writing the whole stacking list to the X server) made mapping the n-th window
// cost about n times the first; here only the windows whose place changed are restacked
// (stack_plan.hpp).
std::unordered_map<wlr_scene_node*, tanvo_toplevel*> g_x_trees;  // the mapped managed X windows' trees
std::vector<tanvo_toplevel*> g_x_order;  // those windows as the X server was last told, bottom first
// What changed since: one X window raised to the top of its tree (as a window maps or is
// focused), or anything else.
tanvo_toplevel* g_x_raised;
bool g_x_changed;
wl_event_source* g_x_stack_idle;
int g_x_mapped;  // managed X windows mapped: without any, nothing is looked at

// The X windows in the scene's order, bottom first: a window's place is its tree's (a mirror
// of it elsewhere in the scene does not count); trees are not walked into, so each turn
// costs a step per window rather than a lookup per surface.
void x_stack_collect(wlr_scene_node* n, std::vector<tanvo_toplevel*>& out) {
    if (n->type != WLR_SCENE_NODE_TREE) return;
    if (const auto it = g_x_trees.find(n); it != g_x_trees.end()) {
        if (!it->second->xwl->override_redirect) out.push_back(it->second);
        return;
    }
    wlr_scene_node* child;
    wl_list_for_each(child, &wlr_scene_tree_from_node(n)->children, link) x_stack_collect(child, out);
}

// The whole order read from the scene; only the windows outside the longest run already in
// the X server's order move (stack_kept).
void x_stack_read(tanvo_server* s) {
    std::vector<tanvo_toplevel*> now;
    now.reserve(g_x_trees.size());
    x_stack_collect(&s->scene->tree.node, now);
    std::unordered_map<tanvo_toplevel*, std::size_t> was;
    was.reserve(g_x_order.size());
    for (std::size_t i = 0; i < g_x_order.size(); ++i) was.emplace(g_x_order[i], i);
    std::vector<std::size_t> places(now.size(), stack_place_new);
    for (std::size_t i = 0; i < now.size(); ++i)
        if (const auto it = was.find(now[i]); it != was.end()) places[i] = it->second;
    const std::vector<bool> keep = stack_kept(places);
    for (std::size_t i = 0; i < now.size(); ++i) {
        if (keep[i]) continue;
        if (i == 0)
            wlr_xwayland_surface_restack(now[i]->xwl, nullptr, XCB_STACK_MODE_BELOW);
        else
            wlr_xwayland_surface_restack(now[i]->xwl, now[i - 1]->xwl, XCB_STACK_MODE_ABOVE);
    }
    g_x_order = std::move(now);
}

// The one change being `t` raised to the top of its tree: where the X window on top, or the
// one below it when that is `t`, lies in that tree, `t` is on top of every X window, and only
// it moves, without a look at the others. False when that does not hold.
bool x_stack_raise(tanvo_server* s, tanvo_toplevel* t) {
    if (!t->mapped || !t->scene_tree || t->xwl->override_redirect || !g_x_trees.contains(&t->scene_tree->node))
        return false;
    wlr_scene_node* n = &t->scene_tree->node;
    wlr_scene_tree* parent = n->parent;
    if (!parent || n->link.next != &parent->children || g_x_order.empty()) return false;
    wlr_scene_tree* root = parent;
    while (root->node.parent) root = root->node.parent;
    if (root != &s->scene->tree) return false;
    tanvo_toplevel* top = g_x_order.back();
    tanvo_toplevel* below = top != t ? top : g_x_order.size() >= 2 ? g_x_order[g_x_order.size() - 2] : nullptr;
    if (below && below->scene_tree->node.parent != parent) return false;
    if (top == t) return true;
    std::erase(g_x_order, t);
    wlr_xwayland_surface_restack(t->xwl, top->xwl, XCB_STACK_MODE_ABOVE);
    g_x_order.push_back(t);
    return true;
}

void x_stack_sync(void* data) {
    auto* s = static_cast<tanvo_server*>(data);
    g_x_stack_idle = nullptr;
    tanvo_toplevel* raised = std::exchange(g_x_raised, nullptr);
    if (std::exchange(g_x_changed, false) || !raised || !x_stack_raise(s, raised)) x_stack_read(s);
}

void x_stack_forget(tanvo_toplevel* t) {
    if (t->scene_tree) g_x_trees.erase(&t->scene_tree->node);
    std::erase(g_x_order, t);
    if (g_x_raised == t) {
        g_x_raised = nullptr;
        g_x_changed = true;
    }
}

// ---- managed windows ----

// Xwayland may commit a window's first picture before the window manager has paired the
// surface with its X window; wlroots then leaves it unmapped until another commit, which
// Xwayland holds back until the picture's frame callback, which an unmapped surface never
// gets. A surface that already holds a picture when it is paired is shown at once.
void map_if_drawn(wlr_surface* surface) {
    if (!surface->mapped && wlr_surface_has_buffer(surface)) wlr_surface_map(surface);
}

// Each of an X11 window's events may change what the window list says of it
// (window_facts_changed).
void xwl_commit(wl_listener* l, void*) {
    window_facts_changed();
    tanvo_toplevel* t = wl_container_of(l, t, commit);
    ++t->commits;
    t->last_commit_ms = mono_ms();
    if (t->mapped) enforce_fullscreen_pos(t);
    // The X server draws the window at a new size some time after it was asked for it, under
    // load after it reported the new geometry too: the bar follows the picture as it comes.
    if (t->mapped) dec_follow_surface(t);
    if (t->unresponsive) {
        t->unresponsive = false;
        t->title_w = -1;
        if (t->mapped) dec_layout(t);
        ipc_broadcast(t->server, 2);
    }
}

void xwl_map(wl_listener* l, void*) {
    window_facts_changed();
    tanvo_toplevel* t = wl_container_of(l, t, map);
    managed_map(t);
}

void xwl_unmap(wl_listener* l, void*) {
    window_facts_changed();
    tanvo_toplevel* t = wl_container_of(l, t, unmap);
    managed_unmap(t);
}

void xwl_associate(wl_listener* l, void*) {
    window_facts_changed();
    tanvo_toplevel* t = wl_container_of(l, t, associate);
    wlr_surface* surface = t->xwl->surface;
    listen(&surface->events.map, &t->map, xwl_map);
    listen(&surface->events.unmap, &t->unmap, xwl_unmap);
    listen(&surface->events.commit, &t->commit, xwl_commit);
    // The surface may have been shown before it was paired with its X window.
    if (surface->mapped)
        managed_map(t);
    else
        map_if_drawn(surface);
}

void xwl_dissociate(wl_listener* l, void*) {
    window_facts_changed();
    tanvo_toplevel* t = wl_container_of(l, t, dissociate);
    if (t->mapped) managed_unmap(t);
    for (wl_listener* x : {&t->map, &t->unmap, &t->commit}) listener_detach(x);
}

void xwl_destroy(wl_listener* l, void*) {
    window_facts_changed();
    tanvo_toplevel* t = wl_container_of(l, t, destroy);
    if (t->mapped) managed_unmap(t);
    managed_free(t);
}

void xwl_request_configure(wl_listener* l, void* data) {
    window_facts_changed();
    tanvo_toplevel* t = wl_container_of(l, t, xwl_configure);
    auto* ev = static_cast<wlr_xwayland_surface_configure_event*>(data);
    if (!t->mapped) {
        wlr_xwayland_surface_configure(t->xwl, ev->x, ev->y, ev->width, ev->height);
        return;
    }
    if (tiled(t) && t->want_w > 0 && t->want_h > 0) {
        tl_set_size(t, t->want_w, t->want_h);
        return;
    }
    wlr_xwayland_surface_configure(t->xwl, ev->x, ev->y, ev->width, ev->height);
    wlr_scene_node_set_position(&t->scene_tree->node, ev->x, ev->y);
    dec_layout(t);
}

// The X server tells of a managed window's new geometry. Its place is the compositor's (each
// move of it places the scene's tree and asks the X server alike, and an X program's own wish
// comes as a configure request): a report may be an older one, sent before the last move
// was asked (mapping, a window is centred and then placed), and following it moved the window
// back and forth, each move an update of the whole scene.
void xwl_set_geometry(wl_listener* l, void*) {
    window_facts_changed();
    tanvo_toplevel* t = wl_container_of(l, t, xwl_geometry);
    if (!t->mapped) return;
    dec_layout(t);
}

void xwl_request_move(wl_listener* l, void*) {
    window_facts_changed();
    tanvo_toplevel* t = wl_container_of(l, t, request_move);
    if (t->mapped && !t->fullscreen) begin_interactive(t, TANVO_CURSOR_MOVE, 0);
}

void xwl_request_resize(wl_listener* l, void* data) {
    window_facts_changed();
    tanvo_toplevel* t = wl_container_of(l, t, request_resize);
    auto* ev = static_cast<wlr_xwayland_resize_event*>(data);
    if (t->mapped && !t->fullscreen) begin_interactive(t, TANVO_CURSOR_RESIZE, ev->edges);
}

void xwl_request_maximize(wl_listener* l, void*) {
    window_facts_changed();
    tanvo_toplevel* t = wl_container_of(l, t, request_maximize);
    if (t->mapped && t->xwl->maximized_vert != t->maximized) toplevel_toggle_maximize(t);
}

void xwl_request_fullscreen(wl_listener* l, void*) {
    window_facts_changed();
    tanvo_toplevel* t = wl_container_of(l, t, request_fullscreen);
    if (!t->mapped) return;
    const bool want = t->xwl->fullscreen;
    // A game leaving full screen while still sized to its screen stays full screen.
    if (!want && t->fullscreen && t->workspace && t->workspace->output) {
        wlr_box ob;
        output_box(t->workspace->output, &ob);
        if (covers_output(t) && t->saved_geo.width >= ob.width && t->saved_geo.height >= ob.height) {
            wlr_xwayland_surface_set_fullscreen(t->xwl, true);
            return;
        }
    }
    toplevel_set_fullscreen(t, want);
}

void xwl_request_minimize(wl_listener* l, void* data) {
    window_facts_changed();
    tanvo_toplevel* t = wl_container_of(l, t, request_minimize);
    auto* ev = static_cast<wlr_xwayland_minimize_event*>(data);
    if (!t->mapped) return;
    if (ev->minimize) {
        if (!t->minimized) toplevel_minimize(t);
    } else if (t->minimized) {
        focus_toplevel(t, true);
    }
}

void mark_urgent(tanvo_toplevel* t) {
    if (t->urgent) return;
    t->urgent = true;
    ipc_broadcast(t->server, 2);
}

bool shown_and_visible(tanvo_toplevel* t) {
    return t->workspace && t->workspace->output && toplevel_visible(t);
}

void xwl_request_activate(wl_listener* l, void*) {
    window_facts_changed();
    tanvo_toplevel* t = wl_container_of(l, t, xwl_activate);
    tanvo_server* s = t->server;
    if (!t->mapped) return;
    wlr_surface* focused = s->seat->keyboard_state.focused_surface;
    if (focused && focused != t->xwl->surface) {
        mark_urgent(t);
        return;
    }
    if (!focused) {
        if (t->fullscreen && shown_and_visible(t)) {
            focus_toplevel(t, true);
            return;
        }
        bool blocked = false;
        tanvo_toplevel* x;
        wl_list_for_each(x, &s->toplevels, link) blocked |= x->fullscreen && shown_and_visible(x);
        if (blocked || unmanaged_covers_output(s, nullptr)) {
            mark_urgent(t);
            return;
        }
    }
    if (shown_and_visible(t))
        focus_toplevel(t, true);
    else
        mark_urgent(t);
}

void xwl_set_title(wl_listener* l, void*) {
    window_facts_changed();
    tanvo_toplevel* t = wl_container_of(l, t, set_title);
    if (t->mapped) {
        t->title_w = -1;
        dec_layout(t);
    }
    ipc_broadcast(t->server, 2);
}

void xwl_set_class(wl_listener* l, void*) {
    window_facts_changed();
    tanvo_toplevel* t = wl_container_of(l, t, set_app_id);
    ipc_broadcast(t->server, 2);
}

void xwl_set_hints(wl_listener* l, void*) {
    window_facts_changed();
    tanvo_toplevel* t = wl_container_of(l, t, xwl_hints);
    const xcb_icccm_wm_hints_t* h = t->xwl->hints;
    if (!t->mapped || !h || !(h->flags & XCB_ICCCM_WM_HINT_X_URGENCY)) return;
    if (t->server->seat->keyboard_state.focused_surface == t->xwl->surface) return;
    mark_urgent(t);
}

void xwl_set_size_hints(wl_listener* l, void*) {
    window_facts_changed();
    tanvo_toplevel* t = wl_container_of(l, t, xwl_size_hints);
    if (!t->mapped) return;
    if (fixed_size(t->xwl) && !t->floating && !t->fullscreen) {
        t->floating = true;
        arrange_workspace(t->workspace);
    }
    dec_layout(t);
}

void xwl_set_override_redirect(wl_listener* l, void*) {
    window_facts_changed();
    tanvo_toplevel* t = wl_container_of(l, t, xwl_or);
    wlr_xwayland_surface* xwl = t->xwl;
    if (!xwl->override_redirect) return;
    tanvo_server* s = t->server;
    const bool was_mapped = t->mapped;
    if (t->mapped) managed_unmap(t);
    managed_free(t);
    tanvo_unmanaged* u = new_unmanaged(s, xwl);
    if (xwl->surface) {
        um_associate(&u->associate, nullptr);
        if (was_mapped) unmanaged_map_now(u);
    }
}

void xwl_ping_timeout(wl_listener* l, void*) {
    window_facts_changed();
    tanvo_toplevel* t = wl_container_of(l, t, ping_timeout);
    tl_ping_timeout(t);
}

void managed_map(tanvo_toplevel* t) {
    tanvo_server* s = t->server;
    wlr_xwayland_surface* x = t->xwl;
    if (t->mapped || !x->surface) return;
    // Made in the scene that is never shown, disabled, and joined to the desktop's scene with the
    // other windows shown in this turn (tl_set_shown): what is made and moved meanwhile costs
    // the desktop's scene nothing.
    t->scene_tree = wlr_scene_tree_create(&s->staging->tree);
    t->scene_tree->node.data = t;
    t->scene_tree->node.enabled = false;
    t->show_pending = true;
    g_x_trees.emplace(&t->scene_tree->node, t);
    // Xwayland gives an X window one surface, without subsurfaces: one node shows it (a tree
    // for it would be one more node that every scene update and frame walks, per window).
    if (wlr_scene_surface* shown = wlr_scene_surface_create(t->scene_tree, x->surface))
        t->surface_node = &shown->buffer->node;
    t->ssd = !(x->decorations & WLR_XWAYLAND_SURFACE_DECORATIONS_NO_TITLE);
    dec_create(t);
    x->data = t;
    t->mapped = true;
    ++g_x_mapped;
    wl_list_insert(&s->xdg_all, &t->all_link);
    wl_list_insert(&s->toplevels, &t->link);
    window_facts_changed();  // the window list's order
    tanvo_output* o = current_output(s);
    tanvo_workspace* ws = o && o->current_ws ? o->current_ws : workspace_by_num(s, 1);
    if (x->parent || x->modal || fixed_size(x)) t->floating = true;
    bool rule_fullscreen = false;
    const Rule_Wish wish = config_apply_rules(t, x->class_);
    if (wish.ws_num >= 1) ws = workspace_by_num(s, wish.ws_num);
    rule_fullscreen = wish.fullscreen;
    toplevel_set_workspace(t, ws);
    if (t->scene_tree->node.parent == &s->staging->tree) toplevel_reparent(t);
    tl_set_shown(t, true);
    dec_layout(t);
    // Centred, as X programs expect of a window manager that keeps no places for them: one move
    // asked of the X server, whose work for each grows with the windows it holds. Placed apart
    // from the others, the windows of a program that opens hundreds covered the whole screen,
    // and every other window, covered whole, was told of frames four times a second.
    center_toplevel(t);
    toplevel_geometry(t, &t->float_geo);
    arrange_soon(t);
    if (t->rule_follow && t->workspace && !t->workspace->output) goto_workspace(s, t->workspace->num);
    if (toplevel_visible(t) && !prompt_has_keyboard(s)) focus_toplevel(t, true);
    if ((x->fullscreen || rule_fullscreen) && !t->fullscreen) toplevel_set_fullscreen(t, true);
    anim_open_start(t);
    ipc_broadcast(s, 2);
    if (!t->show_queued) cursor_rebase(s);  // else once its tree is in the scene
}

void managed_unmap(tanvo_toplevel* t) {
    tanvo_server* s = t->server;
    if (!t->mapped) return;
    // The close effect copies the window, so it plays while the window's scene is still there.
    effect_close(t);
    standins_forget(t);
    if (switcher_active()) switcher_window_gone(s);
    effects_forget(t);
    wlr_surface* focused = s->seat->keyboard_state.focused_surface;
    const bool had_focus = !focused || focused == t->xwl->surface || !focused->mapped;
    if (s->grabbed_toplevel == t->id) reset_cursor_mode(s);
    if (s->active_toplevel == t->id) s->active_toplevel = 0;
    t->mapped = false;
    --g_x_mapped;
    t->xwl->data = nullptr;
    x_stack_forget(t);
    wl_list_remove(&t->link);
    window_facts_changed();  // the window list's order
    wl_list_remove(&t->all_link);
    tanvo_workspace* ws = t->workspace;
    if (ws) wl_list_remove(&t->ws_link);
    t->workspace = nullptr;
    const bool was_fullscreen = t->fullscreen;
    tl_fullscreen_flag(t, false);
    t->fs_demoted = false;
    t->stack_id = 0;
    showing_forget(t);
    wlr_scene_node_destroy(&t->scene_tree->node);
    t->scene_tree = nullptr;
    t->surface_node = nullptr;
    t->titlebar = nullptr;
    t->title = t->tabbar = t->ring = nullptr;
    overview_window_gone(s);
    t->dim = nullptr;
    t->shadow = nullptr;
    if (was_fullscreen) refresh_perf_mode(s);
    arrange_workspace(ws);
    idle_recompute(s);
    if (had_focus) {
        s->active_toplevel = 0;
        focus_first_visible(s);
    }
    ipc_broadcast(s, 2);
    cursor_rebase(s);
}

void managed_free(tanvo_toplevel* t) {
    for (wl_listener* x : {&t->associate,
                           &t->dissociate,
                           &t->xwl_configure,
                           &t->xwl_activate,
                           &t->xwl_geometry,
                           &t->xwl_or,
                           &t->xwl_hints,
                           &t->xwl_size_hints,
                           &t->destroy,
                           &t->request_move,
                           &t->request_resize,
                           &t->request_maximize,
                           &t->request_fullscreen,
                           &t->request_minimize,
                           &t->set_title,
                           &t->set_app_id,
                           &t->ping_timeout,
                           &t->map,
                           &t->unmap,
                           &t->commit})
        listener_detach(x);
    if (t->server->active_toplevel == t->id) t->server->active_toplevel = 0;
    t->xwl->data = nullptr;
    x_stack_forget(t);
    std::free(t->tag);
    std::free(t);
}

tanvo_toplevel* new_managed(tanvo_server* s, wlr_xwayland_surface* xwl) {
    auto* t = static_cast<tanvo_toplevel*>(std::calloc(1, sizeof(tanvo_toplevel)));
    t->server = s;
    t->id = ++s->next_toplevel_id;
    t->kind = ZVO_XWL;
    t->xwl = xwl;
    t->title_w = -1;
    xwl->data = nullptr;
    listen(&xwl->events.associate, &t->associate, xwl_associate);
    listen(&xwl->events.dissociate, &t->dissociate, xwl_dissociate);
    listen(&xwl->events.destroy, &t->destroy, xwl_destroy);
    listen(&xwl->events.request_configure, &t->xwl_configure, xwl_request_configure);
    listen(&xwl->events.request_activate, &t->xwl_activate, xwl_request_activate);
    listen(&xwl->events.set_geometry, &t->xwl_geometry, xwl_set_geometry);
    listen(&xwl->events.set_override_redirect, &t->xwl_or, xwl_set_override_redirect);
    listen(&xwl->events.set_hints, &t->xwl_hints, xwl_set_hints);
    listen(&xwl->events.set_size_hints, &t->xwl_size_hints, xwl_set_size_hints);
    listen(&xwl->events.request_move, &t->request_move, xwl_request_move);
    listen(&xwl->events.request_resize, &t->request_resize, xwl_request_resize);
    listen(&xwl->events.request_maximize, &t->request_maximize, xwl_request_maximize);
    listen(&xwl->events.request_fullscreen, &t->request_fullscreen, xwl_request_fullscreen);
    listen(&xwl->events.request_minimize, &t->request_minimize, xwl_request_minimize);
    listen(&xwl->events.set_title, &t->set_title, xwl_set_title);
    listen(&xwl->events.set_class, &t->set_app_id, xwl_set_class);
    listen(&xwl->events.ping_timeout, &t->ping_timeout, xwl_ping_timeout);
    return t;
}

// ---- unmanaged (override-redirect) windows ----

void unmanaged_map_now(tanvo_unmanaged* u) {
    tanvo_server* s = u->server;
    if (u->scene_tree || !u->xwl->surface) return;
    u->scene_tree = wlr_scene_subsurface_tree_create(s->unmanaged, u->xwl->surface);
    if (!u->scene_tree) return;
    wlr_scene_node_set_position(&u->scene_tree->node, u->xwl->x, u->xwl->y);
    wlr_scene_node_raise_to_top(&u->scene_tree->node);
    if (!s->locked) seat_keyboard_enter(s, u->xwl->surface);
    cursor_rebase(s);
}

void unmanaged_unmap_now(tanvo_unmanaged* u) {
    tanvo_server* s = u->server;
    if (!u->scene_tree) return;
    wlr_scene_node_destroy(&u->scene_tree->node);
    u->scene_tree = nullptr;
    // The keyboard goes back to a window rather than staying on a surface that is gone.
    if (!s->locked && s->seat->keyboard_state.focused_surface == u->xwl->surface) {
        s->active_toplevel = 0;
        focus_first_visible(s);
    }
    cursor_rebase(s);
}

void um_map(wl_listener* l, void*) {
    tanvo_unmanaged* u = wl_container_of(l, u, map);
    unmanaged_map_now(u);
}

void um_unmap(wl_listener* l, void*) {
    tanvo_unmanaged* u = wl_container_of(l, u, unmap);
    unmanaged_unmap_now(u);
}

void um_associate(wl_listener* l, void*) {
    tanvo_unmanaged* u = wl_container_of(l, u, associate);
    listen(&u->xwl->surface->events.map, &u->map, um_map);
    listen(&u->xwl->surface->events.unmap, &u->unmap, um_unmap);
    if (u->xwl->surface->mapped)
        unmanaged_map_now(u);
    else
        map_if_drawn(u->xwl->surface);
}

void um_dissociate(wl_listener* l, void*) {
    tanvo_unmanaged* u = wl_container_of(l, u, dissociate);
    unmanaged_unmap_now(u);
    listener_detach(&u->map);
    listener_detach(&u->unmap);
}

void um_destroy(wl_listener* l, void*) {
    tanvo_unmanaged* u = wl_container_of(l, u, destroy);
    unmanaged_unmap_now(u);
    unmanaged_free(u);
}

void um_place(tanvo_unmanaged* u) {
    if (!u->scene_tree) return;
    wlr_scene_node_set_position(&u->scene_tree->node, u->xwl->x, u->xwl->y);
    wlr_scene_node_raise_to_top(&u->scene_tree->node);
}

void um_set_geometry(wl_listener* l, void*) {
    tanvo_unmanaged* u = wl_container_of(l, u, set_geometry);
    um_place(u);
}

void um_request_configure(wl_listener* l, void* data) {
    tanvo_unmanaged* u = wl_container_of(l, u, request_configure);
    auto* ev = static_cast<wlr_xwayland_surface_configure_event*>(data);
    wlr_xwayland_surface_configure(u->xwl, ev->x, ev->y, ev->width, ev->height);
    um_place(u);
}

void um_set_override_redirect(wl_listener* l, void*) {
    tanvo_unmanaged* u = wl_container_of(l, u, set_override_redirect);
    wlr_xwayland_surface* xwl = u->xwl;
    if (xwl->override_redirect) return;
    tanvo_server* s = u->server;
    const bool was_mapped = u->scene_tree != nullptr;
    unmanaged_unmap_now(u);
    unmanaged_free(u);
    tanvo_toplevel* t = new_managed(s, xwl);
    if (xwl->surface) {
        xwl_associate(&t->associate, nullptr);
        if (was_mapped) managed_map(t);
    }
}

void unmanaged_free(tanvo_unmanaged* u) {
    for (wl_listener* x : {&u->associate, &u->dissociate, &u->destroy, &u->set_geometry, &u->request_configure, &u->map,
                           &u->unmap, &u->set_override_redirect})
        listener_detach(x);
    wl_list_remove(&u->link);
    std::free(u);
}

tanvo_unmanaged* new_unmanaged(tanvo_server* s, wlr_xwayland_surface* xwl) {
    auto* u = static_cast<tanvo_unmanaged*>(std::calloc(1, sizeof(tanvo_unmanaged)));
    u->server = s;
    u->xwl = xwl;
    wl_list_insert(&s->xwl_unmanaged, &u->link);
    listen(&xwl->events.associate, &u->associate, um_associate);
    listen(&xwl->events.dissociate, &u->dissociate, um_dissociate);
    listen(&xwl->events.destroy, &u->destroy, um_destroy);
    listen(&xwl->events.set_geometry, &u->set_geometry, um_set_geometry);
    listen(&xwl->events.request_configure, &u->request_configure, um_request_configure);
    listen(&xwl->events.set_override_redirect, &u->set_override_redirect, um_set_override_redirect);
    return u;
}

// ---- the X server ----

void new_xwayland_surface(wl_listener* l, void* data) {
    tanvo_server* s = wl_container_of(l, s, new_xwayland_surface);
    auto* xwl = static_cast<wlr_xwayland_surface*>(data);
    wlr_log(WLR_INFO, "new X11 surface: title=\"%s\" override_redirect=%d", xwl->title ? xwl->title : "",
            xwl->override_redirect ? 1 : 0);
    x_window_seen(xwl);
    if (xwl->override_redirect)
        new_unmanaged(s, xwl);
    else
        new_managed(s, xwl);
}

// ---- the window manager's connection ----

// Another X client may cut the window manager's X connection (KillClient on one of its
// windows): X windows are then no longer managed, and wlroots cannot connect its window
// manager to the same X server again. So the connection is watched, and once it has ended
// Xwayland is started again (its Wayland client ended: wlroots starts it anew, on the
// next X program, on the same display) with a window manager of its own.
wl_event_source *g_wm_watch = nullptr, *g_wm_restart = nullptr;
int g_wm_restart_tries = 0;

void wm_watch_end() {
    if (g_wm_watch) wl_event_source_remove(g_wm_watch);
    g_wm_watch = nullptr;
}

int restart_xwayland(void* data) {
    auto* s = static_cast<tanvo_server*>(data);
    wlr_xwayland_server* server = s->xwayland ? s->xwayland->server : nullptr;
    if (!server || !server->client) return 0;  // already ending: wlroots starts it again itself
    // wlroots hears of the end on its own descriptor: the old window manager goes first.
    if (s->xwayland->xwm && ++g_wm_restart_tries < 200) {
        wl_event_source_timer_update(g_wm_restart, 10);
        return 0;
    }
    wlr_log(WLR_ERROR, "tanvo-comp: the window manager's connection to Xwayland was lost; starting Xwayland again");
    wl_client_destroy(server->client);
    return 0;
}

int wm_connection_ended(int, std::uint32_t, void* data) {
    wm_watch_end();
    g_wm_restart_tries = 0;
    if (g_wm_restart) wl_event_source_timer_update(g_wm_restart, 1);
    return 0;
}

void wm_watch_start(tanvo_server* s) {
    wm_watch_end();
    xcb_connection_t* c = wlr_xwayland_get_xwm_connection(s->xwayland);
    if (!c || xcb_connection_has_error(c)) return;
    if (!g_wm_restart) g_wm_restart = wl_event_loop_add_timer(s->loop, restart_xwayland, s);
    // No events asked for: only its hang-up or error wakes the loop.
    g_wm_watch = wl_event_loop_add_fd(s->loop, xcb_get_file_descriptor(c), 0, wm_connection_ended, s);
}

// ---- Xwayland's standard error ----

// What the X server and the programs it starts (the keymap compiler) say on standard error goes
// to the log as the compositor's own lines do, bounded ("Xwayland: …"): a program asking for
// keymaps that fail again and again made it say half a megabyte a minute. wlroots forks the
// server just after its start signal, which makes a pipe for it: in the child of that fork
// (pthread_atfork) the pipe becomes its standard error.
struct Xwayland_Stderr {
    tanvo_server* server = nullptr;
    int next_write = -1;  // the pipe's end the next server writes to, from the start signal to its fork
    int read = -1;        // the end read here
    wl_event_source* source = nullptr;
    std::string line;  // the part of a line read so far (at most a line's kept bytes)
    bool cut = false;  // the rest of a too-long line is dropped
    wl_listener start;
};
Xwayland_Stderr g_stderr;
thread_local int t_fork_stderr = -1;
constexpr std::size_t stderr_line_max = 1000;
constexpr std::size_t stderr_read_max = 64 * 1024;  // a turn

void stderr_fork_prepare() {
    t_fork_stderr = gettid() == getpid() ? g_stderr.next_write : -1;
}

void stderr_fork_parent() {
    if (t_fork_stderr < 0) return;
    close(std::exchange(g_stderr.next_write, -1));
    t_fork_stderr = -1;
}

void stderr_fork_child() {
    if (t_fork_stderr >= 0) dup2(t_fork_stderr, STDERR_FILENO);
}

void stderr_say(std::string_view text) {
    log_text(WLR_ERROR, "Xwayland", text);
}

void stderr_close() {
    if (g_stderr.source) wl_event_source_remove(g_stderr.source);
    if (g_stderr.read >= 0) close(g_stderr.read);
    if (!g_stderr.line.empty()) stderr_say(g_stderr.line);
    g_stderr.source = nullptr;
    g_stderr.read = -1;
    g_stderr.line.clear();
    g_stderr.cut = false;
}

int stderr_readable(int fd, std::uint32_t mask, void*) {
    char buf[4096];
    for (std::size_t taken = 0; taken < stderr_read_max;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return 0;
        if (n <= 0) {
            stderr_close();  // the server and what it started have ended
            return 0;
        }
        taken += static_cast<std::size_t>(n);
        for (std::string_view rest(buf, static_cast<std::size_t>(n)); !rest.empty();) {
            const std::size_t nl = rest.find('\n');
            const std::string_view part = rest.substr(0, nl);
            if (!g_stderr.cut) g_stderr.line.append(part.substr(0, stderr_line_max - g_stderr.line.size()));
            if (nl == std::string_view::npos) {
                if (g_stderr.line.size() >= stderr_line_max && !g_stderr.cut) {
                    stderr_say(g_stderr.line);
                    g_stderr.cut = true;
                }
                break;
            }
            if (!g_stderr.cut) stderr_say(g_stderr.line);
            g_stderr.line.clear();
            g_stderr.cut = false;
            rest.remove_prefix(nl + 1);
        }
    }
    (void)mask;
    return 0;
}

void stderr_start(wl_listener*, void*) {
    tanvo_server* s = g_stderr.server;
    if (g_stderr.next_write >= 0) close(std::exchange(g_stderr.next_write, -1));
    stderr_close();  // the last server's, which has ended
    int fds[2];
    if (!s || pipe2(fds, O_CLOEXEC) != 0) return;
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    g_stderr.source = wl_event_loop_add_fd(s->loop, fds[0], WL_EVENT_READABLE, stderr_readable, nullptr);
    if (!g_stderr.source) {
        close(fds[0]);
        close(fds[1]);
        return;
    }
    g_stderr.read = fds[0];
    g_stderr.next_write = fds[1];
}

// ---- X clients pressing on Xwayland's limits ----

// Xwayland is one Wayland client for every X program, and the compositor's own: past one of
// its limits it is not cut off (every X program would lose its display), but the X client
// holding the most of what presses is ended, through the window manager's connection
// (KillClient), and the X server gives its windows' buffers back. What presses is the pixmaps
// windows are drawn into: on the software compositor Xwayland makes a shared-memory pool and a
// buffer for each, for every top-level window it shows (up to three as it draws) and for every
// window an X client redirects with Composite (one by one, or a parent's subwindows), however
// small and wherever it lies. The X server's own accounting (X-Resource) says what each client
// holds, which the client cannot dress up: the windows it redirected, and the bytes of its
// pixmaps, theirs among them; the window manager knows its top-level windows shown. A client
// ended may still hold its windows while more of Xwayland's requests come before its end: only
// past an eighth over the limit is the next heaviest ended too; and none is ended while the
// clients still there hold less than half the limit, when what Xwayland holds past it is of
// clients already gone.
std::vector<std::uint32_t> g_x_ending;  // the resource bases of the X clients ended so
std::int64_t g_x_looked_ms = 0;         // when the X server was last asked what its clients hold

// Every top-level X window the window manager knows (managed or not, mapped or not: Xwayland
// makes a window's buffers before the window manager has mapped it), by the X client that made
// it: its resource base.
struct X_Window_Seen {
    wlr_xwayland_surface* xwl;
    wl_listener destroy;
};
std::unordered_set<X_Window_Seen*> g_x_windows;

void x_window_gone(wl_listener* l, void*) {
    X_Window_Seen* w = wl_container_of(l, w, destroy);
    wl_list_remove(&w->destroy.link);
    g_x_windows.erase(w);
    delete w;
}

void x_window_seen(wlr_xwayland_surface* xwl) {
    auto* w = new X_Window_Seen{xwl, {}};
    w->destroy.notify = x_window_gone;
    wl_signal_add(&xwl->events.destroy, &w->destroy);
    g_x_windows.insert(w);
}

// The X server's names of the resource types that hold pixmaps: the client's own (which
// Xwayland keeps in its own memory, no pool), and the windows it redirected with Composite (a
// pool each, whether it redirected them one by one or a parent's subwindows).
struct X_Resource_Types {
    xcb_connection_t* conn = nullptr;  // the connection they were asked on
    bool present = false;              // the X server has X-Resource
    xcb_atom_t pixmap = XCB_ATOM_NONE, redirected = XCB_ATOM_NONE;
};
X_Resource_Types g_res_types;

// The X server names resource types by atoms it makes as it first reports them.
xcb_atom_t atom_of(xcb_connection_t* c, std::string_view name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr);
    const xcb_atom_t atom = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(r);
    return atom;
}

const X_Resource_Types& resource_types(xcb_connection_t* c) {
    if (g_res_types.conn == c) return g_res_types;
    g_res_types = {c};
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_res_id);
    g_res_types.present = ext && ext->present;
    if (g_res_types.present) {
        g_res_types.pixmap = atom_of(c, "PIXMAP");
        g_res_types.redirected = atom_of(c, "CompositeClientWindow");
    }
    return g_res_types;
}

// A top-level window holds up to three buffers of its size, a pool each: the one shown, the one
// drawn next, and one the compositor has not given back yet.
constexpr std::uint64_t window_buffers = 3;

struct X_Client_Load {
    std::uint32_t base = 0;          // the X client's resource base
    std::uint64_t pools = 0;         // for its redirected windows and top-level windows
    std::uint64_t bytes = 0;         // of its pixmaps and top-level windows
    int windows = 0;                 // its top-level windows the window manager knows
    xcb_window_t window = XCB_NONE;  // one of them
    const char* name = nullptr;      // for the log: the class of one of them
};

X_Client_Load& load_of(std::vector<X_Client_Load>& loads, std::uint32_t base) {
    auto it = std::ranges::find(loads, base, &X_Client_Load::base);
    if (it == loads.end()) it = loads.insert(loads.end(), X_Client_Load{base});
    return *it;
}

// What each X client holds (the window manager's own connection and the server's left out):
// the top-level windows the window manager knows, each with its buffers, and, as the X server
// counts them, each client's redirected windows and its pixmaps' bytes. Without X-Resource, the
// top-level windows alone.
std::vector<X_Client_Load> x_client_loads(xcb_connection_t* wm) {
    const xcb_setup_t* setup = xcb_get_setup(wm);
    const std::uint32_t mask = setup->resource_id_mask, own = setup->resource_id_base;
    std::vector<X_Client_Load> loads;
    for (const X_Window_Seen* w : g_x_windows) {
        const std::uint32_t base = w->xwl->window_id & ~mask;
        if (base == own) continue;
        X_Client_Load& l = load_of(loads, base);
        ++l.windows;
        if (!l.window) l.window = w->xwl->window_id;
        if (!l.name && w->xwl->class_) l.name = w->xwl->class_;
        l.pools += window_buffers;
        l.bytes += window_buffers * 4ull * w->xwl->width * w->xwl->height;
    }
    const X_Resource_Types& types = resource_types(wm);
    if (!types.present) return loads;
    xcb_res_query_clients_reply_t* listed = xcb_res_query_clients_reply(wm, xcb_res_query_clients(wm), nullptr);
    if (!listed) return loads;
    // Asked together, then read: two round trips in all, however many clients.
    struct Asked {
        std::uint32_t base;
        xcb_res_query_client_resources_cookie_t resources;
        xcb_res_query_client_pixmap_bytes_cookie_t bytes;
    };
    std::vector<Asked> asked;
    const xcb_res_client_t* clients = xcb_res_query_clients_clients(listed);
    for (int i = 0; i < xcb_res_query_clients_clients_length(listed); ++i) {
        const std::uint32_t base = clients[i].resource_base;
        if (base == own || base == 0) continue;  // the window manager, the server itself
        asked.push_back({base, xcb_res_query_client_resources(wm, base), xcb_res_query_client_pixmap_bytes(wm, base)});
    }
    std::free(listed);
    std::vector<X_Client_Load> known;  // only the clients the X server still has
    for (const Asked& a : asked) {
        X_Client_Load l = load_of(loads, a.base);
        if (xcb_res_query_client_resources_reply_t* r =
                xcb_res_query_client_resources_reply(wm, a.resources, nullptr)) {
            const xcb_res_type_t* t = xcb_res_query_client_resources_types(r);
            for (int k = 0; k < xcb_res_query_client_resources_types_length(r); ++k)
                if (t[k].resource_type != XCB_ATOM_NONE && t[k].resource_type == types.redirected)
                    l.pools += t[k].count;
            std::free(r);
        }
        if (xcb_res_query_client_pixmap_bytes_reply_t* r =
                xcb_res_query_client_pixmap_bytes_reply(wm, a.bytes, nullptr)) {
            l.bytes += (std::uint64_t{r->bytes_overflow} << 32) + r->bytes;
            std::free(r);
        }
        known.push_back(l);
    }
    return known;
}

// A resource of the X client at `base` to name it to KillClient by, when the window manager
// knows none of its windows: one of its pixmaps or redirected windows, as the X server lists
// them; none when it holds neither.
std::uint32_t x_resource_of(xcb_connection_t* wm, std::uint32_t base) {
    const X_Resource_Types& types = resource_types(wm);
    std::uint32_t found = XCB_NONE;
    for (const xcb_atom_t type : {types.pixmap, types.redirected}) {
        if (type == XCB_ATOM_NONE) continue;
        const xcb_res_resource_id_spec_t spec{0, type};
        xcb_res_query_resource_bytes_reply_t* r =
            xcb_res_query_resource_bytes_reply(wm, xcb_res_query_resource_bytes(wm, base, 1, &spec), nullptr);
        if (!r) continue;
        xcb_res_resource_size_value_iterator_t it = xcb_res_query_resource_bytes_sizes_iterator(r);
        if (it.rem > 0) found = it.data->size.spec.resource;
        std::free(r);
        if (found) break;
    }
    return found;
}

// The process the X server says made the client at `base` (from its socket); 0 when it
// does not know (a client from another machine).
pid_t x_client_pid(xcb_connection_t* wm, std::uint32_t base) {
    const xcb_res_client_id_spec_t spec{base, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    xcb_res_query_client_ids_reply_t* r =
        xcb_res_query_client_ids_reply(wm, xcb_res_query_client_ids(wm, 1, &spec), nullptr);
    if (!r) return 0;
    pid_t pid = 0;
    for (xcb_res_client_id_value_iterator_t it = xcb_res_query_client_ids_ids_iterator(r); it.rem > 0;
         xcb_res_client_id_value_next(&it))
        if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
            xcb_res_client_id_value_value_length(it.data) >= 1)
            pid = static_cast<pid_t>(*xcb_res_client_id_value_value(it.data));
    std::free(r);
    return pid;
}

// The X server is asked at most this often: each time is two round trips, which an X server
// busy with a flood of requests answers in milliseconds each.
constexpr std::int64_t x_look_again_ms = 100;

// Waiting for its answers, xcb reads the window manager's events that came before them into its
// queue, where wlroots finds them only when the connection is readable again: a request whose
// answer comes back makes it so (after a flood of map requests nothing else might, and the
// windows stayed unmapped until the program went).
void wm_wake_soon(xcb_connection_t* wm) {
    xcb_discard_reply(wm, xcb_get_input_focus(wm).sequence);
    xcb_flush(wm);
}

}  // namespace

void xwayland_over_limit(const tanvo_server* s, const char* what, unsigned long long count, unsigned long long limit) {
    xcb_connection_t* wm = s->xwayland ? wlr_xwayland_get_xwm_connection(s->xwayland) : nullptr;
    if (!wm || xcb_connection_has_error(wm)) return;
    const bool far_over = count > limit + limit / 8;
    if (g_x_looked_ms && mono_ms() - g_x_looked_ms < x_look_again_ms) return;
    g_x_looked_ms = mono_ms();
    // Whatever is asked below, and whatever is sent, the window manager's connection is read again.
    const struct Wake {
        xcb_connection_t* wm;
        ~Wake() { wm_wake_soon(wm); }
    } wake{wm};
    // Asked after any KillClient sent before: the X server answers for after it.
    const std::vector<X_Client_Load> loads = x_client_loads(wm);
    std::erase_if(g_x_ending, [&](std::uint32_t base) {
        const auto it = std::ranges::find(loads, base, &X_Client_Load::base);
        if (it == loads.end()) return true;  // gone (the X server may give its base to another)
        // A client that asked for its resources to be kept past its end (SetCloseDownMode)
        // still holds them: a second KillClient destroys them.
        if (it->pools > 0)
            if (const std::uint32_t handle = it->window ? it->window : x_resource_of(wm, base))
                xcb_kill_client(wm, handle);
        return it->pools == 0;
    });
    if (!g_x_ending.empty() && !far_over) return;
    // Protocol objects go with the pools: a buffer for each, a surface for each window.
    const bool by_bytes = std::string_view(what).starts_with("bytes");
    const auto weight = [by_bytes](const X_Client_Load& l) { return by_bytes ? l.bytes : l.pools; };
    std::uint64_t held = 0;
    const X_Client_Load* heaviest = nullptr;
    for (const X_Client_Load& l : loads) {
        held += weight(l);
        if (std::ranges::find(g_x_ending, l.base) == g_x_ending.end() && weight(l) > 0 &&
            (!heaviest || weight(l) > weight(*heaviest)))
            heaviest = &l;
    }
    // When the X clients that are still there hold less than half of it, what Xwayland holds
    // past its limit is the buffers of those already gone, which it gives back as it hears of
    // their end: ending another would not bring it down.
    if (!heaviest || (!std::string_view(what).ends_with("objects") && held <= limit / 2)) return;
    const std::uint32_t handle = heaviest->window ? heaviest->window : x_resource_of(wm, heaviest->base);
    if (!handle) return;
    const pid_t pid = x_client_pid(wm, heaviest->base);
    const std::string name = heaviest->name ? heaviest->name : pid > 0 ? process_name(pid) : std::string("?");
    TLOG(WLR_ERROR,
         "X client %s (pid %d, resource base 0x%x) ended: Xwayland held %llu %s, over its limit of %llu, and this "
         "client held the most of them (%llu pools for its windows, %llu MiB of pixmaps, %d top-level windows)",
         name.c_str(), static_cast<int>(pid), heaviest->base, count, what, limit,
         static_cast<unsigned long long>(heaviest->pools), static_cast<unsigned long long>(heaviest->bytes >> 20),
         heaviest->windows);
    g_x_ending.push_back(heaviest->base);
    xcb_kill_client(wm, handle);
}

namespace {

// ---- the window manager's pace ----

// wlroots' window manager takes every X event queued on its connection in one go, and waits
// for the X server's answer to several kinds (a new window's geometry, a mapping window's
// properties, each changed property). Meanwhile the compositor reads nothing of Xwayland's
// Wayland connection; once that is full, Xwayland waits 5 ms on it before each round of X
// requests it serves, so each answer the window manager waits for takes 5 ms, and a program
// mapping a few hundred windows held every other client for seconds. The window manager takes
// its events through xcb_poll_for_event, which the compositor defines itself (below, outside
// this namespace: wlroots' calls reach it before libxcb's). Once the window manager has
// handled events for a few milliseconds of a turn, it is told there are no more; the rest wait
// in xcb's queue for the next turn, after the Wayland clients', and a request whose reply comes
// back has the loop read the connection again then.
struct Xwm_Pace {
    tanvo_server* server = nullptr;
    xcb_connection_t* conn = nullptr;     // the window manager's connection the state below is of
    xcb_generic_event_t* held = nullptr;  // taken off the queue as a turn ended, the next turn's first
    bool in_turn = false;
    std::int64_t turn_start_ns = 0;
    int events = 0;
};
Xwm_Pace g_pace;
constexpr std::int64_t xwm_turn_ns = 4'000'000;
constexpr int xwm_turn_events = 128;

std::int64_t mono_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void pace_reset(xcb_connection_t* conn) {
    std::free(g_pace.held);
    g_pace.held = nullptr;
    g_pace.conn = conn;
    g_pace.in_turn = false;
}

void xwayland_ready(wl_listener* l, void*) {
    tanvo_server* s = wl_container_of(l, s, xwayland_ready);
    g_res_types = {};  // a new X server
    g_x_ending.clear();
    wlr_xwayland_set_seat(s->xwayland, s->seat);
    wm_watch_start(s);
    xsettings_ready(s);
    if (wlr_xcursor_manager_load(s->xcursor_mgr, 1))
        if (wlr_xcursor* c = wlr_xcursor_manager_get_xcursor(s->xcursor_mgr, "default", 1)) {
            wlr_xcursor_image* img = c->images[0];
            wlr_buffer* b = wlr_xcursor_image_get_buffer(img);
            wlr_xwayland_set_cursor(s->xwayland, b, static_cast<std::int32_t>(img->hotspot_x),
                                    static_cast<std::int32_t>(img->hotspot_y));
        }
    if (const char* name = s->xwayland->display_name) {
        setenv("DISPLAY", name, 1);
        spawn_detached(
            "command -v dbus-update-activation-environment >/dev/null && "
            "dbus-update-activation-environment --systemd DISPLAY");
        wlr_log(WLR_INFO, "XWayland ready on DISPLAY=%s", name);
    }
}

}  // namespace

xcb_generic_event_t* xwm_next_event(xcb_connection_t* c, xcb_generic_event_t* (*next)(xcb_connection_t*)) {
    tanvo_server* s = g_pace.server;
    xcb_connection_t* wm = s && s->xwayland ? wlr_xwayland_get_xwm_connection(s->xwayland) : nullptr;
    if (!c || c != wm) return next(c);
    if (g_pace.conn != wm) pace_reset(wm);  // Xwayland started again
    const std::int64_t now = mono_ns();
    if (!g_pace.in_turn) {
        g_pace.in_turn = true;
        g_pace.turn_start_ns = now;
        g_pace.events = 0;
    } else if (g_pace.events >= xwm_turn_events || now - g_pace.turn_start_ns > xwm_turn_ns) {
        g_pace.in_turn = false;
        if (!g_pace.held) g_pace.held = next(c);
        // What is left is read already: a reply to come makes the connection readable again.
        if (g_pace.held) {
            xcb_discard_reply(c, xcb_get_input_focus(c).sequence);
            xcb_flush(c);
        }
        return nullptr;
    }
    xcb_generic_event_t* e = g_pace.held ? std::exchange(g_pace.held, nullptr) : next(c);
    if (e)
        ++g_pace.events;
    else
        g_pace.in_turn = false;
    return e;
}

namespace {

// The window manager's events, before it sees them: the XSETTINGS manager's own, and a
// property of the root window, which it would look up among the windows it manages (a walk
// through all of them), find none and drop. It writes its lists of windows and the active
// window there itself at every map and focus, so each window mapped cost a walk through all
// the others five times over.
bool xwm_event(wlr_xwayland* x, xcb_generic_event_t* event) {
    if (xsettings_event(x, event)) return true;
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
    xcb_connection_t* c = wlr_xwayland_get_xwm_connection(x);
    const xcb_screen_t* screen = c ? xcb_setup_roots_iterator(xcb_get_setup(c)).data : nullptr;
    return screen && reinterpret_cast<xcb_property_notify_event_t*>(event)->window == screen->root;
}

}  // namespace

void x_stack_soon(tanvo_server* s) {
    if (!s->xwayland || g_x_mapped == 0) return;
    g_x_changed = true;
    if (!g_x_stack_idle) g_x_stack_idle = wl_event_loop_add_idle(s->loop, x_stack_sync, s);
}

void x_stack_raised(tanvo_toplevel* t) {
    tanvo_server* s = t->server;
    // A Wayland window's place leaves the X windows' order as it was.
    if (t->kind != ZVO_XWL || !s->xwayland || g_x_mapped == 0) return;
    if (g_x_raised && g_x_raised != t) g_x_changed = true;
    g_x_raised = t;
    if (!g_x_stack_idle) g_x_stack_idle = wl_event_loop_add_idle(s->loop, x_stack_sync, s);
}

void xwayland_init(tanvo_server* s) {
    wl_list_init(&s->xwl_unmanaged);
    g_pace.server = s;
    if (g_login_mode) return;
    s->xwayland = wlr_xwayland_create(s->display, s->compositor, true);
    if (!s->xwayland) {
        wlr_log(WLR_ERROR, "failed to start XWayland (X11 apps unavailable)");
        return;
    }
    listen(&s->xwayland->events.ready, &s->xwayland_ready, xwayland_ready);
    static const bool forks_watched = pthread_atfork(stderr_fork_prepare, stderr_fork_parent, stderr_fork_child) == 0;
    if (forks_watched) {
        g_stderr.server = s;
        listen(&s->xwayland->server->events.start, &g_stderr.start, stderr_start);
    }
    listen(&s->xwayland->events.new_surface, &s->new_xwayland_surface, new_xwayland_surface);
    s->xwayland->user_event_handler = xwm_event;
    xsettings_init(s);
    if (const char* name = s->xwayland->display_name) {
        setenv("DISPLAY", name, 1);
        wlr_log(WLR_INFO, "XWayland on DISPLAY=%s, started when the first X program connects", name);
    }
}

void xwayland_finish(tanvo_server* s) {
    if (!s->xwayland) return;
    listener_detach(&s->xwayland_ready);
    listener_detach(&s->new_xwayland_surface);
    wm_watch_end();
    listener_detach(&g_stderr.start);
    if (g_stderr.next_write >= 0) close(std::exchange(g_stderr.next_write, -1));
    stderr_close();
    g_stderr.server = nullptr;
    if (g_wm_restart) wl_event_source_remove(g_wm_restart);
    g_wm_restart = nullptr;
    xsettings_finish(s);
    s->xwayland->user_event_handler = nullptr;
    wlr_xwayland_destroy(s->xwayland);
    s->xwayland = nullptr;
    if (g_x_stack_idle) wl_event_source_remove(g_x_stack_idle);
    g_x_stack_idle = nullptr;
    g_x_trees.clear();
    g_x_order.clear();
    g_x_raised = nullptr;
    g_x_changed = false;
    g_x_mapped = 0;
    g_x_ending.clear();
    g_x_looked_ms = 0;
    g_res_types = {};
    pace_reset(nullptr);
    g_pace.server = nullptr;
}

bool unmanaged_covers_output(tanvo_server* s, wlr_surface* surface) {
    tanvo_unmanaged* u;
    wl_list_for_each(u, &s->xwl_unmanaged, link) {
        if (!u->scene_tree || (surface && u->xwl->surface != surface)) continue;
        const double cx = u->xwl->x + u->xwl->width / 2.0, cy = u->xwl->y + u->xwl->height / 2.0;
        tanvo_output* o = output_at(s, cx, cy);
        if (!o) continue;
        wlr_box b;
        output_box(o, &b);
        if (b.width > 0 && u->xwl->width >= b.width && u->xwl->height >= b.height) return true;
    }
    return false;
}

tanvo_toplevel* xwl_toplevel_of(wlr_surface* surface) {
    wlr_xwayland_surface* x = surface ? wlr_xwayland_surface_try_from_wlr_surface(surface) : nullptr;
    return x ? static_cast<tanvo_toplevel*>(x->data) : nullptr;
}

}  // namespace comp

// The window manager's event loop's source of events, paced (xwm_next_event); every other
// connection's events come straight from libxcb's.
extern "C" __attribute__((visibility("default"))) xcb_generic_event_t* xcb_poll_for_event(xcb_connection_t* c) {
    using Poll = xcb_generic_event_t* (*)(xcb_connection_t*);
    static const Poll libxcb = reinterpret_cast<Poll>(dlsym(RTLD_NEXT, "xcb_poll_for_event"));
    return comp::xwm_next_event(c, libxcb);
}
