// The overview: every window of the workspace an output shows as a live thumbnail in a
// grid, with a strip of workspace pictures on the left. Pick a window with the pointer
// or the keys, close one from its badge, switch workspace from the strip, or drag a
// thumbnail onto a strip picture to move the window there. Windows are held by id, so
// one that goes away while the overview is open is never touched.
#include "comp/server/config.hpp"
#include "comp/output/draw.hpp"
#include "comp/effects/fx.hpp"
#include "comp/effects/glass.hpp"
#include "comp/wm/overview_plan.hpp"
#include "comp/server/server.hpp"

#include <cairo.h>
#include <linux/input-event-codes.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace comp {

namespace {

// One thumbnail of the grid. Both rect and close_rect are in the output layout's coordinates, the
// same as the cursor's, so hits are tested against them directly. The node belongs to the
// overview's tree and is null when the scene could not make it, so check it before use.
struct Item {
    std::uint32_t id;
    Box rect, close_rect;
    wlr_scene_buffer* node;
    Box start;  // the window's own box: where opening starts and closing ends
};
struct Ws_Item {
    int num;
    Box rect;
};

// The overview's whole state, in one of three phases: closed (no tree), open (active) and closing
// (closing set, active cleared, the tree still there for the motion home). The node pointers
// belong to tree and die with it, which is why teardown resets the struct as a whole. press_node
// is a second pointer to the node of the pressed item.
struct Overview {
    bool active = false;
    bool closing = false;  // the closing motion runs; input is no longer its
    std::int64_t anim_t0 = 0, close_t0 = 0;
    wlr_scene_tree* tree = nullptr;
    wlr_scene_rect* ring = nullptr;
    tanvo_output* output = nullptr;
    std::vector<Item> items;
    std::vector<Ws_Item> strip;
    int sel = -1;
    // The id of the window at the head of the server's list on opening, 0 for none; overview_exit
    // gives focus back to it.
    std::uint32_t prev_focus = 0;
    // Set by a left press on a thumbnail. drag_id takes the same id once the pointer has moved far
    // enough, so a click has press_id alone and a drag has both.
    std::uint32_t press_id = 0;
    Box press_rect;
    wlr_scene_buffer* press_node = nullptr;
    double press_x = 0, press_y = 0;
    std::uint32_t drag_id = 0;
    bool saw_press = false;
};
Overview g_ov;

// Right and bottom edges are outside: a box at 0 with width 10 holds 9.9 but not 10, so boxes that
// touch never both match.
bool inside(const Box& b, double x, double y) {
    return x >= b.x && y >= b.y && x < b.x + b.width && y < b.y + b.height;
}

// Hands pic over to a new scene node. When no node can be made the picture is dropped here, so
// callers must not touch pic after this call in either case.
wlr_scene_buffer* picture_at(wlr_scene_tree* tree, cairo_buffer* pic, int x, int y) {
    wlr_scene_buffer* node = wlr_scene_buffer_create(tree, nullptr);
    if (!node) {
        wlr_buffer_drop(&pic->base);
        return nullptr;
    }
    // What lies under the pointer is worked out from the stored boxes in inside and ws_at, not
    // from scene nodes.
    node->point_accepts_input = picture_no_input;
    scene_buffer_set_cairo_held(node, pic);
    wlr_scene_node_set_position(&node->node, x, y);
    return node;
}

void text_picture(wlr_scene_tree* tree, const std::string& text, int w, int h, double size, const float* colour, int x,
                  int y) {
    cairo_t* cr;
    cairo_buffer* pic = cairo_buffer_create(w, h, &cr);
    tq_select_font_face(cr, "sans-serif", false);
    if (tq_font* f = tq_font_of(cr)) f->size = size;
    const Tq_Text_Extents te = tq_text_extents(cr, text.c_str());
    const Tq_Font_Extents fe = tq_font_extents(cr);
    cairo_set_source_rgba(cr, colour[0], colour[1], colour[2], colour[3]);
    // Text wider than the picture starts at 4 and loses its end, not its beginning: for w 200 and
    // a text width of 260, the centred start would be −30. The baseline comes from the font's
    // metrics, not the text's, so captions with and without descenders line up: h 26, ascent 12
    // and descent 4 give 17.
    cairo_move_to(cr, std::max(4.0, (w - te.width) / 2 - te.x_bearing), (h + fe.ascent - fe.descent) / 2);
    tq_show_text(cr, text.c_str());
    cairo_destroy(cr);
    picture_at(tree, pic, x, y);
}

// The badge measures 22 × 22, and build stores a close_rect of the same size and place; change
// them together, or clicks will miss the picture.
void close_badge(wlr_scene_tree* tree, int x, int y) {
    cairo_t* cr;
    cairo_buffer* pic = cairo_buffer_create(22, 22, &cr);
    cairo_arc(cr, 11, 11, 11, 0, 2 * 3.14159265358979);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
    cairo_fill(cr);
    cairo_set_line_width(cr, 2);
    cairo_set_source_rgba(cr, 0.95, 0.95, 0.97, 0.95);
    cairo_move_to(cr, 7, 7);
    cairo_line_to(cr, 15, 15);
    cairo_move_to(cr, 15, 7);
    cairo_line_to(cr, 7, 15);
    cairo_stroke(cr);
    cairo_destroy(cr);
    picture_at(tree, pic, x, y);
}

// Workspaces offered on this output: shown here, or shown nowhere and not kept for
// another enabled output; listed when they have a visible window or are the shown one,
// then the first unlisted one as a drop target.
std::vector<tanvo_workspace*> strip_workspaces(tanvo_server* s, tanvo_output* o) {
    std::vector<tanvo_workspace*> eligible, listed;
    tanvo_workspace* ws;
    wl_list_for_each(ws, &s->workspaces, link) {
        bool mine = ws->output == o;
        if (!ws->output) {
            tanvo_output* pref = ws->pref_output[0] ? resolve_output(s, ws->pref_output) : nullptr;
            // A hidden workspace is withheld only if its preferred output resolves to a different,
            // enabled output. With no preference, or one that resolves to nothing or to a disabled
            // output, it is offered here.
            mine = !(pref && pref != o && output_enabled(pref) && std::strcmp(ws->pref_output, o->wlr_output->name));
        }
        if (mine) eligible.push_back(ws);
    }
    for (tanvo_workspace* w : eligible) {
        // The limit of 16 counts in the server's list order, before the sort. When visible
        // workspaces fill it, no drop target is added.
        if (listed.size() >= 16) break;
        bool visible = w == o->current_ws;
        tanvo_toplevel* t;
        wl_list_for_each(t, &w->toplevels, ws_link) visible |= t->mapped && !t->minimized;
        if (visible) listed.push_back(w);
    }
    for (tanvo_workspace* w : eligible)
        if (listed.size() < 16 && std::find(listed.begin(), listed.end(), w) == listed.end()) {
            listed.push_back(w);
            break;
        }
    // The drop target was appended last, so it needs sorting into place: with 1, 2 and 5 in use
    // and 3 empty, the strip reads 1, 2, 3, 5.
    std::sort(listed.begin(), listed.end(), [](auto* a, auto* b) { return a->num < b->num; });
    return listed;
}

// Draws the strip from top to bottom and records each picture's box for ws_at. list, entries and
// lay.pictures share one index. overview_strip returns no pictures for an output without size, so
// the caller must make sure ob has a positive width and height, which the scale below divides by
// as well.
void build_strip(tanvo_server* s, tanvo_output* o, const Box& usable, const wlr_box& ob) {
    const std::vector<tanvo_workspace*> list = strip_workspaces(s, o);
    std::vector<Strip_Entry> entries;
    for (tanvo_workspace* w : list) {
        char num[16];
        std::snprintf(num, sizeof num, "%d", w->num);
        // A workspace 3 that is named "3" does not count as named, as its badge already says so.
        entries.push_back({w->num, w == o->current_ws, w->name[0] && std::strcmp(w->name, num) != 0});
    }
    const Strip_Layout lay = overview_strip(entries, usable, ob.width, ob.height);
    const float* a = g_config.s.accent;
    const bool fx = extras_allowed();
    for (std::size_t i = 0; i < list.size(); ++i) {
        tanvo_workspace* w = list[i];
        const Box r = lay.pictures[i];
        // Output pixels to picture pixels: a 204 wide picture of a 1920 wide output gives 0.10625,
        // so a window 960 from the left edge is drawn at 102.
        const double sc = double(r.width) / ob.width;
        if (entries[i].shown) {
            const float ac[4] = {a[0], a[1], a[2], 1};
            // A filled rectangle, 3 larger on each side and made before the picture, so the
            // picture covers all but a 3 px border.
            wlr_scene_rect* frame = wlr_scene_rect_create(g_ov.tree, r.width + 6, r.height + 6, ac);
            if (frame) {
                wlr_scene_node_set_position(&frame->node, r.x - 3, r.y - 3);
                if (fx) fx_set_corners(&frame->node, {11, 11, 11, 11});
            }
        }
        cairo_t* cr;
        cairo_buffer* pic = cairo_buffer_create(r.width, r.height, &cr);
        menu_round_rect(cr, 0.5, 0.5, r.width - 1, r.height - 1, fx ? 9 : 6);
        cairo_set_source_rgba(cr, 0.12, 0.12, 0.16, 0.92);
        cairo_fill(cr);
        tanvo_toplevel* t;
        // Walked backwards so that the head of the list is painted last and ends up on top where
        // windows overlap.
        wl_list_for_each_reverse(t, &s->toplevels, link) {
            if (t->workspace != w || t->minimized || !tl_surface(t) || !tl_surface(t)->mapped) continue;
            const Box b = tl_box(t);
            // Each miniature stays 2 px inside the picture and keeps a minimum size, so tiny
            // windows can still be seen. In a 204 wide picture, one at x 190 with a scaled width
            // of 40 is cut to 204 − 2 − 190 = 12. A window wholly beyond the right or bottom edge
            // gets a size of zero or less and is skipped.
            const double x = std::max(2.0, (b.x - ob.x) * sc), y = std::max(2.0, (b.y - ob.y) * sc);
            const double bw = std::min(std::max(3.0, b.width * sc), r.width - 2 - x);
            const double bh = std::min(std::max(2.0, b.height * sc), r.height - 2 - y);
            if (bw <= 0 || bh <= 0) continue;
            menu_round_rect(cr, x, y, bw, bh, 2);
            cairo_set_source_rgba(cr, 0.78, 0.80, 0.85, 0.85);
            cairo_fill_preserve(cr);
            cairo_set_line_width(cr, 0.75);
            cairo_set_source_rgba(cr, 0.30, 0.33, 0.38, 0.90);
            cairo_stroke(cr);
        }
        // The number badge.
        char num[16];
        std::snprintf(num, sizeof num, "%d", w->num);
        if (!entries[i].shown) {
            cairo_arc(cr, 5 + 11, 5 + 11, 11, 0, 2 * 3.14159265358979);
            cairo_set_source_rgba(cr, 0, 0, 0, 0.42);
            cairo_fill(cr);
        }
        tq_select_font_face(cr, "sans-serif", true);
        if (tq_font* f = tq_font_of(cr)) f->size = 12;
        const Tq_Text_Extents te = tq_text_extents(cr, num);
        if (entries[i].shown)
            cairo_set_source_rgba(cr, a[0], a[1], a[2], 1);
        else
            cairo_set_source_rgba(cr, 0.95, 0.95, 0.97, 0.95);
        // Taking off the bearings centres the visible ink, not the pen position, in the 22 px
        // badge: a digit 6 wide with bearing 1 starts at pen 12, which puts its ink at 13, 8 px in
        // from the badge's edge at 5.
        cairo_move_to(cr, 5 + (22 - te.width) / 2 - te.x_bearing, 5 + (22 - te.height) / 2 - te.y_bearing);
        tq_show_text(cr, num);
        cairo_destroy(cr);
        picture_at(g_ov.tree, pic, r.x, r.y);
        if (lay.label && entries[i].named) {
            const float on[4] = {a[0], a[1], a[2], 1}, off[4] = {0.90f, 0.90f, 0.93f, 0.95f};
            text_picture(g_ov.tree, w->name, r.width, 20, 13, entries[i].shown ? on : off, r.x, r.y + r.height + 2);
        }
        g_ov.strip.push_back({w->num, r});
    }
}

// Selects item i and moves the ring there. An index outside the items, −1 by custom, hides the
// ring. The ring is a filled rectangle lying under the thumbnails, so just the 3 px it sticks out
// on each side show. sel is stored even when there is no ring to draw.
void set_sel(int i) {
    g_ov.sel = i;
    if (!g_ov.ring) return;
    if (i < 0 || i >= static_cast<int>(g_ov.items.size())) {
        wlr_scene_node_set_enabled(&g_ov.ring->node, false);
        return;
    }
    const Box& r = g_ov.items[i].rect;
    wlr_scene_rect_set_size(g_ov.ring, r.width + 6, r.height + 6);
    wlr_scene_node_set_position(&g_ov.ring->node, r.x - 3, r.y - 3);
    wlr_scene_node_set_enabled(&g_ov.ring->node, true);
}

// Builds the tree for the output's current workspace. It appends to items and strip, so g_ov must
// be freshly reset apart from prev_focus. Creation order is stacking order: backdrop, ring, strip,
// then shadow, thumbnail, caption and badge for each window. active is set near the end, so if the
// tree cannot be made the overview stays closed.
void build(tanvo_server* s, tanvo_output* o, bool animate) {
    animate = animate && g_config.s.animations && extras_allowed();
    g_ov.output = o;
    wlr_box ob;
    output_box(o, &ob);
    const wlr_box ub = o->usable.width > 0 && o->usable.height > 0 ? o->usable : ob;
    const Box usable = {ub.x, ub.y, ub.width, ub.height};
    std::vector<tanvo_toplevel*> wins;
    tanvo_toplevel* t;
    wl_list_for_each(t, &s->toplevels, link) {
        // overview_grid stops at the same limit, so rects and wins come out equally long and can
        // share an index.
        if (static_cast<int>(wins.size()) >= overview_max_items) break;
        if (t->workspace != o->current_ws || !t->scene_tree) continue;
        // Minimised windows get a thumbnail too, although they are not on screen.
        if (!tl_shown(t) && !t->minimized) continue;
        wlr_surface* surface = tl_surface(t);
        // The thumbnail is made straight from surface->buffer below, so a window without one
        // cannot be pictured.
        if (!surface || !surface->buffer) continue;
        wins.push_back(t);
    }
    g_ov.tree = wlr_scene_tree_create(&s->scene->tree);
    if (!g_ov.tree) return;
    wlr_scene_node_raise_to_top(&g_ov.tree->node);
    // Above the windows and everything else at the top level, but beneath the lock screen. wlroots
    // needs both nodes to share a parent here, which is the scene's root tree.
    wlr_scene_node_place_below(&g_ov.tree->node, &s->lock_tree->node);
    const bool fx = extras_allowed();
    const bool glass = glass_on();
    // Without glass nothing blurs the windows beneath: the backdrop is opaque, or their
    // text would show through it.
    const float bg_plain[4] = {0.035f, 0.035f, 0.05f, 1}, bg_clear[4] = {0.01875f, 0.01875f, 0.03f, 0.45f},
                bg_frost[4] = {0.025f, 0.025f, 0.04f, 0.6f};
    // Scene rectangles take premultiplied colours: 0.01875 at alpha 0.45 and 0.025 at alpha 0.6
    // are the same tint of about 0.042, at different strengths.
    const float* bgc = !glass ? bg_plain : g_config.s.glass == 0 ? bg_clear : bg_frost;
    if (wlr_scene_rect* bg = wlr_scene_rect_create(g_ov.tree, ob.width, ob.height, bgc)) {
        wlr_scene_node_set_position(&bg->node, ob.x, ob.y);
        glass_set(&bg->node, glass, nullptr);
    }
    const float* a = g_config.s.accent;
    const float ring[4] = {a[0], a[1], a[2], 1};
    // The size is a placeholder until set_sel fits it. The ring is made before the strip and the
    // thumbnails so that it lies under both; overview_motion also uses it to mark a drop target.
    g_ov.ring = wlr_scene_rect_create(g_ov.tree, 1, 1, ring);
    if (g_ov.ring) {
        if (fx) fx_set_corners(&g_ov.ring->node, {15, 15, 15, 15});
        wlr_scene_node_set_enabled(&g_ov.ring->node, false);
    }
    const bool strip = ob.width > 0 && ob.height > 0;
    if (strip) build_strip(s, o, usable, ob);
    std::vector<Overview_Window> sizes;
    for (tanvo_toplevel* w : wins) {
        const wlr_box g = tl_geometry(w);
        sizes.push_back({g.width, g.height});
    }
    const std::vector<Box> rects = overview_grid(sizes, usable, {ob.x, ob.y, ob.width, ob.height}, strip);
    const float caption[4] = {0.93f, 0.93f, 0.96f, 0.96f};
    for (std::size_t i = 0; i < rects.size(); ++i) {
        tanvo_toplevel* w = wins[i];
        const Box r = rects[i];
        float shadow_colour[4] = {0, 0, 0, 0.55f};
        wlr_scene_node* shadow = nullptr;
        fx_set_shadow(g_ov.tree, &shadow, true, {r.x, r.y + 3, r.width, r.height}, {0, 0, 0, 0}, fx ? 12 : 0,
                      shadow_colour);
        // New nodes go on top of their siblings, so after this the thumbnail made next lands
        // directly above its own shadow.
        if (shadow) wlr_scene_node_raise_to_top(shadow);
        wlr_surface* surface = tl_surface(w);
        wlr_scene_buffer* thumb = wlr_scene_buffer_create(g_ov.tree, &surface->buffer->base);
        if (thumb) {
            thumb->point_accepts_input = picture_no_input;
            const wlr_box g = tl_geometry(w);
            // The buffer can hold a margin around the window, such as a shadow the client draws
            // itself. Cropping to the geometry leaves it out. The source box is in buffer pixels,
            // hence the scale: an offset of 20, 20 and a size of 800 × 600 at scale 2 become 40,
            // 40 and 1600 × 1200.
            if (g.x > 0 || g.y > 0) {
                const int sc = std::max(1, surface->current.scale);
                const wlr_fbox src = {double(g.x * sc), double(g.y * sc), double(g.width * sc), double(g.height * sc)};
                wlr_scene_buffer_set_source_box(thumb, &src);
            }
            wlr_scene_buffer_set_dest_size(thumb, r.width, r.height);
            if (fx) fx_set_corners(&thumb->node, {12, 12, 12, 12});
            wlr_scene_node_set_position(&thumb->node, r.x, r.y);
        }
        const char* title = tl_title(w);
        std::string text;
        if (w->minimized)
            text = std::string(title && *title ? title : "Window") + " (minimised)";
        else if (title)
            text = title;
        // A caption is at least 40 wide and stays centred on a narrower thumbnail: for a width of
        // 30 it starts 5 px to the left of it.
        const int cw = std::max(r.width, 40);
        if (!text.empty())
            text_picture(g_ov.tree, text, cw, 26, 13, caption, r.x + (r.width - cw) / 2, r.y + r.height + 4);
        close_badge(g_ov.tree, r.x + r.width - 26, r.y + 4);
        g_ov.items.push_back({w->id, r, {r.x + r.width - 26, r.y + 4, 22, 22}, thumb, tl_box(w)});
    }
    g_ov.active = true;
    g_ov.saw_press = false;
    // The client under the cursor gets a leave event and no longer counts as having the pointer
    // while the overview handles it.
    wlr_seat_pointer_clear_focus(s->seat);
    if (animate) {
        g_ov.anim_t0 = g_anim_now();
        // 0 stands for "no opening motion", so a clock reading of 0 is moved to 1.
        if (!g_ov.anim_t0) g_ov.anim_t0 = 1;
        // Puts the first frame in place now; otherwise the thumbnails could show for a moment at
        // full size in their cells before flying in from their windows.
        overview_anim_step(s, g_ov.anim_t0);
        anim_kick(s);
    }
}

// Every picture directly in the overview's tree at one opacity.
void fade_all(float alpha) {
    // The backdrop, the ring and the strip's frames are rectangles, not buffers, so they keep
    // their strength during the fade. The tree must exist.
    wlr_scene_node* n;
    wl_list_for_each(n, &g_ov.tree->children, link) if (n->type == WLR_SCENE_NODE_BUFFER)
        wlr_scene_buffer_set_opacity(wlr_scene_buffer_from_node(n), alpha);
}

// Moves the thumbnails alone; captions, badges and shadows stay where they are. With to_rect, k
// runs from the window's own box to its cell, without it the other way. An item whose own box is
// empty has nowhere to fly from and stays in its cell.
void place_items(double k, bool to_rect) {
    for (const Item& it : g_ov.items) {
        if (!it.node || it.start.width <= 0 || it.start.height <= 0) continue;
        const Box b = to_rect ? overview_tween(it.start, it.rect, k) : overview_tween(it.rect, it.start, k);
        wlr_scene_node_set_position(&it.node->node, b.x, b.y);
        wlr_scene_buffer_set_dest_size(it.node, b.width, b.height);
    }
}

// Destroying the tree frees all nodes in it, so the pointers are reset in the same step. It also
// does no harm when nothing is open.
void teardown() {
    if (g_ov.tree) wlr_scene_node_destroy(&g_ov.tree->node);
    g_ov = Overview{};
}

// Lays everything out again without motion. The output and prev_focus are saved first because
// teardown clears them. Any press or drag is forgotten, and saw_press is false again, so the
// release that follows is ignored by overview_button.
void rebuild(tanvo_server* s) {
    if (!g_ov.active || !g_ov.output) return;
    tanvo_output* o = g_ov.output;
    const std::uint32_t prev = g_ov.prev_focus;
    teardown();
    g_ov.prev_focus = prev;
    build(s, o, false);
    overview_hover(s);
}

// 0 means no picture was hit, so callers can use the number as a condition.
int ws_at(double x, double y) {
    for (const Ws_Item& w : g_ov.strip)
        if (inside(w.rect, x, y)) return w.num;
    return 0;
}

// Exit comes first because it hands focus back to the earlier window; the chosen one must be
// focused after that to keep it. The id is passed by value, as leaving may destroy the item it
// came from.
void leave_and_focus(tanvo_server* s, std::uint32_t id) {
    overview_exit(s);
    if (tanvo_toplevel* t = id ? toplevel_by_id(s, id) : nullptr; t && t->mapped) focus_toplevel_ex(t, true);
}

}  // namespace

bool overview_active() {
    return g_ov.active;
}

void overview_toggle(tanvo_server* s) {
    if (g_ov.active) {
        overview_exit(s);
        return;
    }
    if (!g_config.s.overview || s->locked) return;
    // A closing motion may still be running; its tree and items must go before build adds new
    // ones.
    if (g_ov.closing) teardown();
    tanvo_output* o = output_at(s, s->cursor->x, s->cursor->y);
    if (!o || !o->current_ws) return;
    tanvo_toplevel* first = wl_list_empty(&s->toplevels) ? nullptr : wl_container_of(s->toplevels.next, first, link);
    g_ov.prev_focus = first ? first->id : 0;
    build(s, o, true);
    ipc_broadcast(s, 2);
}

void overview_exit(tanvo_server* s) {
    if (!g_ov.active) return;
    // Focus goes back only to a window that can be seen: after a switch to another workspace in
    // the overview, the earlier window may be on one that no output shows.
    if (tanvo_toplevel* t = g_ov.prev_focus ? toplevel_by_id(s, g_ov.prev_focus) : nullptr;
        t && t->mapped && !t->minimized && t->workspace && t->workspace->output)
        focus_toplevel_ex(t, false);
    g_ov.prev_focus = 0;
    if (!g_config.s.animations || !extras_allowed() || !g_ov.tree || g_ov.items.empty()) {
        teardown();
        cursor_rebase(s);
    } else {
        // The thumbnails fly back to their windows; the clock tears the rest down.
        g_ov.active = false;
        // With active cleared, overview_key lets keys through again at once. items and tree have
        // to stay, as overview_anim_step moves the thumbnails home and then calls teardown.
        g_ov.closing = true;
        g_ov.close_t0 = g_anim_now();
        g_ov.anim_t0 = 0;
        if (g_ov.ring) wlr_scene_node_set_enabled(&g_ov.ring->node, false);
        g_ov.press_id = g_ov.drag_id = 0;
        g_ov.press_node = nullptr;
        g_ov.sel = -1;
        anim_kick(s);
    }
    ipc_broadcast(s, 2);
}

// Returns true while more frames are needed; now must come from the same clock as g_anim_now.
// Opening starts fast and slows down: halfway, at 75 ms, opacity is 0.75 and the way covered
// 0.875. Closing mirrors it, with opacity 0.25 and 0.125 of the way home at the same point. A time
// before the start counts as 0.
bool overview_anim_step(tanvo_server* s, std::int64_t now) {
    if (!g_ov.tree) return false;
    if (g_ov.active && g_ov.anim_t0) {
        const double p = double(now - g_ov.anim_t0) / overview_anim_ms;
        if (p >= 1) {
            fade_all(1);
            place_items(1, true);
            g_ov.anim_t0 = 0;
            return false;
        }
        const double q = std::max(p, 0.0);
        fade_all(static_cast<float>(1 - (1 - q) * (1 - q)));
        place_items(1 - std::pow(1 - q, 3), true);
        return true;
    }
    if (g_ov.closing) {
        const double e = double(now - g_ov.close_t0) / overview_anim_ms;
        if (e >= 1) {
            teardown();
            cursor_rebase(s);
            return false;
        }
        const double q = std::max(e, 0.0);
        fade_all(static_cast<float>((1 - q) * (1 - q)));
        place_items(q * q * q, false);
        return true;
    }
    return false;
}

void overview_teardown() {
    teardown();
}

// Call this once the window is unmapped or off its workspace's list, or it still counts as visible
// here. Minimised windows do not keep the overview open by themselves.
void overview_window_gone(tanvo_server* s) {
    if (!g_ov.active) return;
    bool visible = false;
    if (g_ov.output && g_ov.output->current_ws) {
        tanvo_toplevel* t;
        wl_list_for_each(t, &g_ov.output->current_ws->toplevels, ws_link) visible |= t->mapped && !t->minimized;
    }
    if (visible)
        rebuild(s);
    else
        overview_exit(s);
}

// Moving the pointer off the thumbnails clears the selection, including one made with the keys.
void overview_hover(tanvo_server* s) {
    for (std::size_t i = 0; i < g_ov.items.size(); ++i)
        if (inside(g_ov.items[i].rect, s->cursor->x, s->cursor->y)) {
            set_sel(static_cast<int>(i));
            return;
        }
    set_sel(-1);
}

// True means the key was used up. While the overview is open that covers releases and unknown keys
// too, so none of them reach a window.
bool overview_key(tanvo_server* s, xkb_keysym_t sym, bool pressed) {
    if (!g_ov.active) return false;
    if (!pressed) return true;
    const int n = static_cast<int>(g_ov.items.size());
    switch (sym) {
        case XKB_KEY_space:
        case XKB_KEY_Return:
        case XKB_KEY_KP_Enter:
            if (g_ov.sel >= 0 && g_ov.sel < n) leave_and_focus(s, g_ov.items[g_ov.sel].id);
            break;
        case XKB_KEY_Escape:
            overview_exit(s);
            break;
        case XKB_KEY_Tab:
            // Wraps round: with three items, 2 goes to 0. Without a valid selection it starts at
            // 0.
            if (n) set_sel(g_ov.sel < 0 || g_ov.sel >= n ? 0 : (g_ov.sel + 1) % n);
            break;
        case XKB_KEY_Left:
        case XKB_KEY_Right:
        case XKB_KEY_Up:
        case XKB_KEY_Down: {
            if (!n) break;
            // The first arrow only makes a selection and does not move: it picks the window at the
            // head of the server's list, or item 0 when that one has no thumbnail.
            if (g_ov.sel < 0 || g_ov.sel >= n) {
                int pick = 0;
                tanvo_toplevel* first =
                    wl_list_empty(&s->toplevels) ? nullptr : wl_container_of(s->toplevels.next, first, link);
                for (int i = 0; first && i < n; ++i)
                    if (g_ov.items[i].id == first->id) pick = i;
                set_sel(pick);
                break;
            }
            std::vector<Box> rects;
            for (const Item& it : g_ov.items) rects.push_back(it.rect);
            const int dx = sym == XKB_KEY_Left ? -1 : sym == XKB_KEY_Right ? 1 : 0;
            const int dy = sym == XKB_KEY_Up ? -1 : sym == XKB_KEY_Down ? 1 : 0;
            set_sel(overview_move(rects, g_ov.sel, dx, dy));
            break;
        }
        default:
            break;
    }
    return true;
}

void overview_motion(tanvo_server* s) {
    const double x = s->cursor->x, y = s->cursor->y;
    if (g_ov.press_id && !g_ov.drag_id) {
        const double dx = x - g_ov.press_x, dy = y - g_ov.press_y;
        // More than 7 px from the press, compared as squares: 5 across and 5 down (50) starts a
        // drag, 7 straight across (49) does not.
        if (dx * dx + dy * dy > 49 && toplevel_by_id(s, g_ov.press_id)) {
            g_ov.drag_id = g_ov.press_id;
            if (g_ov.press_node) wlr_scene_node_raise_to_top(&g_ov.press_node->node);
        }
    }
    if (g_ov.drag_id && g_ov.press_node) {
        // The dragged thumbnail shrinks to 42 %, but not below 48 × 32, and is centred on the
        // pointer: 400 × 300 becomes 168 × 126.
        const int w = std::max(48, static_cast<int>(0.42 * g_ov.press_rect.width));
        const int h = std::max(32, static_cast<int>(0.42 * g_ov.press_rect.height));
        wlr_scene_buffer_set_dest_size(g_ov.press_node, w, h);
        wlr_scene_buffer_set_opacity(g_ov.press_node, 0.9f);
        wlr_scene_node_set_position(&g_ov.press_node->node, static_cast<int>(x) - w / 2, static_cast<int>(y) - h / 2);
        // Set directly and not through set_sel, because the ring now marks the strip picture under
        // the pointer.
        g_ov.sel = -1;
        if (g_ov.ring) {
            bool on = false;
            for (const Ws_Item& w : g_ov.strip)
                if (inside(w.rect, x, y)) {
                    wlr_scene_rect_set_size(g_ov.ring, w.rect.width + 10, w.rect.height + 10);
                    wlr_scene_node_set_position(&g_ov.ring->node, w.rect.x - 5, w.rect.y - 5);
                    on = true;
                }
            wlr_scene_node_set_enabled(&g_ov.ring->node, on);
        }
        set_named_cursor(s, "grabbing");
        return;
    }
    overview_hover(s);
    set_named_cursor(s, "default");
}

// A press acts on the strip, the badges or a thumbnail in that order; the release then decides
// between click and drop. Badges are tested before thumbnails because they lie inside them. The
// strip answers to any button, the rest to the left one.
void overview_button(tanvo_server* s, std::uint32_t button, bool pressed) {
    const double x = s->cursor->x, y = s->cursor->y;
    if (pressed) {
        g_ov.saw_press = true;
        if (const int num = ws_at(x, y)) {
            tanvo_workspace* ws = workspace_by_num(s, num);
            if (ws && g_ov.output && ws != g_ov.output->current_ws) {
                output_set_current(g_ov.output, ws);
                // This also resets saw_press, so the release of this same click does not close the
                // overview.
                rebuild(s);
            }
            return;
        }
        if (button != BTN_LEFT) return;
        for (const Item& it : g_ov.items)
            if (inside(it.close_rect, x, y)) {
                if (tanvo_toplevel* t = toplevel_by_id(s, it.id)) tl_close(t);
                return;
            }
        for (const Item& it : g_ov.items)
            if (inside(it.rect, x, y)) {
                g_ov.press_id = it.id;
                g_ov.press_rect = it.rect;
                g_ov.press_node = it.node;
                g_ov.press_x = x;
                g_ov.press_y = y;
                return;
            }
        return;
    }
    // The press belonging to this release came before the overview opened or was last rebuilt, so
    // it must not count as a click.
    if (!g_ov.saw_press) return;
    if (g_ov.drag_id) {
        tanvo_toplevel* t = toplevel_by_id(s, g_ov.drag_id);
        const int num = ws_at(x, y);
        g_ov.press_id = g_ov.drag_id = 0;
        g_ov.press_node = nullptr;
        if (t && num && t->workspace && num != t->workspace->num) {
            // toplevel_set_workspace changes t->workspace, so the old one is kept here; both the
            // workspace left and the one joined need arranging.
            tanvo_workspace* from = t->workspace;
            toplevel_set_workspace(t, workspace_by_num(s, num));
            arrange_workspace(from);
            arrange_workspace(t->workspace);
            rebuild(s);
            return;
        }
        // Dropped on nothing, or on its own workspace: building again puts the shrunken thumbnail
        // back in its cell.
        rebuild(s);
        return;
    }
    // press_id is 0 when the press hit no thumbnail, so a click on the bare backdrop closes the
    // overview.
    const std::uint32_t id = g_ov.press_id;
    g_ov.press_id = 0;
    if (id && toplevel_by_id(s, id))
        leave_and_focus(s, id);
    else
        overview_exit(s);
}

// Returns the item's index, or −1 when the overview is not open or has no such window; rect is
// left untouched then, while selected is always written.
int overview_place_of(std::uint32_t id, bool* selected, Box* rect) {
    *selected = false;
    if (!g_ov.active) return -1;
    for (std::size_t i = 0; i < g_ov.items.size(); ++i)
        if (g_ov.items[i].id == id) {
            *selected = static_cast<int>(i) == g_ov.sel;
            *rect = g_ov.items[i].rect;
            return static_cast<int>(i);
        }
    return -1;
}

// rect is written only when the result is true. During the closing motion the answer is false,
// though the strip is still drawn.
bool overview_strip_of(int num, Box* rect) {
    if (!g_ov.active) return false;
    for (const Ws_Item& w : g_ov.strip)
        if (w.num == num) {
            *rect = w.rect;
            return true;
        }
    return false;
}

}  // namespace comp
