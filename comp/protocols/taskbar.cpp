/*
 * Keeps one record for each window shown to taskbars, with a wlr and an ext foreign-toplevel
 * handle, and tells the handles just what changed since they were last told. taskbar_sync_all
 * drives it: it matches the window list against the records, ends those left over, then updates
 * each window's handles and last of all the parents. Requests come back through the listeners on
 * the wlr handle, which look the window up by id, so one for a window that has gone is ignored.
 * taskbar_init must come first, as a sync without both managers does nothing. The records are
 * listed in order of id, which lookups and inserts rely on.
 */
#include "comp/protocols/taskbar.hpp"

#include "comp/ipc/ipc_command.hpp"
#include "comp/server/server.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace comp {

namespace {

// The handles of one window, found again by its id (windows come and go between events).
struct Published {
    std::uint32_t id;
    tanvo_server* server;
    wlr_foreign_toplevel_handle_v1* ftl = nullptr;
    wlr_ext_foreign_toplevel_handle_v1* ext = nullptr;
    // Linked into wlroots' signals by address, so a record must stay where it was allocated; the
    // list can shift its entries because it holds pointers. The first seven are linked only while
    // ftl is set, ext_destroy while ext is, icon_destroy while icon_surface is.
    wl_listener activate, minimize, maximize, fullscreen, close, rect, ftl_destroy, ext_destroy, icon_destroy;
    std::string title, app_id;          // as the wlr handle was last told
    std::string ext_title, ext_app_id;  // as the ext handle was last told
    std::uint32_t states = 0;           // the wlr handle's states last told (Told once it was)
    std::uint32_t parent = 0;           // the parent window's id last told
    std::uint64_t seen = 0;             // the last sync that found the window
    wlr_surface* icon_surface = nullptr;
    wlr_box icon_box{};
};

// The wlr handle's states, as bits.
constexpr std::uint32_t state_maximized = 1, state_minimized = 2, state_fullscreen = 4, state_activated = 8,
                        state_told = 16;

wlr_foreign_toplevel_manager_v1* g_ftl_mgr;
wlr_ext_foreign_toplevel_list_v1* g_ftl_list;
// The records by id, the ids beside them so that finding one reads no record.
struct Entry {
    std::uint32_t id;
    Published* p;
};
std::vector<Entry> g_published;   // by id: the window list asks for each window's record
std::size_t g_icon_surfaces = 0;  // records with an icon_surface: without one, no window has a box
std::uint64_t g_syncs = 0;
std::uint64_t g_updates = 0;  // handles made, ended or told something

// The place of the first record whose id is not below the one wanted, so also where a new one goes
// in. With ids 3, 7 and 9, asking for 8 gives the place of 9: published sees that the ids differ
// and returns null, and an insert there keeps the order.
auto published_at(std::uint32_t id) {
    return std::lower_bound(g_published.begin(), g_published.end(), id,
                            [](const Entry& e, std::uint32_t want) { return e.id < want; });
}

Published* published(std::uint32_t id) {
    auto at = published_at(id);
    return at != g_published.end() && at->id == id ? at->p : nullptr;
}

// Null while the session is locked or once the window is gone, so that a taskbar can then neither
// focus, change nor close it.
tanvo_toplevel* window_of(Published* p) { return p->server->locked ? nullptr : toplevel_by_id(p->server, p->id); }

void on_activate(wl_listener* l, void*) {
    Published* p = wl_container_of(l, p, activate);
    if (tanvo_toplevel* t = window_of(p)) ipc_focus_toplevel(p->server, t);
}

void on_minimize(wl_listener* l, void* data) {
    Published* p = wl_container_of(l, p, minimize);
    auto* ev = static_cast<wlr_foreign_toplevel_handle_v1_minimized_event*>(data);
    tanvo_toplevel* t = window_of(p);
    if (!t) return;
    if (ev->minimized && !t->minimized) {
        toplevel_minimize(t);
    } else if (!ev->minimized && t->minimized) {
        ipc_focus_toplevel(p->server, t);
    }
    taskbar_sync_all(p->server);
}

void on_maximize(wl_listener* l, void* data) {
    Published* p = wl_container_of(l, p, maximize);
    auto* ev = static_cast<wlr_foreign_toplevel_handle_v1_maximized_event*>(data);
    tanvo_toplevel* t = window_of(p);
    if (!t) return;
    // The call toggles, so without the comparison a request to maximize a maximized window would
    // restore it.
    if (ev->maximized != t->maximized) toplevel_toggle_maximize(t);
    taskbar_sync_all(p->server);
}

void on_fullscreen(wl_listener* l, void* data) {
    Published* p = wl_container_of(l, p, fullscreen);
    auto* ev = static_cast<wlr_foreign_toplevel_handle_v1_fullscreen_event*>(data);
    tanvo_toplevel* t = window_of(p);
    if (!t) return;
    if (ev->fullscreen != t->fullscreen) toplevel_set_fullscreen(t, ev->fullscreen);
    taskbar_sync_all(p->server);
}

void on_close(wl_listener* l, void*) {
    Published* p = wl_container_of(l, p, close);
    if (tanvo_toplevel* t = window_of(p)) tl_close(t);
}

// Undoes what on_rect set up: the listener, the count and the box go together, and the early
// return keeps the count from dropping twice for one surface.
void forget_icon(Published* p) {
    if (!p->icon_surface) return;
    wl_list_remove(&p->icon_destroy.link);
    p->icon_surface = nullptr;
    --g_icon_surfaces;
    p->icon_box = {};
}

void on_icon_destroy(wl_listener* l, void*) {
    Published* p = wl_container_of(l, p, icon_destroy);
    forget_icon(p);
}

void on_rect(wl_listener* l, void* data) {
    Published* p = wl_container_of(l, p, rect);
    auto* ev = static_cast<wlr_foreign_toplevel_handle_v1_set_rectangle_event*>(data);
    // The old rectangle goes first, which also unlinks icon_destroy before it is linked again. A
    // rectangle without a surface, or of zero width or height, therefore just clears the old one.
    forget_icon(p);
    if (ev->surface && ev->width > 0 && ev->height > 0) {
        p->icon_surface = wlr_surface_get_root_surface(ev->surface);
        ++g_icon_surfaces;
        p->icon_box = {ev->x, ev->y, ev->width, ev->height};
        listen(&p->icon_surface->events.destroy, &p->icon_destroy, on_icon_destroy);
    }
}

// Lets go of the handle without destroying it, for when wlroots is already doing so or unpublish
// is about to. The record can live on with ftl null, and the next publish then makes a new handle.
// The icon goes too, since it was set through this handle.
void drop_ftl(Published* p) {
    if (!p->ftl) return;
    for (wl_listener* x : {&p->activate, &p->minimize, &p->maximize, &p->fullscreen, &p->close, &p->rect,
                           &p->ftl_destroy})
        wl_list_remove(&x->link);
    p->ftl = nullptr;
    forget_icon(p);
}

void drop_ext(Published* p) {
    if (!p->ext) return;
    wl_list_remove(&p->ext_destroy.link);
    p->ext = nullptr;
}

void on_ftl_destroy(wl_listener* l, void*) {
    Published* p = wl_container_of(l, p, ftl_destroy);
    drop_ftl(p);
}

void on_ext_destroy(wl_listener* l, void*) {
    Published* p = wl_container_of(l, p, ext_destroy);
    drop_ext(p);
}

// Ends both handles of a record and frees it; the caller takes it off the list.
void unpublish(Published* p) {
    ++g_updates;
    // The handle is kept in h because drop_ftl clears the field. Dropping comes before destroying,
    // so that the destroy signal no longer reaches on_ftl_destroy with this record.
    if (wlr_foreign_toplevel_handle_v1* h = p->ftl) {
        drop_ftl(p);
        wlr_foreign_toplevel_handle_v1_destroy(h);
    }
    if (wlr_ext_foreign_toplevel_handle_v1* h = p->ext) {
        drop_ext(p);
        wlr_ext_foreign_toplevel_handle_v1_destroy(h);
    }
    delete p;
}

bool excluded(tanvo_toplevel* t) { return t->skip_taskbar || !t->mapped; }

tanvo_toplevel* parent_window(tanvo_toplevel* t) {
    if (t->kind == ZVO_XWL) return t->xwl->parent ? static_cast<tanvo_toplevel*>(t->xwl->parent->data) : nullptr;
    if (!t->xdg_toplevel || !t->xdg_toplevel->parent) return nullptr;
    // The parent's window through its scene tree, which holds it (see server_new_xdg_toplevel).
    auto* tree = static_cast<wlr_scene_tree*>(t->xdg_toplevel->parent->base->data);
    return tree ? static_cast<tanvo_toplevel*>(tree->node.data) : nullptr;
}

// Tells the window's handles what changed since they were last told.
void publish(tanvo_server* s, tanvo_toplevel* t, Published* p) {
    const char* title = tl_title(t);
    const char* app = tl_app_id(t);
    const std::string_view want_title = title ? title : "", want_app = app ? app : "";
    if (!p->ext) {
        const std::string t0(want_title), a0(want_app);
        wlr_ext_foreign_toplevel_handle_v1_state st{t0.c_str(), a0.c_str()};
        if ((p->ext = wlr_ext_foreign_toplevel_handle_v1_create(g_ftl_list, &st))) {
            ++g_updates;
            listen(&p->ext->events.destroy, &p->ext_destroy, on_ext_destroy);
            p->ext_title = t0;
            p->ext_app_id = a0;
        }
    } else if (p->ext_title != want_title || p->ext_app_id != want_app) {
        p->ext_title = want_title;
        p->ext_app_id = want_app;
        wlr_ext_foreign_toplevel_handle_v1_state st{p->ext_title.c_str(), p->ext_app_id.c_str()};
        wlr_ext_foreign_toplevel_handle_v1_update_state(p->ext, &st);
        ++g_updates;
    }
    if (!p->ftl) {
        if (!(p->ftl = wlr_foreign_toplevel_handle_v1_create(g_ftl_mgr))) return;
        ++g_updates;
        listen(&p->ftl->events.request_activate, &p->activate, on_activate);
        listen(&p->ftl->events.request_minimize, &p->minimize, on_minimize);
        listen(&p->ftl->events.request_maximize, &p->maximize, on_maximize);
        listen(&p->ftl->events.request_fullscreen, &p->fullscreen, on_fullscreen);
        listen(&p->ftl->events.request_close, &p->close, on_close);
        listen(&p->ftl->events.set_rectangle, &p->rect, on_rect);
        listen(&p->ftl->events.destroy, &p->ftl_destroy, on_ftl_destroy);
        // A new handle is told everything.
        p->title.assign(1, '\x01');
        p->app_id.assign(1, '\x01');
        // Zero lacks state_told, which the states computed below carry, so they differ even for a
        // window with no state set.
        p->states = 0;
        p->parent = 0;
    }
    bool told = false;
    if (p->title != want_title) {
        p->title = want_title;
        wlr_foreign_toplevel_handle_v1_set_title(p->ftl, p->title.c_str());
        told = true;
    }
    if (p->app_id != want_app) {
        p->app_id = want_app;
        wlr_foreign_toplevel_handle_v1_set_app_id(p->ftl, p->app_id.c_str());
        told = true;
    }
    // A maximized active window gives 16 + 1 + 8 = 25. The same window minimized gives 16 + 1 + 2
    // = 19, as a minimized window is not told as activated even while it is still the active one.
    const std::uint32_t states = state_told | (t->maximized ? state_maximized : 0) |
                                 (t->minimized ? state_minimized : 0) | (t->fullscreen ? state_fullscreen : 0) |
                                 (s->active_toplevel == t->id && !t->minimized ? state_activated : 0);
    if (states != p->states) {
        p->states = states;
        wlr_foreign_toplevel_handle_v1_set_maximized(p->ftl, states & state_maximized);
        wlr_foreign_toplevel_handle_v1_set_minimized(p->ftl, states & state_minimized);
        wlr_foreign_toplevel_handle_v1_set_fullscreen(p->ftl, states & state_fullscreen);
        wlr_foreign_toplevel_handle_v1_set_activated(p->ftl, states & state_activated);
        told = true;
    }
    // The outputs the handle is in, as wlroots keeps them (it leaves an output that goes).
    tanvo_output* shown = t->workspace ? t->workspace->output : nullptr;
    // Null, and so in no output, for a window without a workspace or on an output that is
    // disabled.
    wlr_output* want = shown && output_enabled(shown) ? shown->wlr_output : nullptr;
    bool in = false;
    wlr_foreign_toplevel_handle_v1_output *ho, *next;
    // When a window moves from output A to B, A is left here and in stays false, so B is entered
    // below; the next sync finds B and sends nothing. The loop is the safe kind because leaving
    // frees the entry.
    wl_list_for_each_safe(ho, next, &p->ftl->outputs, link) {
        if (ho->output == want) {
            in = true;
            continue;
        }
        wlr_foreign_toplevel_handle_v1_output_leave(p->ftl, ho->output);
        told = true;
    }
    if (want && !in) {
        wlr_foreign_toplevel_handle_v1_output_enter(p->ftl, want);
        told = true;
    }
    // Adds one however many things were told above. A newly listed window thus counts three here:
    // one for each handle made and one for what the wlr handle was told.
    g_updates += told;
}

}  // namespace

void taskbar_init(tanvo_server*, wlr_foreign_toplevel_manager_v1* mgr, wlr_ext_foreign_toplevel_list_v1* list) {
    g_ftl_mgr = mgr;
    g_ftl_list = list;
}

void taskbar_sync_all(tanvo_server* s) {
    if (!g_ftl_mgr || !g_ftl_list) return;
    const std::uint64_t sync = ++g_syncs;
    // The windows listed, each with its record (made below for one that has none).
    std::vector<std::pair<tanvo_toplevel*, Published*>> listed;
    tanvo_toplevel* t;
    wl_list_for_each(t, &s->toplevels, link) {
        if (excluded(t)) continue;
        Published* p = published(t->id);
        if (p) p->seen = sync;
        listed.emplace_back(t, p);
    }
    // Records of windows that are gone or excluded end first.
    std::erase_if(g_published, [&](const Entry& e) {
        if (e.p->seen == sync) return false;
        unpublish(e.p);
        return true;
    });
    for (auto& [w, p] : listed) {
        if (!p) {
            p = new Published{w->id, s};
            p->seen = sync;
            // The place is looked up afresh for each window, since an insert shifts what follows
            // it. The pointers in listed stay good, as only the entries move and not the records.
            g_published.insert(published_at(w->id), {w->id, p});
        }
        publish(s, w, p);
    }
    // Parents once every window has its handle.
    for (const auto& [w, p] : listed) {
        if (!p->ftl) continue;
        tanvo_toplevel* parent = parent_window(w);
        // A parent kept off the taskbar counts as none. Id 0 stands for no parent and is also what
        // a new handle starts from, so nothing is sent for a window that has none and had none.
        Published* pp = parent && parent->mapped && !excluded(parent) ? published(parent->id) : nullptr;
        const std::uint32_t want = pp && pp->ftl ? pp->id : 0;
        if (want == p->parent) continue;
        p->parent = want;
        wlr_foreign_toplevel_handle_v1_set_parent(p->ftl, pp ? pp->ftl : nullptr);
        ++g_updates;
    }
}

void taskbar_finish() {
    // unpublish frees the records but leaves their entries, so the clear below has to follow
    // before a lookup.
    for (const Entry& e : g_published) unpublish(e.p);
    g_published.clear();
}

std::uint64_t taskbar_updates() {
    return g_updates;
}

std::uint32_t taskbar_window_of_handle(wl_resource* handle) {
    for (const Entry& e : g_published) {
        Published* p = e.p;
        if (!p->ftl) continue;
        wl_resource* r;
        wl_resource_for_each(r, &p->ftl->resources) if (r == handle) return p->id;
    }
    return 0;
}

bool taskbar_icon_box(tanvo_server* s, std::uint32_t window_id, wlr_box* box) {
    if (g_icon_surfaces == 0) return false;
    Published* p = published(window_id);
    if (!p || !p->icon_surface) return false;
    tanvo_layer_surface* l;
    wl_list_for_each(l, &s->layer_surfaces, link) {
        if (l->layer_surface->surface != p->icon_surface || !p->icon_surface->mapped || !l->scene) continue;
        int x = 0, y = 0;
        // The reported box is relative to the taskbar's surface: one at 200,4 on a panel at 0,1050
        // becomes 200,1054, with its size unchanged.
        wlr_scene_node_coords(&l->scene->tree->node, &x, &y);
        *box = {p->icon_box.x + x, p->icon_box.y + y, p->icon_box.width, p->icon_box.height};
        return true;
    }
    return false;
}

}  // namespace comp
