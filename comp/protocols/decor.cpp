// Server-side decorations: the title bar above a decorated window, its title and
// buttons, focus colours, the hit test and the title-bar wheel. Geometry and look are
// decor_geom.cpp's.
#include "comp/effects/fx.hpp"
#include "comp/effects/glass.hpp"
#include "comp/effects/shader_fx.hpp"
#include "comp/output/draw.hpp"
#include "comp/output/title_text.hpp"
#include "comp/protocols/decor_geom.hpp"
#include "comp/server/config.hpp"
#include "comp/server/server.hpp"

#include <cairo.h>
#include <linux/input-event-codes.h>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace comp {

namespace {

// Drawing, layout and the hit test all read this one look, so they agree on bar height and
// colours. It stays as it is until recompute_titlebar_colors() replaces it whole.
Dec_Look g_look = dec_look(1, false, 1.0, g_config.s.accent);

// Starts with all three buttons wanted and clears the bits this window must not show; the
// configured order is copied untouched, since dec_button_pos() skips unwanted entries and closes
// the gap. Close is never cleared here. A null `t` gives the plain configured layout.
Dec_Buttons buttons_for(tanvo_toplevel* t) {
    Dec_Buttons b{};
    std::memcpy(b.left, g_config.s.buttons_left, sizeof b.left);
    std::memcpy(b.right, g_config.s.buttons_right, sizeof b.right);
    if (t) {
        const char* app = tl_app_id(t);
        if (app && std::strcmp(app, "tanvo-exit") == 0) b.wanted &= ~(1u << DEC_MINIMIZE);
        if (tl_is_fixed(t)) b.wanted &= ~(1u << DEC_MAXIMIZE);
    }
    return b;
}

// The width of the surface's current state comes first, so the bar matches what the client has
// really drawn; the window geometry stands in while there is no surface or it has no size yet. The
// result is at least 1.
int bar_width(tanvo_toplevel* t) {
    wlr_surface* surface = tl_surface(t);
    int w = surface ? surface->current.width : 0;
    if (w <= 0) w = tl_geometry(t).width;
    return std::max(1, w);
}

void set_enabled(wlr_scene_node* n, bool on) {
    if (n) scene_set_enabled(n, on);
}

// A button's 14 × 14 glyph with its top-left corner at (x, y).
void draw_button(cairo_t* cr, double x, double y, int region, bool maximized) {
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_set_source_rgba(cr, g_look.tb_fg[0], g_look.tb_fg[1], g_look.tb_fg[2], g_look.tb_fg[3]);
    cairo_set_line_width(cr, 1.4);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    switch (region) {
        case DEC_MINIMIZE:
            cairo_move_to(cr, 3.5, 7);
            cairo_line_to(cr, 10.5, 7);
            break;
        case DEC_MAXIMIZE:
            // The restore glyph: an open corner of a window behind, then a 4 × 4 square for the
            // one in front.
            if (maximized) {
                cairo_move_to(cr, 6.5, 6);
                cairo_line_to(cr, 6.5, 3.5);
                cairo_line_to(cr, 10.5, 3.5);
                cairo_line_to(cr, 10.5, 7.5);
                cairo_line_to(cr, 8, 7.5);
                cairo_rectangle(cr, 3.5, 6.5, 4, 4);
            } else {
                cairo_rectangle(cr, 3.5, 3.5, 7, 7);
            }
            break;
        default:
            cairo_move_to(cr, 3.5, 3.5);
            cairo_line_to(cr, 10.5, 10.5);
            cairo_move_to(cr, 10.5, 3.5);
            cairo_line_to(cr, 3.5, 10.5);
            break;
    }
    cairo_stroke(cr);
    cairo_restore(cr);
}

// The buttons' places in a bar `w` wide and the maximize glyph, as one number: the bar's
// picture is drawn again when it changes.
std::int64_t buttons_key(const Dec_Buttons& b, int w, bool maximized) {
    // Each position takes 20 bits, shifted by one so that "not shown" (−1) becomes 0; the maximize
    // flag ends up at bit 60. The key is therefore never negative, and the −1 that dec_create()
    // stores can't match it.
    std::int64_t key = maximized ? 1 : 0;
    for (int region : {DEC_MINIMIZE, DEC_MAXIMIZE, DEC_CLOSE})
        key = key << 20 | (static_cast<std::int64_t>(dec_button_pos(b, w, region) + 1) & 0xfffff);
    return key;
}

// The bar's picture, `w` wide: the title within its area and the buttons that fit, in one
// buffer (a node each made every scene update walk four more nodes per window).
void dec_render_bar(tanvo_toplevel* t, const Dec_Buttons& b, int w) {
    // Callers choose when to draw: the record kept at the end holds width, button places and
    // maximize state, and dec_layout_bar() compares just those. Setting `title_w` to −1 forces a
    // new picture for any other change, as real widths start at 1.
    const int h = g_look.titlebar_h;
    const bool pellet = g_config.s.palette == 1;
    cairo_t* cr;
    cairo_buffer* buf = cairo_buffer_create(std::max(1, w), h, &cr);
    const Dec_Title_Area area = dec_title_area(b, w);
    const char* text = tl_title(t);
    // A narrow bar can leave a title area of zero or negative width; the title is then left out
    // and the buttons are still drawn.
    if (text && *text && area.width > 0) {
        Title_Style style{.family = g_look.chrome_font, .bold = pellet, .size = pellet ? 13.3f : 14.0f};
        std::copy(std::begin(g_look.tb_fg), std::end(g_look.tb_fg), style.colour);
        // title_draw() writes into the pixels behind cairo's back, so cairo must first finish its
        // own drawing, and be told afterwards that the pixels changed, before the buttons are
        // drawn on top.
        cairo_surface_flush(buf->surface);
        title_draw(cairo_image_surface_get_data(buf->surface), cairo_image_surface_get_stride(buf->surface),
                   cairo_image_surface_get_width(buf->surface), h, text, style, area.x, area.width, pellet);
        cairo_surface_mark_dirty(buf->surface);
    }
    for (int region : {DEC_MINIMIZE, DEC_MAXIMIZE, DEC_CLOSE})
        if (const int x = dec_button_pos(b, w, region); x >= 0) draw_button(cr, x, (h - 14) / 2, region, t->maximized);
    cairo_destroy(cr);
    scene_buffer_set_cairo_held(t->title, buf);
    t->title_w = std::max(1, w);
    t->buttons_drawn = buttons_key(b, w, t->maximized);
}

}  // namespace

// Replaces the look only. Bars already on screen keep their rectangle colour until
// dec_set_focused() runs for them, and their picture until it is drawn again.
void recompute_titlebar_colors() {
    g_look = dec_look(g_config.s.theme_kind, g_config.s.palette == 1, g_config.s.font_scale, g_config.s.accent);
}

// Both nodes start disabled, and dec_layout() shows them if the window is to have a bar. The
// rectangle carries the background colour, the buffer above it the title and buttons.
void dec_create(tanvo_toplevel* t) {
    t->titlebar = wlr_scene_rect_create(t->scene_tree, 1, g_look.titlebar_h, g_look.tb_unfocus);
    t->title = wlr_scene_buffer_create(t->scene_tree, nullptr);
    t->title->point_accepts_input = picture_no_input;
    // Values no real bar can have, so the first visible layout always draws the picture.
    t->title_w = -1;
    t->buttons_drawn = -1;
    scene_set_enabled(&t->titlebar->node, false);
    set_enabled(&t->title->node, false);
}

namespace {

// Hides the bar for windows without server-side decoration, in fullscreen or in a stack; otherwise
// sizes and places it and draws the picture only if its width or buttons changed. Other code here
// reads the enabled flag of `titlebar` to learn whether there is a bar, so this must run before
// they rely on it.
void dec_layout_bar(tanvo_toplevel* t) {
    if (!t->ssd || t->fullscreen || t->stack_id) {
        scene_set_enabled(&t->titlebar->node, false);
        set_enabled(&t->title->node, false);
        return;
    }
    const Dec_Buttons b = buttons_for(t);
    const int h = g_look.titlebar_h, w = bar_width(t);
    scene_set_enabled(&t->titlebar->node, true);
    set_enabled(&t->title->node, true);
    wlr_scene_rect_set_size(t->titlebar, w, h);
    // The scene tree's origin is the client area's top-left corner, so the bar lies at negative y.
    wlr_scene_node_set_position(&t->titlebar->node, 0, -h);
    wlr_scene_node_set_position(&t->title->node, 0, -h);
    if (w != t->title_w || buttons_key(b, w, t->maximized) != t->buttons_drawn) dec_render_bar(t, b, w);
    // The bar sits above the client surfaces, and the dimming above it (effects_layout).
    wlr_scene_node* const bar[] = {&t->titlebar->node, &t->title->node, t->dim ? &t->dim->node : nullptr};
    scene_raise_in_order(std::span(bar, t->dim ? 3 : 2));
}

}  // namespace

// A window that never went through dec_create() is skipped entirely, its effects included. The
// effects are laid out after the bar because they may depend on its new size and on whether it
// shows.
void dec_layout(tanvo_toplevel* t) {
    if (!t->titlebar) return;
    dec_layout_bar(t);
    effects_layout(t, t->id == t->server->active_toplevel);
}

// Compares the surface's width with the one last drawn, so a call after a commit that kept the
// width costs almost nothing.
void dec_follow_surface(tanvo_toplevel* t) {
    if (t->titlebar && t->titlebar->node.enabled && bar_width(t) != t->title_w) dec_layout(t);
}

namespace {
// An id, not a pointer, so nothing dangles when that window closes; 0 means no window.
std::uint32_t g_focused_look;  // the window that wears the focused look
}  // namespace

// The id is recorded before the check for a title bar, so an undecorated window can wear the
// focused look too and lose it properly later. Taking the look off a window that doesn't wear it
// leaves the record alone.
void dec_set_focused(tanvo_toplevel* t, bool focused) {
    if (focused)
        g_focused_look = t->id;
    else if (g_focused_look == t->id)
        g_focused_look = 0;
    if (!t->titlebar) return;
    const float* colour = focused ? g_look.tb_focus : g_look.tb_unfocus;
    const bool glass = glass_on();
    float translucent[4];
    // `translucent` is filled only with glass on, and the colour choice below reads it only then.
    if (glass) dec_glass_colour(colour, g_config.s.glass, g_config.s.theme_kind, translucent);
    wlr_scene_rect_set_color(t->titlebar, glass ? translucent : colour);
    glass_set(&t->titlebar->node, glass, nullptr);
    effects_layout(t, focused);
}

// The former wearer is looked up before the record changes, and loses the look before `t` gets it,
// so two windows don't wear it at once. Calling this for the window that already wears it just
// applies the look again.
void dec_focus_look_to(tanvo_toplevel* t) {
    tanvo_toplevel* wore = toplevel_by_id(t->server, g_focused_look);
    if (wore && wore != t && wore->mapped) dec_set_focused(wore, false);
    dec_set_focused(t, true);
}

namespace {

// The ring picture: a rounded band of width bw with a glow fading outwards over `glow`
// pixels, its colours running along a gradient turned by `phase` (0…1 of a turn). The
// scene library has no per-buffer shader here, so the compositor draws the border itself.
cairo_buffer* draw_ring(int w, int h, int m, double radius, double bw, double glow, int style, double phase) {
    // The picture is larger than the window by `m` on each side, with the window's corner at (m,
    // m). Band and glow must fit within `m` or they are cut off at the buffer's edge;
    // border_look() works out a margin that suits them.
    cairo_t* cr;
    cairo_buffer* buf = cairo_buffer_create(w + 2 * m, h + 2 * m, &cr);
    const float* acc = g_config.s.accent;
    Fx_Colours c;
    if (style == 2) {
        c = fx_colours(g_config.s.effect_colour, {acc[0], acc[1], acc[2]});
    } else {
        c.b = {acc[0], acc[1], acc[2]};
        // The gradient's outer colour is the accent moved 55 % of the way to white: a channel of
        // 0.2 becomes 0.2 + 0.8 × 0.55 = 0.64.
        for (int i = 0; i < 3; ++i) c.a[i] = c.b[i] + (1 - c.b[i]) * 0.55f;
    }
    // Half the window's diagonal plus the margin, so the gradient line reaches past the window's
    // corners at every angle. A 300 × 400 window with a margin of 14 gives 250 + 14 = 264.
    const double cx = m + w / 2.0, cy = m + h / 2.0, reach = std::hypot(w, h) / 2 + m;
    const double angle = 2 * M_PI * phase;
    cairo_pattern_t* pat = cairo_pattern_create_linear(cx - reach * std::cos(angle), cy - reach * std::sin(angle),
                                                       cx + reach * std::cos(angle), cy + reach * std::sin(angle));
    if (style == 3) {
        const double stops[6][3] = {{1, 0.3, 0.3}, {1, 0.8, 0.2}, {0.3, 0.9, 0.4},
                                    {0.2, 0.7, 1},  {0.6, 0.4, 1}, {1, 0.3, 0.7}};
        for (int i = 0; i < 6; ++i) cairo_pattern_add_color_stop_rgb(pat, i / 5.0, stops[i][0], stops[i][1], stops[i][2]);
    } else {
        cairo_pattern_add_color_stop_rgb(pat, 0, c.a[0], c.a[1], c.a[2]);
        cairo_pattern_add_color_stop_rgb(pat, 0.5, c.b[0], c.b[1], c.b[2]);
        cairo_pattern_add_color_stop_rgb(pat, 1, c.a[0], c.a[1], c.a[2]);
    }
    const int steps = static_cast<int>(glow);
    // The glow is a set of outlines one pixel apart, drawn from the outside in, whose 1.2 wide
    // strokes overlap and leave no gaps. With 10 steps the opacity rises from 0.02 at the rim to
    // 0.2 beside the band. The radius grows with the distance to keep the corners concentric.
    for (int i = steps; i >= 1; --i) {
        const double out = bw / 2 + i;
        mt_round_rect(cr, m - out, m - out, w + 2 * out, h + 2 * out, radius + out);
        cairo_set_line_width(cr, 1.2);
        cairo_set_source_rgba(cr, c.b[0], c.b[1], c.b[2], 0.22 * (1 - double(i) / (steps + 1)));
        cairo_stroke(cr);
    }
    // A stroke is centred on its path, so the path runs half a band width outside the window: the
    // band then covers from the window's edge outwards and none of its content.
    mt_round_rect(cr, m - bw / 2, m - bw / 2, w + bw, h + bw, radius + bw / 2);
    cairo_set_line_width(cr, bw);
    cairo_set_source(cr, pat);
    cairo_stroke(cr);
    cairo_pattern_destroy(pat);
    cairo_destroy(cr);
    return buf;
}

}  // namespace

// Works out the border's look for this moment, then hides the ring or creates, redraws and places
// it. It reads whether the title bar is enabled, so the bar's layout has to be up to date first.
void border_update(tanvo_toplevel* t, bool focused) {
    if (!t->scene_tree) return;
    Border_In in;
    in.now = g_anim_now();
    in.pulse_t0 = t->pulse_t0;
    in.pulse_ms = anim_ms(480);
    in.turn_ms = anim_ms(9000);
    in.border_on = g_config.s.focus_border != 0;
    in.pulse_on = g_config.s.focus_pulse;
    in.animations = g_config.s.animations;
    in.turn = g_config.s.focus_border_turn;
    const Border_Look look = border_look(in);
    // Clearing the start time once the pulse is over keeps later frames from computing it again.
    if (look.pulse_over) t->pulse_t0 = 0;
    // Shown by its own nodes or by a snapshot standing in for it.
    const bool on_screen = tl_shown(t) || t->zooming || t->restoring || (t->morphing && t->morph_shown);
    const bool shown = extras_allowed() && focused && look.shown && !t->fullscreen && !t->minimized && !t->stack_id &&
                       t->workspace && t->workspace->output && on_screen;
    if (!shown) {
        if (t->ring) scene_set_enabled(&t->ring->node, false);
        return;
    }
    // The ring's node is made when first needed, and afterwards only hidden and shown.
    if (!t->ring) {
        t->ring = wlr_scene_buffer_create(t->scene_tree, nullptr);
        if (!t->ring) return;
        t->ring->point_accepts_input = picture_no_input;
    }
    const Box b = tl_box(t);
    const int w = std::max(1, t->ssd ? bar_width(t) : b.width), ch = std::max(1, b.height);
    const bool bar = t->titlebar && t->titlebar->node.enabled;
    // The ring encloses bar and client area together. With a 30 pixel bar and a client height of
    // 400 it starts at −30 and is 430 high; a shaded window keeps only the 30 of its bar.
    const int top = bar ? -g_look.titlebar_h : 0;
    const int h = (bar ? g_look.titlebar_h : 0) + (t->shaded ? 0 : ch);
    const int m = look.margin;
    // A still border is drawn once per size; a turning or pulsing one every frame.
    if (w != t->ring_w || h != t->ring_h || look.animating || t->ring_moving) {
        const int radius = t->no_round ? 0 : std::clamp(g_config.s.corner_radius, 0, 40);
        // With no border style set the ring can still show for a pulse, and is then drawn in style
        // 1.
        const int style = g_config.s.focus_border ? g_config.s.focus_border : 1;
        scene_buffer_set_cairo_held(t->ring, draw_ring(w, h, m, radius, look.band, look.glow, style, look.phase));
        t->ring_w = w;
        t->ring_h = h;
        // Remembered so that the first frame after a pulse or turn draws once more and leaves the
        // ring at its resting width and margin.
        t->ring_moving = look.animating;
    }
    wlr_scene_buffer_set_opacity(t->ring, static_cast<float>(look.opacity));
    wlr_scene_node_set_position(&t->ring->node, -m, top - m);
    // Right above the shadow, else at the bottom (each a no-op where it lies so already).
    if (t->shadow)
        wlr_scene_node_place_above(&t->ring->node, t->shadow);
    else
        wlr_scene_node_lower_to_bottom(&t->ring->node);
    scene_set_enabled(&t->ring->node, true);
    if (look.animating) anim_kick(t->server);
}

tanvo_toplevel* decoration_at(tanvo_server* s, double lx, double ly, int* region) {
    *region = DEC_NONE;
    tanvo_toplevel* t;
    // The first window in list order that holds the point decides, so the order of `toplevels`
    // settles which window covers which.
    wl_list_for_each(t, &s->toplevels, link) {
        if (!tl_shown(t) || !t->workspace || !t->workspace->output) continue;
        const Box b = tl_box(t);
        const double rx = lx - b.x, ry = ly - b.y;
        const int w = t->ssd && t->titlebar && t->titlebar->node.enabled ? bar_width(t) : b.width;
        if (rx < 0 || rx >= w) continue;
        const int h = g_look.titlebar_h;
        if (t->titlebar && t->titlebar->node.enabled && ry >= -h && ry < 0) {
            *region = dec_region_at(buttons_for(t), w, h, rx, ry);
            return t;
        }
        // A client area hides the bars of windows further down the list, so the search ends here
        // with no decoration. A shaded window shows no client area and lets the search go on.
        if (ry >= 0 && ry < b.height && !t->shaded) return nullptr;
    }
    return nullptr;
}

// Focuses the window, then acts on the region pressed; true means the press was used up here.
// Apart from a right press on the bare bar, the button number makes no difference. The statics
// remember the last bar press for the double click.
bool decoration_press(tanvo_server* s, std::uint32_t time_ms, std::uint32_t button) {
    static std::uint32_t last_id, last_ms;
    int region;
    tanvo_toplevel* t = decoration_at(s, s->cursor->x, s->cursor->y, &region);
    if (!t || region == DEC_NONE) return false;
    focus_toplevel_ex(t, true);
    // A right press on the title bar opens the window's menu, the compositor's, with the
    // button held, as a window that draws its own title bar asks for it.
    if (button == BTN_RIGHT && region == DEC_TITLEBAR) {
        // Forgets the earlier press, so a left press after the menu doesn't count as the second
        // half of a double click.
        last_id = 0;
        menu_open(s, s->cursor->x, s->cursor->y, BTN_RIGHT, false);
        return true;
    }
    switch (region) {
    case DEC_CLOSE: tl_close(t); break;
    case DEC_MINIMIZE: toplevel_minimize(t); break;
    case DEC_MAXIMIZE: toplevel_toggle_maximize(t); break;
    default:
        // A first press at 1000 ms pairs with one up to 1399 ms on the same window. The unsigned
        // difference stays right when the millisecond counter wraps.
        if (last_id == t->id && time_ms - last_ms <= 399) {
            // Cleared so that a third quick press starts a new pair instead of undoing the action.
            last_id = 0;
            switch (g_config.s.titlebar_double_click) {
            case 1: toplevel_minimize(t); break;
            case 2: toplevel_set_shaded(t, !t->shaded); break;
            case 3: break;
            default: toplevel_toggle_maximize(t); break;
            }
            break;
        }
        // A single press starts a move at once, without waiting to see whether a second follows.
        last_id = t->id;
        last_ms = time_ms;
        begin_interactive(t, TANVO_CURSOR_MOVE, 0);
        break;
    }
    return true;
}

// Adds up small wheel steps until they reach 10 either way: two steps of −6 give −12, which shades
// the window and resets the sum. Steps below the threshold also return true, so they are not
// passed on as unused.
bool titlebar_wheel(tanvo_server* s, bool vertical, double delta) {
    static double acc;
    static std::uint32_t acc_id;
    if (!g_config.s.titlebar_scroll || !vertical) return false;
    int region;
    tanvo_toplevel* t = decoration_at(s, s->cursor->x, s->cursor->y, &region);
    if (!t || region != DEC_TITLEBAR) return false;
    // What is left from another window's bar must not count towards this one.
    if (acc_id != t->id) acc = 0, acc_id = t->id;
    acc += delta;
    if (acc <= -10) {
        toplevel_set_shaded(t, true);
        acc = 0;
    } else if (acc >= 10) {
        toplevel_set_shaded(t, false);
        acc = 0;
    }
    return true;
}

// Compares node addresses only. Shadow and dimming nodes are not counted as decoration here.
bool dec_is_ours(tanvo_toplevel* t, wlr_scene_node* n) {
    if (!n) return false;
    return (t->titlebar && n == &t->titlebar->node) || (t->title && n == &t->title->node) ||
           (t->tabbar && n == &t->tabbar->node) || (t->ring && n == &t->ring->node);
}

}  // namespace comp
