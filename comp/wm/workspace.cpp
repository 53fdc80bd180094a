// Windows on workspaces and workspaces on outputs: membership, scene trees, showing a
// workspace, moving workspaces between outputs and windows between workspaces.
#include "comp/wm/gaps.hpp"
#include "comp/server/power.hpp"
#include "comp/server/server.hpp"

#include <cstdio>
#include <cstring>

namespace comp {

namespace {

// A null or empty name matches nothing, so a workspace with an empty pref_output is never tied to
// an output by name.
bool named(tanvo_output* o, const char* name) { return name && *name && std::strcmp(o->wlr_output->name, name) == 0; }

tanvo_output* enabled_output_named(tanvo_server* s, const char* name) {
    tanvo_output* o;
    wl_list_for_each(o, &s->outputs, link) if (output_enabled(o) && named(o, name)) return o;
    return nullptr;
}

// Moves the windows of a workspace along with a change of output.
void shift_window(tanvo_toplevel* t, tanvo_output* to, int dx, int dy) {
    if (t->maximized && !t->fullscreen) {
        fill_usable(t, to);
    } else if (!tile_participates(t)) {
        // The box is written whole here, so this branch must return: falling through would add dx
        // and dy to float_geo a second time.
        const Box b = tl_box(t);
        tl_move(t, b.x + dx, b.y + dy);
        t->float_geo = {b.x + dx, b.y + dy, b.width, b.height};
        return;
    }
    // Maximized and tiled windows come here. Their floating box is only remembered, and moves by
    // the same offset so that set_ws_layout later restores them on the new output.
    t->float_geo.x += dx;
    t->float_geo.y += dy;
}

}  // namespace

// Gives the window the whole usable area, with the client below its title bar. With a usable area
// of 1920x1050 at y 30 and a 30 pixel bar, the client sits at y 60 and is 1020 high.
void fill_usable(tanvo_toplevel* t, tanvo_output* o) {
    const int tb = t->ssd ? titlebar_h() : 0;
    const wlr_box u = o->usable;
    tl_move(t, u.x, u.y + tb);
    t->want_w = u.width;
    t->want_h = std::max(1, u.height - tb);
    tl_set_size(t, t->want_w, t->want_h);
}

void toplevel_reparent(tanvo_toplevel* t) {
    tanvo_server* s = t->server;
    // The first match wins: a lifted window stays in layers[3] even when fullscreen, and a demoted
    // fullscreen window goes back to its workspace's tree.
    wlr_scene_tree* parent = t->overlay_lift                     ? s->layers[3]
                             : t->fullscreen && !t->fs_demoted ? s->fullscreen_tree
                             : t->workspace                      ? t->workspace->tree
                                                                 : s->toplevel_tree;
    // A window already under the right tree keeps its place in the stacking order.
    if (t->scene_tree->node.parent == parent) return;
    scene_reparent(&t->scene_tree->node, parent);
    x_stack_raised(t);  // on top of its new tree
}

void toplevel_set_workspace(tanvo_toplevel* t, tanvo_workspace* ws) {
    if (!ws || t->workspace == ws) return;
    // ws_link is on a list only while workspace is set, so a window without one has nothing to
    // unlink.
    if (t->workspace) wl_list_remove(&t->ws_link);
    t->workspace = ws;
    // Inserting after the last element appends, so the window becomes the last tile. The workspace
    // field is set before toplevel_reparent, which reads it to choose the tree. Arranging is left
    // to the caller.
    wl_list_insert(ws->toplevels.prev, &t->ws_link);
    toplevel_reparent(t);
}

void refresh_workspace_visibility(tanvo_server* s) {
    tanvo_workspace* ws;
    wl_list_for_each(ws, &s->workspaces, link) wlr_scene_node_set_enabled(&ws->tree->node, ws->output != nullptr);
    tanvo_toplevel* t;
    wl_list_for_each(t, &s->xdg_all, all_link) {
        // A fullscreen window normally sits outside its workspace's tree, so switching that tree
        // off does not hide it and it is switched by itself.
        if (t->fullscreen && !t->minimized) tl_set_shown(t, t->workspace && t->workspace->output);
    }
    refresh_perf_mode(s);
}

tanvo_workspace* workspace_by_num(tanvo_server* s, int num) {
    tanvo_workspace* ws;
    wl_list_for_each(ws, &s->workspaces, link) if (ws->num == num) return ws;
    return nullptr;
}

// Only workspaces on no output qualify: first one that prefers this output, then the first free
// one in list order. Returns null when none is left.
tanvo_workspace* pick_workspace_for_output(tanvo_server* s, tanvo_output* o, tanvo_workspace* skip) {
    tanvo_workspace* ws;
    wl_list_for_each(ws, &s->workspaces, link) if (!ws->output && ws != skip && named(o, ws->pref_output)) return ws;
    wl_list_for_each(ws, &s->workspaces, link) if (!ws->output && ws != skip) return ws;
    return nullptr;
}

// Returns an empty box when no output is at the point, which callers detect by its width. An
// output whose usable area is still empty counts with its full box.
Box output_usable_at(tanvo_server* s, double x, double y) {
    tanvo_output* o = output_at(s, x, y);
    if (!o) return {};
    wlr_box full;
    output_box(o, &full);
    if (o->usable.width < 1 || o->usable.height < 1) return to_box(full);
    return to_box(o->usable);
}

void focus_output(tanvo_server* s, tanvo_output* o) {
    if (!o) return;
    wlr_box b;
    output_box(o, &b);
    const double x = s->cursor->x, y = s->cursor->y;
    // A pointer already on the output stays where it is. The right and bottom edges are exclusive,
    // so x 1920 is outside an output spanning 0 to 1920.
    if (x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height) return;
    wlr_cursor_warp(s->cursor, nullptr, b.x + b.width * 0.5, b.y + b.height * 0.5);
    cursor_rebase(s);
}

void focus_workspace_top(tanvo_workspace* ws) {
    tanvo_server* s = ws->server;
    if (s->locked) return;
    tanvo_toplevel* t;
    // The list runs from the most recently raised window, so the first one shown on this workspace
    // takes the focus. With none, the keyboard focus is cleared.
    wl_list_for_each(t, &s->toplevels, link) {
        if (t->workspace == ws && tl_shown(t) && !t->minimized) {
            focus_toplevel_ex(t, true);
            return;
        }
    }
    seat_keyboard_enter(s, nullptr);
    s->active_toplevel = 0;
}

void goto_workspace(tanvo_server* s, int num) {
    tanvo_workspace* ws = workspace_by_num(s, num);
    if (!ws) return;
    tanvo_output* o = ws->output;
    // A workspace already shown stays on its output; a hidden one goes to its preferred output if
    // that is enabled, else to the current one.
    if (!o && ws->pref_output[0]) o = enabled_output_named(s, ws->pref_output);
    if (!o) o = current_output(s);
    if (!o) return;
    if (o->current_ws != ws) output_set_current(o, ws);
    focus_output(s, o);
    focus_workspace_top(ws);
    ipc_broadcast(s, 1);
}

void move_workspace_to_output(tanvo_server* s, tanvo_workspace* ws, tanvo_output* target) {
    if (!ws || !target || !output_enabled(target)) return;
    std::snprintf(ws->pref_output, sizeof ws->pref_output, "%s", target->wlr_output->name);
    if (ws->output != target) {
        tanvo_output* from = ws->output;
        if (from) {
            from->current_ws = nullptr;
            ws->output = nullptr;
            // The moving workspace has just lost its output and would qualify as free, so it is
            // passed as the one to skip.
            if (tanvo_workspace* adopt = pick_workspace_for_output(s, from, ws)) {
                from->current_ws = adopt;
                adopt->output = from;
                std::snprintf(adopt->pref_output, sizeof adopt->pref_output, "%s", from->wlr_output->name);
            }
        }
        tanvo_workspace* prev = target->current_ws;
        // The workspace the target was showing is hidden, not swapped over: it still had its
        // output when the replacement was picked.
        if (prev) prev->output = nullptr;
        target->current_ws = ws;
        ws->output = target;
        if (from) {
            wlr_box a, b;
            output_box(from, &a);
            output_box(target, &b);
            // Windows keep their place relative to the output's corner: going from an output at
            // 0,0 to one at 1920,0, a window at x 100 lands at 2020.
            const int dx = b.x - a.x, dy = b.y - a.y;
            tanvo_toplevel* t;
            wl_list_for_each(t, &ws->toplevels, ws_link) if (t->mapped) shift_window(t, target, dx, dy);
            refresh_workspace_visibility(s);
            arrange_workspace(from->current_ws);
        } else {
            // Without an old output there is no offset to apply; arrange_workspace refits the
            // floating windows if the usable area differs from the last one.
            refresh_workspace_visibility(s);
        }
        if (prev) arrange_workspace(prev);
        arrange_workspace(ws);
    }
    focus_output(s, target);
    focus_workspace_top(ws);
    ipc_broadcast(s, 1);
}

void move_toplevel_to_workspace(tanvo_toplevel* t, int num) {
    tanvo_server* s = t->server;
    tanvo_workspace* to = workspace_by_num(s, num);
    tanvo_workspace* from = t->workspace;
    if (!to || to == from) return;
    if (!from && to->output) {
        toplevel_set_workspace(t, to);
        arrange_workspace(to);
        ipc_broadcast(s, 1);
        return;
    }
    tanvo_output* dest = to->output ? to->output : enabled_output_named(s, to->pref_output);
    tanvo_output* src = from ? from->output : nullptr;
    // A stack stays on one workspace: the window leaves its stack when it moves.
    t->stack_id = 0;
    if (t->tabbar) wlr_scene_node_set_enabled(&t->tabbar->node, false);
    toplevel_set_workspace(t, to);
    // The window is already on its new workspace, so shift_window judges by that layout: a window
    // that will be tiled there only has its remembered box shifted.
    if (dest && src && src != dest) {
        wlr_box a, b;
        output_box(src, &a);
        output_box(dest, &b);
        shift_window(t, dest, b.x - a.x, b.y - a.y);
    }
    // A stack member behind another tab was hidden by arrange_workspace; having left the stack, it
    // must be shown again.
    tl_set_shown(t, !t->minimized);
    arrange_workspace(from);
    arrange_workspace(to);
    // Focus stays behind on the old workspace and does not follow the window.
    if (from && s->active_toplevel == t->id) focus_workspace_top(from);
    idle_recompute(s);  // the window may have gone out of sight, or come into it
    ipc_broadcast(s, 1);
}

void layout_close_gaps(tanvo_server* s) {
    tanvo_output* outs[16];
    Box boxes[16];
    int n = 0;
    tanvo_output* o;
    wl_list_for_each(o, &s->outputs, link) {
        if (n >= 16 || !output_enabled(o)) continue;
        wlr_box b;
        output_box(o, &b);
        if (b.width <= 0 || b.height <= 0) continue;
        outs[n] = o;
        boxes[n++] = to_box(b);
    }
    if (n < 2) return;
    // The first output serves as anchor when the primary one is not in the list.
    int anchor = 0;
    tanvo_output* primary = resolve_primary_output(s);
    for (int i = 0; i < n; ++i)
        if (outs[i] == primary) anchor = i;
    bool moved[16];
    if (close_gaps(std::span(boxes, n), anchor, moved) == 0) return;
    // outs and boxes share their indices, so each moved box is applied to the output it was read
    // from.
    for (int i = 0; i < n; ++i) {
        if (!moved[i]) continue;
        wlr_output_layout_add(s->output_layout, outs[i]->wlr_output, boxes[i].x, boxes[i].y);
        TLOG(WLR_INFO, "%s moved to %d,%d to touch the other screens", outs[i]->wlr_output->name, boxes[i].x,
             boxes[i].y);
    }
    normalize_output_layout(s);
}

tanvo_output* output_step(tanvo_server* s, tanvo_output* from, int dir) {
    tanvo_output* list[16];
    int n = 0, at = -1;
    tanvo_output* o;
    wl_list_for_each(o, &s->outputs, link) {
        if (n >= 16 || !output_enabled(o)) continue;
        if (o == from) at = n;
        list[n++] = o;
    }
    if (n == 0 || at < 0) return nullptr;
    // The remainder of a negative number is negative in C++, hence the added n: from index 0 of 3
    // going back, -1 becomes 2, the last output.
    return list[((at + (dir > 0 ? 1 : -1)) % n + n) % n];
}

}  // namespace comp
