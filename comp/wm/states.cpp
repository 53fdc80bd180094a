// Window states: maximized, fullscreen, shaded, minimized, the first-size wait; the
// fullscreen signal for the rest of the desktop; title and closing of windows.
#include "comp/server/config.hpp"
#include "comp/output/draw.hpp"
#include "comp/server/power.hpp"
#include "comp/server/server.hpp"
#include "sys/xdg/folders/folders.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace comp {

namespace {

// The first is the state found by the latest refresh_perf_mode, the second the one last announced;
// announcements go out only when they differ.
bool g_fs_visible, g_fs_published;

// A box under 2 pixels either way is taken as no size yet, so it is never saved as one to return
// to.
Box current_or_default(tanvo_toplevel* t) {
    Box b = tl_box(t);
    if (b.width < 2 || b.height < 2) b = default_float_box(t);
    return b;
}

}  // namespace

wlr_surface* tl_surface(tanvo_toplevel* t) {
    if (t->kind == ZVO_XWL) return t->xwl ? t->xwl->surface : nullptr;
    return t->xdg_toplevel ? t->xdg_toplevel->base->surface : nullptr;
}

// Unlike tl_surface this does not test the handle: the caller must know that the window still has
// its X11 or xdg object.
wlr_box tl_geometry(tanvo_toplevel* t) {
    if (t->kind == ZVO_XWL) return {0, 0, t->xwl->width, t->xwl->height};
    return t->xdg_toplevel->base->geometry;
}

void tl_send_activated(tanvo_toplevel* t, bool on) {
    if (t->kind == ZVO_XWL) {
        wlr_xwayland_surface_activate(t->xwl, on);
    } else if (t->xdg_toplevel) {
        wlr_xdg_toplevel_set_activated(t->xdg_toplevel, on);
    }
}

void tl_send_maximized(tanvo_toplevel* t, bool on) {
    if (t->kind == ZVO_XWL) {
        wlr_xwayland_surface_set_maximized(t->xwl, on, on);
        return;
    }
    wlr_xdg_toplevel_set_maximized(t->xdg_toplevel, on);
    if (t->xdg_toplevel->base->initialized) wlr_xdg_surface_schedule_configure(t->xdg_toplevel->base);
}

void tl_send_fullscreen(tanvo_toplevel* t, bool on) {
    if (t->kind == ZVO_XWL) wlr_xwayland_surface_set_fullscreen(t->xwl, on);
    else if (t->xdg_toplevel->base->initialized) wlr_xdg_toplevel_set_fullscreen(t->xdg_toplevel, on);
}

void tl_send_tiled(tanvo_toplevel* t, std::uint32_t edges) {
    if (t->kind == ZVO_XDG) wlr_xdg_toplevel_set_tiled(t->xdg_toplevel, edges);
}

const char* tl_app_id(tanvo_toplevel* t) {
    if (t->kind == ZVO_XWL) return t->xwl->class_;
    return t->xdg_toplevel ? t->xdg_toplevel->app_id : nullptr;
}

// For an unresponsive window the result lies in one static buffer that the next such call
// overwrites, so use or copy it before asking for another title. Otherwise it is the client's own
// string, which may be null.
const char* tl_title(tanvo_toplevel* t) {
    static char buf[512];
    const char* title = t->kind == ZVO_XWL ? t->xwl->title : t->xdg_toplevel ? t->xdg_toplevel->title : nullptr;
    if (!t->unresponsive) return title;
    const char* name = title && *title ? title : "Window";
    static const char tail[] = " (Not Responding)";
    // The tail takes 18 bytes with its terminator, leaving 494 for the name.
    const std::size_t n = utf8_cut(name, sizeof buf - sizeof tail);
    std::memcpy(buf, name, n);
    std::memcpy(buf + n, tail, sizeof tail);
    return buf;
}

// The process of a window's client, from the kernel's credentials of its connection;
// 0 when it is not one that may be killed. An X11 window's process id is whatever its
// client wrote into a property (and its connection is Xwayland's): never one to kill.
pid_t tl_killable_pid(tanvo_toplevel* t) {
    if (t->kind != ZVO_XDG || !t->xdg_toplevel) return 0;
    const pid_t pid = client_pid(wl_resource_get_client(t->xdg_toplevel->resource));
    // kill() reads 0 and negative numbers as process groups, 1 is init, and the compositor must
    // not end itself.
    if (pid <= 1 || pid == getpid()) return 0;
    return pid;
}

// Closing goes in two stages. A responsive client is asked to close and then pinged; once the
// window is marked unresponsive, the next close kills the client's process instead. X11 windows
// only ever get the request.
void tl_close(tanvo_toplevel* t) {
    if (!t) return;
    if (t->kind == ZVO_XWL) {
        wlr_xwayland_surface_close(t->xwl);
        return;
    }
    if (!t->xdg_toplevel) return;
    if (t->unresponsive) {
        if (pid_t pid = tl_killable_pid(t)) {
            TLOG(WLR_INFO, "killing the unresponsive client of window %u (pid %d)", t->id, static_cast<int>(pid));
            kill(pid, SIGKILL);
        }
        // No request is sent to an unresponsive client, even when there was no process to kill.
        return;
    }
    wlr_xdg_toplevel_send_close(t->xdg_toplevel);
    if (t->xdg_toplevel->base->initialized) wlr_xdg_surface_ping(t->xdg_toplevel->base);
}

// Fixed means that minimum and maximum agree on both axes. The tests for more than 0 are needed
// because 0 stands for no limit, and two unset limits would otherwise look equal.
bool tl_is_fixed(tanvo_toplevel* t) {
    if (t->kind == ZVO_XWL) {
        const xcb_size_hints_t* h = t->xwl->size_hints;
        return h && h->min_width > 0 && h->min_width == h->max_width && h->min_height > 0 &&
               h->min_height == h->max_height;
    }
    if (!t->xdg_toplevel) return false;
    const auto& c = t->xdg_toplevel->current;
    return c.min_width > 0 && c.min_width == c.max_width && c.min_height > 0 && c.min_height == c.max_height;
}

void tl_ping_timeout(tanvo_toplevel* t) {
    if (t->unresponsive) return;
    t->unresponsive = true;
    // tl_title now adds its suffix, so the decoration is laid out anew. The early return above
    // keeps repeated timeouts from doing this again.
    dec_layout(t);
    ipc_broadcast(t->server, 2);
}

// Refused during fullscreen because both states keep their way back in saved_geo, and maximizing
// would overwrite the box that leaving fullscreen needs.
void toplevel_toggle_maximize(tanvo_toplevel* t) {
    if (!t || t->fullscreen) return;
    tanvo_server* s = t->server;
    // Begun before anything changes; each path from here must end in morph_to or morph_cancel.
    morph_begin(t);
    Box b;
    if (t->maximized) {
        b = {t->saved_geo.x, t->saved_geo.y, t->saved_geo.width, t->saved_geo.height};
        t->maximized = false;
    } else {
        t->saved_geo = to_wlr(current_or_default(t));
        // The workspace's own output; the output under the pointer only for a window without one.
        Box u{};
        if (t->workspace && t->workspace->output) {
            u = {t->workspace->output->usable.x, t->workspace->output->usable.y, t->workspace->output->usable.width,
                 t->workspace->output->usable.height};
            if (u.width < 1 || u.height < 1) {
                wlr_box full;
                output_box(t->workspace->output, &full);
                u = {full.x, full.y, full.width, full.height};
            }
        } else {
            u = output_usable_at(s, s->cursor->x, s->cursor->y);
        }
        // There is no area to fill, so the window stays unmaximized and the started morph is
        // dropped.
        if (u.width <= 0) {
            morph_cancel(t);
            return;
        }
        const int tb = t->ssd ? titlebar_h() : 0;
        // The title bar sits above the client area: a usable 1920 by 1040 at 0, 0 with a 30-pixel
        // bar gives a client of 1920 by 1010 at y 30.
        b = {u.x, u.y + tb, u.width, std::max(1, u.height - tb)};
        t->maximized = true;
    }
    tl_move(t, b.x, b.y);
    t->want_w = b.width;
    t->want_h = b.height;
    tl_set_size(t, b.width, b.height);
    tl_send_maximized(t, t->maximized);
    dec_layout(t);
    arrange_workspace(t->workspace);
    morph_to(t, b.width, b.height);
    ipc_broadcast(s, 2);
}

void toplevel_set_fullscreen(tanvo_toplevel* t, bool on) {
    if (!t) return;
    tanvo_server* s = t->server;
    if (on == t->fullscreen) {
        // Asking for the state already held still sends it to the client, but geometry and
        // saved_geo stay as they are; saving again here would replace the old box with the
        // fullscreen one.
        tl_send_fullscreen(t, on);
        return;
    }
    if (on) {
        const Box cur = current_or_default(t);
        tanvo_output* o = nullptr;
        // Outputs are tried in order: the enabled one the client asked for, a tile's own, the one
        // under the window's centre, the workspace's, and last the current one.
        if (wlr_output* want = t->xdg_toplevel ? t->xdg_toplevel->requested.fullscreen_output : nullptr)
            if (tanvo_output* x = output_of(s, want); x && output_enabled(x)) o = x;
        if (!o && tile_participates(t)) o = t->workspace->output;
        if (!o && cur.width >= 2 && cur.height >= 2) {
            o = output_at(s, cur.x + cur.width / 2.0, cur.y + cur.height / 2.0);
            // A floating window may lie over another output than its workspace's. It joins the
            // workspace shown there, because enforce_fullscreen_pos later places it by its
            // workspace's output.
            if (o && o->current_ws && o->current_ws != t->workspace) toplevel_set_workspace(t, o->current_ws);
        }
        if (!o && t->workspace) o = t->workspace->output;
        if (!o) o = current_output(s);
        if (!o) return;
        // Saved only after the last early return, so a failed attempt leaves the earlier box
        // alone.
        t->saved_geo = to_wlr(cur);
        wlr_box b;
        output_box(o, &b);
        tl_fullscreen_flag(t, true);
        t->fs_demoted = false;
        toplevel_reparent(t);
        tl_move(t, b.x, b.y);
        tl_set_size(t, b.width, b.height);
    } else {
        tl_fullscreen_flag(t, false);
        t->fs_demoted = false;
        toplevel_reparent(t);
        tl_move(t, t->saved_geo.x, t->saved_geo.y);
        tl_set_size(t, t->saved_geo.width, t->saved_geo.height);
    }
    tl_send_fullscreen(t, on);
    dec_layout(t);
    arrange_workspace(t->workspace);
    ipc_broadcast(s, 2);
    // Comes last, since it looks through the windows for a fullscreen one that is shown and needs
    // the new flag and workspace.
    refresh_perf_mode(s);
}

// Keeps the server's count of fullscreen windows in step with the flags. It counts only real
// changes, so setting the same value twice does no harm; writing the flag directly would make the
// count drift.
void tl_fullscreen_flag(tanvo_toplevel* t, bool on) {
    if (t->fullscreen != on) t->server->fullscreen_windows += on ? 1 : -1;
    t->fullscreen = on;
}

void enforce_fullscreen_pos(tanvo_toplevel* t) {
    if (!t->fullscreen || !t->workspace || !t->workspace->output) return;
    wlr_box b;
    output_box(t->workspace->output, &b);
    // Moves only when the position is off, for example after the output's place in the layout
    // changed; the size is not touched.
    if (t->scene_tree->node.x != b.x || t->scene_tree->node.y != b.y) tl_move(t, b.x, b.y);
    toplevel_reparent(t);
}

// Compares sizes only, not positions, and an output without width counts as not covered.
bool covers_output(tanvo_toplevel* t) {
    if (!t->workspace || !t->workspace->output) return false;
    wlr_box b;
    output_box(t->workspace->output, &b);
    const Box w = tl_box(t);
    return b.width > 0 && w.width >= b.width && w.height >= b.height;
}

bool fullscreen_shown() { return g_fs_visible; }

// Call it after anything that may show or hide a fullscreen window. The idle state and the glass
// layers are refreshed on each call; the state file and the broadcasts follow only when a
// fullscreen window appears or the last one goes.
void refresh_perf_mode(tanvo_server* s) {
    idle_recompute(s);
    tanvo_toplevel* shown = nullptr;
    tanvo_toplevel* t;
    wl_list_for_each(t, &s->toplevels, link) {
        if (t->fullscreen && t->workspace && t->workspace->output && tl_shown(t)) {
            shown = t;
            break;
        }
    }
    g_fs_visible = shown != nullptr;
    layers_glass_update(s);
    if (g_fs_visible == g_fs_published) return;
    g_fs_published = g_fs_visible;
    if (const std::string rt = xdg::runtime_dir(); !rt.empty()) {
        // The file exists while a fullscreen window is shown and holds three lines: output name,
        // app id (empty if unknown) and window id.
        const std::string path = rt + "/tanvo-fs";
        if (shown) {
            const char* app = tl_app_id(shown);
            char text[256];
            std::snprintf(text, sizeof text, "%s\n%s\n%u\n", shown->workspace->output->wlr_output->name,
                          app ? app : "", shown->id);
            save_file(path, text);
        } else {
            unlink(path.c_str());
        }
    }
    if (shown) {
        ipc_broadcast(s, 9);
        // A modifier press in progress is forgotten and its timer disarmed by the 0, so the
        // shortcuts overlay does not open over the fullscreen window; one already open is closed.
        s->mod_tapped = false;
        if (s->mod_hold_timer) wl_event_source_timer_update(s->mod_hold_timer, 0);
        if (s->shortcuts_shown) {
            s->shortcuts_shown = false;
            ipc_broadcast(s, 8);
        }
    } else {
        ipc_broadcast(s, 10);
    }
}

// Returns true only when the state changed. Shading hides the surface and leaves the title bar, so
// it needs a server-side one and a free-floating window; unshading is not held to these
// conditions.
bool toplevel_set_shaded(tanvo_toplevel* t, bool on) {
    if (!t->scene_tree || t->shaded == on) return false;
    if (on && (!t->ssd || t->fullscreen || t->stack_id || t->maximized || t->snapped || t->minimized ||
               tile_participates(t)))
        return false;
    t->shaded = on;
    wlr_scene_node_set_enabled(t->surface_node, !on);
    return true;
}

void toplevel_minimize(tanvo_toplevel* t) {
    if (!t || !t->mapped || t->minimized) return;
    tanvo_server* s = t->server;
    // Set before the search for a new focus and before arranging, so that both see the window as
    // minimized.
    t->minimized = true;
    tl_set_shown(t, false);
    effect_minimize(t);
    if (t->tabbar) wlr_scene_node_set_enabled(&t->tabbar->node, false);
    tanvo_toplevel* x;
    // Focus goes to the first other visible window in the server's list, if there is one.
    wl_list_for_each(x, &s->toplevels, link) {
        if (x != t && toplevel_visible(x)) {
            focus_toplevel_ex(x, true);
            break;
        }
    }
    // If the keyboard is still on this window, no other took it, so it is taken away; otherwise
    // keys would go to a hidden window. The active id is cleared for the same reason.
    if (tl_surface(t) && s->seat->keyboard_state.focused_surface == tl_surface(t)) seat_keyboard_enter(s, nullptr);
    if (s->active_toplevel == t->id) s->active_toplevel = 0;
    arrange_workspace(t->workspace);
    effects_layout(t, false);
    ipc_broadcast(s, 2);
}

void apply_winop(tanvo_toplevel* t, zvo_winop op, int arg) {
    if (!t) return;
    switch (op) {
    case ZVO_OP_FLOAT:
        // Only flips the flag and arranges; unlike toplevel_toggle_float it neither saves nor
        // restores float_geo.
        t->floating = !t->floating;
        arrange_workspace(t->workspace);
        ipc_broadcast(t->server, 2);
        break;
    case ZVO_OP_MOVE: move_toplevel_to_workspace(t, arg); break;
    case ZVO_OP_MINIMIZE: toplevel_minimize(t); break;
    // Every operation not listed above closes the window.
    default: tl_close(t); break;
    }
}

}  // namespace comp

namespace comp {

void toplevel_toggle_float(tanvo_toplevel* t) {
    if (!t) return;
    if (t->floating) {
        // The floating box must be read before the workspace is arranged, which may give the
        // window a tile's box; it is where the next toggle returns to.
        toplevel_geometry(t, &t->float_geo);
        t->floating = false;
        floats_above_tiles(t->workspace);
    } else {
        t->floating = true;
        // Leaves the stack first and is then shown on its own, unless it is minimized.
        stack_leave(t);
        tl_set_shown(t, !t->minimized);
        wlr_scene_node_raise_to_top(&t->scene_tree->node);
        x_stack_soon(t->server);
        if (t->tiled_state) tl_send_tiled(t, WLR_EDGE_NONE);
        t->tiled_state = false;
        Box g = {t->float_geo.x, t->float_geo.y, t->float_geo.width, t->float_geo.height};
        // A window that has not floated before has no saved box.
        if (g.width <= 0 || g.height <= 0) g = default_float_box(t);
        tl_move(t, g.x, g.y);
        tl_set_size(t, g.width, g.height);
    }
    arrange_workspace(t->workspace);
    ipc_broadcast(t->server, 2);
}

}  // namespace comp
