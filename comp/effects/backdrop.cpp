/*
 * Measures how light the picture behind a client's surface is and sends its minimum, average and
 * maximum, plus a coarse map on request, over tanvo_backdrop_v1. Commits and requests only arm one
 * shared timer. Its tick hashes the scene content below each surface and, when the hash changed,
 * renders a reduced copy, reads it back and averages it in cells. All objects share one swapchain
 * and one set of scratch buffers, so each measurement is used up before the next begins.
 * Scheduling does nothing before backdrop_init or after backdrop_shutdown.
 */
#include "comp/effects/backdrop.hpp"

#include "comp/effects/bg_effect.hpp"
#include "comp/output/capture.hpp"
#include "comp/server/config.hpp"
#include "comp/server/server.hpp"

#include "tanvo-backdrop-v1-server-protocol.h"

#include <drm_fourcc.h>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace comp {

// ---- the measuring arithmetic ----

double backdrop_scale(int region_w, int region_h, int* w, int* h) {
    // Halves the scale until both sides are at most 1024 and the area at most 262144 pixels. A
    // 1920×1080 region is too large at 0.5 (960×540 = 518400) and settles at 0.25 (480×270). The
    // seventh try, 1/128, is taken whatever its size, and the clamp then keeps both sides within
    // 1…1024.
    double scale = 0.5;
    for (int i = 0; i < 7; ++i, scale /= 2) {
        const double sw = std::ceil(scale * region_w), sh = std::ceil(scale * region_h);
        if ((sw <= 1024 && sh <= 1024 && sw * sh <= 262144) || i == 6) {
            *w = static_cast<int>(std::clamp(sw, 1.0, 1024.0));
            *h = static_cast<int>(std::clamp(sh, 1.0, 1024.0));
            return scale;
        }
    }
    return scale;  // not reached
}

namespace {

// Byte to linear light, computed on the first call and kept, so the conversion of a pixel is three
// lookups. Blur and averages work on linear values; srgb_encode goes back only for the map.
const double* srgb_to_linear() {
    static double table[256];
    static bool filled = false;
    if (!filled) {
        for (int v = 0; v < 256; ++v) {
            const double c = v / 255.0;
            table[v] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        }
        filled = true;
    }
    return table;
}

double srgb_encode(double l) { return l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055; }

// Values outside 0…1 are clamped before scaling to 16 bits; 0.5 gives 32767.5, rounded to 32768.
std::uint32_t to_u16(double v) { return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 65535)); }

}  // namespace

// Expects four bytes per pixel with red first and ignores the fourth. The weights add up to 1, so
// white gives 1.
void backdrop_luminance(const std::uint8_t* rgba, int count, float* out) {
    const double* lin = srgb_to_linear();
    for (int i = 0; i < count; ++i, rgba += 4)
        out[i] = static_cast<float>(0.2126 * lin[rgba[0]] + 0.7152 * lin[rgba[1]] + 0.0722 * lin[rgba[2]]);
}

// Blurs in two passes, rows into `tmp` and columns back into `plane`, so `tmp` must hold w × h
// floats too. Samples past an edge repeat the edge pixel. A running sum makes the cost independent
// of r: with r = 1 the row 0, 3, 6 starts at 0 + 0 + 3 and becomes 1, 3, 5.
void backdrop_box_blur(float* plane, float* tmp, int w, int h, int r) {
    if (r < 1 || w < 1 || h < 1) return;
    const double n = 2.0 * r + 1;
    // `step` leads to the next sample and `line_step` to the next line; exchanging 1 and w turns
    // the row pass into the column pass.
    auto pass = [&](const float* src, float* dst, int len, int lines, int step, int line_step) {
        for (int l = 0; l < lines; ++l) {
            const float* s = src + static_cast<std::ptrdiff_t>(l) * line_step;
            float* d = dst + static_cast<std::ptrdiff_t>(l) * line_step;
            auto at = [&](int i) { return s[static_cast<std::ptrdiff_t>(std::clamp(i, 0, len - 1)) * step]; };
            double sum = 0;
            for (int i = -r; i <= r; ++i) sum += at(i);
            for (int i = 0; i < len; ++i) {
                d[static_cast<std::ptrdiff_t>(i) * step] = static_cast<float>(sum / n);
                // Slides the window one sample on: the one entering on the right is added, the one
                // leaving on the left taken off.
                sum += at(i + r + 1) - at(i - r);
            }
        }
    };
    pass(plane, tmp, w, h, 1, w);  // rows
    pass(tmp, plane, h, w, w, 1);  // columns
}

Backdrop_Values backdrop_cells(const float* lum, int w, int h, int cell, bool want_map) {
    Backdrop_Values v;
    if (w < 1 || h < 1) return v;
    cell = std::max(cell, 1);
    // Rounded up, so the last column and row may hold smaller cells: 100 pixels in cells of 16
    // make 7 columns, the last 4 wide. Each mean therefore divides by the pixels really in the
    // cell.
    v.cols = (w + cell - 1) / cell;
    v.rows = (h + cell - 1) / cell;
    if (want_map) v.map.resize(static_cast<std::size_t>(v.cols) * v.rows);
    double lo = 1e300, hi = -1e300, total = 0;
    for (int r = 0; r < v.rows; ++r)
        for (int c = 0; c < v.cols; ++c) {
            const int x0 = c * cell, y0 = r * cell, x1 = std::min(w, x0 + cell), y1 = std::min(h, y0 + cell);
            double sum = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) sum += lum[static_cast<std::size_t>(y) * w + x];
            total += sum;
            const double mean = sum / ((x1 - x0) * (y1 - y0));
            lo = std::min(lo, mean);
            hi = std::max(hi, mean);
            if (want_map)
                v.map[static_cast<std::size_t>(r) * v.cols + c] =
                    static_cast<std::uint8_t>(std::lround(255 * srgb_encode(std::clamp(mean, 0.0, 1.0))));
        }
    // The extremes are those of cell means, so one bright pixel does not set the maximum, while
    // the average counts every pixel equally and is not skewed by small edge cells.
    v.min = to_u16(lo);
    v.avg = to_u16(total / (static_cast<double>(w) * h));
    v.max = to_u16(hi);
    return v;
}

bool backdrop_values_differ(const Backdrop_Values& a, std::uint32_t min, std::uint32_t avg, std::uint32_t max) {
    // A change of up to 654, about 1 % of the 16-bit range, is not worth an event.
    auto far = [](std::uint32_t x, std::uint32_t y) { return (x > y ? x - y : y - x) > 654; };
    return far(a.min, min) || far(a.avg, avg) || far(a.max, max);
}

bool backdrop_maps_differ(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    if (a.size() != b.size()) return true;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::abs(int{a[i]} - int{b[i]}) > 3) return true;
    return false;
}

// Whole rows only, at most 3800 bytes an event unless one row is longer: 120 columns give 31 rows,
// 3720 bytes.
int backdrop_rows_per_event(int cols) { return cols > 3799 ? 1 : std::max(1, 3800 / std::max(cols, 1)); }

// ---- the protocol and the measurement ----

namespace {

// One client object and what it was last told. It can outlive its surface, and its three listeners
// are linked exactly while `surface` is set. obj_resource_destroy frees it.
struct tanvo_backdrop {
    wl_list link;
    tanvo_server* server;
    wl_resource* resource;
    wlr_surface* surface;  // null once the surface is destroyed
    wl_listener surface_commit, surface_unmap, surface_destroy;
    std::uint64_t fingerprint = 0;
    // `measured` says that `fingerprint` describes the content last measured, `sent` that the
    // client holds the last_* values. Clearing the first forces a new measurement, clearing the
    // second a new luminance event.
    bool measured = false, sent = false;
    // Ticks passed without a first value, capped at 8; below that the object keeps the timer at
    // its fast pace.
    int first_tries = 0;
    bool as_shown = false, want_map = false, map_sent = false;
    std::uint32_t last_min = 0, last_avg = 0, last_max = 0;
    // The map as last sent, kept for comparison with the next one.
    std::vector<std::uint8_t> map;
    int map_cols = 0, map_rows = 0, map_cell = 0, map_x = 0, map_y = 0;
};

// Linked to itself from the start, so the list is valid and empty before anything is inserted.
wl_list g_backdrops = {&g_backdrops, &g_backdrops};  // newest first
tanvo_server* g_backdrop_server;
wlr_swapchain* g_backdrop_sc;
std::vector<std::uint8_t> g_backdrop_px;
std::vector<float> g_backdrop_lum, g_backdrop_lum_tmp;
wl_event_source* g_backdrop_timer;
// `soon` marks the pending timer as the 16 ms one, which lets backdrop_schedule shorten a slow
// wait without restarting a fast one.
bool g_backdrop_timer_armed, g_backdrop_timer_soon;
int g_backdrop_blur_reach;
bool g_backdrop_source_logged;

void free_measuring_state() {
    if (g_backdrop_sc) wlr_swapchain_destroy(g_backdrop_sc);
    g_backdrop_sc = nullptr;
    // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
    // render_behind and measure build everything again when next needed.
    std::vector<std::uint8_t>().swap(g_backdrop_px);
    std::vector<float>().swap(g_backdrop_lum);
    std::vector<float>().swap(g_backdrop_lum_tmp);
}

bool waits_for_first(const tanvo_backdrop* b) { return b->surface && !b->sent && b->first_tries < 8; }

void arm(int ms, bool soon) {
    wl_event_source_timer_update(g_backdrop_timer, ms);
    g_backdrop_timer_armed = true;
    g_backdrop_timer_soon = soon;
}

// ---- the scene walk ----

struct Walk_Box {
    wlr_scene_node* node;
    wlr_box box;  // layout coordinates
};

wlr_box buffer_box(wlr_scene_buffer* sb, int x, int y) {
    int w = sb->dst_width, h = sb->dst_height;
    if (w < 1 || h < 1) {
        w = sb->buffer ? sb->buffer->width : 0;
        h = sb->buffer ? sb->buffer->height : 0;
        // The bit is set in all quarter-turn transforms, flipped or not, and those exchange width
        // and height.
        if (sb->transform & WL_OUTPUT_TRANSFORM_90) std::swap(w, h);
    }
    return {x, y, w, h};
}

// Visits the rectangles and buffers painted before `stop` that meet `region`, depth first
// in painting order; false once `stop` was reached.
template <class Visit>
bool walk(wlr_scene_node* node, int x, int y, wlr_scene_node* stop, const wlr_box& region, Visit& visit) {
    // Tested before `enabled`, so the walk ends here even if `stop` itself is disabled. The false
    // is passed up through each enclosing tree, which leaves out the later siblings painted above.
    if (node == stop) return false;
    if (!node->enabled) return true;
    x += node->x;
    y += node->y;
    wlr_box box{}, meet;
    switch (node->type) {
        case WLR_SCENE_NODE_TREE: {
            wlr_scene_node* child;
            wl_list_for_each(child, &wlr_scene_tree_from_node(node)->children, link) if (!walk(child, x, y, stop,
                                                                                                region, visit)) return false;
            return true;
        }
        case WLR_SCENE_NODE_RECT: {
            auto* r = wlr_scene_rect_from_node(node);
            box = {x, y, r->width, r->height};
            break;
        }
        case WLR_SCENE_NODE_BUFFER:
            box = buffer_box(wlr_scene_buffer_from_node(node), x, y);
            break;
        default:
            return true;  // shadows, blur and other kinds are not content
    }
    if (box.width > 0 && box.height > 0 && wlr_box_intersection(&meet, &box, &region)) visit(Walk_Box{node, box});
    return true;
}

// Unlike walk, this search also enters disabled nodes.
wlr_scene_buffer* find_buffer(wlr_scene_node* node, wlr_surface* surface) {
    if (node->type == WLR_SCENE_NODE_BUFFER) {
        auto* sb = wlr_scene_buffer_from_node(node);
        wlr_scene_surface* ss = wlr_scene_surface_try_from_buffer(sb);
        return ss && ss->surface == surface ? sb : nullptr;
    }
    if (node->type != WLR_SCENE_NODE_TREE) return nullptr;
    wlr_scene_node* child;
    wl_list_for_each(child, &wlr_scene_tree_from_node(node)->children, link) if (wlr_scene_buffer* b =
                                                                                     find_buffer(child, surface)) return b;
    return nullptr;
}

// Takes the value in byte by byte, lowest first, with the xor-then-multiply step of FNV-1a. The
// result depends on order, so two nodes changing places in the stack normally changes the hash.
void mix(std::uint64_t& h, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) {
        h ^= (v >> (8 * i)) & 0xff;
        h *= 0x100000001b3ull;
    }
}
std::uint64_t bits(double d) {
    std::uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    return u;
}

// Hashes what walk visits below `stop`: geometry, node and buffer identity, colours, opacity,
// transform and source box. Disabled nodes and those outside the region do not enter, so changes
// there cause no new render. Pointers serve as identity only and are not followed from the hash.
std::uint64_t fingerprint(tanvo_server* s, wlr_scene_node* stop, const wlr_box& region) {
    std::uint64_t h = 0x14650fb0739d0383ull;
    for (int v : {region.x, region.y, region.width, region.height}) mix(h, static_cast<std::uint64_t>(v));
    auto visit = [&](const Walk_Box& w) {
        mix(h, reinterpret_cast<std::uintptr_t>(w.node));
        for (int v : {w.box.x, w.box.y, w.box.width, w.box.height}) mix(h, static_cast<std::uint64_t>(v));
        if (w.node->type == WLR_SCENE_NODE_RECT) {
            for (float c : wlr_scene_rect_from_node(w.node)->color) mix(h, bits(c));
            return;
        }
        auto* sb = wlr_scene_buffer_from_node(w.node);
        mix(h, reinterpret_cast<std::uintptr_t>(sb->buffer));
        wlr_scene_surface* ss = wlr_scene_surface_try_from_buffer(sb);
        mix(h, ss ? reinterpret_cast<std::uintptr_t>(wlr_surface_get_texture(ss->surface)) : 0);
        mix(h, bits(sb->opacity));
        mix(h, static_cast<std::uint64_t>(sb->transform));
        for (double v : {sb->src_box.x, sb->src_box.y, sb->src_box.width, sb->src_box.height}) mix(h, bits(v));
        // The commit sequence catches a client that draws again while its texture pointer stays
        // the same.
        if (ss) mix(h, ss->surface->current.seq);
    };
    walk(&s->scene->tree.node, 0, 0, stop, region, visit);
    return h;
}

// A buffer of one pixel that can be read directly: its colour, premultiplied.
bool one_pixel_colour(wlr_buffer* b, float out[4]) {
    // Anything but a readable 1×1 buffer in one of two 32-bit formats gives false, and render_node
    // then draws it as a texture.
    if (!b || b->width != 1 || b->height != 1) return false;
    void* data;
    std::uint32_t format;
    std::size_t stride;
    if (!wlr_buffer_begin_data_ptr_access(b, WLR_BUFFER_DATA_PTR_ACCESS_READ, &data, &format, &stride)) return false;
    bool ok = format == DRM_FORMAT_ARGB8888 || format == DRM_FORMAT_XRGB8888;
    if (ok) {
        std::uint32_t p;
        std::memcpy(&p, data, 4);
        out[0] = ((p >> 16) & 0xff) / 255.f;
        out[1] = ((p >> 8) & 0xff) / 255.f;
        out[2] = (p & 0xff) / 255.f;
        // The top byte of XRGB carries no alpha, so the pixel counts as opaque.
        out[3] = format == DRM_FORMAT_XRGB8888 ? 1.f : (p >> 24) / 255.f;
    }
    // Also reached for an unsupported format, because a begin that succeeded must be paired with
    // an end.
    wlr_buffer_end_data_ptr_access(b);
    return ok;
}

void render_node(tanvo_server* s, wlr_render_pass* pass, const Walk_Box& w, const wlr_box& region, double scale) {
    // Edges are rounded outwards, so neighbours leave no gap and a thin node does not vanish. At
    // scale 0.25 a box 3 right of the region's edge and 5 wide spans 0.75…2 and is drawn over
    // pixels 0 to 2.
    const double x0 = std::floor((w.box.x - region.x) * scale), y0 = std::floor((w.box.y - region.y) * scale);
    const double x1 = std::ceil((w.box.x + w.box.width - region.x) * scale),
                 y1 = std::ceil((w.box.y + w.box.height - region.y) * scale);
    const wlr_box dst{static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
                      static_cast<int>(y1 - y0)};
    if (dst.width <= 0 || dst.height <= 0) return;
    if (w.node->type == WLR_SCENE_NODE_RECT) {
        const float* c = wlr_scene_rect_from_node(w.node)->color;
        wlr_render_rect_options o{};
        o.box = dst;
        o.color = {c[0], c[1], c[2], c[3]};
        wlr_render_pass_add_rect(pass, &o);
        return;
    }
    auto* sb = wlr_scene_buffer_from_node(w.node);
    float px[4];
    if (one_pixel_colour(sb->buffer, px)) {
        wlr_render_rect_options o{};
        o.box = dst;
        const float a = sb->opacity;
        // The colour is premultiplied, so opacity scales all four channels and not alpha alone.
        o.color = {px[0] * a, px[1] * a, px[2] * a, px[3] * a};
        wlr_render_pass_add_rect(pass, &o);
        return;
    }
    wlr_scene_surface* ss = wlr_scene_surface_try_from_buffer(sb);
    wlr_texture* tex = ss ? wlr_surface_get_texture(ss->surface) : nullptr;
    wlr_texture* own = nullptr;
    // A surface's texture is borrowed; one made here from a plain buffer is held in `own` and must
    // be destroyed on each way out below.
    if (!tex && sb->buffer) tex = own = wlr_texture_from_buffer(s->renderer, sb->buffer);
    if (!tex) return;
    const wlr_fbox& src = sb->src_box;
    // A source box reaching past the texture by more than a rounding margin is passed over. The
    // message is logged once, as the same buffer could turn up at each tick.
    if (src.x < 0 || src.y < 0 || src.x + src.width > tex->width + 0.01 || src.y + src.height > tex->height + 0.01) {
        if (!g_backdrop_source_logged) {
            g_backdrop_source_logged = true;
            wlr_log(WLR_ERROR,
                    "backdrop: passed over a buffer whose source box (%.1f,%.1f %.1f\u00d7%.1f) is past its "
                    "%u\u00d7%u texture (effect %d, %s)",
                    src.x, src.y, src.width, src.height, tex->width, tex->height, 0,
                    ss ? "a surface's" : "the compositor's");
        }
        if (own) wlr_texture_destroy(own);
        return;
    }
    wlr_render_texture_options o{};
    o.texture = tex;
    o.src_box = src;
    o.dst_box = dst;
    const float alpha = sb->opacity;
    // The options keep a pointer to `alpha`, which must therefore live until the texture has been
    // added.
    if (alpha < 1) o.alpha = &alpha;
    // The node stores the transform its content already has; drawing needs the inverse to undo it.
    o.transform = wlr_output_transform_invert(sb->transform);
    wlr_render_pass_add_texture(pass, &o);
    if (own) wlr_texture_destroy(own);
}

// Renders what lies behind into the shared buffer and reads W × H pixels back.
bool render_behind(tanvo_server* s, wlr_scene_node* stop, const wlr_box& region, double scale, int w, int h) {
    if (!g_backdrop_sc) {
        const wlr_drm_format* fmt = render_format(s->renderer);
        if (!fmt) return false;
        // Allocated at the largest size backdrop_scale can return, so any w × h fits into the
        // corner of the buffer and the swapchain serves all regions.
        g_backdrop_sc = wlr_swapchain_create(s->allocator, 1024, 1024, fmt);
        if (!g_backdrop_sc) return false;
    }
    wlr_buffer* buf = wlr_swapchain_acquire(g_backdrop_sc);
    if (!buf) return false;
    bool ok = false;
    if (wlr_render_pass* pass = begin_black_pass(s->renderer, buf, w, h)) {
        auto visit = [&](const Walk_Box& wb) { render_node(s, pass, wb, region, scale); };
        walk(&s->scene->tree.node, 0, 0, stop, region, visit);
        if (wlr_render_pass_submit(pass)) {
            if (wlr_texture* tex = wlr_texture_from_buffer(s->renderer, buf)) {
                g_backdrop_px.resize(static_cast<std::size_t>(w) * h * 4);
                // ABGR8888 names the bits from the top, so in memory the bytes lie as R, G, B, A,
                // the order backdrop_luminance reads.
                wlr_texture_read_pixels_options o{g_backdrop_px.data(), DRM_FORMAT_ABGR8888,
                                                  static_cast<std::uint32_t>(w) * 4, 0, 0, {0, 0, w, h}};
                ok = wlr_texture_read_pixels(tex, &o);
                wlr_texture_destroy(tex);
            }
        }
    }
    // Gives the buffer back to the swapchain on failure too; otherwise its slots would run out.
    wlr_buffer_unlock(buf);
    return ok;
}

void send_map(tanvo_backdrop* b) {
    wl_resource* r = b->resource;
    tanvo_backdrop_v1_send_map_begin(r, static_cast<std::uint32_t>(b->map_cols), static_cast<std::uint32_t>(b->map_rows),
                                     static_cast<std::uint32_t>(b->map_cell), b->map_x, b->map_y);
    const int per = backdrop_rows_per_event(b->map_cols);
    // With 120 columns and 68 rows the events start at rows 0, 31 and 62 and carry 31, 31 and 6
    // rows.
    for (int row = 0; row < b->map_rows; row += per) {
        const int n = std::min(per, b->map_rows - row);
        wl_array a;
        wl_array_init(&a);
        const std::size_t bytes = static_cast<std::size_t>(n) * b->map_cols;
        if (void* p = wl_array_add(&a, bytes)) {
            std::memcpy(p, b->map.data() + static_cast<std::size_t>(row) * b->map_cols, bytes);
            tanvo_backdrop_v1_send_map_rows(r, static_cast<std::uint32_t>(row), &a);
        }
        wl_array_release(&a);
    }
    tanvo_backdrop_v1_send_map_done(r);
}

// Needs a non-null surface, which backdrop_tick checks. The early returns for a missing node, size
// or output leave the state alone, so a later tick tries again.
void measure(tanvo_backdrop* b) {
    tanvo_server* s = b->server;
    if (!b->surface->mapped) {
        b->measured = b->sent = false;
        return;
    }
    wlr_scene_buffer* sb = find_buffer(&s->scene->tree.node, b->surface);
    if (!sb || !sb->node.parent) return;
    int sx = 0, sy = 0;
    wlr_scene_node_coords(&sb->node, &sx, &sy);
    const wlr_box surface_box{sx, sy, b->surface->current.width, b->surface->current.height};
    if (surface_box.width <= 0 || surface_box.height <= 0) return;
    wlr_box region{};
    long best = 0;
    tanvo_output* o;
    // Only the part on the output with the largest overlap is measured; on equal areas the first
    // in the list wins. A window with 300 pixels of its width on one screen and 700 on the next is
    // measured on the second.
    wl_list_for_each(o, &s->outputs, link) {
        if (!output_enabled(o)) continue;
        wlr_box ob, meet;
        output_box(o, &ob);
        if (!wlr_box_intersection(&meet, &ob, &surface_box)) continue;
        const long area = static_cast<long>(meet.width) * meet.height;
        if (area > best) {
            best = area;
            region = meet;
        }
    }
    if (best == 0) return;
    // The walk stops at the tree holding the surface's buffer, not at the buffer, so siblings
    // stacked lower in that tree do not count as being behind.
    wlr_scene_node* stop = &sb->node.parent->node;
    const std::uint64_t fp = fingerprint(s, stop, region);
    if (b->measured && fp == b->fingerprint) return;

    int w, h;
    const double scale = backdrop_scale(region.width, region.height, &w, &h);
    // On failure the old fingerprint stays, so the content still counts as changed and is rendered
    // again at the next tick.
    if (!render_behind(s, stop, region, scale, w, h)) return;
    const std::size_t n = static_cast<std::size_t>(w) * h;
    g_backdrop_lum.resize(n);
    backdrop_luminance(g_backdrop_px.data(), static_cast<int>(n), g_backdrop_lum.data());
    const bool glass = bg_effect_caps() != 0;
    int cell_size = b->as_shown ? 6 : 16;
    // When blur may be drawn, the plane is blurred to resemble what shows through, unless the
    // client asked for the picture as shown.
    if (glass && !b->as_shown) {
        const double reach = g_config.s.glass == 0 ? g_backdrop_blur_reach / 2.0 : g_backdrop_blur_reach;
        // The reach is scaled down with the picture: a reach of 40 at scale 0.25 gives radius 5.
        // With the setting at 0 it is halved first, and 2.5 rounds to 3.
        const int radius = static_cast<int>(std::lround(reach * scale * 0.5));
        if (radius >= 1) {
            g_backdrop_lum_tmp.resize(n);
            for (int k = 0; k < 2; ++k) backdrop_box_blur(g_backdrop_lum.data(), g_backdrop_lum_tmp.data(), w, h, radius);
        }
    }
    // Cell sizes are given in layout pixels and shrink with the picture: at scale 0.25, 16 becomes
    // 4 and 6 becomes 2 (1.5 rounded).
    const int cell = std::max(1, static_cast<int>(std::lround(cell_size * scale)));
    const bool map_wanted = b->want_map && wl_resource_get_version(b->resource) >= 3;
    Backdrop_Values v = backdrop_cells(g_backdrop_lum.data(), w, h, cell, map_wanted);
    b->measured = true;
    b->fingerprint = fp;
    // Compared with the values last sent, not last measured, so a slow drift adds up until it is
    // reported.
    if (!b->sent || backdrop_values_differ(v, b->last_min, b->last_avg, b->last_max)) {
        tanvo_backdrop_v1_send_luminance(b->resource, v.min, v.avg, v.max);
        b->sent = true;
        b->last_min = v.min;
        b->last_avg = v.avg;
        b->last_max = v.max;
    }
    if (!map_wanted || v.map.empty()) return;
    // The true cell size after rounding, back in layout pixels: the 6 that became 2 at scale 0.25
    // is announced as 8.
    const int map_cell = static_cast<int>(std::lround(cell / scale));
    // The map's origin within the surface: a surface starting 50 pixels left of its output gets an
    // x of 50.
    const int mx = region.x - surface_box.x, my = region.y - surface_box.y;
    if (b->map_sent && b->map_cols == v.cols && b->map_rows == v.rows && b->map_cell == map_cell && b->map_x == mx &&
        b->map_y == my && !backdrop_maps_differ(b->map, v.map))
        return;
    // Stored before send_map, which reads the map and its dimensions from the object.
    b->map = std::move(v.map);
    b->map_cols = v.cols;
    b->map_rows = v.rows;
    b->map_cell = map_cell;
    b->map_x = mx;
    b->map_y = my;
    b->map_sent = true;
    send_map(b);
}

int backdrop_tick(void*) {
    // The timer fires once per arming. The flags must be cleared before backdrop_schedule below,
    // which would otherwise take it for still pending and stop the cycle.
    g_backdrop_timer_armed = g_backdrop_timer_soon = false;
    tanvo_backdrop* b;
    wl_list_for_each(b, &g_backdrops, link) if (!b->sent) b->first_tries = std::min(b->first_tries + 1, 8);
    // Under a fullscreen window the tick returns without arming the timer again; the next call of
    // backdrop_schedule, such as from a surface commit, resumes it.
    if (!g_backdrop_server || fullscreen_shown()) return 0;
    wl_list_for_each(b, &g_backdrops, link) {
        if (!b->surface) continue;
        measure(b);
    }
    backdrop_schedule();
    return 0;
}

// ---- requests ----

tanvo_backdrop* backdrop_of(wlr_surface* surface) {
    tanvo_backdrop* b;
    wl_list_for_each(b, &g_backdrops, link) if (b->surface == surface) return b;
    return nullptr;
}

void detach_surface(tanvo_backdrop* b) {
    // Runs when the surface goes and again when the object does; the test keeps the listeners from
    // being unlinked twice.
    if (!b->surface) return;
    wl_list_remove(&b->surface_commit.link);
    wl_list_remove(&b->surface_unmap.link);
    wl_list_remove(&b->surface_destroy.link);
    b->surface = nullptr;
}

// Measuring waits for the timer, so a burst of commits costs one measurement.
void on_surface_commit(wl_listener*, void*) { backdrop_schedule(); }

// A surface shown again gets a fresh value at once, even when nothing behind changed.
void on_surface_unmap(wl_listener* l, void*) {
    tanvo_backdrop* b = wl_container_of(l, b, surface_unmap);
    b->measured = b->sent = false;
    b->first_tries = 0;
}

// The object stays in the list until its resource is destroyed; with a null surface the tick
// passes it over.
void on_surface_destroy(wl_listener* l, void*) {
    tanvo_backdrop* b = wl_container_of(l, b, surface_destroy);
    detach_surface(b);
}

void obj_destroy(wl_client*, wl_resource* r) { wl_resource_destroy(r); }

tanvo_backdrop* obj(wl_resource* r) { return static_cast<tanvo_backdrop*>(wl_resource_get_user_data(r)); }

// A one-way switch: finer cells and no blur from now on. Old values were taken differently, so
// both flags are cleared and a new luminance event follows even if the numbers agree.
void obj_measure_as_shown(wl_client*, wl_resource* r) {
    tanvo_backdrop* b = obj(r);
    if (b->as_shown) return;
    b->as_shown = true;
    b->measured = b->sent = false;
    b->first_tries = 0;
    backdrop_schedule();
}

void obj_watch_map(wl_client*, wl_resource* r) {
    tanvo_backdrop* b = obj(r);
    if (b->want_map) return;
    b->want_map = true;
    // `sent` stays as it is: the luminance is still valid, and only the unchanged fingerprint must
    // not hold back the first map. A client that already has its luminance thus gets the map at
    // the ordinary pace.
    b->measured = b->map_sent = false;
    b->first_tries = 0;
    backdrop_schedule();
}

const struct tanvo_backdrop_v1_interface obj_impl = {obj_destroy, obj_measure_as_shown, obj_watch_map};

// Runs for a destroy request and for a client that disconnects alike, so all cleanup of the object
// belongs here.
void obj_resource_destroy(wl_resource* r) {
    tanvo_backdrop* b = obj(r);
    detach_surface(b);
    wl_list_remove(&b->link);
    delete b;
    // With the last object gone the shared buffers are released; during shutdown that is left to
    // backdrop_shutdown.
    if (wl_list_empty(&g_backdrops) && g_backdrop_server && !g_backdrop_server->shutting_down) free_measuring_state();
}

void mgr_destroy(wl_client*, wl_resource* r) { wl_resource_destroy(r); }

void mgr_get(wl_client* client, wl_resource* mgr, std::uint32_t id, wl_resource* surface_res) {
    wlr_surface* surface = wlr_surface_from_resource(surface_res);
    // One object per surface: a second is a protocol error, which ends the client's connection.
    if (backdrop_of(surface)) {
        wl_resource_post_error(mgr, TANVO_BACKDROP_MANAGER_V1_ERROR_BACKDROP_EXISTS,
                               "the surface already has a tanvo_backdrop_v1");
        return;
    }
    auto* b = new (std::nothrow) tanvo_backdrop{};
    wl_resource* r =
        b ? wl_resource_create(client, &tanvo_backdrop_v1_interface, wl_resource_get_version(mgr), id) : nullptr;
    if (!r) {
        // `b` may be null here, when its own allocation failed; deleting null does nothing.
        delete b;
        wl_client_post_no_memory(client);
        return;
    }
    b->server = static_cast<tanvo_server*>(wl_resource_get_user_data(mgr));
    b->resource = r;
    b->surface = surface;
    listen(&surface->events.commit, &b->surface_commit, on_surface_commit);
    listen(&surface->events.unmap, &b->surface_unmap, on_surface_unmap);
    listen(&surface->events.destroy, &b->surface_destroy, on_surface_destroy);
    wl_list_insert(&g_backdrops, &b->link);
    // Stores `b` as the user data that obj() reads and sets the destructor that frees it.
    wl_resource_set_implementation(r, &obj_impl, b, obj_resource_destroy);
    backdrop_schedule();
}

const struct tanvo_backdrop_manager_v1_interface mgr_impl = {mgr_destroy, mgr_get};

void mgr_bind(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    wl_resource* r = wl_resource_create(client, &tanvo_backdrop_manager_v1_interface, static_cast<int>(version), id);
    if (!r) {
        wl_client_post_no_memory(client);
        return;
    }
    wl_resource_set_implementation(r, &mgr_impl, data, nullptr);
}

}  // namespace

void backdrop_schedule() {
    if (!g_backdrop_timer || wl_list_empty(&g_backdrops)) return;
    bool waiting = false;
    tanvo_backdrop* b;
    wl_list_for_each(b, &g_backdrops, link) waiting = waiting || waits_for_first(b);
    if (waiting) {
        // A fast wait already pending is left alone, since restarting it on each commit could put
        // the tick off again and again. A pending 250 ms wait is cut to 16.
        if (!(g_backdrop_timer_armed && g_backdrop_timer_soon)) arm(16, true);
    } else if (!g_backdrop_timer_armed) {
        arm(250, false);
    }
}

void backdrop_init(tanvo_server* s, int blur_reach) {
    g_backdrop_server = s;
    g_backdrop_blur_reach = blur_reach;
    // Version 3 is the highest offered, and the lowest for which measure sends maps.
    sandbox_hide(wl_global_create(s->display, &tanvo_backdrop_manager_v1_interface, 3, s, mgr_bind));
    g_backdrop_timer = wl_event_loop_add_timer(s->loop, backdrop_tick, nullptr);
}

void backdrop_shutdown() {
    if (g_backdrop_timer) wl_event_source_remove(g_backdrop_timer);
    // Nulled so that a later backdrop_schedule, from a commit for instance, returns at once
    // instead of using the removed timer.
    g_backdrop_timer = nullptr;
    free_measuring_state();
}

}  // namespace comp
