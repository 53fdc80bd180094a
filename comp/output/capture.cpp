// Window and screen captures handed over as memfds of RGBA rows.
#include "comp/output/capture.hpp"
#include "comp/server/clock.hpp"

#include "comp/ipc/ipc.hpp"
#include "comp/server/server.hpp"
#include "comp/protocols/taskbar.hpp"
#include "comp/ipc/words.hpp"

#include <drm_fourcc.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <utility>

namespace comp {

// XRGB is preferred and ARGB is the fallback; null when the renderer offers neither. The result
// points into the renderer's own set, so callers must not free it.
const wlr_drm_format* render_format(wlr_renderer* r) {
    const wlr_drm_format_set* set = wlr_renderer_get_texture_formats(r, r->render_buffer_caps);
    if (!set) return nullptr;
    if (const wlr_drm_format* f = wlr_drm_format_set_get(set, DRM_FORMAT_XRGB8888)) return f;
    return wlr_drm_format_set_get(set, DRM_FORMAT_ARGB8888);
}

// Draws the surface and its subsurfaces in stacking order, with the root surface's corner at 0,0
// of the target. Popups are not part of this tree. The caller begins and submits the pass.
void draw_surface_tree(wlr_render_pass* pass, wlr_surface* surface) {
    wlr_surface_for_each_surface(
        surface,
        [](wlr_surface* sub, int sx, int sy, void* data) {
            wlr_texture* tex = wlr_surface_get_texture(sub);
            // A surface without a buffer has no texture; skipping it still lets the others be
            // drawn.
            if (!tex) return;
            wlr_render_texture_options o{};
            o.texture = tex;
            wlr_surface_get_buffer_source_box(sub, &o.src_box);
            o.dst_box = {sx, sy, sub->current.width, sub->current.height};
            o.transform = sub->current.transform;
            wlr_render_pass_add_texture(static_cast<wlr_render_pass*>(data), &o);
        },
        pass);
}

// Swapchain buffers are reused and may still hold an earlier frame, so the whole area is
// overwritten before anything is drawn. The caller has to submit the returned pass, which also
// frees it.
wlr_render_pass* begin_black_pass(wlr_renderer* r, wlr_buffer* buf, int w, int h) {
    wlr_render_pass* pass = wlr_renderer_begin_buffer_pass(r, buf, nullptr);
    if (!pass) return nullptr;
    wlr_render_rect_options clear{};
    clear.box = {0, 0, w, h};
    clear.color = {0, 0, 0, 1};
    clear.blend_mode = WLR_RENDER_BLEND_MODE_NONE;
    wlr_render_pass_add_rect(pass, &clear);
    return pass;
}

// Returns a memfd that the caller must close, or -1. The longer side is brought down to max, and a
// max of 0 or less, or one above the picture's size, leaves it as it is. Scaling picks the nearest
// source pixel: 1920x1080 with max 480 becomes 480x270, where column 1 comes from source column 4.
int zvo_rgba_to_memfd(const std::uint8_t* px, int w, int h, std::size_t stride, int max, strbuf* json) {
    if (!px || w <= 0 || h <= 0) return -1;
    int tw = w, th = h;
    if (max > 0) {
        double f = static_cast<double>(max) / std::max(w, h);
        if (f < 1) {
            // Very flat pictures would round down to nothing: 4000x2 with max 100 gives a height
            // of 0.05, which is raised to 1.
            tw = std::max(1, static_cast<int>(w * f));
            th = std::max(1, static_cast<int>(h * f));
        }
    }
    const std::size_t tstride = static_cast<std::size_t>(tw) * 4, size = tstride * static_cast<std::size_t>(th);
    int fd = memfd_create("zvo-capture", MFD_CLOEXEC);
    if (fd < 0) return -1;
    void* map = MAP_FAILED;
    // A new memfd is empty and has to get its size before it is mapped. If that fails, map keeps
    // MAP_FAILED, so the one check below covers both failures.
    if (ftruncate(fd, static_cast<off_t>(size)) == 0)
        map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        close(fd);
        return -1;
    }
    auto* out = static_cast<std::uint8_t*>(map);
    for (int y = 0; y < th; ++y) {
        // Multiplying before dividing keeps the fraction: row 100 of 270 taken from 1080 is source
        // row 400.
        const std::uint8_t* row = px + static_cast<std::size_t>(static_cast<std::int64_t>(y) * h / th) * stride;
        std::uint8_t* dst = out + static_cast<std::size_t>(y) * tstride;
        // Decided by width alone, as a picture one pixel wide can shrink in height only. Rows are
        // copied one by one because the source stride may be larger than the packed one.
        if (tw == w) {
            std::memcpy(dst, row, tstride);
            continue;
        }
        for (int x = 0; x < tw; ++x)
            std::memcpy(dst + static_cast<std::size_t>(x) * 4,
                        row + static_cast<std::size_t>(static_cast<std::int64_t>(x) * w / tw) * 4, 4);
    }
    // The pixels stay in the memfd after the mapping is gone.
    munmap(map, size);
    sb_appendf(json, "{\"ok\":true,\"kind\":\"shm\",\"w\":%d,\"h\":%d,\"stride\":%zu}", tw, th, tstride);
    // Without its description the reader could not know size or stride, so the descriptor is given
    // up as well.
    if (json->failed) {
        close(fd);
        return -1;
    }
    return fd;
}

namespace {

// Reads a texture as R G B A rows; null on failure.
std::uint8_t* read_texture(wlr_texture* tex, int w, int h) {
    // The caller releases the result with std::free. Widening w first makes the whole product a
    // size_t.
    auto* px = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(w) * h * 4));
    if (!px) return nullptr;
    // DRM names formats from the high bits of a little-endian word, so ABGR8888 lies in memory as
    // the bytes R, G, B, A.
    wlr_texture_read_pixels_options opt{px, DRM_FORMAT_ABGR8888, static_cast<std::uint32_t>(w) * 4, 0, 0, {}};
    if (!wlr_texture_read_pixels(tex, &opt)) {
        std::free(px);
        return nullptr;
    }
    return px;
}


bool boxes_meet(const wlr_box& a, const wlr_box& b, wlr_box* out) {
    return wlr_box_intersection(out, &a, &b);
}

}  // namespace

// Builds the output's next frame into the given swapchain without committing it, so the display
// itself does not change. The returned buffer is locked and the caller must unlock it; null on
// failure.
wlr_buffer* render_output_scene(tanvo_server* s, tanvo_output* o, wlr_swapchain* sc) {
    wlr_output_state st;
    wlr_output_state_init(&st);
    wlr_scene_output_state_options opt{};
    opt.swapchain = sc;
    wlr_buffer* out = nullptr;
    if (wlr_scene_output_build_state(o->scene_output, &st, &opt) && st.buffer) {
        bool rendered = false;
        // A buffer that belongs to one of the swapchain's slots was rendered by the scene. Any
        // other one was passed through for scanout and needs the copy below.
        for (const wlr_swapchain_slot& slot : sc->slots) rendered = rendered || slot.buffer == st.buffer;
        if (rendered) {
            // The output state drops its own reference when it is finished below, so the result
            // needs a lock of its own.
            out = wlr_buffer_lock(st.buffer);
        } else if (wlr_texture* tex = wlr_texture_from_buffer(s->renderer, st.buffer)) {
            // The scene would show one buffer as it is (direct scanout): draw it where it goes.
            wlr_buffer* buf = wlr_swapchain_acquire(sc);
            wlr_render_pass* pass = buf ? begin_black_pass(s->renderer, buf, sc->width, sc->height) : nullptr;
            if (pass) {
                wlr_render_texture_options t{};
                t.texture = tex;
                t.src_box = st.buffer_src_box;
                t.dst_box = st.buffer_dst_box;
                // An empty destination box stands for the whole output.
                if (wlr_box_empty(&t.dst_box)) t.dst_box = {0, 0, sc->width, sc->height};
                wlr_render_pass_add_texture(pass, &t);
                // Taking buf out on success leaves the unlock below to act on a failed pass only.
                if (wlr_render_pass_submit(pass)) out = std::exchange(buf, nullptr);
            }
            if (buf) wlr_buffer_unlock(buf);
            wlr_texture_destroy(tex);
        }
    }
    wlr_output_state_finish(&st);
    return out;
}

// Returns tightly packed rows to be released with std::free. w and h are written on success only.
// Each picture uses a temporary swapchain, so the output's own buffers stay out of it.
std::uint8_t* zvo_render_output_rgba(tanvo_server* s, tanvo_output* o, int* w, int* h) {
    if (!o || !o->scene_output || !output_enabled(o)) return nullptr;
    const int ow = o->wlr_output->width, oh = o->wlr_output->height;
    if (ow <= 0 || oh <= 0) return nullptr;
    const wlr_drm_format* fmt = render_format(s->renderer);
    if (!fmt) return nullptr;
    wlr_swapchain* sc = wlr_swapchain_create(s->allocator, ow, oh, fmt);
    if (!sc) return nullptr;
    std::uint8_t* px = nullptr;
    if (wlr_buffer* buf = render_output_scene(s, o, sc)) {
        if (wlr_texture* tex = wlr_texture_from_buffer(s->renderer, buf)) {
            px = read_texture(tex, ow, oh);
            wlr_texture_destroy(tex);
        }
        // The pixels were copied by now, so the buffer can go back before its swapchain is
        // destroyed.
        wlr_buffer_unlock(buf);
    }
    wlr_swapchain_destroy(sc);
    if (!px) return nullptr;
    // The X byte of an XRGB buffer has no defined value, so every fourth byte is set to opaque.
    for (std::size_t i = 3; i < static_cast<std::size_t>(ow) * oh * 4; i += 4) px[i] = 255;
    gamma_apply_soft(s, o, px, static_cast<std::size_t>(ow) * oh);
    *w = ow;
    *h = oh;
    return px;
}

namespace {

// The bounding box of every output in the layout; false when none has an area.
bool layout_bounds(tanvo_server* s, wlr_box* all) {
    bool first = true;
    tanvo_output* o;
    wl_list_for_each(o, &s->outputs, link) {
        wlr_box b;
        output_box(o, &b);
        if (b.width <= 0 || b.height <= 0) continue;
        if (first) {
            *all = b;
            first = false;
            continue;
        }
        // The far edges must be taken before x and y move. With 1920x1080 at 0,0 and 1280x1024 at
        // -1280,0 the right edge stays 1920, x becomes -1280 and the width 3200.
        const int x1 = std::max(all->x + all->width, b.x + b.width),
                  y1 = std::max(all->y + all->height, b.y + b.height);
        all->x = std::min(all->x, b.x);
        all->y = std::min(all->y, b.y);
        all->width = x1 - all->x;
        all->height = y1 - all->y;
    }
    return !first;
}

}  // namespace

// Joins the outputs that the rectangle touches into one picture. The size is checked against the
// layout but the position is not: parts outside every output stay black, and a rectangle that
// meets none fails.
int zvo_capture_layout_region(tanvo_server* s, int x, int y, int w, int h, int max, strbuf* json) {
    if (w < 1 || h < 1 || w > 32768 || h > 32768) return -1;
    if (static_cast<std::int64_t>(w) * h > capture_max_pixels) return -1;
    // The picture is composed on the event loop: no wider or taller than the layout.
    wlr_box all;
    if (!layout_bounds(s, &all) || w > all.width || h > all.height) return -1;
    const std::size_t stride = static_cast<std::size_t>(w) * 4;
    auto* pic = static_cast<std::uint8_t*>(std::malloc(stride * static_cast<std::size_t>(h)));
    if (!pic) return -1;
    // Starts opaque black, which is what shows through where no output gets drawn.
    for (std::size_t i = 0; i < stride * static_cast<std::size_t>(h); i += 4) {
        pic[i] = pic[i + 1] = pic[i + 2] = 0;
        pic[i + 3] = 255;
    }
    const wlr_box want{x, y, w, h};
    bool any = false;
    tanvo_output* o;
    wl_list_for_each(o, &s->outputs, link) {
        wlr_box box, meet;
        output_box(o, &box);
        if (box.width <= 0 || box.height <= 0 || !boxes_meet(box, want, &meet)) continue;
        int rw = 0, rh = 0;
        std::uint8_t* px = zvo_render_output_rgba(s, o, &rw, &rh);
        // An output that cannot be rendered leaves its part black; the capture fails only when no
        // output could be drawn.
        if (!px) continue;
        any = true;
        // One rendered pixel per layout unit from the output's origin; what lies past the
        // rendered size stays black.
        for (int ly = meet.y; ly < meet.y + meet.height; ++ly) {
            const int sy = ly - box.y;
            if (sy >= rh) break;
            // For an output at x 1920 and a region from 1800, 200 wide, the overlap is 80 wide:
            // sx0 is 0 and the pixels land at column 120 of the picture.
            const int sx0 = meet.x - box.x, n = std::min(meet.width, rw - sx0);
            if (n <= 0) continue;
            std::memcpy(pic + static_cast<std::size_t>(ly - y) * stride + static_cast<std::size_t>(meet.x - x) * 4,
                        px + (static_cast<std::size_t>(sy) * rw + sx0) * 4, static_cast<std::size_t>(n) * 4);
        }
        std::free(px);
    }
    int fd = any ? zvo_rgba_to_memfd(pic, w, h, stride, max, json) : -1;
    std::free(pic);
    return fd;
}

// Reads the main surface's own texture, so windows lying on top do not matter, and neither
// subsurfaces nor decorations are in the picture.
int zvo_capture_window_memfd(tanvo_server* s, std::uint32_t id, int max, strbuf* json) {
    tanvo_toplevel* t = toplevel_by_id(s, id);
    if (!t || !tl_surface(t)) return -1;
    wlr_texture* tex = wlr_surface_get_texture(tl_surface(t));
    if (!tex || tex->width == 0 || tex->height == 0) return -1;
    const int w = static_cast<int>(tex->width), h = static_cast<int>(tex->height);
    // Checked in 64 bits and before read_texture allocates four bytes per pixel.
    if (static_cast<std::int64_t>(w) * h > capture_max_pixels) return -1;
    std::uint8_t* px = read_texture(tex, w, h);
    if (!px) return -1;
    int fd = zvo_rgba_to_memfd(px, w, h, static_cast<std::size_t>(w) * 4, max, json);
    std::free(px);
    return fd;
}

namespace {

// The window's rectangle on screen with everything that covers it hidden meanwhile.
int capture_window_opaque(tanvo_server* s, std::uint32_t id, int max, strbuf* json) {
    // The rectangle is photographed from the composed layout, so what shows through the window
    // stays in the picture. That needs a window that is mapped and not minimized.
    tanvo_toplevel* t = toplevel_by_id(s, id);
    if (!t || !t->mapped || t->minimized) return -1;
    wlr_box geo;
    toplevel_geometry(t, &geo);
    int lx = 0, ly = 0;
    wlr_scene_node_coords(&t->scene_tree->node, &lx, &ly);

    wlr_scene_node** hidden = nullptr;
    std::size_t count = 0, cap = 0;
    bool failed = false;
    auto hide = [&](wlr_scene_node* n) {
        // Only nodes that are enabled now are recorded, so the restore loop does not reveal
        // something that was hidden already.
        if (!n || !n->enabled || failed) return;
        if (count == cap) {
            std::size_t c = cap ? cap * 2 : 16;
            auto* p = static_cast<wlr_scene_node**>(std::realloc(hidden, c * sizeof *hidden));
            if (!p) {
                // The node stays visible and later calls do nothing, but those hidden so far are
                // still in the list and get restored.
                failed = true;
                return;
            }
            hidden = p;
            cap = c;
        }
        hidden[count++] = n;
        wlr_scene_node_set_enabled(n, false);
    };
    tanvo_toplevel* other;
    wl_list_for_each(other, &s->toplevels, link) {
        // The list is read from the front up to the window itself; what comes after it is taken to
        // lie below and stays visible as its background.
        if (other == t) break;
        hide(&other->scene_tree->node);
    }
    hide(&s->layers[2]->node);
    if (!t->fullscreen) hide(&s->fullscreen_tree->node);
    if (t->overlay_lift) {
        // The window is in the overlay layer itself: what came there after it covers it.
        bool above = false;
        wlr_scene_node* n;
        wl_list_for_each(n, &s->layers[3]->children, link) {
            // Tested before above is updated, so the window's own node is passed over and just its
            // later siblings, which are drawn over it, are hidden.
            if (above) hide(n);
            above |= n == &t->scene_tree->node;
        }
    } else {
        hide(&s->layers[3]->node);
    }
    hide(&s->layer_popups->node);
    hide(&s->unmanaged->node);
    hide(&s->drag_icon_tree->node);
    int fd = failed ? -1 : zvo_capture_layout_region(s, lx, ly, geo.width, geo.height, max, json);
    // Runs after a failed capture too, and within the same call, so the event loop does not get to
    // present a frame with the nodes missing.
    for (std::size_t i = 0; i < count; ++i) wlr_scene_node_set_enabled(hidden[i], true);
    std::free(hidden);
    return fd;
}

bool parse_int(const char* text, long lo, long hi, long* out) { return whole_number(text, lo, hi, out); }

bool parse_id(const char* text, std::uint32_t* id) {
    long v;
    if (!parse_int(text, 0, UINT32_MAX, &v)) return false;
    *id = static_cast<std::uint32_t>(v);
    return true;
}

// MAX: absent, unreadable, 0 or negative means no limit.
int parse_max(const char* text) {
    long v;
    if (!parse_int(text, LONG_MIN, LONG_MAX, &v) || v <= 0) return 0;
    // A limit too large for int is capped rather than refused, which amounts to no limit.
    return static_cast<int>(std::min<long>(v, INT_MAX));
}

tanvo_output* output_named(tanvo_server* s, const char* name) {
    // A missing or empty name and "@focused" all mean the current output; an unknown or overlong
    // name gives null instead.
    if (!name || !*name || std::strcmp(name, "@focused") == 0) return current_output(s);
    if (std::strlen(name) > 95) return nullptr;
    tanvo_output* o;
    wl_list_for_each(o, &s->outputs, link) if (std::strcmp(o->wlr_output->name, name) == 0) return o;
    return nullptr;
}

int capture_output(tanvo_server* s, tanvo_output* o, int max, strbuf* json) {
    int w = 0, h = 0;
    std::uint8_t* px = zvo_render_output_rgba(s, o, &w, &h);
    if (!px) return -1;
    int fd = zvo_rgba_to_memfd(px, w, h, static_cast<std::size_t>(w) * 4, max, json);
    std::free(px);
    return fd;
}

// The whole layout passes through the same limits as any region, so one with more than
// capture_max_pixels fails.
int capture_all(tanvo_server* s, int max, strbuf* json) {
    wlr_box all;
    if (!layout_bounds(s, &all)) return -1;
    return zvo_capture_layout_region(s, all.x, all.y, all.width, all.height, max, json);
}

// Cuts text in place, and the words point into it, so it must outlive the call. Unknown verbs and
// malformed arguments give -1.
int capture_request(tanvo_server* s, char* text, strbuf* json) {
    std::vector<const char*> words = split_words(text);
    if (words.empty()) return -1;
    // Missing arguments become null, which the parsers accept as absent. Six entries cover the
    // longest form: region, X, Y, W, H and MAX.
    words.resize(std::max<std::size_t>(words.size(), 6), nullptr);
    const char* const* w = words.data();
    auto is = [&](const char* a, const char* b) { return std::strcmp(w[0], a) == 0 || std::strcmp(w[0], b) == 0; };
    std::uint32_t id;
    if (is("out", "output")) {
        tanvo_output* o = output_named(s, w[1]);
        return o ? capture_output(s, o, parse_max(w[2]), json) : -1;
    }
    if (is("reg", "region")) {
        // Half the int range for each number keeps sums such as x + width from overflowing when
        // boxes are intersected.
        long v[4];
        for (int i = 0; i < 4; ++i)
            if (!parse_int(w[1 + i], INT_MIN / 2, INT_MAX / 2, &v[i])) return -1;
        return zvo_capture_layout_region(s, static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
                                         static_cast<int>(v[3]), parse_max(w[5]), json);
    }
    if (std::strcmp(w[0], "all") == 0) return capture_all(s, parse_max(w[1]), json);
    if (std::strcmp(w[0], "wopq") == 0)
        return parse_id(w[1], &id) ? capture_window_opaque(s, id, parse_max(w[2]), json) : -1;
    if (is("win", "window"))
        return parse_id(w[1], &id) ? zvo_capture_window_memfd(s, id, parse_max(w[2]), json) : -1;
    // A bare number is a window id, so "12 400" does the same as "win 12 400".
    if (parse_id(w[0], &id)) return zvo_capture_window_memfd(s, id, parse_max(w[1]), json);
    return -1;
}

}  // namespace

namespace {

// The window behind a foreign-toplevel handle the asking process holds, 0 for none.
std::uint32_t window_of_handle(tanvo_server* s, int peer_fd, std::uint32_t object_id) {
    // The kernel reports the process at the other end of the socket; the request itself only
    // supplies the object id.
    ucred cred{};
    socklen_t len = sizeof cred;
    if (peer_fd < 0 || getsockopt(peer_fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.pid <= 0) return 0;
    wl_client* client;
    wl_client_for_each(client, wl_display_get_client_list(s->display)) {
        // Object ids count per connection and a process may hold several, so the search goes on
        // until one of them yields a window.
        if (client_pid(client) != cred.pid) continue;
        wl_resource* r = wl_client_get_object(client, object_id);
        // The same id may name any kind of object in that client, so its class is checked before
        // it is treated as a handle.
        if (r && std::strcmp(wl_resource_get_class(r), "zwlr_foreign_toplevel_handle_v1") == 0)
            if (std::uint32_t id = taskbar_window_of_handle(r)) return id;
    }
    return 0;
}

}  // namespace

int capture_answer(tanvo_server* s, std::uint32_t type, const char* payload, std::size_t len, int peer_fd,
                   strbuf* json) {
    // Nothing of the screen leaves a locked session, but for an output's picture in a test
    // that asked for it.
    const bool output_picture = type == ZVO_MSG_CAPTURE && std::string_view(payload, len).starts_with("output ");
    if (s->locked && !(g_lock_capture_test && output_picture)) return -1;
    char text[128];
    // Longer requests are cut, leaving one byte for the null: at most 31 characters for a
    // thumbnail and 127 of the 128 for the rest.
    const std::size_t keep = std::min(len, type == ZVO_MSG_GET_THUMBNAIL ? std::size_t{31} : std::size_t{127});
    std::memcpy(text, payload, keep);
    text[keep] = 0;
    if (type == ZVO_MSG_GET_THUMBNAIL) {
        std::uint32_t id;
        // "h42" asks by foreign-toplevel handle with object id 42, plain "42" by window id.
        if (text[0] == 'h') {
            std::uint32_t object;
            id = parse_id(text + 1, &object) ? window_of_handle(s, peer_fd, object) : 0;
        } else if (!parse_id(text, &id)) {
            return -1;
        }
        return zvo_capture_window_memfd(s, id, thumbnail_side, json);
    }
    return capture_request(s, text, json);
}

}  // namespace comp

// ---- GPU-buffer captures and the frame stream ----

namespace comp {

namespace {

// One cached swapchain, valid for a single window id and size. Single captures and the stream
// share it, so switching between windows rebuilds it.
wlr_swapchain* g_cap_sc;
std::uint32_t g_cap_wid;
int g_cap_w, g_cap_h;
wlr_buffer* g_cap_held;  // handed out by the last type-7 reply, locked until the next one

// The single frame subscription. A null conn means there is none; attached tells whether the two
// listeners are linked and have to be removed.
struct Cap_Sub {
    zvo_ipc_client* conn = nullptr;
    tanvo_server* server = nullptr;
    std::uint32_t wid = 0;
    std::int64_t interval_ns = 0, last_ns = 0;
    // Counts rendered frames, also those the socket then refuses, so a gap in the numbers tells
    // the client of a dropped frame.
    std::uint32_t seq = 0;
    wl_listener commit{}, destroy{};
    bool attached = false;
    // Their locks keep the swapchain from drawing into a buffer the client may still be reading.
    wlr_buffer* kept[2] = {nullptr, nullptr};  // the two frames sent last
};
Cap_Sub g_cap_sub;

// Clears the caller's pointer as well, so unlocking twice releases one lock only.
void unlock(wlr_buffer*& b) {
    if (b) wlr_buffer_unlock(b);
    b = nullptr;
}

// The window's surfaces drawn into a buffer of the cached swapchain: locked, with its
// DMA-BUF attributes, or null.
wlr_buffer* cap_render_toplevel(tanvo_server* s, tanvo_toplevel* t, wlr_dmabuf_attributes* attrs) {
    wlr_surface* surface = t ? tl_surface(t) : nullptr;
    if (!surface) return nullptr;
    wlr_texture* tex = wlr_surface_get_texture(surface);
    if (!tex || tex->width == 0 || tex->height == 0) return nullptr;
    const int w = static_cast<int>(tex->width), h = static_cast<int>(tex->height);
    // A changed window or texture size needs new buffers; otherwise the swapchain of the last call
    // is used again.
    if (!g_cap_sc || g_cap_wid != t->id || g_cap_w != w || g_cap_h != h) {
        unlock(g_cap_held);
        if (g_cap_sc) wlr_swapchain_destroy(g_cap_sc);
        // Cleared at once because the returns below would otherwise leave a pointer to a destroyed
        // swapchain.
        g_cap_sc = nullptr;
        const wlr_drm_format* fmt = render_format(s->renderer);
        if (!fmt) return nullptr;
        // A linear layout is asked for when the renderer's format lists it; otherwise the
        // allocator may choose among all its modifiers.
        std::uint64_t linear = DRM_FORMAT_MOD_LINEAR;
        bool has_linear = false;
        for (std::size_t i = 0; i < fmt->len; ++i) has_linear = has_linear || fmt->modifiers[i] == linear;
        wlr_drm_format only_linear{fmt->format, 1, 1, &linear};
        g_cap_sc = wlr_swapchain_create(s->allocator, w, h, has_linear ? &only_linear : fmt);
        if (!g_cap_sc) return nullptr;
        g_cap_wid = t->id;
        g_cap_w = w;
        g_cap_h = h;
    }
    // The buffer arrives locked, and there is none while every slot is locked, so the holders of
    // older frames have to release them in time.
    wlr_buffer* buf = wlr_swapchain_acquire(g_cap_sc);
    if (!buf) return nullptr;
    bool ok = false;
    if (wlr_render_pass* pass = begin_black_pass(s->renderer, buf, w, h)) {
        draw_surface_tree(pass, surface);
        // The attributes, file descriptors included, belong to the buffer: they hold while it
        // lives and must not be closed here.
        ok = wlr_render_pass_submit(pass) && wlr_buffer_get_dmabuf(buf, attrs);
    }
    if (!ok) {
        wlr_buffer_unlock(buf);
        return nullptr;
    }
    return buf;
}

// Finishes the object the caller began: it starts with a comma and writes the closing brace. One
// plane gives ,"offset":[0],"stride":[7680]} for example. The byte counts must match the literals.
void planes_json(strbuf* b, const wlr_dmabuf_attributes& a) {
    sb_append(b, ",\"offset\":[", 11);
    for (int i = 0; i < a.n_planes; ++i) sb_appendf(b, "%s%u", i ? "," : "", a.offset[i]);
    sb_append(b, "],\"stride\":[", 12);
    for (int i = 0; i < a.n_planes; ++i) sb_appendf(b, "%s%u", i ? "," : "", a.stride[i]);
    sb_append(b, "]}", 2);
}

std::int64_t present_ns_of(tanvo_toplevel*) { return 0; }  // presentation times are not kept yet

// keep must stay below 64 to leave room for the null. Text after the numbers is ignored: "7 30"
// gives id 7 and 30 fps, and "7" alone gives a rate of 0.
bool read_id(const char* payload, std::size_t len, std::size_t keep, std::uint32_t* id, int* fps) {
    char text[64];
    const std::size_t n = std::min(len, keep);
    std::memcpy(text, payload, n);
    text[n] = 0;
    unsigned v = 0;
    int rate = 0;
    const int got = std::sscanf(text, "%u %d", &v, &rate);
    if (got < 1) return false;
    *id = v;
    if (fps) *fps = got >= 2 ? rate : 0;
    return true;
}

void cap_sub_clear(bool notify) {
    Cap_Sub& sub = g_cap_sub;
    if (notify && sub.conn && !ipc_client_dead(sub.conn)) {
        static const char gone[] = "{\"gone\":true}";
        ipc_push_fds(sub.conn, ZVO_MSG_CAPTURE_FRAME, gone, sizeof gone - 1, nullptr, 0);
    }
    // The links are removed before the reset below wipes them; a subscription without listeners
    // has no links to remove.
    if (sub.attached) {
        wl_list_remove(&sub.commit.link);
        wl_list_remove(&sub.destroy.link);
    }
    unlock(sub.kept[0]);
    unlock(sub.kept[1]);
    sub = Cap_Sub{};
}

// Renders and sends one frame. A window or buffer that is missing just skips the frame, while a
// dead connection ends the subscription.
void cap_sub_push(std::int64_t t_ns) {
    Cap_Sub& sub = g_cap_sub;
    if (!sub.conn) return;
    if (ipc_client_dead(sub.conn)) {
        cap_sub_clear(false);
        return;
    }
    if (sub.server->locked) return;  // the stream pauses while the session is locked
    tanvo_toplevel* t = toplevel_by_id(sub.server, sub.wid);
    if (!t) return;
    wlr_dmabuf_attributes a;
    wlr_buffer* buf = cap_render_toplevel(sub.server, t, &a);
    if (!buf) return;
    strbuf b{};
    sb_appendf(&b,
               "{\"ok\":true,\"w\":%d,\"h\":%d,\"format\":%u,\"modifier\":%llu,\"planes\":%d,\"t_ns\":%lld,\"seq\":%u",
               a.width, a.height, a.format, static_cast<unsigned long long>(a.modifier), a.n_planes,
               static_cast<long long>(t_ns), sub.seq++);
    planes_json(&b, a);
    const int sent = b.failed ? 0 : ipc_push_fds(sub.conn, ZVO_MSG_CAPTURE_FRAME, b.data, b.len, a.fd, a.n_planes);
    sb_free(&b);
    if (sent == 1) {
        // Moves only when a frame was sent, so after a dropped one the next commit may try again
        // at once.
        sub.last_ns = t_ns;
        // The oldest frame is released: after A and B, sending C unlocks A and keeps B and C.
        unlock(sub.kept[0]);
        sub.kept[0] = sub.kept[1];
        sub.kept[1] = buf;
    } else {
        wlr_buffer_unlock(buf);  // a full socket drops the frame
        if (sent < 0) cap_sub_clear(false);
    }
}

void cap_sub_commit(wl_listener*, void* data) {
    auto* surface = static_cast<wlr_surface*>(data);
    // Commits that bring no new buffer have no new picture to send.
    if (!(surface->current.committed & WLR_SURFACE_STATE_BUFFER)) return;
    const std::int64_t t = now_ns();
    if (t - g_cap_sub.last_ns >= g_cap_sub.interval_ns) cap_sub_push(t);
}

// Must run while the surface still exists, as it unlinks both listeners from it; the client is
// told that the stream has ended.
void cap_sub_surf_destroy(wl_listener*, void*) { cap_sub_clear(true); }

}  // namespace

// Three quarters of the frame time, so a commit that arrives a little early is not skipped: 60 fps
// gives 12.5 ms instead of 16.7. Rates outside 1 to 480, including an absent one read as 0, count
// as 60.
std::int64_t capture_frame_interval_ns(int fps) {
    if (fps < 1 || fps > 480) fps = 60;
    return 750000000 / fps;
}

void capture_dmabuf_answer(tanvo_server* s, zvo_ipc_client* c, const char* payload, std::size_t len) {
    std::uint32_t id;
    // The order of the tests matters: id is set only when read_id succeeds, and a locked session
    // does not get as far as the lookup.
    tanvo_toplevel* t = !s->locked && read_id(payload, len, 63, &id, nullptr) ? toplevel_by_id(s, id) : nullptr;
    wlr_dmabuf_attributes a;
    wlr_buffer* buf = t ? cap_render_toplevel(s, t, &a) : nullptr;
    if (!buf) {
        ipc_reply(c, ZVO_MSG_CAPTURE_DMABUF, "{\"ok\":false}");
        return;
    }
    strbuf b{};
    sb_appendf(&b,
               "{\"ok\":true,\"w\":%d,\"h\":%d,\"format\":%u,\"modifier\":%llu,\"planes\":%d,\"present_ns\":%lld",
               a.width, a.height, a.format, static_cast<unsigned long long>(a.modifier), a.n_planes,
               static_cast<long long>(present_ns_of(t)));
    planes_json(&b, a);
    // A push result of 0 is answered like a failed text; a negative one gets no further reply.
    if (b.failed || ipc_push_fds(c, ZVO_MSG_CAPTURE_DMABUF, b.data, b.len, a.fd, a.n_planes) == 0)
        ipc_reply(c, ZVO_MSG_CAPTURE_DMABUF, "{\"ok\":false}");
    sb_free(&b);
    // The previous buffer is let go only now, and the new one keeps its lock until the next
    // answer, so it is not drawn over while the client reads it.
    if (g_cap_held != buf) unlock(g_cap_held);
    g_cap_held = buf;
}

void capture_subscribe(tanvo_server* s, zvo_ipc_client* c, const char* payload, std::size_t len) {
    std::uint32_t id;
    int fps = 0;
    tanvo_toplevel* t = !s->locked && read_id(payload, len, 63, &id, &fps) ? toplevel_by_id(s, id) : nullptr;
    wlr_surface* surface = t ? tl_surface(t) : nullptr;
    if (!surface) {
        ipc_reply(c, ZVO_MSG_CAPTURE_SUBSCRIBE, "{\"ok\":false}");
        return;
    }
    // Comes after the window was found, so a bad request leaves the running stream alone. A good
    // one replaces it, even another client's, without a notice to that client.
    cap_sub_clear(false);  // one subscription for the whole compositor
    Cap_Sub& sub = g_cap_sub;
    sub.conn = c;
    sub.server = s;
    sub.wid = t->id;
    sub.interval_ns = capture_frame_interval_ns(fps);
    listen(&surface->events.commit, &sub.commit, cap_sub_commit);
    listen(&surface->events.destroy, &sub.destroy, cap_sub_surf_destroy);
    sub.attached = true;
    // The confirmation goes out before the first frame. That frame is pushed at once, so a window
    // that does not redraw still gives a picture.
    ipc_reply(c, ZVO_MSG_CAPTURE_SUBSCRIBE, "{\"ok\":true}");
    cap_sub_push(now_ns());
}

void capture_client_gone(zvo_ipc_client* c) {
    // The subscription holds a plain pointer to the connection, so this has to be called before
    // the client is freed. Nothing is sent to it any more.
    if (g_cap_sub.conn == c) cap_sub_clear(false);
}

}  // namespace comp
