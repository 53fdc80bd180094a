// The animation clock: one timer advances every animation that is not tied to one
// output's repaint. It runs only while something moves: whoever starts an animation
// kicks it, each tick re-arms it for 16 ms while anything is busy, and a tick that finds
// nothing busy leaves it disarmed. The window effects it advances live here too.
#include "comp/effects/anim_time.hpp"
#include "comp/server/config.hpp"
#include "comp/effects/fx.hpp"
#include "comp/effects/motion.hpp"
#include "comp/server/server.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace comp {

std::int64_t (*g_anim_now)() = mono_ms;

namespace {

struct Anim_Clock {
    std::uint64_t ticks = 0;
    bool armed = false;
};
Anim_Clock g_clock;

Anim_Feel feel_now() {
    return {g_config.s.anim_feel, g_config.s.anim_speed, g_config.s.anim_slow};
}

void arm(tanvo_server* s, int ms) {
    if (!s->anim_timer) return;
    wl_event_source_timer_update(s->anim_timer, ms);
    g_clock.armed = true;
}

}  // namespace

namespace {

// The first enabled buffer under `node` (depth first, in stacking order, as the scene's own
// walk goes) that shows `surface`; the walk stops there, and it is asked for every window
// on each window list.
wlr_scene_buffer* buffer_showing(wlr_scene_node* node, wlr_surface* surface) {
    if (!node->enabled) return nullptr;
    if (node->type == WLR_SCENE_NODE_BUFFER) {
        wlr_scene_buffer* b = wl_container_of(node, b, node);
        wlr_scene_surface* ss = wlr_scene_surface_try_from_buffer(b);
        return ss && ss->surface == surface ? b : nullptr;
    }
    if (node->type != WLR_SCENE_NODE_TREE) return nullptr;
    wlr_scene_tree* tree = wl_container_of(node, tree, node);
    wlr_scene_node* child;
    wl_list_for_each(child, &tree->children, link) {
        if (wlr_scene_buffer* b = buffer_showing(child, surface)) return b;
    }
    return nullptr;
}

}  // namespace

wlr_scene_buffer* tl_main_buffer(tanvo_toplevel* t) {
    wlr_surface* surface = tl_surface(t);
    if (!surface || !t->surface_node) return nullptr;
    return buffer_showing(t->surface_node, surface);
}

namespace {

double open_fade_opacity(double p) {
    return 1 - (1 - std::max(p, 0.0)) * (1 - std::max(p, 0.0));
}

// The open fade of every window: true while one still runs.
bool open_step(tanvo_server* s, std::int64_t now) {
    bool busy = false;
    tanvo_toplevel* t;
    wl_list_for_each(t, &s->toplevels, link) {
        if (!t->anim_open_t0) continue;
        if (t->zooming) {
            const int fx = g_config.s.anim_open;
            if (const double p = anim_progress(now, t->anim_open_t0, anim_ms(open_base_ms(fx))); p < 1) {
                // Taken again at every tick, the picture follows the client's first frames.
                open_snapshot_frame(t, fx, p);
                busy = true;
                continue;
            }
            open_snapshot_end(t);
            t->zooming = false;
            t->anim_open_t0 = 0;
            if (!t->minimized && t->scene_tree) tl_set_shown(t, true);
            continue;
        }
        const double p = anim_progress(now, t->anim_open_t0, anim_ms(160));
        wlr_scene_buffer* b = tl_main_buffer(t);
        if (p >= 1 || !b) {
            if (b) wlr_scene_buffer_set_opacity(b, 1);
            t->anim_open_t0 = 0;
            continue;
        }
        wlr_scene_buffer_set_opacity(b, static_cast<float>(open_fade_opacity(p)));
        busy = true;
    }
    return busy;
}

struct Ws_Slide {
    bool active = false;
    int from = 0, to = 0;  // workspace numbers
    Slide_State st;
};
Ws_Slide g_slide;

void place_ws(tanvo_server* s, int num, int x) {
    if (tanvo_workspace* ws = num ? workspace_by_num(s, num) : nullptr)
        wlr_scene_node_set_position(&ws->tree->node, x, 0);
}

void slide_end(tanvo_server* s) {
    place_ws(s, g_slide.from, 0);
    place_ws(s, g_slide.to, 0);
    g_slide.active = false;
    refresh_workspace_visibility(s);
}

bool slide_step(tanvo_server* s, std::int64_t now) {
    if (!g_slide.active) return false;
    const Slide_Pos at = slide_at(g_slide.st, now, anim_ms(150));
    if (at.done) {
        slide_end(s);
        return false;
    }
    place_ws(s, g_slide.from, at.from_x);
    place_ws(s, g_slide.to, at.to_x);
    return true;
}

// The snap preview gliding to its target: true while it moves.
bool snap_step(tanvo_server* s, std::int64_t now) {
    if (!s->snap_t0 || !s->snap_preview) return false;
    const double e = anim_progress(now, s->snap_t0, anim_ms(260));
    if (e >= 1 || !s->snap_preview->node.enabled) {
        snap_preview_set(s, s->snap_to);
        s->snap_t0 = 0;
        return false;
    }
    const double f = snap_glide(e, g_config.s.anim_feel);
    const wlr_fbox a = s->snap_from, b = s->snap_to;
    snap_preview_set(s, {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.width + (b.width - a.width) * f,
                         a.height + (b.height - a.height) * f});
    return true;
}

int anim_tick(void* data) {
    auto* s = static_cast<tanvo_server*>(data);
    g_clock.armed = false;
    if (s->shutting_down) return 0;
    g_clock.ticks++;
    window_facts_changed();  // an animation moves, fades or morphs windows
    const std::int64_t now = g_anim_now();
    bool busy = open_step(s, now);
    busy |= standins_step(s, now);
    busy |= slide_step(s, now);
    busy |= overview_anim_step(s, now);
    busy |= snap_step(s, now);
    busy |= wobbles_step(s, now);
    busy |= cursor_locate_tick(s, now);
    // The focused window's border turning or pulsing: drawn again every frame, for as
    // long as it shows.
    if (extras_allowed())
        if (tanvo_toplevel* t = toplevel_by_id(s, s->active_toplevel);
            t && ((g_config.s.focus_border && g_config.s.focus_border_turn && g_config.s.animations) || t->pulse_t0)) {
            border_update(t, true);
            if (t->ring && t->ring->node.enabled && t->ring_moving) busy = true;
        }
    if (busy) arm(s, 16);
    return 0;
}

}  // namespace

void anim_init(tanvo_server* s) {
    s->anim_timer = wl_event_loop_add_timer(s->loop, anim_tick, s);
}

void anim_finish(tanvo_server* s) {
    if (s->anim_timer) wl_event_source_remove(s->anim_timer);
    s->anim_timer = nullptr;
    g_clock.armed = false;
}

void anim_kick(tanvo_server* s) {
    arm(s, 1);
}

namespace {

// The slide plays: its setting, animations allowed, not locked, no overview, one output.
bool slide_allowed(tanvo_server* s) {
    if (g_config.s.anim_workspace != 7 || !animations_allowed() || s->locked || overview_active()) return false;
    int outputs = 0;
    tanvo_output* x;
    wl_list_for_each(x, &s->outputs, link) outputs += output_enabled(x);
    return outputs == 1;
}

// A three-finger swipe dragging the workspaces along with the fingers.
struct Ws_Drag {
    bool active = false;
    int from = 0, to = 0;  // workspace numbers; `to` 0 past the first or last
    int dir = 1, width = 0;
    int off = 0;  // where the current workspace stands
};
Ws_Drag g_drag;
double g_next_from_frac = 0;  // how much of the next slide a swipe already did

}  // namespace

void anim_ws_start(tanvo_server* s, tanvo_workspace* from, tanvo_workspace* to, tanvo_output* o) {
    const double from_frac = std::exchange(g_next_from_frac, 0.0);
    effect_workspace(s, from, to);
    if (!slide_allowed(s) || !from || !to) return;
    if (g_slide.active) slide_end(s);
    wlr_box box;
    output_box(o, &box);
    if (box.width <= 0) return;
    g_slide.active = true;
    g_slide.from = from->num;
    g_slide.to = to->num;
    g_slide.st = {};
    g_slide.st.t0 = g_anim_now();
    g_slide.st.dir = from->num < to->num ? 1 : -1;
    g_slide.st.width = box.width;
    g_slide.st.from_frac = std::clamp(from_frac, 0.0, 1.0);
    wlr_scene_node_set_enabled(&from->tree->node, true);
    wlr_scene_node_set_enabled(&to->tree->node, true);
    const Slide_Pos at = slide_at(g_slide.st, g_slide.st.t0, anim_ms(150));
    place_ws(s, from->num, at.from_x);
    place_ws(s, to->num, at.to_x);
    anim_kick(s);
}

bool anim_ws_drag(tanvo_server* s, double dx) {
    tanvo_output* o = current_output(s);
    if (!g_drag.active) {
        if (!slide_allowed(s) || !o || !o->current_ws || dx == 0) return false;
        wlr_box box;
        output_box(o, &box);
        if (box.width <= 0) return false;
        if (g_slide.active) slide_end(s);
        g_drag = {};
        g_drag.active = true;
        g_drag.from = o->current_ws->num;
        g_drag.dir = dx < 0 ? 1 : -1;  // fingers left bring the next workspace in from the right
        const int to = g_drag.from + g_drag.dir;
        g_drag.to = to >= 1 && to <= 9 && workspace_by_num(s, to) && !workspace_by_num(s, to)->output ? to : 0;
        g_drag.width = box.width;
    }
    g_drag.off = static_cast<int>(std::clamp(dx, -double(g_drag.width), double(g_drag.width)));
    // Dragged back past the start, the other neighbour does not come in: the workspace stops at 0.
    if (g_drag.off * g_drag.dir > 0) g_drag.off = 0;
    place_ws(s, g_drag.from, g_drag.off);
    if (tanvo_workspace* to = g_drag.to ? workspace_by_num(s, g_drag.to) : nullptr) {
        wlr_scene_node_set_enabled(&to->tree->node, true);
        place_ws(s, g_drag.to, g_drag.off + g_drag.dir * g_drag.width);
    }
    return true;
}

bool anim_ws_release(tanvo_server* s, bool cancelled, double velocity) {
    if (!g_drag.active) return false;
    const Ws_Drag d = std::exchange(g_drag, {});
    const double frac = std::min(1.0, std::abs(double(d.off)) / d.width);
    if (!cancelled && d.to && (frac > 0.25 || velocity * -d.dir > 0.5)) {
        // The slide goes on from where the fingers left it.
        g_next_from_frac = frac;
        goto_workspace(s, d.to);
        g_next_from_frac = 0;
        return true;
    }
    if (g_slide.active) slide_end(s);
    g_slide.active = true;
    g_slide.from = d.from;
    g_slide.to = d.to;
    g_slide.st = {};
    g_slide.st.t0 = g_anim_now();
    g_slide.st.dir = d.dir;
    g_slide.st.width = d.width;
    g_slide.st.back = true;
    g_slide.st.back_off = d.off;
    g_slide.st.has_to = d.to != 0;
    anim_kick(s);
    return true;
}
std::uint64_t anim_ticks() {
    return g_clock.ticks;
}
bool anim_running() {
    return g_clock.armed;
}
int anim_ms(int base) {
    return anim_ms(base, feel_now());
}

bool effects_allowed(tanvo_toplevel* t) {
    return animations_allowed() && !t->fullscreen && !t->server->locked && !overview_active() && t->scene_tree;
}

void anim_open_start(tanvo_toplevel* t) {
    if (!effects_allowed(t) || g_config.s.anim_open == 0) return;
    const std::int64_t now = g_anim_now() ? g_anim_now() : 1;
    if (open_on_snapshot(g_config.s.anim_open)) {
        t->zooming = true;
        t->anim_open_t0 = now;
        open_snapshot_frame(t, g_config.s.anim_open, 0);
        tl_set_shown(t, false);
        anim_kick(t->server);
        return;
    }
    // The fade; the shader kinds play it too, having no shader to draw them here.
    wlr_scene_buffer* b = tl_main_buffer(t);
    if (!b) return;
    wlr_scene_buffer_set_opacity(b, 0.05f);
    t->anim_open_t0 = now;
    anim_kick(t->server);
}

double anim_open_scale(tanvo_toplevel* t) {
    if (!t->anim_open_t0 || t->zooming) return 1;
    const double p = anim_progress(g_anim_now(), t->anim_open_t0, anim_ms(160));
    return p < 1 ? open_fade_opacity(p) : 1;
}

void effects_forget(tanvo_toplevel* t) {
    if (!t->anim_open_t0) return;
    t->anim_open_t0 = 0;
    if (t->zooming) {
        t->zooming = false;
        open_snapshot_end(t);
        anim_kick(t->server);  // a snapshot left without its window goes at the next tick
        return;
    }
    if (wlr_scene_buffer* b = tl_main_buffer(t)) wlr_scene_buffer_set_opacity(b, 1);
}

void effects_committed(tanvo_toplevel* t) {
    if (!t->anim_open_t0 || t->zooming) return;
    if (wlr_scene_buffer* b = tl_main_buffer(t))
        wlr_scene_buffer_set_opacity(b, static_cast<float>(anim_open_scale(t)));
}

void effects_frame(tanvo_server* s) {
    timespec now_ts;
    clock_gettime(CLOCK_MONOTONIC, &now_ts);
    tanvo_toplevel* t;
    wl_list_for_each(t, &s->toplevels, link) {
        const bool hidden_morph = t->morphing && !t->morph_shown;
        if (!t->zooming && !hidden_morph && !t->wobbling) {
            effects_committed(t);
            continue;
        }
        // Hidden while a snapshot stands in, the window still draws: its first frames
        // while it opens, its new size while it morphs, its moves while it wobbles.
        if (hidden_morph && t->scene_tree) tl_set_shown(t, false);
        if (wlr_surface* surface = tl_surface(t))
            wlr_surface_for_each_surface(
                surface,
                [](wlr_surface* sf, int, int, void* ts) {
                    wlr_surface_send_frame_done(sf, static_cast<timespec*>(ts));
                },
                &now_ts);
    }
}

}  // namespace comp
