// Outputs showing a copy of another output or of one window. The copy is a scene buffer
// over a black backdrop in the overlay layer at the mirroring output's place, fitted with
// its aspect ratio kept; screen copies render the source's scene into a swapchain of the
// source's size, window copies draw the window's surfaces.
#include "comp/output/mirror.hpp"
#include "comp/server/clock.hpp"

#include "comp/output/capture.hpp"
#include "comp/server/config.hpp"
#include "comp/ipc/ipc.hpp"
#include "comp/output/repaint_plan.hpp"
#include "comp/server/server.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace comp {

struct tanvo_mirror {
    tanvo_output* out = nullptr;
    bool is_output = false;
    char src_out[64] = {};      // the source output's connector name
    std::uint32_t src_wid = 0;  // the source window's id
    wlr_scene_tree* tree = nullptr;
    wlr_scene_rect* bg = nullptr;
    wlr_scene_buffer* buf = nullptr;
    wlr_swapchain* sc = nullptr;
    int scw = 0, sch = 0;
    std::int64_t last_ns = 0;         // the last window copy
    wl_event_source* late = nullptr;  // a window copy held back by the rate limit
    wl_listener commit{}, surf_destroy{};
    bool attached = false;
    bool dirty = false;  // the source screen drew since the last copy
    wlr_scene_buffer* cursor = nullptr;
    char cur_key[80] = {};
    int cur_w = 0, cur_h = 0, cur_hx = 0, cur_hy = 0;
    Mirror_Fit fit;
};

namespace {

int g_mirror_any;           // outputs mirroring anything
int g_output_mirror_count;  // outputs mirroring a screen

// One refresh period of the output, 16 ms when its rate is not known.
std::int64_t period_ns(tanvo_output* o) {
    const int mhz = o->wlr_output->refresh;
    return mhz > 0 ? 1000000000000LL / mhz : 16000000;
}

void place(tanvo_mirror* m, int w, int h) {
    wlr_box box;
    output_box(m->out, &box);
    wlr_scene_node_set_position(&m->tree->node, box.x, box.y);
    wlr_scene_rect_set_size(m->bg, box.width, box.height);
    const Mirror_Fit fit = mirror_fit(box.width, box.height, w, h);
    if (!fit.ok) return;
    m->fit = fit;
    wlr_scene_buffer_set_dest_size(m->buf, fit.width, fit.height);
    wlr_scene_node_set_position(&m->buf->node, fit.x, fit.y);
}

// A swapchain of w × h, kept while the size stays.
bool swapchain_for(tanvo_mirror* m, int w, int h) {
    if (m->sc && m->scw == w && m->sch == h) return true;
    if (m->sc) wlr_swapchain_destroy(m->sc);
    m->sc = nullptr;
    m->scw = m->sch = 0;
    tanvo_server* s = m->out->server;
    const wlr_drm_format* fmt = render_format(s->renderer);
    if (!fmt) return false;
    m->sc = wlr_swapchain_create(s->allocator, w, h, fmt);
    if (!m->sc) return false;
    m->scw = w;
    m->sch = h;
    return true;
}

tanvo_output* source_output(tanvo_mirror* m) {
    tanvo_output* x;
    wl_list_for_each(x, &m->out->server->outputs, link) if (!std::strcmp(x->wlr_output->name, m->src_out)) return x;
    return nullptr;
}

void update_window(tanvo_mirror* m) {
    tanvo_server* s = m->out->server;
    tanvo_toplevel* t = toplevel_by_id(s, m->src_wid);
    wlr_surface* surface = t ? tl_surface(t) : nullptr;
    wlr_texture* tex = surface ? wlr_surface_get_texture(surface) : nullptr;
    if (!tex || tex->width == 0 || tex->height == 0) return;
    const int w = static_cast<int>(tex->width), h = static_cast<int>(tex->height);
    if (!swapchain_for(m, w, h)) return;
    wlr_buffer* buf = wlr_swapchain_acquire(m->sc);
    if (!buf) return;
    if (wlr_render_pass* pass = begin_black_pass(s->renderer, buf, w, h)) {
        draw_surface_tree(pass, surface);
        if (wlr_render_pass_submit(pass)) {
            wlr_scene_buffer_set_buffer(m->buf, buf);
            place(m, w, h);
            m->last_ns = now_ns();
        }
    }
    wlr_buffer_unlock(buf);
}

// The pointer as the source screen shows it, drawn into the copy. A source without a
// cursor plane draws the pointer into its own picture already.
void update_pointer(tanvo_mirror* m, tanvo_output* src) {
    tanvo_server* s = m->out->server;
    if (!m->cursor) m->cursor = wlr_scene_buffer_create(m->tree, nullptr);
    wlr_box sb;
    output_box(src, &sb);
    const double cx = s->cursor->x, cy = s->cursor->y;
    const bool inside = cx >= sb.x && cy >= sb.y && cx < sb.x + sb.width && cy < sb.y + sb.height;
    if (!inside || !src->wlr_output->hardware_cursor || src->wlr_output->software_cursor_locks > 0) {
        wlr_scene_node_set_enabled(&m->cursor->node, false);
        return;
    }
    const float scale = src->wlr_output->scale;
    int hx = 0, hy = 0;
    if (wlr_surface* cs = cursor_client_surface(&hx, &hy); cs && cs->buffer) {
        wlr_scene_buffer_set_buffer(m->cursor, &cs->buffer->base);
        std::snprintf(m->cur_key, sizeof m->cur_key, "s");
        m->cur_w = cs->current.buffer_width;
        m->cur_h = cs->current.buffer_height;
        m->cur_hx = hx;
        m->cur_hy = hy;
    } else {
        const char* name = cursor_shape_name();
        if (!*name) name = "default";
        wlr_xcursor_manager_load(s->xcursor_mgr, scale);
        wlr_xcursor* xc = wlr_xcursor_manager_get_xcursor(s->xcursor_mgr, name, scale);
        wlr_xcursor_image* img = xc && xc->image_count ? xc->images[0] : nullptr;
        if (!img) {
            wlr_scene_node_set_enabled(&m->cursor->node, false);
            return;
        }
        char key[80];
        std::snprintf(key, sizeof key, "n:%s@%d:%ux%u", name, static_cast<int>(scale * 100), img->width, img->height);
        if (std::strcmp(key, m->cur_key) != 0) {
            wlr_scene_buffer_set_buffer(m->cursor, wlr_xcursor_image_get_buffer(img));
            std::snprintf(m->cur_key, sizeof m->cur_key, "%s", key);
            m->cur_w = static_cast<int>(img->width);
            m->cur_h = static_cast<int>(img->height);
            m->cur_hx = static_cast<int>(img->hotspot_x);
            m->cur_hy = static_cast<int>(img->hotspot_y);
        }
    }
    if (m->cur_w <= 0 || m->cur_h <= 0) {
        wlr_scene_node_set_enabled(&m->cursor->node, false);
        return;
    }
    const double k = m->fit.scale;
    wlr_scene_buffer_set_dest_size(m->cursor, std::max(1, static_cast<int>(std::lround(m->cur_w * k))),
                                   std::max(1, static_cast<int>(std::lround(m->cur_h * k))));
    const int px = static_cast<int>(std::lround(((cx - sb.x) * scale - m->cur_hx) * k)) + m->fit.x;
    const int py = static_cast<int>(std::lround(((cy - sb.y) * scale - m->cur_hy) * k)) + m->fit.y;
    wlr_scene_node_set_position(&m->cursor->node, px, py);
    wlr_scene_node_raise_to_top(&m->cursor->node);
    wlr_scene_node_set_enabled(&m->cursor->node, true);
}

void update_screen(tanvo_mirror* m) {
    m->dirty = false;
    tanvo_output* src = source_output(m);
    if (!src || src == m->out || !src->scene_output || !output_enabled(src)) return;
    const int w = src->wlr_output->width, h = src->wlr_output->height;
    if (w <= 0 || h <= 0 || !swapchain_for(m, w, h)) return;
    if (wlr_buffer* buf = render_output_scene(m->out->server, src, m->sc)) {
        wlr_scene_buffer_set_buffer(m->buf, buf);
        place(m, w, h);
        wlr_buffer_unlock(buf);
    }
    update_pointer(m, src);
}

int late_copy(void* data) {
    auto* m = static_cast<tanvo_mirror*>(data);
    update_window(m);
    return 0;
}

// A new picture of the source window, copied at most once per refresh period of the
// mirroring output; one held back is copied when the period ends, so the last picture
// of a burst is never lost.
void on_commit(wl_listener* l, void*) {
    tanvo_mirror* m = wl_container_of(l, m, commit);
    tanvo_toplevel* t = toplevel_by_id(m->out->server, m->src_wid);
    wlr_surface* surface = t ? tl_surface(t) : nullptr;
    if (!surface || !(surface->current.committed & WLR_SURFACE_STATE_BUFFER)) return;
    const std::int64_t wait = m->last_ns + period_ns(m->out) - now_ns();
    if (wait <= 0) {
        update_window(m);
        return;
    }
    if (!m->late) m->late = wl_event_loop_add_timer(m->out->server->loop, late_copy, m);
    if (m->late) wl_event_source_timer_update(m->late, static_cast<int>(std::max<std::int64_t>(1, wait / 1000000)));
}

void on_surface_destroy(wl_listener* l, void*) {
    tanvo_mirror* m = wl_container_of(l, m, surf_destroy);
    mirror_disable(m->out, true);
}

tanvo_mirror* begin(tanvo_output* o) {
    tanvo_server* s = o->server;
    if (o->mir) mirror_disable(o, false);
    ++g_mirror_any;
    auto* m = new tanvo_mirror{};
    m->out = o;
    o->mir = m;
    o->mirroring = true;
    if (o->current_ws) {
        o->current_ws->output = nullptr;
        o->current_ws = nullptr;
    }
    refresh_workspace_visibility(s);
    if (o->wp.shown) wlr_scene_node_set_enabled(&o->wp.shown->node, false);
    stop_output_children(s, o);
    m->tree = wlr_scene_tree_create(s->layers[3]);
    const float black[4] = {0, 0, 0, 1};
    m->bg = wlr_scene_rect_create(m->tree, 0, 0, black);
    m->buf = wlr_scene_buffer_create(m->tree, nullptr);
    wlr_box box;
    output_box(o, &box);
    wlr_scene_node_set_position(&m->tree->node, box.x, box.y);
    wlr_scene_rect_set_size(m->bg, box.width, box.height);
    wlr_scene_node_raise_to_top(&m->tree->node);
    return m;
}

}  // namespace

void mirror_screen(tanvo_output* o, tanvo_output* source) {
    tanvo_mirror* m = begin(o);
    std::snprintf(m->src_out, sizeof m->src_out, "%s", source->wlr_output->name);
    m->is_output = true;
    ++g_output_mirror_count;
    update_screen(m);
    TLOG(WLR_INFO, "output %s now mirroring screen %s", o->wlr_output->name, m->src_out);
    ipc_broadcast(o->server, 3);
}

void mirror_window(tanvo_output* o, tanvo_toplevel* t) {
    tanvo_mirror* m = begin(o);
    m->src_wid = t->id;
    if (wlr_surface* surface = tl_surface(t)) {
        listen(&surface->events.commit, &m->commit, on_commit);
        listen(&surface->events.destroy, &m->surf_destroy, on_surface_destroy);
        m->attached = true;
    }
    update_window(m);
    TLOG(WLR_INFO, "output %s now mirroring window %u", o->wlr_output->name, t->id);
    ipc_broadcast(o->server, 3);
}

void mirror_disable(tanvo_output* o, bool restore) {
    tanvo_mirror* m = o->mir;
    if (!m) return;
    tanvo_server* s = o->server;
    if (m->attached) {
        listener_detach(&m->commit);
        listener_detach(&m->surf_destroy);
    }
    if (m->late) wl_event_source_remove(m->late);
    if (!s->shutting_down) wlr_scene_node_destroy(&m->tree->node);
    if (m->sc) wlr_swapchain_destroy(m->sc);
    if (m->is_output) g_output_mirror_count = std::max(0, g_output_mirror_count - 1);
    g_mirror_any = std::max(0, g_mirror_any - 1);
    delete m;
    o->mir = nullptr;
    o->mirroring = false;
    if (!restore || s->shutting_down) return;
    if (o->wp.shown) wlr_scene_node_set_enabled(&o->wp.shown->node, true);
    set_wallpaper(o, true, false);
    if (output_enabled(o) && !o->current_ws)
        if (tanvo_workspace* ws = pick_workspace_for_output(s, o, nullptr)) output_set_current(o, ws);
    refresh_workspace_visibility(s);
    reconcile_panels(s);
    spawn_dock_for_output(s, o);
    if (g_config.s.desktop_icons) respawn_desktops_all(s);
    TLOG(WLR_INFO, "output %s mirror off", o->wlr_output->name);
    ipc_broadcast(s, 3);
}

void mirror_refresh(tanvo_output* o) {
    tanvo_mirror* m = o->mir;
    if (!m) return;
    if (m->is_output)
        update_screen(m);
    else
        update_window(m);
}

void mirror_before_frame(tanvo_output* o) {
    tanvo_server* s = o->server;
    if (tanvo_mirror* m = o->mir) {
        if (m->is_output && m->dirty) update_screen(m);
        // A window shown nowhere else still draws on: it is told its frames were shown here.
        tanvo_toplevel* t = m->is_output ? nullptr : toplevel_by_id(s, m->src_wid);
        if (wlr_surface* surface = t ? tl_surface(t) : nullptr;
            surface && (t->minimized || !t->workspace || !t->workspace->output)) {
            timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            wlr_surface_for_each_surface(
                surface,
                [](wlr_surface* sub, int, int, void* t) {
                    wlr_surface_send_frame_done(sub, static_cast<timespec*>(t));
                },
                &now);
        }
    }
    if (g_output_mirror_count == 0 || !wlr_scene_output_needs_frame(o->scene_output)) return;
    tanvo_output* x;
    wl_list_for_each(x, &s->outputs, link) {
        if (x == o || !x->mir || !x->mir->is_output || std::strcmp(x->mir->src_out, o->wlr_output->name)) continue;
        x->mir->dirty = true;
        wlr_output_schedule_frame(x->wlr_output);
    }
}

void mirror_output_gone(tanvo_output* o) {
    tanvo_server* s = o->server;
    mirror_disable(o, false);
    if (s->shutting_down) return;
    tanvo_output* x;
    wl_list_for_each(x, &s->outputs, link) if (x != o && x->mir && x->mir->is_output &&
                                               !std::strcmp(x->mir->src_out, o->wlr_output->name))
        mirror_disable(x, true);
}

void mirror_pointer_moved(tanvo_server* s) {
    if (g_mirror_any == 0) return;
    if (g_output_mirror_count > 0) {
        tanvo_output* under = output_at(s, s->cursor->x, s->cursor->y);
        if (under && under->mir) {
            // To the nearest point of the nearest output that shows a desktop.
            double best = -1, bx = 0, by = 0;
            tanvo_output* x;
            wl_list_for_each(x, &s->outputs, link) {
                if (x->mir || !output_enabled(x)) continue;
                wlr_box b;
                output_box(x, &b);
                if (b.width <= 0 || b.height <= 0) continue;
                const double px = std::clamp(s->cursor->x, double(b.x), double(b.x + b.width - 1));
                const double py = std::clamp(s->cursor->y, double(b.y), double(b.y + b.height - 1));
                const double d = (px - s->cursor->x) * (px - s->cursor->x) + (py - s->cursor->y) * (py - s->cursor->y);
                if (best < 0 || d < best) best = d, bx = px, by = py;
            }
            if (best >= 0) wlr_cursor_warp(s->cursor, nullptr, bx, by);
        }
    }
    tanvo_output* x;
    wl_list_for_each(x, &s->outputs, link) if (x->mir && x->mir->is_output) {
        x->mir->dirty = true;
        wlr_output_schedule_frame(x->wlr_output);
    }
}

bool mirror_shows_window(tanvo_server* s, std::uint32_t id) {
    if (g_mirror_any == 0) return false;
    tanvo_output* x;
    wl_list_for_each(x, &s->outputs, link) if (x->mir && !x->mir->is_output && x->mir->src_wid == id) return true;
    return false;
}

void mirror_describe(tanvo_output* o, strbuf* b) {
    tanvo_mirror* m = o->mir;
    if (!m) {
        sb_appendf(b, "false");
    } else if (m->is_output) {
        sb_appendf(b, "{\"kind\":\"screen\",\"output\":");
        sb_jstr(b, m->src_out);
        sb_appendf(b, "}");
    } else {
        sb_appendf(b, "{\"kind\":\"window\",\"window\":%u}", m->src_wid);
    }
}

}  // namespace comp
