// The session lock: every window hidden behind black, only the locker's surfaces
// shown, "locked" sent once the black has reached the screens, and fail-closed when
// the locker goes away without unlocking.
#include "comp/server/power.hpp"
#include "comp/server/server.hpp"
#include "comp/server/session.hpp"

#include <cstdlib>

namespace comp {

namespace {

const float black[4] = {0, 0, 0, 1};

void fill_all(tanvo_server* s) {
    tanvo_output* o;
    wl_list_for_each(o, &s->outputs, link) lock_fill_output(s, o);
}

void clear_focus(tanvo_server* s) {
    wlr_seat_keyboard_notify_clear_focus(s->seat);
    wlr_seat_pointer_notify_clear_focus(s->seat);
}

void end_grabs(tanvo_server* s) {
    wlr_seat_keyboard_end_grab(s->seat);
    wlr_seat_pointer_end_grab(s->seat);
    wlr_seat_touch_end_grab(s->seat);
}

tanvo_lock_surface* lock_surface_of(tanvo_server* s, wlr_surface* surface) {
    if (!g_active_lock || !surface) return nullptr;
    tanvo_lock_surface* ls;
    wl_list_for_each(ls, &g_active_lock->surfaces, link) if (ls->surface->surface == surface) return ls;
    (void)s;
    return nullptr;
}

void lock_focus_surface(tanvo_server* s, wlr_surface* surface) { seat_keyboard_enter(s, surface); }

void lock_surface_handle_map(wl_listener* l, void*) {
    tanvo_lock_surface* ls = wl_container_of(l, ls, map);
    tanvo_server* s = ls->server;
    if (!lock_focus_is_lock_surface(s)) {
        lock_focus_surface(s, ls->surface->surface);
        return;
    }
    tanvo_output* under = output_at(s, s->cursor->x, s->cursor->y);
    tanvo_lock_surface* focused = lock_surface_of(s, s->seat->keyboard_state.focused_surface);
    if (under && under->wlr_output == ls->surface->output && focused && focused->surface->output != ls->surface->output)
        lock_focus_surface(s, ls->surface->surface);
}

void lock_surface_handle_destroy(wl_listener* l, void*) {
    tanvo_lock_surface* ls = wl_container_of(l, ls, destroy);
    tanvo_server* s = ls->server;
    listener_detach(&ls->destroy);
    listener_detach(&ls->map);
    wl_list_remove(&ls->link);
    std::free(ls);
    if (s->locked) {
        end_grabs(s);
        if (g_active_lock) lock_refocus(s);
    }
}

void session_lock_handle_new_surface(wl_listener* l, void* data) {
    tanvo_session_lock* lock = wl_container_of(l, lock, new_surface);
    tanvo_server* s = lock->server;
    auto* surface = static_cast<wlr_session_lock_surface_v1*>(data);
    tanvo_output* o = output_of(s, surface->output);
    wlr_box box{};
    if (o) output_box(o, &box);
    auto* ls = static_cast<tanvo_lock_surface*>(std::calloc(1, sizeof(tanvo_lock_surface)));
    ls->server = s;
    ls->surface = surface;
    ls->tree = wlr_scene_subsurface_tree_create(s->lock_tree, surface->surface);
    wlr_scene_node_set_position(&ls->tree->node, box.x, box.y);
    listen(&surface->events.destroy, &ls->destroy, lock_surface_handle_destroy);
    listen(&surface->surface->events.map, &ls->map, lock_surface_handle_map);
    wl_list_insert(lock->surfaces.prev, &ls->link);
    wlr_session_lock_surface_v1_configure(surface, box.width < 1 ? 1 : box.width, box.height < 1 ? 1 : box.height);
    if (!lock_focus_is_lock_surface(s)) lock_focus_surface(s, surface->surface);
}

void free_lock_surfaces(tanvo_session_lock* lock) {
    tanvo_lock_surface *ls, *tmp;
    wl_list_for_each_safe(ls, tmp, &lock->surfaces, link) {
        listener_detach(&ls->destroy);
        listener_detach(&ls->map);
        wl_list_remove(&ls->link);
        std::free(ls);
    }
}

void detach_lock(tanvo_session_lock* lock) {
    if (lock->abandoned) return;
    listener_detach(&lock->new_surface);
    listener_detach(&lock->unlock);
    listener_detach(&lock->destroy);
    lock->abandoned = true;
}

void session_lock_handle_unlock(wl_listener* l, void*) {
    tanvo_session_lock* lock = wl_container_of(l, lock, unlock);
    tanvo_server* s = lock->server;
    s->locked = false;
    idle_recompute(s);
    wlr_scene_node_set_enabled(&s->lock_tree->node, false);
    free_lock_surfaces(lock);
    wlr_scene_node* n;
    wlr_scene_node* ntmp;
    wl_list_for_each_safe(n, ntmp, &s->lock_tree->children, link) wlr_scene_node_destroy(n);
    detach_lock(lock);
    if (lock->locked_timer) wl_event_source_remove(lock->locked_timer);
    if (g_active_lock == lock) g_active_lock = nullptr;
    std::free(lock);
    tanvo_output* o;
    wl_list_for_each(o, &s->outputs, link) {
        o->lock_frame_pending = false;
        wlr_output_schedule_frame(o->wlr_output);
    }
    wlr_log(WLR_INFO, "tanvo-comp: session unlocked");
    wallpaper_all(s, true);
    focus_first_visible(s);
}

void session_lock_handle_destroy(wl_listener* l, void*) {
    tanvo_session_lock* lock = wl_container_of(l, lock, destroy);
    tanvo_server* s = lock->server;
    detach_lock(lock);
    if (lock->locked_timer) wl_event_source_remove(lock->locked_timer);
    lock->locked_timer = nullptr;
    if (g_active_lock == lock) g_active_lock = nullptr;
    free_lock_surfaces(lock);
    std::free(lock);
    if (s->locked) {
        fill_all(s);
        clear_focus(s);
        wlr_log(WLR_INFO, "tanvo-comp: lock client gone without unlock \xe2\x80\x94 staying LOCKED (fail-closed)");
        locker_gone(s);
    }
}

int lock_locked_timeout(void* data) {
    lock_send_locked(static_cast<tanvo_session_lock*>(data));
    return 0;
}

}  // namespace

bool lock_focus_is_lock_surface(tanvo_server* s) {
    tanvo_lock_surface* ls = lock_surface_of(s, s->seat->keyboard_state.focused_surface);
    return ls && ls->surface->surface->mapped;
}

void lock_fill_output(tanvo_server* s, tanvo_output* o) {
    wlr_box box;
    output_box(o, &box);
    if (box.width < 1 || box.height < 1) return;
    wlr_scene_rect* r = wlr_scene_rect_create(s->lock_tree, box.width, box.height, black);
    wlr_scene_node_set_position(&r->node, box.x, box.y);
    wlr_scene_node_lower_to_bottom(&r->node);
}

void lock_send_locked(tanvo_session_lock* lock) {
    if (!lock || lock != g_active_lock || lock->abandoned || lock->locked_sent) return;
    lock->locked_sent = true;
    if (lock->locked_timer) wl_event_source_remove(lock->locked_timer);
    lock->locked_timer = nullptr;
    wlr_session_lock_v1_send_locked(lock->lock);
    wlr_log(WLR_INFO, "tanvo-comp: session LOCKED (content hidden)");
}

void lock_refocus(tanvo_server* s) {
    if (lock_focus_is_lock_surface(s) || !g_active_lock) return;
    tanvo_output* under = output_at(s, s->cursor->x, s->cursor->y);
    tanvo_lock_surface *pick = nullptr, *ls;
    wl_list_for_each(ls, &g_active_lock->surfaces, link) {
        if (!ls->surface->surface->mapped) continue;
        if (under && ls->surface->output == under->wlr_output) {
            pick = ls;
            break;
        }
        if (!pick) pick = ls;
    }
    if (!pick) return;
    lock_focus_surface(s, pick->surface->surface);
    wlr_log(WLR_INFO, "tanvo-comp: lock: the keyboard to the lock surface on %s",
            pick->surface->output ? pick->surface->output->name : "?");
}

void server_new_session_lock(wl_listener* l, void* data) {
    tanvo_server* s = wl_container_of(l, s, new_session_lock);
    auto* wl = static_cast<wlr_session_lock_v1*>(data);
    menu_close(s);
    overview_teardown();
    if (g_active_lock) {
        wlr_log(WLR_INFO, "tanvo-comp: a second session lock was refused");
        wlr_session_lock_v1_destroy(wl);
        return;
    }
    auto* lock = static_cast<tanvo_session_lock*>(std::calloc(1, sizeof(tanvo_session_lock)));
    lock->server = s;
    lock->lock = wl;
    wl_list_init(&lock->surfaces);
    end_grabs(s);
    s->locked = true;
    idle_recompute(s);
    g_active_lock = lock;
    wlr_scene_node_set_enabled(&s->lock_tree->node, true);
    wlr_scene_node_raise_to_top(&s->lock_tree->node);
    wlr_scene_node* n;
    wlr_scene_node* ntmp;
    wl_list_for_each_safe(n, ntmp, &s->lock_tree->children, link) wlr_scene_node_destroy(n);
    fill_all(s);
    clear_focus(s);
    listen(&wl->events.new_surface, &lock->new_surface, session_lock_handle_new_surface);
    listen(&wl->events.unlock, &lock->unlock, session_lock_handle_unlock);
    listen(&wl->events.destroy, &lock->destroy, session_lock_handle_destroy);
    bool any = false;
    tanvo_output* o;
    wl_list_for_each(o, &s->outputs, link) {
        if (!output_enabled(o)) continue;
        o->lock_frame_pending = true;
        wlr_output_schedule_frame(o->wlr_output);
        any = true;
    }
    lock->locked_timer = wl_event_loop_add_timer(s->loop, lock_locked_timeout, lock);
    if (!any || !lock->locked_timer) lock_send_locked(lock);
    else wl_event_source_timer_update(lock->locked_timer, 500);
    wlr_log(WLR_INFO, "tanvo-comp: session locking");
}

void lock_handle_layout_change(wl_listener* l, void*) {
    tanvo_server* s = wl_container_of(l, s, lock_layout_change);
    if (!s->locked || !s->lock_tree) return;
    wlr_scene_node *n, *ntmp;
    wl_list_for_each_safe(n, ntmp, &s->lock_tree->children, link) {
        if (n->type == WLR_SCENE_NODE_RECT) wlr_scene_node_destroy(n);
    }
    fill_all(s);
    if (g_active_lock) {
        tanvo_lock_surface* ls;
        wl_list_for_each(ls, &g_active_lock->surfaces, link) {
            tanvo_output* o = output_of(s, ls->surface->output);
            wlr_box box;
            output_box(o, &box);
            if (box.width < 1 || box.height < 1) continue;
            wlr_scene_node_set_position(&ls->tree->node, box.x, box.y);
            wlr_session_lock_surface_v1_configure(ls->surface, box.width, box.height);
        }
    }
    end_grabs(s);
    if (g_active_lock) lock_refocus(s);
}

}  // namespace comp
