// The canvas area: pointer samples, zoom gestures, scrolls and the held Space and Z keys;
// the cursor (hands while panning, the brush's outline while drawing); the layers, as GPU
// canvases placed at the current viewport or, until those are usable, as vector lines;
// the grid, the selection, and the hint and status line along its bottom edge.
#include <algorithm>
#include <cmath>
#include <format>

#include "apps/veska_sketch/view/view.hpp"
#include "veska/input/input.hpp"
#include "veska/tree/containers.hpp"
#include "veska/views/lines.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_sketch {

namespace {

using namespace veska;

// Builds the canvas area's tree from State on each call of canvas_view. Input is registered on one
// stack node, and small handlers turn its events into messages, so the drawing isn't changed here.
// canvases_usable then chooses between render_view, which stretches finished pictures to the
// current viewport, and vector_view, which rebuilds strokes as lines. Both map a document point to
// the area as zoom times position plus offset, as the selection does. The State fields written
// here are the cached cursor picture and its size, through outline_fit.
constexpr Color pill_bg = {0.01f, 0.012f, 0.015f, 0.85f}, pill_ink = {0.8f, 0.8f, 0.8f, 1};
constexpr std::string_view hint =
    "Space+drag move  ·  Z+drag zoom  ·  F fit  ·  0 actual size  ·  G grid  ·  Ctrl+H hide the panels";

Msg samples_got(const Ev<Pointer_Samples>& ev) {
    return msg::Canvas_Samples{{ev.value.samples.begin(), ev.value.samples.end()}, ev.value.size};
}
Msg scrolled(const Ev<Scroll>& ev) {
    return msg::Canvas_Scroll{ev.value};
}
Msg pinched(const Ev<float>& ev) {
    return msg::Canvas_Pinch{ev.value};
}
Msg key_changed(const Ev<Key_Hold>& ev) {
    return msg::Key_Held{ev.value};
}

// The container holds the place and the key, and the canvas inside stretches the source rectangle,
// in the picture's own pixels, over the whole of size.
void show(Ui& ui, Gpu g, Canvas c, std::uint64_t key, Vec2f at, Vec2f size, Rect source) {
    container(ui, {.width = size[0], .height = size[1], .offset = {at[0], at[1]}}, key);
    canvas(ui, g, c, {.width = size[0], .height = size[1], .fit = Image_Fit::Stretch, .source = source});
    end(ui);
}

// The pictures were drawn for shown_offset and shown_zoom. Shifting and scaling them to today's
// viewport lets a pan or zoom show without drawing them again.
void render_view(State& s, Ui& ui) {
    // Both values are divisors, here or below, so zero or less ends it early.
    if (s.shown_zoom <= 0 || s.shown_scale <= 0 || s.doc.layers.empty()) return;
    // How much the picture has to grow: drawn at zoom 1 and now viewed at 2, k is 2.
    float k = s.doc.viewport_zoom / s.shown_zoom;
    Vec2f origin, far, start, stop;
    for (int a = 0; a < 2; ++a) {
        std::size_t i = std::size_t(a);
        // Where the picture's corner lands in the area. The picture starts canvas_margin before
        // the area it was drawn for, so with both offsets 0 and k 2 the corner lies two margins
        // outside.
        origin[i] = s.doc.viewport_offset[i] - (s.shown_offset[i] + canvas_margin) * k;
        // Infinite offsets can subtract to NaN, which would spread into every later position.
        if (std::isnan(origin[i])) origin[i] = 0;
        far[i] = origin[i] + float(s.shown_size[i]) / s.shown_scale * k;
        start[i] = std::max(origin[i], 0.0f);
        stop[i] = std::min(far[i], s.area[i]);
        // Nothing of the picture overlaps the area on this axis. The negated test also returns
        // when stop is NaN.
        if (!(stop[i] > start[i])) return;
    }
    Vec2f size{stop[0] - start[0], stop[1] - start[1]};
    // Area distances become picture pixels: divide by k, multiply by shown_scale. With origin
    // -100, start 0, k 2 and shown_scale 2, the source begins at pixel 2 * 100 / 2 = 100.
    Rect source{s.shown_scale * (start[0] - origin[0]) / k, s.shown_scale * (start[1] - origin[1]) / k,
                s.shown_scale * size[0] / k, s.shown_scale * size[1] / k};
    // layer_ids runs parallel to doc.layers. The stroke in progress goes in straight after its own
    // layer, so it keeps that layer's place in the order. The keys' upper half, 2 for layers and 3
    // for the live canvas, keeps the two kinds apart.
    for (std::size_t i = 0; i < s.doc.layers.size(); ++i) {
        int id = s.layer_ids[i];
        auto it = s.layer_canvases.find(id);
        if (s.doc.layers[i].visible && it != s.layer_canvases.end())
            show(ui, s.gpu, it->second, std::uint64_t(2) << 32 | std::uint32_t(id), start, size, source);
        if (id == s.stroke_layer_id && s.live && s.live_canvas)
            show(ui, s.gpu, s.live_canvas, std::uint64_t(3) << 32, start, size, source);
    }
}

// Every stroke of the visible layers as a dot or a polyline of one thickness.
void vector_view(State& s, Ui& ui) {
    const float z = s.doc.viewport_zoom;
    const Vec2f o = s.doc.viewport_offset, a = s.area;
    const Color bg = ui.tree.theme.color.bg;
    for (std::size_t li = 0; li < s.doc.layers.size() && li < s.layer_ids.size(); ++li) {
        const Layer& l = s.doc.layers[li];
        if (!l.visible) continue;
        auto layer_key = std::uint64_t(std::uint32_t(s.layer_ids[li])) << 20;
        for (std::size_t i = 0; i < l.strokes.size(); ++i) {
            const Stroke& st = l.strokes[i];
            if (st.samples.empty()) continue;
            // A screen-constant stroke keeps its width at any zoom; other strokes scale with it.
            float b = st.screen_constant ? st.width : st.width * z;
            float t = vector_thickness(st, z);
            float x0 = st.samples[0].pos[0], x1 = x0, y0 = st.samples[0].pos[1], y1 = y0;
            for (const Sample& sm : st.samples) {
                x0 = std::min(x0, sm.pos[0]), x1 = std::max(x1, sm.pos[0]);
                y0 = std::min(y0, sm.pos[1]), y1 = std::max(y1, sm.pos[1]);
            }
            // The bounding box moves to area coordinates, then strokes wholly outside are skipped.
            // At zoom 2 and offset -100, x from 10 to 40 becomes -80 to -20; with b 8 its right
            // edge reaches -12, so it's skipped.
            x0 = z * x0 + o[0], x1 = z * x1 + o[0], y0 = z * y0 + o[1], y1 = z * y1 + o[1];
            if (x0 - b > a[0] || y0 - b > a[1] || x1 + b < 0 || y1 + b < 0) continue;
            // Lines can only add colour, so erasing is drawn as a line in the background's colour.
            Color c = is_erasing(st) ? bg : st.color;
            if (st.kind == Brush_Kind::Highlighter) c[3] *= 0.35f;
            std::uint64_t key = std::uint64_t(i) | std::uint64_t(1) << 32 | layer_key;
            // One sample, or a box under half a pixel both ways, has no length to draw as a line.
            // It becomes a square of side t with radius t / 2, a round dot centred on the first
            // sample.
            if (st.samples.size() == 1 || (x1 - x0 < 0.5f && y1 - y0 < 0.5f)) {
                Vec2f p0{z * st.samples[0].pos[0] + o[0], z * st.samples[0].pos[1] + o[1]};
                container(ui, {.width = t, .height = t, .bg = c, .radius = t / 2, .offset = {p0[0] - t / 2, p0[1] - t / 2}},
                          key);
                end(ui);
                continue;
            }
            std::vector<Vec2> pts = stroke_line(st, o, z, a, t);
            Polyline run{pts, false};
            lines(ui, {&run, 1}, {.thickness = t, .color = c, .width = a[0], .height = a[1]}, key);
        }
    }
}

void grid(State& s, Ui& ui) {
    Color line = ui.tree.theme.color.on_bg;
    line[3] = 0.07f;
    std::vector<float> xs = grid_lines(s.doc.viewport_offset[0], s.doc.viewport_zoom, s.area[0]);
    std::vector<float> ys = grid_lines(s.doc.viewport_offset[1], s.doc.viewport_zoom, s.area[1]);
    std::vector<Vec2> pts;
    pts.reserve(2 * (xs.size() + ys.size()));
    // grid_lines gives whole pixels, and the half moves a line's middle to the pixel's centre: a
    // line at 64 covers exactly 64 to 65.
    for (float x : xs) pts.insert(pts.end(), {Vec2{x + 0.5f, 0}, Vec2{x + 0.5f, s.area[1]}});
    for (float y : ys) pts.insert(pts.end(), {Vec2{0, y + 0.5f}, Vec2{s.area[0], y + 0.5f}});
    std::vector<Polyline> runs;
    runs.reserve(pts.size() / 2);
    // Each run points into pts, so pts has to be complete before this loop; growing it later could
    // move the points away.
    for (std::size_t i = 0; i + 1 < pts.size(); i += 2) runs.push_back({{&pts[i], 2}, false});
    lines(ui, runs, {.thickness = 1, .color = line, .crisp = true, .width = s.area[0], .height = s.area[1]}, 16400);
}

// The smaller or larger of two values, ignoring a NaN when the other is a number: NaN and 5 give 5
// either way.
float pick(float a, float b, bool low) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return low ? std::min(a, b) : std::max(a, b);
}

void selection(State& s, Ui& ui) {
    const float z = s.doc.viewport_zoom;
    const Vec2f o = s.doc.viewport_offset;
    // The ends may come in either order, so they're sorted before mapping: start 30 and end 10 at
    // zoom 2 and offset 5 give x0 = 25 and x1 = 65.
    float x0 = z * pick(s.sel_start[0], s.sel_end[0], true) + o[0], x1 = z * pick(s.sel_start[0], s.sel_end[0], false) + o[0];
    float y0 = z * pick(s.sel_start[1], s.sel_end[1], true) + o[1], y1 = z * pick(s.sel_start[1], s.sel_end[1], false) + o[1];
    Color fill = ui.tree.theme.color.primary;
    fill[3] *= 0.08f;
    row(ui, {.width = x1 - x0, .height = y1 - y0, .bg = fill, .offset = {x0, y0}}, 16401);
    end(ui);
    // The corners go round in order and the run is closed, which supplies the fourth side. White
    // dashes with a dark outline show on light and dark drawings alike.
    const Vec2 ring[] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    const Polyline run{ring, true};
    static constexpr float dash[] = {4, 4};
    lines(ui, {&run, 1},
          {.thickness = 1, .color = {1, 1, 1, 0.9f}, .dashes = dash, .outline = {0, 0, 0, 0.9f}, .crisp = true}, 16402);
}

// Callers choose the offset, width and justification; padding, alignment, height, background and
// radius are overwritten here.
void pill(Ui& ui, std::string_view text_shown, Line_Opts o, std::uint64_t key) {
    o.padding = 8.0f;
    o.align = Align::Center;
    o.height = 26;
    o.bg = pill_bg;
    o.radius = 6;
    row(ui, o, key);
    text(ui, text_shown, {.role = Text_Role::Caption, .color = pill_ink, .nowrap = true, .ellipsis = Ellipsis::End, .key = 1});
    end(ui);
}

void hints_view(State& s, Ui& ui) {
    const float w = s.area[0], h = s.area[1];
    // 36 is the pill's height of 26 plus a gap of 10 below; likewise 270 is the status pill's
    // width of 260 plus 10.
    pill(ui, hint, {.offset = {10, h - 36}}, 16416);
    pill(ui, status_text(s), {.justify = Justify::End, .width = 260, .offset = {w - 270, h - 36}}, 16417);
}

// The order of the tests is the priority: an active pan wins over held Space, and both win over
// the tool's own cursor.
Pointer_Area_Options cursor_for(State& s) {
    if (s.panning) return {.cursor = Cursor::Grabbing};
    if (s.space_held) return {.cursor = Cursor::Grab};
    if (s.tool == Tool::Select) return {.cursor = Cursor::Default};
    // The brush's diameter in device pixels, rounded: size 5 at scale 1.5 gives 8. Outside 6 to
    // 256, or for NaN, the crosshair stands in, so the cast to int below is always in range.
    double d = std::floor(double(std::max(s.device_scale, 1.0f)) * s.brush.size + 0.5);
    if (!(d >= 6 && d <= 256)) return {.cursor = Cursor::Crosshair};
    outline_fit(s, int(d));
    // Read after outline_fit, which may replace the picture. The options keep a pointer to the
    // picture in State, so State has to outlive them.
    int c = s.cursor_ring.width / 2;
    return {.cursor = Cursor::Picture, .cursor_image = &s.cursor_ring, .hotspot = {c, c}};
}

}  // namespace

// Each side is at least 1, even for NaN or a window smaller than the panels.
Vec2f canvas_area_size(Vec2 window, bool panels) {
    Vec2f a{window.x, window.y};
    if (panels) a[0] -= sidebar_width, a[1] -= menu_bar_height;
    for (float& v : a) v = std::isnan(v) ? 1 : std::max(v, 1.0f);
    return a;
}

std::string status_text(const State& s) {
    std::size_t strokes = 0;
    for (const Layer& l : s.doc.layers) strokes += l.strokes.size();
    std::string_view name;
    // An active index outside the layers leaves the name empty.
    if (s.doc.active >= 0 && s.doc.active < int(s.doc.layers.size())) name = s.doc.layers[std::size_t(s.doc.active)].name;
    double pct = std::floor(double(s.doc.viewport_zoom) * 100 + 0.5);
    // The clamp comes before the cast because converting a double beyond the integer's range is
    // undefined.
    return std::format("{}%  ·  {}  ·  {} stroke{}", std::int64_t(std::clamp(pct, -1e15, 1e15)), name, strokes,
                       strokes == 1 ? "" : "s");
}

// Redraws the ring only when the diameter changes, since cursor_for asks for it on every pass.
void outline_fit(State& s, int d) {
    if (d == s.cursor_ring_size) return;
    // Rounded down to a multiple of 8, which leaves 3 to 10 spare pixels and an exact middle: d 20
    // gives 30, then 24.
    int side = std::min((d + 10) & ~7, 1016);
    Image img;
    img.width = img.height = side;
    img.pixels.assign(std::size_t(side) * std::size_t(side) * 4, 0);
    const float c = float(side) / 2, r0 = float(d) / 2, r1 = r0 + 1;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            float r = std::hypot(float(x) + 0.5f - c, float(y) + 0.5f - c);
            std::uint8_t* px = &img.pixels[(std::size_t(y) * std::size_t(side) + std::size_t(x)) * 4];
            // A dark ring at the brush's edge and a white one a pixel further out keep the outline
            // visible on any colour. Where the bands overlap, the dark one wins.
            if (std::abs(r - r0) < 0.6f) {
                px[3] = 220;
            } else if (std::abs(r - r1) < 0.6f) {
                px[0] = px[1] = px[2] = 255;
                px[3] = 200;
            }
        }
    img.version = 1;
    s.cursor_ring = std::move(img);
    s.cursor_ring_size = d;
}

// Needs the GPU, a picture with a size and at least one render. An area grown past the shown one
// by more than the margin also falls back to lines.
bool canvases_usable(const State& s) {
    return s.gpu_ready && s.shown_size != std::array<int, 2>{0, 0} && s.renders != 0 &&
           s.area[0] <= s.shown_area[0] + canvas_margin && s.area[1] <= s.shown_area[1] + canvas_margin;
}

// A polyline has one thickness, so the samples' widths are averaged into a factor on the base
// width: base 8 and mean 0.5 give 4. The result never drops below 0.5, and NaN becomes 0.5.
float vector_thickness(const Stroke& st, float zoom) {
    float b = st.screen_constant ? st.width : st.width * zoom;
    if (st.samples.empty()) return std::max(b, 0.5f);
    double sum = 0;
    for (const Sample& sm : st.samples) sum += sample_width(st, sm, 1);
    float t = b * float(sum / double(st.samples.size()));
    return std::isnan(t) ? 0.5f : std::max(t, 0.5f);
}

// Curves through the samples as a Catmull-Rom spline, in area coordinates. Fewer than two samples
// give no points.
std::vector<Vec2> stroke_line(const Stroke& st, Vec2f o, float z, Vec2f area, float t) {
    const auto& sm = st.samples;
    std::vector<Vec2> out;
    if (sm.size() < 2) return out;
    out.reserve(std::max<std::size_t>(2 * sm.size(), 8));
    auto screen = [&](Vec2f p) { return Vec2{z * p[0] + o[0], z * p[1] + o[1]}; };
    const float g = t / 2 + 2;
    out.push_back(screen(sm[0].pos));
    const std::size_t n = sm.size();
    for (std::size_t i = 0; i + 1 < n; ++i) {
        // The first and last segments lack an outer neighbour, so the end sample is used twice.
        Vec2f p0 = sm[i == 0 ? 0 : i - 1].pos, p1 = sm[i].pos, p2 = sm[i + 1].pos, p3 = sm[std::min(i + 2, n - 1)].pos;
        Vec2 a = screen(p1), b = screen(p2);
        // A segment outside the area gets no points in between, but its end is still added, so the
        // line stays joined up.
        bool meets = std::max(a.x, b.x) + g >= 0 && std::min(a.x, b.x) - g <= area[0] && std::max(a.y, b.y) + g >= 0 &&
                     std::min(a.y, b.y) - g <= area[1];
        if (meets) {
            // About one step per 1.5 pixels, at most 64: a 30 pixel segment takes 20 steps and
            // adds 19 points. The ends are left out of the loop because they're pushed separately.
            double k = std::ceil(std::hypot(double(b.x - a.x), double(b.y - a.y)) / 1.5);
            if (k >= 2) {
                int steps = int(std::min(k, 64.0));
                for (int j = 1; j < steps; ++j) {
                    float u = float(j) / float(steps), u2 = u * u, u3 = u2 * u;
                    Vec2f c;
                    for (std::size_t ax = 0; ax < 2; ++ax)
                        c[ax] = 0.5f * (2 * p1[ax] + (p2[ax] - p0[ax]) * u + (2 * p0[ax] - 5 * p1[ax] + 4 * p2[ax] - p3[ax]) * u2 +
                                        (-p0[ax] + 3 * p1[ax] - 3 * p2[ax] + p3[ax]) * u3);
                    out.push_back(screen(c));
                }
            }
        }
        out.push_back(b);
    }
    return out;
}

void canvas_view(State& s, Ui& ui) {
    const Theme& th = ui.tree.theme;
    scroll(ui, {.width = s.area[0], .height = s.area[1]}, 16383);
    Node stack = container(ui, {.axis = Axis::Stack, .width = s.area[0], .height = s.area[1], .bg = th.color.bg}, 16384);
    key_area(ui, stack, "Canvas");  // the tools' keys, Space's pan and Z's zoom act on it
    pointer_samples(ui, stack, handler_fn(samples_got), true);
    zoom_register(ui, stack, handler_fn(pinched));
    Pointer_Area_Options pa = cursor_for(s);
    // The scroll handler joins the cursor's options, so one pointer_area call carries both.
    pa.on_scroll = handler_fn(scrolled);
    pointer_area(ui, stack, pa);
    static constexpr Key held[] = {Key::Space, Key::Z};
    key_hold(ui, stack, held, handler_fn(key_changed));
    if (canvases_usable(s))
        render_view(s, ui);
    else
        vector_view(s, ui);
    // Added after the strokes in the same stack, in this order: grid, selection, then the pills.
    if (s.brush.grid_visible) grid(s, ui);
    if (s.has_selection || s.selecting) selection(s, ui);
    hints_view(s, ui);
    end(ui);
    end(ui);
}

}  // namespace veska_sketch
