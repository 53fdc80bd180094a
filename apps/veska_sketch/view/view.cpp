// The window: for now the canvas area over the whole window, with the layer canvases
// placed at the current viewport (scaled and shifted until the redraw catches up), the
// stroke in progress above its layer, and the grid. It takes pointer samples, scrolls and
// the held Space and Z keys; the view writes only the area's size and the scale.
#include <algorithm>
#include <cmath>

#include "apps/veska_sketch/core/state.hpp"
#include "veska/input/input.hpp"
#include "veska/surface/theme_pick.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/tree.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_sketch {

namespace {

using namespace veska;

Msg samples_got(const Ev<Pointer_Samples>& ev) {
    return msg::Canvas_Samples{{ev.value.samples.begin(), ev.value.samples.end()}, ev.value.size};
}
Msg scrolled(const Ev<Scroll>& ev) {
    return msg::Canvas_Scroll{ev.value};
}
Msg key_changed(const Ev<Key_Hold>& ev) {
    return msg::Key_Held{ev.value};
}

void show(Ui& ui, Gpu g, Canvas c, std::uint64_t key, Vec2f at, Vec2f size, Rect source) {
    container(ui, {.width = size[0], .height = size[1], .offset = {at[0], at[1]}}, key);
    canvas(ui, g, c, {.width = size[0], .height = size[1], .fit = Image_Fit::Stretch, .source = source});
    end(ui);
}

void render_view(State& s, Ui& ui) {
    if (s.shown_zoom <= 0 || s.shown_scale <= 0 || s.doc.layers.empty()) return;
    float k = s.doc.viewport_zoom / s.shown_zoom;
    Vec2f origin, far, start, stop;
    for (int a = 0; a < 2; ++a) {
        std::size_t i = std::size_t(a);
        origin[i] = s.doc.viewport_offset[i] - (s.shown_offset[i] + canvas_margin) * k;
        if (std::isnan(origin[i])) origin[i] = 0;
        far[i] = origin[i] + float(s.shown_size[i]) / s.shown_scale * k;
        start[i] = std::max(origin[i], 0.0f);
        stop[i] = std::min(far[i], s.area[i]);
        if (!(stop[i] > start[i])) return;
    }
    Vec2f size{stop[0] - start[0], stop[1] - start[1]};
    Rect source{s.shown_scale * (start[0] - origin[0]) / k, s.shown_scale * (start[1] - origin[1]) / k,
                s.shown_scale * size[0] / k, s.shown_scale * size[1] / k};
    for (std::size_t i = 0; i < s.doc.layers.size(); ++i) {
        int id = s.layer_ids[i];
        auto it = s.layer_canvases.find(id);
        if (s.doc.layers[i].visible && it != s.layer_canvases.end())
            show(ui, s.gpu, it->second, std::uint64_t(2) << 32 | std::uint32_t(id), start, size, source);
        if (id == s.stroke_layer_id && s.live && s.live_canvas)
            show(ui, s.gpu, s.live_canvas, std::uint64_t(3) << 32, start, size, source);
    }
}

void grid(State& s, Ui& ui) {
    Color line = ui.tree.theme.color.on_bg;
    line[3] = 0.07f;
    std::uint64_t key = std::uint64_t(4) << 32;
    for (float x : grid_lines(s.doc.viewport_offset[0], s.doc.viewport_zoom, s.area[0])) {
        container(ui, {.width = 1, .height = s.area[1], .bg = line, .offset = {x, 0}}, ++key);
        end(ui);
    }
    for (float y : grid_lines(s.doc.viewport_offset[1], s.doc.viewport_zoom, s.area[1])) {
        container(ui, {.width = s.area[0], .height = 1, .bg = line, .offset = {0, y}}, ++key);
        end(ui);
    }
}

}  // namespace

std::vector<float> grid_lines(float offset, float zoom, float extent) {
    std::vector<float> out;
    if (!(zoom > 0) || !(extent > 0) || !std::isfinite(offset)) return out;
    double s = 64;
    for (int i = 0; i < 64 && zoom * s < 16; ++i) s *= 4;
    double left = (0 - double(offset)) / zoom, right = (double(extent) - offset) / zoom;
    double first = std::floor(left / s), last = std::floor(right / s);
    // Past 2^52 lines from the origin the steps are no longer whole: nothing to draw.
    if (!(std::abs(first) < 0x1p52 && std::abs(last) < 0x1p52)) return out;
    auto from = std::int64_t(first), to = std::int64_t(last);
    for (std::int64_t i = from; i <= to && out.size() < 4096; ++i) {
        double x = std::floor(double(zoom) * double(i) * s + offset);
        if (x >= 0 && x < extent) out.push_back(float(x));
    }
    return out;
}

void view(State& s, Ui_Of<Msg> typed) {
    Ui& ui = *typed.core;
    if (ui.tree.theme_asked.name != s.theme.name) {
        Theme t = s.theme;
        theme_finish(t, nullptr);
        tree_theme(ui.tree, t);
    }
    const Theme& th = ui.tree.theme;
    s.area = {std::max(ui.tree.viewport.x, 1.0f), std::max(ui.tree.viewport.y, 1.0f)};
    if (!(s.device_scale > 0)) s.device_scale = 1;
    Node area = container(ui, {.axis = Axis::Stack, .width = s.area[0], .height = s.area[1], .bg = th.color.bg}, 1);
    pointer_samples(ui, area, handler_fn(samples_got), true);
    pointer_area(ui, area, {.on_scroll = handler_fn(scrolled)});
    static constexpr Key held[] = {Key::Space, Key::Z};
    key_hold(ui, area, held, handler_fn(key_changed));
    render_view(s, ui);
    if (s.brush.grid_visible) grid(s, ui);
    end(ui);
}

}  // namespace veska_sketch
