// Interactive move and resize: grabs, edge snapping with its preview, the tiling HUD's
// zones, drops of tiles onto other tiles and the master divider. The geometry is snap.cpp's.
#include "comp/server/config.hpp"
#include "comp/effects/fx.hpp"
#include "comp/server/server.hpp"
#include "comp/wm/snap.hpp"

#include <cmath>

namespace comp {

namespace {

// Carries a pointer grab on a window from start to finish. begin_interactive records the window's
// id, the mode and the pointer's offset, grab_motion turns each pointer position into a move, a
// resize or a new divider ratio, and grab_end or grab_cancel closes it. They share state on the
// server object, so the offsets and start point must be set before any motion is handled. What a
// drag does depends on whether the window floats: a floating one moves freely and may snap, while
// a tile gets a drop hint and is placed relative to another tile. The last two functions find
// which edges a pointer position would resize.
bool floats(tanvo_toplevel* t) {
    return !t->workspace || t->workspace->layout != TANVO_LAYOUT_TILING || t->floating || t->fullscreen;
}

int tb_of(tanvo_toplevel* t) { return t->ssd ? titlebar_h() : 0; }

// The box returned for a point need not contain it, so containment is tested too. The right and
// bottom limits are exclusive: in a box from 0 with width 1920, x 1919 is inside and 1920 is not.
bool room_outside(tanvo_server* s, double x, double y) {
    const Box u = output_usable_at(s, x, y);
    return u.width > 0 && x >= u.x && x < u.x + u.width && y >= u.y && y < u.y + u.height;
}

void show_rect(wlr_scene_rect* r, Box b) {
    wlr_scene_node_set_position(&r->node, b.x, b.y);
    wlr_scene_rect_set_size(r, std::max(1, b.width), std::max(1, b.height));
    wlr_scene_node_raise_to_top(&r->node);
    wlr_scene_node_set_enabled(&r->node, true);
}

void snap_preview_to(tanvo_server* s, Box b) {
    const wlr_fbox to = {double(b.x), double(b.y), double(b.width), double(b.height)};
    // Motion events call this repeatedly with the same box. Returning early then lets a running
    // glide continue instead of restarting at each event.
    const bool shown = s->snap_preview->node.enabled;
    if (shown && s->snap_to.x == to.x && s->snap_to.y == to.y && s->snap_to.width == to.width &&
        s->snap_to.height == to.height)
        return;
    s->snap_to = to;
    if (!animations_allowed()) {
        s->snap_t0 = 0;
        snap_preview_set(s, to);
    } else {
        // It glides from where it stands, or grows out of the pointer.
        s->snap_from = shown ? s->snap_now : wlr_fbox{s->cursor->x - 30, s->cursor->y - 20, 60, 40};
        s->snap_t0 = g_anim_now();
        // Zero in snap_t0 stands for no glide, so a clock reading of zero is stored as 1.
        if (!s->snap_t0) s->snap_t0 = 1;
        // The start box is set before the node is enabled, so the preview doesn't first appear at
        // the place it was last hidden.
        snap_preview_set(s, s->snap_from);
        anim_kick(s);
    }
    wlr_scene_node_raise_to_top(&s->snap_preview->node);
    wlr_scene_node_set_enabled(&s->snap_preview->node, true);
}

void snap_preview_hide(tanvo_server* s) { wlr_scene_node_set_enabled(&s->snap_preview->node, false); }

// The frame box of a tile (its title bar or tab strip included).
Box frame_of(tanvo_toplevel* t) {
    Box b = tl_box(t);
    const int up = t->stack_id ? tab_strip_h : tb_of(t);
    // Growing upward leaves the bottom edge in place: contents at y 100 with height 400 and a 30
    // pixel bar give a frame at y 70 with height 430.
    return {b.x, b.y - up, b.width, b.height + up};
}

// Puts a window into a snap or zone box (the whole frame).
void snap_apply_box(tanvo_toplevel* t, Box b) {
    const int tb = tb_of(t);
    // The window's position is that of its contents, so the title bar's height is added to y and
    // taken from the height. A box at y 0 with height 1080 and a 30 pixel bar puts contents 1050
    // high at y 30.
    tl_move(t, b.x, b.y + tb);
    t->want_w = b.width;
    t->want_h = std::max(1, b.height - tb);
    // tiled_state remembers that the edges were sent, so snapping again doesn't repeat them.
    // begin_interactive clears it when the window is dragged out.
    if (!t->tiled_state) {
        tl_send_tiled(t, WLR_EDGE_TOP | WLR_EDGE_BOTTOM | WLR_EDGE_LEFT | WLR_EDGE_RIGHT);
        t->tiled_state = true;
    }
    tl_set_size(t, t->want_w, t->want_h);
}

void snap_into(tanvo_toplevel* t, Box b) {
    // Must be read before the box is applied: begin_interactive takes the size to restore from
    // snap_geo.
    const Box before = tl_box(t);
    t->snap_geo = {before.x, before.y, before.width, before.height};
    // In a tiling workspace a snapped window has to count as floating, or floats() would treat it
    // as a tile on the next drag.
    t->floating = t->floating || (t->workspace && t->workspace->layout == TANVO_LAYOUT_TILING);
    morph_begin(t);
    snap_apply_box(t, b);
    t->snapped = true;
    // Uses want_w and want_h, which snap_apply_box has just set, so this has to follow it.
    t->float_geo = {b.x, b.y + tb_of(t), t->want_w, t->want_h};
    morph_to(t, t->want_w, t->want_h);
}

// Moves `t` in its workspace list before or after `target`, or swaps them.
void place_among_tiles(tanvo_toplevel* t, tanvo_toplevel* target, drop_zone z) {
    tanvo_workspace* ws = target->workspace;
    if (!ws || t == target) return;
    if (z == DROP_SWAP) {
        list_swap(&t->ws_link, &target->ws_link);
    } else {
        // The workspace changes before the link is moved, so the position chosen here is the final
        // one.
        if (t->workspace != ws) toplevel_set_workspace(t, ws);
        wl_list_remove(&t->ws_link);
        // wl_list_insert puts the link after the one given, so the target's predecessor is passed
        // to land before it. As `t` is already unlinked, that predecessor can't be `t` itself.
        wl_list_insert(z == DROP_AFTER ? &target->ws_link : target->ws_link.prev, &t->ws_link);
    }
}

}  // namespace

void snap_preview_set(tanvo_server* s, wlr_fbox b) {
    // Kept unrounded, because a glide that gets a new target midway starts again from this box.
    s->snap_now = b;
    wlr_scene_node_set_position(&s->snap_preview->node, static_cast<int>(std::lround(b.x)),
                                static_cast<int>(std::lround(b.y)));
    wlr_scene_rect_set_size(s->snap_preview, std::max(1L, std::lround(b.width)), std::max(1L, std::lround(b.height)));
}

void begin_interactive(tanvo_toplevel* t, tanvo_cursor_mode mode, std::uint32_t edges) {
    tanvo_server* s = t->server;
    if (s->locked) return;  // nothing moves under the lock (an X window asks with no serial)
    const double px = s->cursor->x, py = s->cursor->y;
    s->grabbed_toplevel = t->id;
    s->cursor_mode = mode;
    if (mode != TANVO_CURSOR_MOVE) {
        // Cleared first, since grab_motion takes a set divider_ws to mean a divider drag and
        // ignores the window's own box.
        s->divider_ws = nullptr;
        s->resize_edges = edges;
        if (floats(t)) {
            const Box b = tl_box(t);
            s->grab_geobox = {b.x, b.y, b.width, b.height};
            // The offset is measured from the dragged edge, so the edge doesn't jump to the
            // pointer. With a right edge at 500 and the pointer at 507 it is 7, and moving the
            // pointer to 557 puts the edge at 550.
            s->grab_x = px - (b.x + ((edges & WLR_EDGE_RIGHT) ? b.width : 0));
            s->grab_y = py - (b.y + ((edges & WLR_EDGE_BOTTOM) ? b.height : 0));
            return;
        }
        tanvo_workspace* ws = t->workspace;
        int tiled = 0;
        tanvo_toplevel* x;
        wl_list_for_each(x, &ws->toplevels, ws_link) tiled += tile_participates(x);
        if (ws->output && ws->tile_mode == TM_MASTER && tiled >= 2) {
            const Box b = tl_box(t);
            // The master is recognised by position: its left edge lies one gap from the usable
            // area's, with a pixel of tolerance. With the area at 0 and gaps of 8, x up to 9
            // counts.
            const bool master = b.x <= ws->output->usable.x + g_config.s.gaps + 1;
            // The divider is the master's right edge or another tile's left edge, and the pointer
            // must be within 24 pixels of it.
            if ((master && (edges & WLR_EDGE_RIGHT) && std::abs(px - (b.x + b.width)) <= 24) ||
                (!master && (edges & WLR_EDGE_LEFT) && std::abs(px - b.x) <= 24)) {
                s->divider_ws = ws;
                return;
            }
        }
        // Other tile edges can't be dragged, as the layout sets their sizes, so the grab ends
        // here.
        reset_cursor_mode(s);
        return;
    }
    if ((t->snapped || t->maximized) && !t->fullscreen) {
        const Box cur = tl_box(t);
        // How far along the width the pointer holds the window: at 480 on one 1920 wide from x 0
        // it is 0.25. unsnap_box gets it along with the restored size.
        const double f = cur.width > 0 ? (px - cur.x) / cur.width : 0.5;
        if (t->workspace && t->workspace->layout == TANVO_LAYOUT_TILING) t->floating = true;
        const wlr_box back = t->snapped ? t->snap_geo : t->saved_geo;
        // An empty saved box falls back to the current size, per dimension.
        const int w = back.width > 0 ? back.width : cur.width, h = back.height > 0 ? back.height : cur.height;
        const bool was_max = t->maximized;
        t->maximized = false;
        const Box nb = unsnap_box(px, py, f, w, h, tb_of(t));
        tl_move(t, nb.x, nb.y);
        t->want_w = w;
        t->want_h = h;
        if (t->tiled_state) {
            tl_send_tiled(t, WLR_EDGE_NONE);
            t->tiled_state = false;
        }
        if (was_max) tl_send_maximized(t, false);
        tl_set_size(t, w, h);
        t->snapped = false;
        t->float_geo = {nb.x, nb.y, w, h};
        dec_layout(t);
        arrange_workspace(t->workspace);
    }
    // Taken after any unsnapping above, since that moves the window and an earlier offset would be
    // stale.
    s->grab_x = px - t->scene_tree->node.x;
    s->grab_y = py - t->scene_tree->node.y;
    // The start point measures the drag's length: over 40 pixels before the HUD appears, over 8
    // before a tile is dropped elsewhere.
    s->grab_start_x = px;
    s->grab_start_y = py;
    s->mt_zone = s->mt_ws = -1;
    if (t->fullscreen) return;
    if (!t->overlay_lift) {
        wlr_scene_node_reparent(&t->scene_tree->node, s->toplevel_tree);
        wlr_scene_node_raise_to_top(&t->scene_tree->node);
        x_stack_soon(s);
    }
    wobble_start(t);
}

void grab_motion(tanvo_server* s) {
    // Looked up by id at each event, so a window that is gone ends the handling here instead of
    // leaving a stale pointer.
    tanvo_toplevel* t = toplevel_by_id(s, s->grabbed_toplevel);
    if (!t) return;
    const double px = s->cursor->x, py = s->cursor->y;
    if (s->cursor_mode == TANVO_CURSOR_MOVE) {
        tl_move(t, static_cast<int>(px - s->grab_x), static_cast<int>(py - s->grab_y));
        if (t->fullscreen) return;
        if (!floats(t)) {
            // A tile shows where it would land.
            tanvo_output* o = output_at(s, px, py);
            tanvo_toplevel* target = o ? tile_at(o->current_ws, px, py, t) : nullptr;
            if (!target) {
                wlr_scene_node_set_enabled(&s->drag_hint->node, false);
                return;
            }
            const Box f = frame_of(target);
            const int up = target->stack_id ? tab_strip_h : tb_of(target);
            Box hint = f;
            switch (zone_at(f, up, px, py)) {
            case DROP_STACK: hint.height = up + 2; break;
            case DROP_BEFORE: hint.height = f.height / 2; break;
            case DROP_AFTER:
                // The rest of an odd height goes to the lower half: a 401 pixel frame splits into
                // 200 and 201, with no gap between the hints.
                hint.y += f.height / 2;
                hint.height -= f.height / 2;
                break;
            case DROP_SWAP: break;
            }
            show_rect(s->drag_hint, hint);
            return;
        }
        const Box u = output_usable_at(s, px, py);
        if (g_config.s.tiler) {
            // The distance matters just until the HUD is visible; after that, bringing the pointer
            // back to the start keeps it updating.
            if (!s->mt_visible && std::hypot(px - s->grab_start_x, py - s->grab_start_y) <= 40) return;
            mt_update(s);
            if (s->mt_zone >= 0) {
                // The maximize zone previews the whole usable area without gaps, matching what
                // grab_end does with it.
                const Box b = mt_zones[s->mt_zone].pad == mt_pad_max ? u : mt_zone_landing(s->mt_zone, u, g_config.s.gaps);
                snap_preview_to(s, b);
            } else {
                snap_preview_hide(s);
            }
            return;
        }
        Box b;
        if (snap_zone_for(u, px, py, &b) != SNAP_NONE) snap_preview_to(s, b);
        else snap_preview_hide(s);
        return;
    }
    if (s->divider_ws) {
        tanvo_workspace* ws = s->divider_ws;
        if (ws->output) {
            const wlr_box u = ws->output->usable;
            ws->master_ratio = divider_ratio({u.x, u.y, u.width, u.height}, g_config.s.gaps, px);
            arrange_workspace(ws);
        }
        return;
    }
    const double bx = px - s->grab_x, by = py - s->grab_y;
    // Edges come from the box at the start of the grab, not the current one, so the edge opposite
    // the dragged one stays fixed.
    int left = s->grab_geobox.x, right = s->grab_geobox.x + s->grab_geobox.width;
    int top = s->grab_geobox.y, bottom = s->grab_geobox.y + s->grab_geobox.height;
    // The dragged edge stops one pixel short of the opposite one: with the bottom at 500, a
    // pointer asking for 520 gives top 499 and height 1.
    if (s->resize_edges & WLR_EDGE_TOP) top = std::min(static_cast<int>(by), bottom - 1);
    else if (s->resize_edges & WLR_EDGE_BOTTOM) bottom = std::max(static_cast<int>(by), top + 1);
    if (s->resize_edges & WLR_EDGE_LEFT) left = std::min(static_cast<int>(bx), right - 1);
    else if (s->resize_edges & WLR_EDGE_RIGHT) right = std::max(static_cast<int>(bx), left + 1);
    tl_move(t, left, top);
    tl_set_size(t, right - left, bottom - top);
}

void grab_cancel(tanvo_server* s) {
    if (s->cursor_mode == TANVO_CURSOR_PASSTHROUGH) return;
    tanvo_toplevel* t = toplevel_by_id(s, s->grabbed_toplevel);
    // Worked out before reset_cursor_mode, while the grab's state is still intact.
    const bool floating = t && floats(t) && !t->fullscreen && !s->divider_ws;
    reset_cursor_mode(s);
    if (!t) return;
    if (floating) {
        // The box reached so far becomes the floating one; the grab's starting box is not put
        // back.
        toplevel_geometry(t, &t->float_geo);
        place_remember(t);
    }
    if (t->workspace) arrange_workspace(t->workspace);
}

void grab_end(tanvo_server* s) {
    tanvo_toplevel* t = toplevel_by_id(s, s->grabbed_toplevel);
    if (!t || s->cursor_mode != TANVO_CURSOR_MOVE || t->fullscreen) {
        if (t && s->cursor_mode == TANVO_CURSOR_RESIZE && floats(t)) {
            toplevel_geometry(t, &t->float_geo);
            place_remember(t);
        }
        reset_cursor_mode(s);
        return;
    }
    const double px = s->cursor->x, py = s->cursor->y;
    // The HUD's choice is copied out before the reset, and the code below uses the copies alone.
    const int mt_zone = s->mt_zone, mt_ws = s->mt_ws;
    const bool hud = s->mt_visible;
    reset_cursor_mode(s);
    if (!floats(t)) {
        if (std::hypot(px - s->grab_start_x, py - s->grab_start_y) > 8) {
            tanvo_output* o = output_at(s, px, py);
            // A tab under the pointer takes precedence and means stacking; zone_at is consulted
            // just when no tab was hit.
            tanvo_toplevel* target = tab_at(s, px, py);
            drop_zone z = DROP_STACK;
            if (!target && o && (target = tile_at(o->current_ws, px, py, t)))
                z = zone_at(frame_of(target), target->stack_id ? tab_strip_h : tb_of(target), px, py);
            if (target && target != t) {
                if (z == DROP_STACK) {
                    if (target->workspace != t->workspace) toplevel_set_workspace(t, target->workspace);
                    stack_join(t, target);
                } else {
                    // place_among_tiles may change the workspace, so the old one is kept to be
                    // arranged as well as the new one below.
                    tanvo_workspace* from = t->workspace;
                    place_among_tiles(t, target, z);
                    arrange_workspace(from);
                }
            }
        }
        arrange_workspace(t->workspace);
        ipc_broadcast(s, 1);
        return;
    }
    const Box u = output_usable_at(s, px, py);
    if (hud && mt_ws >= 0) {
        // mt_ws counts from 0 with -1 for none, while these calls take numbers from 1: slot 0
        // becomes workspace 1.
        move_toplevel_to_workspace(t, mt_ws + 1);
        goto_workspace(s, mt_ws + 1);
        return;
    }
    if (hud && mt_zone >= 0) {
        if (mt_zones[mt_zone].pad == mt_pad_max) {
            // The call toggles, so a window already maximized must be left alone.
            if (!t->maximized) toplevel_toggle_maximize(t);
        } else {
            snap_into(t, mt_zone_landing(mt_zone, u, g_config.s.gaps));
        }
        ipc_broadcast(s, 2);
        return;
    }
    Box b;
    if (!g_config.s.tiler && snap_zone_for(u, px, py, &b) != SNAP_NONE) {
        snap_into(t, b);
        ipc_broadcast(s, 2);
        return;
    }
    toplevel_geometry(t, &t->float_geo);
    arrange_workspace(t->workspace);
    place_remember(t);
}

std::uint32_t resize_edges_at(tanvo_toplevel* t, double x, double y) {
    tanvo_server* s = t->server;
    const Box b = tl_box(t);
    // Tells the band test whether the pixel just past the left, right and bottom sides is usable.
    // The right and bottom ones need no extra pixel, as x + width is already outside the box.
    return resize_band_edges(b, x, y, room_outside(s, b.x - 1, y), room_outside(s, b.x + b.width, y),
                             room_outside(s, x, b.y + b.height));
}

tanvo_toplevel* resize_outside_at(tanvo_server* s, double x, double y, std::uint32_t* edges) {
    if (s->locked || s->seat->drag) return nullptr;
    tanvo_toplevel* t;
    wl_list_for_each(t, &s->toplevels, link) {
        if (t->minimized || !tl_shown(t)) continue;
        const Box b = tl_box(t);
        const int top = b.y - tb_of(t);
        const int bottom = t->shaded ? b.y : b.y + b.height;
        // Comes before the checks on floating and maximized windows, so a tile or maximized window
        // under the pointer also stops the search, and no window later in the list is resized
        // through it.
        if (x >= b.x && x < b.x + b.width && y >= top && y < bottom) return nullptr;
        if (!floats(t) || t->maximized || t->fullscreen || t->shaded) continue;
        const std::uint32_t e = resize_outside_edges(b, top, x, y);
        if (!e) continue;
        double sx, sy;
        wlr_scene_node* n = wlr_scene_node_at(&s->scene->tree.node, x, y, &sx, &sy);
        // Climbs from the node under the pointer to the root. Anything belonging to these layers
        // or to the layer popups keeps the pointer for itself.
        for (wlr_scene_node* p = n; p; p = p->parent ? &p->parent->node : nullptr) {
            if (p == &s->layers[2]->node || p == &s->layers[3]->node || p == &s->layer_popups->node) return nullptr;
        }
        // An application's popup can reach past its window into the resize band, and it too must
        // keep its clicks.
        if (n && n->type == WLR_SCENE_NODE_BUFFER) {
            if (auto* ss = wlr_scene_surface_try_from_buffer(wlr_scene_buffer_from_node(n));
                ss && wlr_xdg_popup_try_from_wlr_surface(ss->surface))
                return nullptr;
        }
        *edges = e;
        return t;
    }
    return nullptr;
}

}  // namespace comp
