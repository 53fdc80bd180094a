// The render pass after every message: the stroke in progress on the live canvas, a
// finished stroke added to its layer's canvas, erasing applied to the layer as the pen
// moves, and full redraws into a second set of canvases in budgeted slices, shown only
// once every layer is done.
#include <time.h>

#include <algorithm>
#include <cmath>

#include "apps/veska_sketch/core/state.hpp"

namespace veska_sketch {

namespace {

// A redraw slice draws 8 strokes at a time and pauses once 200 have been drawn, so it draws at
// most 199 + 8 = 207 before control returns.
constexpr int chunk = 8, work_limit = 200;
// A pan may use up nine tenths of the margin before a redraw. With a margin of 256 the limit is
// 230.4, so a pan of 200 reuses the canvases and one of 240 does not.
constexpr float pan_tolerance = 0.9f * canvas_margin;

double now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

bool usable_canvas(State& s, veska::Canvas c) {
    return veska::canvas_entry(s.gpu.host, c) != nullptr;
}

Snapshot shown(const State& s) {
    return {s.shown_offset, s.shown_zoom, s.shown_area, s.shown_scale};
}
// Fixed by redraw_start, so that the slices of one redraw share the same geometry even when the
// view moves between them.
Snapshot next(const State& s) {
    return {s.next_offset, s.next_zoom, s.next_area, s.next_scale};
}

// The smallest drawing position the canvas covers, margin included, found by solving zoom * p +
// offset = -margin. With offset 0, zoom 2 and a margin of 256 it is -128.
Vec2f view_min(const Snapshot& v) {
    return {(-canvas_margin - v.offset[0]) / v.zoom, (-canvas_margin - v.offset[1]) / v.zoom};
}
Vec2f view_max(const Snapshot& v) {
    return {(v.area[0] + canvas_margin - v.offset[0]) / v.zoom, (v.area[1] + canvas_margin - v.offset[1]) / v.zoom};
}

int draw(State& s, veska::Canvas c, std::span<const Stroke> strokes, const Snapshot& v) {
    return strokes_into(s.gpu.host, c, strokes, snapshot_transform(v), v.zoom, view_min(v), view_max(v), v.scale);
}

void clear(State& s, veska::Canvas c, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) {
    veska::canvas_fill(s.gpu.host, c, x, y, w, h, {0, 0, 0, 0});
}

veska::Canvas make_cleared(State& s, std::array<int, 2> size) {
    veska::Canvas c = veska::canvas_create(s.gpu.host, size[0], size[1]);
    if (c) clear(s, c, 0, 0, size[0], size[1]);
    return c;
}

// While a redraw runs, the view is compared with the geometry being drawn, not with the one shown.
// Otherwise a redraw under way would be judged out of date and restarted on the next pass.
bool view_usable(const State& s) {
    if (s.stale) return false;
    bool r = s.redrawing;
    std::array<int, 2> size = r ? s.next_size : s.shown_size;
    Snapshot v = r ? next(s) : shown(s);
    if (size == std::array<int, 2>{0, 0} && !r) return false;
    if (v.scale != std::max(s.device_scale, 1.0f)) return false;
    // The area may grow into the margin but not past it. Canvases made for a height of 120 with a
    // margin of 256 serve up to 376, so 420 fails; a smaller area passes.
    if (s.area[0] > v.area[0] + canvas_margin || s.area[1] > v.area[1] + canvas_margin) return false;
    if (s.doc.viewport_zoom != v.zoom) return false;
    return std::abs(s.doc.viewport_offset[0] - v.offset[0]) <= pan_tolerance &&
           std::abs(s.doc.viewport_offset[1] - v.offset[1]) <= pan_tolerance;
}

// more_pending keeps a single Render_More on its way; render_pass clears the flag when that
// message arrives.
void schedule(State& s, Cmd& extra) {
    if (s.more_pending) return;
    s.more_pending = true;
    extra = veska::delay<Msg>(1, Msg{msg::Render_More{}});
}

// Takes over a canvas from the set that was shown before the last swap if its size still fits. Its
// old pixels are still in it, so redraw_run has to clear it before the first stroke.
veska::Canvas back_canvas(State& s, int id) {
    auto it = s.back_canvases.find(id);
    if (it != s.back_canvases.end()) {
        const veska::Canvas_Entry* e = veska::canvas_entry(s.gpu.host, it->second);
        if (e && e->size[0] == s.next_size[0] && e->size[1] == s.next_size[1]) return it->second;
        veska::canvas_destroy(s.gpu.host, it->second);
        s.back_canvases.erase(it);
    }
    veska::Canvas c = veska::canvas_create(s.gpu.host, s.next_size[0], s.next_size[1]);
    if (c) s.back_canvases[id] = c;
    return c;
}

// Draws the whole stroke again on each call, after clearing the rectangle the previous call
// recorded. The new rectangle is stored in canvas pixels, for the next call or for commit to
// clear.
void live_draw(State& s, const Stroke& st) {
    if (!s.live_canvas) s.live_canvas = make_cleared(s, s.shown_size);
    if (!s.live_canvas) return;
    if (s.live_rect[2] >= 1) clear(s, s.live_canvas, s.live_rect[0], s.live_rect[1], s.live_rect[2], s.live_rect[3]);
    Snapshot v = shown(s);
    draw(s, s.live_canvas, std::span(&st, 1), v);
    if (st.samples.empty()) {
        s.live_rect = {};
        return;
    }
    // Canvas pixels per unit of width. At scale 2 and zoom 3 a width of 4 covers 24 pixels, or 8
    // when it is screen-constant.
    float m = st.screen_constant ? v.scale : v.scale * v.zoom;
    float h = st.width * m * 0.5f + 3;
    float lo_x = INFINITY, lo_y = INFINITY, hi_x = -INFINITY, hi_y = -INFINITY;
    for (const Sample& sm : st.samples) {
        float x = v.scale * (v.zoom * sm.pos[0] + v.offset[0] + canvas_margin);
        float y = v.scale * (v.zoom * sm.pos[1] + v.offset[1] + canvas_margin);
        lo_x = std::min(lo_x, x), lo_y = std::min(lo_y, y), hi_x = std::max(hi_x, x), hi_y = std::max(hi_y, y);
    }
    // Clamps before the conversion, because turning an out-of-range float into an int is
    // undefined. A stroke wholly beyond one side gets an empty rectangle.
    auto held = [](float f, int top) { return int(std::clamp(f, 0.0f, float(top))); };
    int x0 = held(std::floor(lo_x - h), s.shown_size[0]), y0 = held(std::floor(lo_y - h), s.shown_size[1]);
    int x1 = held(std::ceil(hi_x + h), s.shown_size[0]), y1 = held(std::ceil(hi_y + h), s.shown_size[1]);
    s.live_rect = {x0, y0, x1 - x0, y1 - y0};
}

int layer_of(const State& s, int id) {
    auto it = std::ranges::find(s.layer_ids, id);
    return it == s.layer_ids.end() ? -1 : int(it - s.layer_ids.begin());
}

// Clears the live stroke and puts the last stroke of its layer onto that layer's canvas, in the
// shown geometry. An erasing stroke is already applied up to erased_samples, so erase_tail adds
// just the rest.
void commit(State& s) {
    // Without a finished redraw there is no shown geometry to draw in. The first redraw will take
    // the strokes from the document.
    if (s.renders == 0) {
        s.shown_version = s.doc_version;
        s.erased_samples = 0;
        return;
    }
    s.live = false;
    s.shown_version = s.doc_version;
    int i = layer_of(s, s.stroke_layer_id);
    if (s.live_canvas && s.live_rect[2] >= 1)
        clear(s, s.live_canvas, s.live_rect[0], s.live_rect[1], s.live_rect[2], s.live_rect[3]);
    s.live_rect = {};
    if (i >= 0 && !s.doc.layers[std::size_t(i)].strokes.empty()) {
        const Stroke& st = s.doc.layers[std::size_t(i)].strokes.back();
        if (is_erasing(st)) {
            erase_tail(s, st);
        } else if (veska::Canvas c = layer_canvas(s, s.stroke_layer_id)) {
            draw(s, c, std::span(&st, 1), shown(s));
        }
    }
    s.erased_samples = 0;
}

// Canvases and geometry change over together, so the transform still matches the pixels shown. The
// old canvases become the back set, to be reused.
void redraw_finish(State& s) {
    std::swap(s.layer_canvases, s.back_canvases);
    // Has to be compared before shown_size is overwritten. After a size change live_draw makes a
    // new live canvas that fits.
    if (s.shown_size != s.next_size && s.live_canvas) {
        veska::canvas_destroy(s.gpu.host, s.live_canvas);
        s.live_canvas = 0;
    }
    s.shown_size = s.next_size;
    s.shown_scale = s.next_scale;
    s.shown_offset = s.next_offset;
    s.shown_zoom = s.next_zoom;
    s.shown_area = s.next_area;
    s.redrawing = false;
    s.renders += 1;
    for (auto* m : {&s.layer_canvases, &s.back_canvases})
        std::erase_if(*m, [&](const auto& kv) {
            if (std::ranges::find(s.layer_ids, kv.first) != s.layer_ids.end()) return false;
            veska::canvas_destroy(s.gpu.host, kv.second);
            return true;
        });
    if (s.live_canvas) clear(s, s.live_canvas, 0, 0, s.shown_size[0], s.shown_size[1]);
    s.live_rect = {};
    // This is the version the redraw began with, not the current one, so a later change still
    // shows up as a difference in render_pass.
    s.shown_version = s.redraw_version;
}

// Continues at redraw_layer and redraw_stroke, which also hold the place when the slice pauses. A
// layer whose canvas can't be made is passed over.
void redraw_run(State& s, double budget_ms, Cmd& extra) {
    double start = now_ms();
    int work = 0;
    Snapshot v = next(s);
    int count = int(s.doc.layers.size());
    for (int i = s.redraw_layer; i < count; ++i) {
        s.redraw_layer = i;
        const Layer& layer = s.doc.layers[std::size_t(i)];
        veska::Canvas c = back_canvas(s, s.layer_ids[std::size_t(i)]);
        if (c) {
            // Cleared just at the layer's first stroke; a resumed layer must keep what earlier
            // slices drew.
            if (s.redraw_stroke == 0) clear(s, c, 0, 0, s.next_size[0], s.next_size[1]);
            // A hidden layer counts as having no strokes, but its canvas is still cleared and ends
            // up transparent.
            int total = layer.visible ? int(layer.strokes.size()) : 0;
            while (s.redraw_stroke < total) {
                int n = std::min(chunk, total - s.redraw_stroke);
                work += draw(s, c, std::span(layer.strokes).subspan(std::size_t(s.redraw_stroke), std::size_t(n)), v);
                s.redraw_stroke += n;
                // Nothing remains after the last chunk of the last layer, so the redraw finishes
                // at once even when over budget.
                bool remains = s.redraw_stroke < total || i + 1 < count;
                if (remains && (work >= work_limit || now_ms() - start > budget_ms)) {
                    schedule(s, extra);
                    return;
                }
            }
        }
        s.redraw_stroke = 0;
    }
    s.redraw_layer = count;
    redraw_finish(s);
}

// Also restarts a redraw under way: the place goes back to the first stroke and the geometry is
// taken anew. With run false nothing is drawn yet, which render_pass uses while the pen is down.
void redraw_start(State& s, bool run, Cmd& extra) {
    s.stale = false;
    s.redrawing = true;
    s.next_offset = s.doc.viewport_offset;
    s.next_zoom = s.doc.viewport_zoom;
    s.next_area = s.area;
    s.next_scale = std::max(s.device_scale, 1.0f);
    // next(s) reads the four fields set above, so the size has to be worked out after them.
    s.next_size = snapshot_size(s, next(s));
    s.redraw_layer = s.redraw_stroke = 0;
    s.redraw_version = s.doc_version;
    if (run) redraw_run(s, 8, extra);
}

// A shown canvas lost with the GPU: everything is made again, as after a reset.
bool canvases_lost(State& s) {
    if (!s.gpu.host) return false;
    return std::ranges::any_of(s.layer_canvases, [&](const auto& kv) {
        auto c = kv.second;
        return c >= 1 && c <= s.gpu.host->entries.size() && s.gpu.host->entries[c - 1].lost;
    });
}

}  // namespace

// Column by column, with the translation in elements 6 and 7. At scale 2, offset 0 and a margin of
// 256, the drawing's origin lands on pixel 512.
std::array<float, 9> snapshot_transform(const Snapshot& v) {
    float k = v.scale * v.zoom;
    return {k, 0, 0, 0, k, 0, v.scale * (v.offset[0] + canvas_margin), v.scale * (v.offset[1] + canvas_margin), 1};
}

// An area 200 wide at scale 1 with a margin of 256 gives 712 pixels. The limit of 8192 stands when
// there is no host or its device reports no maximum.
std::array<int, 2> snapshot_size(const State& s, const Snapshot& v) {
    double limit = 8192;
    if (veska::Canvas_Host* h = s.gpu.host) {
        if (!h->r)
            limit = 32768;
        else if (h->r->device && h->r->max_image_dim > 0)
            limit = double(h->r->max_image_dim);
    }
    auto side = [&](float a) {
        double d = std::ceil(double(v.scale) * (double(a) + 2 * canvas_margin));
        return int(std::clamp(d, 1.0, limit));
    };
    return {side(v.area[0]), side(v.area[1])};
}

// A layer that has no canvas in the shown set gets a transparent one here. On failure 0 is
// returned and nothing is stored, so the next call tries again.
veska::Canvas layer_canvas(State& s, int id) {
    auto it = s.layer_canvases.find(id);
    if (it != s.layer_canvases.end()) {
        if (usable_canvas(s, it->second)) return it->second;
        veska::canvas_destroy(s.gpu.host, it->second);
        s.layer_canvases.erase(it);
    }
    veska::Canvas c = make_cleared(s, s.shown_size);
    if (c) s.layer_canvases[id] = c;
    return c;
}

void erase_tail(State& s, const Stroke& st) {
    veska::Canvas c = layer_canvas(s, s.stroke_layer_id);
    if (!c || int(st.samples.size()) <= s.erased_samples) return;
    Stroke piece{.color = st.color,
                 .width = st.width,
                 .screen_constant = st.screen_constant,
                 .kind = st.kind,
                 .pressure_curve = st.pressure_curve,
                 .samples = {}};
    // Starts one sample back so that the new piece joins the last one. With 2 of 3 samples already
    // erased, it runs from index 1 to index 2.
    piece.samples.assign(st.samples.begin() + std::max(s.erased_samples - 1, 0), st.samples.end());
    draw(s, c, std::span(&piece, 1), shown(s));
    s.erased_samples = int(st.samples.size());
}

void render_pass(State& s, const Msg& m, Cmd& extra) {
    if (!s.gpu_ready || !(s.area[0] > 0) || !(s.area[1] > 0)) return;
    bool more = std::holds_alternative<msg::Render_More>(m);
    if (more) s.more_pending = false;
    if (canvases_lost(s)) gpu_reset(s);
    bool usable = view_usable(s);
    // With the pen down no redraw slice runs. A view that no longer fits just starts a redraw
    // without drawing, and the slices wait until the pen lifts.
    if (s.drawing) {
        int a = s.doc.active;
        if (s.renders >= 1 && a >= 0 && a < int(s.doc.layers.size()) && !s.doc.layers[std::size_t(a)].strokes.empty()) {
            s.live = true;
            const Stroke& st = s.doc.layers[std::size_t(a)].strokes.back();
            if (is_erasing(st))
                erase_tail(s, st);
            else
                live_draw(s, st);
        }
        if (!usable) redraw_start(s, false, extra);
        return;
    }
    if (s.live || s.shown_version != s.doc_version) {
        bool was_redrawing = s.redrawing;
        commit(s);
        // A redraw that was under way may already have passed the changed layer, so it starts over
        // with the current document.
        if (was_redrawing || !usable) redraw_start(s, true, extra);
    } else if (!usable) {
        redraw_start(s, true, extra);
    } else if (s.redrawing) {
        // Slices run on Render_More alone; another message just makes sure that one is scheduled,
        // so a burst of input doesn't speed up the drawing.
        if (more)
            redraw_run(s, 6, extra);
        else
            schedule(s, extra);
    }
}

std::string debug_line(const State& s) {
    constexpr std::array<std::string_view, 2> tools = {"Draw", "Select"};
    constexpr std::array<std::string_view, 3> afters = {"None", "New", "Open"};
    auto kind = std::size_t(s.brush.kind) < KIND_NAMES.size() ? KIND_NAMES[std::size_t(s.brush.kind)] : "?";
    auto b = [](bool v) { return v ? "true" : "false"; };
    std::string out = std::format(
        "sketch-state tool={} kind={} size={:.1f} layers={} active={} strokes=", tools[std::size_t(s.tool) % 2], kind,
        s.brush.size, s.doc.layers.size(), s.doc.active);
    for (std::size_t i = 0; i < s.doc.layers.size(); ++i)
        out += std::format("{}{}{}", i ? "," : "", s.doc.layers[i].strokes.size(), s.doc.layers[i].visible ? "" : "h");
    // For an empty drawing the bounds come out inverted, with the largest float at left and top
    // and its negative at right and bottom.
    Bounds bd = drawing_bounds(s.doc);
    out += std::format(
        " zoom={:.3f} undo={} redo={} dirty={} path={} sel={} after={} scratch={} chrome={} "
        "bounds={:.0f},{:.0f},{:.0f},{:.0f} gpu={} renders={} redraw={} rsize={}x{} rarea={:.0f}x{:.0f} "
        "area={:.0f}x{:.0f} live={} export={} toasts=",
        s.doc.viewport_zoom, s.undo.size(), s.redo.size(), b(s.dirty), s.path, b(s.has_selection),
        afters[std::size_t(s.after) % 3], b(s.scratch_ask), b(s.brush.chrome_visible), bd.left, bd.top, bd.right,
        bd.bottom, b(s.gpu_ready), s.renders, b(s.redrawing), s.shown_size[0], s.shown_size[1], s.shown_area[0],
        s.shown_area[1], s.area[0], s.area[1], b(s.live), b(s.export_open));
    for (const Toast& t : s.toasts) out += std::format("[{}{}]", t.error ? "!" : "", t.text);
    return out;
}

}  // namespace veska_sketch
