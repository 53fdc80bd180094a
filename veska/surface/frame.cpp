// Frame production: lay out, re-record the changed layers, work out the damage, paint
// and present on the surface's GPU target.
#include "veska/surface/frame.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "gpu/renderer.hpp"
#include "gpu/start_log.hpp"
#include "veska/text/text_engine.hpp"
#include "veska/theme/theme_icons.hpp"
#include "veska/tree/measure.hpp"
#include "veska/tree/tree.hpp"

namespace veska {

namespace {

std::uint64_t raw_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return std::uint64_t(ts.tv_sec) * 1'000'000'000u + std::uint64_t(ts.tv_nsec);
}

double ms_between(std::uint64_t a, std::uint64_t b) { return b > a ? double(b - a) / 1e6 : 0; }

void ask_frame(Surface_Frame& f) {
    if (f.frame_asked || !f.backend || !f.backend->surface_request_frame) return;
    f.backend->surface_request_frame(*f.backend, f.surface);
    f.frame_asked = true;
}

// Keeps the rectangles of the damage that lie on the surface, in pixels; false when
// none did.
bool damage_take(Surface_Frame& f, Tree& t, bool& recorded) {
    bool elsewhere = t.damage_elsewhere;
    t.damage_elsewhere = false;
    recorded = elsewhere || !t.damage.empty();
    bool kept = false;
    for (const Rect& r : t.damage) {
        float x0 = std::max(r.x, 0.0f), y0 = std::max(r.y, 0.0f);
        float x1 = std::min(r.x + r.w, f.size[0]), y1 = std::min(r.y + r.h, f.size[1]);
        if (!(x1 > x0 && y1 > y0)) continue;
        f.damage_px.push_back({x0 * f.scale, y0 * f.scale, (x1 - x0) * f.scale, (y1 - y0) * f.scale});
        kept = true;
    }
    t.damage.clear();
    return kept;
}

// A surface's first frame waits up to `icons_wait_ms` for the theme icons it asked for, so
// it shows them and not their empty places; true when some came, their nodes were painted
// again and the frame must be flattened again. The other surfaces sharing the engine see
// them on the loop's next turn.
bool first_frame_icons(Surface_Frame& f, Tree& t) {
    Text_Engine* e = t.text;
    if (!e || !e->theme_icons || !(f.icons_wait_ms > 0)) return false;
    icon_loader_wait(e->theme_icons->loader, std::chrono::milliseconds(std::int64_t(std::ceil(f.icons_wait_ms))));
    if (!theme_icons_take(e)) return false;
    e->theme_icons->taken_early = true;
    theme_icons_dirty(t);
    emit_dirty_layers(t);
    t.damage.clear();  // the first frame is drawn whole
    t.damage_elsewhere = false;
    return true;
}

bool unchanged(const Surface_Frame& f, const Tree& t, std::uint64_t layouts, platform::Vec2 size) {
    return t.layouts == layouts && t.dirty_roots.empty() && f.size == size;
}

// An applet tells its host the least and the preferred length along the host's bar.
void applet_hint(Surface_Frame& f, Ui& ui) {
    Tree& t = ui.tree;
    if (!f.applet || !node_live(t, t.root) || !f.backend || !f.backend->surface_set_size_hint) return;
    if (unchanged(f, t, f.hint_layouts, f.hint_size) && f.hint_edge == std::uint8_t(f.edge)) return;
    bool along_x = f.edge == platform::Edge::Top || f.edge == platform::Edge::Bottom;
    float preferred = 0, least = 0;
    if (along_x) {
        Vec2 m = layout_node(ui, t.root, {{0, f.size[1]}, {unbounded, f.size[1]}});
        float mc = min_content_width(ui, t.root);
        preferred = m.x;
        least = std::isnan(mc) ? m.x : std::min(m.x, mc);
    } else {
        Vec2 m = layout_node(ui, t.root, {{f.size[0], 0}, {f.size[0], unbounded}});
        preferred = least = m.y;
    }
    mark_layout_dirty(t, t.root);
    layout(ui, {f.size[0], f.size[1]});
    f.hint_size = f.size;
    f.hint_edge = std::uint8_t(f.edge);
    f.hint_layouts = t.layouts;
    std::array<std::int32_t, 2> hint{std::int32_t(std::ceil(least)), std::int32_t(std::ceil(preferred))};
    if (hint == f.hint_sent) return;
    f.hint_sent = hint;
    f.backend->surface_set_size_hint(*f.backend, f.surface, std::uint32_t(std::max(hint[0], 0)),
                                     std::uint32_t(std::max(hint[1], 0)));
}

// A layer surface that spans its content on an axis asks for the size its content
// measures; false when it asked, and the configure that follows brings the next frame.
bool layer_fit(Surface_Frame& f, Ui& ui) {
    Tree& t = ui.tree;
    if (!(f.fill_w || f.fill_h) || !f.placement || !node_live(t, t.root) || !f.backend ||
        !f.backend->surface_set_layer)
        return true;
    if (unchanged(f, t, f.layer_layouts, f.layer_measured)) return true;
    platform::Vec2 want = f.layer_sent;
    auto fit = [&](float v, float screen) {
        v = std::max(std::ceil(v), 1.0f);
        return screen > 0 ? std::min(v, screen) : v;
    };
    if (f.fill_w) want[0] = fit(layout_node(ui, t.root, {{0, f.size[1]}, {unbounded, f.size[1]}}).x, f.screen_size[0]);
    if (f.fill_h) want[1] = fit(layout_node(ui, t.root, {{f.size[0], 0}, {f.size[0], unbounded}}).y, f.screen_size[1]);
    mark_layout_dirty(t, t.root);
    layout(ui, {f.size[0], f.size[1]});
    f.layer_measured = f.size;
    f.layer_layouts = t.layouts;
    if (want == f.layer_sent) return true;
    f.layer_sent = want;
    platform::Vec2 size{f.fill_w ? (want[0] > 0 ? want[0] : 64) : f.layer_size[0],
                        f.fill_h ? (want[1] > 0 ? want[1] : 64) : f.layer_size[1]};
    f.backend->surface_set_layer(*f.backend, f.surface,
                                 layer_placement_sent(*f.placement, f.hide_enabled, edge_waited_at(f)), size);
    return false;
}

// The slide of an auto-hiding layer surface towards its edge.
void hide_slide(Surface_Frame& f, Tree& t, double now) {
    float target = f.hidden ? 1 : 0;
    if (!f.hide_enabled && !f.hidden && f.hide_offset[0] == 0 && f.hide_offset[1] == 0) return;
    if (!node_live(t, t.root)) return;
    Anim_Prop_State& p = anim_state(t, t.root).prop(Anim_Prop::Hide);
    if (!p.engaged) {
        p.engaged = true;
        p.tween = {target, target, target};
    }
    if (p.tween.to != target)
        tween_start(p.tween, p.tween.value, target, now, t.theme.motion.reduce ? 0 : 180, Easing::Ease_In_Out);
    if (p.tween.active) t.anim_active = true;
    float v = p.tween.value, w = f.size[0], h = f.size[1];
    platform::Vec2 off{};
    switch (f.hide_edge) {
        case std::uint8_t(platform::Edge::Top): off = {0, -h * v}; break;
        case std::uint8_t(platform::Edge::Bottom): off = {0, h * v}; break;
        case std::uint8_t(platform::Edge::Left): off = {-w * v, 0}; break;
        case std::uint8_t(platform::Edge::Right): off = {w * v, 0}; break;
        default: break;
    }
    if (off != f.hide_offset) {
        f.hide_offset = off;
        f.repaint_all = true;
    }
}

// A frame of a surface still waiting for its device (`Surface_Frame::ahead`): its first
// drawn on the CPU and shown from memory, the device drawing that one again and the others
// once it is there. Skipped when nothing was shown: the surface is drawn whole then.
gpu::Render_Result present_ahead(Surface_Frame& f, std::array<float, 4> clear) {
    gpu::Renderer& r = *f.renderer;
    platform::Backend* b = f.backend;
    std::vector<std::uint8_t> px;
    bool shown = false;
    if (!f.shown_ahead && b && b->surface_show_pixels &&
        gpu::draw_ahead(r, f.cmds, clear, {f.size_px[0], f.size_px[1]}, px)) {
        gpu::start_step("first CPU draw");
        if (b->surface_presenting) b->surface_presenting(*b, f.surface, platform::Present_Step::Ahead);
        shown = b->surface_show_pixels(*b, f.surface, px, {std::int32_t(f.size_px[0]), std::int32_t(f.size_px[1])});
        if (!shown && b->surface_presenting) b->surface_presenting(*b, f.surface, platform::Present_Step::Failed);
        if (shown) gpu::start_step("first CPU frame shown");
    }
    f.shown_ahead = f.shown_ahead || shown;
    if (!shown) f.repaint_all = true;
    return shown ? gpu::Render_Result::OK : gpu::Render_Result::Skipped;
}

// Draws and presents the frame. The backend asks for the frame callback that paces the next
// frame on the present's own commit, and hears of a present that did not go out after all.
gpu::Render_Result present(Surface_Frame& f, std::array<float, 4> clear, const gpu::Scroll_Move* move = nullptr) {
    if (!f.renderer) return gpu::Render_Result::Error;
    if (std::uint32_t(f.target) == 0) return present_ahead(f, clear);
    gpu::Renderer& r = *f.renderer;
    std::uint32_t slot = std::uint32_t(f.target);
    const gpu::Target_State* ts = slot >= 1 && slot <= gpu::max_targets ? &r.targets[slot - 1] : nullptr;
    platform::Backend* b = f.backend;
    bool tell = b && b->surface_presenting && ts && ts->used;
    std::uint64_t presented = r.frames;  // counts the presents that went out
    if (tell) b->surface_presenting(*b, f.surface, platform::Present_Step::Ahead);
    // The first frame is shown from memory as soon as the CPU has drawn it, before the device
    // has (a software driver compiles its shaders at the first draw); the device's frame of
    // the same pixels follows.
    gpu::Early_Frame early{&f, [](void* user, std::span<const std::uint8_t> rgba, std::array<std::uint32_t, 2> size) {
                               auto& fr = *static_cast<Surface_Frame*>(user);
                               fr.backend->surface_show_pixels(*fr.backend, fr.surface, rgba,
                                                               {std::int32_t(size[0]), std::int32_t(size[1])});
                           }};
    // A first frame shown ahead of the device is shown again, as the device has drawn it.
    bool first = (f.frames == 0 || f.shown_ahead) && tell && b->surface_show_pixels && !f.transparent;
    f.shown_ahead = false;
    gpu::Render_Result res = gpu::render(r, f.target, f.cmds, clear, f.damage_px, first ? &early : nullptr, move);
    if (tell && r.frames == presented) b->surface_presenting(*b, f.surface, platform::Present_Step::Failed);
    return res;
}

void report(Surface_Frame& f, gpu::Render_Result res) {
    using R = gpu::Render_Result;
    if (res == R::Error) std::fprintf(stderr, "veska: render: %s\n", gpu::name(res));
    if (res == R::Lost && f.renderer && !f.renderer->lost_logged) {
        f.renderer->lost_logged = true;
        std::fputs(f.renderer->lost ? "veska: the GPU was reset; rebuilding the device\n"
                                    : "veska: this window's drawing surface is gone; it will not draw again\n",
                   stderr);
    }
}

}  // namespace

std::optional<gpu::Scroll_Move> scroll_moved(Surface_Frame& f, const Tree& t) {
    std::optional<gpu::Scroll_Move> out;
    bool other = false;
    std::size_t seen = 0;
    for (const auto& [n, s] : t.scrolls) {
        const Node_Data* d = node_get(t, n);
        if (!d) continue;
        auto was = std::ranges::find(f.scrolls_seen, n, &Surface_Frame::Scroll_Seen::node);
        if (was != f.scrolls_seen.end() && was->offset == s.offset) continue;
        // New, moved, sideways or several at once: not one plain scroll.
        if (was == f.scrolls_seen.end() || was->offset.x != s.offset.x || !(was->abs == d->abs) || out) {
            other = true;
            continue;
        }
        out = gpu::Scroll_Move{{d->abs.x * f.scale, d->abs.y * f.scale, d->abs.w * f.scale, d->abs.h * f.scale},
                               (was->offset.y - s.offset.y) * f.scale};
    }
    for (const auto& [n, s] : t.scrolls)
        if (const Node_Data* d = node_get(t, n)) {
            if (seen < f.scrolls_seen.size()) f.scrolls_seen[seen] = {n, s.offset, d->abs};
            else f.scrolls_seen.push_back({n, s.offset, d->abs});
            seen += 1;
        }
    f.scrolls_seen.resize(seen);
    if (other) out.reset();
    return out;
}

platform::Layer_Placement layer_placement_sent(const platform::Layer_Placement& declared, bool hiding,
                                               std::uint8_t at_edge) {
    platform::Layer_Placement p = declared;
    if (hiding) p.exclusive_zone = 0;
    switch (at_edge) {
        case std::uint8_t(platform::Edge::Top):
            p.margins[0] = 0;
            break;
        case std::uint8_t(platform::Edge::Right):
            p.margins[1] = 0;
            break;
        case std::uint8_t(platform::Edge::Bottom):
            p.margins[2] = 0;
            break;
        case std::uint8_t(platform::Edge::Left):
            p.margins[3] = 0;
            break;
        default:
            break;
    }
    return p;
}

double surface_clock_ms(const Surface_Frame& f) { return ms_between(f.epoch_ns, raw_ns()); }

void modal_redraw(std::span<Surface_Frame* const> frames, platform::Surface s) {
    auto it = std::ranges::find_if(frames, [&](const Surface_Frame* f) { return f && f->surface == s; });
    if (it == frames.end()) return;
    Surface_Frame& f = **it;
    if (!f.backend || !f.backend->surface_geometry) return;
    platform::Geometry g = f.backend->surface_geometry(*f.backend, s);
    platform::Vec2u px{std::uint32_t(std::max(g.size_px[0], 0)), std::uint32_t(std::max(g.size_px[1], 0))};
    if (px != f.size_px || g.scale != f.scale) {
        f.size = g.size;
        f.size_px = px;
        f.scale = g.scale;
        std::uint32_t slot = std::uint32_t(f.target);
        if (f.renderer && px[0] > 0 && px[1] > 0 && slot >= 1 && slot <= gpu::max_targets &&
            f.renderer->targets[slot - 1].used)
            gpu::target_resize(*f.renderer, f.target, {px[0], px[1]});
    }
    f.frame_asked = false;
    do_frame(f);
}

Page_Host page_host_of(gpu::Renderer& r) {
    Page_Host h;
    h.user = &r;
    h.atlas_create = [](void* u, std::uint32_t format, std::array<std::int32_t, 2> size) {
        if (size[0] <= 0 || size[1] <= 0) return gpu::Page{};
        auto f = format == 1 ? gpu::Page_Format::RGBA8 : gpu::Page_Format::Alpha8;
        return gpu::atlas_create(*static_cast<gpu::Renderer*>(u), f, {std::uint32_t(size[0]), std::uint32_t(size[1])});
    };
    h.atlas_upload = [](void* u, gpu::Page page, int x, int y, int w, int h, std::span<const std::uint8_t> bytes) {
        if (x < 0 || y < 0 || w <= 0 || h <= 0) return;
        gpu::atlas_upload(*static_cast<gpu::Renderer*>(u), page, std::uint32_t(x), std::uint32_t(y), std::uint32_t(w),
                          std::uint32_t(h), bytes);
    };
    h.picture_create = [](void* u, std::array<std::int32_t, 2> size) {
        if (size[0] <= 0 || size[1] <= 0) return gpu::Page{};
        return gpu::picture_create(*static_cast<gpu::Renderer*>(u), {std::uint32_t(size[0]), std::uint32_t(size[1])});
    };
    h.page_destroy = [](void* u, gpu::Page page) { gpu::atlas_destroy(*static_cast<gpu::Renderer*>(u), page); };
    return h;
}

gpu::Target_Fault frame_configure(Surface_Frame& f, platform::Vk_Surface drawable, platform::Vec2 size,
                                  platform::Vec2u size_px, float scale) {
    if (size[0] > 0 && size[1] > 0) f.size = size;
    if (scale > 0) f.scale = scale;
    if (size_px[0] > 0 && size_px[1] > 0) f.size_px = size_px;
    if (!f.renderer || f.size_px[0] == 0 || f.size_px[1] == 0) return gpu::Target_Fault::None;
    gpu::Renderer& r = *f.renderer;
    if (std::uint32_t(f.target) != 0) {
        const gpu::Target_State& ts = r.targets[std::uint32_t(f.target) - 1];
        if (ts.size_px != std::array<std::uint32_t, 2>{f.size_px[0], f.size_px[1]})
            gpu::target_resize(r, f.target, {f.size_px[0], f.size_px[1]});
        return gpu::Target_Fault::None;
    }
    if (f.ahead) return gpu::Target_Fault::None;  // its drawable comes with the device
    if (!drawable.ok) return gpu::Target_Fault::Drawable;
    auto t = gpu::target_add(r, VkSurfaceKHR(drawable.surface), {f.size_px[0], f.size_px[1]}, f.transparent);
    if (!t) return t.error();
    f.target = *t;
    gpu::start_step("window target");
    return gpu::Target_Fault::None;
}

namespace {

// A popup's frame: its overlay node's layer, moved so that the node sits `margin` from the
// popup surface's corner, over a transparent clear. A glass popup shows nothing until its
// backdrop reading has come (or it has waited long enough).
void popup_frame(Surface_Frame& f, Ui& ui, double now) {
    Tree& t = ui.tree;
    layout(ui, t.viewport);
    emit_dirty_layers(t);
    f.cmds.clear();
    f.damage_px.clear();
    const Popup_Place* place = t.popups.find(f.popup);
    bool waiting = place && place->glass && !place->measured && now < place->wait_until;
    if (!waiting) {
        f.list.clear();
        flatten_layer(t, f.popup, f.list, false, 1, {}, 1, {});
        render_draw(t, f.list, &f.host, f.cmds, f.popup_origin, f.scale);
    } else {
        ask_frame(f);
    }
    gpu::Render_Result res = present(f, {0, 0, 0, 0});
    f.frames += 1;
    f.last_result = res;
    if (res == gpu::Render_Result::OK || res == gpu::Render_Result::Recreated) f.drawn_px = f.size_px;
    report(f, res);
    if (f.debug_events)
        std::fprintf(stderr, "veska/events: popup %u frame %llu: %d cmds, %s\n", unsigned(f.surface),
                     static_cast<unsigned long long>(f.frames), int(f.cmds.size()), gpu::name(res));
    if (t.anim_active) ask_frame(f);
}

}  // namespace

void frame_rehearse(Surface_Frame& f, float scale) {
    if (!f.ui || !f.ui->tree.text) return;
    Tree& t = f.ui->tree;
    emit_dirty_layers(t);
    f.list.clear();
    flatten_frame(t, f.list);
    f.cmds.clear();
    render_draw(t, f.list, nullptr, f.cmds, {0, 0}, scale > 0 ? scale : f.scale);
    f.cmds.clear();
}

void do_frame(Surface_Frame& f) {
    if ((std::uint32_t(f.target) == 0 && !f.ahead) || f.size_px[0] == 0 || f.size_px[1] == 0 || !f.ui) return;
    Ui& ui = *f.ui;
    Tree& t = ui.tree;
    std::uint64_t start = raw_ns();
    double now = f.frame_now_ms > 0 ? f.frame_now_ms : ms_between(f.epoch_ns, start);
    anim_tick(ui, now);
    f.frame_now_ms = 0;
    if (f.popup != no_node) {
        popup_frame(f, ui, now);
        return;
    }

    applet_hint(f, ui);
    if (!layer_fit(f, ui)) return;
    platform::Vec2 at = f.size;
    if (f.unrolled[0] != 0 || f.unrolled[1] != 0) at[1] = f.unrolled[1];
    layout(ui, {at[0], at[1]});
    hide_slide(f, t, now);
    std::uint64_t laid = raw_ns();
    if (f.frames == 0) gpu::start_step("first layout");

    std::int64_t emitted = emit_dirty_layers(t);
    std::uint64_t painted = raw_ns();

    f.cmds.clear();
    f.damage_px.clear();
    float sx = f.hide_offset[0] * f.scale, sy = f.hide_offset[1] * f.scale;
    gpu::Vec4 backing{sx, sy, float(f.size_px[0]), float(f.size_px[1])};
    // A sliding surface's clear colour slides with it: the surface is cleared transparent
    // and the colour painted under the content, so a hidden bar leaves no veil behind.
    std::array<float, 4> clear = f.app_clear;
    if ((sx != 0 || sy != 0) && clear[3] > 0) {
        f.cmds.push_back(gpu::Quad{.rect = backing, .color = clear});
        clear = {0, 0, 0, 0};
    }
    if (f.fill[3] > 0)
        f.cmds.push_back(gpu::Quad{.rect = backing, .color = f.fill, .radius = f.radius * f.scale, .square = f.square});
    if (f.edge_color[3] > 0)
        f.cmds.push_back(gpu::Highlight{.rect = backing,
                                        .radius = f.radius * f.scale,
                                        .square = f.square,
                                        .color = f.edge_color,
                                        .width = std::max(1.0f, std::round(f.scale))});

    bool recorded = false;
    bool kept = damage_take(f, t, recorded);
    // A new size, a moved slide, a repaint asked for, a frame that did not reach the screen,
    // or layers emitted without a place to show: the whole surface. Damage on it: just that.
    // Nothing changed on the surface: no frame at all.
    bool failed =
        f.frames > 0 && f.last_result != gpu::Render_Result::OK && f.last_result != gpu::Render_Result::Recreated;
    bool whole = f.size_px != f.drawn_px || f.repaint_all || failed || (!recorded && emitted > 0) ||
                 (kept && (f.hide_offset[0] != 0 || f.hide_offset[1] != 0));
    if (whole) {
        f.repaint_all = false;
        f.damage_px.clear();
    } else if (!kept) {
        if (f.debug_events)
            std::fprintf(stderr, "veska/events: surface %u frame skipped: nothing changed on it\n",
                         unsigned(f.surface));
        if (t.anim_active) ask_frame(f);  // a tween that has not moved anything yet
        return;
    }
    if (!f.damage_px.empty())
        // A blurred backdrop is recomputed whole.
        for (auto& [n, layer] : t.layers)
            for (const Draw_Cmd& c : layer.cmds)
                if (auto* b = std::get_if<Draw_Backdrop>(&c))
                    f.damage_px.push_back({b->rect.x * f.scale, b->rect.y * f.scale, b->rect.w * f.scale,
                                           b->rect.h * f.scale});

    std::size_t under = f.cmds.size();  // the glass background
    f.list.clear();
    flatten_frame(t, f.list);
    render_draw(t, f.list, &f.host, f.cmds, {-f.hide_offset[0], -f.hide_offset[1]}, f.scale);
    if (f.frames == 0 && first_frame_icons(f, t)) {
        f.cmds.erase(f.cmds.begin() + std::ptrdiff_t(under), f.cmds.end());
        f.list.clear();
        flatten_frame(t, f.list);
        render_draw(t, f.list, &f.host, f.cmds, {-f.hide_offset[0], -f.hide_offset[1]}, f.scale);
    }
    std::uint64_t prepared = raw_ns();
    if (f.frames == 0) gpu::start_step("first draw list");

    if (f.backend && f.backend->surface_ack_configure) f.backend->surface_ack_configure(*f.backend, f.surface);
    std::optional<gpu::Scroll_Move> move = scroll_moved(f, t);
    if (f.hide_offset[0] != 0 || f.hide_offset[1] != 0) move.reset();
    gpu::Render_Result res = present(f, clear, move ? &*move : nullptr);
    f.frames += 1;
    f.last_result = res;
    if (res == gpu::Render_Result::OK || res == gpu::Render_Result::Recreated) f.drawn_px = f.size_px;
    std::uint64_t done = raw_ns();
    if (f.frames == 1) gpu::start_step("first present");

    if (f.debug_frames) {
        double asked = f.asked_ms > 0 ? ms_between(f.epoch_ns, done) - f.asked_ms : 0;
        // What the renderer drew again of the image, in how many batches, and whether the image
        // held no frame before (drawn whole of need).
        std::uint32_t slot = std::uint32_t(f.target);
        const gpu::Target_State* ts =
            f.renderer && slot >= 1 && slot <= gpu::max_targets ? &f.renderer->targets[slot - 1] : nullptr;
        std::fprintf(stderr,
                     "veska/frames: build %.2f  layout %.2f  paint %.2f  prepare %.2f (icons %d in %.2f, upload "
                     "%.2f)  gpu %.2f ms  (%d cmds, %d shaped, %d pictures of their own in %d MB)  asked→drawn "
                     "%.1f ms  redrawn %llu of %llu px in %u batches, %llu copied for a scroll%s\n",
                     f.build_ms, ms_between(start, laid), ms_between(laid, painted), ms_between(painted, prepared), 0,
                     0.0, 0.0, ms_between(prepared, done), int(f.cmds.size()), t.text ? int(t.text->shaped) : 0, 0, 0,
                     asked, static_cast<unsigned long long>(ts ? ts->redrawn_px : 0),
                     static_cast<unsigned long long>(ts ? std::uint64_t(ts->extent.width) * ts->extent.height : 0),
                     ts ? ts->batches_drawn : 0u, static_cast<unsigned long long>(ts ? ts->scrolled_px : 0),
                     ts && ts->redrawn_on_blank ? ", on a blank image" : "");
        if (t.text) t.text->shaped = 0;
        f.build_ms = 0;
        f.asked_ms = 0;
    }
    report(f, res);
    if (f.debug_events)
        std::fprintf(stderr, "veska/events: surface %u frame %llu: %d cmds, %d damage rects, %s\n",
                     unsigned(f.surface), static_cast<unsigned long long>(f.frames), int(f.cmds.size()),
                     int(f.damage_px.size()), gpu::name(res));
    if (t.anim_active) ask_frame(f);
}

}  // namespace veska
