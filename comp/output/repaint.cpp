// Output repaint: each frame event renders as late within the refresh interval as the
// measured (or configured) render time allows, so client updates that arrive late still
// make the next vblank; then the per-frame work, the commit (with a tearing page flip
// for games that ask for one), the render-time reading and the lock bookkeeping.
#include "comp/effects/backdrop.hpp"
#include "comp/effects/fx.hpp"
#include "comp/effects/glass.hpp"
#include "comp/output/mirror.hpp"
#include "comp/server/clock.hpp"
#include "comp/server/config.hpp"
#include "comp/server/power.hpp"
#include "comp/server/server.hpp"

#include <ctime>

namespace comp {

namespace {

int output_frame_timer(void* data) {
    auto* o = static_cast<tanvo_output*>(data);
    if (!o->wlr_output->frame_pending) output_do_repaint(o);
    return 0;
}

void output_present(wl_listener* l, void* data) {
    tanvo_output* o = wl_container_of(l, o, present);
    auto* ev = static_cast<wlr_output_event_present*>(data);
    if (!ev->presented) return;
    o->last_present_ns = std::int64_t{ev->when.tv_sec} * 1'000'000'000 + ev->when.tv_nsec;
    if (ev->refresh > 0) o->refresh_nsec = ev->refresh;
}

// A full-screen window on the output asks for asynchronous page flips; never while
// the session is locked, whose frame must show.
bool output_wants_tearing(tanvo_output* o) {
    tanvo_server* s = o->server;
    if (s->locked || !g_config.s.allow_tearing || !s->tearing_mgr) return false;
    tanvo_toplevel* t;
    wl_list_for_each(t, &s->toplevels, link) {
        if (!t->fullscreen || !t->workspace || t->workspace->output != o || !tl_shown(t)) continue;
        wlr_surface* surface = tl_surface(t);
        return surface && wlr_tearing_control_manager_v1_surface_hint_from_surface(s->tearing_mgr, surface) ==
                              WP_TEARING_CONTROL_V1_PRESENTATION_HINT_ASYNC;
    }
    return false;
}

// A fingerprint of what the background layer shows inside a box: it changes whenever a
// node there, its picture or its place does.
void hash_mix(std::uint64_t& h, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) {
        h ^= (v >> (8 * i)) & 0xff;
        h *= 0x100000001b3ull;
    }
}
void hash_tree(std::uint64_t& h, wlr_scene_tree* tree, int ox, int oy, const wlr_box& box) {
    wlr_scene_node* n;
    wl_list_for_each(n, &tree->children, link) {
        if (!n->enabled) continue;
        const int x = ox + n->x, y = oy + n->y;
        if (n->type == WLR_SCENE_NODE_TREE) {
            hash_tree(h, wlr_scene_tree_from_node(n), x, y, box);
            continue;
        }
        int w = 0, hh = 0;
        hash_mix(h, reinterpret_cast<std::uintptr_t>(n));
        if (n->type == WLR_SCENE_NODE_RECT) {
            wlr_scene_rect* r = wlr_scene_rect_from_node(n);
            w = r->width, hh = r->height;
            for (float c : r->color) hash_mix(h, static_cast<std::uint64_t>(c * 65535));
        } else if (n->type == WLR_SCENE_NODE_BUFFER) {
            wlr_scene_buffer* b = wlr_scene_buffer_from_node(n);
            w = b->dst_width > 0 ? b->dst_width : b->buffer ? b->buffer->width : 0;
            hh = b->dst_height > 0 ? b->dst_height : b->buffer ? b->buffer->height : 0;
            hash_mix(h, reinterpret_cast<std::uintptr_t>(b->buffer));
            hash_mix(h, static_cast<std::uint64_t>(b->opacity * 65535));
            hash_mix(h, static_cast<std::uint64_t>(b->transform));
            if (wlr_scene_surface* ss = wlr_scene_surface_try_from_buffer(b)) hash_mix(h, ss->surface->current.seq);
        }
        if (x >= box.x + box.width || y >= box.y + box.height || x + w <= box.x || y + hh <= box.y) continue;
        hash_mix(h, static_cast<std::uint64_t>(x) << 32 | static_cast<std::uint32_t>(y));
        hash_mix(h, static_cast<std::uint64_t>(w) << 32 | static_cast<std::uint32_t>(hh));
    }
}

// The blurred wallpaper of every output: blurred again only when its background changed.
void refresh_blur_caches(tanvo_server* s) {
    const bool glass = glass_on();
    tanvo_output* o;
    wl_list_for_each(o, &s->outputs, link) {
        wlr_box box;
        output_box(o, &box);
        const bool shown = glass && output_enabled(o) && box.width > 0 && box.height > 0;
        bool dirty = false;
        if (shown) {
            std::uint64_t h = 0xcbf29ce484222325ull;
            hash_tree(h, s->layers[0], 0, 0, box);
            if (h != o->opt_bg_hash) {
                o->opt_bg_hash = h;
                ++o->opt_bg_blurs;
                dirty = true;
            }
        }
        if (s->opt_blur_tree) fx_blur_cache(s->opt_blur_tree, &o->opt_blur, shown, box, dirty);
    }
}

void timer_release(tanvo_output* o) {
    if (o->rt.render_timer) wlr_scene_timer_finish(&o->rt);
    o->rt = {};
}

void read_render_time(tanvo_output* o) {
    if (!o->rt_pending) return;
    const std::int64_t ns = wlr_scene_timer_get_duration_ns(&o->rt);
    if (render_time_record(o->rt_times, ns) == Reading::Gave_Up)
        TLOG(WLR_INFO,
             "output %s \xe2\x80\x94 GPU render timing unavailable, disabling render-time measurement (deadline "
             "scheduler stays in render-now mode)",
             o->wlr_output->name);
    timer_release(o);
    o->rt_pending = false;
}

bool commit_tearing(tanvo_output* o) {
    wlr_output_state st;
    wlr_output_state_init(&st);
    bool ok = wlr_scene_output_build_state(o->scene_output, &st, nullptr);
    if (ok) {
        st.tearing_page_flip = true;
        if (!wlr_output_test_state(o->wlr_output, &st)) st.tearing_page_flip = false;
        ok = wlr_output_commit_state(o->wlr_output, &st);
    }
    wlr_output_state_finish(&st);
    return ok;
}

// The screen shows the lock once every output committed a frame since the lock began.
void lock_frame_done(tanvo_output* o) {
    if (!o->lock_frame_pending) return;
    o->lock_frame_pending = false;
    tanvo_output* x;
    wl_list_for_each(x, &o->server->outputs, link) if (x->lock_frame_pending) return;
    if (g_active_lock) lock_send_locked(g_active_lock);
}

wl_event_source* g_bg_frame_timer;
// Hidden windows are told of frames every quarter of a second: when they were last.
constexpr int hidden_frame_ms = 250;
std::int64_t g_hidden_frames_ms = 0;

bool shown_on_an_output(tanvo_toplevel* t) {
    bool shown = false;
    wlr_scene_node_for_each_buffer(
        &t->scene_tree->node,
        [](wlr_scene_buffer* b, int, int, void* data) {
            if (b->primary_output && wlr_scene_surface_try_from_buffer(b)) *static_cast<bool*>(data) = true;
        },
        &shown);
    return shown;
}

void send_frame_done(wlr_surface* surface, int, int, void* data) {
    wlr_surface_send_frame_done(surface, static_cast<timespec*>(data));
}

// Windows no screen shows get frame callbacks all the same, so that a client pacing its
// frames by them never stalls (a Vulkan present in FIFO mode waits for one): full-screen
// windows pushed behind another window about 60 a second, so a game or video behind a
// dialog keeps running; every other window no screen shows (under an overlay or another
// window, minimized, on another workspace) four a second, so it still draws and answers.
int bg_frame_tick(void* data) {
    auto* s = static_cast<tanvo_server*>(data);
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const bool hidden_due = mono_ms() - g_hidden_frames_ms >= hidden_frame_ms;
    if (hidden_due) g_hidden_frames_ms = mono_ms();
    bool fast = false, any = false;
    tanvo_toplevel* t;
    wl_list_for_each(t, &s->toplevels, link) {
        wlr_surface* surface = tl_surface(t);
        if (!surface || !surface->mapped) continue;
        any = true;
        if (t->fullscreen && t->fs_demoted) {
            wlr_surface_send_frame_done(surface, &now);
            fast = true;
        } else if (hidden_due && !shown_on_an_output(t)) {
            wlr_surface_for_each_surface(surface, send_frame_done, &now);
        }
    }
    if (any) wl_event_source_timer_update(g_bg_frame_timer, fast ? 16 : hidden_frame_ms);
    return 0;
}

}  // namespace

void bg_frames_kick(tanvo_server* s) {
    if (!g_bg_frame_timer) g_bg_frame_timer = wl_event_loop_add_timer(s->loop, bg_frame_tick, s);
    if (g_bg_frame_timer) wl_event_source_timer_update(g_bg_frame_timer, 16);
}

void repaint_finish() {
    if (g_bg_frame_timer) wl_event_source_remove(g_bg_frame_timer);
    g_bg_frame_timer = nullptr;
}

void repaint_output_added(tanvo_output* o) {
    o->frame_timer = wl_event_loop_add_timer(o->server->loop, output_frame_timer, o);
    listen(&o->wlr_output->events.present, &o->present, output_present);
}

void repaint_output_removed(tanvo_output* o) {
    if (o->frame_timer) wl_event_source_remove(o->frame_timer);
    o->frame_timer = nullptr;
    listener_detach(&o->present);
    timer_release(o);
    o->rt_pending = false;
}

void repaint_frame_event(tanvo_output* o) {
    backdrop_schedule();
    suspend_check(o->server);
    Frame_Inputs in;
    in.max_render_time = g_config.s.max_render_time;
    in.has_timer = o->frame_timer != nullptr;
    in.tearing = output_wants_tearing(o);
    in.refresh_ns = o->refresh_nsec;
    in.last_present_ns = o->last_present_ns;
    in.now_ns = now_ns();
    in.rt = &o->rt_times;
    const Frame_Plan plan = frame_plan(in);
    if (plan.now)
        output_do_repaint(o);
    else
        wl_event_source_timer_update(o->frame_timer, plan.delay_ms);
}

void output_do_repaint(tanvo_output* o) {
    if (!o->scene_output) return;
    tanvo_server* s = o->server;
    effects_frame(s);
    glass_sync_all();
    refresh_blur_caches(s);
    mirror_before_frame(o);
    if (o->frame_timer) wl_event_source_timer_update(o->frame_timer, 0);
    read_render_time(o);
    bool ok;
    if (output_wants_tearing(o)) {
        ok = commit_tearing(o);
    } else if (g_config.s.max_render_time < 0 && !o->rt_times.giveup) {
        o->rt = {};
        wlr_scene_output_state_options options{};
        options.timer = &o->rt;
        ok = wlr_scene_output_commit(o->scene_output, &options);
        if (ok)
            o->rt_pending = true;
        else
            timer_release(o);
    } else {
        ok = wlr_scene_output_commit(o->scene_output, nullptr);
    }
    if (ok) lock_frame_done(o);
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    wlr_scene_output_send_frame_done(o->scene_output, &now);
}

}  // namespace comp
