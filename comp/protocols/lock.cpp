// The session lock: every window hidden behind black, only the locker's surfaces
// shown, "locked" sent once the black has reached the screens, and fail-closed when
// the locker goes away without unlocking. The compositor locks by itself too (the lock
// key, IPC `lock`, the lid), at once and before any locker runs.
#include "comp/input/kbd_monitor.hpp"
#include "comp/output/draw.hpp"
#include "comp/server/power.hpp"
#include "comp/server/server.hpp"
#include "comp/server/session.hpp"

#include <cairo.h>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace comp {

namespace {

// Hides the session behind a scene tree raised over everything else and gives input to the
// locker's surfaces alone. Two states are kept apart: s->locked says the session is hidden,
// g_active_lock says which client holds the lock. Locked without a client shows black with a
// notice. A lock starts in lock_session_now or server_new_session_lock, and both cover the screens
// and clear the focus. Only the client's unlock request ends it; a client that merely disappears
// leads back to the notice. Layout changes repaint the black and resize the lock surfaces.
const float black[4] = {0, 0, 0, 1};

// The words on each screen while no lock client holds the lock, one picture an output.
std::vector<wlr_scene_buffer*> g_notices;
// Keeps its value while no words are shown. notice_output draws from it, and lock_notice_say
// compares with it to drop repeats.
Lock_Notice g_notice = Lock_Notice::Starting;

const char* notice_text(Lock_Notice n) {
    switch (n) {
        case Lock_Notice::Starting:
            return "The lock screen is starting\xe2\x80\xa6";
        case Lock_Notice::Starting_Again:
            return "The lock screen is starting again\xe2\x80\xa6";
        case Lock_Notice::No_Locker:
            return "No screen locker is installed to unlock the session";
    }
    return "";
}

// The words change: a screen reader says them too, as nothing else on the screens can be read.
void notice_set(Lock_Notice n) {
    g_notice = n;
    reader_present(notice_text(n));
}

void notice_output(tanvo_server* s, tanvo_output* o) {
    wlr_box box;
    output_box(o, &box);
    if (box.width < 1 || box.height < 1) return;
    const char* text = notice_text(g_notice);
    constexpr double size = 24;
    cairo_t* cr;
    // The size of the words must be known before their buffer can be made, so they are first
    // measured on a throwaway 1x1 buffer. The font is then set again, because the real buffer has
    // its own cairo context.
    cairo_buffer* scratch = cairo_buffer_create(1, 1, &cr);
    tq_select_font_face(cr, "sans-serif", false);
    if (tq_font* f = tq_font_of(cr)) f->size = size;
    const double width = tq_text_extents(cr, text).x_advance;
    const Tq_Font_Extents fe = tq_font_extents(cr);
    cairo_destroy(cr);
    wlr_buffer_drop(&scratch->base);
    // Rounded up and given 4 pixels on each side so that no glyph is cut: a text 400.3 wide gets a
    // buffer of 401 + 8 = 409. The drawing below starts at the same offset of 4.
    const int w = static_cast<int>(std::ceil(width)) + 8, h = static_cast<int>(std::ceil(fe.height)) + 8;
    cairo_buffer* buf = cairo_buffer_create(w, h, &cr);
    tq_select_font_face(cr, "sans-serif", false);
    if (tq_font* f = tq_font_of(cr)) f->size = size;
    cairo_set_source_rgba(cr, 0.85, 0.87, 0.90, 1);
    cairo_move_to(cr, 4, 4 + fe.ascent);
    tq_show_text(cr, text);
    cairo_destroy(cr);
    wlr_scene_buffer* node = wlr_scene_buffer_create(s->lock_tree, nullptr);
    if (!node) {
        wlr_buffer_drop(&buf->base);
        return;
    }
    node->point_accepts_input = picture_no_input;
    scene_buffer_set_cairo_held(node, buf);
    // Centred within this output's part of the layout: on an output at x 1920 that is 1920 wide, a
    // picture 400 wide lands at 1920 + 760 = 2680.
    wlr_scene_node_set_position(&node->node, box.x + (box.width - w) / 2, box.y + (box.height - h) / 2);
    g_notices.push_back(node);
}

// Destroys the nodes through the list, so the list must hold only living ones. Whoever destroys
// them by another way has to empty it.
void notices_remove() {
    for (wlr_scene_buffer* b : g_notices) wlr_scene_node_destroy(&b->node);
    g_notices.clear();
}

// Everything in the lock tree goes: the black, the words, the lock surfaces' trees.
void lock_tree_clear(tanvo_server* s) {
    // The words are children of the lock tree and die in the loop below. Pointers left in the list
    // would be destroyed a second time by notices_remove.
    g_notices.clear();
    wlr_scene_node *n, *ntmp;
    wl_list_for_each_safe(n, ntmp, &s->lock_tree->children, link) wlr_scene_node_destroy(n);
}

void fill_all(tanvo_server* s) {
    // The old words go first, since lock_fill_output draws new ones when no client holds the lock.
    // Black rectangles already there are not touched; callers that need them gone remove them
    // beforehand.
    notices_remove();
    tanvo_output* o;
    wl_list_for_each(o, &s->outputs, link) lock_fill_output(s, o);
}

void frame_all(tanvo_server* s) {
    tanvo_output* o;
    wl_list_for_each(o, &s->outputs, link) if (output_enabled(o)) wlr_output_schedule_frame(o->wlr_output);
}

// Takes both keyboard and pointer from the windows, so that nothing typed or clicked reaches what
// is hidden.
void clear_focus(tanvo_server* s) {
    wlr_seat_keyboard_notify_clear_focus(s->seat);
    wlr_seat_pointer_notify_clear_focus(s->seat);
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
    // With no mapped lock surface focused, the new one takes the keyboard whichever output it is
    // on, so the user can type as soon as one screen is ready.
    if (!lock_focus_is_lock_surface(s)) {
        lock_focus_surface(s, ls->surface->surface);
        return;
    }
    tanvo_output* under = output_at(s, s->cursor->x, s->cursor->y);
    tanvo_lock_surface* focused = lock_surface_of(s, s->seat->keyboard_state.focused_surface);
    // The keyboard follows the cursor's screen: if the surface on output A mapped first and the
    // cursor is on B, it moves to B's surface when that one maps. A focus already on the cursor's
    // output stays.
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
    // The session is still hidden, so running grabs are ended and the keyboard goes to another
    // lock surface, if there is one. The record has left the list by now and cannot be picked
    // again.
    if (s->locked) {
        end_every_grab(s);
        if (g_active_lock) lock_refocus(s);
    }
}

void session_lock_handle_new_surface(wl_listener* l, void* data) {
    tanvo_session_lock* lock = wl_container_of(l, lock, new_surface);
    tanvo_server* s = lock->server;
    auto* surface = static_cast<wlr_session_lock_surface_v1*>(data);
    tanvo_output* o = output_of(s, surface->output);
    // Stays zero when the output is unknown. The surface then sits at 0,0 and is configured as
    // 1x1, because a size of 0 is never sent.
    wlr_box box{};
    if (o) output_box(o, &box);
    auto* ls = static_cast<tanvo_lock_surface*>(std::calloc(1, sizeof(tanvo_lock_surface)));
    ls->server = s;
    ls->surface = surface;
    ls->tree = wlr_scene_subsurface_tree_create(s->lock_tree, surface->surface);
    wlr_scene_node_set_position(&ls->tree->node, box.x, box.y);
    listen(&surface->events.destroy, &ls->destroy, lock_surface_handle_destroy);
    listen(&surface->surface->events.map, &ls->map, lock_surface_handle_map);
    // Appended at the tail, so the list keeps creation order and lock_refocus falls back to the
    // oldest mapped surface.
    wl_list_insert(lock->surfaces.prev, &ls->link);
    wlr_session_lock_surface_v1_configure(surface, box.width < 1 ? 1 : box.width, box.height < 1 ? 1 : box.height);
    if (!lock_focus_is_lock_surface(s)) lock_focus_surface(s, surface->surface);
}

// Frees only the records and their listeners. With these detached, the later destruction of the
// client's surfaces no longer calls back into freed memory.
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
    // The flag makes a second call harmless and also stops lock_send_locked for this lock.
    if (lock->abandoned) return;
    listener_detach(&lock->new_surface);
    listener_detach(&lock->unlock);
    listener_detach(&lock->destroy);
    lock->abandoned = true;
}

void session_lock_handle_unlock(wl_listener* l, void*) {
    tanvo_session_lock* lock = wl_container_of(l, lock, unlock);
    tanvo_server* s = lock->server;
    // Cleared before the rest, so that the steps below, up to giving a window the focus, already
    // see an unlocked session.
    s->locked = false;
    idle_recompute(s);
    wlr_scene_node_set_enabled(&s->lock_tree->node, false);
    free_lock_surfaces(lock);
    lock_tree_clear(s);
    // The wlroots lock object outlives this record. Its destroy event would otherwise reach freed
    // memory and be taken for a locker that died.
    detach_lock(lock);
    if (lock->locked_timer) wl_event_source_remove(lock->locked_timer);
    if (g_active_lock == lock) g_active_lock = nullptr;
    std::free(lock);
    tanvo_output* o;
    wl_list_for_each(o, &s->outputs, link) {
        // A frame still owed for the lock no longer matters, and the new frame brings the windows
        // back.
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
    // Must be null before fill_all below, since lock_fill_output adds the words only while no
    // client holds the lock.
    if (g_active_lock == lock) g_active_lock = nullptr;
    free_lock_surfaces(lock);
    std::free(lock);
    // No unlock came, so the session stays hidden: the words return, the focus is cleared and
    // locker_gone is called once the screens are covered again.
    if (s->locked) {
        notice_set(Lock_Notice::Starting_Again);
        fill_all(s);
        clear_focus(s);
        frame_all(s);
        wlr_log(WLR_INFO, "tanvo-comp: lock client gone without unlock \xe2\x80\x94 staying LOCKED (fail-closed)");
        locker_gone(s);
    }
}

// Bounds the wait for frames, so that an output which shows none cannot hold back the "locked"
// event for good.
int lock_locked_timeout(void* data) {
    lock_send_locked(static_cast<tanvo_session_lock*>(data));
    return 0;
}

}  // namespace

// The focused surface must also be mapped. One that was given the keyboard at creation does not
// count until it shows something.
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
    // Lowered because a layout change adds new black while lock surfaces are up, and it would
    // otherwise cover them.
    wlr_scene_node_lower_to_bottom(&r->node);
    if (!g_active_lock) notice_output(s, o);
}

// Does nothing when unlocked, when a client covers the screens itself, or when the words are the
// same. The black stays in place and only the words are replaced.
void lock_notice_say(tanvo_server* s, Lock_Notice notice) {
    if (!s->locked || g_active_lock || notice == g_notice) return;
    notice_set(notice);
    notices_remove();
    tanvo_output* o;
    wl_list_for_each(o, &s->outputs, link) notice_output(s, o);
    frame_all(s);
}

// Returns whether the session is locked afterwards, so a call while it is already locked succeeds.
// In that case locker_gone is called again if no client holds the lock. It refuses in login mode
// and without an installed locker, as nobody could then unlock the session.
bool lock_session_now(tanvo_server* s, const char* why) {
    if (g_login_mode) return false;
    if (s->locked) {
        if (!g_active_lock) locker_gone(s);
        return true;
    }
    if (!screen_locker_installed()) {
        wlr_log(WLR_ERROR, "tanvo-comp: not locking (%s): no screen locker is installed to unlock the session", why);
        return false;
    }
    // The menu, the overview and running grabs are ended before the lock tree goes up, so that
    // none of them keeps hold of input under the black.
    menu_close(s);
    overview_teardown();
    end_every_grab(s);
    s->locked = true;
    idle_recompute(s);
    wlr_scene_node_set_enabled(&s->lock_tree->node, true);
    wlr_scene_node_raise_to_top(&s->lock_tree->node);
    lock_tree_clear(s);
    notice_set(Lock_Notice::Starting);
    fill_all(s);
    clear_focus(s);
    frame_all(s);
    wlr_log(WLR_INFO, "tanvo-comp: session locked (%s): hidden until the screen locker takes the lock", why);
    locker_gone(s);
    return true;
}

void lock_send_locked(tanvo_session_lock* lock) {
    // The protocol lets "locked" be sent once per lock, while frames and the timer may both lead
    // here. A lock that is no longer the active one gets nothing.
    if (!lock || lock != g_active_lock || lock->abandoned || lock->locked_sent) return;
    lock->locked_sent = true;
    if (lock->locked_timer) wl_event_source_remove(lock->locked_timer);
    lock->locked_timer = nullptr;
    wlr_session_lock_v1_send_locked(lock->lock);
    wlr_log(WLR_INFO, "tanvo-comp: session LOCKED (content hidden)");
}

// Leaves a valid focus alone. Otherwise it takes the mapped surface on the cursor's output, or
// else the first mapped one in the list. With none mapped the focus stays as it is, and
// lock_surface_handle_map settles it later.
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
    // Only the locker the compositor started sees the manager; a lock from any other connection
    // is finished at once and changes nothing.
    if (!session_locker_connection(wl_resource_get_client(wl->resource))) {
        wlr_log(WLR_ERROR, "tanvo-comp: a session lock asked by a client other than the screen locker was refused");
        wlr_session_lock_v1_destroy(wl);
        return;
    }
    menu_close(s);
    overview_teardown();
    // Only one lock is held at a time: the newcomer is finished and the active one keeps its
    // surfaces and focus.
    if (g_active_lock) {
        wlr_log(WLR_INFO, "tanvo-comp: a second session lock was refused");
        wlr_session_lock_v1_destroy(wl);
        return;
    }
    auto* lock = static_cast<tanvo_session_lock*>(std::calloc(1, sizeof(tanvo_session_lock)));
    lock->server = s;
    lock->lock = wl;
    // The zeroes from calloc are not a valid empty wl_list, whose head must point to itself.
    wl_list_init(&lock->surfaces);
    end_every_grab(s);
    s->locked = true;
    idle_recompute(s);
    // Set before fill_all so that plain black is painted without the words. The session may
    // already be locked by lock_session_now, in which case clearing the tree removes the notice.
    g_active_lock = lock;
    wlr_scene_node_set_enabled(&s->lock_tree->node, true);
    wlr_scene_node_raise_to_top(&s->lock_tree->node);
    lock_tree_clear(s);
    fill_all(s);
    clear_focus(s);
    listen(&wl->events.new_surface, &lock->new_surface, session_lock_handle_new_surface);
    listen(&wl->events.unlock, &lock->unlock, session_lock_handle_unlock);
    listen(&wl->events.destroy, &lock->destroy, session_lock_handle_destroy);
    bool any = false;
    tanvo_output* o;
    wl_list_for_each(o, &s->outputs, link) {
        if (!output_enabled(o)) continue;
        // Marks each enabled output as owing a frame with the black on it. A disabled one shows
        // nothing and is not waited for.
        o->lock_frame_pending = true;
        wlr_output_schedule_frame(o->wlr_output);
        any = true;
    }
    lock->locked_timer = wl_event_loop_add_timer(s->loop, lock_locked_timeout, lock);
    // With no enabled output there is nothing to wait for, and without a timer nothing would bound
    // the wait, so "locked" goes out at once. Otherwise the timer allows 500 ms.
    if (!any || !lock->locked_timer) lock_send_locked(lock);
    else wl_event_source_timer_update(lock->locked_timer, 500);
    wlr_log(WLR_INFO, "tanvo-comp: session locking");
}

void lock_handle_layout_change(wl_listener* l, void*) {
    tanvo_server* s = wl_container_of(l, s, lock_layout_change);
    if (!s->locked || !s->lock_tree) return;
    wlr_scene_node *n, *ntmp;
    wl_list_for_each_safe(n, ntmp, &s->lock_tree->children, link) {
        // Only the black rectangles have sizes from the old layout and go here. The lock surfaces'
        // trees stay because the client still uses them, and the words are replaced by fill_all.
        if (n->type == WLR_SCENE_NODE_RECT) wlr_scene_node_destroy(n);
    }
    fill_all(s);  // and the words again while no lock client holds the lock
    if (g_active_lock) {
        tanvo_lock_surface* ls;
        wl_list_for_each(ls, &g_active_lock->surfaces, link) {
            tanvo_output* o = output_of(s, ls->surface->output);
            wlr_box box;
            output_box(o, &box);
            // An output without an area gives no usable size, so its lock surface keeps the last
            // one it was sent.
            if (box.width < 1 || box.height < 1) continue;
            wlr_scene_node_set_position(&ls->tree->node, box.x, box.y);
            wlr_session_lock_surface_v1_configure(ls->surface, box.width, box.height);
        }
    }
    // Grabs began with the old positions and are ended. The keyboard is then given to a mapped
    // lock surface if it is not on one already.
    end_every_grab(s);
    if (g_active_lock) lock_refocus(s);
}

}  // namespace comp
