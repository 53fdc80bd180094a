// Keyboard focus of windows: click, activation, direction; raising, un-minimizing,
// fullscreen stacking on the focused output and the focus pulse.
#include "comp/server/config.hpp"
#include "comp/wm/focus_dir.hpp"
#include "comp/effects/fx.hpp"
#include "comp/server/server.hpp"

namespace comp {

namespace {

bool animating(tanvo_toplevel* t) { return t->restoring || t->wobbling; }


}  // namespace

bool toplevel_visible(tanvo_toplevel* t) {
    return t->mapped && !t->minimized && t->workspace && t->workspace->output && (tl_shown(t) || animating(t));
}

void focus_toplevel_ex(tanvo_toplevel* t, bool raise) {
    if (!t || !t->mapped || !tl_surface(t) || !tl_surface(t)->mapped) return;
    tanvo_server* s = t->server;
    if (s->locked) return;
    if (s->active_toplevel != t->id && g_config.s.focus_pulse && animations_allowed()) t->pulse_t0 = std::max<std::int64_t>(1, g_anim_now());
    tanvo_toplevel* prev = toplevel_by_id(s, s->active_toplevel);
    s->active_toplevel = t->id;
    if (t->urgent) {
        t->urgent = false;
        ipc_broadcast(s, 2);
    }
    const bool was_minimized = t->minimized;
    t->minimized = false;
    // A window whose snapshot still flies back from the bar shows when it lands (a
    // wobbling one when it settles).
    tl_set_shown(t, !t->restoring && !t->wobbling);
    if (was_minimized) effect_restore(t);
    dec_focus_look_to(t);
    tanvo_toplevel* x;
    if (!t->overlay_lift && s->fullscreen_windows > 0) {
        tanvo_output* here = t->workspace ? t->workspace->output : nullptr;
        wl_list_for_each(x, &s->toplevels, link) {
            if (!x->fullscreen) continue;
            if (x == t && x->fs_demoted) {
                x->fs_demoted = false;
                toplevel_reparent(x);
            } else if (x != t && here && x->workspace && x->workspace->output == here && !x->fs_demoted) {
                x->fs_demoted = true;
                bg_frames_kick(s);
                toplevel_reparent(x);
            }
        }
    }
    if (raise) {
        wlr_scene_node_raise_to_top(&t->scene_tree->node);
        x_stack_raised(t);
        wl_list_remove(&t->link);
        wl_list_insert(&s->toplevels, &t->link);
        window_facts_changed();  // the window list's order
        if (tile_participates(t)) floats_above_tiles(t->workspace);
        kb_popups_yield(s, t);
    }
    wlr_surface* surface = tl_surface(t);
    if (s->seat->keyboard_state.focused_surface == surface) return;
    // Under a layer surface that holds the keyboard the window is the one focused when it
    // lets go (focus_first_visible); the keys stay with the layer until then.
    if (wlr_surface* grab = layer_keyboard_grab(s)) {
        if (prev && prev != t) tl_send_activated(prev, false);
        if (s->seat->keyboard_state.focused_surface != grab) seat_keyboard_enter(s, grab);
        ipc_broadcast(s, 2);
        return;
    }
    if (prev && prev != t) tl_send_activated(prev, false);
    tl_send_activated(t, true);
    seat_keyboard_enter(s, surface);
    if (was_minimized || t->stack_id) arrange_workspace(t->workspace);
    ipc_broadcast(s, 2);
}

void focus_toplevel(tanvo_toplevel* t, bool raise) { focus_toplevel_ex(t, raise); }

bool prompt_has_keyboard(tanvo_server* s) {
    tanvo_toplevel* t = toplevel_from_surface(s, s->seat->keyboard_state.focused_surface);
    return t && t->mapped && t->system_prompt;
}

void focus_first_visible(tanvo_server* s) {
    if (s->locked) return;
    ++g_window_passes.focus_searches;
    tanvo_toplevel* t;
    // Not to another window of a client that is going: it would unmap next, and so on
    // through all its windows.
    wl_list_for_each(t, &s->toplevels, link) if (!t->leaving && toplevel_visible(t)) {
        focus_toplevel_ex(t, false);
        return;
    }
    seat_keyboard_enter(s, nullptr);
    s->active_toplevel = 0;
}

void focus_direction(tanvo_server* s, int dx, int dy) {
    if (wl_list_empty(&s->toplevels)) return;
    tanvo_toplevel* cur = wl_container_of(s->toplevels.next, cur, link);
    if (dx != 0 && cur->stack_id && cur->workspace) {
        tanvo_toplevel* members[max_stack_tabs];
        int n = 0, at = -1;
        tanvo_toplevel* x;
        wl_list_for_each(x, &cur->workspace->toplevels, ws_link) {
            if (n < max_stack_tabs && x->stack_id == cur->stack_id && tile_participates(x)) {
                if (x == cur) at = n;
                members[n++] = x;
            }
        }
        const int want = at + dx;
        if (at >= 0 && want >= 0 && want < n) {
            focus_toplevel_ex(members[want], true);
            return;
        }
    }
    Box boxes[64];
    tanvo_toplevel* who[64];
    int n = 0;
    tanvo_toplevel* t;
    wl_list_for_each(t, &s->toplevels, link) {
        if (t == cur || n >= 64 || !t->workspace || !t->workspace->output) continue;
        if (!tl_shown(t) && !animating(t)) continue;
        who[n] = t;
        boxes[n++] = tl_box(t);
    }
    const int i = focus_pick(tl_box(cur), std::span(boxes, n), dx, dy);
    if (i >= 0) focus_toplevel_ex(who[i], true);
}


}  // namespace comp
