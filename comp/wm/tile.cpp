// Tiling and floating layout of workspaces: cells, tab stacks, the default floating box
// and the switch between floating and tiling. The boxes come from layout.cpp.
#include "comp/server/config.hpp"
#include "comp/output/draw.hpp"
#include "comp/server/server.hpp"

#include <cairo.h>
#include <algorithm>
#include <cstring>
#include <memory_resource>
#include <vector>

namespace comp {

namespace {

// The participating members of a stack on one workspace, in workspace-list order.
int stack_members(tanvo_workspace* ws, int stack_id, tanvo_toplevel** out, int max) {
    int n = 0;
    tanvo_toplevel* x;
    wl_list_for_each(x, &ws->toplevels, ws_link) {
        if (n < max && x->stack_id == stack_id && tile_participates(x)) out[n++] = x;
    }
    return n;
}

const char* tab_label(tanvo_toplevel* t) {
    const char* title = tl_title(t);
    if (title && *title) return title;
    const char* app = tl_app_id(t);
    if (app && *app) return app;
    return "—";
}

void draw_tab_strip(tanvo_toplevel* cell, int w) {
    tanvo_toplevel* members[max_stack_tabs];
    const int n = stack_members(cell->workspace, cell->stack_id, members, max_stack_tabs);
    if (n == 0) return;
    if (!cell->tabbar) {
        cell->tabbar = wlr_scene_buffer_create(cell->scene_tree, nullptr);
        if (!cell->tabbar) return;
    }
    cairo_t* cr;
    cairo_buffer* buf = cairo_buffer_create(w, tab_strip_h, &cr);
    tq_select_font_face(cr, "sans-serif", false);
    if (tq_font* f = tq_font_of(cr)) f->size = 13;
    const double t = static_cast<double>(w) / n;
    for (int j = 0; j < n; ++j) {
        const double x = j * t;
        if (members[j] == cell) cairo_set_source_rgb(cr, 0.20, 0.42, 0.78);
        else cairo_set_source_rgb(cr, 0.11, 0.12, 0.15);
        cairo_rectangle(cr, x + 1, 1, t - 2, 24);
        cairo_fill(cr);
        cairo_save(cr);
        cairo_set_source_rgb(cr, 0.92, 0.93, 0.96);
        cairo_rectangle(cr, x + 6, 0, std::max(0.0, t - 12), tab_strip_h);
        cairo_clip(cr);
        cairo_move_to(cr, x + 9, 18);
        tq_show_text(cr, tab_label(members[j]));
        cairo_restore(cr);
    }
    cairo_destroy(cr);
    scene_buffer_set_cairo_held(cell->tabbar, buf);
    wlr_scene_node_set_position(&cell->tabbar->node, 0, -tab_strip_h);
    wlr_scene_node_set_enabled(&cell->tabbar->node, true);
    wlr_scene_node_raise_to_top(&cell->tabbar->node);
}

void tabbar_off(tanvo_toplevel* t) {
    if (t->tabbar) wlr_scene_node_set_enabled(&t->tabbar->node, false);
}

bool floats(tanvo_toplevel* t) { return t->floating || !t->workspace || t->workspace->layout != TANVO_LAYOUT_TILING; }

}  // namespace

void list_swap(wl_list* a, wl_list* b) {
    if (a == b) return;
    if (a->next == b) {
        wl_list_remove(a);
        wl_list_insert(b, a);
    } else if (b->next == a) {
        wl_list_remove(b);
        wl_list_insert(a, b);
    } else {
        wl_list *ap = a->prev, *bp = b->prev;
        wl_list_remove(a);
        wl_list_remove(b);
        wl_list_insert(bp, a);
        wl_list_insert(ap, b);
    }
}

int titlebar_h() { return g_config.s.palette == 1 ? 24 : 30; }

Box tl_box(tanvo_toplevel* t) {
    wlr_box g = tl_geometry(t);
    return {t->scene_tree->node.x, t->scene_tree->node.y, g.width, g.height};
}

// An X11 window is told where it is, since X programs place their menus by it.
void tl_move(tanvo_toplevel* t, int x, int y) {
    wlr_scene_node_set_position(&t->scene_tree->node, x, y);
    if (t->kind == ZVO_XWL) wlr_xwayland_surface_configure(t->xwl, x, y, t->xwl->width, t->xwl->height);
}

void tl_set_size(tanvo_toplevel* t, int w, int h) {
    if (t->kind == ZVO_XWL) {
        const int x = t->scene_tree ? t->scene_tree->node.x : t->xwl->x;
        const int y = t->scene_tree ? t->scene_tree->node.y : t->xwl->y;
        wlr_xwayland_surface_configure(t->xwl, x, y, std::max(1, w), std::max(1, h));
        return;
    }
    if (!t->xdg_toplevel || !t->xdg_toplevel->base->initialized) return;
    wlr_xdg_toplevel_set_size(t->xdg_toplevel, std::max(1, w), std::max(1, h));
}

bool tile_participates(tanvo_toplevel* t) {
    return t->mapped && t->workspace && t->workspace->layout == TANVO_LAYOUT_TILING && !t->minimized &&
           !t->floating && !t->fullscreen;
}

void floats_above_tiles(tanvo_workspace* ws) {
    if (!ws || ws->layout != TANVO_LAYOUT_TILING) return;
    // From the least recently raised to the most, so the floats keep their own order.
    tanvo_toplevel* t;
    wl_list_for_each_reverse(t, &ws->server->toplevels, link) {
        if (t->workspace != ws || !t->floating || t->fullscreen || !t->scene_tree) continue;
        wlr_scene_node_raise_to_top(&t->scene_tree->node);
    }
    x_stack_soon(ws->server);
}

void arrange_workspace(tanvo_workspace* ws) {
    if (!ws || !ws->output) return;
    ++g_window_passes.relayouts;
    tanvo_server* s = ws->server;
    wlr_box obw;
    output_box(ws->output, &obw);
    const Box ob = to_box(obw);
    // When the usable area changed since the last pass (a bar came, moved or went, the
    // output's size or scale changed, the workspace came to another output) its floating
    // windows are fitted into the new one and maximized ones fill it; else only a window
    // that ended up wholly off the output comes back.
    const wlr_box& ub = ws->output->usable;
    const Box usable = ub.width > 0 && ub.height > 0 ? to_box(ub) : ob;
    const bool refit = !(to_box(ws->fitted) == usable);
    ws->fitted = {usable.x, usable.y, usable.width, usable.height};
    tanvo_toplevel* t;
    wl_list_for_each(t, &ws->toplevels, ws_link) {
        if (!t->mapped || !floats(t) || t->fullscreen || s->grabbed_toplevel == t->id) continue;
        const Box b = tl_box(t);
        if (refit && t->maximized) {
            fill_usable(t, ws->output);
            continue;
        }
        Box moved = b;
        if (refit && !t->minimized)
            moved = float_fit(usable, b, t->ssd ? titlebar_h() : 0);
        else if (!float_rescue(ob, b, &moved))
            continue;
        if (moved == b) continue;
        tl_move(t, moved.x, moved.y);
        if (moved.width != b.width || moved.height != b.height) tl_set_size(t, moved.width, moved.height);
        t->float_geo = {moved.x, moved.y, moved.width, moved.height};
    }
    if (ws->layout != TANVO_LAYOUT_TILING) return;

    // Participating windows in list order, with their place in the stacking order. The
    // lists live in an arena on the stack (the heap only past a few hundred windows).
    std::byte arena[16384];
    std::pmr::monotonic_buffer_resource mem(arena, sizeof arena);
    std::size_t nm = 0;
    wl_list_for_each(t, &ws->toplevels, ws_link) nm += tile_participates(t);
    std::pmr::vector<tanvo_toplevel*> members(&mem), cells(&mem);
    std::pmr::vector<Tile_Member> info(nm, &mem);
    std::pmr::vector<int> cell_member(nm, &mem);
    members.reserve(nm);
    wl_list_for_each(t, &ws->toplevels, ws_link) {
        if (tile_participates(t)) members.push_back(t);
    }
    for (std::size_t i = 0; i < nm; ++i) {
        int rank = 0;
        tanvo_toplevel* x;
        wl_list_for_each(x, &s->toplevels, link) {
            if (x == members[i]) break;
            ++rank;
        }
        info[i] = {members[i]->stack_id, rank};
    }
    const int n = collect_cells(info, cell_member);
    cells.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) cells[i] = members[cell_member[i]];
    for (tanvo_toplevel* m : members) {
        const bool shown = std::find(cells.begin(), cells.end(), m) != cells.end();
        if (m->stack_id && !shown) {
            tl_set_shown(m, false);
            tabbar_off(m);
        } else if (shown) {
            tl_set_shown(m, true);
            if (!m->stack_id) tabbar_off(m);
        }
    }
    if (n == 0) return;
    std::pmr::vector<Tile_Cell> weights(static_cast<std::size_t>(n), &mem);
    for (int i = 0; i < n; ++i) weights[i] = {cells[i]->tile_weight, cells[i]->tile_hweight};
    std::pmr::vector<Box> boxes(static_cast<std::size_t>(n), &mem);
    tile_boxes({to_box(ws->output->usable), g_config.s.gaps, ws->tile_mode, ws->master_ratio}, weights, boxes);
    for (int i = 0; i < n; ++i) {
        tanvo_toplevel* c = cells[i];
        const bool stacked = c->stack_id != 0;
        const Box b = cell_client_box(boxes[i], stacked ? tab_strip_h : c->ssd ? titlebar_h() : 0);
        tl_move(c, b.x, b.y);
        c->want_w = b.width;
        c->want_h = b.height;
        if (!stacked && !c->tiled_state) {
            tl_send_tiled(c, WLR_EDGE_TOP | WLR_EDGE_BOTTOM | WLR_EDGE_LEFT | WLR_EDGE_RIGHT);
            c->tiled_state = true;
        }
        tl_set_size(c, b.width, b.height);
        if (stacked) draw_tab_strip(c, b.width);
    }
}

tanvo_toplevel* tile_at(tanvo_workspace* ws, double x, double y, tanvo_toplevel* skip) {
    if (!ws) return nullptr;
    tanvo_toplevel* t;
    wl_list_for_each(t, &ws->toplevels, ws_link) {
        if (t == skip || !tile_participates(t) || !tl_shown(t)) continue;
        Box b = tl_box(t);
        const int up = t->stack_id ? tab_strip_h : t->ssd ? titlebar_h() : 0;
        if (x >= b.x && x < b.x + b.width && y >= b.y - up && y < b.y + b.height) return t;
    }
    return nullptr;
}

tanvo_toplevel* tab_at(tanvo_server* s, double x, double y) {
    tanvo_toplevel* t;
    wl_list_for_each(t, &s->toplevels, link) {
        if (!t->stack_id || !t->workspace || !t->tabbar || !tl_shown(t) || !t->tabbar->node.enabled) continue;
        const Box b = tl_box(t);
        const int w = t->want_w > 0 ? t->want_w : b.width;
        if (x < b.x || x >= b.x + w || y < b.y - tab_strip_h || y >= b.y) continue;
        tanvo_toplevel* members[max_stack_tabs];
        const int n = stack_members(t->workspace, t->stack_id, members, max_stack_tabs);
        if (n == 0) return nullptr;
        return members[tab_index_at(x, b.x, w, n)];
    }
    return nullptr;
}

void stack_join(tanvo_toplevel* w, tanvo_toplevel* target) {
    if (!w || !target || w == target) return;
    tanvo_server* s = w->server;
    if (!target->stack_id) target->stack_id = new_stack_id(s);
    w->stack_id = target->stack_id;
    w->floating = false;
    if (w->mapped) {
        wl_list_remove(&w->link);
        wl_list_insert(&s->toplevels, &w->link);
        window_facts_changed();  // the window list's order
    }
    arrange_workspace(w->workspace);
    focus_toplevel_ex(w, true);
}

int new_stack_id(tanvo_server* s) {
    if (s->next_stack_id < 1) s->next_stack_id = 1;
    return s->next_stack_id++;
}

void stack_leave(tanvo_toplevel* t) {
    if (!t->stack_id) return;
    t->stack_id = 0;
    tabbar_off(t);
}

Box default_float_box(tanvo_toplevel* t) {
    tanvo_server* s = t->server;
    Box u{};
    if (t->workspace && t->workspace->output) u = to_box(t->workspace->output->usable);
    else u = output_usable_at(s, s->cursor->x, s->cursor->y);
    return default_float_box(u, t->ssd ? titlebar_h() : 0);
}

void center_toplevel(tanvo_toplevel* t) {
    tanvo_server* s = t->server;
    const Box u = output_usable_at(s, s->cursor->x, s->cursor->y);
    if (u.width <= 0) return;
    const wlr_box g = tl_geometry(t);
    const int tb = t->ssd ? titlebar_h() : 0;
    const int w = g.width, h = g.height + tb;
    tl_move(t, std::max(u.x, u.x + (u.width - w) / 2), u.y + tb + std::max(0, (u.height - h) / 2));
}

namespace {

// Where a floating window takes room: its box, or for one waiting to be drawn at the size it
// was asked for (await_fit), that size at its place.
Box room_of(tanvo_toplevel* t) {
    Box b = tl_box(t);
    if (t->await_fit) b.width = t->fit_w, b.height = t->fit_h;
    return b;
}

// A window new ones are placed against: one shown, and one about to show (playing its
// opening effect or another on a picture of itself, or placed and waiting for its size).
bool takes_room(tanvo_toplevel* t) {
    return toplevel_visible(t) || (t->mapped && !t->minimized && t->workspace && t->workspace->output &&
                                   (t->zooming || t->morphing || t->await_fit));
}

}  // namespace

bool place_floating(tanvo_toplevel* t) {
    tanvo_server* s = t->server;
    if (!floats(t) || t->fullscreen || t->maximized) return false;
    const Box u = output_usable_at(s, s->cursor->x, s->cursor->y);
    if (u.width <= 0) return false;
    // The windows nearest the top decide, so a new window costs the same however many are
    // open: past a hundred or so any screen is full, and the new one goes off the top one.
    constexpr std::size_t placed_against = 128;
    std::vector<Box> others;
    others.reserve(placed_against);
    tanvo_toplevel* o;
    wl_list_for_each(o, &s->toplevels, link) {
        if (o == t || o->workspace != t->workspace || !floats(o) || o->fullscreen || o->maximized || !takes_room(o))
            continue;
        const Box b = room_of(o);
        const int otb = o->ssd ? titlebar_h() : 0;
        others.push_back({b.x, b.y - otb, b.width, b.height + otb});
        if (others.size() == placed_against) break;
    }
    const Box size = room_of(t);
    const Box p = float_place(u, {0, 0, size.width, size.height}, t->ssd ? titlebar_h() : 0, others);
    tl_move(t, p.x, p.y);
    return true;
}

void set_ws_layout(tanvo_server* s, tanvo_workspace* ws, int layout) {
    if (!ws) return;
    tanvo_toplevel* t;
    if (layout == TANVO_LAYOUT_TILING) {
        wl_list_for_each(t, &ws->toplevels, ws_link) {
            if (!t->mapped || t->fullscreen) continue;
            const Box b = tl_box(t);
            t->float_geo = {b.x, b.y, b.width, b.height};
        }
        ws->layout = layout;
        arrange_workspace(ws);
    } else {
        wl_list_for_each(t, &ws->toplevels, ws_link) stack_leave(t);
        ws->layout = layout;
        arrange_workspace(ws);
        wl_list_for_each(t, &ws->toplevels, ws_link) {
            if (!t->mapped || t->fullscreen) continue;
            tl_set_shown(t, !t->minimized);
            Box g = {t->float_geo.x, t->float_geo.y, t->float_geo.width, t->float_geo.height};
            if (g.width <= 0) g = default_float_box(t);
            tl_move(t, g.x, g.y);
            tl_set_size(t, g.width, g.height);
        }
    }
    ipc_broadcast(s, 1);
}

void tile_move(tanvo_toplevel* t, int dir) {
    // Tiles run in workspace-list order: the first is the master.
    tanvo_workspace* ws = t->workspace;
    if (!ws) return;
    tanvo_toplevel* other = nullptr;
    for (wl_list* p = dir < 0 ? t->ws_link.prev : t->ws_link.next; p != &ws->toplevels;
         p = dir < 0 ? p->prev : p->next) {
        tanvo_toplevel* x = wl_container_of(p, x, ws_link);
        if (tile_participates(x) && !x->maximized) {
            other = x;
            break;
        }
    }
    if (!other) return;
    list_swap(&t->ws_link, &other->ws_link);
    arrange_workspace(ws);
    ipc_broadcast(t->server, 1);
}

}  // namespace comp
