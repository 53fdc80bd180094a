/*
 * Lets a client lend an area of its layer surface to a surface that presents the right token. A
 * host creates a slot and is sent a token; a client then asks for an applet with that token, and
 * applet_attach joins the two and sends a configure. Once that is acknowledged, a commit with a
 * buffer maps the surface. Slot and applet point at each other while joined, and applet_detach
 * clears both sides whichever goes first. Both structs sit in global lists and are freed by their
 * resource's destroy handler.
 */
#include "comp/protocols/applet.hpp"

#include "comp/server/server.hpp"

#include "tanvo-applet-v1-server-protocol.h"

#include <sys/random.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace comp {

namespace {

struct tanvo_applet;

// An area of a host layer surface with room for one applet. Geometry requests write the pending
// fields, and the host's next commit copies them to the current ones, so the area changes together
// with the host's own content.
struct tanvo_applet_slot {
    wl_list link;
    tanvo_server* server;
    wl_resource* resource;
    wlr_surface* host;  // null once destroyed
    wl_listener host_commit, host_destroy;
    wlr_box pending, current;
    std::uint32_t pending_edge, edge;
    bool geometry_pending;
    // 16 random bytes as 32 hex digits and a terminator.
    char token[33];  // empty when none is outstanding
    tanvo_applet* applet;
};

// Remembers a popup so that applet_detach can destroy it. The record is freed by popup_gone when
// the popup goes; it does not own the popup.
struct Applet_Popup {
    wl_list link;
    wlr_xdg_popup* popup;
    wl_listener destroy;
};

// The client's side of an attachment. slot is null before attaching and after detaching. The
// listeners tree_destroy, popups_destroy and surface_destroy are linked exactly while tree, popups
// and surface are non-null; removing one at any other time would corrupt a list.
struct tanvo_applet {
    wl_list link;
    tanvo_server* server;
    wl_resource* resource;
    wlr_surface* surface;  // null once destroyed
    tanvo_applet_slot* slot;
    wlr_scene_tree* tree;
    wlr_scene_tree* popups;
    wl_listener tree_destroy, popups_destroy, surface_destroy;
    wl_list xdg_popups;  // Applet_Popup.link
    std::uint32_t configure_serial;
    bool acked;
    std::uint32_t keyboard_interactivity;
};

// Each head points at itself, which is an empty wl_list, so no init call is needed.
wl_list g_applet_slots = {&g_applet_slots, &g_applet_slots};  // newest first
wl_list g_applets = {&g_applets, &g_applets};              // newest first
// Shared by all applets and raised before use, so the first configure carries 1.
std::uint32_t g_applet_serial;

tanvo_layer_surface* host_layer(wlr_surface* host) {
    if (!host) return nullptr;
    wlr_layer_surface_v1* ls = wlr_layer_surface_v1_try_from_wlr_surface(host);
    return ls ? static_cast<tanvo_layer_surface*>(ls->data) : nullptr;
}

// Clears the old token first: if the random bytes fail, the slot is left with an empty token,
// which manager_get_applet does not match.
void applet_new_token(tanvo_applet_slot* slot) {
    unsigned char bytes[16];
    ssize_t got = getrandom(bytes, sizeof bytes, 0);
    slot->token[0] = 0;
    if (got != static_cast<ssize_t>(sizeof bytes)) {
        TLOG(WLR_ERROR, "applet slot: no random bytes for a token");
        return;
    }
    // Each call writes two digits and a terminator that the next call overwrites. The last one, i
    // = 15, fills offsets 30 to 32, the end of the array.
    for (int i = 0; i < 16; ++i) std::snprintf(slot->token + 2 * i, 3, "%02x", bytes[i]);
    tanvo_applet_slot_v1_send_token(slot->resource, slot->token);
}

// Needs an attached applet. acked is left alone, so an applet already shown stays mapped while it
// adapts to a new size.
void applet_configure(tanvo_applet* a) {
    tanvo_applet_slot* slot = a->slot;
    a->configure_serial = ++g_applet_serial;
    tanvo_applet_v1_send_configure(a->resource, a->configure_serial, static_cast<std::uint32_t>(slot->current.width),
                                   static_cast<std::uint32_t>(slot->current.height), slot->edge);
}

// The output holding the host, in the applet's coordinates.
wlr_box applet_popup_box(tanvo_applet* a) {
    tanvo_layer_surface* ls = host_layer(a->slot ? a->slot->host : nullptr);
    // Without a host output there is nothing to constrain to, and the box is empty.
    if (!ls || !ls->layer_surface->output) return {};
    wlr_box ob;
    wlr_output_layout_get_box(a->server->output_layout, ls->layer_surface->output, &ob);
    // With the output at (1920, 0), the host at (1920, 1050) and the slot at (100, 5) in it, the
    // output's corner is at (-100, -1055) as the applet sees it.
    return {ob.x - ls->scene->tree->node.x - a->slot->current.x, ob.y - ls->scene->tree->node.y - a->slot->current.y,
            ob.width, ob.height};
}

// Brings the scene in line with the slot's current geometry. The applet's tree hangs under the
// host's, so slot coordinates suffice there and it follows the host by itself; the popups hang in
// another tree and need the host's position added.
void applet_place(tanvo_applet* a) {
    const wlr_box& c = a->slot->current;
    if (a->tree) {
        wlr_scene_node_set_position(&a->tree->node, c.x, c.y);
        // Keeps an applet that draws larger than its slot from covering its neighbours.
        const wlr_box clip{0, 0, c.width, c.height};
        wlr_scene_subsurface_tree_set_clip(&a->tree->node, &clip);
        wlr_scene_node_raise_to_top(&a->tree->node);
    }
    if (a->popups) {
        tanvo_layer_surface* ls = host_layer(a->slot->host);
        const int hx = ls ? ls->scene->tree->node.x : 0, hy = ls ? ls->scene->tree->node.y : 0;
        wlr_scene_node_set_position(&a->popups->node, hx + c.x, hy + c.y);
    }
}

// Moves the keyboard off an applet that no longer takes it.
void applet_give_up_keyboard(tanvo_applet* a) {
    tanvo_server* s = a->server;
    if (!a->surface || s->seat->keyboard_state.focused_surface != a->surface) return;
    tanvo_toplevel* t;
    // The first visible window in the list gets the keyboard; with none, no surface has it.
    wl_list_for_each(t, &s->toplevels, link) if (toplevel_visible(t)) {
        focus_toplevel(t, false);
        return;
    }
    seat_keyboard_enter(s, nullptr);
}

void popup_gone(wl_listener* l, void*) {
    Applet_Popup* p = wl_container_of(l, p, destroy);
    wl_list_remove(&p->link);
    wl_list_remove(&p->destroy.link);
    std::free(p);
}

// Undoes applet_attach and may be called on an applet that was not attached or only half attached.
// slot_going means the slot or its host is on the way out, so the host gets no detached event and
// no new token.
void applet_detach(tanvo_applet* a, bool slot_going) {
    tanvo_applet_slot* slot = a->slot;
    Applet_Popup *p, *tmp;
    // Destroying a popup runs popup_gone, which unlinks and frees p, hence the safe iteration.
    wl_list_for_each_safe(p, tmp, &a->xdg_popups, link) wlr_xdg_popup_destroy(p->popup);
    if (a->tree) {
        // The listener comes off first, so that destroying the node here does not run tree_gone as
        // well.
        wl_list_remove(&a->tree_destroy.link);
        wlr_scene_node_destroy(&a->tree->node);
        a->tree = nullptr;
    }
    if (a->popups) {
        wl_list_remove(&a->popups_destroy.link);
        wlr_scene_node_destroy(&a->popups->node);
        a->popups = nullptr;
    }
    if (a->surface) wlr_surface_unmap(a->surface);
    applet_give_up_keyboard(a);
    // With acked and slot cleared, applet_role_commit will not map the surface again.
    a->acked = false;
    a->slot = nullptr;
    if (slot) {
        slot->applet = nullptr;
        // The host is still there, so its slot is offered again under a fresh token.
        if (!slot_going && slot->host) {
            tanvo_applet_slot_v1_send_detached(slot->resource);
            applet_new_token(slot);
        }
    }
}

// Runs when the scene drops the node by itself, for example along with the host's tree. Forgetting
// the pointer keeps applet_detach from destroying the node a second time.
void tree_gone(wl_listener* l, void*) {
    tanvo_applet* a = wl_container_of(l, a, tree_destroy);
    wl_list_remove(&a->tree_destroy.link);
    a->tree = nullptr;
}

void popups_gone(wl_listener* l, void*) {
    tanvo_applet* a = wl_container_of(l, a, popups_destroy);
    wl_list_remove(&a->popups_destroy.link);
    a->popups = nullptr;
}

// Joins an applet to a free slot. If the host has no scene, the applet is closed and the slot
// keeps its token, since nothing has been changed yet.
void applet_attach(tanvo_applet* a, tanvo_applet_slot* slot) {
    tanvo_layer_surface* ls = host_layer(slot->host);
    if (!ls || !ls->scene) {
        tanvo_applet_v1_send_closed(a->resource);
        return;
    }
    slot->token[0] = 0;  // a token is good for one attachment
    slot->applet = a;
    a->slot = slot;
    a->tree = wlr_scene_subsurface_tree_create(ls->scene->tree, a->surface);
    a->popups = ls->popups ? wlr_scene_tree_create(ls->popups) : nullptr;
    if (a->tree) listen(&a->tree->node.events.destroy, &a->tree_destroy, tree_gone);
    if (a->popups) listen(&a->popups->node.events.destroy, &a->popups_destroy, popups_gone);
    // applet_detach copes with whichever of the two trees was made, and sends the host a new token
    // in place of the one just spent.
    if (!a->tree || !a->popups) {
        tanvo_applet_v1_send_closed(a->resource);
        applet_detach(a, false);
        return;
    }
    applet_place(a);
    const pid_t pid = client_pid(wl_resource_get_client(a->resource));
    tanvo_applet_slot_v1_send_attached(slot->resource, static_cast<std::uint32_t>(pid));
    applet_configure(a);
}

// ---- the applet's surface role ----

void applet_role_commit(wlr_surface* surface) {
    tanvo_applet* a = surface->role_resource ? static_cast<tanvo_applet*>(wl_resource_get_user_data(surface->role_resource)) : nullptr;
    // Checked on every commit of the applet's surface: it shows only while attached, acknowledged
    // and with a buffer, so committing a null buffer hides it.
    if (a && a->slot && a->tree && a->acked && surface->buffer)
        wlr_surface_map(surface);
    else
        wlr_surface_unmap(surface);
}

const wlr_surface_role applet_role = {.name = "tanvo_applet_v1", .commit = applet_role_commit};

// ---- slot requests ----

tanvo_applet_slot* slot_of(wl_resource* r) { return static_cast<tanvo_applet_slot*>(wl_resource_get_user_data(r)); }

// The two host listeners are linked exactly while host is set, so a second call does nothing.
void slot_forget_host(tanvo_applet_slot* slot) {
    if (!slot->host) return;
    wl_list_remove(&slot->host_commit.link);
    wl_list_remove(&slot->host_destroy.link);
    slot->host = nullptr;
}

// Applies pending geometry, then places the applet again, even when the geometry did not change.
void slot_host_commit(wl_listener* l, void*) {
    tanvo_applet_slot* slot = wl_container_of(l, slot, host_commit);
    const wlr_box before = slot->current;
    const std::uint32_t edge_before = slot->edge;
    if (slot->geometry_pending) {
        slot->current = slot->pending;
        slot->edge = slot->pending_edge;
        slot->geometry_pending = false;
    }
    tanvo_applet* a = slot->applet;
    if (!a) return;
    applet_place(a);
    const wlr_box box = applet_popup_box(a);
    Applet_Popup* p;
    // Moving the slot shifts the output's box as the applet sees it, so open popups are fitted
    // again.
    wl_list_for_each(p, &a->xdg_popups, link) if (p->popup->base->surface->mapped) {
        wlr_xdg_popup_unconstrain_from_box(p->popup, &box);
        wlr_xdg_surface_schedule_configure(p->popup->base);
    }
    // The applet is told of size and edge but not of position: moving a 48×48 slot sends nothing,
    // widening it to 64×48 sends one configure.
    if (before.width != slot->current.width || before.height != slot->current.height || edge_before != slot->edge)
        applet_configure(a);
}

// The slot outlives its host until its own resource goes. With no host and an empty token it can
// no longer be matched. The host is forgotten before detaching.
void slot_host_destroy(wl_listener* l, void*) {
    tanvo_applet_slot* slot = wl_container_of(l, slot, host_destroy);
    slot_forget_host(slot);
    slot->token[0] = 0;
    if (tanvo_applet* a = slot->applet) {
        tanvo_applet_v1_send_closed(a->resource);
        applet_detach(a, true);
    }
}

void slot_destroy(wl_client*, wl_resource* r) { wl_resource_destroy(r); }

void slot_set_geometry(wl_client*, wl_resource* r, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                       std::uint32_t edge) {
    tanvo_applet_slot* slot = slot_of(r);
    // A size below 1 is raised to 1 here, whereas host_create_slot answers it with a protocol
    // error.
    slot->pending = {x, y, w > 0 ? w : 1, h > 0 ? h : 1};
    // An edge out of range falls back to the one in force.
    slot->pending_edge = edge > 3 ? slot->edge : edge;
    slot->geometry_pending = true;
}

const struct tanvo_applet_slot_v1_interface slot_impl = {slot_destroy, slot_set_geometry};

// Runs on the destroy request and also when the client disconnects. The applet is detached before
// the slot is freed, or it would keep a dangling pointer.
void slot_resource_destroy(wl_resource* r) {
    tanvo_applet_slot* slot = slot_of(r);
    if (tanvo_applet* a = slot->applet) {
        tanvo_applet_v1_send_closed(a->resource);
        applet_detach(a, true);
    }
    slot_forget_host(slot);
    wl_list_remove(&slot->link);
    std::free(slot);
}

// ---- host requests ----

void host_destroy(wl_client*, wl_resource* r) { wl_resource_destroy(r); }

void host_create_slot(wl_client* client, wl_resource* host_res, std::uint32_t id, wl_resource* surface_res,
                      std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::uint32_t edge) {
    wlr_surface* host = wlr_surface_from_resource(surface_res);
    // The surface must belong to the calling client and be a layer surface, so a client cannot put
    // slots on another's panel.
    if (wl_resource_get_client(surface_res) != client || !host_layer(host)) {
        wl_resource_post_error(host_res, TANVO_APPLET_HOST_V1_ERROR_INVALID_HOST,
                               "slots go on this client's own layer surfaces");
        return;
    }
    if (w <= 0 || h <= 0) {
        wl_resource_post_error(host_res, TANVO_APPLET_HOST_V1_ERROR_INVALID_GEOMETRY, "a slot needs an area");
        return;
    }
    if (edge > 3) {
        wl_resource_post_error(host_res, TANVO_APPLET_HOST_V1_ERROR_INVALID_EDGE, "no such edge: %u", edge);
        return;
    }
    auto* slot = static_cast<tanvo_applet_slot*>(std::calloc(1, sizeof(tanvo_applet_slot)));
    wl_resource* r = slot ? wl_resource_create(client, &tanvo_applet_slot_v1_interface,
                                               wl_resource_get_version(host_res), id)
                          : nullptr;
    if (!r) {
        std::free(slot);
        wl_client_post_no_memory(client);
        return;
    }
    slot->server = static_cast<tanvo_server*>(wl_resource_get_user_data(host_res));
    slot->resource = r;
    slot->host = host;
    // The first geometry is in force at once; later ones wait for a host commit.
    slot->pending = slot->current = {x, y, w, h};
    slot->pending_edge = slot->edge = edge;
    listen(&host->events.commit, &slot->host_commit, slot_host_commit);
    listen(&host->events.destroy, &slot->host_destroy, slot_host_destroy);
    wl_list_insert(&g_applet_slots, &slot->link);
    wl_resource_set_implementation(r, &slot_impl, slot, slot_resource_destroy);
    applet_new_token(slot);
}

const struct tanvo_applet_host_v1_interface host_impl = {host_destroy, host_create_slot};

// ---- applet requests ----

tanvo_applet* applet_of(wl_resource* r) { return static_cast<tanvo_applet*>(wl_resource_get_user_data(r)); }

void applet_destroy_req(wl_client*, wl_resource* r) { wl_resource_destroy(r); }

void applet_ack(wl_client*, wl_resource* r, std::uint32_t serial) {
    tanvo_applet* a = applet_of(r);
    // An acknowledgement of an older configure is ignored: after configures 7 and 8, only 8
    // counts. The surface is mapped by its next commit, not here.
    if (serial == a->configure_serial) a->acked = true;
}

void applet_size_hint(wl_client*, wl_resource* r, std::uint32_t min, std::uint32_t preferred) {
    tanvo_applet* a = applet_of(r);
    if (a->slot) tanvo_applet_slot_v1_send_size_hint(a->slot->resource, min, preferred);
}

void applet_keyboard(wl_client*, wl_resource* r, std::uint32_t mode) {
    tanvo_applet* a = applet_of(r);
    if (mode > 1) {
        wl_resource_post_error(r, TANVO_APPLET_V1_ERROR_INVALID_KEYBOARD_INTERACTIVITY,
                               "no such keyboard interactivity: %u", mode);
        return;
    }
    a->keyboard_interactivity = mode;
    if (mode == TANVO_APPLET_V1_KEYBOARD_INTERACTIVITY_NONE) applet_give_up_keyboard(a);
}

// Adopts an xdg_popup that was created without a parent, which is how a popup can hang from a
// surface that is not an xdg_surface.
void applet_get_popup(wl_client*, wl_resource* r, wl_resource* popup_res) {
    tanvo_applet* a = applet_of(r);
    wlr_xdg_popup* popup = wlr_xdg_popup_from_resource(popup_res);
    if (!popup) return;
    if (popup->parent) {
        wl_resource_post_error(r, TANVO_APPLET_V1_ERROR_INVALID_POPUP, "the xdg_popup already has a parent");
        return;
    }
    // An applet that is not attached has nowhere to show a popup, so the popup is dismissed at
    // once.
    if (!a->popups || !a->surface) {
        wlr_xdg_popup_destroy(popup);
        return;
    }
    popup->parent = a->surface;
    auto* p = static_cast<Applet_Popup*>(std::calloc(1, sizeof(Applet_Popup)));
    if (!p) {
        wlr_xdg_popup_destroy(popup);
        return;
    }
    p->popup = popup;
    wl_list_insert(&a->xdg_popups, &p->link);
    listen(&popup->events.destroy, &p->destroy, popup_gone);
    popup_track(a->server, a->popups, popup);
}

const struct tanvo_applet_v1_interface applet_impl = {applet_destroy_req, applet_ack, applet_size_hint,
                                                      applet_keyboard, applet_get_popup};

void applet_surface_gone(wl_listener* l, void*) {
    tanvo_applet* a = wl_container_of(l, a, surface_destroy);
    // Detaching comes first, while surface is still set: it unmaps the surface and moves the
    // keyboard off it.
    applet_detach(a, false);
    wl_list_remove(&a->surface_destroy.link);
    a->surface = nullptr;
}

// The surface may outlive this object, so its destroy listener must come off before the memory is
// freed.
void applet_resource_destroy(wl_resource* r) {
    tanvo_applet* a = applet_of(r);
    if (!a) return;
    applet_detach(a, false);
    if (a->surface) wl_list_remove(&a->surface_destroy.link);
    wl_list_remove(&a->link);
    std::free(a);
}

// ---- the manager ----

void manager_destroy(wl_client*, wl_resource* r) { wl_resource_destroy(r); }

// Gives the surface the applet role and looks for a slot with the token. The object is fully set
// up and listed before the search, because applet_attach already sends events on it and may detach
// it again.
void manager_get_applet(wl_client* client, wl_resource* mgr, std::uint32_t id, wl_resource* surface_res,
                        const char* token) {
    wlr_surface* surface = wlr_surface_from_resource(surface_res);
    tanvo_applet* existing;
    wl_list_for_each(existing, &g_applets, link) if (existing->surface == surface) {
        wl_resource_post_error(mgr, TANVO_APPLET_MANAGER_V1_ERROR_ALREADY_CONSTRUCTED,
                               "the surface already has an applet object");
        return;
    }
    // On failure wlroots has already posted the role error to the client.
    if (!wlr_surface_set_role(surface, &applet_role, mgr, TANVO_APPLET_MANAGER_V1_ERROR_ROLE)) return;
    auto* a = static_cast<tanvo_applet*>(std::calloc(1, sizeof(tanvo_applet)));
    wl_resource* r =
        a ? wl_resource_create(client, &tanvo_applet_v1_interface, wl_resource_get_version(mgr), id) : nullptr;
    if (!r) {
        std::free(a);
        wl_client_post_no_memory(client);
        return;
    }
    a->server = static_cast<tanvo_server*>(wl_resource_get_user_data(mgr));
    a->resource = r;
    a->surface = surface;
    a->keyboard_interactivity = TANVO_APPLET_V1_KEYBOARD_INTERACTIVITY_ON_DEMAND;
    wl_list_init(&a->xdg_popups);
    listen(&surface->events.destroy, &a->surface_destroy, applet_surface_gone);
    wl_list_insert(&g_applets, &a->link);
    wl_resource_set_implementation(r, &applet_impl, a, applet_resource_destroy);
    // Lets applet_role_commit find the applet from the surface.
    wlr_surface_set_role_object(surface, r);

    tanvo_applet_slot* slot;
    wl_list_for_each(slot, &g_applet_slots, link) {
        // A slot without an outstanding token is skipped before the comparison; otherwise an empty
        // string from the client would match it.
        if (slot->host && !slot->applet && slot->token[0] && token && std::strcmp(slot->token, token) == 0) {
            applet_attach(a, slot);
            return;
        }
    }
    // The object stays until the client destroys it, but without a slot its surface is not mapped.
    tanvo_applet_v1_send_closed(r);  // an unknown, used or empty token
}

const struct tanvo_applet_manager_v1_interface manager_impl = {manager_destroy, manager_get_applet};

void host_bind(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    wl_resource* r = wl_resource_create(client, &tanvo_applet_host_v1_interface, static_cast<int>(version), id);
    if (!r) {
        wl_client_post_no_memory(client);
        return;
    }
    wl_resource_set_implementation(r, &host_impl, data, nullptr);
}

void manager_bind(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    wl_resource* r = wl_resource_create(client, &tanvo_applet_manager_v1_interface, static_cast<int>(version), id);
    if (!r) {
        wl_client_post_no_memory(client);
        return;
    }
    wl_resource_set_implementation(r, &manager_impl, data, nullptr);
}

}  // namespace

// The server passed here as bind data becomes the user data of each bound resource, from which new
// slots and applets take it.
void applet_init(tanvo_server* s) {
    sandbox_hide(wl_global_create(s->display, &tanvo_applet_host_v1_interface, 1, s, host_bind));
    sandbox_hide(wl_global_create(s->display, &tanvo_applet_manager_v1_interface, 1, s, manager_bind));
}

}  // namespace comp
