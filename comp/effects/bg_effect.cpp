/*
 * Lets a client ask for blur behind part of its surface and carries the request to whatever shows
 * that surface. A request first lands in the pending half of a per-surface record, the surface's
 * next commit copies it to the current half, and blur is applied from the current half. Applying
 * it sorts the surface into popup, window or layer surface and hands over to the matching update.
 * The records and the bound managers sit in global lists that bg_effect_init sets up, so a change
 * of the glass setting can be announced and replayed over them.
 */
#include "comp/effects/bg_effect.hpp"

#include "comp/server/config.hpp"
#include "comp/effects/glass.hpp"
#include "comp/server/server.hpp"

#include "ext-background-effect-v1-server-protocol.h"

#include <cstdlib>

namespace comp {

namespace {

// One per effect object. The record can outlive its surface: it then stays in the list, detached,
// until the client's resource goes away.
struct tanvo_bg_effect {
    wl_list link;
    tanvo_server* server;
    wl_resource* resource;
    wlr_surface* surface;  // null once the surface is destroyed
    bool pending_blur, current_blur;
    pixman_region32_t pending_region, current_region;
    wl_listener surface_commit, surface_destroy;
};

wl_list g_bg_effects;      // tanvo_bg_effect.link, newest first
wl_list g_bg_effect_mgrs;  // bound manager resources
// The capability last announced, compared after a reload so that an unchanged setting sends
// nothing.
std::uint32_t g_bg_blur_caps_sent;
// False until both list heads are initialised; walking them earlier would follow null pointers.
bool g_bg_ready;

tanvo_bg_effect* effect_of(wlr_surface* surface) {
    tanvo_bg_effect* e;
    wl_list_for_each(e, &g_bg_effects, link) if (e->surface == surface) return e;
    return nullptr;
}

}  // namespace

// The surface is checked for null first because detached records hold a null surface and would
// match it. The region handed out points into the record, so it changes with the next commit and
// dies with the effect object.
bool bg_effect_wanted(wlr_surface* surface, const pixman_region32_t** region) {
    tanvo_bg_effect* e = g_bg_ready && surface ? effect_of(surface) : nullptr;
    const bool on = e && e->current_blur;
    if (region) *region = on ? &e->current_region : nullptr;
    return on;
}

void bg_effect_apply(tanvo_server* s, wlr_surface* surface) {
    if (!surface) return;
    if (wlr_xdg_popup* popup = wlr_xdg_popup_try_from_wlr_surface(surface)) {
        const pixman_region32_t* region;
        // The glass check is made here because the request itself is kept while glass is off,
        // ready to be replayed when it comes back.
        const bool on = bg_effect_wanted(surface, &region) && glass_on();
        if (popup->base->data)
            effects_set_blur_surface(&static_cast<wlr_scene_tree*>(popup->base->data)->node, surface, on, region);
        return;
    }
    if (tanvo_toplevel* t = toplevel_from_surface(s, surface); t && t->scene_tree) {
        window_glass_update(t);
        return;
    }
    if (wlr_layer_surface_v1* ls = wlr_layer_surface_v1_try_from_wlr_surface(surface)) {
        tanvo_layer_surface* l;
        wl_list_for_each(l, &s->layer_surfaces, link) if (l->layer_surface == ls && l->scene) {
            layer_glass_update(l);
            return;
        }
    }
}

namespace {

// Safe to reach twice: the surface's destruction and the object's destruction both come here, and
// the second call stops at the null surface.
void detach_surface(tanvo_bg_effect* e) {
    if (!e->surface) return;
    wl_list_remove(&e->surface_commit.link);
    wl_list_remove(&e->surface_destroy.link);
    wlr_surface* surface = e->surface;
    // Cleared before applying, so the lookup no longer finds this record and the surface is
    // treated as asking for no blur.
    e->surface = nullptr;
    e->current_blur = false;
    bg_effect_apply(e->server, surface);
}

void surface_commit(wl_listener* l, void*) {
    tanvo_bg_effect* e = wl_container_of(l, e, surface_commit);
    // The pending half is not reset, so a commit without a new request keeps the blur as it was.
    e->current_blur = e->pending_blur;
    pixman_region32_copy(&e->current_region, &e->pending_region);
    bg_effect_apply(e->server, e->surface);
}

void surface_destroy(wl_listener* l, void*) {
    tanvo_bg_effect* e = wl_container_of(l, e, surface_destroy);
    detach_surface(e);
}

void bg_obj_destroy(wl_client*, wl_resource* r) { wl_resource_destroy(r); }

void obj_set_blur_region(wl_client*, wl_resource* r, wl_resource* region) {
    auto* e = static_cast<tanvo_bg_effect*>(wl_resource_get_user_data(r));
    if (!e->surface) {
        wl_resource_post_error(r, EXT_BACKGROUND_EFFECT_SURFACE_V1_ERROR_SURFACE_DESTROYED,
                               "the associated surface has been destroyed");
        return;
    }
    // A null region switches blur off, while an empty region leaves the request on with nothing in
    // it; the flag keeps the two apart.
    e->pending_blur = region != nullptr;
    if (region)
        pixman_region32_copy(&e->pending_region, wlr_region_from_resource(region));
    else
        pixman_region32_clear(&e->pending_region);
}

const struct ext_background_effect_surface_v1_interface bg_obj_impl = {bg_obj_destroy, obj_set_blur_region};

// Runs when the client destroys the object and also when it disconnects. Detaching comes first
// because it still needs the record to reach the surface.
void bg_obj_resource_destroy(wl_resource* r) {
    auto* e = static_cast<tanvo_bg_effect*>(wl_resource_get_user_data(r));
    detach_surface(e);
    wl_list_remove(&e->link);
    pixman_region32_fini(&e->pending_region);
    pixman_region32_fini(&e->current_region);
    std::free(e);
}

void bg_mgr_destroy(wl_client*, wl_resource* r) { wl_resource_destroy(r); }

void bg_mgr_get(wl_client* client, wl_resource* mgr, std::uint32_t id, wl_resource* surface_res) {
    wlr_surface* surface = wlr_surface_from_resource(surface_res);
    // One object per surface, which is what lets effect_of stop at its first match.
    if (effect_of(surface)) {
        wl_resource_post_error(mgr, EXT_BACKGROUND_EFFECT_MANAGER_V1_ERROR_BACKGROUND_EFFECT_EXISTS,
                               "surface already has a background effect object");
        return;
    }
    auto* e = static_cast<tanvo_bg_effect*>(std::calloc(1, sizeof(tanvo_bg_effect)));
    // The calloc above leaves both blur flags false, so a new object changes nothing until a
    // request is committed.
    wl_resource* r = e ? wl_resource_create(client, &ext_background_effect_surface_v1_interface,
                                            wl_resource_get_version(mgr), id)
                       : nullptr;
    if (!r) {
        // Nothing is linked or listening yet, so a plain free is enough; it does nothing when the
        // allocation itself failed.
        std::free(e);
        wl_client_post_no_memory(client);
        return;
    }
    e->server = static_cast<tanvo_server*>(wl_resource_get_user_data(mgr));
    e->resource = r;
    e->surface = surface;
    pixman_region32_init(&e->pending_region);
    pixman_region32_init(&e->current_region);
    listen(&surface->events.commit, &e->surface_commit, surface_commit);
    listen(&surface->events.destroy, &e->surface_destroy, surface_destroy);
    wl_list_insert(&g_bg_effects, &e->link);
    // Attached last: the destroy handler unlinks the listeners and finishes the regions, so all of
    // them must exist by now.
    wl_resource_set_implementation(r, &bg_obj_impl, e, bg_obj_resource_destroy);
}

const struct ext_background_effect_manager_v1_interface bg_mgr_impl = {bg_mgr_destroy, bg_mgr_get};

void mgr_resource_destroy(wl_resource* r) { wl_list_remove(wl_resource_get_link(r)); }

void bg_mgr_bind(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    wl_resource* r = wl_resource_create(client, &ext_background_effect_manager_v1_interface,
                                        static_cast<int>(version), id);
    if (!r) {
        wl_client_post_no_memory(client);
        return;
    }
    wl_resource_set_implementation(r, &bg_mgr_impl, data, mgr_resource_destroy);
    // Links the manager for later announcements; mgr_resource_destroy takes it out again.
    wl_list_insert(&g_bg_effect_mgrs, wl_resource_get_link(r));
    g_bg_blur_caps_sent = bg_effect_caps();
    ext_background_effect_manager_v1_send_capabilities(r, g_bg_blur_caps_sent);
}

}  // namespace

std::uint32_t bg_effect_caps() {
    return glass_on() ? EXT_BACKGROUND_EFFECT_MANAGER_V1_CAPABILITY_BLUR : 0;
}

void bg_effect_init(tanvo_server* s) {
    wl_list_init(&g_bg_effects);
    wl_list_init(&g_bg_effect_mgrs);
    g_bg_ready = true;
    g_bg_blur_caps_sent = bg_effect_caps();
    wl_global_create(s->display, &ext_background_effect_manager_v1_interface, 1, s, bg_mgr_bind);
}

void bg_effect_config_changed(tanvo_server* s) {
    if (!g_bg_ready) return;
    const std::uint32_t caps = bg_effect_caps();
    if (caps == g_bg_blur_caps_sent) return;
    g_bg_blur_caps_sent = caps;
    wl_resource* r;
    wl_resource_for_each(r, &g_bg_effect_mgrs) ext_background_effect_manager_v1_send_capabilities(r, caps);
    tanvo_bg_effect* e;
    // Detached records are passed too; bg_effect_apply returns at once on their null surface.
    wl_list_for_each(e, &g_bg_effects, link) bg_effect_apply(s, e->surface);
}

}  // namespace comp
