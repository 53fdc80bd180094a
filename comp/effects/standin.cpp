// Animation snapshots: a short-lived copy of a window's visible nodes (sharing the
// client's buffers) that moves and fades while the window itself is hidden, resized or
// gone; and the minimize, restore, close and wobble effects that play on them. Snapshots hold
// their window by id, so one whose window went away finishes on its own.
#include "comp/effects/standin.hpp"
#include "comp/effects/anim_time.hpp"
#include "comp/server/config.hpp"
#include "comp/output/draw.hpp"
#include "comp/effects/fx.hpp"
#include "comp/effects/glass.hpp"
#include "comp/effects/motion.hpp"
#include "comp/effects/shards.hpp"
#include "comp/server/server.hpp"
#include "comp/effects/shader_fx.hpp"
#include "comp/protocols/taskbar.hpp"
#include "comp/effects/wobble.hpp"

#include <cairo.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <list>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace comp {

namespace {

struct Copy {
    wlr_scene_node* node = nullptr;
    int x = 0, y = 0, w = 0, h = 0;
    float alpha = 1;
    float colour[4] = {};
    bool is_shadow = false;
    Shadow_Look shadow{};  // what a shadow copy draws at full size
    wlr_fbox src{};        // a cut shard's share of its buffer
    int cell = -1;         // the cell a shard of a broken snapshot belongs to
};

struct Standin {
    std::uint32_t owner = 0;  // the window, 0 once it is gone
    wlr_scene_tree* tree = nullptr;
    std::vector<Copy> copies;
    int win_w = 0, win_h = 0;
    Motion motion;
    Fbox now;
    double a_now = 1;
    std::int64_t t0 = 0;
    int ms = 0;
    int effect = 0;        // the setting a morph plays
    double shown_at = -1;  // a morph's progress when its window showed again
    wl_listener tree_destroy{};
    // A snapshot broken into moving shards: what its shards share, their cells (in the
    // frame of the cut box, which lies at cut_x, cut_y of the window) and the effect's
    // progress, which runs from g0 to g1 along the motion.
    Shard_Scene shard;
    std::vector<Fbox> cells;
    double cut_x = 0, cut_y = 0;
    double g = 0, g0 = 0, g1 = 1;
};
std::list<Standin> g_standins;  // newest first

void tree_gone(wl_listener* l, void*) {
    Standin* si = wl_container_of(l, si, tree_destroy);
    wl_list_remove(&si->tree_destroy.link);
    si->tree = nullptr;
    si->copies.clear();
}

void free_standin(std::list<Standin>::iterator it) {
    if (it->tree) {
        wl_list_remove(&it->tree_destroy.link);
        wlr_scene_node_destroy(&it->tree->node);
    }
    g_standins.erase(it);
}
void free_standin(const Standin* si) {
    for (auto it = g_standins.begin(); it != g_standins.end(); ++it)
        if (&*it == si) {
            free_standin(it);
            return;
        }
}

// `shown` copies `src` even when it is disabled, and `carry` passes that on to that many
// levels of trees below it.
void copy_node(Standin& si, tanvo_toplevel* t, wlr_scene_node* src, int ox, int oy, bool shown, int carry = 0) {
    if (!src->enabled && !shown) return;
    ox += src->x;
    oy += src->y;
    if (src->type == WLR_SCENE_NODE_TREE) {
        wlr_scene_node* child;
        wl_list_for_each(child, &wlr_scene_tree_from_node(src)->children, link)
            copy_node(si, t, child, ox, oy, shown && carry > 0, carry - 1);
        return;
    }
    if (src->type == WLR_SCENE_NODE_BUFFER) {
        wlr_scene_buffer* b = wlr_scene_buffer_from_node(src);
        if (!b->buffer || !(wlr_scene_surface_try_from_buffer(b) || scene_buffer_is_cairo(b))) return;
        int w = b->dst_width, h = b->dst_height;
        if (w < 1 || h < 1) {
            w = b->buffer->width, h = b->buffer->height;
            if (b->transform & WL_OUTPUT_TRANSFORM_90) std::swap(w, h);
        }
        wlr_scene_buffer* c = wlr_scene_buffer_create(si.tree, b->buffer);
        if (!c) return;
        c->point_accepts_input = picture_no_input;
        if (b->src_box.width > 0 && b->src_box.height > 0) wlr_scene_buffer_set_source_box(c, &b->src_box);
        wlr_scene_buffer_set_transform(c, b->transform);
        fx_set_corners(&c->node, fx_corners_of(src));
        glass_copy(src, &c->node);
        si.copies.push_back({&c->node, ox, oy, w, h, b->opacity, {}});
        return;
    }
    if (src->type == WLR_SCENE_NODE_RECT) {
        wlr_scene_rect* r = wlr_scene_rect_from_node(src);
        if (r->width < 1 || r->height < 1) return;
        wlr_scene_rect* c = wlr_scene_rect_create(si.tree, r->width, r->height, r->color);
        if (!c) return;
        c->node.data = nullptr;
        fx_set_corners(&c->node, fx_corners_of(src));
        glass_copy(src, &c->node);
        Copy k{&c->node, ox, oy, r->width, r->height, 1, {}};
        for (int i = 0; i < 4; ++i) k.colour[i] = r->color[i];
        si.copies.push_back(k);
        return;
    }
    // The drop shadow (scenefx only) goes along as a live shadow.
    if (Shadow_Look look; fx_shadow_of(src, &look)) {
        if (look.width < 1 || look.height < 1) return;
        wlr_scene_node* c = fx_shadow_create(si.tree, look);
        if (!c) return;
        Copy k{c, ox, oy, look.width, look.height, 1, {}};
        k.is_shadow = true;
        k.shadow = look;
        si.copies.push_back(k);
    }
    (void)t;
}

// Draws a broken snapshot: `box` places the window (at its own size) and every shard
// stands where its cell is at the effect's progress.
void show_shards(Standin& si, const Fbox& box) {
    const Show_Scale k = show_scale(box, si.win_w, si.win_h);
    for (Copy& c : si.copies) {
        double x = c.x, y = c.y, w = c.w, h = c.h, a = 1, focus = 0;
        if (c.cell >= 0 && static_cast<std::size_t>(c.cell) < si.cells.size()) {
            const Fbox& cell = si.cells[static_cast<std::size_t>(c.cell)];
            const Shard_Place at = shard_at(si.shard, cell, c.cell, si.g);
            const double kx = cell.w > 0 ? at.box.w / cell.w : 1, ky = cell.h > 0 ? at.box.h / cell.h : 1;
            x = si.cut_x + at.box.x + (c.x - si.cut_x - cell.x) * kx;
            y = si.cut_y + at.box.y + (c.y - si.cut_y - cell.y) * ky;
            w = c.w * kx, h = c.h * ky;
            a = at.alpha, focus = at.focus;
        }
        x *= k.kx, y *= k.ky, w *= k.kx, h *= k.ky;
        wlr_scene_node_set_enabled(c.node, a > 0);
        wlr_scene_node_set_position(c.node, static_cast<int>(std::lround(box.x + x)),
                                    static_cast<int>(std::lround(box.y + y)));
        const int iw = std::max(1, static_cast<int>(std::lround(w))), ih = std::max(1, static_cast<int>(std::lround(h)));
        if (c.is_shadow) {
            // Shadows stay whole and are gone early in the effect.
            fx_shadow_apply(c.node,
                            shadow_scaled(c.shadow, k.kx, k.ky, si.a_now * shader_shadow_fade(si.shard.kind, si.g, 0)));
        } else if (c.node->type == WLR_SCENE_NODE_BUFFER) {
            wlr_scene_buffer* b = wlr_scene_buffer_from_node(c.node);
            wlr_scene_buffer_set_dest_size(b, iw, ih);
            wlr_scene_buffer_set_opacity(b, static_cast<float>(std::min(1.0, si.a_now * c.alpha * a)));
            if (c.src.width > 0 && c.src.height > 0) {
                // Flattening: the shard shows less and less of its share, down to one
                // buffer pixel at its centre stretched over the whole shard.
                const double sw = c.src.width + (std::min(c.src.width, 1.0) - c.src.width) * focus,
                             sh = c.src.height + (std::min(c.src.height, 1.0) - c.src.height) * focus;
                const wlr_fbox centre = {c.src.x + (c.src.width - sw) / 2, c.src.y + (c.src.height - sh) / 2, sw, sh};
                wlr_scene_buffer_set_source_box(b, &centre);
                wlr_scene_buffer_set_filter_mode(b, focus > 0.5 ? WLR_SCALE_FILTER_NEAREST : WLR_SCALE_FILTER_BILINEAR);
            }
        } else {
            wlr_scene_rect* r = wlr_scene_rect_from_node(c.node);
            wlr_scene_rect_set_size(r, iw, ih);
            float col[4];
            for (int i = 0; i < 4; ++i) col[i] = static_cast<float>(c.colour[i] * si.a_now * a);
            wlr_scene_rect_set_color(r, col);
        }
    }
}

// Draws the snapshot scaled into `box` at opacity `alpha`.
void show(Standin& si, const Fbox& box, double alpha) {
    si.a_now = std::clamp(alpha, 0.0, 1.0);
    si.now = box;
    if (si.shard.kind) {
        show_shards(si, box);
        return;
    }
    const Show_Scale k = show_scale(box, si.win_w, si.win_h);
    for (Copy& c : si.copies) {
        wlr_scene_node_set_position(c.node, static_cast<int>(std::lround(box.x + c.x * k.kx)),
                                    static_cast<int>(std::lround(box.y + c.y * k.ky)));
        const int w = std::max(1, static_cast<int>(c.w * k.kx + 0.5)),
                  h = std::max(1, static_cast<int>(c.h * k.ky + 0.5));
        if (c.is_shadow) {
            fx_shadow_apply(c.node, shadow_scaled(c.shadow, k.kx, k.ky, si.a_now));
        } else if (c.node->type == WLR_SCENE_NODE_BUFFER) {
            wlr_scene_buffer* b = wlr_scene_buffer_from_node(c.node);
            wlr_scene_buffer_set_dest_size(b, w, h);
            wlr_scene_buffer_set_opacity(b, static_cast<float>(std::min(1.0, si.a_now * c.alpha)));
        } else {
            wlr_scene_rect* r = wlr_scene_rect_from_node(c.node);
            wlr_scene_rect_set_size(r, w, h);
            float col[4];
            for (int i = 0; i < 4; ++i) col[i] = static_cast<float>(c.colour[i] * si.a_now);
            wlr_scene_rect_set_color(r, col);
        }
    }
}

Standin* make(tanvo_toplevel* t, Standin_Job job) {
    if (!t->scene_tree || !t->scene_tree->node.parent) return nullptr;
    const wlr_box g = tl_geometry(t);
    if (g.width <= 0 || g.height <= 0) return nullptr;
    g_standins.emplace_front();
    Standin& si = g_standins.front();
    si.owner = t->id;
    si.motion.job = job;
    si.win_w = g.width;
    si.win_h = g.height;
    si.tree = wlr_scene_tree_create(t->scene_tree->node.parent);
    if (!si.tree) {
        g_standins.pop_front();
        return nullptr;
    }
    si.tree_destroy.notify = tree_gone;
    wl_signal_add(&si.tree->node.events.destroy, &si.tree_destroy);
    wlr_scene_node* child;
    wl_list_for_each(child, &t->scene_tree->children, link) {
        if (t->ring && child == &t->ring->node) continue;
        const bool decor = dec_is_ours(t, child) || (t->dim && child == &t->dim->node) || child == t->shadow;
        // The client's surface tree goes along whole even when an unmap has just hidden
        // its main surface, so a closing window still has its picture.
        const bool surfaces = child == t->surface_node;
        copy_node(si, t, child, 0, 0, !t->shaded && !decor, surfaces ? 1 : 0);
    }
    if (si.copies.empty()) {
        free_standin(g_standins.begin());
        return nullptr;
    }
    wlr_scene_node_place_above(&si.tree->node, &t->scene_tree->node);
    show(si, {double(t->scene_tree->node.x), double(t->scene_tree->node.y), double(g.width), double(g.height)}, 1);
    return &si;
}

// Moves the snapshot into `to` without moving it on screen.
void move_into(Standin& si, wlr_scene_tree* to) {
    if (!si.tree || !to || si.tree->node.parent == to) return;
    int ox, oy, nx, ny;
    wlr_scene_node_coords(&si.tree->node.parent->node, &ox, &oy);
    wlr_scene_node_coords(&to->node, &nx, &ny);
    wlr_scene_node_reparent(&si.tree->node, to);
    Fbox b = si.now;
    b.x += ox - nx;
    b.y += oy - ny;
    show(si, b, si.a_now);
}

// Moves the snapshot above every window without moving it on screen.
void lift(tanvo_server* s, Standin& si) {
    move_into(si, s->fx_tree);
}

void play(tanvo_server* s, Standin& si, const Fbox& to, double a1, int ms) {
    si.motion.from = si.now;
    si.motion.a0 = si.a_now;
    si.motion.to = to;
    si.motion.a1 = a1;
    si.motion.feel = g_config.s.anim_feel;
    si.ms = anim_ms(ms);
    si.t0 = g_anim_now();
    show(si, si.motion.from, si.motion.a0);
    anim_kick(s);
}

Standin* standin_of(std::uint32_t id) {
    for (Standin& si : g_standins)
        if (si.owner == id) return &si;
    return nullptr;
}

// The window's spot on the bar: inside its task-bar icon, else on the output's bar.
Fbox spot_of(tanvo_toplevel* t) {
    tanvo_server* s = t->server;
    const wlr_box g = tl_geometry(t);
    wlr_box icon;
    if (taskbar_icon_box(s, t->id, &icon)) {
        const Fbox f = {double(icon.x), double(icon.y), double(icon.width), double(icon.height)};
        return bar_spot(g.width, g.height, &f, 0, 0);
    }
    double px = 0, py = -24;
    tanvo_output* o = t->workspace ? t->workspace->output : nullptr;
    if (o) {
        wlr_box ob;
        output_box(o, &ob);
        px = ob.x + ob.width / 2.0;
        py = ob.y + ob.height - 24;
        int best = 0;
        tanvo_layer_surface* l;
        wl_list_for_each(l, &s->layer_surfaces, link) {
            wlr_layer_surface_v1* ls = l->layer_surface;
            if (ls->output != o->wlr_output || !ls->surface->mapped || ls->current.exclusive_zone <= 0) continue;
            const std::uint32_t a = ls->current.anchor;
            const bool tb = (a & 1) && (a & 2), lr = (a & 4) && (a & 8);
            const int rank = tb && !lr ? 3 : ((a & 2) && !(a & 1)) ? 2 : 1;
            if (rank <= best) continue;
            best = rank;
            px = l->scene->tree->node.x + ls->surface->current.width / 2.0;
            py = l->scene->tree->node.y + ls->surface->current.height / 2.0;
        }
    }
    return bar_spot(g.width, g.height, nullptr, px, py);
}

// Shown on screen, by its own nodes or by a snapshot standing in for it.
bool shown(tanvo_toplevel* t) {
    return t->scene_tree && (tl_shown(t) || t->zooming || t->morphing || t->restoring || t->wobbling);
}

Fbox tree_box(tanvo_toplevel* t, int w, int h) {
    return {double(t->scene_tree->node.x), double(t->scene_tree->node.y), double(w), double(h)};
}

// The client drew the size it was asked for, within 2 px (a size never asked counts as drawn).
bool drew_wanted_size(tanvo_toplevel* t) {
    if (t->want_w <= 0 || t->want_h <= 0) return true;
    const wlr_box g = tl_geometry(t);
    return std::abs(g.width - t->want_w) <= 2 && std::abs(g.height - t->want_h) <= 2;
}

void show_window(tanvo_toplevel* t) {
    if (!t->minimized && t->scene_tree) tl_set_shown(t, true);
}

// One clock step of a morph snapshot; false once it is over (and freed).
bool morph_step(tanvo_server* s, std::list<Standin>::iterator it, std::int64_t now) {
    Standin& si = *it;
    tanvo_toplevel* t = si.owner ? toplevel_by_id(s, si.owner) : nullptr;
    if (!t || !si.tree) {
        free_standin(it);
        return false;
    }
    const double p = si.ms > 0 ? std::max(0.0, double(now - si.t0) / si.ms) : 1;
    if (t->morphing && !t->morph_shown && (p >= 1 || (p >= morph_show_point(si.effect) && drew_wanted_size(t)))) {
        t->morph_shown = true;
        show_window(t);
        si.shown_at = p;
    }
    if (morph_over(p, si.shown_at)) {
        if (t->morphing && !t->morph_shown) show_window(t);
        t->morphing = false;
        free_standin(it);
        return false;
    }
    show(si, morph_box(si.effect, si.motion.from, si.motion.to, p, si.motion.feel), morph_alpha(p, si.shown_at));
    return true;
}

// Shadow pictures for the snapshots whose shadow bends with the window: four cached
// pictures (each holding one reference), the least recently used replaced.
struct Shadow_Pictures {
    Shadow_Slots slots;
    std::array<cairo_buffer*, 4> buf{};
};
Shadow_Pictures g_shpic;

// The shadow as a picture (a reference for the caller), or null when it is too large.
cairo_buffer* shadow_picture(const Shadow_Look& s) {
    if (!shadow_as_picture(Sh_Wobble, s.width, s.height)) return nullptr;
    Shadow_Key key;
    key.w = s.width, key.h = s.height, key.radius = s.radius, key.sigma = s.sigma;
    // The renderer takes the colour premultiplied; the picture is drawn from the straight one.
    const float a = s.colour[3];
    for (int i = 0; i < 3; ++i) key.colour[static_cast<std::size_t>(i)] = a > 0 ? std::min(1.f, s.colour[i] / a) : 0;
    key.colour[3] = a;
    key.clip = s.clip;
    key.clip_corners = s.clip_corners;
    const Shadow_Slots::Pick pick = g_shpic.slots.pick(key);
    cairo_buffer*& slot = g_shpic.buf[static_cast<std::size_t>(pick.slot)];
    if (!pick.hit || !slot) {
        if (slot) wlr_buffer_drop(&std::exchange(slot, nullptr)->base);
        cairo_t* cr;
        cairo_buffer* cb = cairo_buffer_create(s.width, s.height, &cr);
        cairo_destroy(cr);
        cairo_surface_flush(cb->surface);
        shadow_pixels(key, reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(cb->surface)),
                      cairo_image_surface_get_stride(cb->surface) / 4);
        cairo_surface_mark_dirty(cb->surface);
        slot = cb;
    }
    wlr_buffer_lock(&slot->base);
    return slot;
}

// A live shadow copy turned into a picture the shards can bend; false when it stays live.
bool shadow_to_picture(Standin& si, Copy& c) {
    cairo_buffer* pic = shadow_picture(c.shadow);
    if (!pic) return false;
    wlr_scene_buffer* b = wlr_scene_buffer_create(si.tree, nullptr);
    if (!b) {
        wlr_buffer_drop(&pic->base);
        return false;
    }
    b->point_accepts_input = picture_no_input;
    scene_buffer_set_cairo_held(b, pic);
    wlr_scene_node_place_above(&b->node, c.node);
    wlr_scene_node_set_position(&b->node, c.node->x, c.node->y);
    wlr_scene_buffer_set_dest_size(b, c.w, c.h);
    wlr_scene_node_destroy(c.node);
    c.node = &b->node;
    c.is_shadow = false;
    c.alpha = 1;
    return true;
}

// Wobbly windows: the grid of each wobbling window, by id.
std::unordered_map<std::uint32_t, Wobble> g_wobbles;

// The window with its title bar, in scene coordinates.
Box wobble_box(tanvo_toplevel* t) {
    const wlr_box g = tl_geometry(t);
    const int top = t->ssd && !t->fullscreen && !t->stack_id ? titlebar_h() : 0;
    return {t->scene_tree->node.x, t->scene_tree->node.y - top, std::max(1, g.width), top + std::max(1, g.height)};
}

bool tiled_here(tanvo_toplevel* t) {
    return t->workspace && t->workspace->layout == TANVO_LAYOUT_TILING && !t->floating && !t->fullscreen;
}

// One shard of a copy: its share of the copy each way, 0…1.
struct Cut {
    double u0, v0, u1, v1;
};

// Whether a copy can be cut into shards: rectangles, and pictures drawn untransformed.
bool cuttable(const Copy& c) {
    if (c.is_shadow) return false;
    if (c.node->type != WLR_SCENE_NODE_BUFFER) return true;
    wlr_scene_buffer* b = wlr_scene_buffer_from_node(c.node);
    return b->buffer && b->transform == WL_OUTPUT_TRANSFORM_NORMAL;
}

// Cuts a cuttable copy into shards, each a copy of its own showing its share of the same
// buffer (the first keeps the copy's node), in the copy's place in the stack, rounded
// only at the copy's own corners. Each shard rests where its share of the copy lay; a
// shard that could not be made has no node.
std::vector<Copy> split(Standin& si, const Copy& c, const std::vector<Cut>& cuts) {
    std::vector<Copy> out;
    wlr_scene_buffer* b = c.node->type == WLR_SCENE_NODE_BUFFER ? wlr_scene_buffer_from_node(c.node) : nullptr;
    wlr_fbox src = b ? b->src_box : wlr_fbox{};
    if (b && (src.width <= 0 || src.height <= 0)) src = {0, 0, double(b->buffer->width), double(b->buffer->height)};
    const Look_Corners corners = fx_corners_of(c.node);
    wlr_scene_node* below = c.node;
    bool first = true;
    for (const Cut& p : cuts) {
        wlr_scene_node* node = c.node;
        if (!first) {
            if (b) {
                wlr_scene_buffer* n = wlr_scene_buffer_create(si.tree, b->buffer);
                if (n) {
                    n->point_accepts_input = picture_no_input;
                    wlr_scene_buffer_set_opacity(n, b->opacity);
                }
                node = n ? &n->node : nullptr;
            } else {
                wlr_scene_rect* n = wlr_scene_rect_create(si.tree, 1, 1, c.colour);
                node = n ? &n->node : nullptr;
            }
            if (!node) {  // no memory for it: the shard stays out
                out.push_back({});
                continue;
            }
            wlr_scene_node_place_above(node, below);
            below = node;
        }
        first = false;
        const bool left = p.u0 <= 0, right = p.u1 >= 1, top = p.v0 <= 0, bottom = p.v1 >= 1;
        fx_set_corners(node, {top && left ? corners.tl : 0, top && right ? corners.tr : 0,
                              bottom && right ? corners.br : 0, bottom && left ? corners.bl : 0});
        Copy k = c;
        k.node = node;
        k.x = static_cast<int>(std::lround(c.x + p.u0 * c.w));
        k.y = static_cast<int>(std::lround(c.y + p.v0 * c.h));
        k.w = std::max(1, static_cast<int>(std::lround(c.x + p.u1 * c.w)) - k.x);
        k.h = std::max(1, static_cast<int>(std::lround(c.y + p.v1 * c.h)) - k.y);
        if (b) {
            k.src = {src.x + p.u0 * src.width, src.y + p.v0 * src.height, (p.u1 - p.u0) * src.width,
                     (p.v1 - p.v0) * src.height};
            wlr_scene_buffer_set_source_box(wlr_scene_buffer_from_node(node), &k.src);
        }
        out.push_back(k);
    }
    return out;
}

// Breaks a fresh snapshot of window `t` into the cells of effect `kind`: every share of a
// picture or rectangle that falls in a cell becomes a shard of its own; pictures drawn
// turned stay whole, in the cell of their centre, and the shadow stays whole. `target`
// is what the effect aims at, in the coordinates of the snapshot's box. False when
// there is nothing to break (the snapshot then stays whole).
bool break_up(Standin& si, int kind, tanvo_toplevel* t, const Fbox* target) {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool any = false;
    for (const Copy& c : si.copies) {
        if (c.is_shadow) continue;
        x0 = any ? std::min(x0, c.x) : c.x, y0 = any ? std::min(y0, c.y) : c.y;
        x1 = any ? std::max(x1, c.x + c.w) : c.x + c.w, y1 = any ? std::max(y1, c.y + c.h) : c.y + c.h;
        any = true;
    }
    if (!any || x1 <= x0 || y1 <= y0) return false;
    const int w = x1 - x0, h = y1 - y0;
    si.cells = shard_cells(kind, w, h);
    if (si.cells.empty()) return false;
    si.cut_x = x0, si.cut_y = y0;
    si.shard = {};
    si.shard.kind = kind;
    si.shard.w = w, si.shard.h = h;
    si.shard.seed = static_cast<float>(g_anim_now() % 997) / 997.f;
    const Box now = {static_cast<int>(std::lround(si.now.x)) + x0, static_cast<int>(std::lround(si.now.y)) + y0, w, h};
    std::optional<int> bottom;
    if (t && t->workspace && t->workspace->output) {
        wlr_box ob;
        output_box(t->workspace->output, &ob);
        if (ob.height > 0) bottom = ob.y + ob.height;
    }
    const Box aim = target ? Box{static_cast<int>(target->x), static_cast<int>(target->y),
                                 std::max(1, static_cast<int>(target->w)), std::max(1, static_cast<int>(target->h))}
                           : now;
    si.shard.room = fx_shader_margins(kind, now, bottom, aim);
    si.shard.target = target ? Fbox{target->x - now.x, target->y - now.y, target->w, target->h}
                             : Fbox{0, 0, double(w), double(h)};
    const auto cell_of = [&](double x, double y) {
        for (std::size_t i = 0; i < si.cells.size(); ++i) {
            const Fbox& f = si.cells[i];
            if (x >= x0 + f.x && x < x0 + f.x + f.w && y >= y0 + f.y && y < y0 + f.y + f.h) return static_cast<int>(i);
        }
        return 0;
    };
    std::vector<Copy> out;
    for (Copy& c : si.copies) {
        if (!cuttable(c)) {
            if (!c.is_shadow) c.cell = cell_of(c.x + c.w / 2.0, c.y + c.h / 2.0);
            out.push_back(c);
            continue;
        }
        std::vector<Cut> cuts;
        std::vector<int> which;
        for (std::size_t i = 0; i < si.cells.size(); ++i) {
            const Fbox& f = si.cells[i];
            const double l = std::max(double(c.x), x0 + f.x), r = std::min(double(c.x + c.w), x0 + f.x + f.w);
            const double tp = std::max(double(c.y), y0 + f.y), bt = std::min(double(c.y + c.h), y0 + f.y + f.h);
            if (r - l < 0.5 || bt - tp < 0.5) continue;
            cuts.push_back({(l - c.x) / c.w, (tp - c.y) / c.h, (r - c.x) / c.w, (bt - c.y) / c.h});
            which.push_back(static_cast<int>(i));
        }
        if (cuts.empty()) {
            c.cell = cell_of(c.x + c.w / 2.0, c.y + c.h / 2.0);
            out.push_back(c);
            continue;
        }
        std::vector<Copy> cut = split(si, c, cuts);
        for (std::size_t i = 0; i < cut.size(); ++i) {
            if (!cut[i].node) continue;
            cut[i].cell = which[i];
            out.push_back(cut[i]);
        }
    }
    si.copies = std::move(out);
    si.g = 0;
    show(si, si.now, si.a_now);
    return true;
}

// Cuts every untransformed picture and rectangle of a fresh snapshot into shards bent by
// the grid. The shards are copies like any other (at their unbent places), so a snapshot
// that a minimize takes over flies on whole.
void bend(Standin& si, const Wobble& w, const Box& scene_box, int ox, int oy) {
    const Box box = {scene_box.x - ox, scene_box.y - oy, scene_box.width, scene_box.height};  // window coordinates
    std::vector<Copy> shards;
    for (Copy& c : si.copies) {
        if (c.is_shadow && !shadow_to_picture(si, c)) {
            // A live shadow stays whole and fades out as the window bends.
            Shadow_Look look = c.shadow;
            const double f = shader_shadow_fade(Sh_Wobble, 0, wobble_reach(w));
            for (float& v : look.colour) v = static_cast<float>(v * f);
            fx_shadow_apply(c.node, look);
            shards.push_back(c);
            continue;
        }
        if (!cuttable(c)) {
            shards.push_back(c);
            continue;
        }
        const Box rect = {c.x, c.y, c.w, c.h};
        const int most = std::max(32, (std::max(c.w, c.h) + 11) / 12);
        const std::vector<Mesh_Shard> bent = wobble_mesh(w, box, rect, most);
        std::vector<Cut> cuts;
        cuts.reserve(bent.size());
        for (const Mesh_Shard& p : bent) cuts.push_back({p.u0, p.v0, p.u1, p.v1});
        const std::vector<Copy> cut = split(si, c, cuts);
        for (std::size_t i = 0; i < cut.size(); ++i) {
            if (!cut[i].node) continue;
            const Box& d = bent[i].dst;
            wlr_scene_node_set_position(cut[i].node, ox + d.x, oy + d.y);
            if (cut[i].node->type == WLR_SCENE_NODE_BUFFER)
                wlr_scene_buffer_set_dest_size(wlr_scene_buffer_from_node(cut[i].node), d.width, d.height);
            else
                wlr_scene_rect_set_size(wlr_scene_rect_from_node(cut[i].node), d.width, d.height);
            shards.push_back(cut[i]);
        }
    }
    si.copies = std::move(shards);
}

void wobble_show(tanvo_toplevel* t, const Wobble& w) {
    for (auto it = g_standins.begin(); it != g_standins.end(); ++it)
        if (it->owner == t->id) {
            if (it->motion.job == Si_Wobble) free_standin(it);
            break;
        }
    Standin* si = make(t, Si_Wobble);
    if (!si) return;
    tl_set_shown(t, false);
    bend(*si, w, wobble_box(t), t->scene_tree->node.x, t->scene_tree->node.y);
}

}  // namespace

void wobble_start(tanvo_toplevel* t) {
    if (!g_config.s.wobbly_windows || !effects_allowed(t) || t->minimized || t->zooming || t->morphing ||
        t->restoring || tiled_here(t))
        return;
    tanvo_server* s = t->server;
    Wobble& w = g_wobbles[t->id];
    wobble_hold(w, t->wobbling, wobble_box(t), t->scene_tree->node.x, t->scene_tree->node.y, s->cursor->x, s->cursor->y,
                g_anim_now());
    t->wobbling = true;
    anim_kick(s);
}

void wobble_release(tanvo_toplevel* t) {
    if (auto it = g_wobbles.find(t->id); it != g_wobbles.end()) it->second.held = false;
}

void wobble_end(tanvo_toplevel* t) {
    g_wobbles.erase(t->id);
    if (!t->wobbling) return;
    t->wobbling = false;
    for (auto it = g_standins.begin(); it != g_standins.end(); ++it)
        if (it->owner == t->id) {
            if (it->motion.job == Si_Wobble) free_standin(it);
            break;
        }
    if (!t->minimized && t->scene_tree) tl_set_shown(t, true);
}

bool wobbles_step(tanvo_server* s, std::int64_t now) {
    bool busy = false;
    const Wobble_Feel f = {g_config.s.wobbly_amount, g_config.s.anim_feel, g_config.s.anim_speed, g_config.s.anim_slow};
    for (auto it = g_wobbles.begin(); it != g_wobbles.end();) {
        tanvo_toplevel* t = toplevel_by_id(s, it->first);
        Wobble& w = it->second;
        ++it;
        if (!t) continue;
        const bool goes_on = t->scene_tree && g_config.s.wobbly_windows && effects_allowed(t) && !t->minimized &&
                             !t->maximized && !t->fullscreen && (w.held || (!t->snapped && !tiled_here(t)));
        if (!goes_on || !wobble_step(w, t->scene_tree->node.x, t->scene_tree->node.y, wobble_box(t), now, f)) {
            wobble_end(t);  // `it` already points past it
            continue;
        }
        wobble_show(t, w);
        busy = true;
    }
    // Windows that went away.
    std::erase_if(g_wobbles, [&](const auto& e) { return !toplevel_by_id(s, e.first); });
    return busy;
}

void open_snapshot_end(tanvo_toplevel* t) {
    for (auto it = g_standins.begin(); it != g_standins.end(); ++it)
        if (it->owner == t->id) {
            if (it->motion.job == Si_Open) free_standin(it);
            return;
        }
}

void open_snapshot_frame(tanvo_toplevel* t, int fx, double p) {
    open_snapshot_end(t);
    Standin* si = make(t, Si_Open);
    if (!si) return;
    // The breaking kinds run backwards: the shards come together into the window.
    if (const int kind = fx_shader_kind(fx); plays_in_shards(kind) && break_up(*si, kind, t, nullptr))
        si->g = 1 - std::clamp(p, 0.0, 1.0);
    const Motion_Sample at = open_at(fx, si->now, p, g_config.s.anim_feel);
    show(*si, at.box, at.alpha);
}

void morph_begin(tanvo_toplevel* t) {
    if (!g_config.s.anim_maximize || !effects_allowed(t) || !t->workspace || !t->workspace->output || !shown(t) ||
        t->minimized || t->shaded)
        return;
    tanvo_server* s = t->server;
    if (s->cursor_mode != TANVO_CURSOR_PASSTHROUGH && s->grabbed_toplevel == t->id) return;  // being dragged
    if (Standin* si = standin_of(t->id); si && si->motion.job == Si_Open && si->shard.kind) {
        // An open whose shards are still coming together ends; the morph starts from the window.
        free_standin(si);
        t->zooming = false;
        t->anim_open_t0 = 0;
    }
    if (Standin* si = standin_of(t->id)) {
        // A running morph or open goes on from where it stands; a minimize or restore gets none.
        if (si->motion.job != Si_Open && si->motion.job != Si_Morph) return;
        if (si->motion.job == Si_Open) {
            t->zooming = false;
            t->anim_open_t0 = 0;
        }
        si->motion.job = Si_Morph;
        return;
    }
    if (Standin* si = make(t, Si_Morph)) si->ms = 0;  // not yet playing
}

void morph_cancel(tanvo_toplevel* t) {
    Standin* si = standin_of(t->id);
    if (!si || si->motion.job != Si_Morph || t->morphing) return;
    free_standin(si);
}

void morph_to(tanvo_toplevel* t, int w, int h) {
    Standin* si = standin_of(t->id);
    if (!si || si->motion.job != Si_Morph || !t->scene_tree) return;
    const int fx = g_config.s.anim_maximize;
    si->effect = fx;
    si->shown_at = -1;
    si->motion.backwards = false;
    t->morphing = true;
    t->morph_shown = false;
    tl_set_shown(t, false);
    play(t->server, *si, tree_box(t, w, h), 1, morph_base_ms(fx));
}

void effect_minimize(tanvo_toplevel* t) {
    const int fx = g_config.s.anim_minimize;
    if (!fx || !effects_allowed(t) || !t->workspace || !t->workspace->output) return;
    t->restoring = false;
    t->zooming = false;
    t->morphing = false;
    t->anim_open_t0 = 0;
    Standin* si = standin_of(t->id);
    // The window was just hidden; its nodes are copied all the same.
    const bool fresh = !si;
    if (!si) si = make(t, Si_Minimize);
    if (!si) return;
    si->motion.job = Si_Minimize;
    si->motion.backwards = false;
    lift(t->server, *si);
    const Fbox box = {double(t->scene_tree->node.x), double(t->scene_tree->node.y), double(si->win_w),
                      double(si->win_h)};
    int ms = 280;
    Fbox to = spot_of(t);
    si->motion.motion = Mot_Plain;
    // The genie pours the window into its spot on the bar, row by row; one still
    // pouring out again turns back from where it is. A snapshot taken over from another
    // effect flies there whole.
    if (fx == 27 && (si->shard.kind == Sh_Genie || (fresh && break_up(*si, Sh_Genie, t, &to)))) {
        si->g0 = si->g, si->g1 = 1;
        play(t->server, *si, si->now, 1, fx_shader_ms(fx));
        return;
    }
    if (fx == 9)
        si->motion.motion = Mot_Fall_Bar, ms = 380;  // fall
    else if (fx == 11)
        si->motion.motion = Mot_Squeeze, ms = 380;  // squeeze
    else if (fx == 1)
        to = scaled_about_centre(box, 0.92);  // fade
    else if (fx == 26)
        ms = 460;  // suck
    play(t->server, *si, to, 0, ms);
}

void effect_restore(tanvo_toplevel* t) {
    int fx = g_config.s.anim_restore;
    if (fx == 12) fx = g_config.s.anim_minimize;
    if (!fx || !effects_allowed(t) || !t->workspace || !t->workspace->output) return;
    Standin* si = standin_of(t->id);
    int ms = 280;
    if (si) {
        si->motion.motion = Mot_Plain;
        si->motion.backwards = false;
        // A genie still pouring into the bar turns back from where it is.
        if (si->shard.kind == Sh_Genie) si->g0 = si->g, si->g1 = 0;
    } else {
        si = make(t, Si_Restore);
        if (!si) return;
        lift(t->server, *si);
        const Fbox box = si->now;
        si->motion.backwards = false;
        const Fbox spot = spot_of(t);
        if (fx == 27 && break_up(*si, Sh_Genie, t, &spot)) {
            // The genie pours out of the spot on the bar into the window.
            si->g0 = si->g = 1, si->g1 = 0;
            show(*si, box, 1);
            si->motion.motion = Mot_Plain;
            ms = fx_shader_ms(fx);
        } else if (fx == 1) {
            show(*si, scaled_about_centre(box, 0.92), 0);
            si->motion.motion = Mot_Plain;
        } else {
            show(*si, spot, 0);
            if (fx == 9)
                si->motion.motion = Mot_Fall_Bar, si->motion.backwards = true, ms = 380;
            else if (fx == 11)
                si->motion.motion = Mot_Squeeze, si->motion.backwards = true, ms = 380;
            else if (fx == 13)
                si->motion.motion = Mot_Spring, ms = 360;
            else if (fx == 2 && g_config.s.anim_feel == Feel_Bouncy)
                si->motion.motion = Mot_Spring, ms = 360;
            else if (fx == 2)
                si->motion.motion = Mot_Plain;
            else
                si->motion.motion = Mot_Plain, ms = 460;
        }
    }
    si->motion.job = Si_Restore;
    lift(t->server, *si);
    t->restoring = true;
    tl_set_shown(t, false);
    const Fbox to = {double(t->scene_tree->node.x), double(t->scene_tree->node.y), double(si->win_w),
                     double(si->win_h)};
    play(t->server, *si, to, 1, ms);
}

void effect_close(tanvo_toplevel* t) {
    const int fx = g_config.s.anim_close;
    if (!fx || !effects_allowed(t) || !t->workspace || !t->workspace->output || !shown(t)) return;
    Standin* si = make(t, Si_Close);
    if (!si) return;
    si->owner = 0;
    si->motion.job = Si_Close;
    const Fbox box = si->now;
    Fbox to = box;
    int ms = 170;
    si->motion.motion = Mot_Plain;
    if (const int kind = fx_shader_kind(fx); plays_in_shards(kind) && break_up(*si, kind, t, nullptr)) {
        // The window breaks into shards that play the effect where it stood.
        si->g0 = 0, si->g1 = 1;
        play(t->server, *si, box, 1, fx_shader_ms(fx));
        return;
    }
    if (fx == 9) {  // fall
        wlr_box ob;
        output_box(t->workspace->output, &ob);
        const double drop = std::max(0.6 * box.h, ob.height > 0 ? ob.y + ob.height - box.y : 0.0);
        to = scaled_about_centre(box, 0.85);
        to.y = box.y + drop;
        si->motion.motion = Mot_Fall;
        ms = 420;
    } else if (fx == 10) {  // popout
        to = scaled_about_centre(box, 1.07);
        si->motion.motion = Mot_Popout;
        ms = 200;
    } else if (fx == 2) {  // shrink
        to = scaled_about_centre(box, 0.86);
    }
    play(t->server, *si, to, 0, ms);
}

void effect_workspace(tanvo_server* s, tanvo_workspace* from, tanvo_workspace* to) {
    const int fx = g_config.s.anim_workspace;
    if ((fx != 1 && fx != 3) || !animations_allowed() || s->locked || overview_active() || !from || !to) return;
    const bool zoom = fx == 3;
    const auto qualifies = [](tanvo_toplevel* t) {
        return t->mapped && !t->minimized && shown(t) && effects_allowed(t) && !standin_of(t->id);
    };
    // The windows that leave fade (and sink, with zoom) where they stood, in their stacking
    // order, above the workspaces so the old one can hide.
    std::vector<tanvo_toplevel*> leaving;
    wlr_scene_node* child;
    wl_list_for_each(child, &from->tree->children, link) {
        tanvo_toplevel* t;
        wl_list_for_each(t, &from->toplevels, ws_link) if (child == &t->scene_tree->node && qualifies(t)) {
            leaving.push_back(t);
            break;
        }
    }
    for (tanvo_toplevel* t : leaving) {
        Standin* si = make(t, Si_Workspace);
        if (!si) continue;
        si->owner = 0;
        si->motion.job = Si_Workspace;
        si->motion.motion = Mot_Ws_Out;
        si->motion.sink = zoom;
        move_into(*si, s->toplevel_tree);
        play(s, *si, si->now, 0, zoom ? 280 : 240);
    }
    if (!zoom) return;
    // With zoom the arriving ones settle from 6 % larger as they fade in.
    tanvo_toplevel* t;
    wl_list_for_each(t, &to->toplevels, ws_link) {
        if (!qualifies(t)) continue;
        Standin* si = make(t, Si_Restore);
        if (!si) continue;
        const Fbox box = si->now;
        si->motion.motion = Mot_Ws_In;
        show(*si, scaled_about_centre(box, 1.06), 0);
        t->restoring = true;
        tl_set_shown(t, false);
        play(s, *si, box, 1, 280);
    }
}

void standins_forget(tanvo_toplevel* t) {
    t->restoring = false;
    t->morphing = false;
    t->wobbling = false;
    g_wobbles.erase(t->id);
    for (auto it = g_standins.begin(); it != g_standins.end();) {
        auto next = std::next(it);
        if (it->owner == t->id) {
            if (it->motion.job == Si_Morph || it->motion.job == Si_Wobble)
                free_standin(it);
            else
                it->owner = 0;
        }
        it = next;
    }
}

bool standins_step(tanvo_server* s, std::int64_t now) {
    bool busy = false;
    for (auto it = g_standins.begin(); it != g_standins.end();) {
        auto next = std::next(it);
        Standin& si = *it;
        if ((si.motion.job == Si_Open || si.motion.job == Si_Wobble) && si.owner) {
            it = next;  // taken again at every tick while its window opens or wobbles
            continue;
        }
        if (si.motion.job == Si_Morph) {
            // A fresh one that is not playing yet waits for its resize.
            if (si.ms == 0 && si.owner) {
                it = next;
                continue;
            }
            busy |= morph_step(s, it, now);
            it = next;
            continue;
        }
        const double p = si.ms > 0 ? double(now - si.t0) / si.ms : 1;
        if (si.tree && p < 1) {
            if (si.shard.kind) si.g = si.g0 + (si.g1 - si.g0) * std::max(p, 0.0);
            const Motion_Sample at = standin_at(si.motion, std::max(p, 0.0));
            show(si, at.box, at.alpha);
            busy = true;
        } else {
            if (si.motion.job == Si_Restore && si.owner)
                if (tanvo_toplevel* t = toplevel_by_id(s, si.owner)) {
                    t->restoring = false;
                    if (!t->minimized && t->scene_tree) tl_set_shown(t, true);
                }
            free_standin(it);
        }
        it = next;
    }
    return busy;
}

void standins_finish() {
    for (cairo_buffer*& b : g_shpic.buf)
        if (b) wlr_buffer_drop(&std::exchange(b, nullptr)->base);
    g_shpic.slots = {};
}

int standins_count() {
    return static_cast<int>(g_standins.size());
}

}  // namespace comp
