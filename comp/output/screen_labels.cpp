/*
 * Draws short texts with cairo into scene buffers on layer 3 and lets event-loop timers take them
 * away. Both kinds measure their text first, size a picture around it, draw, then hand the picture
 * to a scene node. Labels are destroyed and rebuilt on each call, while the pill keeps one node
 * that is hidden, refilled and shown again. The nodes and timers are file-wide state, so a new
 * call replaces what an earlier one put up.
 */
#include "comp/output/screen_labels.hpp"

#include "comp/server/config.hpp"
#include "comp/output/draw.hpp"
#include "comp/server/server.hpp"

#include <cairo.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace comp {

namespace {

std::vector<wlr_scene_buffer*> g_labels;
wl_event_source* g_labels_timer;
// The pill's node, created on first use and null again once the scene destroys it.
wlr_scene_buffer* g_osd;
wl_event_source* g_osd_timer;

struct Measured {
    double width, height, ascent;
};

// Text size is needed before the real picture can be allocated, so this sets up the same font on a
// throwaway 1 × 1 picture. The width is the advance, not the inked box, and the height is the
// font's, so it does not vary with the letters.
Measured measure(const char* text, bool bold, double size) {
    cairo_t* cr;
    cairo_buffer* scratch = cairo_buffer_create(1, 1, &cr);
    tq_select_font_face(cr, "sans-serif", bold);
    if (tq_font* f = tq_font_of(cr)) f->size = size;
    const Tq_Font_Extents fe = tq_font_extents(cr);
    const Measured m{tq_text_extents(cr, text).x_advance, fe.height, fe.ascent};
    cairo_destroy(cr);
    wlr_buffer_drop(&scratch->base);
    return m;
}

// The configured accent wins; r, g and b are the fallback, which differs between labels and pill.
void accent(float out[3], float r, float g, float b) {
    if (g_config.s.accent_set) {
        std::copy(g_config.s.accent, g_config.s.accent + 3, out);
    } else {
        out[0] = r;
        out[1] = g;
        out[2] = b;
    }
}

void remove_labels() {
    for (wlr_scene_buffer* b : g_labels) wlr_scene_node_destroy(&b->node);
    g_labels.clear();
}

int labels_expired(void*) {
    remove_labels();
    return 0;
}

int osd_expired(void*) {
    if (g_osd) wlr_scene_node_set_enabled(&g_osd->node, false);
    return 0;
}

void label_output(tanvo_server* s, tanvo_output* o) {
    wlr_output* w = o->wlr_output;
    char second[160];
    // wlroots gives the refresh rate in mHz: 59951 is shown as 60 Hz.
    const int hz = static_cast<int>(std::lround(w->refresh / 1000.0));
    if (w->model && *w->model)
        std::snprintf(second, sizeof second, "%s \xc2\xb7 %d\xc3\x97%d@%dHz", w->model, w->width, w->height, hz);
    else
        std::snprintf(second, sizeof second, "%d\xc3\x97%d@%dHz", w->width, w->height, hz);
    const Measured big = measure(w->name, true, 64), small = measure(second, false, 22);
    const int bw = static_cast<int>(std::ceil(std::max(big.width, small.width) + 104));
    // The 78 is 34 above the name, 10 between the lines and 34 below, matching the offsets 34 and
    // 44 used for the baselines.
    const int bh = static_cast<int>(std::ceil(big.height + small.height + 78));
    cairo_t* cr;
    cairo_buffer* buf = cairo_buffer_create(bw, bh, &cr);
    // Inset by half of the 3 pixel outline, so that the stroke is not cut off at the picture's
    // edge.
    mt_round_rect(cr, 1.5, 1.5, bw - 3, bh - 3, 24);
    cairo_set_source_rgba(cr, 0.05, 0.06, 0.08, 0.88);
    cairo_fill_preserve(cr);
    float a[3];
    accent(a, 0.30f, 0.55f, 0.95f);
    cairo_set_source_rgba(cr, a[0], a[1], a[2], 0.95);
    cairo_set_line_width(cr, 3);
    cairo_stroke(cr);
    tq_select_font_face(cr, "sans-serif", true);
    if (tq_font* f = tq_font_of(cr)) f->size = 64;
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_move_to(cr, (bw - big.width) / 2, big.ascent + 34);
    tq_show_text(cr, w->name);
    tq_select_font_face(cr, "sans-serif", false);
    if (tq_font* f = tq_font_of(cr)) f->size = 22;
    cairo_set_source_rgba(cr, 0.82, 0.85, 0.90, 1);
    cairo_move_to(cr, (bw - small.width) / 2, big.height + 44 + small.ascent);
    tq_show_text(cr, second);
    cairo_destroy(cr);
    wlr_scene_buffer* node = wlr_scene_buffer_create(s->layers[3], nullptr);
    // No node took the picture, so it is dropped here.
    if (!node) {
        wlr_buffer_drop(&buf->base);
        return;
    }
    node->point_accepts_input = picture_no_input;
    scene_buffer_set_cairo_held(node, buf);
    wlr_box ob;
    output_box(o, &ob);
    wlr_scene_node_set_position(&node->node, ob.x + (ob.width - bw) / 2, ob.y + (ob.height - bh) / 2);
    wlr_scene_node_raise_to_top(&node->node);
    g_labels.push_back(node);
}

}  // namespace

void screen_labels_remove() { remove_labels(); }

void screen_labels_show(tanvo_server* s, int seconds) {
    remove_labels();
    seconds = std::clamp(seconds, 1, 30);
    tanvo_output* o;
    wl_list_for_each(o, &s->outputs, link) if (output_enabled(o) && !o->mirroring) label_output(s, o);
    if (!g_labels_timer) g_labels_timer = wl_event_loop_add_timer(s->loop, labels_expired, nullptr);
    if (g_labels_timer) wl_event_source_timer_update(g_labels_timer, seconds * 1000);
}

void osd_show(tanvo_server* s, const char* text) {
    if (!text || !*text) return;
    tanvo_output* target = nullptr;
    tanvo_toplevel* t;
    // The first visible full-screen window decides the output; without one it is the output under
    // the cursor.
    wl_list_for_each(t, &s->toplevels, link) if (t->fullscreen && toplevel_visible(t) && t->workspace &&
                                                  t->workspace->output) {
        target = t->workspace->output;
        break;
    }
    if (!target) target = output_at(s, s->cursor->x, s->cursor->y);
    if (!target) return;
    const Measured m = measure(text, true, 15);
    // The 49 is 33 pixels up to the text, past the dot, and 16 after it.
    const int pw = static_cast<int>(std::ceil(m.width + 49)), ph = std::max(34, static_cast<int>(std::ceil(m.height + 20)));
    cairo_t* cr;
    cairo_buffer* buf = cairo_buffer_create(pw, ph, &cr);
    mt_round_rect(cr, 0, 0, pw, ph, ph / 2.0);
    cairo_set_source_rgba(cr, 0.07, 0.08, 0.10, 0.88);
    cairo_fill(cr);
    float a[3];
    accent(a, 0.62f, 0.55f, 0.95f);
    cairo_set_source_rgba(cr, a[0], a[1], a[2], 1);
    cairo_arc(cr, 20, ph / 2.0, 4, 0, 2 * M_PI);
    cairo_fill(cr);
    tq_select_font_face(cr, "sans-serif", true);
    if (tq_font* f = tq_font_of(cr)) f->size = 15;
    cairo_set_source_rgba(cr, 0.95, 0.95, 0.97, 0.97);
    cairo_move_to(cr, 33, (ph - m.height) / 2 + m.ascent);
    tq_show_text(cr, text);
    cairo_destroy(cr);
    if (!g_osd) {
        g_osd = wlr_scene_buffer_create(s->layers[3], nullptr);
        if (!g_osd) {
            wlr_buffer_drop(&buf->base);
            return;
        }
        g_osd->point_accepts_input = picture_no_input;
        // One static listener is enough: it is added only while g_osd is null, and g_osd returns
        // to null only after the handler has unlinked it.
        static wl_listener gone;
        gone.notify = [](wl_listener* l, void*) {
            wl_list_remove(&l->link);
            g_osd = nullptr;
        };
        wl_signal_add(&g_osd->node.events.destroy, &gone);
    }
    scene_buffer_set_cairo_held(g_osd, buf);
    wlr_box ob;
    output_box(target, &ob);
    wlr_scene_node_set_position(&g_osd->node, ob.x + (ob.width - pw) / 2, ob.y + 56);
    wlr_scene_node_set_enabled(&g_osd->node, true);
    wlr_scene_node_raise_to_top(&g_osd->node);
    if (!g_osd_timer) g_osd_timer = wl_event_loop_add_timer(s->loop, osd_expired, nullptr);
    // Arming again restarts the countdown, so a second text gets its full 2.6 s.
    if (g_osd_timer) wl_event_source_timer_update(g_osd_timer, 2600);
}

}  // namespace comp
