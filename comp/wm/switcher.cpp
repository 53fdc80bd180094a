// The window switcher: Alt+Tab (or the window-manager key with Tab) steps through the
// windows in the order they were focused while the modifier is held, with a frame around
// the selection: Alt alone shows cards with live thumbnails of the windows here (all of
// them when only one is here), the window-manager key a text list of every window; releasing the modifier focuses the
// selection and Escape leaves the focus where it was. Windows are held by id, so one that
// goes away meanwhile is never touched; any window unmapping ends the switch.
#include "comp/server/config.hpp"
#include "comp/output/draw.hpp"
#include "comp/effects/fx.hpp"
#include "comp/server/server.hpp"
#include "comp/wm/switch_plan.hpp"

#include <cairo.h>

#include <cstring>

namespace comp {

namespace {

// Runs one switch at a time out of the shared state g_switch. The first switcher_cycle collects
// the window ids and fixes the look and the modifier; later calls only move the index and redraw.
// Each redraw throws the scene tree away and builds a new one, frame first and panel above it. A
// switch ends in switcher_commit, reached from switcher_key or switcher_window_gone, which drops
// the tree and moves the focus unless cancelled. Between calls the count is 0 while no switch is
// active, and an id may stop resolving at any time, so each lookup is checked for null.
struct Switch_State {
    bool active = false;
    int index = 0, count = 0;
    std::uint32_t items[64] = {};
    // The modifiers held as the switch began; releasing any one of them commits.
    std::uint32_t mod = 0;
    bool list = false;  // the text-list look
    wlr_scene_tree* tree = nullptr;
};
Switch_State g_switch;

// A null `only` takes the windows of each workspace that is on an output. Minimized windows are
// not filtered out here; card_text marks them instead.
void collect(tanvo_server* s, tanvo_workspace* only) {
    g_switch.count = 0;
    tanvo_toplevel* t;
    wl_list_for_each(t, &s->toplevels, link) {
        // The array's size is the limit: a 65th window is left out of the switch.
        if (g_switch.count >= 64) break;
        if (only ? t->workspace != only : !(t->workspace && t->workspace->output)) continue;
        wlr_surface* surface = tl_surface(t);
        if (!surface || !surface->mapped) continue;
        g_switch.items[g_switch.count++] = t->id;
    }
}

// An empty title counts as none and falls back to the app id, then to "?".
std::string card_text(tanvo_toplevel* t) {
    const char* title = tl_title(t);
    const char* app = tl_app_id(t);
    std::string text = title && *title ? title : app && *app ? app : "?";
    if (t->minimized) text += "  (min)";
    return text;
}

void frame_rect(wlr_scene_tree* tree, int x, int y, int w, int h, const float colour[4]) {
    if (w <= 0 || h <= 0) return;
    wlr_scene_rect* r = wlr_scene_rect_create(tree, w, h, colour);
    if (r) wlr_scene_node_set_position(&r->node, x, y);
}

// Four 3-pixel bars in the accent colour around the selection and its title bar.
void draw_frame(tanvo_server* s, wlr_scene_tree* tree) {
    tanvo_toplevel* t = toplevel_by_id(s, g_switch.items[g_switch.index]);
    // A minimized or unmapped selection has nothing on screen to frame; it is still marked in the
    // panel.
    if (!t || !t->mapped || t->minimized) return;
    const Box b = tl_box(t);
    // tl_box leaves the title bar out, so a visible one raises the frame's top by its height.
    const int top = t->titlebar && t->titlebar->node.enabled ? titlebar_h() : 0;
    const float* a = g_config.s.accent;
    // The scene takes premultiplied colours: one 0.9 dims the accent, the other is the alpha
    // multiplied in. A channel of 1.0 becomes 0.81 at alpha 0.9.
    const float c[4] = {a[0] * 0.9f * 0.9f, a[1] * 0.9f * 0.9f, a[2] * 0.9f * 0.9f, 0.9f};
    // The frame's outer box. A window at 100,100 of 800x500 under a 30-pixel title bar gives 97,67
    // and 806x536.
    const int x = b.x - 3, y = b.y - top - 3, w = b.width + 6, h = b.height + top + 6;
    frame_rect(tree, x, y, w, 3, c);
    frame_rect(tree, x, y + h - 3, w, 3, c);
    // The side bars leave out the corners, where two translucent bars would overlap and look
    // stronger.
    frame_rect(tree, x, y + 3, 3, h - 6, c);
    frame_rect(tree, x + w - 3, y + 3, 3, h - 6, c);
}

// The switch's tree, made again on the overlay layer with the selection's frame.
bool fresh_tree(tanvo_server* s) {
    // Destroying the node takes the old frame, panel and thumbnails with it.
    if (g_switch.tree) wlr_scene_node_destroy(&g_switch.tree->node);
    g_switch.tree = nullptr;
    if (g_switch.count == 0) return false;
    g_switch.tree = wlr_scene_tree_create(s->layers[3]);
    if (!g_switch.tree) return false;
    wlr_scene_node_raise_to_top(&g_switch.tree->node);
    // Drawn before the callers add their nodes, so the panel and the thumbnails lie above the
    // frame.
    draw_frame(s, g_switch.tree);
    return true;
}

void set_text_colour(cairo_t* cr, bool selected) {
    const float* a = g_config.s.accent;
    // Perceived brightness of the accent decides between dark and white text: yellow (1, 1, 0)
    // gives 0.886 and dark text, blue (0, 0, 1) gives 0.114 and white.
    const bool light_accent = 0.299 * a[0] + 0.587 * a[1] + 0.114 * a[2] > 0.6;
    if (selected && light_accent)
        cairo_set_source_rgba(cr, 0.06, 0.07, 0.08, 1);
    else if (selected)
        cairo_set_source_rgba(cr, 1, 1, 1, 1);
    else
        cairo_set_source_rgba(cr, 0.85, 0.87, 0.90, 0.95);
}

// Takes over `pic`: it is dropped here if no node can be made, otherwise the node holds it.
// Callers must not use it afterwards.
void show_panel(wlr_scene_tree* tree, cairo_buffer* pic, int x, int y) {
    wlr_scene_buffer* panel = wlr_scene_buffer_create(tree, nullptr);
    if (!panel) {
        wlr_buffer_drop(&pic->base);
        return;
    }
    // wlroots asks this callback whether a point hits the node; without one the whole panel would
    // count as a hit.
    panel->point_accepts_input = picture_no_input;
    scene_buffer_set_cairo_held(panel, pic);
    wlr_scene_node_set_position(&panel->node, x, y);
}

// The text list: a 520-pixel panel of one row per window, as many as the output has room
// for around the selection.
void draw_list(tanvo_server* s) {
    if (!fresh_tree(s)) return;
    // The panel goes to the output under the cursor, which need not be the one showing the
    // selection.
    const Box u = output_usable_at(s, s->cursor->x, s->cursor->y);
    const Switch_List l = switch_list(g_switch.count, g_switch.index, u.height);
    cairo_t* cr;
    cairo_buffer* pic = cairo_buffer_create(l.panel_w, l.panel_h, &cr);
    mt_round_rect(cr, 0.5, 0.5, l.panel_w - 1, l.panel_h - 1, 14);
    cairo_set_source_rgba(cr, 0.09, 0.10, 0.13, 0.96);
    cairo_fill(cr);
    const float* a = g_config.s.accent;
    tq_select_font_face(cr, "sans-serif", false);
    if (tq_font* f = tq_font_of(cr)) f->size = 13;
    for (int r = 0; r < l.rows; ++r) {
        // Rows count from the top of the panel, windows from the start of the list: with first =
        // 5, row 2 is window 7.
        const int i = l.first + r;
        const bool sel = i == g_switch.index;
        const int y = l.pad + r * l.row_h;
        if (sel) {
            mt_round_rect(cr, l.pad, y, l.panel_w - 2 * l.pad, l.row_h, 8);
            cairo_set_source_rgba(cr, a[0] * 0.85, a[1] * 0.85, a[2] * 0.85, 0.92);
            cairo_fill(cr);
        }
        tanvo_toplevel* t = toplevel_by_id(s, g_switch.items[i]);
        // A window that is gone leaves its row blank, so the rows below keep their places.
        if (!t) continue;
        // 12 pixels are kept free at either end of the row; the text starts at pad + 12.
        const int room = l.panel_w - 2 * l.pad - 24;
        // The measuring uses the font set on `cr` above, so the font has to be chosen before the
        // text is cut. The copy supplies the terminating zero that a string_view lacks.
        const std::string text = cut_to_fit(card_text(t), [&](std::string_view v) {
            return tq_text_extents(cr, std::string(v).c_str()).x_advance <= room;
        });
        set_text_colour(cr, sel);
        cairo_move_to(cr, l.pad + 12, y + l.row_h / 2 + 5);
        tq_show_text(cr, text.c_str());
    }
    cairo_destroy(cr);
    show_panel(g_switch.tree, pic, u.x + (u.width - l.panel_w) / 2, u.y + (u.height - l.panel_h) / 2);
}

// Works in two passes: one picture holds all card backgrounds and titles, then each window with a
// buffer gets a thumbnail node of its own above that picture.
void draw_cards(tanvo_server* s) {
    if (!fresh_tree(s)) return;
    const int n = g_switch.count;
    const Box u = output_usable_at(s, s->cursor->x, s->cursor->y);
    const Switch_Cards c = switch_cards(n, u.width);
    const int px = u.x + (u.width - c.panel_w) / 2, py = u.y + (u.height - c.panel_h) / 2;

    cairo_t* cr;
    cairo_buffer* pic = cairo_buffer_create(c.panel_w, c.panel_h, &cr);
    mt_round_rect(cr, 0.5, 0.5, c.panel_w - 1, c.panel_h - 1, 14);
    cairo_set_source_rgba(cr, 0.09, 0.10, 0.13, 0.96);
    cairo_fill(cr);
    const float* a = g_config.s.accent;
    tq_select_font_face(cr, "sans-serif", false);
    if (tq_font* f = tq_font_of(cr)) f->size = 12;
    for (int i = 0; i < n; ++i) {
        tanvo_toplevel* t = toplevel_by_id(s, g_switch.items[i]);
        const bool sel = i == g_switch.index;
        // Cards start 18 pixels in and repeat every card_w + gap: with 212 and 12, card 2 begins
        // at 18 + 2 * 224 = 466.
        mt_round_rect(cr, 18 + i * (c.card_w + c.gap), 18, c.card_w, c.card_h, 8);
        if (sel)
            cairo_set_source_rgba(cr, a[0] * 0.85, a[1] * 0.85, a[2] * 0.85, 0.92);
        else
            cairo_set_source_rgba(cr, 1, 1, 1, 0.06);
        cairo_fill(cr);
        if (!t) continue;
        const std::string text = cut_to_fit(card_text(t), [&](std::string_view v) {
            return tq_text_extents(cr, std::string(v).c_str()).x_advance <= c.card_w - 18;
        });
        set_text_colour(cr, sel);
        cairo_move_to(cr, 27 + i * (c.card_w + c.gap), 36);
        tq_show_text(cr, text.c_str());
    }
    cairo_destroy(cr);
    show_panel(g_switch.tree, pic, px, py);

    const bool rounded = extras_allowed();
    for (int i = 0; i < n; ++i) {
        tanvo_toplevel* t = toplevel_by_id(s, g_switch.items[i]);
        wlr_surface* surface = t ? tl_surface(t) : nullptr;
        // Without a buffer there is no picture to show; the card keeps its title only.
        if (!surface || !surface->buffer) continue;
        const wlr_box g = tl_geometry(t);
        // An empty geometry counts as square, which avoids dividing by zero.
        const double aspect = g.width >= 1 && g.height >= 1 ? double(g.width) / g.height : 1;
        int tw = c.card_w - 12, th = static_cast<int>(tw / aspect);
        // Fit the width first, then the height if that is too tall. With card_w 212 and pic_h 128
        // a 16:9 window becomes 200x112, while a square one would be 200 high and is cut to
        // 120x120.
        if (th > c.pic_h - 8) {
            th = c.pic_h - 8;
            tw = static_cast<int>(aspect * th);
        }
        wlr_scene_buffer* thumb = wlr_scene_buffer_create(g_switch.tree, &surface->buffer->base);
        if (!thumb) continue;
        thumb->point_accepts_input = picture_no_input;
        // A geometry that starts inside the surface means margins, such as shadows, around the
        // window; they are cropped off.
        if (g.x > 0 || g.y > 0) {
            // Geometry is in surface units and the source box in buffer pixels: at scale 2 an
            // offset of 10 is 20 pixels.
            const int scale = std::max(1, surface->current.scale);
            const wlr_fbox src = {double(g.x * scale), double(g.y * scale), double(g.width * scale),
                                  double(g.height * scale)};
            wlr_scene_buffer_set_source_box(thumb, &src);
        }
        // A very narrow window can round to a width of 0, which wlroots takes as no size set,
        // showing the buffer at its own size.
        wlr_scene_buffer_set_dest_size(thumb, std::max(1, tw), std::max(1, th));
        if (rounded) fx_set_corners(&thumb->node, {6, 6, 6, 6});
        // Centred in the card's picture area: 24 is the 18-pixel margin plus 6 inside the card,
        // and 48 clears the title, whose baseline is at 36.
        wlr_scene_node_set_position(&thumb->node, px + 24 + i * (c.card_w + c.gap) + (c.card_w - 12 - tw) / 2,
                                    py + 48 + (c.pic_h - 8 - th) / 2);
    }
}

}  // namespace

bool switcher_active() {
    return g_switch.active;
}

// The first call both starts the switch and takes a step, so one press already moves off index 0.
// `mods` is read on that call only.
void switcher_cycle(tanvo_server* s, int dir, std::uint32_t mods) {
    if (!g_switch.active) {
        // Alt without the window-manager key shows the thumbnails of the windows here.
        g_switch.list = !(mods & mod_alt) || (mods & mod_logo);
        tanvo_output* o = current_output(s);
        collect(s, o && !g_switch.list ? o->current_ws : nullptr);
        // Fewer than two windows here: collect again from every workspace on an output.
        if (g_switch.count <= 1) collect(s, nullptr);
        // One window leaves nothing to switch to, so no switch starts and the count goes back to
        // 0.
        if (g_switch.count <= 1) {
            g_switch.count = 0;
            return;
        }
        g_switch.active = true;
        g_switch.index = 0;
        // Shift is dropped, so letting it go after stepping backwards does not commit.
        g_switch.mod = mods & (mod_ctrl | mod_alt | mod_logo);
        // With no modifier held no release could end the switch, so Alt is assumed.
        if (!g_switch.mod) g_switch.mod = mod_alt;
    }
    g_switch.index = switch_step(g_switch.index, dir, g_switch.count);
    if (g_switch.list)
        draw_list(s);
    else
        draw_cards(s);
    ipc_broadcast(s, 2);
}

void switcher_commit(tanvo_server* s, bool cancel) {
    if (!g_switch.active) return;
    // Cleared before the focus moves, so a call back into the switcher from there finds no switch
    // and returns.
    g_switch.active = false;
    if (g_switch.tree) wlr_scene_node_destroy(&g_switch.tree->node);
    g_switch.tree = nullptr;
    // The count is still needed for this check and is reset only afterwards. If the selected
    // window is gone or unmapped, the focus stays where it is.
    if (!cancel && g_switch.index >= 0 && g_switch.index < g_switch.count)
        if (tanvo_toplevel* t = toplevel_by_id(s, g_switch.items[g_switch.index]); t && t->mapped)
            focus_toplevel_ex(t, true);
    g_switch.count = 0;
    ipc_broadcast(s, 2);
}

// Returns true only for Escape. A release that commits still returns false, so the caller goes on
// to handle it as an ordinary key.
bool switcher_key(tanvo_server* s, const xkb_keysym_t* syms, int n, bool pressed) {
    if (!g_switch.active) return false;
    for (int i = 0; i < n; ++i) {
        const xkb_keysym_t k = syms[i];
        if (pressed && k == XKB_KEY_Escape) {
            switcher_commit(s, true);
            return true;
        }
        if (pressed) continue;
        // Alt pressed together with Shift often arrives as Meta, so both names count as Alt.
        const bool alt = k == XKB_KEY_Alt_L || k == XKB_KEY_Alt_R || k == XKB_KEY_Meta_L || k == XKB_KEY_Meta_R;
        const bool super = k == XKB_KEY_Super_L || k == XKB_KEY_Super_R;
        const bool ctrl = k == XKB_KEY_Control_L || k == XKB_KEY_Control_R;
        // With two modifiers held the first release commits. A second match in the same event
        // finds no active switch and does nothing.
        if ((alt && (g_switch.mod & mod_alt)) || (super && (g_switch.mod & mod_logo)) ||
            (ctrl && (g_switch.mod & mod_ctrl)))
            switcher_commit(s, false);
    }
    return false;
}

void switcher_window_gone(tanvo_server* s) {
    switcher_commit(s, true);
}

// The window's position in the switch counted from 0, or -1 if it is not in it or no switch runs.
// `selected` must not be null: it is written on every path.
int switcher_place_of(std::uint32_t id, bool* selected) {
    *selected = false;
    if (!g_switch.active) return -1;
    for (int i = 0; i < g_switch.count; ++i)
        if (g_switch.items[i] == id) {
            *selected = i == g_switch.index;
            return i;
        }
    return -1;
}

}  // namespace comp
